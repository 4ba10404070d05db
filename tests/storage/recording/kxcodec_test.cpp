// Private data of recordings: the trailing chunks of PC files (KXAVICodec) and the fixed blocks
// and header fields of card files (KXCardAVICodec, over a stream that serves a card file's bytes).
#include <gtest/gtest.h>

#include <map>

#include "storage/ReaderTestUtil.h"
#include "storage/recording/KXAVICodec.h"
#include "storage/recording/KXCardAVICodec.h"

using namespace readertest;

namespace {

using Bytes = std::vector<uint8_t>;

// Takes an object's memory as it stands, so T has to be a plain struct or number without pointers
// to follow.
template <typename T>
Bytes AsBytes(const T& v) {
    auto* p = reinterpret_cast<const uint8_t*>(&v);
    return Bytes(p, p + sizeof v);
}

// Adds 13 a byte, modulo 256. As 13 is odd, a value returns only after 256 bytes, and a block read
// from a slightly wrong offset does not match.
Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13);
    return b;
}

// Copies without taking ownership, so the caller still frees the block. Null gives an empty vector
// whatever n says, and a missing block then fails its comparison instead of crashing.
Bytes Take(const void* block, uint32_t n) {
    auto* p = static_cast<const uint8_t*>(block);
    return p ? Bytes(p, p + n) : Bytes();
}

// ---------------------------------------------------------------------------------------------
// PC files

class PcCodec : public ::testing::Test {
protected:
    // For qiff just the first byte changes, from R to Q. The path is the same each time, so a
    // second call in a test would write over the first file.
    std::filesystem::path Recording(bool qiff = false) {
        AviBuilder b({});
        b.Seconds(2);
        auto bytes = b.Build();
        if (qiff) bytes[0] = 'Q';
        auto path = m_dir / "rec.avi";
        WriteAll(path, bytes);
        return path;
    }
    // Appends the private chunks through the codec's writer stream.
    void Append(const std::filesystem::path& path, const std::function<void(KXAVICodec&)>& write) {
        // This codec is not opened for reading. Only its writer stream is used, which is where the
        // Write calls in the callback go.
        KXAVICodec codec;
        // "r+b" keeps the recording, where a "w" mode would empty it. The seek to the end then
        // puts the chunks behind it.
        ASSERT_TRUE(codec.WriterStream()->Open(path.c_str(), "r+b"));
        ASSERT_GE(codec.WriterStream()->Seek(0, kSeekEnd), 0);
        write(codec);
        codec.WriterStream()->Close();
    }
    // googletest builds a new fixture for each test, so no test sees another's recording.
    TempDir m_dir;
};

// A round trip through two codec objects: one appends four kinds of private data, and a second
// one, opened on the finished file, must return the same bytes and lengths.
TEST_F(PcCodec, WrittenPrivateChunksReadBack) {
    auto path = Recording();
    const Bytes gps = Pattern(3 * 32, 1), gs = Pattern(5 * 8, 2), iq = Pattern(2 * 24, 3);
    // The length in a header equals the byte count of its data: 5 x 8 = 40 here and 2 x 24 = 48
    // for the image-quality records.
    GSensorHeader gh{uint32_t(gs.size()), {1, 2, 3}};
    IqHeader ih{kFccKXIQ, uint32_t(iq.size()), {9, 8, 7, 6}};
    // Zeroed, so the fields not set here have known values in the comparison after reading.
    KXAviHeader header{};
    std::memcpy(header.version, "0500", 4);
    header.totalFrames = 60;
    Append(path, [&](KXAVICodec& c) {
        EXPECT_EQ(c.WriteGpsData(gps.data(), uint32_t(gps.size())), 0);
        EXPECT_EQ(c.WriteGSensorData(gs.data(), uint32_t(gs.size()), &gh), 0);
        EXPECT_EQ(c.WriteIqData(iq.data(), uint32_t(iq.size()), &ih), 0);
        EXPECT_EQ(c.WriteHeader(header, 0), 0);
    });

    KXAVICodec codec;
    ASSERT_EQ(codec.Open(path.c_str(), false), 0);  // private data needs no parsing
    uint32_t n = 0;
    // n receives the length in bytes, not in records. The buffer goes back through FreeData, as do
    // the others read below.
    GpsRecord* g = codec.ReadGpsData(&n);
    EXPECT_EQ(Take(g, n), gps);
    codec.FreeData(g);
    GSensorHeader gotGh;
    GSENSOR_VALENTRY* s = codec.ReadGSensorData(&n, &gotGh);
    EXPECT_EQ(Take(s, n), gs);
    EXPECT_EQ(AsBytes(gotGh), AsBytes(gh));
    codec.FreeData(s);
    IqHeader gotIh;
    pack_iq_info2* q = codec.ReadIqData(&n, &gotIh);
    EXPECT_EQ(Take(q, n), iq);
    EXPECT_EQ(AsBytes(gotIh), AsBytes(ih));
    codec.FreeData(q);
    KXAviHeader* h = codec.ReadHeader(&n);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(n, 72u);
    EXPECT_EQ(AsBytes(*h), AsBytes(header));
    codec.FreeData(h);
    uint8_t* none = nullptr;
    // ReadBlock adds nothing for a PC file: it returns the length passed in, 17, and leaves the
    // pointer null.
    EXPECT_EQ(codec.ReadBlock(&none, 17, 'g', 5), 17u);
    EXPECT_EQ(none, nullptr);
}

TEST_F(PcCodec, MissingOrForeignChunks) {
    auto path = Recording();
    const Bytes gs = Pattern(16, 4);
    Bytes shortHeader = Pattern(36, 5);
    std::memcpy(shortHeader.data(), "0400", 4);
    KXAviHeader oemHeader{};
    std::memcpy(oemHeader.version, "0500", 4);
    // The code picks the chunk id. Its high byte is added to 'h' and its low byte to '1', so
    // 0x0102 gives 'h' + 1 = 'i' and '1' + 2 = '3'.
    oemHeader.oemCode = 0x0102;
    Append(path, [&](KXAVICodec& c) {
        c.WriteGSensorData(gs.data(), uint32_t(gs.size()), nullptr);  // no "gsrh"
        c.WriteHeader(oemHeader, 0x0102);                             // "kxi3"
        c.WriteChunk(MakeFourcc("kxh0"), uint32_t(shortHeader.size()), shortHeader.data());
    });

    KXAVICodec codec;
    ASSERT_EQ(codec.Open(path.c_str(), false), 0);
    uint32_t n = 7;
    GSensorHeader gh;
    // Filled with other bytes first, so the zeros checked below must come from ReadGSensorData. A
    // missing header chunk clears the header but does not hide the data.
    std::memset(&gh, 0xEE, sizeof gh);
    GSENSOR_VALENTRY* s = codec.ReadGSensorData(&n, &gh);
    EXPECT_EQ(Take(s, n), gs);
    EXPECT_EQ(AsBytes(gh), Bytes(7, 0));
    codec.FreeData(s);
    EXPECT_EQ(codec.ReadGpsData(&n), nullptr);
    // n still held the 16 of the read before, so a missing chunk sets it to 0.
    EXPECT_EQ(n, 0u);
    IqHeader ih;
    EXPECT_EQ(codec.ReadIqData(&n, &ih), nullptr);
    EXPECT_EQ(AsBytes(ih), Bytes(12, 0));

    // The header under the OEM code's own id is found only with that code configured.
    EXPECT_EQ(codec.ReadHeader(&n), nullptr);
    codec.SetOemCode(0x0102);
    KXAviHeader* h = codec.ReadHeader(&n);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->oemCode, 0x0102u);
    codec.FreeData(h);
    // A shorter, older header comes in a whole record with its own length.
    codec.SetOemCode(0x00FF);  // "kx" 'h' + 0, '1' + 0xFF = "kxh0"
    // The sum wraps in a byte: 0x31 + 0xFF = 0x130 is cut to 0x30, the character '0'.
    h = codec.ReadHeader(&n);
    ASSERT_NE(h, nullptr);
    // n is the stored length, while the buffer is a full 72-byte record. The 36 bytes behind the
    // old header are zero, so a caller that looks at later fields finds zeros there.
    EXPECT_EQ(n, 36u);
    EXPECT_EQ(Take(h, 36), shortHeader);
    EXPECT_EQ(Take(reinterpret_cast<uint8_t*>(h) + 36, 36), Bytes(36, 0));
    codec.FreeData(h);
}

TEST_F(PcCodec, QiffFilesHaveNoReadableChunksAndLengthsAreBounded) {
    auto path = Recording(true);
    const Bytes gps = Pattern(32, 6);
    Append(path, [&](KXAVICodec& c) { c.WriteGpsData(gps.data(), uint32_t(gps.size())); });
    {
        KXAVICodec codec;
        // Opening a QIFF file succeeds; it is the chunk lookup that comes back empty.
        ASSERT_EQ(codec.Open(path.c_str(), false), 0);
        uint32_t n = 1;
        EXPECT_EQ(codec.ReadGpsData(&n), nullptr);
        EXPECT_EQ(n, 0u);
    }
    // A trailing chunk longer than the file is not read.
    auto bytes = ReadAll(path);
    bytes[0] = 'R';
    // The file ends with 32 data bytes, and the 4 bytes before them are the chunk's length. With
    // the mark set back to R above, the refusal now comes from the length alone.
    StoreLe32(0xFFFFFF00, &bytes[bytes.size() - 32 - 4]);
    WriteAll(path, bytes);
    KXAVICodec codec;
    ASSERT_EQ(codec.Open(path.c_str(), false), 0);
    uint32_t n = 1;
    EXPECT_EQ(codec.ReadGpsData(&n), nullptr);
}

TEST_F(PcCodec, UserRecordsOfEveryAudioChunk) {
    auto path = Recording();
    KXAVICodec codec;
    // Parsed this time, unlike in the tests above, because the records belong to the audio chunks.
    ASSERT_EQ(codec.Open(path.c_str(), true), 0);
    UserRecordEntry* table = nullptr;
    uint8_t* data = nullptr;
    uint32_t tableBytes = 0, dataBytes = 0;
    ASSERT_EQ(codec.ReadUserRecords(&table, &tableBytes, &data, &dataBytes), 0);
    ASSERT_EQ(tableBytes, 2 * sizeof(UserRecordEntry));
    EXPECT_EQ(table[0].audioEntry, 0u);
    EXPECT_EQ(table[1].audioEntry, 1u);
    // The records share one data block. The first takes bytes 0 to 3, so the second starts at 4.
    EXPECT_EQ(table[1].offset, 4u);
    EXPECT_EQ(table[1].length, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), dataBytes), "sec0sec1");
    // The caller owns both buffers and releases them with std::free, not FreeData.
    std::free(table);
    std::free(data);
    EXPECT_EQ(codec.ReadUserRecords(nullptr, &tableBytes, &data, &dataBytes), -1);
}

// ---------------------------------------------------------------------------------------------
// Card files

// A card file's bytes: 128 MiB of zeros with the patches a test puts in.
class CardFile : public FileIOInstance {
public:
    // The size bounds Seek and is what Position reports; Read does not look at it.
    explicit CardFile(uint64_t size = kCardFileSize) : m_size(size) {}
    // Patches are keyed by their start, so a second Put at the same address replaces the first
    // whole, even when it is shorter. Where two patches overlap, the one that starts higher wins,
    // because Read applies them in address order.
    void Put(uint64_t at, const Bytes& bytes) { m_patches[at] = bytes; }
    void Put32(uint64_t at, uint32_t v) { Put(at, AsBytes(v)); }

    // Name and mode are ignored, and the stream serves as its own handle.
    void* Open(const char*, const char*) override { return m_open = true, this; }
    uint32_t Read(void* buffer, uint32_t count) override {
        auto* out = static_cast<uint8_t*>(buffer);
        // Zeros first, then the part of each patch that falls in the range. The full count is
        // delivered even past the end, so a codec cannot notice the end of the file by a short
        // read and has to check lengths itself.
        std::memset(out, 0, count);
        for (const auto& [at, bytes] : m_patches)
            for (size_t i = 0; i < bytes.size(); ++i)
                if (at + i >= m_pos && at + i < m_pos + count) out[at + i - m_pos] = bytes[i];
        m_pos += count;
        return count;
    }
    int64_t Write(const void*, uint32_t) override { return -1; }
    int64_t Seek(int64_t offset, int whence) override {
        // From the end, the offset is ignored; any other origin counts from the start. A negative
        // offset turns into a huge unsigned value and is cut to the file size.
        m_pos = whence == kSeekEnd ? m_size : std::min<uint64_t>(offset, m_size);
        return int64_t(m_pos);
    }
    int64_t Position(int kind) override { return kind == kPositionSize ? m_size : m_pos; }
    int Close() override { return m_open = false, 0; }
    bool IsOpen() const override { return m_open; }
    int64_t Tell() override { return m_pos; }
    int GetError() override { return 0; }
    int IsEof() override { return 0; }
    // The cipher part of the interface is a stub: no key is accepted and there is no window to
    // hand out.
    bool SetCipher(uint32_t, const char*) override { return false; }
    CryptoI* GetCipher() override { return nullptr; }
    uint32_t LoadCryptWindow1(int64_t, uint32_t, uint32_t) override { return 0; }
    uint32_t LoadCryptWindow2(int64_t, uint32_t, uint32_t) override { return 0; }
    int64_t EncryptRegion(int64_t, uint32_t) override { return 0; }
    uint8_t* GetCryptWindow1() override { return nullptr; }
    uint8_t* GetCryptWindow2() override { return nullptr; }

private:
    uint64_t m_size;
    uint64_t m_pos = 0;
    bool m_open = false;
    std::map<uint64_t, Bytes> m_patches;
};

// The length field counts the records and leaves out the head. With a 12-byte head the last four
// head bytes stay zero.
Bytes Block(const char* magic, const Bytes& records, size_t headSize = 8) {
    Bytes b(headSize, 0);
    std::memcpy(b.data(), magic, 4);
    StoreLe32(uint32_t(records.size()), &b[4]);
    AppendBytes(b, records);
    return b;
}

// Records of `size` bytes whose frame numbers are given; the rest of each record is a pattern.
Bytes Records(size_t size, std::initializer_list<uint16_t> frames, size_t extra = 0) {
    Bytes b;
    for (uint16_t f : frames) {
        Bytes r = Pattern(size, uint8_t(f));
        // The frame number replaces the first two pattern bytes, so the record keeps its size.
        StoreLe16(f, r.data());
        AppendBytes(b, r);
    }
    // The tail is not a whole record, which lets a test see that it is copied but not renumbered.
    b.resize(b.size() + extra, 0xAB);
    return b;
}

class CardCodec : public ::testing::Test {
protected:
    void SetUp() override {
        // The size field reads 0x07FFFFF8, which is 128 MiB less the 8 bytes of the RIFF head.
        m_card.Put(0, {'R', 'I', 'F', 'F', 0xF8, 0xFF, 0xFF, 0x07, 'A', 'V', 'I', ' '});
        ASSERT_EQ(m_codec.Open("PICT0001.AVI", false), 0);
    }
    // Hides the free function of the same name inside the tests, which is why they write ::Block
    // to build one. have is the number of bytes already in *out.
    uint32_t Block(char kind, uint32_t offset, uint8_t** out, uint32_t have = 0) {
        return m_codec.ReadBlock(out, have, kind, offset);
    }
    // Both streams are declared before the codec. Members are destroyed in reverse order, so the
    // codec, which is given their addresses, goes first.
    CardFile m_card;
    CardFile m_unused;
    KXCardAVICodec m_codec{&m_card, &m_unused};
};

TEST_F(CardCodec, BlocksAtTheirDefaultOrTabledAddresses) {
    const Bytes gps = Records(32, {1, 2, 3}, 4);  // 100 bytes: three records and 4 more
    m_card.Put(kCardGpsBlockDefault, ::Block("KXGI", gps));
    uint8_t* block = nullptr;
    // The offset is added to the frame number of each whole record: 1, 2 and 3 become 51, 52 and
    // 53. The last 4 bytes come back unchanged.
    ASSERT_EQ(Block('g', 50, &block), 100u);
    Bytes expect = gps;
    for (int r = 0; r < 3; ++r) StoreLe16(uint16_t(r + 1 + 50), &expect[r * 32]);
    EXPECT_EQ(Take(block, 100), expect);

    // The address table moves the block; the one at the default address is then not read.
    m_card.Put32(kCardBlockTableOffset + 8, 0x7F00000);
    const Bytes moved = Records(32, {7});
    m_card.Put(0x7F00000, ::Block("KXGI", moved));
    // The 100 bytes from before stay in front, the 32 new ones follow, and the sum is returned.
    // The block may move as it grows, so it is passed by address and only the latest pointer is
    // freed.
    ASSERT_EQ(Block('g', 0, &block, 100), 132u);  // appended behind what was there
    EXPECT_EQ(Take(block + 100, 32), moved);
    std::free(block);

    uint32_t n = 0;
    GpsRecord* g = m_codec.ReadGpsData(&n);
    EXPECT_EQ(Take(g, n), moved);
    m_codec.FreeData(g);
}

TEST_F(CardCodec, ImageQualityOffsetsStopAtTheFirstZeroFrame) {
    const Bytes iq = Records(24, {0, 0, 5});
    m_card.Put(kCardIqBlockDefault, ::Block("KXIQ", iq, 12));
    uint8_t* block = nullptr;
    // All three records are returned, 3 x 24 bytes. The stop affects the renumbering only: the
    // first becomes 0 + 10, the second ends it, and the third keeps its 5.
    ASSERT_EQ(Block('q', 10, &block), 72u);
    EXPECT_EQ(LoadLe16(block), 10);      // the first record always counts
    EXPECT_EQ(LoadLe16(block + 24), 0);  // a zero frame number after it ends the samples
    EXPECT_EQ(LoadLe16(block + 48), 5);
    std::free(block);

    // Moved elsewhere, the block is read there but its header still comes from the default one.
    m_card.Put32(kCardBlockTableOffset, 0x7E00000);
    m_card.Put(0x7E00000, ::Block("KXIQ", Records(24, {4}), 12));
    IqHeader h;
    uint32_t n = 0;
    pack_iq_info2* q = m_codec.ReadIqData(&n, &h);
    EXPECT_EQ(n, 24u);
    EXPECT_EQ(h.magic, kFccKXIQ);
    // The header gives 72, the length of the default block, while n is 24 for the moved one. A
    // loop over the records has to go by n.
    EXPECT_EQ(h.length, 72u);
    m_codec.FreeData(q);
}

TEST_F(CardCodec, GSensorHeaderTakesTheAxisBytes) {
    // The axis bytes lie outside the block, at an offset of their own. They are present from the
    // start, yet the header stays zero until there is a block.
    m_card.Put(kCardGSensorAxisOffset, {3, 2, 1});
    GSensorHeader h;
    uint32_t n = 0;
    EXPECT_EQ(m_codec.ReadGSensorData(&n, &h), nullptr);  // no block yet: zeroed header
    EXPECT_EQ(AsBytes(h), Bytes(7, 0));
    m_card.Put(kCardGSensorBlockDefault, ::Block("KXGS", Records(8, {1, 2})));
    GSENSOR_VALENTRY* s = m_codec.ReadGSensorData(&n, &h);
    EXPECT_EQ(n, 16u);
    EXPECT_EQ(h.length, 16u);
    EXPECT_EQ(Bytes(h.axis, h.axis + 3), (Bytes{3, 2, 1}));
    m_codec.FreeData(s);
}

TEST_F(CardCodec, BlocksThatDoNotFitTheFileAreAbsent) {
    uint8_t* block = nullptr;
    // When nothing is added, the length passed in comes back, here 9, and the pointer is not
    // touched.
    EXPECT_EQ(Block('x', 0, &block, 9), 9u);  // unknown kind
    m_card.Put(kCardGpsBlockDefault, ::Block("KXGI", {}));
    EXPECT_EQ(Block('g', 0, &block), 0u);  // empty
    // A length past the file's end would read the next recording on the card.
    m_card.Put(kCardGpsBlockDefault, {'K', 'X', 'G', 'I', 0x00, 0x80, 0x00, 0x00});
    EXPECT_EQ(Block('g', 0, &block), 0u);
    m_card.Put32(kCardBlockTableOffset + 4, 0xFFFFFF00);  // G-sensor block outside the file
    EXPECT_EQ(Block('r', 0, &block), 0u);
    m_card.Put(kCardGSensorBlockDefault, {'K', 'X', 'G', 'I', 8, 0, 0, 0});  // wrong magic
    // Zero brings back the default address, so this time the wrong magic is the reason the block
    // is absent.
    m_card.Put32(kCardBlockTableOffset + 4, 0);
    EXPECT_EQ(Block('r', 0, &block), 0u);
    EXPECT_EQ(block, nullptr);
}

// Header fields of a card file, with an index of `entries` entries after a movi of moviSize.
void PutCardHeader(CardFile& card, uint32_t total, uint32_t moviSize) {
    card.Put32(kCardTotalFramesOffset, total);
    // ReadHeader reports this picture size as resolution 1.
    card.Put32(kCardWidthOffset, 1280);
    card.Put32(kCardHeightOffset, 720);
    card.Put32(kCardVideoRateOffset, 30);
    card.Put(kCardDateOffset, {15, 3, 1, 12, 30, 5});
    card.Put(kCardGroupKeyOffset, {0x42});
    card.Put(kCardOemCodeOffset, {0x34, 0x12});
    card.Put32(kCardMoviListOffset, kFccLIST);
    card.Put32(kCardMoviListOffset + 4, moviSize);
    card.Put32(kCardMoviTypeOffset, kFccmovi);
}

// Video chunks at 512, 1024, ... and their index behind the movi list.
void PutCardIndex(CardFile& card, uint32_t moviSize, int frames) {
    // A list size leaves out the 8-byte list head, so the list ends 8 bytes after this address.
    // The patch fills those last 8 bytes and then puts idx1 directly behind the list.
    const uint64_t at = kCardMoviListOffset + uint64_t(moviSize);
    Bytes index = {'0', '0', 'd', 'c', 0x10, 0, 0, 0, 'i', 'd', 'x', '1'};
    AviBuilder::Put32(index, uint32_t(frames * 16));
    for (int f = 0; f < frames; ++f) {
        // Offsets count from the movi type field: frame 0 is at 4, frame 1 at 516. The chunk id is
        // stored at the place the entry points to, so that the two agree.
        const uint32_t offset = uint32_t(4 + f * 512);
        card.Put32(kCardMoviTypeOffset + offset, kFcc00dc);
        for (uint32_t v : {kFcc00dc, 0x10u, offset, 400u}) AviBuilder::Put32(index, v);
    }
    card.Put(at, index);
}

TEST_F(CardCodec, HeaderFromTheFixedOffsets) {
    // Ten slots of 512 bytes hold every chunk: the last ends at 4 + 9 x 512 + 8 + 400 = 5020,
    // inside the 5132 of the list.
    const uint32_t moviSize = 512 * 10 + 12;
    PutCardHeader(m_card, 10, moviSize);
    PutCardIndex(m_card, moviSize, 10);
    uint32_t n = 0;
    KXAviHeader* h = m_codec.ReadHeader(&n);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(n, 72u);
    EXPECT_EQ(std::string(h->version, 4), "0500");
    EXPECT_EQ(h->resolution, 1);
    EXPECT_EQ(h->fps, 30);
    EXPECT_EQ(Bytes(h->date, h->date + 6), (Bytes{15, 3, 1, 12, 30, 5}));
    EXPECT_EQ(h->groupKey, 0x42);
    // Stored as 0x34, 0x12, low byte first.
    EXPECT_EQ(h->oemCode, 0x1234u);
    EXPECT_EQ(h->flags, 0u);
    EXPECT_EQ(h->totalFrames, 10u);
    EXPECT_EQ(h->broken, 0);
    // Last entry: offset 4 + 9 x 512 and 400 bytes, plus the slack, in MiB.
    EXPECT_EQ(h->sizeMiB, (4 + 9 * 512 + 400 + kCardSizeSlack) >> 20);
    m_codec.FreeData(h);
}

// A broken file still opens and still yields a header, but the header is marked and its frame
// count is zero. One stale entry is tolerated; two make the file broken.
TEST_F(CardCodec, BrokenCardFiles) {
    struct Case {
        const char* what;
        uint32_t total;
        uint32_t moviSize;
        // -1 stands for no index at all, 0 for an intact one.
        int staleEntries;  // entries 1.. whose chunk no longer carries their id
        bool broken;
    };
    const Case cases[] = {
        {"no frames", 0, 512 * 8 + 12, 0, true},
        {"no idx1 behind the movi", 8, 512 * 20 + 12, -1, true},
        {"movi size outside the file", 8, 0xFFFFF000, -1, true},
        {"entries 1 and 2 stale", 8, 512 * 8 + 12, 2, true},
        {"entry 1 stale", 8, 512 * 8 + 12, 1, false},
    };
    for (const Case& c : cases) {
        // A new card for each case, since the patches of the case before would otherwise remain.
        CardFile card;
        card.Put(0, {'Q', 'I', 'F', 'F', 0xF8, 0xFF, 0xFF, 0x07, 'A', 'V', 'I', ' '});
        PutCardHeader(card, c.total, c.moviSize);
        if (c.staleEntries >= 0) PutCardIndex(card, c.moviSize, 8);
        // Has to follow PutCardIndex, because a Put at the same address replaces the 00dc id
        // placed there. Entry 0 is left intact in every case.
        for (int e = 1; e <= c.staleEntries; ++e)
            card.Put32(kCardMoviTypeOffset + 4 + e * 512, MakeFourcc("01wb"));
        KXCardAVICodec codec(&card, &m_unused);
        ASSERT_EQ(codec.Open("PICT0002.AVI", false), 0) << c.what;
        uint32_t n = 0;
        KXAviHeader* h = codec.ReadHeader(&n);
        ASSERT_NE(h, nullptr) << c.what;
        EXPECT_EQ(h->broken, c.broken ? 1 : 0) << c.what;
        EXPECT_EQ(h->totalFrames, c.broken ? 0u : c.total) << c.what;
        // The flag comes from the Q at the start of the file: with the same header fields and a
        // RIFF mark, the test above reads 0.
        EXPECT_EQ(h->flags, kKxFlagOemBound) << c.what;
        if (c.total == 0) {
            EXPECT_EQ(h->sizeMiB, 0) << c.what;
        }
        codec.FreeData(h);
    }
}

}  // namespace
