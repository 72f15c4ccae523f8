/*
 * 分布饼图: the pies of a page, each drawn into the element of its id.
 *
 *   InitPie(id, items)     a new pie from [{_N: name, _V: value}, ...];
 *                          '' (or anything that is no such list) draws an
 *                          empty pie
 *   RefreshPie(id, items)  the same pie with new items
 *   freePie()              lets every pie go; a skin change draws them again
 *
 * Names are drawn as text on the canvas; nothing of them becomes markup.
 */
(function (global) {
  'use strict';

  var pies = {};   // id -> {chart, items}

  function items(value) {
    var list = global.VelContent.list(value);
    var out = [];
    for (var i = 0; i < list.length; i++) {
      var v = parseFloat(list[i]._V);
      // A goods whose industry is unknown comes without a name: a slice
      // needs one to be told apart in the legend.
      var name = global.VelContent.text(list[i]._N).replace(/^\s+|\s+$/g, '');
      out.push({ name: name === '' ? '未分类' : name, value: isFinite(v) && v > 0 ? v : 0 });
    }
    return out;
  }

  function palette(t) {
    return t.series.concat(['#7f8c8d', '#c0a16b', '#5d9cec', '#e67e22', '#48c9b0', '#af7ac5']);
  }

  function option(data) {
    var t = global.VelKit.chartTheme();
    var total = 0;
    for (var i = 0; i < data.length; i++) {
      total += data[i].value;
    }
    var o = {
      animation: false,
      backgroundColor: 'transparent',
      color: palette(t),
      textStyle: { color: t.text, fontFamily: 'inherit' }
    };
    if (total <= 0) {
      o.series = [{ type: 'pie', radius: ['48%', '70%'], center: ['50%', '50%'], silent: true,
        label: { show: false }, data: [{ name: '', value: 1, itemStyle: { color: t.line } }] }];
      o.graphic = [{ type: 'text', left: 'center', top: 'middle', silent: true,
        style: { text: '暂无数据', fill: t.muted, fontSize: 12 } }];
      return o;
    }
    // The ring on the left, the legend in the room to its right.
    var element = this && this.nodeType === 1 ? this : null;
    var w = element ? element.clientWidth : 300;
    var h = element ? element.clientHeight : 160;
    var outer = Math.max(20, Math.min(h * 0.4, w * 0.22));
    var centre = outer + 14;
    var legendLeft = Math.round(centre + outer + 14);
    o.tooltip = { trigger: 'item', renderMode: 'richText', backgroundColor: t.panel, borderColor: t.line,
      textStyle: { color: t.text, fontSize: 12 }, formatter: '{b}\n{c}  ({d}%)' };
    o.legend = { type: 'scroll', orient: 'vertical', left: legendLeft, right: 4, top: 'middle', itemWidth: 10,
      itemHeight: 10, itemGap: 6,
      textStyle: { color: t.text, fontSize: 11, width: Math.max(40, w - legendLeft - 22), overflow: 'truncate' },
      pageTextStyle: { color: t.muted }, pageIconColor: t.series[0], pageIconInactiveColor: t.line,
      formatter: function (name) {
        for (var k = 0; k < data.length; k++) {
          if (data[k].name === name) {
            return (100 * data[k].value / total).toFixed(1) + '%  ' + name;
          }
        }
        return name;
      } };
    o.series = [{ type: 'pie', radius: [Math.round(outer * 0.62), Math.round(outer)], center: [Math.round(centre), '50%'],
      avoidLabelOverlap: true, label: { show: false }, labelLine: { show: false },
      itemStyle: { borderColor: t.panel, borderWidth: 1 },
      data: data }];
    return o;
  }

  function draw(id) {
    var pie = pies[id];
    var element = document.getElementById(id);
    if (!pie || !element || !global.echarts) {
      return;
    }
    if (!pie.chart) {
      pie.chart = global.VelKit.initChart(element, null);
    }
    if (pie.chart) {
      pie.chart.setOption(option.call(element, pie.items), true);
      pie.chart.getZr().flush();
    }
    element.setAttribute('data-state', pie.items.length ? 'drawn ' + pie.items.length : 'empty');
  }

  global.InitPie = function (id, value) {
    id = global.VelContent.text(id);
    var old = pies[id];
    if (old && old.chart) {
      global.VelKit.freeChart(old.chart);
    }
    pies[id] = { chart: null, items: items(value) };
    draw(id);
  };

  global.RefreshPie = function (id, value) {
    id = global.VelContent.text(id);
    if (!pies[id]) {
      pies[id] = { chart: null, items: [] };
    }
    pies[id].items = items(value);
    draw(id);
  };

  global.freePie = function () {
    for (var id in pies) {
      if (Object.prototype.hasOwnProperty.call(pies, id) && pies[id].chart) {
        global.VelKit.freeChart(pies[id].chart);
        pies[id].chart = null;
      }
    }
  };

  global.VelPie = {
    resize: function () {
      for (var id in pies) {
        if (Object.prototype.hasOwnProperty.call(pies, id) && pies[id].chart) {
          pies[id].chart.resize();
          draw(id);
        }
      }
    },
    redraw: function () {
      for (var id in pies) {
        if (Object.prototype.hasOwnProperty.call(pies, id)) {
          draw(id);
        }
      }
    }
  };

  global.VelKit.onSkin(function () {
    global.VelPie.redraw();
  });
  // The legend's room depends on the pie's size.
  global.addEventListener('resize', function () {
    global.VelPie.redraw();
  });
}(window));
