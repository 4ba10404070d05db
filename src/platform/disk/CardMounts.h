#pragma once
// Mounts that read a card. The camera's card carries two FAT volumes that any system recognises:
// the boot-area volume at the start of the disk and the card volume at 128 MiB. Whoever has one
// of them mounted (the desktop's automounter, a loop device set up at the volume's offset, a
// FUSE driver) holds a cached view of sectors that our raw writes change; its next write-back
// would put the old sectors back over the camera's files. So before raw writes every such mount
// is found and unmounted, and when one cannot go, nothing is written.
//
// What reads a card: the card's own device (a block device, or the image file of a card image),
// the whole disk's partitions, every loop device whose backing file is one of these (or the
// image file), every device that the kernel lists as a holder of one of them (device mapper),
// and again everything built on those. A mount reads the card when its device is one of them,
// or when its source names one of them (FUSE mounts name their device or file there).
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kxp {

// How the kernel knows a card: a block device by its number, an image file by its inode.
struct CardId {
    bool isBlock = false;
    dev_t rdev = 0;  // block device
    dev_t dev = 0;   // image file: its file system and inode
    ino_t ino = 0;
};

std::optional<CardId> CardIdOfPath(const std::string& path);
std::optional<CardId> CardIdOfFd(int fd);

struct CardMount {
    std::string point;   // mount point
    std::string source;  // what the mount names as its source ("/dev/loop3", "fusefat")
    std::string type;    // file-system type ("vfat", "fuseblk", "fuse.fusefat")
};

// Every mount that reads the card, in the order of the mount table.
std::vector<CardMount> MountsReadingCard(const CardId& card);
// Unmounts every mount that reads the card, the latest first. False when one stays, with the
// system's reason ("/media/card: Device or resource busy") and its errno.
bool UnmountCard(const CardId& card, std::string* error, int* errnum = nullptr);

// Mount points of a whole-disk node and of its partitions, from /proc/self/mountinfo (where the
// kernel has the card's volumes mounted as file systems of its own).
std::vector<std::string> MountPointsOfDisk(const std::string& diskNode);

// Tells whether the mount table may have changed: true on the first call (and always where the
// table cannot be watched), then only after a mount or unmount in this process's namespace. One
// cheap poll per call, so a writer can ask before every write.
class MountTableWatch {
public:
    MountTableWatch() = default;
    ~MountTableWatch();
    MountTableWatch(const MountTableWatch&) = delete;
    MountTableWatch& operator=(const MountTableWatch&) = delete;
    bool Changed();

private:
    int m_fd = -1;
};

}  // namespace kxp
