#include "platform/display/Screen.h"

#include <mutex>

namespace kxp {

namespace {
std::mutex g_lock;
std::function<ScreenSize()> g_provider;
}  // namespace

ScreenSize GetScreenSize() {
    std::function<ScreenSize()> p;
    {
        std::lock_guard<std::mutex> g(g_lock);
        p = g_provider;
    }
    return p ? p() : ScreenSize{1024, 768};
}

void SetScreenSizeProvider(std::function<ScreenSize()> provider) {
    std::lock_guard<std::mutex> g(g_lock);
    g_provider = std::move(provider);
}

}  // namespace kxp
