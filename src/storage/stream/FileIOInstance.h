#pragma once
// The byte stream that every recording is read and written through: a PC file (DiskFileIO) or
// one recording file of the raw camera card (QDiskFileIO). Offsets and sizes are 64-bit.
//
// A stream that has a cipher can serve part of an enciphered file from a deciphered copy in
// memory (a "window"): while a window is loaded, reads of its bytes come from its buffer.
#include <cstdint>

#include "storage/stream/CryptoI.h"

// Whence values of FileIOInstance::Seek.
constexpr int kSeekSet = 0;
constexpr int kSeekCur = 1;
constexpr int kSeekEnd = 2;
// Kind of FileIOInstance::Position that asks for the file size (any other kind: the position).
constexpr int kPositionSize = 2;

class FileIOInstance {
public:
    virtual ~FileIOInstance() = default;

    // Opens path (UTF-8 on this system; a card file name for card streams) with a C run-time
    // mode text ("rb", "r+b", "wb"...). Closes a file still open first. Null on failure.
    virtual void* Open(const char* path, const char* mode) = 0;
    // Reads count bytes at the position; count, or 0 on failure.
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    // Writes count bytes at the position; count, 0 for no file or count 0, -1 on failure.
    virtual int64_t Write(const void* buffer, uint32_t count) = 0;
    // Moves the position (kSeekSet / kSeekCur / kSeekEnd); the new position or -1.
    virtual int64_t Seek(int64_t offset, int whence) = 0;
    // kPositionSize: the file size; any other kind: the position. -1 with no file.
    virtual int64_t Position(int kind) = 0;
    // Closes the file and drops the cipher and the windows; 0 when there was no file.
    virtual int Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual int64_t Tell() = 0;
    virtual int GetError() = 0;
    virtual int IsEof() = 0;

    // Gives the stream a cipher of the type (an existing one of that type is kept) and keys it
    // with key when key is not null. False when no cipher of that type exists or the key text
    // was refused.
    virtual bool SetCipher(uint32_t type, const char* key) = 0;
    virtual CryptoI* GetCipher() = 0;
    // Loads a window over the file bytes [offset, offset + skip + length): the length bytes at
    // offset + skip are read and deciphered into buffer bytes [skip, skip + length); the first
    // skip bytes are zero until the caller writes them through GetCryptWindow1. Returns the bytes
    // deciphered, 0 on failure (the window is then unloaded).
    virtual uint32_t LoadCryptWindow1(int64_t offset, uint32_t length, uint32_t skip) = 0;
    virtual uint32_t LoadCryptWindow2(int64_t offset, uint32_t length, uint32_t skip) = 0;
    // Enciphers the length bytes at offset in place in the file and keeps them as window 1.
    // Returns the bytes written, -1 on a failed write, 0 on failure before writing.
    virtual int64_t EncryptRegion(int64_t offset, uint32_t length) = 0;
    virtual uint8_t* GetCryptWindow1() = 0;
    virtual uint8_t* GetCryptWindow2() = 0;
};
