// The raw device handle of the card tools and the card password digest.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/disk/DriveMap.h"
#include "platform/disk/MemoryDisk.h"
#include "platform/system/DebugLog.h"
#include "platform/system/Md5.h"
#include "storage/card/CStoReader.h"
#include "storage/card/Cmd5Capi.h"

namespace {

// 64 KiB is 128 sectors of 512 bytes, so the end of the medium is itself a sector boundary and can
// be hit exactly.
constexpr uint64_t kSize = 64 * 1024;

// The memory medium is the single entry in the drive map, so OpenDevice(0) reaches it. Each test
// keeps m_medium as well, to inject faults while the reader has the device open. The drive map and
// the debug sink outlive a test, which is why TearDown empties both.
class RawDevice : public ::testing::Test {
protected:
    void SetUp() override {
        m_medium = kxp::MemoryMedium::Create(kSize);
        kxp::DriveEntry e;
        e.letter = 'M';
        e.memory = m_medium;
        kxp::DriveMap::Instance().SetEntries({e});
    }
    void TearDown() override {
        kxp::DriveMap::Instance().SetEntries({});
        kxp::SetDebugSink({});
    }
    // Taken before and after a refused call, the count shows whether anything was written to the
    // medium.
    size_t Writes() const {
        size_t n = 0;
        for (const auto& r : m_medium->Log()) n += r.kind == kxp::DiskIoRecord::Write;
        return n;
    }
    kxp::MemoryMediumPtr m_medium;
};

TEST_F(RawDevice, SeekBoundsAndRounding) {
    // Declared before the reader so that it outlives it: the sink holds a reference to this
    // string.
    std::string trace;
    kxp::SetDebugSink([&](const std::string& t) { trace += t; });
    CStoReader r;
    ASSERT_TRUE(r.OpenDevice(0));
    // Starts at a value no sector-aligned seek can give, so the check below proves that pos was
    // written.
    uint64_t pos = 1;
    EXPECT_TRUE(r.SeekDevice(kSize, FILE_BEGIN, &pos)) << "the end itself is a position";
    EXPECT_EQ(pos, kSize);
    EXPECT_FALSE(r.SeekDevice(kSize + 512, FILE_BEGIN, &pos));
    EXPECT_EQ(r.DeviceError(), kxp::DiskError::OutOfRange);
    EXPECT_FALSE(r.SeekDevice(~0ull, FILE_BEGIN));
    // Cleared so that the search below sees just the text of the next seek.
    trace.clear();
    EXPECT_TRUE(r.SeekDevice(1000, FILE_BEGIN, &pos));
    // 1000 is rounded down to the sector start at 512, which the trace prints in hex as 200.
    EXPECT_EQ(pos, 512u);
    EXPECT_NE(trace.find("repair address = 200"), std::string::npos) << trace;
    EXPECT_TRUE(r.SeekDevice(512, FILE_CURRENT, &pos));
    EXPECT_EQ(pos, 1024u);
    EXPECT_TRUE(r.SeekDevice(0, FILE_END, &pos));
    EXPECT_EQ(pos, kSize);
    EXPECT_FALSE(r.SeekDevice(512, FILE_END));
    EXPECT_FALSE(r.OpenDevice(0)) << "a second open on an open handle is refused";
}

TEST_F(RawDevice, TransfersMoveOnAndFailedSeeksStopWrites) {
    CStoReader r;
    ASSERT_TRUE(r.OpenDevice(0));
    // Different fill bytes tell the writes apart: 0xBB at 3072 shows that the second write
    // followed the first one's 1024 bytes.
    std::vector<uint8_t> a(1024, 0xAA), b(512, 0xBB), in(1024);
    ASSERT_TRUE(r.SeekDevice(2048));
    ASSERT_TRUE(r.WriteDevice(a.data(), 1024));
    ASSERT_TRUE(r.WriteDevice(b.data(), 512)) << "the position moved on by the first write";
    ASSERT_TRUE(r.SeekDevice(2048 + 1024));
    ASSERT_TRUE(r.ReadDevice(in.data(), 512));
    EXPECT_EQ(in[0], 0xBB);

    // After a failed seek no write may land at the old position.
    size_t before = Writes();
    EXPECT_FALSE(r.SeekDevice(kSize * 2));
    EXPECT_FALSE(r.WriteDevice(a.data(), 512));
    EXPECT_FALSE(r.ReadDevice(in.data(), 512));
    EXPECT_EQ(Writes(), before);
    // Nor after a pulled card failed the size query.
    ASSERT_TRUE(r.SeekDevice(0));
    // The offset 512 is in range, so this seek fails because of the removed card alone. Putting
    // the card back must not revive the position from the earlier good seek; a new seek has to
    // succeed first.
    m_medium->SetRemoved(true);
    EXPECT_FALSE(r.SeekDevice(512));
    m_medium->SetRemoved(false);
    EXPECT_FALSE(r.WriteDevice(a.data(), 512));
    EXPECT_EQ(Writes(), before);

    // Short and unaligned transfers never reach the device.
    ASSERT_TRUE(r.SeekDevice(0));
    EXPECT_FALSE(r.WriteDevice(a.data(), 100));
    // Seeking again makes sure the next refusal comes from the transfer's own size and not from a
    // position lost earlier.
    ASSERT_TRUE(r.SeekDevice(0));
    EXPECT_FALSE(r.ReadDevice(in.data(), 513));
    // One sector is left here, so a read of 1024 bytes would run 512 past the end.
    ASSERT_TRUE(r.SeekDevice(kSize - 512));
    EXPECT_FALSE(r.ReadDevice(in.data(), 1024)) << "runs past the end";
    EXPECT_EQ(Writes(), before);
    // A failed device transfer is a failure.
    ASSERT_TRUE(r.SeekDevice(0));
    // Armed after the seek, so that the fault meets the write.
    m_medium->FailNthIo(1);
    EXPECT_FALSE(r.WriteDevice(a.data(), 512));
    EXPECT_EQ(r.DeviceError(), kxp::DiskError::Io);
    r.CloseDevice();
    EXPECT_FALSE(r.IsDeviceOpen());
    EXPECT_FALSE(r.SeekDevice(0));
    EXPECT_FALSE(r.WriteDevice(a.data(), 512));
}

TEST_F(RawDevice, OpenFailures) {
    CStoReader r;
    EXPECT_FALSE(r.OpenDevice(5)) << "no such physical drive";
    m_medium->SetOpenError(kxp::DiskError::AccessDenied);
    EXPECT_FALSE(r.OpenDevice(0));
    EXPECT_EQ(r.DeviceError(), kxp::DiskError::AccessDenied);
    m_medium->SetOpenError(kxp::DiskError::None);
    m_medium->SetReadOnly(true);
    ASSERT_TRUE(r.OpenDevice(0)) << "a write-protected card still opens";
    EXPECT_TRUE(r.IsDeviceReadOnly());
    uint8_t s[512] = {};
    ASSERT_TRUE(r.SeekDevice(0));
    EXPECT_TRUE(r.ReadDevice(s, 512));
    // Back to a valid position, so that write protection is the reason left for the write to fail.
    ASSERT_TRUE(r.SeekDevice(0));
    EXPECT_FALSE(r.WriteDevice(s, 512));
}

// Hashes exact bytes, so the tests below check how text is turned into bytes. The literal digests
// check the hash itself.
std::string Md5Of(const std::string& bytes) {
    kxp::Md5Digest d;
    kxp::Md5(bytes.data(), bytes.size(), &d);
    return kxp::Md5Hex(d);
}

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

TEST(Cmd5Capi, DigestForms) {
    Cmd5Capi md5;
    EXPECT_EQ(md5.HashAnsi(u""), u"d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5.HashAnsi(u"abc"), u"900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5.HashAnsi(u"1234"), Wide(Md5Of("1234")));
    // Latin-1 characters are one byte each.
    EXPECT_EQ(md5.HashAnsi(u"p\u00e9"), Wide(Md5Of("p\xe9")));
    // The wide form hashes the first N bytes of the UTF-16 text.
    EXPECT_EQ(md5.HashWide(u"abc"), Wide(Md5Of(std::string("a\0b", 3))));
    // Four characters take eight bytes, but four are hashed: a, 0, b, 0. The explicit length keeps
    // the zeros, which would otherwise end the string.
    EXPECT_EQ(md5.HashWide(u"abcd"), Wide(Md5Of(std::string("a\0b\0", 4))));
    EXPECT_EQ(md5.HashWide(u""), Wide(Md5Of("")));
    EXPECT_TRUE(Cmd5Capi::IsDigest(md5.Result()));
    // No 8-bit form: an error text that no stored digest equals.
    const std::u16string& bad = md5.HashAnsi(u"pass\u20ac");
    // U+20AC is above 0xFF and has no single Latin-1 byte, unlike U+00E9 above.
    EXPECT_FALSE(Cmd5Capi::IsDigest(bad));
    EXPECT_EQ(bad, u"Error hashing data");
}

}  // namespace
