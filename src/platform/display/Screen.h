#pragma once
// The primary screen's size in pixels. The windows install the real provider (platform/qt);
// tests install their own. Without one the screen reads as 1024 x 768.
#include <functional>

namespace kxp {

struct ScreenSize {
    int width = 0;
    int height = 0;
};

ScreenSize GetScreenSize();
// An empty function goes back to the built-in size.
void SetScreenSizeProvider(std::function<ScreenSize()> provider);

}  // namespace kxp
