#pragma once
// What a controller's group jobs see of the controller and of the player: the file list, the
// side codec, the export choice, the GPS-log list and the notify window. The job thread calls it
// while the windows keep playback paused.
#include <atomic>

#include "storage/jobs/CSourceHost.h"

class KXCtrl;
class MediaPlayCtrl;

class KXJobHost final : public CSourceHost {
public:
    explicit KXJobHost(KXCtrl& ctrl) : m_ctrl(ctrl) {}

    // The player whose list the next job works on (the interface's one player, or null).
    void SetPlayer(MediaPlayCtrl* player) { m_player.store(player); }
    MediaPlayCtrl* Player() const { return m_player.load(); }

    bool HasPlayer() override;
    int GetSourceKind() override;
    std::vector<JobFileInfo> GetJobFiles() override;
    void ClosePlayerFile() override;
    KXCodecInstance* GetInfoCodec(uint32_t index) override;
    void* GetCodecForIndex(uint32_t index, MediaDecoderInstance** decoder,
                           MediaEncoderInstance** encoder, KXCodecInstance** info) override;
    void CloseInfoCodec(KXCodecInstance* codec) override;
    int32_t ExportChoice() override;
    uint16_t OemCode() override;
    std::vector<GPSLOG_LIST> GpsLogList() override;
    bool PostJobMessage(uint32_t id, intptr_t lParam) override;

private:
    KXCtrl& m_ctrl;
    std::atomic<MediaPlayCtrl*> m_player{nullptr};
};
