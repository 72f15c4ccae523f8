/*
 * 资讯页面脚本: the seven news pages (独家报道, 行业动态, 投资闻道, 理财锦囊,
 * 休闲人生, 岚枢晨会, 今日视点) and the club page share it.
 *
 * They are one file, newspage.html, opened under each page's own name: the
 * script looks its name up in PAGES below and builds the page from that
 * description (title, title lists with the hidden inputs their pagers
 * write, the article with 今日视点's player, the club page's mail button),
 * so the pages cannot drift apart.
 *
 * The program calls (the list number, last, is left out by the
 * single-list pages and reads as 0):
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
  // The page commands links of an article may send: other articles.
  var ARTICLE_LINKS = ['news'];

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
    C.setMarkup(C.byId('npArticleBody'), item ? item._C : '', ARTICLE_LINKS);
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

  // ---- the pages ----

  // A title list: the number the program calls it by, its page size, its
  // caption, the hidden input its pager writes and the command it sends.
  function titleList(number, size, caption, field, command, className) {
    return { number: number, size: size, caption: caption, field: field, command: command, className: className };
  }

  var NEWS = [titleList(0, 12, '资讯列表', 'hidCurrPage', '$btnSubPage', '')];

  var PAGES = {
    'Djbg.html': { title: '独家报道', lists: NEWS },
    'Hydt.html': { title: '行业动态', lists: NEWS },
    'Tzwd.html': { title: '投资闻道', lists: NEWS },
    'Lcjl.html': { title: '理财锦囊', lists: NEWS },
    'Xxrs.html': { title: '休闲人生', lists: NEWS },
    'Lsch.html': { title: '岚枢晨会', lists: NEWS },
    'Jrsd.html': { title: '今日视点', lists: NEWS, audio: true },
    'VelHdjlb.html': {
      title: '互动俱乐部',
      lists: [titleList(0, 6, '互动热线', 'hidHdrrxCurrPage', '$btnHdrrxSubPage', 'np-list-six'),
        titleList(1, 3, '理财问答', 'hidLlyqaCurrPage', '$btnLlyqaSubPage', 'np-list-three')],
      mail: '$btn_MAIL'
    }
  };

  // ---- the markup every page shares ----

  // Lines, not one string: the blanks between the pager's links are part of
  // the look.
  var LIST_MARKUP = [
    '<div class="vel-card-head"><span></span><span class="np-count vel-muted"></span></div>',
    '<div class="np-body vel-scroll">',
    '  <ul class="vel-list np-items"></ul>',
    '  <div class="np-empty vel-muted">暂无资讯</div>',
    '</div>',
    '<div class="np-pager">',
    '  <a href="#" data-go="first">首页</a>',
    '  <a href="#" data-go="prev">上一页</a>',
    '  <span class="np-pageno vel-num"></span>',
    '  <a href="#" data-go="next">下一页</a>',
    '  <a href="#" data-go="last">末页</a>',
    '  <input type="text" class="np-jump" maxlength="5" title="页码">',
    '  <a href="#" data-go="jump">跳转</a>',
    '</div>'
  ].join('\n');

  var ARTICLE_HEAD_MARKUP = [
    '<div class="np-article-head">',
    '  <h2 class="np-article-title" id="npArticleTitle"></h2>',
    '  <div class="np-meta vel-muted"><span class="vel-num" id="npArticleDate"></span></div>',
    '</div>'
  ].join('\n');

  var AUDIO_MARKUP = [
    '<div class="np-audio np-off" id="npAudio">',
    '  <a href="#" class="np-play" title="播放/暂停"><span class="np-play-icon"></span></a>',
    '  <span class="np-audio-label">语音播报</span>',
    '  <div class="np-progress"><div class="np-progress-fill"></div></div>',
    '  <span class="np-time vel-num">00:00 / 00:00</span>',
    '  <span class="np-audio-state vel-muted"></span>',
    '</div>'
  ].join('\n');

  var ARTICLE_TAIL_MARKUP = [
    '<div class="np-article-body vel-scroll" id="npArticleBody"></div>',
    '<div class="np-placeholder vel-muted">请在左侧选择一条资讯查看全文</div>'
  ].join('\n');

  function element(tag, className, markup) {
    var e = document.createElement(tag);
    e.className = className;
    if (markup) {
      e.innerHTML = markup;
    }
    return e;
  }

  function buildPage(description) {
    document.title = C.pageFile();
    var page = document.querySelector('.np-page');

    var header = element('div', 'vel-header');
    var heading = element('h1', 'vel-title');
    heading.textContent = description.title;
    header.appendChild(heading);
    var scroll = element('span', 'vel-subtitle np-scroll');
    scroll.id = 'npScrollTitle';
    header.appendChild(scroll);
    if (description.mail) {
      header.appendChild(element('span', 'np-spacer'));
      var mail = element('a', 'vel-button np-mail');
      mail.id = 'btnMail';
      mail.href = '#';
      mail.title = '给客服写信';
      mail.textContent = '服务信箱';
      mail.addEventListener('click', function (e) {
        e.preventDefault();
        global.VelKit.send(description.mail);
      });
      header.appendChild(mail);
    }
    page.appendChild(header);

    // One list stands alone beside the article; several share one column.
    var several = description.lists.length > 1;
    var side = several ? element('div', 'np-side np-side-two') : null;
    for (var i = 0; i < description.lists.length; i++) {
      var d = description.lists[i];
      var list = element('div', 'vel-card np-list' + (several ? '' : ' np-side'), LIST_MARKUP);
      if (d.className) {
        list.classList.add(d.className);
      }
      list.setAttribute('data-list', d.number);
      list.setAttribute('data-size', d.size);
      list.setAttribute('data-field', d.field);
      list.setAttribute('data-command', d.command);
      list.querySelector('.vel-card-head span').textContent = d.caption;
      if (several) {
        side.appendChild(list);
      } else {
        side = list;
      }
      var field = document.createElement('input');
      field.type = 'hidden';
      field.id = d.field;
      field.value = '';
      document.body.appendChild(field);
    }

    var article = element('div', 'vel-card vel-grow np-article np-none',
      [ARTICLE_HEAD_MARKUP, description.audio ? AUDIO_MARKUP : '', ARTICLE_TAIL_MARKUP].join('\n'));
    article.id = 'npArticle';

    var main = element('div', 'vel-row vel-grow np-main');
    main.appendChild(side);
    main.appendChild(article);
    page.appendChild(main);
  }

  function start() {
    var description = PAGES[C.pageFile()];
    if (!description) {
      return;
    }
    buildPage(description);
    setupLists();
    player = setupPlayer();
    C.guardLinks(C.byId('npArticleBody'), ARTICLE_LINKS);
    global.LoadNewsDetail('');
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start);
  } else {
    start();
  }
}(window));
