// The group-job starters of the flat interface. Every job runs on the current controller's job
// thread over the player's file list; the windows pause playback and stop an earlier job first.
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/KX.h"
#include "engine/KXCtrl.h"
#include "storage/jobs/CSourceBoxCtx.h"
#include "storage/stream/AviCryptInfo.h"

namespace {

bool StartOnCurrent(const GroupJobInfo* jobs, uint32_t count, uint32_t code, int32_t choice) {
    KXCtrl* ctrl = KX_GetCurrentCtrl();
    if (!ctrl) return false;
    ctrl->SetJobPlayer(KX_GetPlayer());
    return ctrl->StartGroupJob(jobs, count, code, choice);
}

}  // namespace

bool KX_StartBackup(KXCtrl*, const GroupJobInfo* jobs, uint32_t count, int32_t choice) {
    return StartOnCurrent(jobs, count, AVI_EVENT_RECORD_BY_GROUP, choice);
}

bool KX_StartDelete(KXCtrl*, const GroupJobInfo* jobs, uint32_t count, int32_t choice) {
    return StartOnCurrent(jobs, count, AVI_EVENT_DELETE_BY_GROUP, choice);
}

bool KX_StartRepair(KXCtrl*, const GroupJobInfo* jobs, uint32_t count, int32_t choice) {
    return StartOnCurrent(jobs, count, AVI_EVENT_REPAIR_BY_GROUP, choice);
}

bool KX_StartUnlock(KXCtrl*, const GroupJobInfo* jobs, uint32_t count, int32_t choice) {
    return StartOnCurrent(jobs, count, AVI_EVENT_UNLOCK_BY_GROUP, choice);
}

bool KX_StartKml(KXCtrl*, const GroupJobInfo* jobs, uint32_t count, int32_t choice) {
    return StartOnCurrent(jobs, count, AVI_EVENT_KML_BY_GROUP, choice);
}

bool KX_StartGpsLogKml(const char16_t* name, const std::vector<GPSLOG_LIST>& logs) {
    KXCtrl* ctrl = KX_GetCurrentCtrl();
    if (!ctrl || !name) return false;
    // One record carries the output folder; the job copies it, so it may live on the stack.
    GroupJobInfo job{};
    const size_t n = std::min<size_t>(std::char_traits<char16_t>::length(name),
                                      sizeof(job.szName) / sizeof(job.szName[0]) - 1);
    std::copy(name, name + n, job.szName);
    ctrl->GpsLogList() = logs;
    ctrl->SetJobPlayer(KX_GetPlayer());
    return ctrl->StartGroupJob(&job, 0, AVI_EVENT_KML_BY_GPSLOG, 0);
}

void KX_SetJobPath(KXCtrl* ctrl, const char16_t* volumePath) {
    KXCtrl* current = KX_GetCurrentCtrl();
    if (!current || ctrl != current) return;
    current->SourceBox().SetJobPath(volumePath ? std::u16string(volumePath) : std::u16string());
}

int KX_SetExportPassword(KXCtrl*, const char* password, const char16_t* hint) {
    // An empty key cannot be scheduled by the cipher: refused like an absent one.
    if (!password || !*password) return -1;
    const size_t len = std::strlen(password);
    AviCryptInfo& info = CSourceBoxCtx::ExportCryptInfo();
    if (len > sizeof(info.szKey) - 1) return -1;
    WipeAviCryptInfo(&info);
    info.nType = 1;
    std::memcpy(info.szKey, password, len);
    info.szKey[len] = 0;
    if (hint) {
        const size_t h = std::min<size_t>(std::char_traits<char16_t>::length(hint),
                                          sizeof(info.szHint) / sizeof(info.szHint[0]) - 1);
        std::copy(hint, hint + h, info.szHint);
        info.szHint[h] = 0;
    }
    return 0;
}
