// The map pages' own scripts in a headless Chromium, apart from the window: each page with stub
// map libraries and a stub window.external, the window's pushes played by a scenario script in
// the browser's virtual time, and the scenario's verdict read back from the dumped page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Runs the map pages in a real browser and judges them by one text in the dumped document. RunCase
// lays out a temporary folder with the page, its library and the stubs, writes the scenario beside
// them, starts Chromium on the page and cuts the verdict from its output. The tests feed it two
// tables: scenarios of normal behaviour, and ways to fail wrapped by FailureScenario. Without a
// Chromium at one of the known paths the tests are skipped.
std::string Chromium() {
    for (const char* c :
         {"/usr/bin/chromium", "/usr/bin/chromium-headless-shell", "/usr/bin/chromium-browser"})
        if (fs::exists(c)) return c;
    return {};
}

// Collects the command's standard output. The exit status is not looked at, and a pipe that cannot
// be opened gives an empty string, which RunCase reports as no verdict.
std::string Run(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The scenarios wait in the page's virtual time. Their verdicts fall at 7000 ms at the latest,
// inside the 15000 ms budget passed to Chromium; a longer scenario needs a larger budget, or the
// page may be dumped before its verdict.
struct Case {
    const char* name;
    // File name under resources/map, also used as the name of the copy that is opened.
    const char* page;
    // Track arrays in here are triples of latitude, longitude and frame, with an optional marker
    // index at the end: ten numbers are three points and a marker, while [0] holds no point at
    // all.
    const char* scenario;
};

// Each scenario boots the page as the window would, plays inputs over virtual time and ends with
// __verdict('ok') or the first thing that went wrong.
const Case kCases[] = {
    {"google: own Createline, marker index, zoom once, no move on the same frame, pause",
     "167_google.html", R"JS(
      __host.track = [25.0,121.0,0, 25.001,121.001,500, 25.002,121.002,1000, 2];
      __host.jpgNum = 0;
      kxMap.setInputs({start_lat:25.05, start_lng:121.5, m_zoom:0, flag_draw:1,
                       map_x:121.0015, map_y:25.0015, map_status:'running'});
      kxMap.boot({api:'google.js', texts:{unreachable:'UNREACHABLE'}});
      var seen = {};
      setTimeout(function () {
        seen.red = __stub.red && __stub.red.path.length;
        seen.marker = JSON.stringify(__stub.marker);
        seen.markers = __stub.markers;
        __host.jpgNum = 600;
      }, 1000);
      setTimeout(function () { seen.markersAfterMove = __stub.markers;
        seen.blue = __stub.blue && __stub.blue.path.length;
        kxMap.setInputs({map_status:'pause', map_x:121.002, map_y:25.002}); __host.jpgNum = 900; }, 3000);
      setTimeout(function () {
        var e = [];
        if (seen.red !== 3) e.push('red ' + seen.red);
        // Frame 0 puts the marker on the first point past it.
        if (seen.marker !== '[25.001,121.001]') e.push('first marker ' + seen.marker);
        if (seen.blue !== 3) e.push('blue ' + seen.blue);
        if (JSON.stringify(__stub.zooms) !== '[16]') e.push('zooms ' + JSON.stringify(__stub.zooms));
        if (__stub.markers !== seen.markersAfterMove) e.push('moved while paused');
        if (__host.calls.filter(function (c) { return c === 'GetGPSData'; }).length !== 1)
          e.push('track asked more than once');
        __verdict(e.length ? e.join('; ') : 'ok');
      }, 7000);
    )JS"},
    {"google: a track of one element draws nothing and is asked for again at every tick",
     "167_google.html", R"JS(
      __host.track = [0];
      kxMap.setInputs({flag_draw:1, map_x:121.0, map_y:25.0, map_status:'running'});
      kxMap.boot({api:'google.js', texts:{}});
      setTimeout(function () {
        var asks = __host.calls.filter(function (c) { return c === 'GetGPSData'; }).length;
        __verdict(!__stub.red && asks >= 3 ? 'ok' : 'red ' + !!__stub.red + ' asks ' + asks);
      }, 5500);
    )JS"},
    {"baidu: zoom 3 to 16, the conversion's address, the marker on the converted point",
     "243_baidu.html", R"JS(
      kxMap.setInputs({start_lat:22.5, start_lng:113.9, m_zoom:0});
      kxMap.boot({api:'baidu.js', convert:'convert.js', texts:{}});
      setTimeout(function () { kxMap.setInputs({map_x:121.5, map_y:25.5}); }, 100);
      var src = '';
      new MutationObserver(function (m) { m.forEach(function (r) { r.addedNodes.forEach(
        function (n) { if (n.src && n.src.indexOf('convert.js') >= 0) src = n.src; }); }); })
        .observe(document.head, {childList: true});
      setTimeout(function () {
        var e = [];
        if (__stub.zoom !== 3) e.push('first zoom ' + __stub.zoom);
        if (JSON.stringify(__stub.center) !== '[22.5,113.9]') e.push('centre');
        if (JSON.stringify(__stub.zooms) !== '[16]') e.push('zooms ' + JSON.stringify(__stub.zooms));
        if (!/from=0&to=4&x=121\.5&y=25\.5&callback=BMap\.Convertor\.cbk_\d+_\d+$/.test(src))
          e.push('address ' + src);
        var m = __stub.marker || [];
        if (Math.abs(m[0] - 25.51) > 1e-9 || Math.abs(m[1] - 121.51) > 1e-9) e.push('marker ' + m);
        __verdict(e.length ? e.join('; ') : 'ok');
      }, 5000);
    )JS"},
    {"yandex: fixed centre, the placemark replaced at the position without flying",
     "326_yandex.html", R"JS(
      kxMap.setInputs({start_lat:1, start_lng:2, m_zoom:0, map_x:37.7, map_y:55.8});
      kxMap.boot({api:'yandex.js', texts:{}});
      setTimeout(function () {
        var e = [];
        if (JSON.stringify(__stub.center) !== '[55.754224,37.623941]') e.push('centre');
        if (JSON.stringify(__stub.marker) !== '[55.8,37.7]') e.push('placemark');
        if (__stub.panFlying !== false) e.push('flying');
        __verdict(e.length ? e.join('; ') : 'ok');
      }, 5000);
    )JS"},
    {"earth: the page says the map is not available and loads nothing", "328_earth.html",
     R"JS(
      kxMap.boot({texts:{unavailable:'NOT AVAILABLE'}});
      setTimeout(function () {
        var t = document.getElementById('kx_message');
        var scripts = document.querySelectorAll('script[src]').length;
        __verdict(t && t.textContent === 'NOT AVAILABLE' && typeof __stub === 'undefined'
                  ? 'ok' : 'text or scripts ' + scripts);
      }, 3000);
    )JS"},
};

// The ways a service can fail; each ends in the unreachable text in place of the map.
struct Failure {
    const char* name;
    const char* page;
    // Pasted as script after the definition of boot(), so it can call boot(api, timeout) and set
    // globals ahead of it, as the refused Yandex key does.
    const char* boot;  // how the service fails, after the page was booted with it
};
// Only silent.js gets a short timeout, 3000 ms, which runs out before the check at 5000 ms. The
// others keep 20000 ms, so their text has to come from the failed load or the refusal itself, not
// from the timeout. gm_authFailure is the global function that Google's library calls when it
// rejects a key.
const Failure kFailures[] = {
    {"google: no library", "167_google.html", "boot('missing.js');"},
    {"baidu: no library", "243_baidu.html", "boot('missing.js');"},
    {"yandex: no library", "326_yandex.html", "boot('missing.js');"},
    {"google: a library that never comes up", "167_google.html", "boot('silent.js', 3000);"},
    {"google: the key refused", "167_google.html",
     "boot('google.js'); setTimeout(function () { window.gm_authFailure(); }, 500);"},
    {"yandex: the key refused", "326_yandex.html", "window.__refuse = true; boot('yandex.js');"},
};

// Puts the failing step between a shared boot() and a shared check. The check wants both the
// message and a hidden map_canvas, so a message shown over a visible map does not pass.
std::string FailureScenario(const char* how) {
    // The std::string is needed because two string literals held as pointers cannot be joined with
    // +.
    return std::string(R"JS(
      function boot(api, timeout) {
        kxMap.setInputs({map_x:121.0, map_y:25.0});
        kxMap.boot({api: api, texts: {unreachable: 'UNREACHABLE'}, timeoutMs: timeout || 20000});
      }
      )JS") +
           how + R"JS(
      setTimeout(function () {
        var t = document.getElementById('kx_message');
        var map = document.getElementById('map_canvas');
        __verdict(t && t.textContent === 'UNREACHABLE' && map.style.display === 'none'
                  ? 'ok' : 'no text');
      }, 5000);
)JS";
}

std::string RunCase(const std::string& page, const std::string& scenario) {
    const fs::path src = std::getenv("KX_SOURCE_DIR") ? std::getenv("KX_SOURCE_DIR") : ".";
    const kxtest::TempDir dir;
    for (const char* f : {"maplib.js", "map.css"})
        fs::copy_file(src / "resources/map" / f, dir / f);
    fs::copy_file(src / "resources/map" / page, dir / page);
    for (const char* f :
         {"bridge.js", "google.js", "baidu.js", "yandex.js", "convert.js", "silent.js"})
        fs::copy_file(src / "tests/dialogs/map/stubs" / f, dir / f);
    std::ofstream(dir / "scenario.js") << scenario;
    const std::string cmd = Chromium() +
                            " --headless --no-sandbox --disable-gpu --no-first-run "
                            "--allow-file-access-from-files --virtual-time-budget=15000 "
                            "--dump-dom 'file://" +
                            (dir / page).string() + "' 2>/dev/null";
    const std::string dom = Run(cmd);
    const size_t at = dom.find("<pre id=\"result\">");
    if (at == std::string::npos) return "no verdict";
    const size_t from = at + 17;
    return dom.substr(from, dom.find("</pre>", from) - from);
}

class MapPagesChromium : public ::testing::Test {
protected:
    // Skipping here keeps the test body from running, where RunCase would otherwise build a
    // command without a program name.
    void SetUp() override {
        if (Chromium().empty())
            GTEST_SKIP() << "chromium is not installed (apt-get install chromium)";
    }
};

TEST_F(MapPagesChromium, PagesBehaveOnTheirOwn) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunCase(c.page, c.scenario), "ok");
    }
}

TEST_F(MapPagesChromium, AFailingServiceShowsTheUnreachableText) {
    for (const Failure& f : kFailures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(RunCase(f.page, FailureScenario(f.boot)), "ok");
    }
}

}  // namespace
