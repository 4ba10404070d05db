#pragma once
// The group-job object of a controller: one job at a time (export, delete, unlock, repair, KML
// by group, KML from the card's GPS log) on its own thread, over a copy of the job table the
// windows built. Results reach the windows only as messages posted through the owner.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/ZeroedBytes.h"
#include "storage/card/CStoReader.h"
#include "storage/jobs/CSourceHost.h"
#include "storage/jobs/GroupJobInfo.h"
#include "storage/recording/RecordingFormat.h"
#include "storage/stream/AviCryptInfo.h"
#include "storage/thread/CMyThread.h"

// The job thread of a controller. The destructor waits for the thread without a time-out, so a
// job never outlives its object.
class CSourceCtx : public CMyThread {
public:
    explicit CSourceCtx(CSourceHost* owner) : m_pOwner(owner) {}
    ~CSourceCtx() override;

protected:
    CSourceHost* m_pOwner;  // not owned
};

class CSourceBoxCtx : public CSourceCtx, public CStoReader {
public:
    // The export's encoder output buffer.
    static constexpr uint32_t kWorkBufferBytes = 0x240000;

    explicit CSourceBoxCtx(CSourceHost* owner);
    ~CSourceBoxCtx() override;

    // Takes a copy of the table (count records, at least the first) and the code, unless a job
    // thread exists (then nothing changes). Always true.
    bool SetGroupJob(const GroupJobInfo* jobs, uint32_t count, uint32_t code);
    // Opens the raw card for a card job (not for job 9) and starts the thread. False when the
    // card is not attached or cannot be opened, or a job thread still runs.
    bool Start() override;
    // Clears the running flag, waits up to ms for the thread, forgets the job code.
    int Stop(uint32_t ms) override;
    // The dispatch: runs the job's body; a failed or unknown job posts the error message.
    int Run() override;
    // Stop(10000), then closes the raw card. A job that outlives the time-out is still waited
    // for: the card handle is never closed under a running job.
    void Close();

    // The card's volume path ("\\.\X:") the windows hand over.
    void SetJobPath(std::u16string path) { m_strVolume = std::move(path); }
    const std::u16string& JobPath() const { return m_strVolume; }
    uint32_t JobCode() const { return m_nJobCode.load(); }
    bool IsRunning() const { return IsRunFlagSet(); }

    // The process-wide export cipher settings (set by the flat interface, cleared after every
    // export).
    static AviCryptInfo& ExportCryptInfo();

    // --- the job bodies; each returns the job's result ---
    // Export of card recordings (in its own file).
    bool FATSaveByGroup2(const GroupJobInfo* jobs, uint32_t count);
    bool FATDelByGroup(const GroupJobInfo* jobs, uint32_t count);
    bool UnlockByGroup(const GroupJobInfo* jobs, uint32_t count);
    bool RepairByGroup(const GroupJobInfo* jobs, uint32_t count);
    bool KMLByGroup(const GroupJobInfo* jobs, uint32_t count);
    bool KMLByGpsLog(const GroupJobInfo* jobs, uint32_t count);

    // Repeats entries of a second of c video chunks (0 < c < f) evenly up to f entries.
    static void StretchSecond(std::vector<AviIndexEntry>* second, uint32_t f);

protected:
    bool Post(uint32_t id, intptr_t lParam = 0);
    // Null when no memory was left for it.
    uint8_t* WorkBuffer() { return m_workBuffer.get(); }

    std::atomic<uint32_t> m_nJobCode{0};
    kxp::ZeroedBytes m_workBuffer;
    uint32_t m_nSrcWidth = 0;  // the export's current source size
    uint32_t m_nSrcHeight = 0;
    std::vector<GroupJobInfo> m_jobs;  // a copy of the windows' table (at least one record)
    uint32_t m_nJobCount = 0;
    std::u16string m_strVolume;

private:
    bool OpenCardFor(uint32_t code);
    // Writes the lock-map sector back and flushes it to the card.
    bool WriteLockMap(uint64_t address, const uint8_t* sector);
};
