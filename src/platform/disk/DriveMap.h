#pragma once
// The drive map of the stand-in layer. Linux has no drive letters, so the map makes them: first
// the entries of KXPLAY_DRIVES ("E=/path/card.img;F=/dev/sdc", image files or block devices),
// then the removable disks that sysfs shows (removable = 1, or mmcblk* names), lettered from D:
// upward; A: is never given out and fixed disks are never offered. The physical drive number of
// an entry is its index in the map. "\\.\PhysicalDriveN" and "\\.\X:" (also "X:", "X:\") resolve
// through the map.
//
// A camera card has no partition table, so its volume is the whole disk (partition 0); a card
// with a partition table uses its first partition as the volume (partition 1). The physical
// drive is always the whole disk.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk/CardMounts.h"
#include "platform/disk/MemoryDisk.h"
#include "platform/disk/RawDisk.h"

namespace kxp {

struct DriveEntry {
    char letter = 0;         // 'B'..'Z', upper case
    int physical = -1;       // index in the map
    int partition = 0;       // 0 = the whole disk is the volume, 1 = its first partition
    std::string diskPath;    // image file or whole-disk node ("/dev/sdc"); empty for memory
    std::string volumePath;  // the volume: the disk itself or its first partition
    bool removable = true;   // only removable disks are ever in the map
    bool isImage = false;    // image files and memory disks have no mounts
    MemoryMediumPtr memory;  // set for a memory disk (tests)
    std::string mountPoint;  // where the kernel had the volume mounted when the map was built
};

// What IOCTL_STORAGE_GET_DEVICE_NUMBER and the geometry query give for a volume.
struct DriveInfo {
    int physical = -1;
    int partition = 0;
    uint64_t sizeBytes = 0;  // of the whole disk
};

class DriveMap {
public:
    // The process's map, built from the environment and sysfs on first use.
    static DriveMap& Instance();

    // Builds the map again from KXPLAY_DRIVES and sysfs (the source dialog refreshes its lists).
    void Reload();
    // Tests: the map becomes exactly these entries (their physical numbers are set by position).
    void SetEntries(std::vector<DriveEntry> entries);

    std::vector<DriveEntry> Entries() const;
    std::optional<DriveEntry> ByLetter(char letter) const;
    std::optional<DriveEntry> ByPhysical(int physical) const;
    // "\\.\PhysicalDrive3", "\\.\E:", "E:", "E:\" (letters in either case).
    std::optional<DriveEntry> Resolve(const std::string& devicePath) const;

    // The drive whose volume is mounted at the longest mount point that contains path (a folder
    // of recordings on a card that the kernel mounted).
    std::optional<DriveEntry> ByMountedPath(const std::string& path) const;

    // Volume query of a letter: physical drive, partition and the whole disk's size. False when
    // the letter is not in the map or the disk does not answer (err says why).
    bool QueryDrive(char letter, DriveInfo* info, DiskError* err = nullptr) const;

    // Opens the whole disk behind a physical drive number.
    RawDiskPtr OpenPhysical(int physical, DiskAccess access, DiskError* err,
                            bool directIo = false) const;
    // Opens what a device path names: the whole disk for "\\.\PhysicalDriveN", the volume for a
    // letter (for a card without partition table the two are the same).
    RawDiskPtr OpenPath(const std::string& devicePath, DiskAccess access, DiskError* err) const;

    // Parses a KXPLAY_DRIVES text; entries with a bad letter (A:, not a letter, used twice) or
    // an empty path are left out. Exposed for tests.
    static std::vector<DriveEntry> ParseDriveList(const std::string& text);

private:
    DriveMap() = default;
    static std::vector<DriveEntry> Discover();
    void Number();

    mutable std::mutex m_lock;
    bool m_loaded = false;
    std::vector<DriveEntry> m_entries;
};

// The standard Windows path of a physical drive number: "\\.\PhysicalDrive" + number.
std::string PhysicalDrivePath(int physical);

// --- real disks (no-ops for image files and memory disks); their mounts: CardMounts.h ---

// The whole-disk node of a partition node ("/dev/sdc1" -> "/dev/sdc"); the node itself when it
// is a whole disk or not a block device.
std::string WholeDiskOf(const std::string& node);
// Flushes, asks the kernel to re-read the partition table and to eject the medium; best effort.
void EjectDisk(const DriveEntry& drive);

}  // namespace kxp
