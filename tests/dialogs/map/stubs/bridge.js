// Stands in for the map window's bridge in a plain browser: window.external answers from
// window.__host (set by the case's scenario) and logs every call; the scenario plays the window's
// pushes through kxMap directly.
window.__host = { track: [], jpgNum: 0, calls: [] };
window.external = {
  JS2C_GetData: function () { return 'test'; },
  JS2C_GetDataList: function () { return ['hello', 'world']; },
  JS2C_GetGPSData: function () { __host.calls.push('GetGPSData'); return __host.track.slice(); },
  JS2C_GetJpgNum: function () { __host.calls.push('GetJpgNum'); return String(__host.jpgNum); },
  JS2C_GetrecMidindx: function () { __host.calls.push('GetrecMidindx'); return '0'; },
  DebugView: function (t) { __host.calls.push('DebugView ' + t); }
};
window.addEventListener('load', function () {
  var s = document.createElement('script');
  s.src = 'scenario.js';
  document.body.appendChild(s);
});
// The scenario's verdict, for the test to read from the dumped page.
window.__verdict = function (text) {
  var pre = document.createElement('pre');
  pre.id = 'result';
  pre.textContent = text;
  document.body.appendChild(pre);
};
