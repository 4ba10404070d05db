#include "engine/output/CVideoCtx.h"

#include <algorithm>
#include <cstring>

#include "engine/EngineMessages.h"
#include "engine/output/DateText.h"
#include "engine/output/SnapshotJpeg.h"
#include "engine/output/SnapshotOrder.h"
#include "platform/display/Screen.h"
#include "platform/system/DebugLog.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

using kxp::Rect;

namespace {

// The decoder reads a little past the end of a frame.
constexpr size_t kPadding = 64;

// The pixels of a row FFmpeg's converter into BGRA writes for `width` shown: whole runs of 16.
int ConvertedWidth(int width) {
    return (width + 15) & ~15;
}

AVCodecID CodecOf(uint32_t id) {
    if (id == kFrameCodecMjpeg) return AV_CODEC_ID_MJPEG;
    if (id == kFrameCodecH264) return AV_CODEC_ID_H264;
    return AV_CODEC_ID_NONE;
}

// These sizes are handled apart in three places: they are decoded without reduction, get the date
// burnt in, and at width 720 keep their full width in full screen.
bool IsFieldPicture(int w, int h) {
    return (w == 1440 || w == 720) && (h == 240 || h == 288);
}

}  // namespace

namespace {

// The fitting of the destination rectangle to the picture's aspect ratio.
void FitToPicture(Rect& r, int w, int h) {
    // The divisions come before the multiplications, so remainders are dropped: a height of 1000
    // gives 333 * 4 = 1332, not 1333.
    const int rw = r.Width(), rh = r.Height();
    if (w == 640 && h == 480) {
        // In a 1920x1080 rectangle the 4:3 width is 360 * 4 = 1440, so each side moves in by 240.
        const int inset = (rw - (rh / 3) * 4) / 2;
        r.left += inset;
        r.right -= inset;
        return;
    }
    // fw is the width that suits the full height, fh the height that suits the full width. For a
    // 1280x720 picture in 1000x900 they are 1600 and 558: ex is -300, ey is 171, and trimming top
    // and bottom leaves 1000x558.
    int fw = 0, fh = 0;
    if ((w == 1280 && h == 720) || (w == 1920 && h == 1080)) {
        fw = (rh / 9) * 16;
        fh = (rw / 16) * 9;
    } else if (w == 720 && (h == 480 || h == 240)) {
        fw = (rh / 2) * 3;
        fh = (rw / 3) * 2;
    } else if (w == 720 && (h == 576 || h == 288)) {
        fw = (rh / 4) * 5;
        fh = (rw / 5) * 4;
    } else {
        // A size without a rule here keeps the whole rectangle and is stretched to it.
        return;
    }
    const int ex = (rw - fw) / 2;
    const int ey = (rh - fh) / 2;
    // At most one axis is trimmed, and the sides are tried first.
    if (ex > 0) {
        r.left += ex;
        r.right -= ex;
    } else if (ey > 0) {
        r.top += ey;
        r.bottom -= ey;
    }
}

// Full screen is recognised by size alone, as a client area four pixels short of the screen on
// both axes: 1916x1076 on a 1920x1080 screen. The position is not looked at.
bool IsFullScreen(const Rect& r, const kxp::ScreenSize& s) {
    return r.Width() + 4 == s.width && r.Height() + 4 == s.height;
}

}  // namespace

uint8_t ResolutionCodeOf(int w, int h) {
    struct Entry {
        int w, h;
        uint8_t code;
    };
    static const Entry kCodes[] = {{640, 480, 1}, {1280, 720, 2}, {1280, 480, 3},  {720, 480, 4},
                                   {720, 576, 5}, {640, 390, 6},  {640, 360, 7},   {1440, 240, 8},
                                   {720, 240, 9}, {720, 288, 10}, {1920, 1080, 11}};
    for (const Entry& e : kCodes) {
        if (e.w == w && e.h == h) return e.code;
    }
    return 0;
}

// Percent offsets become 16.16 fixed point. A contrast of 0 gives (100 * 65536 + 50) / 100 =
// 65536, which is 1.0. A contrast of 65536 gives the same, because its extra 65536 * 65536 is 2^32
// and wraps to nothing. A brightness of 10 gives 655410 / 100 = 6554.
ColourDetails ColourDetailsOf(int32_t b, int32_t c, int32_t s) {
    // The old arithmetic wrapped in 32 bits; unsigned products keep that without overflow.
    auto scaled = [](int32_t v) {
        const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(v) * 65536u + 50u);
        return product / 100;
    };
    return ColourDetails{scaled(b), scaled(static_cast<int32_t>(static_cast<uint32_t>(c) + 100u)),
                         scaled(static_cast<int32_t>(static_cast<uint32_t>(s) + 100u))};
}

// The surface goes before the device it was created from, the same order as in CreateDirectDraw.
CVideoCtx::~CVideoCtx() {
    Guard g(*this);
    FreeScaler();
    m_surface.Release();
    Release();
}

// Drops the old surface and device before making new ones. The window is remembered even when this
// fails, so that later recovery from ProcMJPEGVop2 or Repaint can try again with m_hWnd. The
// surface has the size of the screen, which is the upper limit for the scaled picture.
bool CVideoCtx::CreateDirectDraw(kxp::WindowHandle window) {
    m_surface.Release();
    Release();
    m_hWnd = window;
    if (!Create(window)) {
        kxp::DebugPrint("CVideoCtx: can't create DirectDraw Object...\n");
        return false;
    }
    const kxp::ScreenSize screen = kxp::GetScreenSize();
    if (!CreateSurface(&m_surface, screen.width, screen.height)) return false;
    m_surface.Fill(0);
    return true;
}

// Can be called again: a device, surface or decoder that already exists is kept, and the window
// argument is used only when the device or surface has to be made.
bool CVideoCtx::Init(kxp::WindowHandle window) {
    Guard g(*this);
    if (!HasDevice() || !m_surface.Surface()) {
        if (!CreateDirectDraw(window)) return false;
    }
    if (!m_bDecoder && !Init_FFM_Codec(kFrameCodecMjpeg)) return false;
    // No picture has size 0 x 0, so the next frame is bound to rebuild the scaler.
    m_nSavedW = m_nSavedH = 0;
    return true;
}

void CVideoCtx::FreeScaler() {
    sws_freeContext(m_pSws);
    m_pSws = nullptr;
    sws_freeContext(m_pSwsColour);
    m_pSwsColour = nullptr;
    av_freep(&m_mid[0]);
    std::fill(std::begin(m_mid), std::end(m_mid), nullptr);
    std::fill(std::begin(m_midPitch), std::end(m_midPitch), 0);
    m_nSwsFormat = -1;
    m_bColourApplied = false;
}

bool CVideoCtx::Init_FFM_Codec(uint32_t codecId, int shift) {
    Guard g(*this);
    FreeScaler();
    m_bDecoder = false;
    m_codec.Decoder().Close();
    m_nCodecId = codecId;
    AVCodecContext* context = m_codec.Decoder().Init(CodecOf(codecId));
    if (!context) {
        kxp::DebugPrint("CVideoCtx::Init_FFM_Codec avcodec_find_decoder() Failed...\n");
        return false;
    }
    if (codecId == kFrameCodecMjpeg) context->lowres = shift;
    if (m_codec.Decoder().Open() != 0) {
        kxp::DebugPrint("CVideoCtx::Init_FFM_Codec avcodec_open() Failed...\n");
        m_codec.Decoder().Close();
        return false;
    }
    // The library keeps a reduction its decoder has and clears one it has not.
    m_nDecodeShift = context->lowres;
    m_bDecoder = true;
    return true;
}

int CVideoCtx::DecodeShiftFor(int w, int h) const {
    // A field picture has the date burnt into its decoded lines, at its own size.
    if (m_nCodecId != kFrameCodecMjpeg || IsFieldPicture(w, h)) return 0;
    return 2 * m_nScaledW <= w && 2 * m_nScaledH <= h ? 1 : 0;
}

bool CVideoCtx::SetDecodeShift(int shift) {
    if (shift == m_nDecodeShift) return true;
    if (Init_FFM_Codec(m_nCodecId, shift)) return true;
    // A decoder that cannot open at the other size goes on at the picture's own.
    return Init_FFM_Codec(m_nCodecId);
}

// Only the size is cleared, since that is what Repaint and HasLastFrame test; the byte buffer
// stays for the next frame.
void CVideoCtx::ForgetLastFrame() {
    Guard g(*this);
    m_last.fsize = 0;
}

bool CVideoCtx::HasLastFrame() {
    Guard g(*this);
    return m_last.fsize > 0;
}

int CVideoCtx::RenderFrame(const VideoOutputFrame& frame, const VideoView& view) {
    Guard g(*this);
    return RenderLocked(frame, view);
}

int CVideoCtx::RenderLocked(const VideoOutputFrame& frame, const VideoView& view) {
    if (frame.frameNo == 0 && frame.ftype != m_nCodecId) Init_FFM_Codec(frame.ftype);

    // Keep the frame for repaints: the record and a copy of its bytes. A repaint hands in this
    // very copy.
    if (frame.pData != m_lastData.data() && frame.pData && frame.fsize > 0) {
        m_lastData.resize(static_cast<size_t>(frame.fsize) + kPadding);
        std::memcpy(m_lastData.data(), frame.pData, frame.fsize);
        std::memset(m_lastData.data() + frame.fsize, 0, kPadding);
    }
    m_last = frame;
    m_last.pData = frame.pData && frame.fsize > 0 ? m_lastData.data() : nullptr;
    if (!m_last.pData) m_last.fsize = 0;

    if (view.snapshot) m_nScalerRefresh = 2;
    const int r = DecodeAndPresent(view);
    // The position and the GPS sample go out once the picture is in the window: the window then
    // repaints the picture, the slider and the readouts in one pass, not in two a decode apart.
    kxp::PostMessage(view.notify, UWM_PLAY_POSITION, view.sender, frame.frameNo);
    PostGpsSample(m_last, view);
    return r;
}

int CVideoCtx::DecodeAndPresent(const VideoView& view) {
    int w = 0, h = 0;
    if (!ProcMJPEGVop2(m_last, view, &w, &h)) return 1;
    if (m_nScalerRefresh > 0) --m_nScalerRefresh;
    m_nResCode = ResolutionCodeOf(w, h);

    // The source rectangle is the scaled picture in the surface, whatever the window.
    Rect src{0, 0, m_nScaledW, m_nScaledH};
    return Present(m_surface, view.fillScreen, src, m_nResCode, view.channelMode) ? 0 : 1;
}

void CVideoCtx::PostGpsSample(const VideoOutputFrame& frame, const VideoView& view) {
    if (frame.gpsKind != kFrameGpsFix && frame.gpsKind != kFrameGpsNoFix) return;
    _GpsValEntry e;
    e.nFrame = static_cast<uint32_t>(frame.frameNo);
    if (frame.gpsKind == kFrameGpsFix) {
        e.bFix = 1;
        e.dLatitude = frame.latitude;
        e.dLongitude = frame.longitude;
        e.dSpeed = frame.speedKmh;
        e.dDirection = frame.direction;
    }
    kxp::PostMessageWith<_GpsValEntry>(view.notify, UWM_GPS_SAMPLE, view.sender, e);
}

void CVideoCtx::BurnFieldDate(AVFrame* picture, int64_t time) {
    const std::string text = LocalTimeText(time, "%Y/%m/%d  %H:%M:%S");
    if (text.empty()) return;
    const int w = picture->width;
    if (w == 1440) {
        BurnDate(picture, text, {w - 300, w / 2 - 300});
    } else {
        BurnDate(picture, text, {w - 300});
    }
}

bool CVideoCtx::Init_FFM_Buf(const AVFrame* picture, int w, int h, bool fullScreen,
                             const VideoView& view) {
    const kxp::ScreenSize screen = kxp::GetScreenSize();
    const bool fill = view.fillScreen;
    FitToPicture(m_rcDest, w, h);
    int sw = std::min(m_rcDest.Width(), w);
    int sh = std::min(m_rcDest.Height(), h);
    if (fullScreen) {
        if (IsFieldPicture(w, h) && w == 720) {
            sw = 720;
            sh = h;
        }
        if (screen.width < w || screen.height < h) {
            if (fill) {
                sw = screen.width;
                sh = screen.height;
            } else if ((w == 1280 && h == 720) || (w == 1920 && h == 1080)) {
                m_rcDest = Rect{0, 0, screen.width - 4, (screen.width / 16) * 9 - 4};
                sw = m_rcDest.Width();
                sh = m_rcDest.Height();
            } else if (w == 1280 && h == 480) {
                m_rcDest = Rect{0, 0, screen.width - 4, static_cast<int>(h * 0.8 - 4)};
                sw = m_rcDest.Width();
                sh = m_rcDest.Height();
            }
        }
    }
    // Whatever the window and the screen say, the scaler writes only inside the surface.
    kxp::DisplaySurface* surface = m_surface.Surface();
    if (!surface) return false;
    sw = std::clamp(sw, 0, surface->Width());
    sh = std::clamp(sh, 0, surface->Height());
    if (sw < 2 || sh < 2) return false;

    FreeScaler();
    uint8_t* bits = nullptr;
    int pitch = 0;
    const int depth = m_surface.Lock(&bits, &pitch);
    m_surface.Unlock();
    if (depth != 32) {
        kxp::DebugPrint("CVideoCtx: Cannot init context!\n");
        return false;
    }
    bool fullRange = false;
    const AVPixelFormat from =
        PlainPixelFormat(static_cast<AVPixelFormat>(picture->format), &fullRange);
    // FFmpeg's converter writes whole runs of pixels: past the shown width only into the
    // surface's own padding or the part beside the picture, which is never put on the screen
    // (and is made black again after each picture). A surface whose rows leave less room than
    // that is scaled in one step.
    const bool twoSteps =
        (sw != picture->width || sh != picture->height) && pitch >= ConvertedWidth(sw) * 4;
    if (twoSteps) {
        m_pSws = sws_getContext(picture->width, picture->height, from, sw, sh, AV_PIX_FMT_YUV420P,
                                SWS_AREA, nullptr, nullptr, nullptr);
        m_pSwsColour = sws_getContext(sw, sh, AV_PIX_FMT_YUV420P, sw, sh, AV_PIX_FMT_BGRA, SWS_AREA,
                                      nullptr, nullptr, nullptr);
        if (m_pSws && m_pSwsColour &&
            av_image_alloc(m_mid, m_midPitch, sw, sh, AV_PIX_FMT_YUV420P, 64) < 0) {
            FreeScaler();
        } else if (m_mid[0]) {
            // The converter also reads the rows' padding: black there, never memory left as it
            // came.
            std::memset(m_mid[0], 0, size_t(m_midPitch[0]) * sh);
            std::memset(m_mid[1], 128, size_t(m_midPitch[1]) * ((sh + 1) / 2));
            std::memset(m_mid[2], 128, size_t(m_midPitch[2]) * ((sh + 1) / 2));
        }
    } else {
        m_pSws = sws_getContext(picture->width, picture->height, from, sw, sh, AV_PIX_FMT_BGRA,
                                SWS_AREA, nullptr, nullptr, nullptr);
    }
    if (!m_pSws || (twoSteps && !m_pSwsColour)) {
        FreeScaler();
        kxp::DebugPrint("CVideoCtx: Cannot init context!\n");
        return false;
    }
    m_nSwsFormat = picture->format;
    // The YUV step keeps the decoder's range (in and out alike); the step into BGRA turns it
    // into full-range colour, with the colour adjustment.
    SwsContext* const colour = ColourScaler();
    int* inv = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, b = 0, c = 0, s = 0;
    if (sws_getColorspaceDetails(colour, &inv, &srcRange, &table, &dstRange, &b, &c, &s) >= 0) {
        sws_setColorspaceDetails(colour, inv, fullRange ? 1 : srcRange, table, 1, b, c, s);
    }
    m_nScaledW = sw;
    m_nScaledH = sh;
    return true;
}

void CVideoCtx::ApplyColourAdjust(const VideoView& view) {
    SwsContext* const colour = ColourScaler();
    if (!colour) return;
    const ColourDetails d = ColourDetailsOf(view.brightness, view.contrast, view.saturation);
    if (m_bColourApplied && d.brightness == m_applied.brightness &&
        d.contrast == m_applied.contrast && d.saturation == m_applied.saturation) {
        return;
    }
    int* inv = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, b = 0, c = 0, s = 0;
    if (sws_getColorspaceDetails(colour, &inv, &srcRange, &table, &dstRange, &b, &c, &s) < 0) {
        return;
    }
    sws_setColorspaceDetails(colour, inv, srcRange, table, dstRange, d.brightness, d.contrast,
                             d.saturation);
    m_applied = d;
    m_bColourApplied = true;
}

bool CVideoCtx::ProcMJPEGVop2(const VideoOutputFrame& frame, const VideoView& view, int* width,
                              int* height) {
    AVFrame* picture = nullptr;
    if (m_bDecoder && frame.pData && frame.fsize > 0)
        picture = m_codec.DecodeVideo(frame.pData, frame.fsize);
    if (picture && (picture->width <= 0 || picture->height <= 0)) picture = nullptr;
    SetRotate(view.rotate);
    const bool fill = view.fillScreen;
    const bool fillChanged = fill != m_bLastFill;
    m_bLastFill = fill;
    if (!picture) return false;
    // The picture's own size, also when the decoder gives it at half.
    const AVCodecContext* context = m_codec.Decoder().GetContext();
    const int w = m_nDecodeShift > 0 ? context->coded_width : picture->width;
    const int h = m_nDecodeShift > 0 ? context->coded_height : picture->height;
    if (w <= 0 || h <= 0) return false;

    if (m_nPicW != w && m_nPicH != h) ClearPrimary();
    Rect client;
    if (!ClientRect(&client)) client = Rect{};
    m_rcDest = client;
    const kxp::ScreenSize screen = kxp::GetScreenSize();
    const bool fullScreen = IsFullScreen(client, screen);

    const bool refresh = m_nScalerRefresh > 0;
    if (!m_pSws || m_nSwsFormat != picture->format || client.Width() != m_rcSaved.Width() ||
        client.Height() != m_rcSaved.Height() || w != m_nSavedW || h != m_nSavedH || refresh ||
        fillChanged) {
        m_surface.Fill(0);
        m_rcSaved = client;
        m_nSavedW = w;
        m_nSavedH = h;
        if (fullScreen) m_rcDest = Rect{0, 0, w, h};
        const Rect dest = m_rcDest;
        if (!Init_FFM_Buf(picture, w, h, fullScreen, view)) return false;
        const int shift = DecodeShiftFor(w, h);
        if (shift != m_nDecodeShift) {
            // The decoder is made again at the other size and decodes this frame again.
            if (!SetDecodeShift(shift)) return false;
            picture = m_codec.DecodeVideo(frame.pData, frame.fsize);
            if (!picture || picture->width <= 0 || picture->height <= 0) return false;
            m_rcDest = dest;
            if (!Init_FFM_Buf(picture, w, h, fullScreen, view)) return false;
        }
    }
    m_nPicW = w;
    m_nPicH = h;

    if (!m_surface.Surface() || (!m_surface.IsUsable() && !RestoreAll())) {
        if (!CreateDirectDraw(m_hWnd)) return false;
        if (!Init_FFM_Buf(picture, w, h, fullScreen, view)) return false;
    }

    uint8_t* bits = nullptr;
    int pitch = 0;
    const int depth = m_surface.Lock(&bits, &pitch);
    if (depth == 32 && bits) {
        if (IsFieldPicture(w, h)) BurnFieldDate(picture, frame.time);
        ApplyColourAdjust(view);
        uint8_t* dst[4] = {bits, nullptr, nullptr, nullptr};
        int dstStride[4] = {pitch, 0, 0, 0};
        if (m_pSwsColour) {
            sws_scale(m_pSws, picture->data, picture->linesize, 0, picture->height, m_mid,
                      m_midPitch);
            sws_scale(m_pSwsColour, m_mid, m_midPitch, 0, m_nScaledH, dst, dstStride);
            // What its last run wrote beside the picture goes back to the surface's black: a
            // snapshot's screen capture copies the surface beyond the shown width.
            const int spill = std::min(ConvertedWidth(m_nScaledW), m_surface.Surface()->Width());
            for (int y = 0; spill > m_nScaledW && y < m_nScaledH; ++y) {
                std::memset(bits + size_t(y) * pitch + size_t(m_nScaledW) * 4, 0,
                            size_t(spill - m_nScaledW) * 4);
            }
        } else {
            sws_scale(m_pSws, picture->data, picture->linesize, 0, picture->height, dst, dstStride);
        }
        kxp::DisplaySurface* s = m_surface.Surface();
        const SurfaceDC dc{bits, pitch, s->Width(), s->Height()};
        OnVideoOverlay(dc, frame, view, w, h);
    }
    m_surface.Unlock();
    *width = w;
    *height = h;
    return true;
}

void CVideoCtx::OnVideoOverlay(const SurfaceDC& dc, const VideoOutputFrame& frame,
                               const VideoView& view, int width, int height) {
    if (view.snapshot && view.snapshot->Claim()) {
        const SnapshotPictures pictures =
            SnapshotPicturesOf(dc, frame, view.channelMode, width, height);
        const SnapshotOutcome done = view.snapshot->Deliver(frame, pictures);
        m_texts.Confirm(done.name, done.confirm);
    }
    const OsdTexts::Place place{width,      height,           m_nScaledW,
                                m_nScaledH, view.channelMode, view.rotate};
    m_texts.Draw(dc, place, view.speedCode);
}

void CVideoCtx::Repaint(const VideoView& view, bool clearWhenEmpty) {
    if (!TryLock()) return;  // the play thread is rendering: it shows a fresh frame anyway
    if (m_last.fsize > 0 && m_last.pData) {
        const VideoOutputFrame last = m_last;
        RenderLocked(last, view);
    } else {
        if (m_surface.Surface() && !m_surface.IsUsable() && !RestoreAll()) {
            kxp::DebugPrint("CVideoCtx: DirectDraw Restore() Failed...\n");
            CreateDirectDraw(m_hWnd);
        }
        if (clearWhenEmpty) ClearPrimary();
    }
    Unlock();
}
