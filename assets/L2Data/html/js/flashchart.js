/*
 * 个股图表: draws the chart file the program hands the stock page, read
 * afresh through js/chartxml.js (VelChartXml.read), with ECharts:
 *   - the minute chart ("Minute"): price and average over the trading
 *     minutes of the day around preClose, the left scale in prices, the right
 *     one in percent of preClose, volume below, and the trade advice of the
 *     chart's operateInfo ("kind,price") and operateTipInfo as a line;
 *   - the K-line (any other frequence): candles over volume.
 * Rows are <set date="yyyymmddHHMM" value="six numbers">; the tooltip names
 * the six values by the dataset's LName.
 */
(function (global) {
  'use strict';

  // A reader of chart files for a page without js/chartxml.js.
  function fallbackReader() {
    function parse(text) {
      var doc = new DOMParser().parseFromString(String(text).replace(/^\s*<\?xml[^>]*\?>/, ''), 'application/xml');
      var root = doc.documentElement;
      if (!root || root.nodeName !== 'chart' || doc.getElementsByTagName('parsererror').length) {
        return null;
      }
      function attributes(e) {
        var out = {};
        for (var i = 0; e && i < e.attributes.length; i++) {
          out[e.attributes[i].name] = e.attributes[i].value;
        }
        return out;
      }
      var dataset = root.getElementsByTagName('dataset')[0] || null;
      var rows = (dataset || root).getElementsByTagName('set');
      var sets = [];
      for (var i = 0; i < rows.length; i++) {
        sets.push({ date: rows[i].getAttribute('date') || '', value: rows[i].getAttribute('value') || '' });
      }
      return { chart: attributes(root), dataset: attributes(dataset), sets: sets };
    }
    return {
      read: function (path, done) {
        var request = new XMLHttpRequest();
        request.open('GET', path + (path.indexOf('?') < 0 ? '?' : '&') + 'r=' + Date.now());
        request.responseType = 'arraybuffer';
        request.onload = function () {
          var chart = null;
          try {
            var bytes = new Uint8Array(request.response || new ArrayBuffer(0));
            var utf16 = bytes.length >= 2 && ((bytes[0] === 0xFF && bytes[1] === 0xFE) || (bytes[0] === 0x3C && bytes[1] === 0));
            chart = bytes.length ? parse(new TextDecoder(utf16 ? 'utf-16le' : 'utf-8').decode(bytes)) : null;
          } catch (e) {
            chart = null;
          }
          done(chart);
        };
        request.onerror = function () { done(null); };
        request.send();
      }
    };
  }

  function reader() {
    return global.VelChartXml || fallbackReader();
  }

  // Minutes of the trading day as HHMM: 09:30 to 11:30 and 13:01 to 15:00.
  var MINUTES = (function () {
    var out = [];
    function span(from, to) {
      for (var t = from; t <= to; t++) {
        if (t % 100 < 60) {
          out.push(t);
        }
      }
    }
    span(930, 1130);
    span(1301, 1500);
    return out;
  }());

  function hhmm(t) {
    var s = String(t + 10000).substring(1);
    return s.substring(0, 2) + ':' + s.substring(2);
  }

  function numbers(value) {
    var out = String(value || '').split(',');
    for (var i = 0; i < out.length; i++) {
      out[i] = parseFloat(out[i]);
    }
    return out;
  }

  function fmt(v, digits) {
    return typeof v === 'number' && isFinite(v) ? v.toFixed(digits) : '--';
  }

  // Volumes and amounts the way the quote panel speaks of them.
  function amount(v) {
    if (typeof v !== 'number' || !isFinite(v)) {
      return '--';
    }
    var a = Math.abs(v);
    if (a >= 1e12) {
      return (v / 1e12).toFixed(2) + '万亿';
    }
    if (a >= 1e8) {
      return (v / 1e8).toFixed(2) + '亿';
    }
    if (a >= 1e4) {
      return (v / 1e4).toFixed(2) + '万';
    }
    return String(Math.round(v));
  }

  // A volume scale's label: the unit that keeps the figure short (万, 亿,
  // 万亿) and no more decimals than it needs, so 60000 reads 6万, not 6.00万.
  function axisAmount(v) {
    if (typeof v !== 'number' || !isFinite(v)) {
      return '';
    }
    var units = [[1e12, '万亿'], [1e8, '亿'], [1e4, '万']];
    for (var i = 0; i < units.length; i++) {
      if (Math.abs(v) >= units[i][0]) {
        return String(parseFloat((v / units[i][0]).toFixed(2))) + units[i][1];
      }
    }
    return String(Math.round(v));
  }

  // A change against preClose in percent; a rounding to zero has no sign.
  function percentText(v, pre) {
    var p = (v - pre) / pre * 100;
    return (Math.abs(p) < 0.005 ? 0 : p).toFixed(2) + '%';
  }

  // The decimals of a goods' prices, from the goods id the chart file names
  // (stockCode): three for funds, warrants and the other goods priced in
  // thousandths (ids whose hundred-thousands are 2, 5, 9 or 11, whose
  // ten-thousands are 103, or of market 5), two for every other goods.
  function priceDigits(chart) {
    var id = parseInt(String((chart && chart.stockCode) || ''), 10);
    if (!(id >= 0)) {
      return 2;
    }
    var lakh = Math.floor(id / 100000);
    var three = lakh === 2 || lakh === 5 || lakh === 9 || lakh === 11 || Math.floor(id / 10000) === 103 ||
      Math.floor(id / 1000000) === 5;
    return three ? 3 : 2;
  }

  // The label the crosshair puts on an axis: the axis's own text for the
  // value under the pointer, never the raw number of the scale.
  function pointerLabel(text) {
    return { label: { formatter: function (p) { return text(p && typeof p === 'object' ? p.value : p); } } };
  }

  function names(chart, fallback) {
    var n = String((chart.dataset && chart.dataset.LName) || '').split(',');
    return n.length === 6 ? n : fallback;
  }

  var state = { chart: null, element: null, option: null, token: 0, draws: 0 };

  // Counts the hand-overs drawn, in the page's element ggChartDone.
  function drawn() {
    state.draws++;
    var done = document.getElementById('ggChartDone');
    if (done) {
      done.value = String(state.draws);
    }
  }

  function emptyOption(message) {
    var t = VelKit.chartTheme();
    return {
      animation: false,
      backgroundColor: 'transparent',
      graphic: [{
        type: 'text', left: 'center', top: 'middle',
        style: { text: message, fill: t.muted, fontSize: 14 }
      }]
    };
  }

  function minuteOption(data) {
    var t = VelKit.chartTheme();
    var base = VelKit.chartBase();
    var label = names(data, ['开', '高', '低', '价', '量', '均']);
    var digits = priceDigits(data.chart);
    var pre = parseFloat(data.chart.preClose);
    var byTime = {};
    var firstPrice = NaN;
    for (var i = 0; i < data.sets.length; i++) {
      var d = String(data.sets[i].date);
      var time = parseInt(d.substring(8, 12), 10);
      var v = numbers(data.sets[i].value);
      byTime[time] = v;
      if (isNaN(firstPrice) && isFinite(v[3])) {
        firstPrice = v[3];
      }
    }
    if (!(pre > 0)) {
      pre = firstPrice > 0 ? firstPrice : 1;
    }
    var axis = [], price = [], average = [], volume = [], rows = [];
    var spread = pre * 0.01;
    for (var m = 0; m < MINUTES.length; m++) {
      var row = byTime[MINUTES[m]];
      axis.push(hhmm(MINUTES[m]));
      rows.push(row || null);
      price.push(row && isFinite(row[3]) ? row[3] : null);
      average.push(row && isFinite(row[5]) && row[5] > 0 ? row[5] : null);
      volume.push(row && isFinite(row[4]) ? { value: row[4], itemStyle: { color: row[3] >= pre ? t.up : t.down } } : null);
      if (row) {
        spread = Math.max(spread, Math.abs(row[3] - pre) || 0, row[5] > 0 ? Math.abs(row[5] - pre) : 0);
      }
    }
    // The advice line: "kind,price" (0 buy below, 1 sell above).
    var advice = String(data.chart.operateInfo || '').split(',');
    var advicePrice = parseFloat(advice[1]);
    var marks = [];
    if (advice.length === 2 && advicePrice > 0) {
      spread = Math.max(spread, Math.abs(advicePrice - pre));
      marks.push({
        yAxis: advicePrice,
        lineStyle: { color: advice[0] === '1' ? t.down : t.up, type: 'dashed', width: 1 },
        label: {
          formatter: String(data.chart.operateTipInfo || '') || fmt(advicePrice, 3),
          position: 'insideStartTop', color: advice[0] === '1' ? t.down : t.up,
          backgroundColor: t.panel, padding: [1, 4], borderRadius: 2
        }
      });
    }
    spread *= 1.08;
    var low = pre - spread, high = pre + spread;
    base.grid = [{ left: 56, right: 60, top: 14, bottom: '36%' }, { left: 56, right: 60, top: '79%', bottom: 8 }];
    base.tooltip.trigger = 'axis';
    base.tooltip.axisPointer = { type: 'cross', lineStyle: { color: t.muted } };
    base.tooltip.formatter = function (params) {
      var index = params.length ? params[0].dataIndex : -1;
      var r = rows[index];
      if (!r) {
        return axis[index] || '';
      }
      return axis[index] + '<br>' + label[0] + ' ' + fmt(r[0], digits) + '&nbsp;&nbsp;' + label[1] + ' ' +
        fmt(r[1], digits) + '<br>' + label[2] + ' ' + fmt(r[2], digits) + '&nbsp;&nbsp;' + label[3] + ' ' +
        fmt(r[3], digits) + '<br>' + label[4] + ' ' + amount(r[4]) + '&nbsp;&nbsp;' + label[5] + ' ' + fmt(r[5], digits);
    };
    base.axisPointer = { link: [{ xAxisIndex: 'all' }] };
    var x = VelKit.chartAxis('category');
    x.data = axis;
    x.boundaryGap = false;
    x.axisLabel.interval = function (index, value) {
      return value === '09:30' || value === '10:30' || value === '11:30' || value === '14:00' || value === '15:00';
    };
    x.splitLine = { show: false };
    var x2 = VelKit.chartAxis('category');
    x2.data = axis;
    x2.gridIndex = 1;
    x2.axisLabel = { show: false };
    x2.splitLine = { show: false };
    var y = VelKit.chartAxis('value');
    y.scale = false;
    y.min = low;
    y.max = high;
    y.interval = spread / 2;
    y.axisLabel.formatter = function (v) { return v.toFixed(digits); };
    y.axisLabel.color = function (v) { return v > pre + 1e-9 ? t.up : (v < pre - 1e-9 ? t.down : t.muted); };
    y.axisPointer = pointerLabel(function (v) { return fmt(v, digits); });
    var percent = VelKit.chartAxis('value');
    percent.scale = false;
    percent.position = 'right';
    percent.min = low;
    percent.max = high;
    percent.interval = spread / 2;
    percent.splitLine = { show: false };
    percent.axisLabel.formatter = function (v) { return percentText(v, pre); };
    percent.axisLabel.color = y.axisLabel.color;
    percent.axisPointer = pointerLabel(function (v) { return percentText(v, pre); });
    var y2 = VelKit.chartAxis('value');
    y2.gridIndex = 1;
    y2.scale = false;
    y2.splitNumber = 2;
    y2.axisLabel.formatter = axisAmount;
    y2.axisPointer = pointerLabel(amount);
    base.xAxis = [x, x2];
    base.yAxis = [y, percent, y2];
    base.series = [
      {
        name: label[3], type: 'line', data: price, showSymbol: false, connectNulls: true,
        lineStyle: { width: 1.4, color: t.series[1] }, itemStyle: { color: t.series[1] },
        areaStyle: { opacity: 0.08, color: t.series[1] },
        markLine: {
          symbol: 'none', silent: true, animation: false,
          data: [{ yAxis: pre, lineStyle: { color: t.muted, type: 'dashed', width: 1 }, label: { show: false } }].concat(marks)
        }
      },
      {
        name: label[5], type: 'line', data: average, showSymbol: false, connectNulls: true,
        lineStyle: { width: 1.2, color: t.series[0] }, itemStyle: { color: t.series[0] }
      },
      { name: label[4], type: 'bar', xAxisIndex: 1, yAxisIndex: 2, data: volume, barWidth: '60%' }
    ];
    return base;
  }

  function dateText(d) {
    d = String(d);
    var day = d.substring(0, 4) + '-' + d.substring(4, 6) + '-' + d.substring(6, 8);
    var time = d.substring(8, 12);
    return time && time !== '0000' ? day + ' ' + time.substring(0, 2) + ':' + time.substring(2) : day;
  }

  function klineOption(data) {
    var t = VelKit.chartTheme();
    var base = VelKit.chartBase();
    var label = names(data, ['开', '高', '低', '收', '量', '额']);
    var digits = priceDigits(data.chart);
    var axis = [], candles = [], volume = [], rows = [];
    for (var i = 0; i < data.sets.length; i++) {
      var v = numbers(data.sets[i].value);
      axis.push(dateText(data.sets[i].date));
      rows.push(v);
      candles.push([v[0], v[3], v[2], v[1]]);
      volume.push({ value: v[4], itemStyle: { color: v[3] >= v[0] ? t.up : t.down } });
    }
    base.grid = [{ left: 56, right: 16, top: 14, bottom: '36%' }, { left: 56, right: 16, top: '79%', bottom: 8 }];
    base.tooltip.trigger = 'axis';
    base.tooltip.axisPointer = { type: 'cross', lineStyle: { color: t.muted } };
    base.tooltip.formatter = function (params) {
      var index = params.length ? params[0].dataIndex : -1;
      var r = rows[index];
      if (!r) {
        return '';
      }
      return axis[index] + '<br>' + label[0] + ' ' + fmt(r[0], digits) + '&nbsp;&nbsp;' + label[1] + ' ' +
        fmt(r[1], digits) + '<br>' + label[2] + ' ' + fmt(r[2], digits) + '&nbsp;&nbsp;' + label[3] + ' ' +
        fmt(r[3], digits) + '<br>' + label[4] + ' ' + amount(r[4]) + '&nbsp;&nbsp;' + label[5] + ' ' + amount(r[5]);
    };
    base.axisPointer = { link: [{ xAxisIndex: 'all' }] };
    var x = VelKit.chartAxis('category');
    x.data = axis;
    x.splitLine = { show: false };
    var x2 = VelKit.chartAxis('category');
    x2.data = axis;
    x2.gridIndex = 1;
    x2.axisLabel = { show: false };
    x2.splitLine = { show: false };
    var y = VelKit.chartAxis('value');
    y.axisLabel.formatter = function (v) { return v.toFixed(digits); };
    y.axisPointer = pointerLabel(function (v) { return fmt(v, digits); });
    var y2 = VelKit.chartAxis('value');
    y2.gridIndex = 1;
    y2.scale = false;
    y2.splitNumber = 2;
    y2.axisLabel.formatter = axisAmount;
    y2.axisPointer = pointerLabel(amount);
    base.xAxis = [x, x2];
    base.yAxis = [y, y2];
    // The latest bars fill the view; older ones are a drag away.
    var shown = 60;
    base.dataZoom = [{
      type: 'inside', xAxisIndex: [0, 1],
      startValue: Math.max(0, axis.length - shown), endValue: Math.max(0, axis.length - 1)
    }];
    base.series = [
      {
        name: 'K线', type: 'candlestick', data: candles,
        itemStyle: { color: t.up, color0: t.down, borderColor: t.up, borderColor0: t.down }
      },
      { name: label[4], type: 'bar', xAxisIndex: 1, yAxisIndex: 1, data: volume, barMaxWidth: 12 }
    ];
    return base;
  }

  function optionOf(data) {
    if (!data || !data.sets || !data.sets.length) {
      return emptyOption('暂无图表数据');
    }
    return String(data.chart.frequence || '') === 'Minute' ? minuteOption(data) : klineOption(data);
  }

  function draw(chart) {
    chart.setOption(state.option || emptyOption('暂无图表数据'), true);
  }

  function ensure(element, fresh) {
    if (fresh || state.element !== element) {
      free();
    }
    if (!state.chart && element) {
      state.element = element;
      state.chart = VelKit.initChart(element, draw);
    }
    return state.chart;
  }

  function free() {
    state.token++;
    if (state.chart) {
      VelKit.freeChart(state.chart);
    }
    state.chart = null;
    state.element = null;
    state.option = null;
  }

  // Shows the chart file of record ({title, path}) in element; null shows the
  // empty chart. fresh: the chart is made anew (the first chart of a showing),
  // otherwise the chart in place takes the new data.
  function show(element, record, fresh) {
    var chart = ensure(element, fresh);
    var token = ++state.token;
    var note = document.getElementById('ggChartNote');
    if (!record) {
      state.option = emptyOption('暂无图表数据');
      if (chart) {
        draw(chart);
      }
      if (note) {
        note.textContent = '';
      }
      drawn();
      return;
    }
    reader().read(record.path, function (data) {
      // A later hand-over, or a free, overtook this read.
      if (token !== state.token || !state.chart) {
        return;
      }
      state.option = optionOf(data);
      draw(state.chart);
      if (note) {
        note.textContent = data && data.chart ? (data.chart.caption || '') + '  ' + (record.title || '') : '';
      }
      drawn();
    });
  }

  global.VelFlashChart = { show: show, free: free, optionOf: optionOf };
}(window));
