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
