#include "engine/output/DateText.h"

#include <ctime>

#include "platform/text/TextConv.h"
#include "storage/overlay/PixelWriters.h"
#include "storage/overlay/TextOverlay.h"

extern "C" {
#include <libavutil/frame.h>
}

std::string LocalTimeText(int64_t time, const char* format) {
    const time_t t = static_cast<time_t>(time);
    struct tm local {};
    char text[64] = {};
    if (!localtime_r(&t, &local) || std::strftime(text, sizeof text, format, &local) == 0) {
        return std::string();
    }
    return text;
}

void BurnDate(AVFrame* picture, const std::string& text, std::initializer_list<int> xs) {
    const std::u16string wide = kxp::Utf8ToUtf16(text);
    const uint8_t white[3] = {255, 128, 128};
    const uint8_t black[3] = {0, 128, 128};
    for (int x : xs) {
        COverlayController* ov = nullptr;
        if (!OverlayCreate(&ov)) return;
        OverlaySetFormat(ov, picture->width, picture->height, 16, kPixelYuv422);
        OverlaySetText(ov, wide, white, x, picture->height - 17, 1, black, 0);
        OverlayDrawPlanar(ov, OverlayFrameOf(picture), 0);
    }
}
