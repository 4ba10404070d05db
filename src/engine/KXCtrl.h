#pragma once
// The controller of one source (camera card, PC folder or dropped files): the outputs of the two
// channels (video output, audio context, video and audio store), the card tools, the notify
// window that receives every engine message, the view options and the snapshot request. The
// windows reach it through the flat interface; the player posts through it and renders into the
// outputs of its first channel, handing each frame the view record that FrameView fills: the
// outputs never reach back into the controller.
//
// Threads: the user-interface thread calls the setters; the play thread renders. View values are
// atomics, copied into the view record of the next frame.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineMessages.h"
#include "engine/SnapshotRequest.h"
#include "engine/output/VideoView.h"
#include "platform/messages/WindowMessage.h"
#include "storage/card/CDiskSystem.h"
#include "storage/card/CardLayout.h"
#include "storage/jobs/GroupJobInfo.h"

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
    static constexpr uint32_t kSnapshotTimeoutMs = SnapshotRequest::kTimeoutMs;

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
    // What a video output is handed with the next frame it draws: the view values as they stand,
    // the notify window and this controller for its messages, and the pending snapshot.
    VideoView FrameView();
    void RedrawVideos();

    // --- snapshots ---
    // 1 when accepted; 0 while one is pending or being taken, or for an empty path. The next frame
    // takes it; a request that no frame serves within kSnapshotTimeoutMs is dropped.
    int RequestSnapshot(int32_t stampOption, int32_t value2, int32_t value3,
                        std::u16string_view path);
    bool IsSnapshotPending() const { return m_snapshot.Pending(); }
    // Clears the confirmation (a file opened or closed).
    void ResetCounters();
    bool ConfirmationShown() const;
    // The full-quality file name of the last snapshot.
    std::u16string LastSnapshotName() { return m_snapshot.LastName(); }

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

    std::unique_ptr<CVideoCtx> m_pVideo[kChannels];
    std::unique_ptr<CAudioCtx> m_pAudio[kChannels];
    std::unique_ptr<CVBuffer2> m_pVStore[kChannels];
    std::unique_ptr<CABuffer2> m_pAStore[kChannels];
    CDiskSystem m_diskSystem;
    kxp::WindowHandle m_hVideo[kChannels];
    kxp::WindowHandle m_hNotify;
    kxp::WindowHandle m_hSecond;
    std::atomic<int32_t> m_nSpeedCode{1};
    int32_t m_bCard = 0;
    std::u16string m_strSource;
    SnapshotRequest m_snapshot;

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
};
