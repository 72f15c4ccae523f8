/*
 * 操作策略页面脚本 (VelCzcl.html, and the demo page VelYS.html: the same
 * file under the demo's name, which turns the page into the demo, marked
 * by data-demo="1" on its body).
 *
 * The program calls:
 *   SetLastSelectedNews('101_id')                the strategy item shown
 *   UpdateCpclDetailTitle(date, title); LoadZHDetail(content);
 *   SetCzclZHDetailScroll()                      the item itself
 *   LoadCpclDetailZHData(recommendations)        [{_C,_DM,_F,_JYCW,_JYMRJ,_N}] or ''
 *                                                or nothing: no recommendations
 *   LoadZhbjTJData(positions) / UpdateZhbjTJData(positions)
 *   UpdateZhbjTotal(costRatio, totalReturn, sign)
 *   InitPie / RefreshPie ('ccfb' | 'bkfb', items)          (js/pie.js)
 *   initBreakLine / changeBreakLine (path), freeChart()   (js/breakline.js)
 *   freePie(), SetStyle(...), ClearScrollTitle()
 * and reads hidCurrPage ("$btnSubPage") and hidSELECTDATE ("$SELECTDATE").
 *
 * One strategy item a page: page n is the n-th item of the list under the
 * date filter. The page asks for n - 1 and n + 1; it writes 0 for a page
 * before the first and -1 once it has seen that the list ends (an empty
 * answer for a page). The page number and the filter outlive the page
 * itself: the program loads the page again at every showing.
 */
(function (global) {
  'use strict';

  var C = global.VelContent;
  var DEMO_FILE = 'VelYS.html';
  var demo = false;
  var page = 1;            // the item shown, 1-based
  var lastPage = Infinity; // the last item there is, once known
  var filter = '';         // yyyymmdd, '' for all dates
  var selected = '';       // 'class_id' of the item shown
  var zoomed = '';         // '', 'list' or 'chart'
  // The page commands links of server markup may send: a recommended
  // stock's name, and the links of a strategy item.
  var RECOMMENDED_LINKS = ['recommended'];
  var ARTICLE_LINKS = ['news', 'stock', 'recommended'];

  function send(command) {
    if (!demo) {
      global.VelKit.send(command);
    }
  }

  function keep() {
    C.remember('czcl.page', page);
    C.remember('czcl.last', isFinite(lastPage) ? lastPage : null);
    C.remember('czcl.filter', filter);
  }

  function renderPager() {
    C.setText(C.byId('czPage'), '第 ' + page + ' 条');
    var label = filter === '' ? '全部日期' :
      filter.substring(0, 4) + '-' + filter.substring(4, 6) + '-' + filter.substring(6, 8);
    C.setText(C.byId('czFilterState'), label);
    C.byId('czFilterAll').classList.toggle('cz-on', filter === '');
  }

  function ask(n) {
    var wanted = n < 1 ? 0 : (n > lastPage ? -1 : n);
    if (wanted > 0) {
      page = wanted;
      keep();
      renderPager();
    }
    if (!demo) {
      C.sendWithValue('hidCurrPage', wanted, '$btnSubPage');
    }
  }

  // yyyymmdd from what the user typed: 2012-03-05, 2012/3/5, 20120305.
  function dayText(typed) {
    var t = C.text(typed).replace(/^\s+|\s+$/g, '');
    var m = /^(\d{4})[-/.年]?(\d{1,2})[-/.月]?(\d{1,2})日?$/.exec(t);
    if (!m) {
      return '';
    }
    var y = +m[1];
    var mo = +m[2];
    var d = +m[3];
    var when = new Date(y, mo - 1, d);
    if (when.getFullYear() !== y || when.getMonth() !== mo - 1 || when.getDate() !== d) {
      return '';
    }
    return m[1] + (mo < 10 ? '0' : '') + mo + (d < 10 ? '0' : '') + d;
  }

  function selectDate() {
    var day = dayText(C.byId('czDate').value);
    C.byId('czDate').classList.toggle('cz-bad', day === '');
    if (day === '' || demo) {
      return;
    }
    filter = day;
    page = 1;
    lastPage = Infinity;
    keep();
    renderPager();
    C.sendWithValue('hidSELECTDATE', day, '$SELECTDATE');
  }

  function selectAll() {
    if (demo) {
      return;
    }
    filter = '';
    page = 1;
    lastPage = Infinity;
    C.byId('czDate').value = '';
    C.byId('czDate').classList.remove('cz-bad');
    keep();
    renderPager();
    send('$SELECTNEWS_ALL');
  }

  function toggleZoom(which) {
    var next = zoomed === which ? '' : which;
    zoomed = next;
    document.body.setAttribute('data-zoom', zoomed);
    var buttons = document.querySelectorAll('[data-zoom-button]');
    for (var i = 0; i < buttons.length; i++) {
      buttons[i].textContent = zoomed === buttons[i].getAttribute('data-zoom-button') ? '还原' : '放大';
    }
    global.VelBreakLine.resize();
    global.VelPie.resize();
    if (next === 'list') {
      send('$FUN_ZOOMLIST');
    } else if (next === 'chart') {
      send('$FUN_ZOOMCHART');
    } else {
      send('$SHOW_PIE');
    }
  }

  function cell(row, value, className) {
    var td = document.createElement('td');
    td.textContent = C.text(value);
    if (className) {
      td.className = className;
    }
    row.appendChild(td);
    return td;
  }

  function trend(value) {
    var t = C.text(value);
    if (t.charAt(0) === '+' && parseFloat(t.substring(1)) > 0) {
      return 'vel-num vel-up';
    }
    if (t.charAt(0) === '-' && t !== '--' && parseFloat(t.substring(1)) > 0) {
      return 'vel-num vel-down';
    }
    return 'vel-num vel-flat';
  }

  // A row stands for its stock by the goods id ("_C", which its link and
  // command carry) and shows the display code ("_DM"; the id where none came).
  function displayCode(row) {
    return C.text(row._DM) || C.text(row._C);
  }

  function emptyRow(body, columns, text) {
    var tr = document.createElement('tr');
    tr.className = 'cz-empty';
    var td = document.createElement('td');
    td.colSpan = columns;
    td.textContent = text;
    tr.appendChild(td);
    body.appendChild(tr);
  }

  function renderRecommendations(value) {
    var body = C.byId('czRecommended');
    body.textContent = '';
    var rows = demo ? [] : C.list(value);
    for (var i = 0; i < rows.length; i++) {
      var r = rows[i];
      var tr = document.createElement('tr');
      var name = document.createElement('td');
      name.className = 'cz-name';
      C.setMarkup(name, r._N, RECOMMENDED_LINKS);
      tr.appendChild(name);
      cell(tr, displayCode(r), 'vel-num');
      var kind = C.text(r._F);
      cell(tr, kind === '0' ? '买入' : (kind === '1' ? '卖出' : kind),
        kind === '0' ? 'vel-up' : (kind === '1' ? 'vel-down' : ''));
      cell(tr, r._JYMRJ, 'vel-num');
      cell(tr, r._JYCW, 'vel-num');
      body.appendChild(tr);
    }
    if (!rows.length) {
      emptyRow(body, 5, demo ? '演示版本不提供推荐个股' : '当日暂无推荐个股');
    }
  }

  function renderPositions(value) {
    var body = C.byId('czPositions');
    body.textContent = '';
    var rows = demo ? [] : C.list(value);
    for (var i = 0; i < rows.length; i++) {
      var p = rows[i];
      var tr = document.createElement('tr');
      var notes = [C.text(p._S), C.text(p._DP)].filter(function (s) { return s !== ''; });
      if (notes.length) {
        tr.title = notes.join('\n');
      }
      var name = document.createElement('td');
      name.className = 'cz-name';
      var link = document.createElement('a');
      link.href = '#';
      link.textContent = C.text(p._N);
      link.setAttribute('data-code', C.text(p._C));
      name.appendChild(link);
      if (C.text(p._F) === '1') {
        var tag = document.createElement('span');
        tag.className = 'vel-tag cz-held';
        tag.textContent = '自选';
        name.appendChild(tag);
      }
      tr.appendChild(name);
      cell(tr, displayCode(p), 'vel-num');
      cell(tr, p._MRJ, 'vel-num');
      cell(tr, p._CW, 'vel-num');
      cell(tr, p._SPJ, 'vel-num');
      cell(tr, p._LJZF, trend(p._LJZF));
      cell(tr, p._SY, trend(p._SY));
      body.appendChild(tr);
    }
    if (!rows.length) {
      emptyRow(body, 7, demo ? '演示版本不提供模型组合' : '暂无模型组合持仓');
    }
  }

  function onPositionClick(e) {
    var link = e.target.closest ? e.target.closest('a[data-code]') : null;
    if (!link) {
      return;
    }
    e.preventDefault();
    var code = link.getAttribute('data-code');
    if (code !== '') {
      send('$FUN_STOCKINFO' + code);
    }
  }

  global.SetLastSelectedNews = function (key) {
    selected = C.text(key);
  };

  function showItem(d, t) {
    C.setText(C.byId('czDate0'), d);
    C.setText(C.byId('czTitle'), t);
    C.setText(C.byId('czScrollTitle'), t);
    C.byId('czItem').classList.toggle('cz-none', t === '' && d === '');
  }

  global.UpdateCpclDetailTitle = function (date, title) {
    var d = C.text(date);
    var t = C.text(title);
    showItem(d, t);
    if (demo) {
      return;
    }
    if (t === '' && d === '') {
      // Nothing at this place of the list: the list ends before it.
      if (page > 1) {
        lastPage = Math.min(lastPage, page - 1);
      }
    } else if (page > lastPage) {
      lastPage = Infinity;
    }
    keep();
  };

  global.LoadZHDetail = function (content) {
    C.setMarkup(C.byId('czContent'), content, ARTICLE_LINKS);
  };

  global.SetCzclZHDetailScroll = function () {
    var box = C.byId('czContentBox');
    box.scrollTop = 0;
    box.classList.toggle('cz-overflow', box.scrollHeight > box.clientHeight + 1);
  };

  global.LoadCpclDetailZHData = function (recommendations) {
    renderRecommendations(arguments.length ? recommendations : '');
  };

  global.LoadZhbjTJData = function (positions) {
    renderPositions(positions);
    C.byId('czPositionsBox').scrollTop = 0;
  };

  global.UpdateZhbjTJData = function (positions) {
    var box = C.byId('czPositionsBox');
    var top = box.scrollTop;
    renderPositions(positions);
    box.scrollTop = top;
  };

  global.UpdateZhbjTotal = function (costRatio, totalReturn, sign) {
    var ratio = demo ? '' : C.text(costRatio);
    var total = demo ? '' : C.text(totalReturn);
    var s = demo ? '' : C.text(sign);
    C.setText(C.byId('czRatio'), ratio === '' ? '--' : ratio);
    var t = C.byId('czTotal');
    t.textContent = total === '' ? '--' : total;
    t.className = total === '' ? 'vel-num vel-flat' : trend(total);
    var mark = C.byId('czSign');
    mark.textContent = s === '1' ? '持仓盈利' : (s === '-1' ? '持仓亏损' : '');
    mark.className = 'cz-sign ' + (s === '1' ? 'vel-up' : (s === '-1' ? 'vel-down' : ''));
  };

  global.ClearScrollTitle = function () {
    C.setText(C.byId('czScrollTitle'), '');
  };

  // The demo page draws no chart, whatever it is handed.
  function demoCharts() {
    var initCurve = global.initBreakLine;
    var changeCurve = global.changeBreakLine;
    var initPie = global.InitPie;
    var refreshPie = global.RefreshPie;
    global.initBreakLine = function () { initCurve(''); };
    global.changeBreakLine = function () { changeCurve(''); };
    global.InitPie = function (id) { initPie(id, ''); };
    global.RefreshPie = function (id) { refreshPie(id, ''); };
  }

  function on(id, handler) {
    var e = C.byId(id);
    if (e) {
      e.addEventListener('click', function (event) {
        event.preventDefault();
        handler(event);
      });
    }
  }

  function start() {
    demo = C.pageFile() === DEMO_FILE;
    if (demo) {
      document.body.setAttribute('data-demo', '1');
      document.title = DEMO_FILE;
      demoCharts();
    } else {
      page = Math.max(1, C.whole(C.recall('czcl.page'), 1));
      var known = C.whole(C.recall('czcl.last'), 0);
      lastPage = known > 0 ? known : Infinity;
      filter = C.text(C.recall('czcl.filter'));
      if (!/^\d{8}$/.test(filter)) {
        filter = '';
      }
    }
    if (filter !== '') {
      C.byId('czDate').value = filter.substring(0, 4) + '-' + filter.substring(4, 6) + '-' + filter.substring(6, 8);
    }
    renderPager();
    on('czPrev', function () { ask(page - 1); });
    on('czNext', function () { ask(page >= lastPage ? lastPage + 1 : page + 1); });
    on('czFilter', selectDate);
    on('czFilterAll', selectAll);
    C.byId('czDate').addEventListener('keydown', function (e) {
      if (e.key === 'Enter') {
        selectDate();
      }
    });
    on('czReload', function () {
      var id = C.whole(selected.split('_')[1], 0);
      if (id > 0) {
        send('$NEWS_' + selected);
      }
    });
    on('czZcglq', function () { send('$FUN_ZCGLQ'); });
    on('czCalc', function () { send('$FUN_CALC'); });
    on('czTc', function () { send('$FUN_TC'); });
    on('czZoomList', function () { toggleZoom('list'); });
    on('czZoomChart', function () { toggleZoom('chart'); });
    C.byId('czPositions').addEventListener('click', onPositionClick);
    if (!demo) {
      C.guardLinks(C.byId('czRecommended'), RECOMMENDED_LINKS);
      C.guardLinks(C.byId('czContent'), ARTICLE_LINKS);
    } else {
      // Every link and button of the demo page goes nowhere.
      document.addEventListener('click', function (e) {
        var a = e.target.closest ? e.target.closest('a') : null;
        if (a) {
          e.preventDefault();
        }
      }, true);
    }
    showItem('', '');
    renderRecommendations('');
    renderPositions('');
    global.UpdateZhbjTotal('', '', '');
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start);
  } else {
    start();
  }
}(window));
