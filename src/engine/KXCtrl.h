#pragma once
// The controller of one source (camera card, PC folder or dropped files): the outputs of the two
// channels (video output, audio context, video and audio store), the card tools, the notify
// window that receives every engine message, the view options, the on-screen texts and the
// snapshots. The windows reach it through the flat interface; the player posts through it and
// renders into the outputs of its first channel.
//
// Threads: the user-interface thread calls the setters; the play thread renders, and the video
// output calls OnVideoOverlay under its own lock. View values are atomics read by the next frame.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineMessages.h"
#include "engine/output/SurfaceDC.h"
#include "engine/output/VideoOutputFrame.h"
#include "platform/TextFont.h"
#include "platform/WindowMessage.h"
#include "storage/card/CDiskSystem.h"
#include "storage/card/CardLayout.h"
#include "storage/jobs/GroupJobInfo.h"

struct AVFrame;
class CVideoCtx;
class CAudioCtx;
class CVBuffer2;
class CABuffer2;

class CSourceBoxCtx;
class KXJobHost;
class MediaPlayCtrl;

class KXCtrl {
public:
    static constexpr int kChannels = 2;
    // Room of the per-channel stores.
    static constexpr int32_t kVideoStoreBytes = 3145728;
    static constexpr int32_t kAudioStoreBytes = 441000;
    static constexpr int32_t kMaxStoreFrame = 262144;
    // A snapshot request that no frame has served within this time is dropped.
    static constexpr uint32_t kSnapshotTimeoutMs = 3000;
    // Frames the snapshot confirmation stays on screen.
    static constexpr int32_t kConfirmFrames = 61;

    KXCtrl();
    virtual ~KXCtrl();
    KXCtrl(const KXCtrl&) = delete;
    KXCtrl& operator=(const KXCtrl&) = delete;

    // Makes the stores of both channels, then their outputs. The four stores come together or
    // not at all (false, traced, nothing half-made left): a player never finds a null store
    // behind a true result. A video output whose device cannot be made is traced and gives false,
    // but stays in place to try again with its next frame.
    bool InitOutputs();

    void SetNotifyWindow(kxp::WindowHandle notify, kxp::WindowHandle second);
    void SetVideoWindows(kxp::WindowHandle first, kxp::WindowHandle second);
    kxp::WindowHandle NotifyWindow() const { return m_hNotify; }
    kxp::WindowHandle VideoWindow(int ch) const { return m_hVideo[ch & 1]; }

    // The source name, trimmed, and whether its scheme is the camera card's ("dez2").
    int SetSource(std::u16string_view name);
    int ParseSource();
    const std::u16string& SourceName() const { return m_strSource; }
    bool IsCard() const { return m_bCard != 0; }

    // --- view options ---
    void SetVolume(int ch, int32_t centiDb);
    int32_t Volume(int ch) const { return m_nVolume[ch & 1].load(); }
    void SetChannelMode(int32_t mode);
    void SetColorAdjust(int32_t brightness, int32_t contrast, int32_t saturation);
    void SetRotate(bool on) { m_bRotate.store(on); }
    void SetFillScreen(bool on) { m_bFillScreen.store(on); }
    void SetSpeedCode(int32_t code) { m_nSpeedCode.store(code); }
    void SetOptions(int32_t first, int32_t second) {
        m_nOptions[0] = first;
        m_nOptions[1] = second;
    }
    void SetExportChoice(int32_t choice) { m_nExportChoice.store(choice); }
    int32_t ChannelMode() const { return m_nChannelMode.load(); }
    bool Rotate() const { return m_bRotate.load(); }
    bool FillScreen() const { return m_bFillScreen.load(); }
    int32_t SpeedCode() const { return m_nSpeedCode.load(); }
    int32_t Brightness() const { return m_nBrightness.load(); }
    int32_t Contrast() const { return m_nContrast.load(); }
    int32_t Saturation() const { return m_nSaturation.load(); }
    int32_t ExportChoice() const { return m_nExportChoice.load(); }
    std::vector<GPSLOG_LIST>& GpsLogList() { return m_gpsLogs; }
    void RedrawVideos();

    // --- written by the video outputs ---
    void SetInputSize(uint32_t w, uint32_t h) {
        m_nInW.store(w);
        m_nInH.store(h);
    }
    void SetOutputSize(int32_t w, int32_t h) {
        m_nOutW.store(w);
        m_nOutH.store(h);
    }
    uint32_t InputWidth() const { return m_nInW.load(); }
    uint32_t InputHeight() const { return m_nInH.load(); }
    int32_t OutputWidth() const { return m_nOutW.load(); }
    int32_t OutputHeight() const { return m_nOutH.load(); }
    int32_t ScalerRefresh() const { return m_nScalerRefresh.load(); }
    void SetScalerRefresh(int32_t n) { m_nScalerRefresh.store(n); }
    void CountScalerRefresh() {
        int32_t n = m_nScalerRefresh.load();
        while (n > 0 && !m_nScalerRefresh.compare_exchange_weak(n, n - 1)) {
        }
    }

    // --- snapshots ---
    // 1 when accepted; 0 while one is pending or being taken, or for an empty path. The next frame
    // takes it; a request that no frame serves within kSnapshotTimeoutMs is dropped.
    int RequestSnapshot(int32_t stampOption, int32_t value2, int32_t value3,
                        std::u16string_view path);
    bool IsSnapshotPending();
    // Clears the confirmation (a file opened or closed).
    void ResetCounters();
    bool ConfirmationShown() const { return m_bConfirmShown.load(); }
    // The full-quality file name of the last snapshot.
    std::u16string LastSnapshotName();

    // --- messages to the notify window; false when refused (an owned payload is then freed) ---
    bool PostMessage(uint32_t msg, kxp::LPARAM lParam);
    bool PostMessage(uint32_t msg, std::unique_ptr<kxp::MessagePayload> payload);
    template <class T>
    bool PostMessageWith(uint32_t msg, T value) {
        return PostMessage(msg, kxp::MakePayload<T>(std::move(value)));
    }
    bool PostGSensorHeader(const GSensorHeader& header);
    bool PostGSensorData(const GSENSOR_VALENTRY* samples, size_t count);
    bool PostFrameRecord(const void* record, size_t size);
    kxp::LRESULT SendMessage(uint32_t msg, kxp::LPARAM lParam,
                             const std::atomic<bool>* stop = nullptr);

    // --- called by a video output for each rendered frame, under its lock ---
    bool OnVideoOverlay(const SurfaceDC& dc, const VideoOutputFrame& frame, int32_t speedCode,
                        int width, int height, const AVFrame* picture);
    // Takes the pending snapshot: 1 when the full-quality picture was written.
    int OnSnapShoting(const SurfaceDC& dc, const VideoOutputFrame& frame, std::u16string* message,
                      int width, int height, const AVFrame* picture);
    // Text in the colour with a black rim of `distance` pixels; through the 180-degree turn
    // over the scaled picture when the picture is shown rotated.
    void DrawOutlinedText(const SurfaceDC& dc, int x, int y, std::u16string_view text, uint32_t rgb,
                          int distance, const kxp::TextFont& font);
    // The on-screen font: "Arial", bold or regular, a size in tenths of a point at 96 dpi.
    const kxp::TextFont* CreateOsdFont(bool bold, int32_t tenthsOfPoint);

    // --- outputs ---
    CVideoCtx* GetVideoCtx(int ch) const { return m_pVideo[ch & 1].get(); }
    CAudioCtx* GetAudioCtx(int ch) const { return m_pAudio[ch & 1].get(); }
    CVBuffer2* GetVideoStore(int ch) const { return m_pVStore[ch & 1].get(); }
    CABuffer2* GetAudioStore(int ch) const { return m_pAStore[ch & 1].get(); }
    CDiskSystem& DiskSystem() { return m_diskSystem; }

    // --- group jobs ---
    // Stops the job thread (after a short pause that lets a starting job get going) and closes
    // the job's raw card handle.
    void StopSource();
    // Starts one job over the table on the job thread; false when the table or its first output
    // name is empty or the job cannot start. The table is copied by the job object.
    bool StartGroupJob(const GroupJobInfo* jobs, uint32_t count, uint32_t code, int32_t choice);
    // The player whose file list the jobs work on.
    void SetJobPlayer(MediaPlayCtrl* player);
    CSourceBoxCtx& SourceBox() { return *m_pSourceBox; }

private:
    bool MakeStores();
    bool SnapshotExpiredLocked(uint32_t now) const;
    void DrawConfirmation(const SurfaceDC& dc, int width);
    void DrawSpeedLabel(const SurfaceDC& dc, int32_t code);

    std::unique_ptr<CVideoCtx> m_pVideo[kChannels];
    std::unique_ptr<CAudioCtx> m_pAudio[kChannels];
    std::unique_ptr<CVBuffer2> m_pVStore[kChannels];
    std::unique_ptr<CABuffer2> m_pAStore[kChannels];
    CDiskSystem m_diskSystem;
    kxp::WindowHandle m_hVideo[kChannels];
    kxp::WindowHandle m_hNotify;
    kxp::WindowHandle m_hSecond;
    int32_t m_nFontSize = 168;
    std::atomic<uint32_t> m_nInW{0}, m_nInH{0};
    std::atomic<int32_t> m_nOutW{0}, m_nOutH{0};
    std::atomic<int32_t> m_nSpeedCode{1};
    int32_t m_bCard = 0;
    std::u16string m_strSource;

    // Snapshot request: written by the user-interface thread, taken by the rendering thread,
    // both under m_snapMutex; the confirmation (message, counter, flag) under m_confirmMutex.
    std::mutex m_snapMutex;
    std::atomic<bool> m_bSnapPending{false};
    uint32_t m_nSnapTick = 0;
    int32_t m_nStampOption = 0;
    int32_t m_nRequest2 = 0, m_nRequest3 = 65280;
    std::u16string m_strSnapPath;
    std::mutex m_confirmMutex;
    std::u16string m_strSnapMessage;
    std::atomic<int32_t> m_nScalerRefresh{0};

    int32_t m_nOptions[2] = {1, 1};
    std::atomic<int32_t> m_nVolume[kChannels] = {0, 0};
    std::atomic<int32_t> m_nChannelMode{0};
    std::atomic<int32_t> m_nExportChoice{0};
    std::atomic<bool> m_bRotate{false};
    std::atomic<bool> m_bFillScreen{true};
    std::vector<GPSLOG_LIST> m_gpsLogs;
    // The job object goes before its host: it waits for a running job when destroyed.
    std::unique_ptr<KXJobHost> m_jobHost;
    std::unique_ptr<CSourceBoxCtx> m_pSourceBox;
    std::atomic<int32_t> m_nBrightness{0}, m_nContrast{65536}, m_nSaturation{65536};
    int32_t m_nConfirmCount = 0;
    std::atomic<bool> m_bConfirmShown{false};

    std::mutex m_fontMutex;
    std::map<int32_t, std::unique_ptr<kxp::TextFont>> m_fonts;  // by size x 2 + bold
};
