// What every map page shares: reading its hidden inputs, loading the map service's library, and
// the one text a page shows when the service cannot be had.
(function () {
  'use strict';
  var failed = false;
  var booted = false;
  var started = false;
  var waiting = [];  // calls of the window that came before the map was built

  function begin(page, config) {
    page.start(config);
    started = true;
    var queued = waiting;
    waiting = [];
    queued.forEach(function (fn) { fn(); });
  }

  function el(id) { return document.getElementById(id); }

  var kxMap = {
    // Called with a short reason when the page gives up on its service; the bridge sets it.
    onFailure: null,

    val: function (id) {
      var e = el(id);
      return e ? String(e.value) : '';
    },
    num: function (id) { return Number(kxMap.val(id)) || 0; },
    int: function (id) { return parseInt(kxMap.val(id), 10) || 0; },
    status: function () { return kxMap.val('map_status').toLowerCase(); },

    // Writes the values into the hidden inputs the page has; the others are skipped.
    setInputs: function (values) {
      for (var id in values) {
        if (!Object.prototype.hasOwnProperty.call(values, id)) continue;
        var e = el(id);
        if (e && e.tagName === 'INPUT' && e.type === 'hidden') e.value = String(values[id]);
      }
    },

    // Puts text in place of the map. Text only, never markup.
    showMessage: function (text) {
      var map = el('map_canvas') || el('map3d');
      if (map) map.style.display = 'none';
      var m = el('kx_message');
      if (!m) {
        m = document.createElement('div');
        m.id = 'kx_message';
        document.body.appendChild(m);
      }
      m.textContent = text;
    },

    config: {},

    fail: function (reason) {
      if (failed) return;
      failed = true;
      var texts = kxMap.config.texts || {};
      kxMap.showMessage(texts.unreachable || 'Map service unreachable');
      if (kxMap.onFailure) kxMap.onFailure(reason);
    },
    failed: function () { return failed; },
    // Runs fn once the page has built its map.
    afterStart: function (fn) { if (started) fn(); else waiting.push(fn); },

    // Once, with the window's configuration: the page's kxPage says what it needs.
    //   kxPage.service: false for a page without a map service
    //   kxPage.libraryReady(): true once the service's library can be used
    //   kxPage.start(config): builds the map
    boot: function (config) {
      if (booted) return;
      booted = true;
      kxMap.config = config;
      var page = window.kxPage;
      if (!page) return;
      if (page.service === false) { begin(page, config); return; }
      if (!config.api) { kxMap.fail('not configured'); return; }
      var deadline = Date.now() + (config.timeoutMs || 20000);
      var loaded = false;
      function poll() {
        if (failed || loaded) return;
        var ready = false;
        try { ready = page.libraryReady(); } catch (e) { ready = false; }
        if (ready) {
          loaded = true;
          begin(page, config);
          return;
        }
        if (Date.now() > deadline) { kxMap.fail('timeout'); return; }
        setTimeout(poll, 100);
      }
      var s = document.createElement('script');
      s.src = config.api;
      s.async = true;
      s.onerror = function () { kxMap.fail('load'); };
      s.onload = poll;
      document.head.appendChild(s);
      setTimeout(function () { if (!loaded) kxMap.fail('timeout'); },
                 config.timeoutMs || 20000);
    }
  };
  window.kxMap = kxMap;
})();
