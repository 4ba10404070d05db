#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "storage/recording/RecordingFormat.h"
#include "storage/stream/DiskFileIO.h"
#include "storage/stream/RC5.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

class DiskFileIOTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.Path().empty()); }

    std::string Put(const std::string& name, const Bytes& bytes) {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    static Bytes Get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    kxtest::TempDir dir;
};

// The start of a recording as the camera's exporter lays it out, then filler.
Bytes PlainRecording(size_t size) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 131 + 7);
    std::memcpy(b.data(), "RIFF", 4);
    uint32_t riffSize = uint32_t(size - 8);
    std::memcpy(b.data() + 4, &riffSize, 4);
    std::memcpy(b.data() + 8, "AVI LIST", 8);
    return b;
}

// Enciphers the way the exporter does: the mark over "RIFF", then RC5 over bytes 8-327.
Bytes Encipher(const Bytes& plain, const char* key) {
    Bytes b = plain;
    WriteEncipheredMark(kRc5Mark, b.data());
    RC5 rc5;
    EXPECT_TRUE(rc5.SetKey(key));
    EXPECT_EQ(rc5.Encrypt(plain.data() + 8, kRc5WindowLength, b.data() + 8), kRc5WindowLength);
    return b;
}

// Opens an enciphered file the way the recording reader does: the plain head first, then the
// window over [0, 328) with the plain "RIFF" and size put into its first 8 bytes.
void OpenDeciphered(DiskFileIO& io, const std::string& path, const char* key) {
    ASSERT_NE(io.Open(path.c_str(), "rb"), nullptr);
    uint8_t head[8];
    ASSERT_EQ(io.Read(head, 8), 8u);
    ASSERT_TRUE(io.SetCipher(kCipherRc5, key));
    ASSERT_EQ(io.LoadCryptWindow1(0, kRc5WindowLength, 8), kRc5WindowLength);
    EXPECT_EQ(io.Tell(), 328);
    uint8_t* w = io.GetCryptWindow1();
    ASSERT_NE(w, nullptr);
    std::memcpy(w, "RIFF", 4);
    std::memcpy(w + 4, head + 4, 4);
}

}  // namespace

TEST_F(DiskFileIOTest, EncipheredFileReadsAsPlainThroughTheWindow) {
    const Bytes plain = PlainRecording(1000);
    const std::string path = Put("enc.avi", Encipher(plain, "drive safe"));
    EXPECT_EQ(EncipheredMark(Get(path).data()), kRc5Mark);
    EXPECT_EQ(MarkWindowLength(kRc5Mark), kRc5WindowLength);

    DiskFileIO io;
    OpenDeciphered(io, path, "drive safe");
    EXPECT_TRUE(IsPasswordCheckRight(io.GetCryptWindow1() + 8));

    // Reads before, across and after the window [0, 328), and the boundary bytes.
    struct Case {
        int64_t at;
        uint32_t count;
    } cases[] = {{0, 12},  {0, 328},  {0, 1000}, {4, 8},     {320, 8}, {320, 9},
                 {327, 1}, {327, 10}, {328, 20}, {500, 500}, {100, 50}};
    for (const Case& c : cases) {
        Bytes got(c.count);
        ASSERT_EQ(io.Seek(c.at, kSeekSet), c.at);
        ASSERT_EQ(io.Read(got.data(), c.count), c.count) << c.at << "+" << c.count;
        EXPECT_EQ(got, Bytes(plain.begin() + c.at, plain.begin() + c.at + c.count))
            << c.at << "+" << c.count;
        EXPECT_EQ(io.Tell(), c.at + c.count);
    }
    // Sequential reads continue where the window left off.
    ASSERT_EQ(io.Seek(0, kSeekSet), 0);
    Bytes a(300), b(300);
    ASSERT_EQ(io.Read(a.data(), 300), 300u);
    ASSERT_EQ(io.Read(b.data(), 300), 300u);
    EXPECT_EQ(b, Bytes(plain.begin() + 300, plain.begin() + 600));

    // Past the end of the file a read fails.
    ASSERT_EQ(io.Seek(900, kSeekSet), 900);
    Bytes tail(200);
    EXPECT_EQ(io.Read(tail.data(), 200), 0u);
}

TEST_F(DiskFileIOTest, WrongKeyIsDetectedByTheCheckText) {
    const std::string path = Put("enc.avi", Encipher(PlainRecording(600), "right"));
    struct Case {
        const char* key;
        bool opens;
    } cases[] = {
        {"right", true},
        {"wrong", false},
        {"righT", false},
        {"righ", false},
        {"rightt", false},
        // The schedule skips the first character, so stored files open with any first one.
        {"Right", true},
        {"xight", true},
    };
    for (const Case& c : cases) {
        DiskFileIO io;
        OpenDeciphered(io, path, c.key);
        EXPECT_EQ(IsPasswordCheckRight(io.GetCryptWindow1() + 8), c.opens) << c.key;
    }
}

TEST_F(DiskFileIOTest, EncryptRegionWritesWhatTheExporterWrites) {
    const Bytes plain = PlainRecording(700);
    const std::string path = Put("out.avi", plain);
    DiskFileIO io;
    ASSERT_NE(io.Open(path.c_str(), "r+b"), nullptr);
    EXPECT_EQ(io.EncryptRegion(8, 320), 0) << "no cipher yet";
    ASSERT_TRUE(io.SetCipher(kCipherRc5, "export"));
    EXPECT_EQ(io.EncryptRegion(8, kRc5WindowLength), int64_t(kRc5WindowLength));
    EXPECT_EQ(io.WindowOffset(0), 8);
    EXPECT_EQ(io.WindowLength(0), kRc5WindowLength);
    uint8_t mark[4];
    WriteEncipheredMark(kRc5Mark, mark);
    ASSERT_EQ(io.Seek(0, kSeekSet), 0);
    ASSERT_EQ(io.Write(mark, 4), 4);
    io.Close();
    EXPECT_EQ(Get(path), Encipher(plain, "export"));
}

TEST_F(DiskFileIOTest, FailedWritesAreReported) {
    const std::string path = Put("ro.avi", PlainRecording(400));
    DiskFileIO io;
    ASSERT_NE(io.Open(path.c_str(), "rb"), nullptr);
    uint8_t byte = 1;
    EXPECT_EQ(io.Write(&byte, 0), 0) << "nothing to write";
    EXPECT_EQ(io.Write(&byte, 1), -1);
    ASSERT_TRUE(io.SetCipher(kCipherRc5, "k"));
    EXPECT_EQ(io.EncryptRegion(8, 320), -1);
    EXPECT_EQ(io.GetCryptWindow1(), nullptr) << "no window claims bytes the file lacks";
    io.Close();
    EXPECT_EQ(Get(path), PlainRecording(400));

    // A full disk shows only when the stream is flushed.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full not available";
    DiskFileIO full;
    ASSERT_NE(full.Open("/dev/full", "wb"), nullptr);
    Bytes block(100, 0xAB);
    EXPECT_EQ(full.Write(block.data(), 100), -1);
}

TEST_F(DiskFileIOTest, StreamBasics) {
    const std::string path = Put("f.bin", PlainRecording(500));
    DiskFileIO io;
    EXPECT_EQ(io.Seek(0, kSeekSet), -1) << "no file";
    EXPECT_EQ(io.Position(kPositionSize), -1);
    EXPECT_EQ(io.Tell(), -1);
    EXPECT_EQ(io.Close(), 0);
    EXPECT_EQ(io.Open((dir / "missing").c_str(), "rb"), nullptr);
    EXPECT_FALSE(io.IsOpen());

    ASSERT_NE(io.Open(path.c_str(), "r+b"), nullptr);
    ASSERT_EQ(io.Seek(123, kSeekSet), 123);
    EXPECT_EQ(io.Position(kPositionSize), 500);
    EXPECT_EQ(io.Position(0), 123);
    EXPECT_EQ(io.Seek(-23, kSeekCur), 100);
    EXPECT_EQ(io.Seek(-100, kSeekEnd), 400);
    EXPECT_EQ(io.Seek(0, 7), -1) << "unknown whence";

    // A read followed by a write at the same place, as the repair jobs do.
    uint8_t four[4];
    ASSERT_EQ(io.Seek(0, kSeekSet), 0);
    ASSERT_EQ(io.Read(four, 4), 4u);
    ASSERT_EQ(io.Write("WXYZ", 4), 4);
    EXPECT_EQ(io.Tell(), 8);

    // One cipher object per type; an unknown type leaves none.
    ASSERT_TRUE(io.SetCipher(kCipherRc5, "a"));
    CryptoI* first = io.GetCipher();
    ASSERT_TRUE(io.SetCipher(kCipherRc5, "bb"));
    EXPECT_EQ(io.GetCipher(), first);
    EXPECT_STREQ(first->GetKey(), "bb");
    EXPECT_FALSE(io.SetCipher(kCipherRc5, "")) << "an empty key text is refused";
    EXPECT_FALSE(io.SetCipher(2, "bb"));
    EXPECT_EQ(io.GetCipher(), nullptr);

    // Closing drops the window: after reopening, reads come from the file.
    ASSERT_TRUE(io.SetCipher(kCipherRc5, "k"));
    ASSERT_EQ(io.LoadCryptWindow1(0, 64, 8), 64u);
    EXPECT_EQ(io.LoadCryptWindow1(400, 200, 0), 0u) << "past the end of the file";
    EXPECT_EQ(io.GetCryptWindow1(), nullptr);
    ASSERT_EQ(io.LoadCryptWindow1(0, 64, 8), 64u);
    EXPECT_EQ(io.Close(), 0);
    ASSERT_NE(io.Open(path.c_str(), "rb"), nullptr);
    EXPECT_EQ(io.GetCryptWindow1(), nullptr);
    EXPECT_EQ(io.GetCipher(), nullptr);
    uint8_t head[8];
    ASSERT_EQ(io.Read(head, 8), 8u);
    EXPECT_EQ(std::memcmp(head + 4, "WXYZ", 4), 0);
}

// Window 2 is laid over window 1; the caller's head bytes of a window read as zeros until set.
TEST_F(DiskFileIOTest, SecondWindowAndUnfilledHead) {
    const Bytes plain = PlainRecording(256);
    Bytes file = plain;
    RC5 rc5;
    ASSERT_TRUE(rc5.SetKey("two"));
    ASSERT_EQ(rc5.Encrypt(plain.data() + 16, 64, file.data() + 16), 64u);
    const std::string path = Put("w2.bin", file);

    DiskFileIO io;
    ASSERT_NE(io.Open(path.c_str(), "rb"), nullptr);
    ASSERT_TRUE(io.SetCipher(kCipherRc5, "two"));
    ASSERT_EQ(io.LoadCryptWindow1(8, 64, 8), 64u);  // [8, 80), head [8, 16)
    ASSERT_EQ(io.LoadCryptWindow2(40, 8, 8), 8u);   // [40, 56), head [40, 48)
    Bytes before(8);                                // ends exactly at window 1's first byte
    ASSERT_EQ(io.Seek(0, kSeekSet), 0);
    ASSERT_EQ(io.Read(before.data(), 8), 8u);
    EXPECT_EQ(before, Bytes(plain.begin(), plain.begin() + 8));
    Bytes got(100);
    ASSERT_EQ(io.Seek(0, kSeekSet), 0);
    ASSERT_EQ(io.Read(got.data(), 100), 100u);
    Bytes want(plain.begin(), plain.begin() + 100);
    std::fill(want.begin() + 8, want.begin() + 16, 0);
    std::fill(want.begin() + 40, want.begin() + 48, 0);
    EXPECT_EQ(got, want);
}

// Recordings and card images pass 4 GiB; offsets must not be cut to 32 bits.
TEST_F(DiskFileIOTest, OffsetsBeyondFourGiB) {
    const std::string path = (dir / "big.bin").string();
    const int64_t far = (int64_t(5) << 30) + 3;
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    if (truncate(path.c_str(), far + 16) != 0) GTEST_SKIP() << "no sparse 5 GiB file here";
    DiskFileIO io;
    ASSERT_NE(io.Open(path.c_str(), "r+b"), nullptr);
    EXPECT_EQ(io.Position(kPositionSize), far + 16);
    ASSERT_EQ(io.Seek(far, kSeekSet), far);
    ASSERT_EQ(io.Write("far!", 4), 4);
    EXPECT_EQ(io.Tell(), far + 4);
    ASSERT_EQ(io.Seek(-8, kSeekCur), far - 4);
    uint8_t got[8];
    ASSERT_EQ(io.Read(got, 8), 8u);
    EXPECT_EQ(std::memcmp(got + 4, "far!", 4), 0);
}

namespace {

int Shell(const std::string& command) {
    return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str());
}

}  // namespace

// An AVI made by ffmpeg, enciphered as the exporter does it, is no AVI to ffprobe; read back
// through the deciphered window it is the original file again.
TEST_F(DiskFileIOTest, FfmpegRecordingSurvivesEncipherAndWindowRead) {
    if (Shell("command -v ffmpeg && command -v ffprobe") != 0)
        GTEST_SKIP() << "ffmpeg not installed";
    const std::string original = (dir / "orig.avi").string();
    ASSERT_EQ(
        Shell("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=5 -frames:v 3 -c:v mjpeg "
              "-y " +
              original),
        0);
    const Bytes plain = Get(original);
    ASSERT_GT(plain.size(), 400u);
    ASSERT_EQ(std::memcmp(plain.data() + 8, kPasswordCheck, 8), 0);

    const std::string enc = Put("enc.avi", plain);
    {
        DiskFileIO io;
        ASSERT_NE(io.Open(enc.c_str(), "r+b"), nullptr);
        ASSERT_TRUE(io.SetCipher(kCipherRc5, "ffmpeg pass"));
        ASSERT_EQ(io.EncryptRegion(8, kRc5WindowLength), int64_t(kRc5WindowLength));
        uint8_t mark[4];
        WriteEncipheredMark(kRc5Mark, mark);
        ASSERT_EQ(io.Seek(0, kSeekSet), 0);
        ASSERT_EQ(io.Write(mark, 4), 4);
    }
    EXPECT_NE(Shell("ffprobe -v error " + enc), 0) << "an enciphered file must not read as AVI";

    DiskFileIO io;
    OpenDeciphered(io, enc, "ffmpeg pass");
    ASSERT_TRUE(IsPasswordCheckRight(io.GetCryptWindow1() + 8));
    Bytes back(plain.size());
    ASSERT_EQ(io.Seek(0, kSeekSet), 0);
    ASSERT_EQ(io.Read(back.data(), uint32_t(back.size())), back.size());
    EXPECT_EQ(back, plain);
    const std::string restored = Put("restored.avi", back);
    EXPECT_EQ(Shell("ffprobe -v error -count_frames " + restored), 0);
}

// Writing behind: the stream's size and the file's bytes come out as with every write flushed,
// and a disk that cannot take the bytes fails the close at the latest.
TEST_F(DiskFileIOTest, WriteBehindKeepsSizeAndReportsAFullDiskAtClose) {
    const std::string path = (dir / "behind.bin").string();
    DiskFileIO io;
    io.SetWriteBehind(true);
    ASSERT_NE(io.Open(path.c_str(), "w+b"), nullptr);
    Bytes a(3000, 0x11), b(200, 0x22);
    ASSERT_EQ(io.Write(a.data(), uint32_t(a.size())), 3000);
    EXPECT_EQ(io.Position(kPositionSize), 3000) << "the size counts what is still behind";
    ASSERT_EQ(io.Seek(100, kSeekSet), 100);
    ASSERT_EQ(io.Write(b.data(), uint32_t(b.size())), 200);
    uint8_t back[4] = {};
    ASSERT_EQ(io.Seek(298, kSeekSet), 298);
    ASSERT_EQ(io.Read(back, 4), 4u);
    EXPECT_EQ(back[0], 0x22);
    EXPECT_EQ(back[2], 0x11);
    EXPECT_EQ(io.Close(), 0);
    Bytes expected = a;
    std::fill(expected.begin() + 100, expected.begin() + 300, 0x22);
    EXPECT_EQ(Get(path), expected);

    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full not available";
    DiskFileIO full;
    full.SetWriteBehind(true);
    ASSERT_NE(full.Open("/dev/full", "wb"), nullptr);
    Bytes block(100, 0xAB);
    full.Write(block.data(), 100);  // may be taken into the buffer
    EXPECT_NE(full.Close(), 0);
}
