/*
 * 岚枢 页面公用脚本 (the page kit).
 *
 * Every local page loads, in its <head>:
 *   <link rel="stylesheet" href="css/vel.css">
 *   <script src="js/JVelConfig.js"></script>   (written by the program: currskin, currtitle)
 *   <script src="js/velkit.js"></script>
 *
 * The program talks to a page only by running script calls in it and by
 * reading element values; a page talks to the program only by navigating to
 * a target that begins with "$", which the program cancels and dispatches.
 */
(function (global) {
  'use strict';

  var SKINS = ['black', 'yellow', 'lightgold'];
  var skinListeners = [];
  var charts = [];

  function knownSkin(id) {
    id = String(id || '').toLowerCase();
    return SKINS.indexOf(id) >= 0 ? id : 'black';
  }

  // js/JVelConfig.js may be missing on a first start: black, no title.
  var state = {
    skin: knownSkin(typeof global.currskin === 'string' ? global.currskin : ''),
    title: typeof global.currtitle === 'string' ? global.currtitle : ''
  };

  function applySkin() {
    var root = document.documentElement;
    for (var i = 0; i < SKINS.length; i++) {
      root.classList.remove('skin-' + SKINS[i]);
    }
    root.classList.add('skin-' + state.skin);
    root.setAttribute('data-skin', state.skin);
    var field = document.getElementById('velSkinId');
    if (field) {
      field.value = state.skin;
    }
    var label = document.getElementById('velSkinTitle');
    if (label) {
      label.textContent = state.title;
    }
  }

  // Colours of the current skin for charts, read from the stylesheet.
  function chartTheme() {
    var style = global.getComputedStyle(document.documentElement);
    function v(name) {
      return style.getPropertyValue(name).trim();
    }
    return {
      text: v('--vel-text'),
      muted: v('--vel-muted'),
      line: v('--vel-line'),
      panel: v('--vel-panel'),
      up: v('--vel-up'),
      down: v('--vel-down'),
      series: [v('--vel-chart-1'), v('--vel-chart-2'), v('--vel-chart-3'),
        v('--vel-chart-4'), v('--vel-chart-5'), v('--vel-chart-6')]
    };
  }

  // The options every chart of the kit starts from: the skin's colours, no
  // animation (pages are redrawn often), no background of its own.
  function chartBase() {
    var t = chartTheme();
    return {
      animation: false,
      backgroundColor: 'transparent',
      color: t.series,
      textStyle: { color: t.text, fontFamily: 'inherit' },
      grid: { left: 48, right: 16, top: 24, bottom: 28 },
      tooltip: { backgroundColor: t.panel, borderColor: t.line, textStyle: { color: t.text } }
    };
  }

  // An axis in the skin's colours; kind is 'category' or 'value'.
  function chartAxis(kind) {
    var t = chartTheme();
    return {
      type: kind,
      scale: kind === 'value',
      axisLine: { lineStyle: { color: t.line } },
      axisLabel: { color: t.muted },
      splitLine: { lineStyle: { color: t.line, type: 'dashed' } }
    };
  }

  // Makes an ECharts chart in element (js/echarts.min.js must be loaded),
  // kept at the element's size; draw(chart) fills it now and again after
  // every skin change.
  function initChart(element, draw) {
    if (!global.echarts || !element) {
      return null;
    }
    var chart = global.echarts.init(element, null, { renderer: 'canvas' });
    var entry = { chart: chart, draw: draw };
    charts.push(entry);
    if (draw) {
      draw(chart);
    }
    return chart;
  }

  function freeChart(chart) {
    for (var i = 0; i < charts.length; i++) {
      if (charts[i].chart === chart) {
        charts.splice(i, 1);
        chart.dispose();
        return;
      }
    }
  }

  // Sends a page command: command begins with "$" (added when missing).
  // Everything after it travels percent-encoded, so "#", "?" and "%" in an
  // argument arrive as they were.
  function send(command) {
    var text = String(command);
    if (text.charAt(0) === '$') {
      text = text.substring(1);
    }
    global.location.href = '$' + encodeURIComponent(text);
  }

  // The program's call when the user picks a skin: id, its display name and
  // the page's file name.
  global.SetStyle = function (id, title, page) {
    state.skin = knownSkin(id);
    state.title = String(title || '');
    global.currskin = state.skin;
    global.currtitle = state.title;
    applySkin();
    var i;
    for (i = 0; i < charts.length; i++) {
      if (charts[i].draw) {
        charts[i].chart.clear();
        charts[i].draw(charts[i].chart);
      }
    }
    for (i = 0; i < skinListeners.length; i++) {
      skinListeners[i](state.skin, state.title, page);
    }
  };

  global.VelKit = {
    skin: function () { return state.skin; },
    skinTitle: function () { return state.title; },
    onSkin: function (listener) { skinListeners.push(listener); },
    send: send,
    chartTheme: chartTheme,
    chartBase: chartBase,
    chartAxis: chartAxis,
    initChart: initChart,
    freeChart: freeChart,
    // The text as it may stand in markup.
    escapeHtml: function (text) {
      return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
        .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
    }
  };

  applySkin();
  document.addEventListener('DOMContentLoaded', applySkin);
  global.addEventListener('resize', function () {
    for (var i = 0; i < charts.length; i++) {
      charts[i].chart.resize();
    }
  });
}(window));
