// Stands in for the Google Maps library: records what the page draws in window.__stub.
window.__stub = { maps: 0, zooms: [], pans: [], markers: 0, marker: null, red: null, blue: null };
window.google = { maps: {
  MapTypeId: { ROADMAP: 'roadmap' },
  LatLng: function (lat, lng) { this.v = [lat, lng]; },
  Map: function (el, o) {
    __stub.maps++; __stub.center = o.center.v; __stub.zoom = o.zoom;
    this.setZoom = function (z) { __stub.zooms.push(z); };
    this.panTo = function (p) { __stub.pans.push(p.v); };
  },
  Polyline: function (o) {
    var line = { path: o.path.map(function (p) { return p.v; }), color: o.strokeColor, shown: true };
    this.setMap = function (m) { if (!m) line.shown = false; };
    this.setPath = function (p) { line.path = p.map(function (q) { return q.v; }); };
    if (o.strokeColor === '#FF0000') __stub.red = line; else __stub.blue = line;
  },
  Marker: function (o) { __stub.markers++; __stub.marker = o.position.v; this.setMap = function () {}; }
} };
// Draws the lines and the marker on a plain canvas, so a screenshot shows what the page drew.
(function () {
  var Map = google.maps.Map, Polyline = google.maps.Polyline, Marker = google.maps.Marker;
  var canvas = null;
  function redraw() {
    if (!canvas) return;
    var w = canvas.width = canvas.parentNode.clientWidth, h = canvas.height = canvas.parentNode.clientHeight;
    var c = canvas.getContext('2d');
    c.fillStyle = '#e8eef0'; c.fillRect(0, 0, w, h);
    c.strokeStyle = '#cfd8dc';
    for (var g = 0; g < w; g += 40) { c.beginPath(); c.moveTo(g, 0); c.lineTo(g, h); c.stroke(); }
    for (g = 0; g < h; g += 40) { c.beginPath(); c.moveTo(0, g); c.lineTo(w, g); c.stroke(); }
    var all = (__stub.red && __stub.red.shown ? __stub.red.path : []).concat(__stub.marker ? [__stub.marker] : []);
    if (!all.length) return;
    var la = all.map(function (p) { return p[0]; }), lo = all.map(function (p) { return p[1]; });
    var minA = Math.min.apply(null, la), maxA = Math.max.apply(null, la);
    var minO = Math.min.apply(null, lo), maxO = Math.max.apply(null, lo);
    var s = Math.min((w - 40) / Math.max(maxO - minO, 1e-6), (h - 40) / Math.max(maxA - minA, 1e-6));
    function xy(p) { return [20 + (p[1] - minO) * s, h - 20 - (p[0] - minA) * s]; }
    function line(l, colour) {
      if (!l || !l.shown || !l.path.length) return;
      c.strokeStyle = colour; c.lineWidth = 4; c.beginPath();
      l.path.forEach(function (p, i) { var q = xy(p); if (i) c.lineTo(q[0], q[1]); else c.moveTo(q[0], q[1]); });
      c.stroke();
    }
    line(__stub.red, 'rgba(255,0,0,0.5)');
    line(__stub.blue, 'rgba(0,0,255,0.5)');
    if (__stub.marker) {
      var m = xy(__stub.marker);
      c.fillStyle = '#d32f2f'; c.beginPath(); c.arc(m[0], m[1], 7, 0, 7); c.fill();
    }
  }
  google.maps.Map = function (el, o) {
    Map.call(this, el, o);
    canvas = document.createElement('canvas');
    canvas.style.display = 'block';
    el.appendChild(canvas);
    setInterval(redraw, 200);
  };
  google.maps.Polyline = function (o) { Polyline.call(this, o); };
  google.maps.Marker = function (o) { Marker.call(this, o); };
})();
