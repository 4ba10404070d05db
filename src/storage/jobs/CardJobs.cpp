// Delete, unlock and repair: the jobs that change recordings in place. On the card every write
// goes through the recording's own card file stream (which refuses anything outside the file)
// or to the lock-map sector, so a job can never touch another recording, the FAT or the
// directory.
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/system/DebugLog.h"
#include "storage/card/QDiskSystem.h"
#include "storage/jobs/CSourceBoxCtx.h"
#include "storage/recording/RecordingFormat.h"

using cardlayout::GetLE32;
using cardlayout::PutLE32;

namespace {

constexpr uint32_t kSector = cardlayout::kSector;
// The private blocks the camera writes when it closes a recording; after an interrupted
// recording they hold the previous recording's samples.
constexpr uint32_t kStaleBlocksOffset = kCardGSensorBlockDefault;
constexpr uint32_t kStaleBlocksBytes = 0x10000;
// Recording data and its index end before the image-quality block.
constexpr uint64_t kDataLimit = kCardIqBlockDefault;
// The audio stream header's block size inside the card header (audio wave format).
constexpr uint32_t kCardAudioBlockAlignOffset = 452;
constexpr uint32_t kCardMainFlagsOffset = kCardMainHeaderOffset + 12;
constexpr uint32_t kAvifMustUseIndex = 0x20;

// Calls f(list index) for every file of every record; positions beyond the list give -1.
template <class F>
bool ForEachFile(const GroupJobInfo* jobs, uint32_t count, size_t listSize, F&& f) {
    for (uint32_t r = 0; r < count; ++r) {
        for (uint64_t i = jobs[r].nFirst; i < uint64_t(jobs[r].nFirst) + jobs[r].nCount; ++i) {
            if (!f(i < listSize ? static_cast<int64_t>(i) : int64_t(-1))) return false;
        }
    }
    return true;
}

// Runs op on the path of every listed file of the records while running() holds; false when
// op failed for any of them.
template <class Running, class Op>
bool ForEachPath(const GroupJobInfo* jobs, uint32_t count, const std::vector<JobFileInfo>& files,
                 Running&& running, Op&& op) {
    bool ok = true;
    ForEachFile(jobs, count, files.size(), [&](int64_t i) {
        if (!running()) return false;
        if (i >= 0 && !op(files[static_cast<size_t>(i)].path)) ok = false;
        return true;
    });
    return ok;
}

// The card directory entry of a recording, by the name the card system matches.
bool FindEntry(const std::vector<DirFileEntry>& entries, const std::string& name,
               DirFileEntry* out) {
    for (const DirFileEntry& e : entries) {
        if (std::strncmp(e.name, name.c_str(), std::min<size_t>(8, name.size() + 1)) == 0) {
            *out = e;
            return true;
        }
    }
    return false;
}

// The card file stream, with a flush that says whether the writes reached the card.
class CardStream : public QDiskFileIO {
public:
    bool Flush() { return m_hDevice && m_hDevice->Flush(); }
};

// A card file opened for writing through the card system; closed when it goes.
class CardFile {
public:
    explicit CardFile(const std::string& name) {
        m_open = QDiskSystem::Instance().OpenEntry(name.c_str(), &m_io, 'w') == 0;
    }
    ~CardFile() {
        if (m_open) m_io.Close();
    }
    CardFile(const CardFile&) = delete;
    CardFile& operator=(const CardFile&) = delete;
    bool IsOpen() const { return m_open; }
    uint64_t Size() { return static_cast<uint64_t>(m_io.Position(kPositionSize)); }
    bool ReadAt(uint64_t offset, void* buffer, uint32_t count) {
        return m_io.Seek(static_cast<int64_t>(offset), kSeekSet) == static_cast<int64_t>(offset) &&
               m_io.Read(buffer, count) == count;
    }
    bool WriteAt(uint64_t offset, const void* buffer, uint32_t count) {
        return m_io.SeekForWrite(static_cast<int64_t>(offset)) &&
               m_io.Write(buffer, count) == static_cast<int64_t>(count) && m_io.Flush();
    }

private:
    CardStream m_io;
    bool m_open = false;
};

// The recording's new index and counts, built from its chunk heads before anything is written.
struct RepairPlan {
    std::vector<AviIndexEntry> entries;  // every entry to write, in order
    uint32_t indexEntries = 0;           // what the index head counts
    uint32_t videoFrames = 0;
    uint64_t audioBytes = 0;
};

}  // namespace

// Repeated entries keep their source's offset, so readers show those frames twice.
void CSourceBoxCtx::StretchSecond(std::vector<AviIndexEntry>* second, uint32_t f) {
    const size_t c = second->size();
    if (c == 0 || c >= f) return;
    std::vector<AviIndexEntry> out;
    out.reserve(f);
    const double r = static_cast<double>(c) / static_cast<double>(f - c);
    double a = 0;
    size_t i = 0;
    size_t k = 1;
    for (uint32_t slot = 0; slot < f; ++slot) {
        out.push_back((*second)[std::min(i, c - 1)]);
        if (static_cast<double>(k) < a) {
            ++i;
            ++k;
        } else {
            a += r;
        }
    }
    *second = std::move(out);
}

bool CSourceBoxCtx::WriteLockMap(uint64_t address, const uint8_t* sector) {
    return SeekDevice(address) && WriteDevice(sector, kSector) && Device()->Flush();
}

// ------------------------------------------------------------------------------------------
// Delete

bool CSourceBoxCtx::FATDelByGroup(const GroupJobInfo* jobs, uint32_t count) {
    if (!m_pOwner) return false;
    if (m_pOwner->GetSourceKind() != kSourceKindCard) {
        const std::vector<JobFileInfo> files = m_pOwner->GetJobFiles();
        m_pOwner->ClosePlayerFile();
        if (files.empty()) return false;
        const bool ok = ForEachPath(
            jobs, count, files, [this] { return IsRunning(); },
            [](const std::string& path) {
                struct stat st;
                // A read-only file is protected: the camera's lock survives the copy to the PC.
                if (::lstat(path.c_str(), &st) == 0 && (st.st_mode & 0222) != 0 &&
                    ::unlink(path.c_str()) == 0)
                    return true;
                kxp::DebugPrint("CSourceBoxCtx::FATDelByGroup Delete %s Failed: %s \n",
                                path.c_str(), std::strerror(errno ? errno : EACCES));
                return false;
            });
        if (!IsRunning()) return false;
        Post(UWM_JOB_DONE);
        return ok;
    }

    QDiskSystem& card = QDiskSystem::Instance();
    uint8_t lockMap[kSector];
    // The lock map is read only once nothing has the card mounted any more: it is written back.
    if (!DismountVolume()) return false;
    if (!SeekDevice(card.GetLockMapAddress()) || !ReadDevice(lockMap, kSector)) return false;
    const std::vector<DirFileEntry> entries = card.GetFileEntries();
    const std::vector<JobFileInfo> files = m_pOwner->GetJobFiles();
    static const uint8_t zero[kSector] = {};
    bool ok = true;
    ForEachFile(jobs, count, files.size(), [&](int64_t i) {
        if (!IsRunning()) return false;
        if (i >= 0) {
            const std::string& name = files[static_cast<size_t>(i)].path;
            DirFileEntry e;
            CardFile file(name);
            if (!FindEntry(entries, name, &e) || !file.IsOpen()) {
                kxp::DebugPrint("CSourceBoxCtx::FATDelByGroup Open File %s Failed...\n",
                                name.c_str());
                ok = false;
                return true;
            }
            // The lock goes only when the recording itself is gone.
            if (!file.WriteAt(0, zero, kSector)) {
                kxp::DebugPrint("CSourceBoxCtx::FATDelByGroup Write File %s Failed...\n",
                                name.c_str());
                ok = false;
                return true;
            }
            uint8_t& lock = lockMap[e.ntReserved * 2u + 1u];
            if (cardlayout::IsProtectedLock(lock)) lock = 0;
        }
        Post(UWM_JOB_PROGRESS);
        return true;
    });
    // The recordings zeroed so far lose their locks even when the job was stopped.
    const bool written = WriteLockMap(card.GetLockMapAddress(), lockMap);
    if (!IsRunning()) return false;
    Post(UWM_JOB_DONE);
    return written && ok;
}

// ------------------------------------------------------------------------------------------
// Unlock

bool CSourceBoxCtx::UnlockByGroup(const GroupJobInfo* jobs, uint32_t count) {
    if (!m_pOwner) return false;
    const int kind = m_pOwner->GetSourceKind();
    const std::vector<JobFileInfo> files = m_pOwner->GetJobFiles();
    if (kind == kSourceKindFiles) {
        if (files.empty()) return false;
        const bool ok = ForEachPath(
            jobs, count, files, [this] { return IsRunning(); },
            [](const std::string& path) {
                // The system attribute lives only on FAT volumes; the hidden one stays.
                int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
                if (fd < 0) return false;
                bool done = true;
                uint32_t attr = 0;
                if (::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attr) == 0 &&
                    (attr & (ATTR_RO | ATTR_SYS))) {
                    attr &= ~uint32_t(ATTR_RO | ATTR_SYS);
                    if (::ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &attr) != 0) done = false;
                }
                struct stat st;
                if (::fstat(fd, &st) != 0 || ((st.st_mode & S_IWUSR) == 0 &&
                                              ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR) != 0)) {
                    kxp::DebugPrint("CSourceBoxCtx::UnlockByGroup %s: %s \n", path.c_str(),
                                    std::strerror(errno));
                    done = false;
                }
                ::close(fd);
                return done;
            });
        if (!IsRunning()) return false;
        Post(UWM_JOB_DONE);
        return ok;
    }
    if (kind != kSourceKindCard) return true;

    QDiskSystem& card = QDiskSystem::Instance();
    uint8_t* lockMap = WorkBuffer();
    if (!lockMap || !DismountVolume() || !SeekDevice(card.GetLockMapAddress()) ||
        !ReadDevice(lockMap, kSector))
        return false;
    const std::vector<DirFileEntry> entries = card.GetFileEntries();
    bool ok = true;
    ForEachFile(jobs, count, files.size(), [&](int64_t i) {
        if (i < 0) return true;
        DirFileEntry e;
        if (!FindEntry(entries, files[static_cast<size_t>(i)].path, &e)) {
            ok = false;
            return true;
        }
        uint8_t& lock = lockMap[e.ntReserved * 2u + 1u];
        if (cardlayout::IsProtectedLock(lock)) lock = 0;
        return true;
    });
    const bool written = WriteLockMap(card.GetLockMapAddress(), lockMap);
    Post(UWM_JOB_DONE);
    return written && ok;
}

// ------------------------------------------------------------------------------------------
// Repair

namespace {

enum class RepairResult { Repaired, Skipped, Failed };

// Walks the chunk heads of a card recording from its first chunk and plans the new index. The
// walk ends at the first head that is neither video nor audio, and never goes past `limit`
// (where the index will be written): it cannot run into the old index or loop on a bad length.
bool PlanRepair(const CSourceBoxCtx& box, CardFile& file, uint64_t limit, uint32_t fps,
                RepairPlan* plan, uint64_t* end) {
    std::vector<AviIndexEntry> second;
    uint64_t cursor = kCardFirstChunkOffset;
    uint8_t head[kSector];
    while (cursor + kSector <= limit) {
        // A stop during the walk leaves the file untouched: nothing is written before it ends.
        if (!box.IsRunning()) return false;
        if (!file.ReadAt(cursor, head, kSector)) return false;
        const uint32_t fcc = GetLE32(head);
        const uint64_t length = GetLE32(head + 4);
        const uint64_t span = (length + 8 + kSector - 1) / kSector * kSector;
        if ((fcc != kFcc00dc && fcc != kFcc01wb) || span > limit - cursor) {
            if (fcc != kFcc00dc && fcc != kFcc01wb)
                kxp::DebugPrint("Not Find AVI_HEADER_VIDEO AND AVI_HEADER_AUDIO\n");
            break;
        }
        const AviIndexEntry entry{fcc, kIndexFlagsRepair,
                                  static_cast<uint32_t>(cursor - kCardMoviTypeOffset),
                                  static_cast<uint32_t>(length)};
        cursor += span;
        if (fcc == kFcc00dc) {
            second.push_back(entry);
            continue;
        }
        if (fps > 20) CSourceBoxCtx::StretchSecond(&second, fps);
        plan->videoFrames += static_cast<uint32_t>(second.size());
        plan->entries.insert(plan->entries.end(), second.begin(), second.end());
        plan->entries.push_back(entry);
        plan->audioBytes += length;
        second.clear();
    }
    // The last video chunk of an interrupted second may be cut short: it stays out of the
    // counted index (a lone one is left out altogether).
    if (second.size() >= 2) {
        plan->entries.insert(plan->entries.end(), second.begin(), second.end());
        plan->videoFrames += static_cast<uint32_t>(second.size()) - 1;
        plan->indexEntries = static_cast<uint32_t>(plan->entries.size()) - 1;
    } else {
        plan->indexEntries = static_cast<uint32_t>(plan->entries.size());
    }
    *end = cursor;
    return true;
}

RepairResult RepairFile(const CSourceBoxCtx& box, const std::string& name, uint32_t fps) {
    CardFile file(name);
    if (!file.IsOpen()) {
        kxp::DebugPrint("CSourceBoxCtx::RepairByGroup Open File %s Failed...\n", name.c_str());
        return RepairResult::Skipped;
    }
    // Every position below assumes the camera's pre-allocated file.
    if (file.Size() < kCardFileSize) return RepairResult::Skipped;

    uint8_t header[kSector];
    if (!file.ReadAt(0, header, kSector)) return RepairResult::Failed;
    // The index goes where readers look for it: behind the movi list the header names. A header
    // that names a place off a sector, inside the first chunk or past the data area would send
    // the index over something else, so such a file is left as it is.
    const uint64_t indexAt = uint64_t(kCardMoviListOffset) + GetLE32(header + 504);
    if (indexAt % kSector != 0 || indexAt < kCardFirstChunkOffset + kSector ||
        indexAt + kSector > kDataLimit) {
        kxp::DebugPrint("CSourceBoxCtx::RepairByGroup %s: movi size %u unusable \n", name.c_str(),
                        GetLE32(header + 504));
        return RepairResult::Skipped;
    }

    RepairPlan plan;
    uint64_t end = 0;
    if (!PlanRepair(box, file, indexAt, fps, &plan, &end)) return RepairResult::Failed;
    const uint64_t indexBytes = 16 + uint64_t(plan.entries.size()) * sizeof(AviIndexEntry);
    const uint64_t indexSpan = (indexBytes + kSector - 1) / kSector * kSector;
    if (indexAt + indexSpan > kDataLimit) return RepairResult::Skipped;

    // Everything is known: write the index, clear the stale blocks, then the counts.
    std::vector<uint8_t> index(indexSpan, 0);
    PutLE32(index.data(), kFcc00dc);
    PutLE32(index.data() + 4, kIndexFlagsRepair);
    PutLE32(index.data() + 8, kFccidx1);
    PutLE32(index.data() + 12, plan.indexEntries * 16u);
    if (!plan.entries.empty())
        std::memcpy(index.data() + 16, plan.entries.data(), plan.entries.size() * 16);
    static const std::vector<uint8_t> zeros(kStaleBlocksBytes, 0);
    if (!file.WriteAt(indexAt, index.data(), static_cast<uint32_t>(indexSpan)) ||
        !file.WriteAt(kStaleBlocksOffset, zeros.data(), kStaleBlocksBytes))
        return RepairResult::Failed;

    PutLE32(header + kCardTotalFramesOffset, plan.videoFrames);
    // An interrupted recording never got the flags of a closed one: its chunks lie on sector
    // boundaries with gaps between them, so readers must go by the index now written.
    PutLE32(header + kCardMainFlagsOffset,
            GetLE32(header + kCardMainFlagsOffset) | kAvifHasIndex | kAvifMustUseIndex);
    PutLE32(header + kCardVideoLengthOffset, plan.videoFrames);
    // The audio stream counts blocks of the wave format; without one, the camera's 32 blocks
    // of a second at its frame rate.
    const uint32_t blockAlign = cardlayout::GetLE16(header + kCardAudioBlockAlignOffset);
    const uint32_t audioLength =
        blockAlign ? static_cast<uint32_t>(plan.audioBytes / blockAlign)
                   : static_cast<uint32_t>(plan.videoFrames / double(fps ? fps : 30) * 32);
    PutLE32(header + kCardAudioLengthOffset, audioLength);
    if (!file.WriteAt(0, header, kSector)) return RepairResult::Failed;
    return RepairResult::Repaired;
}

}  // namespace

bool CSourceBoxCtx::RepairByGroup(const GroupJobInfo* jobs, uint32_t count) {
    if (!m_pOwner) return false;
    // Posted, not sent: the windows may be waiting for this thread in a stop.
    Post(UWM_JOB_PROGRESS);
    if (!DismountVolume()) return false;
    const std::vector<JobFileInfo> files = m_pOwner->GetJobFiles();
    bool ok = true;
    const bool ran = ForEachFile(jobs, count, files.size(), [&](int64_t i) {
        if (!IsRunning()) return false;
        if (i >= 0) {
            const JobFileInfo& f = files[static_cast<size_t>(i)];
            switch (RepairFile(*this, f.path, f.fps)) {
                case RepairResult::Repaired:
                    break;
                case RepairResult::Skipped:
                    ok = false;
                    break;
                case RepairResult::Failed:
                    return false;
            }
        }
        Post(UWM_JOB_PROGRESS);
        return true;
    });
    if (!ran) return false;
    Post(UWM_REPAIR_DONE);
    Post(UWM_JOB_DONE);
    return ok;
}
