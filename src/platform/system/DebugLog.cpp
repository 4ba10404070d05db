#include "platform/system/DebugLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kxp {

namespace {

std::mutex g_mutex;
int g_fd = -1;
std::function<void(const std::string&)> g_sink;
// Whether a sink is installed and the log is open, read without the lock: a trace that nothing
// receives is not formatted at all. A reader that parses a damaged file may trace once for every
// bad index entry of every seek, thousands of times for one file.
std::atomic<bool> g_hasSink{false};
std::atomic<bool> g_logOpen{false};

bool TraceToStderr() {
    static const bool on = [] {
        const char* v = std::getenv("KXPLAY_TRACE");
        return v && *v && std::strcmp(v, "0") != 0;
    }();
    return on;
}

std::string StateDir() {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/kxplay";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/state/kxplay";
    return "/tmp/kxplay";
}

void MakeDirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
        }
    }
}

void WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

}  // namespace

std::string DebugLogPath() {
    return StateDir() + "/debug.txt";
}

void DebugOutput(const char* text) {
    if (!text) return;
    if (TraceToStderr()) std::fputs(text, stderr);
    if (!g_hasSink.load(std::memory_order_relaxed)) return;
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        sink = g_sink;
    }
    if (sink) sink(text);
}

bool DebugLogOpen(bool truncate) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_fd >= 0) {
        ::close(g_fd);
        g_fd = -1;
    }
    MakeDirs(StateDir());
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    g_fd = ::open(DebugLogPath().c_str(), flags, 0600);
    g_logOpen.store(g_fd >= 0);
    return g_fd >= 0;
}

void DebugLogClose() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_fd >= 0) ::close(g_fd);
    g_fd = -1;
    g_logOpen.store(false);
}

bool DebugLogIsOpen() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_fd >= 0;
}

void DebugLogAppend(const char* text) {
    if (!text) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_fd >= 0) WriteAll(g_fd, text, std::strlen(text));
}

namespace {
// Both traces format into the system's 512-character buffer; longer texts are cut.
struct TraceText {
    char buf[512];
    explicit TraceText(const char* fmt, va_list ap) { std::vsnprintf(buf, sizeof buf, fmt, ap); }
};
}  // namespace

void DebugPrint(const char* fmt, ...) {
    if (!TraceToStderr() && !g_hasSink.load(std::memory_order_relaxed) &&
        !g_logOpen.load(std::memory_order_relaxed))
        return;
    va_list ap;
    va_start(ap, fmt);
    TraceText t(fmt, ap);
    va_end(ap);
    DebugOutput(t.buf);
    DebugLogAppend(t.buf);
}

void DebugTrace(const char* fmt, ...) {
    if (!TraceToStderr() && !g_hasSink.load(std::memory_order_relaxed)) return;
    va_list ap;
    va_start(ap, fmt);
    TraceText t(fmt, ap);
    va_end(ap);
    DebugOutput(t.buf);
}

void SetDebugSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sink = std::move(sink);
    g_hasSink.store(static_cast<bool>(g_sink));
}

}  // namespace kxp
