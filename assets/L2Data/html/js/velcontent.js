/*
 * 内容页面公用脚本: what the strategy page, the news pages and the club page
 * share on top of js/velkit.js.
 *
 * The program hands these pages JSON texts written straight into the call
 * (an array literal), or '' for an empty list; pages must also live through
 * null, missing arguments and texts they did not expect. Every value is put
 * in as text, except link markup and article content, which are markup by
 * nature: those are cleaned first, so a server text can neither run script
 * in the page nor take the name of an element the program reads back.
 */
(function (global) {
  'use strict';

  // Elements that never stay in server markup: script carriers, frames (a
  // navigation inside a frame would land in the page itself), anything that
  // posts or loads a document, and styles that would restyle the page.
  var DROPPED = ['SCRIPT', 'STYLE', 'IFRAME', 'FRAME', 'FRAMESET', 'OBJECT', 'EMBED', 'APPLET',
    'LINK', 'META', 'BASE', 'FORM', 'INPUT', 'BUTTON', 'TEXTAREA', 'SELECT', 'OPTION',
    'NOSCRIPT', 'TEMPLATE', 'SVG', 'MATH', 'TITLE', 'HEAD', 'AUDIO', 'VIDEO', 'SOURCE', 'TRACK'];
  // Attributes that hold an address.
  var ADDRESSES = ['href', 'src', 'action', 'formaction', 'xlink:href', 'background', 'poster',
    'lowsrc', 'dynsrc', 'cite', 'longdesc', 'usemap', 'ping'];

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

  function unsafeAddress(name, value) {
    var v = value.replace(/[\u0000-\u0020\u007f]+/g, '').toLowerCase();
    if (v.indexOf('javascript:') === 0 || v.indexOf('vbscript:') === 0) {
      return true;
    }
    if (v.indexOf('data:') === 0) {
      return !(name === 'src' && v.indexOf('data:image/') === 0);
    }
    return false;
  }

  function clean(node) {
    var children = Array.prototype.slice.call(node.childNodes);
    for (var i = 0; i < children.length; i++) {
      var child = children[i];
      if (child.nodeType === 3) {
        continue;
      }
      if (child.nodeType !== 1 || DROPPED.indexOf(child.nodeName.toUpperCase()) >= 0) {
        node.removeChild(child);
        continue;
      }
      var attrs = Array.prototype.slice.call(child.attributes);
      for (var j = 0; j < attrs.length; j++) {
        var name = attrs[j].name.toLowerCase();
        // Event handlers run script; ids and names would shadow the
        // elements the program reads (hidCurrPage and the like); a target
        // would ask for a window.
        if (name.indexOf('on') === 0 || name === 'id' || name === 'name' || name === 'target' ||
            name === 'form' || name === 'srcdoc' || name === 'srcset' ||
            (ADDRESSES.indexOf(name) >= 0 && unsafeAddress(name, attrs[j].value))) {
          child.removeAttribute(attrs[j].name);
        }
      }
      clean(child);
    }
  }

  // Replaces what element holds by markup, cleaned. A text without any tag
  // is plain text: its line breaks become paragraphs.
  function setMarkup(element, markup) {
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
    var holder = document.createElement('template');
    holder.innerHTML = markup;
    clean(holder.content);
    element.appendChild(document.importNode(holder.content, true));
  }

  function setText(element, value) {
    if (element) {
      element.textContent = text(value);
    }
  }

  function byId(id) {
    return document.getElementById(id);
  }

  // A link in server markup sends its page command ("$..." target) when
  // clicked; any other address would take the page away from the program,
  // so it goes nowhere.
  function guardLinks(container) {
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
      e.preventDefault();
      var href = text(node.getAttribute('href')).replace(/^\s+/, '');
      if (href.charAt(0) === '$') {
        global.VelKit.send(decodeURIComponentSafe(href));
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
    setText: setText,
    byId: byId,
    guardLinks: guardLinks,
    remember: remember,
    recall: recall,
    sendWithValue: sendWithValue,
    pageFile: pageFile
  };
}(window));
