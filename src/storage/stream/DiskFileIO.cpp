#include "storage/stream/DiskFileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

DiskFileIO::~DiskFileIO() {
    if (m_file != nullptr) {
        fflush(m_file);
        fclose(m_file);
        m_file = nullptr;
    }
    DestroyCipher(m_cipher);
    m_cipher = nullptr;
    FreeWindow(m_window[0]);
    FreeWindow(m_window[1]);
}

void DiskFileIO::FreeWindow(Window& w) {
    delete[] w.buffer;
    w = Window{};
}

void* DiskFileIO::Open(const char* path, const char* mode) {
    if (m_file != nullptr) Close();
    if (path == nullptr || mode == nullptr) return nullptr;
    m_lastWasRead = false;
    // The mode as fopen reads it: r, w or a, then '+' and 'b' in any order.
    const bool plus = std::strchr(mode, '+') != nullptr;
    int flags = 0;
    switch (mode[0]) {
        case 'r':
            flags = plus ? O_RDWR : O_RDONLY;
            break;
        case 'w':
            flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            break;
        default:
            errno = EINVAL;
            return nullptr;
    }
    // No open may block: a named pipe or a device that waits for its other end opens at once
    // without O_NONBLOCK's wait, and a file to be read must then be a regular file (a pipe would
    // block the first read instead).
    const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    const bool refused = known && ((mode[0] == 'r' && !S_ISREG(st.st_mode)) ||
                                   S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    if (!known || refused) {
        const int err = refused ? EINVAL : errno;
        ::close(fd);
        errno = err;
        return nullptr;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    m_file = ::fdopen(fd, mode);
    if (m_file == nullptr) ::close(fd);
    if (m_file && m_writeBehind) {
        constexpr size_t kWriteBuffer = 1u << 20;
        m_writeBuffer.reset(new (std::nothrow) char[kWriteBuffer]);
        if (m_writeBuffer) setvbuf(m_file, m_writeBuffer.get(), _IOFBF, kWriteBuffer);
    }
    return m_file;
}

int DiskFileIO::Close() {
    if (m_file == nullptr) return 0;
    // Bytes written behind that cannot reach the file make the close a failure.
    const bool flushed = fflush(m_file) == 0;
    int result = fclose(m_file);
    if (!flushed) result = EOF;
    m_file = nullptr;
    m_writeBuffer.reset();  // only once the stream that used it is gone
    DestroyCipher(m_cipher);
    m_cipher = nullptr;
    FreeWindow(m_window[0]);
    FreeWindow(m_window[1]);
    return result;
}

bool DiskFileIO::ReadFileAt(int64_t offset, uint8_t* buffer, uint64_t count) {
    if (ftello(m_file) != offset && fseeko(m_file, offset, SEEK_SET) != 0) return false;
    m_lastWasRead = true;
    return count == 0 || fread(buffer, size_t(count), 1, m_file) == 1;
}

uint32_t DiskFileIO::Read(void* buffer, uint32_t count) {
    if (m_file == nullptr || buffer == nullptr) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    if (m_window[0].buffer == nullptr && m_window[1].buffer == nullptr) {
        m_lastWasRead = true;
        if (count == 0) return 0;
        return fread(out, count, 1, m_file) == 1 ? count : 0;
    }

    const int64_t start = ftello(m_file);
    if (start < 0) return 0;
    const int64_t end = start + int64_t(count);
    // Window 2 is laid over window 1 where both hold a byte, so it is looked at first.
    const Window* order[2] = {&m_window[1], &m_window[0]};
    bool ok = true;
    int64_t at = start;
    while (at < end) {
        const Window* in = nullptr;
        int64_t runEnd = end;
        for (const Window* w : order) {
            if (w->buffer == nullptr || w->length == 0) continue;
            int64_t wEnd = w->offset + int64_t(w->length);
            if (in == nullptr && at >= w->offset && at < wEnd) {
                in = w;
                runEnd = std::min(runEnd, wEnd);
            } else if (w->offset > at) {
                runEnd = std::min(runEnd, w->offset);
            }
        }
        if (in != nullptr) {
            std::memcpy(out + (at - start), in->buffer + (at - in->offset), size_t(runEnd - at));
        } else if (!ReadFileAt(at, out + (at - start), uint64_t(runEnd - at))) {
            ok = false;
        }
        at = runEnd;
    }
    if (!ok) return 0;
    if (fseeko(m_file, end, SEEK_SET) != 0) return 0;
    return count;
}

bool DiskFileIO::PrepareWrite() {
    // A stdio stream must be positioned between a read and a following write.
    if (m_lastWasRead) {
        if (fseeko(m_file, 0, SEEK_CUR) != 0) return false;
        m_lastWasRead = false;
    }
    return true;
}

int64_t DiskFileIO::Write(const void* buffer, uint32_t count) {
    if (m_file == nullptr || count == 0) return 0;
    if (buffer == nullptr || !PrepareWrite()) return -1;
    if (fwrite(buffer, count, 1, m_file) != 1) return -1;
    // Bytes that did not reach the file (disk full) are a failed write, not a success.
    if (!m_writeBehind && fflush(m_file) != 0) return -1;
    return count;
}

int64_t DiskFileIO::Seek(int64_t offset, int whence) {
    if (m_file == nullptr) return -1;
    int w = whence == kSeekSet   ? SEEK_SET
            : whence == kSeekCur ? SEEK_CUR
            : whence == kSeekEnd ? SEEK_END
                                 : -1;
    if (w < 0 || fseeko(m_file, offset, w) != 0) return -1;
    return ftello(m_file);
}

int64_t DiskFileIO::Position(int kind) {
    if (m_file == nullptr) return -1;
    if (kind == kPositionSize) {
        // With every write flushed the file's own size is the stream's size; behind writes
        // must reach the file first.
        if (m_writeBehind && fflush(m_file) != 0) return -1;
        struct stat st;
        if (fstat(fileno(m_file), &st) == 0) return int64_t(st.st_size);
        return -1;
    }
    return ftello(m_file);
}

int64_t DiskFileIO::Tell() {
    return m_file == nullptr ? -1 : int64_t(ftello(m_file));
}
int DiskFileIO::GetError() {
    return m_file == nullptr ? 0 : ferror(m_file);
}
int DiskFileIO::IsEof() {
    return m_file == nullptr ? 0 : feof(m_file);
}

bool DiskFileIO::SetCipher(uint32_t type, const char* key) {
    if (m_cipher == nullptr || m_cipher->Type() != type) {
        DestroyCipher(m_cipher);
        m_cipher = CreateCipher(type);
        if (m_cipher == nullptr) return false;
    }
    if (key != nullptr) return m_cipher->SetKey(key);
    return true;
}

uint32_t DiskFileIO::LoadWindow(Window& w, int64_t offset, uint32_t length, uint32_t skip) {
    if (m_cipher == nullptr || m_file == nullptr || offset < 0) return 0;
    FreeWindow(w);
    uint64_t total = uint64_t(skip) + length;
    if (total > UINT32_MAX) return 0;
    // Zeroed, so the caller's part reads as zeros until the caller fills it.
    uint8_t* buffer = new (std::nothrow) uint8_t[size_t(total)]();
    if (buffer == nullptr) return 0;
    if (!ReadFileAt(offset + int64_t(skip), buffer + skip, length)) {
        delete[] buffer;
        return 0;
    }
    // Deciphered in place: a tail shorter than a block keeps the file's own bytes.
    m_cipher->ReKey();
    uint32_t done = m_cipher->Decrypt(buffer + skip, length, buffer + skip);
    w.buffer = buffer;
    w.offset = offset;
    w.length = uint32_t(total);
    return done;
}

uint32_t DiskFileIO::LoadCryptWindow1(int64_t offset, uint32_t length, uint32_t skip) {
    return LoadWindow(m_window[0], offset, length, skip);
}

uint32_t DiskFileIO::LoadCryptWindow2(int64_t offset, uint32_t length, uint32_t skip) {
    return LoadWindow(m_window[1], offset, length, skip);
}

int64_t DiskFileIO::EncryptRegion(int64_t offset, uint32_t length) {
    if (m_cipher == nullptr || m_file == nullptr || offset < 0) return 0;
    Window& w = m_window[0];
    FreeWindow(w);
    uint8_t* buffer = new (std::nothrow) uint8_t[length == 0 ? 1 : length]();
    if (buffer == nullptr) return 0;
    if (!ReadFileAt(offset, buffer, length)) {
        delete[] buffer;
        return 0;
    }
    m_cipher->ReKey();
    uint32_t done = m_cipher->Encrypt(buffer, length, buffer);
    if (fseeko(m_file, offset, SEEK_SET) != 0) {
        delete[] buffer;
        return 0;
    }
    m_lastWasRead = false;
    int64_t written = Write(buffer, done);
    if (written < 0) {
        // The file may now hold part of the new bytes; a window claiming them would lie.
        delete[] buffer;
        return -1;
    }
    w.buffer = buffer;
    w.offset = offset;
    w.length = uint32_t(written);
    return written;
}
