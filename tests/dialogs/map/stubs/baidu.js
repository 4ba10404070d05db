// Stands in for the Baidu Maps library.
window.__stub = { maps: 0, zooms: [], pans: [], markers: 0, marker: null, removed: 0 };
window.BMAP_ANCHOR_TOP_LEFT = 0;
window.BMAP_NAVIGATION_CONTROL_SMALL = 1;
window.BMap = {
  Point: function (lng, lat) { this.lng = lng; this.lat = lat; },
  Size: function (w, h) { this.w = w; this.h = h; },
  MapTypeControl: function () {},
  NavigationControl: function (o) { __stub.nav = [o.offset.w, o.offset.h, o.anchor, o.type]; },
  Marker: function (p) { this.p = p; this.dispose = function () {}; },
  Map: function () {
    __stub.maps++;
    this.centerAndZoom = function (p, z) { __stub.center = [p.lat, p.lng]; __stub.zoom = z; };
    this.addControl = function () {};
    this.enableScrollWheelZoom = function () { __stub.wheel = true; };
    this.setZoom = function (z) { __stub.zooms.push(z); };
    this.panTo = function (p) { __stub.pans.push([p.lat, p.lng]); };
    this.addOverlay = function (m) { __stub.markers++; __stub.marker = [m.p.lat, m.p.lng]; };
    this.removeOverlay = function () { __stub.removed++; };
  }
};
