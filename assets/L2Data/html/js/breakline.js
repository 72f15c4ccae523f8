/*
 * 资产曲线图: draws the return curve file (breakline.xml of the data folder)
 * into the page's element "breakLineChart" with the chart library.
 *
 *   initBreakLine(path)    a new chart from the file at path ('' or a file
 *                          that cannot be read: an empty chart)
 *   changeBreakLine(path)  the same chart with the file read again; a file
 *                          that draws what the chart shows already leaves
 *                          the chart as it is
 *   freeChart()            lets the chart go; a skin change draws it again
 *
 * Each row's value holds three percentages, one per line; the dataset's
 * LName names the lines and LColor colours them; the chart's head
 * attributes give the other colours, so the curve wears the skin the
 * program built the file for.
 */
(function (global) {
  'use strict';

  var ELEMENT = 'breakLineChart';
  var chart = null;
  var last = null;     // the chart file last drawn (parsed), or null
  var path = '';
  var token = 0;       // the read in force; older answers are dropped
  // What the chart shows: its option as text, or null when unknown (no
  // chart yet, a legend item switched by the user).
  var shown = null;

  function element() {
    return document.getElementById(ELEMENT);
  }

  function setState(state) {
    var e = element();
    if (e) {
      e.setAttribute('data-state', state);
    }
  }

  function colour(hex) {
    var h = String(hex || '').replace(/^#/, '');
    return /^[0-9a-fA-F]{6}$/.test(h) ? '#' + h : '';
  }

  function dateLabel(date) {
    var d = String(date);
    return /^\d{8}$/.test(d) ? d.substring(0, 4) + '-' + d.substring(4, 6) + '-' + d.substring(6, 8) : d;
  }

  function split(text) {
    return String(text || '').split(/[,，]/);
  }

  function emptyOption() {
    var t = global.VelKit.chartTheme();
    var o = global.VelKit.chartBase();
    o.grid = { left: 44, right: 16, top: 16, bottom: 24 };
    o.xAxis = global.VelKit.chartAxis('category');
    o.xAxis.data = [];
    o.yAxis = global.VelKit.chartAxis('value');
    o.yAxis.min = -1;
    o.yAxis.max = 1;
    o.yAxis.axisLabel.formatter = '{value}%';
    o.series = [];
    o.graphic = [{ type: 'text', left: 'center', top: 'middle', silent: true,
      style: { text: '暂无收益曲线数据', fill: t.muted, fontSize: 13, backgroundColor: t.panel, padding: [4, 12] } }];
    return o;
  }

  function curveOption(file) {
    var t = global.VelKit.chartTheme();
    var head = file.chart;
    var names = split(file.dataset.LName);
    var colours = split(file.dataset.LColor);
    var font = colour(head.baseFontColor) || t.text;
    var scale = colour(head.scaleColor) || t.line;
    var size = Math.min(16, Math.max(10, parseInt(head.baseFontSize, 10) || 12));
    // A narrow chart puts its legend under the caption.
    var e = element();
    var narrow = e && e.clientWidth < 480;
    var rows = file.sets.slice().sort(function (a, b) {
      return a.date < b.date ? -1 : (a.date > b.date ? 1 : 0);
    });
    var dates = [];
    var lines = [];
    var i;
    for (i = 0; i < names.length; i++) {
      lines.push([]);
    }
    for (var r = 0; r < rows.length; r++) {
      var values = split(rows[r].value);
      dates.push(dateLabel(rows[r].date));
      for (i = 0; i < names.length; i++) {
        var v = parseFloat(values[i]);
        lines[i].push(isFinite(v) ? v : '-');
      }
    }
    var series = [];
    for (i = 0; i < names.length; i++) {
      var c = colour(colours[i]) || t.series[i % t.series.length];
      series.push({ name: names[i], type: 'line', data: lines[i], symbol: 'none', showSymbol: false,
        lineStyle: { width: 2, color: c }, itemStyle: { color: c } });
    }
    return {
      animation: false,
      backgroundColor: colour(head.bgColor) || 'transparent',
      color: series.map(function (s) { return s.lineStyle.color; }),
      textStyle: { color: font, fontSize: size },
      title: {
        show: head.showCaption !== '0',
        text: head.caption || '',
        left: 10,
        top: 6,
        textStyle: { color: font, fontSize: size + 1, fontWeight: head.captionBold === '1' ? 'bold' : 'normal' }
      },
      legend: { show: head.showNames !== '0', top: narrow ? 28 : 6, right: 10, itemWidth: 14, itemHeight: 4,
        textStyle: { color: font, fontSize: size - 1 }, data: names },
      grid: { left: 54, right: 16, top: narrow ? 56 : 36, bottom: 26, show: true, backgroundColor: 'transparent',
        borderColor: colour(head.borderColor) || t.line, borderWidth: 1 },
      tooltip: {
        trigger: 'axis',
        renderMode: 'richText',
        backgroundColor: colour(head.vValueBgColor) || t.panel,
        borderColor: scale,
        textStyle: { color: font, fontSize: size - 1 },
        valueFormatter: function (value) {
          return typeof value === 'number' ? value.toFixed(3) + '%' : '--';
        },
        axisPointer: { type: 'cross', lineStyle: { color: colour(head.reticleColor) || t.muted },
          crossStyle: { color: colour(head.reticleColor) || t.muted },
          label: { backgroundColor: colour(head.vValueBgColor) || t.panel, color: font } }
      },
      xAxis: { type: 'category', data: dates, boundaryGap: false,
        axisLine: { lineStyle: { color: scale } }, axisTick: { lineStyle: { color: scale } },
        axisLabel: { color: font, fontSize: size - 1 }, splitLine: { show: false } },
      yAxis: { type: 'value', scale: true,
        axisLine: { show: true, lineStyle: { color: scale } },
        axisLabel: { color: font, fontSize: size - 1, formatter: '{value}%' },
        splitLine: { lineStyle: { color: scale, type: 'dashed' } } },
      series: series
    };
  }

  function forget() {
    shown = null;
  }

  // Draws the file last read, or the empty chart. A rebuild with no new
  // price (the market closed, the refresh clicked twice) gives the curve
  // shown, and a setOption costs a frame or more even then: unless forced,
  // an option equal to the one shown is not set again. The option holds the
  // file, the skin's colours and the chart's width class, so an equal one
  // draws the same picture.
  function draw(force) {
    var e = element();
    if (!e || !global.echarts) {
      return;
    }
    if (!chart) {
      chart = global.VelKit.initChart(e, null);
      shown = null;
      if (chart) {
        // The user's hiding of a line is undone by a redraw.
        chart.on('legendselectchanged', forget);
        chart.on('legendselectall', forget);
        chart.on('legendinverseselect', forget);
      }
    }
    if (!chart) {
      return;
    }
    var option = last ? curveOption(last) : emptyOption();
    var text = JSON.stringify(option);
    if (force || text !== shown) {
      chart.setOption(option, true);
      chart.getZr().flush();
      shown = text;
    }
    setState(last ? 'drawn ' + last.sets.length : 'empty');
  }

  function load(newPath, fresh) {
    path = String(newPath === null || newPath === undefined ? '' : newPath);
    var mine = ++token;
    if (fresh && chart) {
      global.VelKit.freeChart(chart);
      chart = null;
      shown = null;
    }
    if (path === '') {
      last = null;
      draw();
      return;
    }
    setState('loading');
    global.VelChartXml.read(path, function (file) {
      if (mine !== token) {
        return;
      }
      last = file;
      draw();
    });
  }

  global.initBreakLine = function (newPath) {
    load(newPath, true);
  };

  global.changeBreakLine = function (newPath) {
    load(newPath, false);
  };

  global.freeChart = function () {
    token++;
    if (chart) {
      global.VelKit.freeChart(chart);
      chart = null;
      shown = null;
    }
    setState('free');
  };

  global.VelBreakLine = {
    resize: function () {
      if (chart) {
        chart.resize();
        draw(true);
      }
    },
    // After a skin change: the curve the page held, in the new skin's frame
    // (the program rebuilds the file with the skin's colours and sends it).
    redraw: function () {
      draw(true);
    }
  };

  global.VelKit.onSkin(function () {
    global.VelBreakLine.redraw();
  });
  global.addEventListener('resize', function () {
    if (chart) {
      draw(true);
    }
  });
}(window));
