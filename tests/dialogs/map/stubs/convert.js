// Stands in for Baidu's coordinate conversion: calls the named function back with the position
// moved by 0.01 degrees, so a test sees that it went through the service.
(function () {
  var q = new URL(document.currentScript.src).searchParams;
  var path = q.get('callback').split('.');
  var fn = window;
  for (var i = 0; i < path.length; i++) fn = fn[path[i]];
  fn({ error: 0, x: Number(q.get('x')) + 0.01, y: Number(q.get('y')) + 0.01 });
})();
