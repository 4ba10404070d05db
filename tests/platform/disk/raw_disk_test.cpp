#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/disk/CardMounts.h"
#include "platform/disk/DriveMap.h"
#include "platform/disk/MemoryDisk.h"
#include "platform/disk/RawDisk.h"
#include "platform/system/Md5.h"
#include "support/DiskTestTools.h"

using kxp::DiskAccess;
using kxp::DiskError;

namespace {

constexpr uint64_t kDiskBytes = 1 << 20;

// The same checks run on every backend: a memory disk, an image file and a loop device.
class RawDiskBackends : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(disktest::MakeSparseImage(m_dir.File("disk.img"), kDiskBytes));
        DiskError err = DiskError::Io;
        switch (GetParam()) {
            case 0:
                m_medium = kxp::MemoryMedium::Create(kDiskBytes);
                m_disk = m_medium->Open(DiskAccess::ReadWrite, &err);
                break;
            case 1:
                m_disk = kxp::OpenImageFile(m_dir.File("disk.img"), DiskAccess::ReadWrite, &err);
                break;
            case 2:
                m_loop = std::make_unique<disktest::LoopDevice>(m_dir.File("disk.img"));
                if (m_loop->Path().empty()) GTEST_SKIP() << m_loop->Reason();
                m_disk = kxp::OpenBlockDevice(m_loop->Path(), DiskAccess::ReadWrite, &err);
                break;
        }
        ASSERT_TRUE(m_disk) << kxp::DiskErrorText(err);
        EXPECT_EQ(err, DiskError::None);
    }

    kxtest::TempDir m_dir;
    std::unique_ptr<disktest::LoopDevice> m_loop;
    kxp::MemoryMediumPtr m_medium;
    kxp::RawDiskPtr m_disk;
};

TEST_P(RawDiskBackends, RefusesUnalignedShortAndOutOfRangeTransfers) {
    std::vector<uint8_t> buf(4096, 0xA5);
    ASSERT_TRUE(m_disk->WriteAt(0, buf.data(), 4096));
    const struct {
        uint64_t offset;
        size_t count;
        DiskError why;
    } cases[] = {
        {1, 512, DiskError::Unaligned},
        {510, 512, DiskError::Unaligned},
        {512, 511, DiskError::Unaligned},
        {512, 513, DiskError::Unaligned},
        {0, 0, DiskError::Unaligned},
        {0, 8, DiskError::Unaligned},
        {kDiskBytes, 512, DiskError::OutOfRange},
        {kDiskBytes - 512, 1024, DiskError::OutOfRange},
        {kDiskBytes + 512, 512, DiskError::OutOfRange},
        {~0ull - 511, 512, DiskError::OutOfRange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " count " << c.count);
        std::vector<uint8_t> in(c.count + 1024, 0x11);
        EXPECT_FALSE(m_disk->ReadAt(c.offset, in.data(), c.count));
        EXPECT_EQ(m_disk->LastError(), c.why);
        EXPECT_EQ(in[0], 0x11) << "a refused read must not fill the buffer";
        EXPECT_FALSE(m_disk->WriteAt(c.offset, in.data(), c.count));
        EXPECT_EQ(m_disk->LastError(), c.why);
    }
    // Nothing refused reached the disk: the first 4 KiB are as written, the rest zero.
    std::vector<uint8_t> back(8192);
    ASSERT_TRUE(m_disk->ReadAt(0, back.data(), back.size()));
    for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], i < 4096 ? 0xA5 : 0) << i;
    // The last sector is addressable; the whole disk in one go too.
    EXPECT_TRUE(m_disk->WriteAt(kDiskBytes - 512, buf.data(), 512));
    std::vector<uint8_t> all(kDiskBytes);
    EXPECT_TRUE(m_disk->ReadAt(0, all.data(), all.size()));
    EXPECT_TRUE(m_disk->Flush());
    uint64_t size = 0;
    ASSERT_TRUE(m_disk->QuerySize(&size));
    EXPECT_EQ(size, kDiskBytes);
}

TEST_P(RawDiskBackends, RevokedHandleFailsEverything) {
    std::vector<uint8_t> buf(512, 1);
    m_disk->Revoke();
    uint64_t size = 0;
    EXPECT_FALSE(m_disk->ReadAt(0, buf.data(), 512));
    EXPECT_FALSE(m_disk->WriteAt(0, buf.data(), 512));
    EXPECT_FALSE(m_disk->Flush());
    EXPECT_FALSE(m_disk->QuerySize(&size));
    EXPECT_EQ(m_disk->LastError(), DiskError::Revoked);
}

std::string BackendName(const ::testing::TestParamInfo<int>& info) {
    static const char* const kNames[] = {"Memory", "ImageFile", "LoopDevice"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(All, RawDiskBackends, ::testing::Values(0, 1, 2), BackendName);

TEST(RawDisk, DirectHandleTakesAnyBuffer) {
    kxtest::TempDir dir;
    std::string image = dir.File("direct.img");
    ASSERT_TRUE(disktest::MakeSparseImage(image, kDiskBytes));
    disktest::LoopDevice loop(image);
    if (loop.Path().empty()) GTEST_SKIP() << loop.Reason();
    DiskError err;
    auto disk = kxp::OpenBlockDevice(loop.Path(), DiskAccess::ReadWrite, &err, true);
    ASSERT_TRUE(disk);
    EXPECT_TRUE(disk->IsDirect()) << "loop devices take O_DIRECT";
    // A buffer off any page boundary still moves exactly its bytes.
    std::vector<uint8_t> raw(8192 + 1);
    uint8_t* odd = raw.data() + 1;
    for (int i = 0; i < 4096; ++i) odd[i] = static_cast<uint8_t>(i * 3);
    ASSERT_TRUE(disk->WriteAt(4096, odd, 4096));
    std::vector<uint8_t> back(4096 + 7);
    ASSERT_TRUE(disk->ReadAt(4096, back.data() + 7, 4096));
    EXPECT_EQ(std::memcmp(back.data() + 7, odd, 4096), 0);
    EXPECT_TRUE(disk->DropCache());
    disk.reset();
    EXPECT_EQ(disktest::ReadFileBytes(image, 4096 + 5, 1)[0], static_cast<uint8_t>(15));
}

TEST(RawDisk, WriteProtectedCardOpensForReadingOnly) {
    kxtest::TempDir dir;
    std::string image = dir.File("ro.img");
    ASSERT_TRUE(disktest::MakeSparseImage(image, kDiskBytes));
    std::vector<uint8_t> buf(512, 7);

    auto medium = kxp::MemoryMedium::Create(kDiskBytes);
    medium->SetReadOnly(true);
    std::vector<kxp::RawDiskPtr> disks;
    DiskError err;
    disks.push_back(medium->Open(DiskAccess::ReadWrite, &err));
    disktest::LoopDevice loop(image, true);
    if (loop.Path().empty()) {
        std::printf("read-only loop device not checked: %s\n", loop.Reason().c_str());
    } else {
        disks.push_back(kxp::OpenBlockDevice(loop.Path(), DiskAccess::ReadWrite, &err));
    }
    // A handle opened for reading refuses writes whatever the medium.
    disks.push_back(kxp::OpenImageFile(image, DiskAccess::Read, &err));
    for (auto& d : disks) {
        ASSERT_TRUE(d);
        SCOPED_TRACE(d->Path());
        EXPECT_TRUE(d->IsReadOnly());
        EXPECT_TRUE(d->ReadAt(0, buf.data(), 512));
        EXPECT_FALSE(d->WriteAt(0, buf.data(), 512));
        EXPECT_EQ(d->LastError(), DiskError::ReadOnly);
    }
    EXPECT_EQ(disktest::ReadFileBytes(image, 0, 1)[0], 0);
}

TEST(RawDisk, OpenFailuresSayWhy) {
    DiskError err = DiskError::None;
    EXPECT_FALSE(kxp::OpenImageFile("/nonexistent/card.img", DiskAccess::Read, &err));
    EXPECT_EQ(err, DiskError::NotFound);
    EXPECT_FALSE(kxp::OpenBlockDevice("/dev/null", DiskAccess::Read, &err)) << "not a block device";
    auto medium = kxp::MemoryMedium::Create(kDiskBytes);
    medium->SetOpenError(DiskError::AccessDenied);
    EXPECT_FALSE(medium->Open(DiskAccess::ReadWrite, &err));
    EXPECT_EQ(err, DiskError::AccessDenied);
    if (::geteuid() == 0) return;  // root opens anything: the permission case needs a user
    kxtest::TempDir dir;
    ASSERT_TRUE(disktest::MakeSparseImage(dir.File("x.img"), kDiskBytes));
    ::chmod(dir.File("x.img").c_str(), 0);
    EXPECT_FALSE(kxp::OpenImageFile(dir.File("x.img"), DiskAccess::Read, &err));
    EXPECT_EQ(err, DiskError::AccessDenied);
}

TEST(MemoryDisk, FaultInjectionRemovalAndLog) {
    auto medium = kxp::MemoryMedium::Create(kDiskBytes);
    DiskError err;
    auto a = medium->Open(DiskAccess::ReadWrite, &err);
    auto b = medium->Open(DiskAccess::ReadWrite, &err);
    std::vector<uint8_t> buf(1024, 0x5A), in(1024);
    ASSERT_TRUE(a->WriteAt(512, buf.data(), 1024));
    ASSERT_TRUE(b->ReadAt(512, in.data(), 1024)) << "two handles share one medium";
    EXPECT_EQ(in, buf);

    medium->FailNthIo(2);
    EXPECT_TRUE(a->ReadAt(0, in.data(), 512));
    EXPECT_FALSE(b->WriteAt(0, buf.data(), 512));
    EXPECT_EQ(b->LastError(), DiskError::Io);
    EXPECT_TRUE(a->ReadAt(0, in.data(), 512)) << "only the Nth fails";
    EXPECT_EQ(in[0], 0) << "the failed write changed nothing";

    medium->FailNthIo(1, true);
    EXPECT_FALSE(a->ReadAt(0, in.data(), 512));
    EXPECT_FALSE(a->ReadAt(0, in.data(), 512));
    medium->FailNthIo(0);
    EXPECT_TRUE(a->ReadAt(0, in.data(), 512));

    medium->SetRemoved(true);
    uint64_t size;
    EXPECT_FALSE(a->QuerySize(&size));
    EXPECT_FALSE(a->ReadAt(0, in.data(), 512));
    EXPECT_EQ(a->LastError(), DiskError::NotFound);
    EXPECT_FALSE(medium->Open(DiskAccess::Read, &err));
    EXPECT_EQ(err, DiskError::NotFound);
    medium->SetRemoved(false);

    auto log = medium->Log();
    ASSERT_EQ(log.size(), 8u);  // refused requests never reach the medium and are not logged
    EXPECT_EQ(log[0].kind, kxp::DiskIoRecord::Write);
    EXPECT_EQ(log[0].offset, 512u);
    EXPECT_EQ(log[0].count, 1024u);
    EXPECT_FALSE(log[3].ok);
    EXPECT_TRUE(log[4].ok);
    EXPECT_FALSE(log[5].ok);
}

TEST(DriveMap, ParsesTheDriveListAndResolvesPaths) {
    auto entries = kxp::DriveMap::ParseDriveList(
        " e=/img/a.img ; A=/img/floppy.img;F:=/img/b.img;E=/img/dup.img;G=;7=/x;H=/img/c.img;junk");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].letter, 'E');
    EXPECT_EQ(entries[0].diskPath, "/img/a.img");
    EXPECT_TRUE(entries[0].isImage);
    EXPECT_EQ(entries[0].partition, 0);
    EXPECT_EQ(entries[1].letter, 'F');
    EXPECT_EQ(entries[2].letter, 'H');

    auto medium = kxp::MemoryMedium::Create(kDiskBytes * 4);
    kxp::DriveEntry mem;
    mem.letter = 'K';
    mem.memory = medium;
    entries.push_back(mem);
    kxp::DriveMap& map = kxp::DriveMap::Instance();
    map.SetEntries(entries);
    EXPECT_EQ(map.Resolve("\\\\.\\PhysicalDrive3")->letter, 'K');
    EXPECT_EQ(map.Resolve("\\\\.\\physicaldrive0")->letter, 'E');
    EXPECT_EQ(map.Resolve("\\\\.\\k:")->physical, 3);
    EXPECT_EQ(map.Resolve("F:\\")->physical, 1);
    EXPECT_EQ(map.Resolve("h:")->physical, 2);
    for (const char* bad :
         {"\\\\.\\PhysicalDrive4", "\\\\.\\PhysicalDrive", "\\\\.\\PhysicalDrive-1",
          "\\\\.\\PhysicalDrive1x", "Z:", "\\\\.\\A:", "E", "/dev/sda"}) {
        EXPECT_FALSE(map.Resolve(bad)) << bad;
    }
    kxp::DriveInfo info;
    ASSERT_TRUE(map.QueryDrive('k', &info));
    EXPECT_EQ(info.physical, 3);
    EXPECT_EQ(info.partition, 0);
    EXPECT_EQ(info.sizeBytes, kDiskBytes * 4);
    DiskError err;
    EXPECT_FALSE(map.QueryDrive('E', &info, &err)) << "the image does not exist";
    EXPECT_EQ(err, DiskError::NotFound);
    EXPECT_TRUE(map.OpenPath("\\\\.\\K:", DiskAccess::Read, &err));
    medium->SetRemoved(true);
    EXPECT_FALSE(map.QueryDrive('K', &info, &err));
    EXPECT_FALSE(map.OpenPhysical(3, DiskAccess::Read, &err));
    map.SetEntries({});
}

TEST(DriveMap, FixedDisksAreNeverOffered) {
    // Whatever fixed disk this machine has (its system disk among them), a list naming it does
    // not make it a drive.
    for (const char* name : {"vda", "sda", "nvme0n1", "xvda"}) {
        std::string node = std::string("/dev/") + name;
        struct stat st;
        if (::stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
        std::string removable =
            disktest::Run(std::string("cat /sys/block/") + name + "/removable").output;
        if (removable.rfind("1", 0) == 0) continue;
        EXPECT_TRUE(kxp::DriveMap::ParseDriveList("E=" + node).empty()) << node;
    }
    kxtest::TempDir dir;
    ASSERT_TRUE(disktest::MakeSparseImage(dir.File("l.img"), kDiskBytes));
    disktest::LoopDevice loop(dir.File("l.img"));
    if (loop.Path().empty()) return;
    auto listed = kxp::DriveMap::ParseDriveList("E=" + loop.Path());
    ASSERT_EQ(listed.size(), 1u) << "a loop device stands for a card image";
    EXPECT_FALSE(listed[0].isImage);
    EXPECT_EQ(listed[0].diskPath, loop.Path());
}

TEST(DriveMap, DiscoveryOffersOnlyRemovableDisksFromD) {
    setenv("KXPLAY_DRIVES", "D=/img/a.img;A=/img/b.img", 1);
    kxp::DriveMap& map = kxp::DriveMap::Instance();
    map.Reload();
    unsetenv("KXPLAY_DRIVES");
    auto entries = map.Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].letter, 'D');
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        EXPECT_EQ(e.physical, static_cast<int>(i));
        EXPECT_NE(e.letter, 'A');
        if (i == 0) continue;
        // Whatever sysfs offers here must be removable and lettered after D:.
        EXPECT_GT(e.letter, 'D');
        std::string name = e.diskPath.substr(5);
        EXPECT_NE(name.rfind("loop", 0), 0u) << "loop devices are not removable";
    }
    map.SetEntries({});
}

TEST(Md5, KnownVectors) {
    const struct {
        const char* text;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        kxp::Md5Digest d;
        ASSERT_TRUE(kxp::Md5(c.text, std::strlen(c.text), &d));
        EXPECT_EQ(kxp::Md5Hex(d), c.hex) << c.text;
    }
}

// With the kernel's mount of a disk in place, every raw write unmounts it first, wherever on the
// card it lands, and is refused when the mount cannot go.
TEST(RawDisk, WritesUnmountTheDiskOrAreRefused) {
    kxtest::TempDir dir;
    disktest::MountedCard card(dir, 130ull << 20);
    if (card.Device().empty()) GTEST_SKIP() << card.Reason();
    const std::string image = card.Image(), mnt = card.MountPoint(), device = card.Device();
    ASSERT_EQ(kxp::MountPointsOfDisk(device).size(), 1u);
    // The drive map knows where a listed disk is mounted, and which drive holds a folder.
    setenv("KXPLAY_DRIVES", ("G=" + device).c_str(), 1);
    kxp::DriveMap::Instance().Reload();
    unsetenv("KXPLAY_DRIVES");
    auto g = kxp::DriveMap::Instance().ByLetter('G');
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->isImage);
    EXPECT_EQ(g->mountPoint, mnt);
    auto holder = kxp::DriveMap::Instance().ByMountedPath(mnt + "/lost+found");
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->letter, 'G');
    EXPECT_FALSE(kxp::DriveMap::Instance().ByMountedPath(mnt + "x/file"));
    kxp::DriveMap::Instance().SetEntries({});

    DiskError err;
    auto disk = kxp::OpenBlockDevice(device, DiskAccess::ReadWrite, &err);
    ASSERT_TRUE(disk);
    std::vector<uint8_t> buf(512, 0xC3);
    const uint64_t at = 125ull << 20;  // far behind anything the mounted volume uses
    // A busy mount cannot go: the write is refused with the system's reason, nothing lands.
    {
        int busy = ::open((mnt + "/lost+found").c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(busy, 0);
        std::vector<uint8_t> before = disktest::ReadFileBytes(image, at, 512);
        EXPECT_FALSE(disk->WriteAt(at, buf.data(), 512));
        EXPECT_EQ(disk->LastError(), DiskError::Mounted);
        EXPECT_EQ(disk->LastErrno(), EBUSY);
        EXPECT_FALSE(disk->PrepareForWrites());
        ::close(busy);
        disk->Flush();
        EXPECT_EQ(disktest::ReadFileBytes(image, at, 512), before);
        EXPECT_EQ(kxp::MountPointsOfDisk(device).size(), 1u);
    }
    // Once it can go, it goes, and the write follows.
    EXPECT_TRUE(disk->WriteAt(at, buf.data(), 512));
    EXPECT_TRUE(kxp::MountPointsOfDisk(device).empty());
    disk->Flush();
    EXPECT_EQ(disktest::ReadFileBytes(image, at, 512), buf);
    // A read-only handle writes nothing and leaves mounts alone.
    auto reader = kxp::OpenBlockDevice(device, DiskAccess::Read, &err);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->PrepareForWrites());
    EXPECT_FALSE(reader->WriteAt(at, buf.data(), 512));
    EXPECT_EQ(reader->LastError(), DiskError::ReadOnly);
}

// The card's volume at 128 MiB, mounted through a loop device set up at its offset: over the card's
// image file, over the card's own loop device, and (a card in the PC's format) the image file
// mounted directly by a FUSE driver that names it as its source. A write anywhere on the card
// takes the mount down first; a busy mount refuses the write and keeps the card as it was.
TEST(CardMounts, VolumeMountedAtItsOffsetGoesBeforeAnyWrite) {
    for (const char* tool : {"mkfs.fat", "fusefat"})
        if (!disktest::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    enum class Card { Image, LoopDevice, PcFormattedImage };
    for (Card kind : {Card::Image, Card::LoopDevice, Card::PcFormattedImage}) {
        SCOPED_TRACE(static_cast<int>(kind));
        kxtest::TempDir dir;
        const std::string image = dir.File("card.img");
        ASSERT_TRUE(disktest::MakeSparseImage(image, 200ull << 20));
        const bool pc = kind == Card::PcFormattedImage;
        ASSERT_EQ(disktest::Run("mkfs.fat -F 32 " + std::string(pc ? "" : "--offset=262144 ") +
                                "'" + image + "' " + (pc ? "" : "73728"))
                      .status,
                  0);
        std::unique_ptr<disktest::LoopDevice> cardLoop;
        std::string card = image;
        if (kind == Card::LoopDevice) {
            cardLoop = std::make_unique<disktest::LoopDevice>(image);
            if (cardLoop->Path().empty()) GTEST_SKIP() << cardLoop->Reason();
            card = cardLoop->Path();
        }
        std::unique_ptr<disktest::MountedCardVolume> volume;
        std::unique_ptr<disktest::Mount> fuse;
        std::string point;
        if (pc) {
            point = dir.File("pc-mnt");
            ::mkdir(point.c_str(), 0700);
            if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
            auto r = disktest::Run("fusefat -o rw+,fsname='" + image + "' '" + image + "' '" +
                                   point + "'");
            ASSERT_EQ(r.status, 0) << r.output;
        } else {
            volume = std::make_unique<disktest::MountedCardVolume>(dir, card);
            if (volume->Device().empty()) GTEST_SKIP() << volume->Reason();
            point = volume->MountPoint();
        }
        // Unmounted whatever happens below.
        struct Cleanup {
            std::string point;
            ~Cleanup() {
                if (!point.empty()) disktest::Run("umount '" + point + "'");
            }
        } cleanup{pc ? point : std::string()};

        const auto id = kxp::CardIdOfPath(card);
        ASSERT_TRUE(id);
        const auto mounts = kxp::MountsReadingCard(*id);
        ASSERT_EQ(mounts.size(), 1u);
        EXPECT_EQ(mounts[0].point, point);
        DiskError err;
        auto disk = kxp::OpenDiskPath(card, DiskAccess::ReadWrite, &err);
        ASSERT_TRUE(disk);
        std::vector<uint8_t> buf(512, 0x5A);
        const uint64_t at = 64 << 20;  // not in the mounted volume: it is the card that counts
        const std::vector<uint8_t> before = disktest::ReadFileBytes(image, at, 512);

        int busy = ::open(point.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(busy, 0);
        EXPECT_FALSE(disk->WriteAt(at, buf.data(), 512));
        EXPECT_EQ(disk->LastError(), DiskError::Mounted);
        EXPECT_EQ(disk->LastErrno(), EBUSY);
        EXPECT_EQ(kxp::MountsReadingCard(*id).size(), 1u);
        ::close(busy);
        disk->Flush();
        EXPECT_EQ(disktest::ReadFileBytes(image, at, 512), before);

        ASSERT_TRUE(disk->WriteAt(at, buf.data(), 512)) << kxp::DiskErrorText(disk->LastError());
        EXPECT_TRUE(kxp::MountsReadingCard(*id).empty());
        EXPECT_TRUE(disk->Flush());
        EXPECT_EQ(disktest::ReadFileBytes(image, at, 512), buf);
    }
}

// The mount table is read again only after it changed.
TEST(CardMounts, MountTableWatchSeesMounts) {
    kxp::MountTableWatch watch;
    EXPECT_TRUE(watch.Changed()) << "the first answer";
    EXPECT_FALSE(watch.Changed());
    kxtest::TempDir dir;
    disktest::MountedCard card(dir, 8ull << 20);
    if (card.Device().empty()) GTEST_SKIP() << card.Reason();
    EXPECT_TRUE(watch.Changed()) << "a mount";
    EXPECT_FALSE(watch.Changed());
}

}  // namespace
