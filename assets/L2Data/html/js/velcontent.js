/*
 * 内容页面公用脚本: what the strategy page, the news pages and the club page
 * share on top of js/velkit.js.
 *
 * The program hands these pages JSON texts written straight into the call
 * (an array literal), or '' for an empty list; pages must also live through
 * null, missing arguments and texts they did not expect. Every value is put
 * in as text, except link markup and article content, which are markup by
 * nature: those go through the cleaner below, the one way server markup
 * enters a page, so a server text can neither run script in the page, nor
 * take the name of an element the program reads back, nor cover the page,
 * nor send a page command other than the one its kind of link is for.
 */
(function (global) {
  'use strict';

  function text(value) {
    return value === null || value === undefined ? '' : String(value);
  }

  // The objects of a list argument: an array as the program writes it; ''
  // (no item), null, a missing argument or anything else give none.
  function list(value) {
    if (typeof value === 'string') {
      var t = value.replace(/^\s+|\s+$/g, '');
      if (t.charAt(0) !== '[') {
        return [];
      }
      try {
        value = JSON.parse(t);
      } catch (e) {
        return [];
      }
    }
    if (!Array.isArray(value)) {
      return [];
    }
    var out = [];
    for (var i = 0; i < value.length; i++) {
      if (value[i] !== null && typeof value[i] === 'object') {
        out.push(value[i]);
      }
    }
    return out;
  }

  // A whole number read like the program reads one (leading digits, sign);
  // fallback when there is none.
  function whole(value, fallback) {
    var n = parseInt(text(value), 10);
    return isFinite(n) ? n : fallback;
  }

  // ---- the cleaner ----
  //
  // Server markup is parsed into a document of its own, which has no window:
  // nothing in it runs, loads or fires. What may stay is then built afresh in
  // the page, element by element, from the lists below; what is built is
  // never parsed again, so no trick of the parser can turn it into something
  // else on its way in.

  var HTML = 'http://www.w3.org/1999/xhtml';
  // Elements kept, with the attributes each may keep besides COMMON.
  var ELEMENTS = {
    a: ['href'], abbr: [], b: [], big: [], blockquote: [], br: [], caption: [], center: [], cite: [],
    code: [], col: ['span', 'width'], colgroup: ['span', 'width'], dd: [], del: [], div: [], dl: [], dt: [],
    em: [], font: ['color', 'size', 'face'], h1: [], h2: [], h3: [], h4: [], h5: [], h6: [], hr: ['size', 'width', 'noshade'],
    i: [], img: ['src', 'alt', 'width', 'height', 'border'], ins: [], li: ['value'], mark: [],
    ol: ['start', 'type'], p: [], pre: [], q: [], s: [], small: [], span: [], strike: [], strong: [], sub: [],
    sup: [], table: ['border', 'cellpadding', 'cellspacing', 'width'], tbody: [], td: ['colspan', 'rowspan', 'width', 'height', 'valign', 'nowrap'],
    tfoot: [], th: ['colspan', 'rowspan', 'width', 'height', 'valign', 'nowrap'], thead: [], tr: ['valign'], tt: [],
    u: [], ul: ['type']
  };
  var COMMON = ['title', 'lang', 'dir', 'align', 'style'];
  // Elements that go with everything inside them: what they hold is code, a
  // document, a form or text that was never meant to be read as content.
  var DROPPED = ['script', 'style', 'template', 'noscript', 'noembed', 'noframes', 'iframe', 'frame', 'frameset',
    'object', 'embed', 'applet', 'param', 'svg', 'math', 'xmp', 'plaintext', 'textarea', 'title', 'select',
    'option', 'button', 'input', 'form', 'head', 'meta', 'link', 'base', 'audio', 'video', 'source', 'track',
    'canvas', 'map', 'area', 'portal', 'dialog', 'slot'];
  // Styles an article may set; none of them moves a box out of the flow of
  // the article or over the page.
  var STYLES = ['color', 'background-color', 'font-weight', 'font-style', 'font-size', 'font-family',
    'text-align', 'text-decoration', 'text-decoration-line', 'text-indent', 'line-height', 'vertical-align',
    'white-space', 'border-collapse', 'letter-spacing', 'word-spacing'];
  var BOX_STYLE = /^(margin|padding|border)-(top|right|bottom|left)(-(width|style|color))?$/;
  // Nesting beyond this is flattened to its text.
  var MAX_DEPTH = 40;

  // The page commands a link of server markup may send: each kind of link
  // names one of them, with digits for its codes and ids.
  var LINKS = {
    news: /^\$NEWS_\d{1,9}_\d{1,9}$/i,
    stock: /^\$FUN_STOCKINFO\d{1,9}$/i,
    recommended: /^\$FUN_RECOMMENDED_STOCKINFO\d{1,9}$/i
  };

  function linkCommand(href, links) {
    var h = text(href).replace(/^\s+|\s+$/g, '');
    for (var i = 0; links && i < links.length; i++) {
      if (LINKS[links[i]] && LINKS[links[i]].test(h)) {
        return h;
      }
    }
    return '';
  }

  // A picture beside the page: a relative path that stays in the page
  // folder, or an inline bitmap.
  function imageSource(src) {
    var s = text(src).replace(/^\s+|\s+$/g, '');
    if (/^data:image\/(png|gif|jpeg|webp);base64,[a-z0-9+\/=\s]*$/i.test(s)) {
      return s;
    }
    if (s === '' || /[\u0000-\u0020\\:?#%]/.test(s) || s.charAt(0) === '/' || /(^|\/)\.\.?(\/|$)/.test(s)) {
      return '';
    }
    return s;
  }

  function styleValueSafe(name, value) {
    if (value === '' || /[\\@<>]|\/\*/.test(value) || /url|expression|image|var\(|env\(|attr\(/i.test(value)) {
      return false;
    }
    if (/\(/.test(value) && !/^(rgba?|hsla?)\([\d\s.,%]+\)$/i.test(value)) {
      return false;
    }
    // No negative spacing: it would pull the article over its neighbours.
    return !((/^margin-/.test(name) || name === 'text-indent' || /spacing$/.test(name)) && /-/.test(value));
  }

  function copyStyle(from, to) {
    var declared = from.style;
    for (var i = 0; declared && i < declared.length; i++) {
      var name = declared[i];
      if (STYLES.indexOf(name) < 0 && !BOX_STYLE.test(name)) {
        continue;
      }
      var value = declared.getPropertyValue(name).replace(/^\s+|\s+$/g, '');
      if (styleValueSafe(name, value)) {
        to.style.setProperty(name, value);
      }
    }
  }

  function copyAttributes(from, to, name, links) {
    var allowed = COMMON.concat(ELEMENTS[name]);
    for (var i = 0; i < from.attributes.length; i++) {
      var attr = from.attributes[i];
      var key = attr.name.toLowerCase();
      if (attr.namespaceURI !== null || allowed.indexOf(key) < 0) {
        continue;
      }
      if (key === 'style') {
        copyStyle(from, to);
      } else if (key === 'href') {
        var command = linkCommand(attr.value, links);
        if (command !== '') {
          to.setAttribute('href', command);
        }
      } else if (key === 'src') {
        var src = imageSource(attr.value);
        if (src !== '') {
          to.setAttribute('src', src);
        }
      } else {
        to.setAttribute(key, attr.value);
      }
    }
  }

  function hideBrokenPicture(event) {
    event.target.style.display = 'none';
  }

  function rebuild(from, to, links, depth) {
    for (var node = from.firstChild; node; node = node.nextSibling) {
      if (node.nodeType === 3) {
        to.appendChild(document.createTextNode(node.data));
        continue;
      }
      if (node.nodeType !== 1) {
        continue;
      }
      var name = node.namespaceURI === HTML ? node.localName : '';
      if (name === '' || DROPPED.indexOf(name) >= 0) {
        continue;
      }
      if (depth >= MAX_DEPTH) {
        to.appendChild(document.createTextNode(node.textContent));
        continue;
      }
      if (!ELEMENTS.hasOwnProperty(name)) {
        // An element of no use to an article keeps its text.
        rebuild(node, to, links, depth + 1);
        continue;
      }
      var made = document.createElement(name);
      if (name === 'img') {
        // A picture the page folder does not have would stay as the
        // broken-picture mark in the middle of the text.
        made.addEventListener('error', hideBrokenPicture);
      }
      copyAttributes(node, made, name, links);
      rebuild(node, made, links, depth + 1);
      to.appendChild(made);
    }
  }

  // The cleaned markup as a fragment of the page's document. links names
  // the kinds of page command its links may keep (LINKS); a link to
  // anything else keeps its text and goes nowhere.
  function cleanMarkup(markup, links) {
    var parsed = new DOMParser().parseFromString('<!DOCTYPE html><html><head></head><body>' + text(markup),
      'text/html');
    var out = document.createDocumentFragment();
    if (parsed && parsed.body) {
      rebuild(parsed.body, out, links || [], 0);
    }
    return out;
  }

  // Replaces what element holds by markup, cleaned (links as cleanMarkup).
  // A text without any tag is plain text: its line breaks become
  // paragraphs.
  function setMarkup(element, markup, links) {
    if (!element) {
      return;
    }
    markup = text(markup);
    element.textContent = '';
    if (markup.indexOf('<') < 0) {
      var lines = markup.split(/\r\n|\r|\n/);
      for (var i = 0; i < lines.length; i++) {
        if (lines[i].replace(/\s+/g, '') === '') {
          continue;
        }
        var p = document.createElement('p');
        p.textContent = lines[i];
        element.appendChild(p);
      }
      return;
    }
    element.appendChild(cleanMarkup(markup, links));
  }

  function setText(element, value) {
    if (element) {
      element.textContent = text(value);
    }
  }

  function byId(id) {
    return document.getElementById(id);
  }

  // A link in server markup is followed by the view itself when it names a
  // page command of its kind (links as cleanMarkup), so the program sees a
  // followed link and can hold it to the same kinds; any other address
  // would take the page away from the program, so it goes nowhere.
  function guardLinks(container, links) {
    if (!container) {
      return;
    }
    container.addEventListener('click', function (e) {
      var node = e.target;
      while (node && node !== container && node.nodeName !== 'A') {
        node = node.parentNode;
      }
      if (!node || node === container) {
        return;
      }
      if (linkCommand(node.getAttribute('href'), links) === '') {
        e.preventDefault();
      }
    });
  }

  function decodeURIComponentSafe(value) {
    try {
      return decodeURIComponent(value);
    } catch (e) {
      return value;
    }
  }

  // A value kept while the view lives (the program loads the page afresh at
  // every showing); nothing when the view keeps no storage for local pages.
  function remember(key, value) {
    try {
      if (value === null) {
        global.sessionStorage.removeItem(key);
      } else {
        global.sessionStorage.setItem(key, String(value));
      }
    } catch (e) {
      // no storage: the page starts from its defaults at every showing
    }
  }

  function recall(key) {
    try {
      return global.sessionStorage.getItem(key);
    } catch (e) {
      return null;
    }
  }

  // The name the program opened the page by: one file serves several pages
  // under their own names and tells them apart by it.
  function pageFile() {
    var path = decodeURIComponentSafe(global.location.pathname);
    return path.substring(path.lastIndexOf('/') + 1);
  }

  // Writes value into the hidden element id and sends command, which reads it.
  function sendWithValue(id, value, command) {
    var field = byId(id);
    if (field) {
      field.value = String(value);
    }
    global.VelKit.send(command);
  }

  global.VelContent = {
    text: text,
    list: list,
    whole: whole,
    setMarkup: setMarkup,
    cleanMarkup: cleanMarkup,
    linkCommand: linkCommand,
    setText: setText,
    byId: byId,
    guardLinks: guardLinks,
    remember: remember,
    recall: recall,
    sendWithValue: sendWithValue,
    pageFile: pageFile
  };
}(window));
