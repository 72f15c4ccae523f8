/*
 * 资讯页面脚本: the seven news pages (独家报道, 行业动态, 投资闻道, 理财锦囊,
 * 休闲人生, 岚枢晨会, 今日视点) and the club page share it.
 *
 * A page names its title lists in its markup, one element per list:
 *   <div class="np-list" data-list="0" data-size="12"
 *        data-field="hidCurrPage" data-command="$btnSubPage"> ... </div>
 * and holds the hidden input named by data-field. The program calls (the
 * list number, last, is left out by the single-list pages and reads as 0):
 *   InitSubPage(count, page[, list])   class count and the page shown
 *   LoadNewsList(titles[, list])       [{_D, _F, _ID, _T}, ...] or ''
 *   LoadNewsDetail(detail)             [{_C, _D, _T}] or ''
 *   SetLastSelectedNews('class_id'[, list])
 *   ClearScrollTitle()
 *   SetYYPlayFlag(), SetCurrAudio('tmp/<id>/' or '')   (今日视点)
 * and SetStyle from js/velkit.js. A click on a title sends "$NEWS_" + its
 * _ID (class_id); the pager writes the page it asks for into its hidden
 * input and sends its command: 0 for a page before the first, a negative
 * number for one after the last.
 */
(function (global) {
  'use strict';

  var C = global.VelContent;
  // The file the 今日视点 archive carries its audio in, inside tmp/<id>/.
  var AUDIO_FILE = 'audio.mp3';

  var lists = [];
  var selected = '';
  var selectedList = -1;

  function listOf(number) {
    var n = C.whole(number, 0);
    for (var i = 0; i < lists.length; i++) {
      if (lists[i].number === n) {
        return lists[i];
      }
    }
    return null;
  }

  function pageCount(l) {
    return Math.max(1, Math.ceil(l.count / l.size));
  }

  function askPage(l, page) {
    C.sendWithValue(l.field, page, l.command);
  }

  function renderPager(l) {
    var total = pageCount(l);
    C.setText(l.node.querySelector('.np-pageno'), l.page + ' / ' + total);
    C.setText(l.node.querySelector('.np-count'), '共 ' + l.count + ' 条');
  }

  function mark() {
    for (var i = 0; i < lists.length; i++) {
      var items = lists[i].node.querySelectorAll('.np-items li');
      for (var j = 0; j < items.length; j++) {
        var on = lists[i].number === selectedList && items[j].getAttribute('data-id') === selected;
        items[j].classList.toggle('vel-selected', on);
      }
    }
  }

  function renderList(l, titles) {
    var ul = l.node.querySelector('.np-items');
    ul.textContent = '';
    for (var i = 0; i < titles.length; i++) {
      var t = titles[i];
      var li = document.createElement('li');
      var id = C.text(t._ID);
      li.setAttribute('data-id', id);
      var title = document.createElement('span');
      title.className = 'np-title';
      if (C.text(t._F) === '1') {
        var tag = document.createElement('span');
        tag.className = 'vel-tag np-flag';
        tag.textContent = '荐';
        title.appendChild(tag);
      }
      title.appendChild(document.createTextNode(C.text(t._T)));
      title.title = C.text(t._T);
      var date = document.createElement('span');
      date.className = 'np-date vel-num';
      date.textContent = C.text(t._D);
      li.appendChild(title);
      li.appendChild(date);
      ul.appendChild(li);
    }
    var empty = l.node.querySelector('.np-empty');
    if (empty) {
      empty.style.display = titles.length ? 'none' : '';
    }
    mark();
  }

  function onTitleClick(l, e) {
    var node = e.target;
    while (node && node.nodeName !== 'LI') {
      node = node.parentNode;
    }
    if (!node) {
      return;
    }
    var id = node.getAttribute('data-id');
    if (!id) {
      return;
    }
    selected = id;
    selectedList = l.number;
    mark();
    global.VelKit.send('$NEWS_' + id);
  }

  function onPager(l, e) {
    var button = e.target.closest ? e.target.closest('[data-go]') : null;
    if (!button) {
      return;
    }
    e.preventDefault();
    var total = pageCount(l);
    var go = button.getAttribute('data-go');
    var page;
    if (go === 'first') {
      page = l.page <= 1 ? 0 : 1;
    } else if (go === 'prev') {
      page = l.page - 1;
    } else if (go === 'next') {
      page = l.page >= total ? -1 : l.page + 1;
    } else if (go === 'last') {
      page = l.page >= total ? -1 : total;
    } else {
      var wanted = C.whole(l.node.querySelector('.np-jump').value, NaN);
      if (!isFinite(wanted)) {
        return;
      }
      page = wanted < 1 ? 0 : (wanted > total ? -1 : wanted);
    }
    askPage(l, Math.max(page, -1));
  }

  function setupLists() {
    var nodes = document.querySelectorAll('.np-list');
    for (var i = 0; i < nodes.length; i++) {
      var node = nodes[i];
      var l = {
        node: node,
        number: C.whole(node.getAttribute('data-list'), 0),
        size: Math.max(1, C.whole(node.getAttribute('data-size'), 12)),
        field: node.getAttribute('data-field'),
        command: node.getAttribute('data-command'),
        count: 0,
        page: 1
      };
      lists.push(l);
      node.querySelector('.np-items').addEventListener('click', onTitleClick.bind(null, l));
      node.querySelector('.np-pager').addEventListener('click', onPager.bind(null, l));
      var jump = node.querySelector('.np-jump');
      if (jump) {
        jump.addEventListener('keydown', function (owner, e) {
          if (e.key === 'Enter') {
            onPager(owner, { target: owner.node.querySelector('[data-go=jump]'), preventDefault: function () {} });
          }
        }.bind(null, l));
      }
      renderPager(l);
    }
  }

  global.InitSubPage = function (count, page, number) {
    var l = listOf(number);
    if (!l) {
      return;
    }
    l.count = Math.max(0, C.whole(count, 0));
    l.page = Math.max(1, C.whole(page, 1));
    renderPager(l);
  };

  global.LoadNewsList = function (titles, number) {
    var l = listOf(number);
    if (l) {
      renderList(l, C.list(titles));
    }
  };

  global.SetLastSelectedNews = function (key, number) {
    selected = C.text(key);
    selectedList = C.whole(number, 0);
    mark();
  };

  global.LoadNewsDetail = function (detail) {
    var item = C.list(detail)[0];
    var article = C.byId('npArticle');
    article.classList.toggle('np-none', !item);
    C.setText(C.byId('npArticleTitle'), item ? item._T : '');
    C.setText(C.byId('npArticleDate'), item ? item._D : '');
    C.setMarkup(C.byId('npArticleBody'), item ? item._C : '');
    C.byId('npArticleBody').scrollTop = 0;
    C.setText(C.byId('npScrollTitle'), item ? item._T : '');
  };

  global.ClearScrollTitle = function () {
    C.setText(C.byId('npScrollTitle'), '');
    if (player) {
      player.pause();
    }
  };

  // ---- 今日视点: the article's audio ----

  var player = null;
  var playWhenSet = false;

  function clock(seconds) {
    if (!isFinite(seconds) || seconds < 0) {
      return '00:00';
    }
    var s = Math.floor(seconds);
    var m = Math.floor(s / 60);
    s = s % 60;
    return (m < 10 ? '0' : '') + m + ':' + (s < 10 ? '0' : '') + s;
  }

  function setupPlayer() {
    var box = C.byId('npAudio');
    if (!box) {
      return null;
    }
    var audio = new Audio();
    audio.preload = 'auto';
    var button = box.querySelector('.np-play');
    var bar = box.querySelector('.np-progress');
    var fill = box.querySelector('.np-progress-fill');
    var time = box.querySelector('.np-time');
    var state = box.querySelector('.np-audio-state');
    var source = '';

    function show(stateText) {
      var playing = !audio.paused && !audio.ended && !audio.error;
      box.classList.toggle('np-playing', playing);
      box.classList.toggle('np-off', source === '');
      fill.style.width = audio.duration > 0 ? (100 * audio.currentTime / audio.duration) + '%' : '0';
      time.textContent = clock(audio.currentTime) + ' / ' + clock(audio.duration);
      if (stateText !== undefined) {
        state.textContent = stateText;
      }
    }

    function play() {
      if (source === '') {
        return;
      }
      var started = audio.play();
      if (started && started.catch) {
        // No sound device, or a file that does not play: the player says so.
        started.catch(function () {
          audio.pause();
          show('无法播放');
        });
      }
    }

    ['play', 'pause', 'ended', 'timeupdate', 'durationchange', 'loadedmetadata'].forEach(function (name) {
      audio.addEventListener(name, function () {
        show(name === 'play' ? '正在播放' : (name === 'pause' || name === 'ended' ? '已暂停' : undefined));
      });
    });
    audio.addEventListener('error', function () {
      if (source !== '') {
        show('语音暂不可用');
      }
    });
    button.addEventListener('click', function (e) {
      e.preventDefault();
      if (audio.paused) {
        play();
      } else {
        audio.pause();
      }
    });
    bar.addEventListener('click', function (e) {
      if (audio.duration > 0) {
        var r = bar.getBoundingClientRect();
        audio.currentTime = audio.duration * Math.min(1, Math.max(0, (e.clientX - r.left) / r.width));
      }
    });

    show('本条无语音');
    return {
      set: function (folder, autoplay) {
        audio.pause();
        source = folder === '' ? '' : folder + AUDIO_FILE;
        box.setAttribute('data-src', source);
        if (source === '') {
          audio.removeAttribute('src');
          audio.load();
          show('本条无语音');
          return;
        }
        audio.src = source;
        audio.load();
        show('语音就绪');
        if (autoplay) {
          play();
        }
      },
      pause: function () {
        audio.pause();
      }
    };
  }

  global.SetYYPlayFlag = function () {
    playWhenSet = true;
  };

  global.SetCurrAudio = function (folder) {
    if (!player) {
      return;
    }
    var f = C.text(folder).replace(/^\s+|\s+$/g, '');
    // Only a folder beside the page: no scheme, no absolute path.
    if (f.indexOf(':') >= 0 || f.charAt(0) === '/' || f.charAt(0) === '\\') {
      f = '';
    }
    if (f !== '' && f.charAt(f.length - 1) !== '/') {
      f += '/';
    }
    var autoplay = playWhenSet;
    playWhenSet = false;
    player.set(f, autoplay);
  };

  function start() {
    setupLists();
    player = setupPlayer();
    C.guardLinks(C.byId('npArticleBody'));
    global.LoadNewsDetail('');
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start);
  } else {
    start();
  }
}(window));
