// The page's window.external: what the map window pushed last, read at once, and the page's
// requests sent to the window over the web channel. The window pushes through __kx.receive:
//   {inputs: {...}}          the hidden inputs
//   {config: {...}}          the service address and the page's texts, once
//   {track: {points, jpgNum, recMidindx}, call: 'Createline'}
//   {recMidindx: n}
(function () {
  'use strict';
  var host = null;
  var pending = [];
  var cache = { points: [], jpgNum: 0, recMidindx: 0 };
  var inDelivery = false;
  var CALLABLE = ['Createline'];
  var MAX_TEXT = 512;

  function send(name, arg) {
    if (!host) { pending.push([name, arg]); return; }
    if (typeof host[name] !== 'function') return;
    if (arg === undefined) host[name](); else host[name](arg);
  }

  window.external = {
    JS2C_GetData: function () { return 'test'; },
    JS2C_GetDataList: function () { return ['hello', 'world']; },
    // Inside a delivery this is the fresh track. Outside one the page is asking on its own
    // because it has none to draw: it gets the last track, and while that is empty the window is
    // asked for a new one, which arrives as a push for the page's next tick.
    JS2C_GetGPSData: function () {
      if (!inDelivery && cache.points.length <= 1) send('requestTrack');
      return cache.points.slice();
    },
    JS2C_GetJpgNum: function () { return String(cache.jpgNum | 0); },
    JS2C_GetrecMidindx: function () {
      send('refreshRecMidindx');
      return String(cache.recMidindx | 0);
    },
    DebugView: function (text) { send('debugView', String(text).slice(0, MAX_TEXT)); }
  };

  function num(v) { var n = Number(v); return isFinite(n) ? n : 0; }

  window.__kx = {
    receive: function (msg) {
      if (!msg || typeof msg !== 'object') return;
      if (msg.inputs) {
        window.kxMap.setInputs(msg.inputs);
        if ('map_jpg_num' in msg.inputs) cache.jpgNum = num(msg.inputs.map_jpg_num);
        if ('m_recMidindx' in msg.inputs) cache.recMidindx = num(msg.inputs.m_recMidindx);
      }
      if ('recMidindx' in msg) cache.recMidindx = num(msg.recMidindx);
      if (msg.track) {
        cache.points = Array.isArray(msg.track.points) ? msg.track.points.map(num) : [];
        cache.jpgNum = num(msg.track.jpgNum);
        cache.recMidindx = num(msg.track.recMidindx);
      }
      if (msg.config) window.kxMap.boot(msg.config);
      if (msg.call && CALLABLE.indexOf(msg.call) >= 0) {
        var name = msg.call;
        window.kxMap.afterStart(function () {
          if (typeof window[name] !== 'function') return;
          inDelivery = true;
          try { window[name](); } finally { inDelivery = false; }
        });
      }
    }
  };

  window.kxMap.onFailure = function (reason) { send('serviceFailed', String(reason)); };

  if (typeof qt !== 'undefined' && qt.webChannelTransport && typeof QWebChannel === 'function') {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      host = channel.objects.kxhost;
      var queued = pending;
      pending = [];
      queued.forEach(function (c) { send(c[0], c[1]); });
      host.pageReady();
    });
  }
})();
