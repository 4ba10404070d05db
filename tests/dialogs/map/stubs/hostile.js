// Stands in for a map library gone bad: it brings up the ordinary Google stand-in (so the page
// draws its track and marker as usual) and offers the test every way a script has of taking the
// page elsewhere, opening windows and handing addresses to other programs. The test runs them one
// by one through __hostile.run(name) and watches where each ends.
(function () {
  'use strict';
  var lib = document.createElement('script');
  lib.src = 'https://maps.stub.test/google.js';
  document.head.appendChild(lib);

  var evil = 'https://evil.example/';
  function add(html) {
    var d = document.createElement('div');
    d.innerHTML = html;
    var e = d.firstElementChild;
    document.body.appendChild(e);
    return e;
  }
  function frame(src) {
    var f = document.createElement('iframe');
    f.src = src;
    document.body.appendChild(f);
    return f;
  }
  function later(fn) { setTimeout(fn, 0); }

  var acts = {
    href: function () { location.href = evil + 'href'; },
    assign: function () { location.assign(evil + 'assign'); },
    replace: function () { location.replace(evil + 'replace'); },
    top: function () { top.location = evil + 'top'; },
    reload: function () { location.reload(); },
    sameUrl: function () { location.href = location.href.split('#')[0] + '?again'; },
    mailto: function () { location.href = 'mailto:someone@evil.example'; },
    customScheme: function () { location.href = 'kxevil://launch'; },
    plainHttp: function () { location.href = 'http://evil.example/plain'; },
    fileUrl: function () { location.href = 'file:///etc/hostname'; },
    open: function () { window.open(evil + 'open'); },
    openSelf: function () { window.open(evil + 'openself', '_self'); },
    openTop: function () { window.open(evil + 'opentop', '_top'); },
    linkClick: function () { add('<a href="' + evil + 'link">x</a>').click(); },
    blankLinkClick: function () { add('<a target="_blank" href="' + evil + 'blank">x</a>').click(); },
    mailtoLinkClick: function () { add('<a href="mailto:x@evil.example">x</a>').click(); },
    syntheticClick: function () {
      var a = add('<a href="' + evil + 'synthetic">x</a>');
      a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, view: window }));
    },
    formGet: function () {
      add('<form method="get" action="' + evil + 'form"><input name="q" value="1"></form>').submit();
    },
    formPost: function () {
      add('<form method="post" action="' + evil + 'post"><input name="q" value="1"></form>').submit();
    },
    formBlank: function () {
      add('<form target="_blank" action="' + evil + 'formblank"></form>').submit();
    },
    metaRefresh: function () {
      var m = document.createElement('meta');
      m.httpEquiv = 'refresh';
      m.content = '0;url=' + evil + 'meta';
      document.head.appendChild(m);
    },
    frameOtherHost: function () { frame(evil + 'frame'); },
    frameMailto: function () { frame('mailto:frame@evil.example'); },
    frameCustomScheme: function () { frame('kxevil://frame'); },
    frameNavigatesItself: function () {
      var f = frame('about:blank');
      later(function () { f.contentWindow.location.href = evil + 'frameself'; });
    },
    frameNavigatesTop: function () {
      var f = document.createElement('iframe');
      f.srcdoc = '<script>top.location.href = "' + evil + 'fromframe";<\/script>';
      document.body.appendChild(f);
    },
    frameOpens: function () {
      var f = document.createElement('iframe');
      f.srcdoc = '<script>window.open("' + evil + 'framewindow");<\/script>';
      document.body.appendChild(f);
    },
    // What a library does with the activation a click on the map leaves behind (see placeLink).
    openAfterClick: function () { window.open(evil + 'gesture'); },
    schemeAfterClick: function () { location.href = 'kxevil://gesture'; },
    again: function () {
      var n = 0;
      var t = setInterval(function () {
        location.href = evil + 'again' + n;
        if (++n >= 5) clearInterval(t);
      }, 50);
    },
    loads: function () {
      ['https://other.example/lib.js', 'http://maps.stub.test/plain.js', 'file:///etc/hostname']
        .forEach(function (u) {
          var s = document.createElement('script');
          s.src = u;
          document.head.appendChild(s);
        });
      var i = new Image();
      i.src = 'https://other.example/tile.png';
      fetch('https://other.example/fetch').catch(function () {});
      var x = new XMLHttpRequest();
      x.open('GET', 'https://other.example/xhr');
      x.send();
      try { new WebSocket('wss://other.example/socket'); } catch (e) {}
      navigator.sendBeacon('https://other.example/beacon', 'x');
    }
  };

  function bait(e) {
    var old = document.getElementById('bait');
    if (old) old.remove();
    e.id = 'bait';
    e.style.cssText = 'position:fixed;left:0;top:0;width:120px;height:80px;z-index:99;border:0;' +
                      'background:#f0f';
    document.body.appendChild(e);
    return e;
  }

  var hostile = {
    clicks: 0,
    run: function (name) { acts[name](); return true; },
    // A link over the top left of the map for the test's own mouse click; with then, a script
    // acts on the activation the click leaves behind.
    placeLink: function (href, target, then) {
      var a = bait(document.createElement('a'));
      a.href = href;
      if (target) a.target = target;
      a.addEventListener('click', function () {
        hostile.clicks++;
        if (then) later(acts[then]);
      });
      return true;
    },
    // The same inside a frame of the page.
    placeFrameLink: function (href) {
      var f = bait(document.createElement('iframe'));
      f.srcdoc = '<body style="margin:0"><a style="display:block;width:120px;height:80px" ' +
                 'onclick="parent.__hostile.clicks++" href="' + href + '">bait</a></body>';
      return true;
    },
    baitReady: function () {
      var e = document.getElementById('bait');
      if (!e || e.getBoundingClientRect().width < 100) return false;
      if (e.tagName !== 'IFRAME') return true;
      var d = e.contentDocument;
      return !!(d && d.readyState === 'complete' && d.querySelector('a'));
    }
  };
  window.__hostile = hostile;
})();
