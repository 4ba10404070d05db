#include "storage/overlay/TextOverlay.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <new>

#include "storage/codec/FFCodec.h"

OverlayFrame OverlayFrameOf(const AVFrame* frame) {
    OverlayFrame planes;
    if (!frame) return planes;
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
    if (format == AV_PIX_FMT_GRAY8) {
        planes.data[0] = frame->data[0];
        planes.linesize[0] = frame->linesize[0];
        planes.lumaOnly = true;
        planes.chromaColumnShift = 0;
        return planes;
    }
    const AVPixFmtDescriptor* d = PlanarYuv8Of(format);
    if (!d || d->log2_chroma_w > 2 || d->log2_chroma_h > 2) return planes;
    for (int i = 0; i < 3; ++i) {
        planes.data[i] = frame->data[i];
        planes.linesize[i] = frame->linesize[i];
    }
    planes.chromaRowShift = d->log2_chroma_h;
    planes.chromaColumnShift = d->log2_chroma_w;
    return planes;
}

bool OverlayCreate(COverlayController** controller) {
    if (!controller) return false;
    *controller = new (std::nothrow) COverlayController;
    return *controller != nullptr;
}

void OverlaySetFormat(COverlayController* controller, int32_t width, int32_t height,
                      int32_t bitCount, int32_t pixelFormat) {
    if (!controller) return;
    controller->SetPixelFormat(pixelFormat);
    controller->SetFormat(width, height, bitCount);
}

void OverlaySetText(COverlayController* controller, std::u16string_view text,
                    const uint8_t fillColour[3], int32_t x, int32_t y, int32_t outline,
                    const uint8_t outlineColour[3], int32_t flip) {
    if (!controller) return;
    // Capped before narrowing, so a huge text cannot become a negative length.
    const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX - 1));
    // A default-constructed view has a null data pointer; an empty literal stands in for it.
    controller->SetText(text.data() ? text.data() : u"", length, flip, outline);
    if (fillColour) controller->SetTextColor(fillColour);
    controller->SetPosition(x, y);
    if (outline && outlineColour) controller->SetOutlineColor(outlineColour);
}

bool OverlayDrawPlanar(COverlayController* controller, const OverlayFrame& frame,
                       int32_t fontPreset) {
    if (!controller) return false;
    // A failed Prepare skips the drawing, but Reset and the delete below still run.
    bool drawn = controller->Prepare(fontPreset) && controller->ProcessPlanar(frame);
    controller->Reset();
    delete controller;
    return drawn;
}
