#pragma once
// The video output of one channel of a controller: decodes each MJPEG frame, posts its position
// and GPS sample, scales it with the colour adjustment into a screen-sized surface, draws the
// on-screen texts and takes a pending snapshot into it, and presents it in the channel's video
// window. Everything it needs of its controller comes with the frame's view record; it never
// reads the controller. The play thread renders; the user-interface thread only repaints, and
// gives up at once when the play thread holds the output's lock.
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/output/CCritSecs.h"
#include "engine/output/CDDraw7Ctx.h"
#include "engine/output/OsdTexts.h"
#include "engine/output/VideoOutputFrame.h"
#include "engine/output/VideoView.h"
#include "storage/codec/FFCodec.h"

struct SwsContext;

// Resolution code of a decoded picture size (0 for any size without one).
uint8_t ResolutionCodeOf(int width, int height);

// The scaler's colour-space values for the controller's brightness, contrast and saturation
// (offsets in percent, 0 neutral; the controller's initial 0, 65536, 65536 are neutral too).
struct ColourDetails {
    int32_t brightness, contrast, saturation;
};
ColourDetails ColourDetailsOf(int32_t brightness, int32_t contrast, int32_t saturation);

class CVideoCtx : public CDDraw7Ctx, public CCritSecs {
public:
    CVideoCtx() = default;
    ~CVideoCtx() override;

    // Device, surface and decoder for the window; false when the device cannot be made.
    bool Init(kxp::WindowHandle window);
    // A new decoder for a codec id of the frame record (8 MJPEG, 28 H.264); an MJPEG one
    // decodes at half size for shift 1 (see m_nDecodeShift).
    bool Init_FFM_Codec(uint32_t codecId, int shift = 0);
    // 0 when the frame was presented, 1 when it was not decoded or not shown.
    int RenderFrame(const VideoOutputFrame& frame, const VideoView& view);
    // Renders the last frame again in the view; without one, clears the window when asked.
    // Nothing happens while another thread holds the output's lock.
    void Repaint(const VideoView& view, bool clearWhenEmpty = false);
    // The next repaint shows nothing until a new frame arrives (a file opened or closed).
    void ForgetLastFrame();
    bool HasLastFrame();
    // The snapshot confirmation: shown on the frames that follow a stamped snapshot, cleared when
    // a file opens or closes.
    bool ConfirmationShown() const { return m_texts.ConfirmationShown(); }
    void ResetCounters() { m_texts.ResetCounters(); }

    // Read-outs.
    int PictureWidth() const { return m_nPicW; }
    int PictureHeight() const { return m_nPicH; }
    int ScaledWidth() const { return m_nScaledW; }
    int ScaledHeight() const { return m_nScaledH; }
    uint8_t ResolutionCode() const { return m_nResCode; }
    uint32_t CodecId() const { return m_nCodecId; }
    CDDS7Ctx& VideoSurface() { return m_surface; }

private:
    bool CreateDirectDraw(kxp::WindowHandle window);
    int RenderLocked(const VideoOutputFrame& frame, const VideoView& view);
    // Decodes the kept frame into the surface and presents it; 0 once shown.
    int DecodeAndPresent(const VideoView& view);
    // The decoded size, or 0 x 0 when nothing was drawn.
    bool ProcMJPEGVop2(const VideoOutputFrame& frame, const VideoView& view, int* width,
                       int* height);
    bool Init_FFM_Buf(const AVFrame* picture, int w, int h, bool fullScreen, const VideoView& view);
    void FreeScaler();
    // The decoder's reduction for a picture of w x h shown at the scaled size: 1 (half its
    // width and height) for an MJPEG picture shown at half its size or less, 0 otherwise.
    int DecodeShiftFor(int w, int h) const;
    // The decoder made again at that reduction; false when it cannot be opened.
    bool SetDecodeShift(int shift);
    // The scaler that turns YUV into BGRA, which the colour adjustment applies to.
    SwsContext* ColourScaler() const { return m_pSwsColour ? m_pSwsColour : m_pSws; }
    void ApplyColourAdjust(const VideoView& view);
    void PostGpsSample(const VideoOutputFrame& frame, const VideoView& view);
    void BurnFieldDate(AVFrame* picture, int64_t time);
    // The on-screen texts, after a pending snapshot has been taken from the converted picture.
    void OnVideoOverlay(const SurfaceDC& dc, const VideoOutputFrame& frame, const VideoView& view,
                        int width, int height);

    kxp::WindowHandle m_hWnd;
    CDDS7Ctx m_surface;
    int m_nPicW = 1280, m_nPicH = 720;  // stored picture size
    int m_nScaledW = 0, m_nScaledH = 0;
    // Frames for which the scaler is made again: the frame that takes a snapshot and the one
    // after it.
    int m_nScalerRefresh = 0;
    FFCodec m_codec;
    bool m_bDecoder = false;
    // A picture shown at half its size or less is decoded at half its size, in the DCT's own
    // terms (FFmpeg's lowres): the decode writes a quarter of the samples and the scaler reads a
    // quarter, which together save about a sixth of the window's CPU in playback. Its pixels
    // differ from those of the full decode and area scale a little, at fine detail (the two are
    // 38 dB apart on the demo card's pictures). Only the screen sees it: snapshots and exports
    // decode the recorded picture with decoders of their own.
    int m_nDecodeShift = 0;  // the open decoder's
    uint32_t m_nCodecId = kFrameCodecMjpeg;
    // The scaler. A picture shown at another size is scaled in its own YUV planes into a 4:2:0
    // picture of the shown size (m_mid), and that is turned into BGRA by the colour converter:
    // FFmpeg's converter at one size runs in SIMD, where its scaler's own BGRA output at
    // another size does not, and the two steps together cost about two thirds of the one. A
    // picture shown at its own size goes straight from the decoder's planes to BGRA.
    SwsContext* m_pSws = nullptr;
    SwsContext* m_pSwsColour = nullptr;
    uint8_t* m_mid[4] = {nullptr, nullptr, nullptr, nullptr};
    int m_midPitch[4] = {0, 0, 0, 0};
    int m_nSwsFormat = -1;
    bool m_bColourApplied = false;
    ColourDetails m_applied{0, 0, 0};
    // The last frame, with its own copy of the picture's bytes (and the decoder's zero padding):
    // the player's store moves on under it.
    VideoOutputFrame m_last;
    std::vector<uint8_t> m_lastData;
    uint8_t m_nResCode = 0;
    kxp::Rect m_rcDest;
    kxp::Rect m_rcSaved;
    int m_nSavedW = 0, m_nSavedH = 0;
    bool m_bLastFill = true;
    OsdTexts m_texts;
};
