#include "engine/KXCtrl.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>
#include <vector>

#include "engine/output/CAudioCtx.h"
#include "engine/output/CAudioRenderer.h"
#include "engine/output/CVideoCtx.h"
#include "engine/player/FrameStores.h"
#include "engine/KXJobHost.h"
#include "engine/output/SnapshotJpeg.h"
#include "engine/output/SnapshotName.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Screen.h"
#include "platform/TextConv.h"
#include "storage/jobs/CSourceBoxCtx.h"
#include "storage/codec/FFCodec.h"
#include "storage/overlay/PixelWriters.h"
#include "storage/codec/SnapshotFile.h"
#include "storage/overlay/TextOverlay.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

constexpr uint32_t kGreen = 0x0000FF00;
constexpr uint32_t kBlack = 0;

std::once_flag g_processStart;

// Repeated stamped snapshots of one recorded second get a counter in their names.
std::mutex g_stampMutex;
int64_t g_stampTime = -1;
int g_stampCount = 0;

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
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

std::filesystem::path PathOf(const std::u16string& s) {
    return std::filesystem::path(kxp::Utf16ToUtf8(s));
}

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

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

const char16_t* SpeedLabel(int32_t code) {
    static const char16_t* const kLabels[] = {u"X2",   u"X3",   u"X4",   u"X5",
                                              u"X1/2", u"X1/3", u"X1/4", u"X1/5"};
    return code >= 2 && code <= 9 ? kLabels[code - 2] : nullptr;
}

}  // namespace

KXCtrl::KXCtrl()
    : m_jobHost(std::make_unique<KXJobHost>(*this)),
      m_pSourceBox(std::make_unique<CSourceBoxCtx>(m_jobHost.get())) {
    std::call_once(g_processStart, [] {
        kxp::DebugLogOpen(true);
        const kxp::ScreenSize s = kxp::GetScreenSize();
        kxp::DebugPrint("detect video adapter: <%s> - <%s>: %d %d %d %d\n", "display", "screen", 0,
                        0, s.width, s.height);
    });
}

KXCtrl::~KXCtrl() {
    // A job still running holds the player's codecs and this controller's messages: it ends
    // before anything it uses goes.
    m_pSourceBox.reset();
    for (int ch = 0; ch < kChannels; ++ch) {
        m_pVideo[ch].reset();
        m_pAudio[ch].reset();
        m_pVStore[ch].reset();
        m_pAStore[ch].reset();
    }
}

bool KXCtrl::MakeStores() {
    bool ok = true;
    for (int ch = 0; ch < kChannels && ok; ++ch) {
        if (!m_pVStore[ch]) {
            auto v = std::make_unique<CVBuffer2>(3600);
            if (v->Alloc(kVideoStoreBytes, kMaxStoreFrame, 1)) m_pVStore[ch] = std::move(v);
        }
        if (!m_pAStore[ch]) {
            auto a = std::make_unique<CABuffer2>();
            if (a->Alloc(kAudioStoreBytes, kMaxStoreFrame, 1)) m_pAStore[ch] = std::move(a);
        }
        ok = m_pVStore[ch] && m_pAStore[ch];
    }
    if (ok) return true;
    kxp::DebugPrint("KXCtrl::InitOutputs - frame store allocation failed \n");
    for (int ch = 0; ch < kChannels; ++ch) {
        m_pVStore[ch].reset();
        m_pAStore[ch].reset();
    }
    return false;
}

bool KXCtrl::InitOutputs() {
    if (!MakeStores()) return false;
    bool complete = true;
    for (int ch = 0; ch < kChannels; ++ch) {
        if (!m_pVideo[ch]) m_pVideo[ch] = std::make_unique<CVideoCtx>(this);
        if (!m_pVideo[ch]->Init(m_hVideo[ch])) {
            kxp::DebugPrint("KXCtrl::InitOutputs - video output %d has no device \n", ch);
            complete = false;
        }
        // The channel's own sound context opens nothing, so it cannot fail and cannot cost the
        // next channel its video output.
        if (!m_pAudio[ch]) m_pAudio[ch] = std::make_unique<CAudioCtx>(this);
        m_pAudio[ch]->CreateDirectSound(nullptr);
    }
    return complete;
}

void KXCtrl::SetNotifyWindow(kxp::WindowHandle notify, kxp::WindowHandle second) {
    m_hNotify = notify;
    m_hSecond = second;
}

void KXCtrl::SetVideoWindows(kxp::WindowHandle first, kxp::WindowHandle second) {
    m_hVideo[0] = first;
    m_hVideo[1] = second;
}

int KXCtrl::SetSource(std::u16string_view name) {
    StopSource();
    size_t b = 0, e = name.size();
    while (b < e && IsSpace(name[b])) ++b;
    while (e > b && IsSpace(name[e - 1])) --e;
    m_strSource.assign(name.substr(b, e - b));
    return ParseSource();
}

int KXCtrl::ParseSource() {
    m_bCard = 0;
    const size_t sep = m_strSource.find(u"://");
    if (sep != std::u16string::npos) {
        std::u16string scheme = m_strSource.substr(0, sep);
        for (char16_t& c : scheme) {
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        }
        m_bCard = scheme == u"dez2" ? 1 : 0;
    }
    return m_bCard;
}

void KXCtrl::SetVolume(int ch, int32_t centiDb) {
    m_nVolume[ch & 1].store(centiDb);
    CAudioRenderer::Instance().SetVolume(centiDb);
}

void KXCtrl::SetChannelMode(int32_t mode) {
    m_nChannelMode.store(mode);
    RedrawVideos();
}

void KXCtrl::SetColorAdjust(int32_t brightness, int32_t contrast, int32_t saturation) {
    m_nBrightness.store(brightness);
    m_nContrast.store(contrast);
    m_nSaturation.store(saturation);
    RedrawVideos();
}

void KXCtrl::RedrawVideos() {
    for (auto& v : m_pVideo) {
        if (v) v->Repaint();
    }
}

bool KXCtrl::SnapshotExpiredLocked(uint32_t now) const {
    return now - m_nSnapTick >= kSnapshotTimeoutMs;
}

int KXCtrl::RequestSnapshot(int32_t stampOption, int32_t value2, int32_t value3,
                            std::u16string_view path) {
    {
        // A frame that is taking a snapshot holds the lock: the request is refused (one is still
        // pending) rather than keep the user-interface thread waiting for the encoder.
        std::unique_lock<std::mutex> lock(m_snapMutex, std::try_to_lock);
        if (!lock.owns_lock()) return 0;
        if (m_bSnapPending.load()) {
            if (!SnapshotExpiredLocked(kxp::GetTickCount())) return 0;
            kxp::DebugPrint("KXCtrl::RequestSnapshot - earlier request timed out \n");
            m_bSnapPending.store(false);
        }
        if (path.empty()) return 0;
        m_nStampOption = stampOption;
        m_nRequest2 = value2;
        m_nRequest3 = value3;
        m_strSnapPath.assign(path);
        m_nSnapTick = kxp::GetTickCount();
        m_bSnapPending.store(true);
    }
    RedrawVideos();
    return 1;
}

bool KXCtrl::IsSnapshotPending() {
    return m_bSnapPending.load();
}

void KXCtrl::ResetCounters() {
    std::lock_guard<std::mutex> lock(m_confirmMutex);
    m_nConfirmCount = 0;
    m_bConfirmShown.store(false);
}

std::u16string KXCtrl::LastSnapshotName() {
    std::lock_guard<std::mutex> lock(m_confirmMutex);
    return m_strSnapMessage;
}

bool KXCtrl::PostMessage(uint32_t msg, kxp::LPARAM lParam) {
    return kxp::PostMessage(m_hNotify, msg, reinterpret_cast<kxp::WPARAM>(this), lParam);
}

bool KXCtrl::PostMessage(uint32_t msg, std::unique_ptr<kxp::MessagePayload> payload) {
    return kxp::PostMessage(m_hNotify, msg, reinterpret_cast<kxp::WPARAM>(this),
                            std::move(payload));
}

bool KXCtrl::PostGSensorHeader(const GSensorHeader& header) {
    return PostMessageWith<GSensorHeaderPayload>(UWM_GSENSOR_HEADER, header);
}

bool KXCtrl::PostGSensorData(const GSENSOR_VALENTRY* samples, size_t count) {
    GSensorDataPayload copy;
    if (samples && count > 0) copy.assign(samples, samples + count);
    return PostMessageWith<GSensorDataPayload>(UWM_GSENSOR_DATA, std::move(copy));
}

bool KXCtrl::PostFrameRecord(const void* record, size_t size) {
    FrameRecordPayload copy;
    if (record && size > 0) {
        const uint8_t* b = static_cast<const uint8_t*>(record);
        copy.assign(b, b + size);
    }
    return PostMessageWith<FrameRecordPayload>(UWM_FRAME_RECORD, std::move(copy));
}

kxp::LRESULT KXCtrl::SendMessage(uint32_t msg, kxp::LPARAM lParam, const std::atomic<bool>* stop) {
    return kxp::SendMessage(m_hNotify, msg, reinterpret_cast<kxp::WPARAM>(this), lParam, stop);
}

const kxp::TextFont* KXCtrl::CreateOsdFont(bool bold, int32_t tenthsOfPoint) {
    std::lock_guard<std::mutex> lock(m_fontMutex);
    const int32_t key = tenthsOfPoint * 2 + (bold ? 1 : 0);
    auto it = m_fonts.find(key);
    if (it != m_fonts.end()) return it->second.get();
    kxp::FontDesc desc;
    desc.height = -(tenthsOfPoint * 96 / 720);  // a point size at the screen's 96 dpi
    desc.weight = bold ? 700 : 400;
    desc.face = u"Arial";
    std::unique_ptr<kxp::TextFont> font = kxp::TextFont::Create(desc);
    const kxp::TextFont* result = font.get();
    if (font) m_fonts.emplace(key, std::move(font));
    return result;
}

void KXCtrl::DrawOutlinedText(const SurfaceDC& dc, int x, int y, std::u16string_view text,
                              uint32_t rgb, int distance, const kxp::TextFont& font) {
    if (!dc.Valid() || text.empty()) return;
    const kxp::TextExtent extent = font.Measure(text);
    kxp::MonoBitmap mask;
    if (!mask.Create(std::max(1, extent.width), std::max(1, extent.height))) return;
    if (!font.Draw(text, mask, 0, 0)) return;
    const bool turned = Rotate();
    const int extW = OutputWidth(), extH = OutputHeight();
    // The text's ink, found once for the outline's eight copies and the text itself.
    std::vector<std::pair<int, int>> ink;
    for (int ty = 0; ty < mask.Height(); ++ty) {
        for (int tx = 0; tx < mask.Width(); ++tx) {
            if (mask.IsInk(tx, ty)) ink.emplace_back(tx, ty);
        }
    }
    auto paint = [&](int ox, int oy, uint32_t colour) {
        for (const auto& [tx, ty] : ink) {
            int px = x + ox + tx, py = y + oy + ty;
            if (turned) {
                // The whole surface is blitted turned by 180 degrees over the scaled
                // picture, so the text is drawn turned to read upright on screen.
                px = extW - 1 - px;
                py = extH - 1 - py;
            }
            dc.Put(px, py, colour);
        }
    };
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx != 0 || dy != 0) paint(dx * distance, dy * distance, kBlack);
        }
    }
    paint(0, 0, rgb);
}

void KXCtrl::DrawConfirmation(const SurfaceDC& dc, int width) {
    const bool large = width >= 1024;
    const kxp::TextFont* font = CreateOsdFont(false, large ? 280 : 196);
    if (font) {
        std::u16string line = m_strSnapMessage;
        if (line.size() > 34) line = u".." + line.substr(line.size() - 34);
        DrawOutlinedText(dc, 20, 20, line, kGreen, 1, *font);
        DrawOutlinedText(dc, 20, large ? 60 : 48, u"file save ok", kGreen, 1, *font);
    }
    if (++m_nConfirmCount > kConfirmFrames - 1) {
        m_nConfirmCount = 0;
        m_bConfirmShown.store(false);
    }
}

void KXCtrl::DrawSpeedLabel(const SurfaceDC& dc, int32_t code) {
    const char16_t* label = SpeedLabel(code);
    const kxp::TextFont* font = label ? CreateOsdFont(true, m_nFontSize) : nullptr;
    if (!font) return;
    const int x = ChannelMode() == 1 ? OutputWidth() / 2 - 60 : OutputWidth() - 60;
    const int y = (InputWidth() < 640 || InputHeight() < 480) ? 20 : 16;
    DrawOutlinedText(dc, x, y, label, kGreen, 1, *font);
}

bool KXCtrl::OnVideoOverlay(const SurfaceDC& dc, const VideoOutputFrame& frame, int32_t speedCode,
                            int width, int height, const AVFrame* picture) {
    if (m_bSnapPending.load()) {
        std::lock_guard<std::mutex> lock(m_snapMutex);
        // The other channel's output may have taken it meanwhile.
        if (m_bSnapPending.load()) {
            if (SnapshotExpiredLocked(kxp::GetTickCount())) {
                kxp::DebugPrint("KXCtrl::OnVideoOverlay - snapshot request timed out \n");
            } else {
                std::u16string message;
                const int written = OnSnapShoting(dc, frame, &message, width, height, picture);
                std::lock_guard<std::mutex> confirm(m_confirmMutex);
                m_strSnapMessage = message;
                m_bConfirmShown.store(written == 1 && m_nStampOption != 0);
                m_nConfirmCount = 0;
            }
            m_bSnapPending.store(false);
        }
    }
    {
        std::lock_guard<std::mutex> confirm(m_confirmMutex);
        if (m_bConfirmShown.load()) DrawConfirmation(dc, width);
    }
    DrawSpeedLabel(dc, speedCode);
    return true;
}

int KXCtrl::OnSnapShoting(const SurfaceDC& dc, const VideoOutputFrame& frame,
                          std::u16string* message, int W, int H, const AVFrame* picture) {
    (void)picture;
    const std::string nameTime = LocalTimeText(frame.time, "%Y%m%d-%H-%M-%S");
    const std::string burnTime = LocalTimeText(frame.time, "%Y/%m/%d %H:%M:%S");
    const int mode = ChannelMode();
    const bool field1440 = W == 1440 && (H == 240 || H == 288);
    const bool field = field1440 || (W == 720 && (H == 240 || H == 288));

    // The screen capture: the displayed picture as it stands in the surface.
    int cw = W, ch = H;
    if (mode == 1 || mode == 2) {
        cw = W / 2;
    } else if (field1440) {
        cw = 1440;
        ch = 2 * H;
    }
    const int inW = static_cast<int>(InputWidth()), inH = static_cast<int>(InputHeight());
    int cx = (inW - (field1440 ? 1440 : W)) / 2;
    if (mode == 2) cx = W / 2;
    const int cy = (inH - H) / 2;
    // Only what lies in the surface is copied.
    const int x0 = std::clamp(cx, 0, std::max(0, dc.width)),
              y0 = std::clamp(cy, 0, std::max(0, dc.height));
    cw = std::min(cw, dc.width - x0) & ~1;
    ch = std::min(ch, dc.height - y0);
    if (!dc.Valid() || cw <= 0 || ch <= 0) return 0;
    const std::u16string capturePath = SnapshotFileName(m_strSnapPath);
    {
        FramePtr shot(PictureOfSurface(dc.bits + static_cast<long>(y0) * dc.pitch + x0 * 4,
                                       dc.pitch, cw, ch));
        std::vector<uint8_t> jpeg;
        if (!shot || !EncodeJpeg(shot.get(), cw, ch, &jpeg) ||
            SaveJPEG2(jpeg.data(), jpeg.size(), PathOf(capturePath)) != 0) {
            kxp::DebugPrint("KXCtrl::OnSnapShoting - screen capture not saved \n");
        }
    }

    // The name of the full-quality picture.
    std::u16string fullName = capturePath;
    if (m_nStampOption != 0) {
        std::lock_guard<std::mutex> lock(g_stampMutex);
        fullName = m_strSnapPath + kxp::Utf8ToUtf16(nameTime);
        if (frame.time == g_stampTime) {
            fullName += u"-" + kxp::Utf8ToUtf16(std::to_string(++g_stampCount));
        } else {
            g_stampTime = frame.time;
            g_stampCount = 0;
        }
        fullName += u".jpg";
    }
    if (message) *message = fullName;
    const std::filesystem::path target = PathOf(fullName);

    SnapshotRecord gps;
    gps.bHasFix = frame.gpsKind == kFrameGpsFix ||
                  (frame.gpsKind == kFrameGpsNone && (frame.latitude != 0 || frame.longitude != 0));
    gps.dLatitude = frame.latitude;
    gps.dLongitude = frame.longitude;
    gps.dSpeed = frame.speedKmh;
    const bool withGps = frame.gpsKind == kFrameGpsNone || frame.gpsKind == kFrameGpsFix;

    if (mode == 0 && !field) {
        if (!withGps) return SaveJPEG(frame.pData, frame.fsize, target) == 0 ? 1 : 0;
        gps.pData = frame.pData;
        gps.nSize = frame.fsize;
        return SaveJpegWithGps(gps, target) == 0 ? 1 : 0;
    }

    // Two fields or two channels in one frame: decoded, dated, scaled and encoded again.
    FFCodec codec;
    if (!codec.Decoder().Init(AV_CODEC_ID_MJPEG)) {
        kxp::DebugPrint("KXCtrl::OnSnapShoting Init FFDecoder Failed \n");
        return 0;
    }
    if (codec.Decoder().Open() != 0) {
        kxp::DebugPrint("KXCtrl::OnSnapShoting Open FFDecoder Failed \n");
        return 0;
    }
    AVFrame* decoded = codec.DecodeVideo(frame.pData, frame.fsize);
    if (!decoded) {
        kxp::DebugPrint("KXCtrl::OnSnapShoting - ffcodec.DecodeVideo failed \n");
        return 0;
    }
    const int dw = decoded->width, dh = decoded->height;
    FramePtr scaled;
    int left = 0, outW = dw, outH = dh;
    if (field) {
        if (field1440) {
            BurnDate(decoded, burnTime, {420, 1140});
        } else if (mode == 0) {
            BurnDate(decoded, burnTime, {dw - 300});
        }
        if (mode == 0 || field1440) {
            // The fields become one picture of twice their height.
            outH = 2 * dh;
            scaled.reset(ScalePicture(decoded, dw, outH));
            if (mode != 0) {
                left = mode == 1 ? 0 : 720;
                outW = 720;
            }
        }
    }
    if (!scaled) {
        // One half of a side-by-side picture, cut out as it is.
        outW = dw / 2;
        left = mode == 1 ? 0 : dw / 2;
        AVFrame* half = codec.CropPicture(decoded, 0, left & ~1);
        if (half) half->width = outW;
        scaled.reset(half ? ScalePicture(half, outW, dh) : nullptr);
        left = 0;
    }
    if (!scaled) {
        kxp::DebugPrint("CVideoCtx: buffer malloc failed!\n");
        return 0;
    }
    const AVFrame* source = left ? codec.CropPicture(scaled.get(), 0, left) : scaled.get();
    std::vector<uint8_t> jpeg;
    if (!source || !EncodeJpeg(source, outW & ~1, outH, &jpeg)) {
        kxp::DebugPrint("KXCtrl::OnSnapShoting - ffcodec.EncodeVideo failed \n");
        return 0;
    }
    if (!withGps) return SaveJPEG2(jpeg.data(), jpeg.size(), target) == 0 ? 1 : 0;
    gps.pData = jpeg.data();
    gps.nSize = static_cast<uint32_t>(jpeg.size());
    return SaveJpegWithGps(gps, target) == 0 ? 1 : 0;
}

void KXCtrl::StopSource() {
    kxp::Sleep(100);
    m_pSourceBox->Close();
}

void KXCtrl::SetJobPlayer(MediaPlayCtrl* player) {
    m_jobHost->SetPlayer(player);
}

bool KXCtrl::StartGroupJob(const GroupJobInfo* jobs, uint32_t count, uint32_t code,
                           int32_t choice) {
    if (!jobs || jobs->szName[0] == 0) return false;
    // The export reads the choice on the job thread, so it is in place before the thread starts.
    SetExportChoice(choice);
    if (!m_pSourceBox->SetGroupJob(jobs, count, code)) {
        kxp::DebugPrint("KXCtrl::BackupFATByGroup() - SetGroupJob Failed... \n");
        kxp::Sleep(100);
        m_pSourceBox->Close();
        return false;
    }
    if (!m_pSourceBox->Start()) {
        kxp::DebugPrint("KXCtrl::BackupFATByGroup() - Start Failed... \n");
        kxp::Sleep(100);
        m_pSourceBox->Close();
        return false;
    }
    return true;
}
