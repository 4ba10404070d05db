// Stands in for the Yandex Maps library.
window.__stub = { maps: 0, zooms: [], pans: [], markers: 0, marker: null };
window.ymaps = {
  ready: function (ok, refused) { setTimeout(window.__refuse ? refused : ok, 0); },
  Placemark: function (at) { this.at = at; },
  Map: function (el, o) {
    __stub.maps++; __stub.center = o.center; __stub.zoom = o.zoom;
    var controls = { add: function () { return controls; } };
    this.controls = controls;
    this.geoObjects = {
      add: function (p) { __stub.markers++; __stub.marker = p.at; },
      remove: function () {}
    };
    this.setZoom = function (z) { __stub.zooms.push(z); };
    this.panTo = function (at, o) { __stub.pans.push(at); __stub.panFlying = o.flying; };
  }
};
