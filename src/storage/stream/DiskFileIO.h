#pragma once
// FileIOInstance over a file on a PC disk (a buffered C stream), with up to two deciphered
// windows served from memory.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "storage/stream/FileIOInstance.h"

class DiskFileIO : public FileIOInstance {
public:
    DiskFileIO() = default;
    ~DiskFileIO() override;
    DiskFileIO(const DiskFileIO&) = delete;
    DiskFileIO& operator=(const DiskFileIO&) = delete;

    void* Open(const char* path, const char* mode) override;
    uint32_t Read(void* buffer, uint32_t count) override;
    int64_t Write(const void* buffer, uint32_t count) override;
    int64_t Seek(int64_t offset, int whence) override;
    int64_t Position(int kind) override;
    int Close() override;
    bool IsOpen() const override { return m_file != nullptr; }
    int64_t Tell() override;
    int GetError() override;
    int IsEof() override;

    bool SetCipher(uint32_t type, const char* key) override;
    CryptoI* GetCipher() override { return m_cipher; }
    uint32_t LoadCryptWindow1(int64_t offset, uint32_t length, uint32_t skip) override;
    uint32_t LoadCryptWindow2(int64_t offset, uint32_t length, uint32_t skip) override;
    int64_t EncryptRegion(int64_t offset, uint32_t length) override;
    uint8_t* GetCryptWindow1() override { return m_window[0].buffer; }
    uint8_t* GetCryptWindow2() override { return m_window[1].buffer; }

    // For the next Open: writes gather in a large buffer instead of reaching the file one by
    // one. A failure (a full disk) then shows at a later write, a seek or Close rather than at
    // the write whose bytes were lost; for a writer that gives up its file on any failure.
    void SetWriteBehind(bool on) { m_writeBehind = on; }

    // Window geometry (length 0 when not loaded).
    int64_t WindowOffset(int index) const { return m_window[index].offset; }
    uint32_t WindowLength(int index) const { return m_window[index].length; }

private:
    struct Window {
        uint8_t* buffer = nullptr;
        int64_t offset = 0;
        uint32_t length = 0;
    };
    uint32_t LoadWindow(Window& w, int64_t offset, uint32_t length, uint32_t skip);
    static void FreeWindow(Window& w);
    bool ReadFileAt(int64_t offset, uint8_t* buffer, uint64_t count);
    bool PrepareWrite();

    FILE* m_file = nullptr;
    // The write-behind buffer: recordings are written chunk head, data, padding, so the C
    // stream's own few kilobytes would cost a system call every few chunks.
    std::unique_ptr<char[]> m_writeBuffer;
    CryptoI* m_cipher = nullptr;
    Window m_window[2];
    bool m_lastWasRead = false;
    bool m_writeBehind = false;  // stdio needs a seek between a read and a following write
};
