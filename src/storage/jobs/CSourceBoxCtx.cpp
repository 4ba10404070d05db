#include "storage/jobs/CSourceBoxCtx.h"

#include <algorithm>

#include "platform/system/DebugLog.h"
#include "storage/card/QDiskSystem.h"

CSourceCtx::~CSourceCtx() {
    Stop(kWaitInfinite);
}

CSourceBoxCtx::CSourceBoxCtx(CSourceHost* owner)
    : CSourceCtx(owner), m_workBuffer(kxp::AllocZeroed(kWorkBufferBytes)) {}

CSourceBoxCtx::~CSourceBoxCtx() {
    // The body uses the members below; it must have ended before they go.
    CMyThread::Stop(kWaitInfinite);
}

AviCryptInfo& CSourceBoxCtx::ExportCryptInfo() {
    static AviCryptInfo info{};
    return info;
}

bool CSourceBoxCtx::SetGroupJob(const GroupJobInfo* jobs, uint32_t count, uint32_t code) {
    // A job still running keeps its table; one that has ended gives way, or the next start would
    // run the old table again.
    if (IsActive() && !IsFinished()) return true;
    // The windows may free or refill their table while the job runs: the job keeps its own copy.
    // The GPS-log job comes with a count of 0 and reads its folder from the first record.
    m_jobs.assign(jobs, jobs ? jobs + std::max<uint32_t>(count, 1) : jobs);
    m_nJobCount = jobs ? count : 0;
    m_nJobCode.store(code);
    return true;
}

bool CSourceBoxCtx::OpenCardFor(uint32_t code) {
    // Only the jobs that change recordings need write access to the card.
    const bool writes = code == AVI_EVENT_DELETE_BY_GROUP || code == AVI_EVENT_UNLOCK_BY_GROUP ||
                        code == AVI_EVENT_REPAIR_BY_GROUP;
    if (IsDeviceOpen() && (!writes || !IsDeviceReadOnly())) return true;
    QDiskSystem& card = QDiskSystem::Instance();
    if (!card.IsOpen()) return false;
    if (IsDeviceOpen()) CloseDevice();
    return OpenDevice(card.GetPhysicalDrive(),
                      writes ? kxp::DiskAccess::ReadWrite : kxp::DiskAccess::Read);
}

bool CSourceBoxCtx::Start() {
    if (IsActive() && !IsFinished()) return false;
    const uint32_t code = m_nJobCode.load();
    if (m_pOwner && m_pOwner->HasPlayer() && m_pOwner->GetSourceKind() == kSourceKindCard &&
        code != AVI_EVENT_KML_BY_GROUP && !OpenCardFor(code))
        return false;
    return CMyThread::Start();
}

int CSourceBoxCtx::Stop(uint32_t ms) {
    const int r = CMyThread::Stop(ms);
    m_nJobCode.store(0);
    return r;
}

void CSourceBoxCtx::Close() {
    if (!Stop(10000) && IsActive()) {
        kxp::DebugPrint("CSourceBoxCtx::Close - job still running, waiting for it \n");
        CMyThread::Stop(kWaitInfinite);
    }
    CloseDevice();
}

bool CSourceBoxCtx::Post(uint32_t id, intptr_t lParam) {
    return m_pOwner && m_pOwner->PostJobMessage(id, lParam);
}

namespace {
const char* JobName(uint32_t code) {
    switch (code) {
        case AVI_EVENT_RECORD_BY_GROUP:
            return "AVI_EVENT_RECORD_BY_GROUP";
        case AVI_EVENT_DELETE_BY_GROUP:
            return "AVI_EVENT_DELETE_BY_GROUP";
        case AVI_EVENT_UNLOCK_BY_GROUP:
            return "AVI_EVENT_UNLOCK_BY_GROUP";
        case AVI_EVENT_REPAIR_BY_GROUP:
            return "AVI_EVENT_REPAIR_BY_GROUP";
        case AVI_EVENT_KML_BY_GROUP:
            return "AVI_EVENT_KML_BY_GROUP";
        case AVI_EVENT_KML_BY_GPSLOG:
            return "AVI_EVENT_KML_BY_GPSLOG";
        default:
            return nullptr;
    }
}
}  // namespace

int CSourceBoxCtx::Run() {
    if (!m_pOwner || !m_pOwner->HasPlayer()) {
        kxp::DebugPrint("CSourceBoxCtx: player_inst==NULL");
        return 0;
    }
    const uint32_t code = m_nJobCode.load();
    const GroupJobInfo* jobs = m_jobs.data();
    const uint32_t count = m_nJobCount;
    const bool card = m_pOwner->GetSourceKind() == kSourceKindCard;
    const bool cardOnly = code == AVI_EVENT_RECORD_BY_GROUP || code == AVI_EVENT_REPAIR_BY_GROUP;

    bool ok = false;
    if (const char* name = JobName(code); name && (card || !cardOnly)) {
        kxp::DebugPrint("CSourceBoxCtx: thread start...%s\n", name);
        switch (code) {
            case AVI_EVENT_RECORD_BY_GROUP:
                ok = FATSaveByGroup2(jobs, count);
                // The password was for this export only.
                WipeAviCryptInfo(&ExportCryptInfo());
                ExportCryptInfo().nType = 0;
                break;
            case AVI_EVENT_DELETE_BY_GROUP:
                ok = FATDelByGroup(jobs, count);
                break;
            case AVI_EVENT_UNLOCK_BY_GROUP:
                ok = UnlockByGroup(jobs, count);
                break;
            case AVI_EVENT_REPAIR_BY_GROUP:
                ok = RepairByGroup(jobs, count);
                break;
            case AVI_EVENT_KML_BY_GROUP:
                ok = KMLByGroup(jobs, count);
                break;
            case AVI_EVENT_KML_BY_GPSLOG:
                ok = KMLByGpsLog(jobs, count);
                break;
        }
    }
    // A job stopped by its owner reports neither success nor failure: the owner knows.
    if (!ok && IsRunFlagSet()) Post(UWM_JOB_ERROR, kJobErrorFailed);
    kxp::DebugPrint("CSourceBoxCtx: thread quit!\n");
    return 0;
}
