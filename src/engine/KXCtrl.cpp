#include "engine/KXCtrl.h"

#include <mutex>
#include <utility>

#include "engine/FrameStores.h"
#include "engine/KXJobHost.h"
#include "engine/output/CAudioCtx.h"
#include "engine/output/CAudioRenderer.h"
#include "engine/output/CVideoCtx.h"
#include "platform/display/Screen.h"
#include "platform/system/Clock.h"
#include "platform/system/DebugLog.h"
#include "storage/jobs/CSourceBoxCtx.h"

namespace {

// Shared by all controllers of the process, so the log is opened by the first one only.
std::once_flag g_processStart;

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

}  // namespace

// m_jobHost is declared before m_pSourceBox and so is built first; the pointer passed to the
// source box depends on that order.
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
    // The outputs were given a pointer to this controller. Left to member destruction they would
    // go last, being declared first, after the fonts and view values were already gone.
    for (int ch = 0; ch < kChannels; ++ch) {
        m_pVideo[ch].reset();
        m_pAudio[ch].reset();
        m_pVStore[ch].reset();
        m_pAStore[ch].reset();
    }
}

// A store becomes a member only after its Alloc succeeded, so a null member means failure and
// stops the loop. Stores that exist are kept, which makes a repeated call harmless to their
// contents.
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
        if (!m_pVideo[ch]) m_pVideo[ch] = std::make_unique<CVideoCtx>();
        if (!m_pVideo[ch]->Init(m_hVideo[ch])) {
            kxp::DebugPrint("KXCtrl::InitOutputs - video output %d has no device \n", ch);
            complete = false;
        }
        // The channel's own sound context opens nothing, so it cannot fail and cannot cost the
        // next channel its video output.
        if (!m_pAudio[ch]) m_pAudio[ch] = std::make_unique<CAudioCtx>();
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

// The source box is closed before the name changes. Blanks are cut from both ends only, and a name
// of nothing but blanks becomes empty, which ParseSource reports as 0.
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

// The mask maps any channel number to 0 or 1. The value is remembered per channel, but there is
// one shared renderer, which gets the latest value whichever channel it was set for.
void KXCtrl::SetVolume(int ch, int32_t centiDb) {
    m_nVolume[ch & 1].store(centiDb);
    CAudioRenderer::Instance().SetVolume(centiDb);
}

// The mode is stored before the repaint, so the repainted picture already uses it.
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

VideoView KXCtrl::FrameView() {
    VideoView view;
    view.notify = m_hNotify;
    view.sender = reinterpret_cast<kxp::WPARAM>(this);
    view.rotate = m_bRotate.load();
    view.fillScreen = m_bFillScreen.load();
    view.channelMode = m_nChannelMode.load();
    view.brightness = m_nBrightness.load();
    view.contrast = m_nContrast.load();
    view.saturation = m_nSaturation.load();
    view.speedCode = m_nSpeedCode.load();
    if (m_snapshot.Pending()) view.snapshot = &m_snapshot;
    return view;
}

void KXCtrl::RedrawVideos() {
    const VideoView view = FrameView();
    for (auto& v : m_pVideo) {
        if (v) v->Repaint(view);
    }
}

int KXCtrl::RequestSnapshot(int32_t stampOption, int32_t value2, int32_t value3,
                            std::u16string_view path) {
    if (!m_snapshot.Place(stampOption, value2, value3, path)) return 0;
    RedrawVideos();
    return 1;
}

void KXCtrl::ResetCounters() {
    for (auto& v : m_pVideo) {
        if (v) v->ResetCounters();
    }
}

bool KXCtrl::ConfirmationShown() const {
    for (const auto& v : m_pVideo) {
        if (v && v->ConfirmationShown()) return true;
    }
    return false;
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

// The samples are copied before posting, so the caller may reuse its buffer after the return. A
// null pointer or a zero count still posts a message, with an empty payload.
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
    // The table is set before the thread starts. If either step fails, the box is closed again
    // before false is returned; the export choice stays as set above.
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
