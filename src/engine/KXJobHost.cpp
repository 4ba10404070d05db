/*
 * Answers a group job's questions by forwarding them to the attached player or to the controller.
 * The player pointer is atomic and can be null, so a method that uses the player loads it once and
 * tests that local copy; a second load could see another value. With no player attached, player
 * queries give 0, null or an empty list, and the close calls do nothing.
 */
#include "engine/KXJobHost.h"

#include "engine/KXCtrl.h"
#include "engine/player/MediaPlayCtrl.h"

bool KXJobHost::HasPlayer() {
    return m_player.load() != nullptr;
}

int KXJobHost::GetSourceKind() {
    MediaPlayCtrl* p = m_player.load();
    return p ? p->GetSourceKind() : 0;
}

// Entries keep the order of the player's list, one for one.
std::vector<JobFileInfo> KXJobHost::GetJobFiles() {
    std::vector<JobFileInfo> out;
    MediaPlayCtrl* p = m_player.load();
    if (!p) return out;
    const std::vector<KXFileInfo>& list = p->GetFileInfoList();
    out.reserve(list.size());
    for (const KXFileInfo& f : list) {
        JobFileInfo j;
        j.path = f.file.path;
        j.lockSlot = f.entryByte;
        j.fps = f.fps;
        j.attributes = f.attributes;
        j.fileSize = f.file.fileSize;
        out.push_back(std::move(j));
    }
    return out;
}

void KXJobHost::ClosePlayerFile() {
    if (MediaPlayCtrl* p = m_player.load()) p->Close();
}

KXCodecInstance* KXJobHost::GetInfoCodec(uint32_t index) {
    MediaPlayCtrl* p = m_player.load();
    return p ? p->GetInfoCodec(index) : nullptr;
}

// With no player the three out-parameters are left unwritten, so check the result before reading
// them.
void* KXJobHost::GetCodecForIndex(uint32_t index, MediaDecoderInstance** decoder,
                                  MediaEncoderInstance** encoder, KXCodecInstance** info) {
    MediaPlayCtrl* p = m_player.load();
    if (!p) return nullptr;
    return p->GetCodecForIndex(index, decoder, encoder, info);
}

void KXJobHost::CloseInfoCodec(KXCodecInstance* codec) {
    if (MediaPlayCtrl* p = m_player.load()) p->CloseInfoCodec(codec);
}

int32_t KXJobHost::ExportChoice() {
    return m_ctrl.ExportChoice();
}

uint16_t KXJobHost::OemCode() {
    return MediaPlayCtrl::ConfiguredOemCode();
}

std::vector<GPSLOG_LIST> KXJobHost::GpsLogList() {
    return m_ctrl.GpsLogList();
}

bool KXJobHost::PostJobMessage(uint32_t id, intptr_t lParam) {
    return m_ctrl.PostMessage(id, static_cast<kxp::LPARAM>(lParam));
}
