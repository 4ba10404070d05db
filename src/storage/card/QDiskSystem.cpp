#include "storage/card/QDiskSystem.h"

#include <cstring>

#include "platform/disk/DriveMap.h"
#include "platform/system/Clock.h"
#include "platform/system/DebugLog.h"

using namespace cardlayout;

namespace {
constexpr int kPollSleeps = 16;  // one probe every 16 x 100 ms
constexpr uint32_t kPollSleepMs = 100;

// The entry's name as the directory holds it ("PICT0003AVI"), up to its first zero byte.
std::string RawEntryName(const DirFileEntry& e) {
    const char* p = e.name;
    size_t n = 0;
    while (n < sizeof(e.name) + sizeof(e.ext) && p[n] != 0) ++n;
    return std::string(p, n);
}
}  // namespace

QDiskSystem::QDiskSystem() {
    // The drive map must outlive the card system: a poll thread still probing while the
    // process ends reaches the drive through it.
    kxp::DriveMap::Instance();
}

QDiskSystem::~QDiskSystem() {
    Close();
}

QDiskSystem& QDiskSystem::Instance() {
    static QDiskSystem system;
    return system;
}

bool QDiskSystem::ReadSectorAt(uint64_t address, uint8_t* buffer, uint32_t count) {
    return SeekDevice(address) && ReadDevice(buffer, count);
}

int QDiskSystem::FailInit(int code, const char* trace) {
    kxp::DebugTrace("%s", trace);
    CloseDevice();
    m_physical.store(-1);
    return code;
}

int QDiskSystem::Init(char16_t letter, int mode) {
    if (IsOpen()) Close();
    const char shown = static_cast<char>(letter);

    int physical = -1;
    int partition = -1;
    if (GetDriveInfo(letter, &physical, &partition) != 0) {
        kxp::DebugTrace("QDiskSystem::Init() - Open drive %c failed \n", shown);
        return -1;
    }
    m_letter = letter;
    m_partition = partition;
    kxp::DebugTrace("QDiskSystem::Init() - Open drive %c , Physical ID %d , Partition ID %d \n",
                    shown, physical, partition);

    if (mode != 1) {
        QDiskFileIO probe;
        m_mediumId.store(probe.OpenDevice(physical, kxp::DiskAccess::Read) ? probe.DeviceMediumId()
                                                                           : 0);
        probe.CloseDevice();
        m_physical.store(physical);
        StartPoll();
        return 0;
    }

    CloseDevice();
    // The card system itself only reads the card.
    if (!OpenDevice(physical, kxp::DiskAccess::Read)) {
        kxp::DebugTrace("QDiskSystem::Init() - Open Physical ID %d failed \n", physical);
        return m_openError == kxp::DiskError::AccessDenied ? -8 : -2;
    }
    m_mediumId.store(DeviceMediumId());
    m_physical.store(physical);

    if (LoadMBR() != 0) return FailInit(-3, "QDiskSystem::Init() - Load MBR failed \n");
    if (LoadVBR() != 0) return FailInit(-4, "QDiskSystem::Init() - Load VBR failed \n");
    if (!CheckDiskLabel()) return FailInit(-5, "QDiskSystem::Init() - Not KX Disk Format \n");
    if (LoadFileEntry() != 0)
        return FailInit(-6, "QDiskSystem::Init() - Load file entry failed \n");

    StartPoll();
    // The own handle is given back once the card is read: a handle held open for the life of
    // the source would keep a detached loop device bound, and its removal would go unnoticed.
    // LoadFileEntry opens it again when it is called alone.
    CloseDevice();
    return 0;
}

void QDiskSystem::StartPoll() {
    if (m_pollEnabled.load() && !Start())
        kxp::DebugTrace("QDiskSystem::Init() - card poll not started \n");
}

int QDiskSystem::GetDriveInfo(char16_t letter, int* physical, int* partition) {
    if (letter == 0 || letter > 0x7F) return -1;
    kxp::DriveInfo info;
    if (!kxp::DriveMap::Instance().QueryDrive(static_cast<char>(letter), &info)) return -1;
    if (physical) *physical = info.physical;
    if (partition) *partition = info.partition;
    m_cardSectors = info.sizeBytes / kSector;
    return 0;
}

int QDiskSystem::LoadMBR() {
    if (!HasDevice()) return -1;
    if (!ReadSectorAt(0, m_mbr, kSector)) {
        kxp::DebugTrace("QDiskSystem::LoadMBR() - Read MBR data failed \n");
        CloseDevice();
        return -1;
    }
    if (!HasBootSignature(m_mbr)) {
        kxp::DebugTrace("QDiskSystem::LoadMBR() - Signature !=0xAA55 \n");
        return -1;
    }
    return 0;
}

int QDiskSystem::LoadVBR() {
    if (!HasDevice()) return -1;
    if (!ReadSectorAt(0, m_firstBoot, kSector)) {
        kxp::DebugTrace("QDiskSystem::LoadVBR() - Read first partition failed 1\n");
        CloseDevice();
        return -1;
    }
    if (!HasBootSignature(m_firstBoot)) {
        kxp::DebugTrace("QDiskSystem::LoadVBR() - Signature != 0xAA55 \n");
        return -1;
    }
    if (FirstBootSectorIndex(m_firstBoot) == 1) {
        if (!ReadSectorAt(kSector, m_firstBoot, kSector)) {
            kxp::DebugTrace("QDiskSystem::LoadVBR() - Read First Partition Failed 2\n");
            CloseDevice();
            return -1;
        }
        if (!HasBootSignature(m_firstBoot)) {
            kxp::DebugTrace("QDiskSystem::LoadVBR() - Signature != 0xAA55 \n");
            return -1;
        }
    }
    m_firstBootClass = BootSectorClass(m_firstBoot);
    if (m_firstBootClass == '0') {
        kxp::DebugTrace("QDiskSystem::LoadVBR() - Unknown File System Type 1\n");
        return -1;
    }

    if (!ReadSectorAt(kCardVolumeOffset, m_cardVolumeBoot, kSector)) {
        kxp::DebugTrace("QDiskSystem::LoadVBR() - Read Second Partition Failed \n");
        CloseDevice();
        return -1;
    }
    m_cardVolumeClass = CardVolumeClass(m_cardVolumeBoot);
    if (m_cardVolumeClass == '0') {
        kxp::DebugTrace("QDiskSystem::LoadVBR() - Unknown File System Type 2\n");
        return -1;
    }
    if (!HasBootSignature(m_cardVolumeBoot)) {
        kxp::DebugTrace("QDiskSystem::LoadVBR() - Signature != 0xAA55 \n");
        m_cardVolumeClass = '0';
        return -1;
    }
    return 0;
}

bool QDiskSystem::CheckDiskLabel() {
    if (!IsOpen()) return false;
    return HasCameraLabel(m_firstBoot, m_firstBootClass);
}

uint64_t QDiskSystem::GetRootDirOffset() {
    return RootOffsetOf(m_cardVolumeBoot, m_cardVolumeClass);
}

int QDiskSystem::LoadFileEntry() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (HasDevice()) return LoadFileEntryLocked();
    // Called alone (after a job changed the card): borrow a handle for the reads.
    const int physical = m_physical.load();
    if (physical < 0 || !OpenDevice(physical, kxp::DiskAccess::Read)) return -1;
    const int result = LoadFileEntryLocked();
    CloseDevice();
    return result;
}

int QDiskSystem::LoadFileEntryLocked() {
    m_entries.clear();
    const uint64_t offset = GetRootDirOffset();
    if (offset == 0) {
        kxp::DebugTrace("QDiskSystem::LoadFileEntry() - Get VBR Size 0 \n");
        return -1;
    }
    const uint64_t root = kCardVolumeOffset + offset;

    uint8_t directory[kDirectoryBytes];
    if (!ReadSectorAt(root, directory, sizeof directory)) {
        kxp::DebugTrace("QDiskSystem::LoadFileEntry() - Read File Entry Failed \n");
        CloseDevice();
        return -1;
    }
    m_rootAddress = root;
    for (uint32_t i = 0; i < kDirectoryBytes / kDirEntryBytes; ++i) {
        DirFileEntry e;
        std::memcpy(&e, directory + i * kDirEntryBytes, sizeof e);
        if (IsRecordingAttribute(e.attr)) m_entries.push_back(e);
    }

    uint8_t lockMap[kSector];
    if (!ReadSectorAt(root + kLockMapOffset, lockMap, kSector)) {
        kxp::DebugTrace("QDiskSystem::LoadFileEntry() - Read Lock Map Failed \n");
        std::memset(lockMap, 0, sizeof lockMap);
    }
    for (size_t k = 0; k < m_entries.size(); ++k) {
        DirFileEntry& e = m_entries[k];
        e.attr = lockMap[2 * k + 1];
        e.ntReserved = static_cast<uint8_t>(k);
        e.writeDate = lockMap[2 * k];
    }
    SeekDevice(0);
    return 0;
}

int QDiskSystem::OpenEntry(const char* name, QDiskFileIO* stream, char mode) {
    if (!name || !stream || stream == this) return -1;
    std::lock_guard<std::mutex> lock(m_lock);
    const int physical = m_physical.load();
    if (m_entries.empty() || physical < 0) return -1;

    const DirFileEntry* found = nullptr;
    for (const DirFileEntry& e : m_entries) {
        if (std::strncmp(RawEntryName(e).c_str(), name, 8) == 0) {
            found = &e;
            break;
        }
    }
    if (!found) return -1;

    // Recording addresses count in clusters of 32 KiB from the root cluster of a FAT32 volume;
    // on any other volume they would point at the wrong sectors.
    if (m_cardVolumeClass != '3' || m_cardVolumeBoot[13] != kCardSectorsPerCluster) {
        kxp::DebugTrace("QDiskSystem::OpenEntry() - card volume clusters are not 32 KiB \n");
        return -1;
    }
    // The extent comes from the card: it must lie behind the root cluster and inside the card,
    // or a read would return foreign bytes and a write would hit the FAT or the directory.
    const uint32_t cluster = FirstClusterOf(*found);
    const uint32_t size = found->size;
    const uint64_t cardBytes = m_cardSectors * kSector;
    if (cluster < kFirstFileCluster) {
        kxp::DebugTrace("QDiskSystem::OpenEntry() - %.8s first cluster %u \n", name, cluster);
        return -1;
    }
    const uint64_t base = ClusterAddress(m_rootAddress, cluster);
    if (base > cardBytes || size > cardBytes - base) {
        kxp::DebugTrace("QDiskSystem::OpenEntry() - %.8s lies outside the card \n", name);
        return -1;
    }

    const kxp::DiskAccess access = mode == 'w' ? kxp::DiskAccess::ReadWrite : kxp::DiskAccess::Read;
    if (!stream->OpenDevice(physical, access)) return -1;
    stream->SetExtent(base, size);
    m_openList.push_back(IO_LIST{stream, mode == 'w' ? 'w' : 'r'});
    stream->SetOwner(this);
    return 0;
}

int QDiskSystem::CloseFile(QDiskFileIO* stream) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_openList.begin(); it != m_openList.end(); ++it) {
        if (it->stream == stream) {
            m_openList.erase(it);
            break;
        }
    }
    return 0;
}

int QDiskSystem::Close() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Other threads own these streams: their handles are revoked, never closed under them.
        for (IO_LIST& io : m_openList) {
            io.stream->RevokeDevice();
            io.stream->SetOwner(nullptr);
        }
        m_openList.clear();
        m_physical.store(-1);
    }
    StopThread();
    CloseDevice();
    return 0;
}

std::vector<DirFileEntry> QDiskSystem::GetFileEntries() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entries;
}

uint64_t QDiskSystem::GetRootAddress() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_rootAddress;
}

size_t QDiskSystem::OpenFileCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_openList.size();
}

int QDiskSystem::Run() {
    for (;;) {
        for (int i = 0; i < kPollSleeps; ++i) {
            if (IsStopRequested()) return 0;
            kxp::Sleep(kPollSleepMs);
        }
        if (IsStopRequested()) return 0;
        const int physical = m_physical.load();
        if (physical < 0) continue;

        // Probe with a stream of its own, read-only: a write-protected card is still a card.
        QDiskFileIO probe;
        uint8_t sector[kSector];
        bool answered = probe.OpenDevice(physical, kxp::DiskAccess::Read) && probe.SeekDevice(0) &&
                        probe.ReadDevice(sector, kSector);
        // Another medium behind the same drive is not the card that was read.
        const uint64_t was = m_mediumId.load();
        const uint64_t now = answered ? probe.DeviceMediumId() : 0;
        if (answered && was != 0 && now != 0 && now != was) {
            kxp::DebugTrace("QDiskSystem::Run() - drive %d holds another medium \n", physical);
            answered = false;
        }
        probe.CloseDevice();
        if (answered) continue;
        // A card closed meanwhile is not a card removed.
        if (IsStopRequested() || m_physical.load() != physical) return 0;
        kxp::DebugTrace("QDiskSystem::Run() - drive %d stopped answering \n", physical);
        if (CardRemovedCallback callback = m_removedCallback.load()) callback(1);
        return 0;
    }
}
