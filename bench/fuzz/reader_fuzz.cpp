// libFuzzer target of the recording reader: the input is a whole file, served from memory; the
// reader opens it (as a PC file and as a card file) and every read operation runs over it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ReadEverything.h"
#include "storage/PrivateDataDrain.h"
#include "storage/recording/AVIDec.h"
#include "storage/recording/KXCardAVICodec.h"
#include "storage/recording/PasswordQuery.h"
#include "storage/recording/RecordingFormat.h"
#include "storage/stream/CryptoI.h"

namespace {

// A file in memory (the caller's bytes, not copied), with the deciphered header window of
// enciphered recordings. The file's first bytes may be given apart from the rest (an export's
// enciphered head over the input's bytes, so that the input need not be copied to make one).
class MemoryFileIO : public FileIOInstance {
public:
    MemoryFileIO(const uint8_t* data, size_t size, const uint8_t* head = nullptr,
                 size_t headSize = 0)
        : m_data(data),
          m_size(size),
          m_head(head),
          m_headSize(head ? std::min(headSize, size) : 0) {}
    ~MemoryFileIO() override { Close(); }
    void* Open(const char*, const char*) override { return m_open = true, this; }
    // The file's bytes, with the deciphered window's laid over them where the two meet. Copied
    // in blocks: a loop byte by byte was most of each input's time under the fuzzer's tracing.
    uint32_t Read(void* buffer, uint32_t count) override {
        if (m_pos > m_size || count > m_size - m_pos) return 0;
        auto* out = static_cast<uint8_t*>(buffer);
        CopyFile(m_pos, count, out);
        const uint64_t from = std::max<uint64_t>(m_pos, m_winOffset);
        const uint64_t to = std::min<uint64_t>(m_pos + count, m_winOffset + m_window.size());
        if (from < to)
            std::memcpy(out + (from - m_pos), m_window.data() + (from - m_winOffset), to - from);
        m_pos += count;
        return count;
    }
    int64_t Write(const void*, uint32_t) override { return -1; }
    int64_t Seek(int64_t offset, int whence) override {
        int64_t base = whence == kSeekCur ? int64_t(m_pos) : whence == kSeekEnd ? Size() : 0;
        if (base + offset < 0) return -1;
        m_pos = uint64_t(base + offset);
        return int64_t(m_pos);
    }
    int64_t Position(int kind) override { return kind == kPositionSize ? Size() : int64_t(m_pos); }
    int Close() override {
        m_open = false;
        DestroyCipher(m_cipher);
        m_cipher = nullptr;
        m_window.clear();
        return 0;
    }
    bool IsOpen() const override { return m_open; }
    int64_t Tell() override { return int64_t(m_pos); }
    int GetError() override { return 0; }
    int IsEof() override { return m_pos >= m_size; }
    bool SetCipher(uint32_t type, const char* key) override {
        if (!m_cipher || m_cipher->Type() != type) {
            DestroyCipher(m_cipher);
            m_cipher = CreateCipher(type);
        }
        if (!m_cipher) return false;
        return !key || m_cipher->SetKey(key);
    }
    CryptoI* GetCipher() override { return m_cipher; }
    uint32_t LoadCryptWindow1(int64_t offset, uint32_t length, uint32_t skip) override {
        if (!m_cipher || offset < 0 || uint64_t(offset) + skip + length > m_size) return 0;
        m_winOffset = uint64_t(offset);
        m_window.assign(skip + length, 0);
        CopyFile(uint64_t(offset) + skip, length, &m_window[skip]);
        m_cipher->ReKey();
        return m_cipher->Decrypt(&m_window[skip], length, &m_window[skip]);
    }
    uint32_t LoadCryptWindow2(int64_t, uint32_t, uint32_t) override { return 0; }
    int64_t EncryptRegion(int64_t, uint32_t) override { return 0; }
    uint8_t* GetCryptWindow1() override { return m_window.empty() ? nullptr : m_window.data(); }
    uint8_t* GetCryptWindow2() override { return nullptr; }

private:
    int64_t Size() const { return int64_t(m_size); }
    // count bytes of the file from at (inside it), the head laid over the data.
    void CopyFile(uint64_t at, uint64_t count, uint8_t* out) const {
        if (count) std::memcpy(out, m_data + at, count);
        if (at < m_headSize)
            std::memcpy(out, m_head + at, std::min<uint64_t>(count, m_headSize - at));
    }
    const uint8_t* m_data;
    size_t m_size;
    const uint8_t* m_head;
    size_t m_headSize;
    uint64_t m_pos = 0;
    bool m_open = false;
    CryptoI* m_cipher = nullptr;
    std::vector<uint8_t> m_window;
    uint64_t m_winOffset = 0;
};

bool Answer(const PasswordRequest& request, std::string& password) {
    if (request.hint) std::u16string(request.hint).size();  // the hint must be terminated
    // Must be the password Enciphered uses, or the enciphered input would be opened with the wrong
    // key.
    password = "secret";
    return true;
}

// The first bytes of the input as an export with the password "secret" would have left them
// (the rest of such an export is the input's): the header window enciphered and the mark added.
// False when the input is too short to hold the window. The cipher is keyed once for the run.
constexpr size_t kExportHead = kCipherWindowOffset + kRc5WindowLength;
bool EncipheredHead(const uint8_t* data, size_t size, uint8_t (&head)[kExportHead]) {
    if (size < kExportHead) return false;
    static CryptoI* const cipher = [] {
        CryptoI* c = CreateCipher(kCipherRc5);
        c->SetKey("secret");
        return c;
    }();
    std::memcpy(head, data, kExportHead);
    cipher->Encrypt(&head[kCipherWindowOffset], kRc5WindowLength, &head[kCipherWindowOffset]);
    for (int i = 0; i < 4; ++i) head[i] = uint8_t(head[i] + kRc5Mark);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetPasswordQuery(&Answer);
    bool plainOpened = false;
    {
        MemoryFileIO io(data, size);
        AVIDec dec(&io);
        plainOpened = dec.Open("fuzz.avi", true) == 0;
        if (plainOpened) ReadEverything(dec);
    }
    if (uint8_t head[kExportHead]; EncipheredHead(data, size, head)) {
        MemoryFileIO io(data, size, head, sizeof head);
        AVIDec dec(&io);
        // Deciphered, the file reads as the input did: where the input opened as it stands, the
        // parse and the reads would repeat the plain pass's exactly, and only the enciphered
        // part of the open (the password, the window) is new.
        if (dec.Open("fuzz.avi", !plainOpened) == 0 && !plainOpened) ReadEverything(dec);
    }
    {
        MemoryFileIO io(data, size), writer(nullptr, 0);
        KXCardAVICodec card(&io, &writer);
        if (card.Open("PICT0001.AVI", false) == 0) {
            ReadEveryPrivateRecord(card);
            uint32_t length = 0;
            std::free(card.FindTrailingChunk(MakeFourcc("kxh1"), &length));
        }
    }
    return 0;
}
