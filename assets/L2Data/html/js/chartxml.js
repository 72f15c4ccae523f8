/*
 * 图表文件读取: reads a chart file of the program's data folder, the way the
 * program writes it: a document element chart (the head attributes), one
 * dataset (its attributes) and set rows with date and value, stored as
 * UTF-16LE with a byte-order mark (UTF-8 and UTF-16BE are read too).
 *
 * The file is read afresh at every call: the program rewrites it in place.
 */
(function (global) {
  'use strict';

  var reads = 0;

  function decode(buffer) {
    var bytes = new Uint8Array(buffer);
    var encoding = 'utf-8';
    if (bytes.length >= 2 && bytes[0] === 0xFF && bytes[1] === 0xFE) {
      encoding = 'utf-16le';
    } else if (bytes.length >= 2 && bytes[0] === 0xFE && bytes[1] === 0xFF) {
      encoding = 'utf-16be';
    } else if (bytes.length >= 2 && bytes[0] === 0x3C && bytes[1] === 0x00) {
      encoding = 'utf-16le';
    }
    // TextDecoder drops the byte-order mark itself.
    return new TextDecoder(encoding).decode(bytes);
  }

  function attributes(element) {
    var out = {};
    if (element) {
      for (var i = 0; i < element.attributes.length; i++) {
        out[element.attributes[i].name] = element.attributes[i].value;
      }
    }
    return out;
  }

  // The chart of a document text: {chart: {...}, dataset: {...}, sets:
  // [{date, value}, ...]}; null when the text is no chart document. The
  // text's own encoding declaration is dropped: the text is decoded already.
  function parse(text) {
    var body = String(text).replace(/^\s*<\?xml[^>]*\?>/, '');
    var doc = new DOMParser().parseFromString(body, 'application/xml');
    var root = doc.documentElement;
    if (!root || root.nodeName !== 'chart' || doc.getElementsByTagName('parsererror').length) {
      return null;
    }
    var dataset = root.getElementsByTagName('dataset')[0] || null;
    var rows = (dataset || root).getElementsByTagName('set');
    var sets = [];
    for (var i = 0; i < rows.length; i++) {
      sets.push({ date: rows[i].getAttribute('date') || '', value: rows[i].getAttribute('value') || '' });
    }
    return { chart: attributes(root), dataset: attributes(dataset), sets: sets };
  }

  // Reads the file at path (relative to the page) and calls done(chart) with
  // the parsed chart, or done(null) when it is missing or no chart document.
  function read(path, done) {
    var request = new XMLHttpRequest();
    var finished = false;
    function finish(chart) {
      if (!finished) {
        finished = true;
        done(chart);
      }
    }
    try {
      // A fresh address each time, so no cache hands back an older file.
      reads++;
      request.open('GET', path + (path.indexOf('?') < 0 ? '?' : '&') + 'r=' + reads + '-' + Date.now());
      request.responseType = 'arraybuffer';
      request.onload = function () {
        var ok = request.status === 0 || (request.status >= 200 && request.status < 300);
        var chart = null;
        if (ok && request.response && request.response.byteLength > 0) {
          try {
            chart = parse(decode(request.response));
          } catch (e) {
            chart = null;
          }
        }
        finish(chart);
      };
      request.onerror = function () { finish(null); };
      request.onabort = function () { finish(null); };
      request.send();
    } catch (e) {
      // An address the view refuses: no chart.
      global.setTimeout(function () { finish(null); }, 0);
    }
  }

  global.VelChartXml = { read: read, parse: parse, decode: decode };
}(window));
