#pragma once
// Helpers of the reader tests: packet hashes from ffprobe, MD5 of our own frames, a reader loop
// that drains a file, and a small writer of raw AVI chunks for layouts no outside tool makes.
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "WriterTestUtil.h"
#include "storage/recording/AVIDec.h"
#include "storage/stream/DiskFileIO.h"
#include "storage/stream/LittleEndian.h"

namespace readertest {

using kxtest::TempDir;
using writertest::AppendBytes;
using writertest::HaveTool;
using writertest::Quote;
using writertest::ReadAll;
using writertest::RunCommand;
using writertest::WriteAll;

inline std::string Md5Hex(const uint8_t* data, size_t n) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data, n, md, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < len; ++i) {
        s += hex[md[i] >> 4];
        s += hex[md[i] & 15];
    }
    return s;
}

// "size,md5" of each packet of one stream ("v" or "a") as ffprobe reads the file.
inline std::vector<std::string> ProbePackets(const std::filesystem::path& file,
                                             const char* stream) {
    std::string out = RunCommand("ffprobe -v error -select_streams " + std::string(stream) +
                                 " -show_packets -show_data_hash MD5 -show_entries "
                                 "packet=size,data_hash -of csv=p=0 " +
                                 Quote(file));
    std::vector<std::string> rows;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        auto at = line.find(",MD5:");
        if (at != std::string::npos) rows.push_back(line.substr(0, at) + "," + line.substr(at + 5));
    }
    return rows;
}

inline std::string PacketRow(const uint8_t* data, uint32_t n) {
    return std::to_string(n) + "," + Md5Hex(data, n);
}

// Every frame the reader hands out, as "size,md5" rows.
inline std::vector<std::string> ReadAllVideo(AVIDec& dec) {
    std::vector<std::string> rows;
    VideoPicture* pic = nullptr;
    while (dec.ReadVideo(&pic, 0)) rows.push_back(PacketRow(pic->pData, pic->dwDataLength));
    dec.FreeVideoFrame(pic);
    return rows;
}

inline std::vector<std::string> ReadAllAudio(AVIDec& dec) {
    std::vector<std::string> rows;
    AudioPacket* pkt = nullptr;
    while (dec.ReadAudio(&pkt)) rows.push_back(PacketRow(pkt->pData, pkt->dwDataLength));
    dec.FreeAudioFrame(pkt);
    return rows;
}

// Builds AVI files chunk by chunk, in this system's PC form (48-byte stream headers, "00db"
// frames, "01wb" audio with "USR1" records, "idx1") or variations of it.
class AviBuilder {
public:
    struct Options {
        uint32_t width = 64, height = 48;
        uint32_t fps = 30;
        bool audio = true;
        bool index = true;
        uint32_t videoId = MakeFourcc("00db");
        bool usr1 = true;
        // Bytes of each "USR1" record ("sec" + the second, padded with '.'); 0: just "secN".
        uint32_t usr1Length = 0;
        // A pad byte behind an odd movi list, as a standard RIFF writer puts it (the camera and
        // this system's writer do not).
        bool padMovi = false;
    };
    explicit AviBuilder(Options o) : m_o(o) {}

    // One video frame of n bytes whose content depends on its number.
    void Video(uint32_t n) {
        std::vector<uint8_t> data(n);
        for (uint32_t i = 0; i < n; ++i) data[i] = uint8_t(m_frames * 31 + i);
        Chunk(m_o.videoId, data, 0x12, /*pad4=*/true);
        ++m_frames;
    }
    void Audio(uint32_t n) {
        std::vector<uint8_t> data(n);
        for (uint32_t i = 0; i < n; ++i) data[i] = uint8_t(m_audio * 7 + i * 3);
        Chunk(MakeFourcc("01wb"), data, 0, false);
        if (m_o.usr1) {
            std::string user = "sec" + std::to_string(m_audio);
            if (m_o.usr1Length) user.resize(m_o.usr1Length, '.');
            uint8_t head[6];
            StoreLe32(MakeFourcc("USR1"), head);
            StoreLe16(uint16_t(user.size()), head + 4);
            AppendBytes(m_movi, head, 6);
            AppendBytes(m_movi, user.data(), user.size());
        }
        ++m_audio;
    }
    // Seconds of the camera's layout: fps frames, then one audio chunk.
    void Seconds(int seconds, uint32_t frameBytes = 200, uint32_t audioBytes = 320) {
        for (int s = 0; s < seconds; ++s) {
            for (uint32_t f = 0; f < m_o.fps; ++f) Video(frameBytes + (f % 7));
            if (m_o.audio) Audio(audioBytes);
        }
    }
    void Trailing(uint32_t fourcc, const std::vector<uint8_t>& data) {
        Put32(m_trailing, fourcc);
        Put32(m_trailing, uint32_t(data.size()));
        AppendBytes(m_trailing, data);
    }

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> hdrl;
        Put32(hdrl, MakeFourcc("avih"));
        Put32(hdrl, 56);
        const uint32_t us = 1000000 / m_o.fps;
        const uint32_t mainHeader[14] = {
            us, 0,         0,         m_o.index ? 0x10u : 0u, m_frames, 0, m_o.audio ? 2u : 1u,
            0,  m_o.width, m_o.height};
        Append(hdrl, mainHeader, 56);
        std::vector<uint8_t> v;
        Put32(v, MakeFourcc("strh"));
        Put32(v, 48);
        const uint32_t vsh[12] = {
            MakeFourcc("vids"), MakeFourcc("MJPG"), 0, 0, 0, us, 1000000, 0, m_frames, 0, 0, 0};
        Append(v, vsh, 48);
        Put32(v, MakeFourcc("strf"));
        Put32(v, 40);
        const uint32_t bmp[10] = {40,
                                  m_o.width,
                                  m_o.height,
                                  1 | (24u << 16),
                                  MakeFourcc("MJPG"),
                                  m_o.width * m_o.height * 3};
        Append(v, bmp, 40);
        List(hdrl, "strl", v);
        if (m_o.audio) {
            std::vector<uint8_t> a;
            Put32(a, MakeFourcc("strh"));
            Put32(a, 48);
            const uint32_t ash[12] = {MakeFourcc("auds"), 0, 0, 0, 0, 2, 32000, 0, 0, 0, 0, 2};
            Append(a, ash, 48);
            Put32(a, MakeFourcc("strf"));
            Put32(a, 16);
            const uint8_t wave[16] = {1, 0, 1, 0, 0x80, 0x3E, 0, 0, 0, 0x7D, 0, 0, 2, 0, 16, 0};
            Append(a, wave, 16);
            List(hdrl, "strl", a);
        }
        std::vector<uint8_t> riff;
        Put32(riff, MakeFourcc("AVI "));
        List(riff, "hdrl", hdrl);
        List(riff, "movi", m_movi);
        if (MoviPad()) riff.push_back(0);
        if (m_o.index) {
            Put32(riff, MakeFourcc("idx1"));
            Put32(riff, uint32_t(m_index.size()));
            AppendBytes(riff, m_index);
        }
        std::vector<uint8_t> file;
        Put32(file, MakeFourcc("RIFF"));
        Put32(file, uint32_t(riff.size()));
        AppendBytes(file, riff);
        AppendBytes(file, m_trailing);
        return file;
    }

    // Offset of the "movi" type field in the built file.
    size_t MoviTypeOffset() const { return Build().size() - MoviTail() - m_movi.size() - 4; }
    uint32_t Frames() const { return m_frames; }

    // Grows the buffer, then writes into it (see writertest::AppendBytes).
    static void Put32(std::vector<uint8_t>& out, uint32_t v) {
        const size_t at = out.size();
        out.resize(at + 4);
        StoreLe32(v, out.data() + at);
    }

private:
    static void Append(std::vector<uint8_t>& out, const void* p, size_t n) {
        AppendBytes(out, p, n);
    }
    static void List(std::vector<uint8_t>& out, const char* type,
                     const std::vector<uint8_t>& body) {
        Put32(out, MakeFourcc("LIST"));
        Put32(out, uint32_t(body.size() + 4));
        Append(out, type, 4);
        AppendBytes(out, body);
    }
    size_t MoviPad() const { return m_o.padMovi && (m_movi.size() & 1) ? 1 : 0; }
    size_t MoviTail() const {
        return MoviPad() + (m_o.index ? 8 + m_index.size() : 0) + m_trailing.size();
    }
    void Chunk(uint32_t id, const std::vector<uint8_t>& data, uint32_t flags, bool pad4) {
        const uint32_t stored = pad4 ? (uint32_t(data.size()) + 3) & ~3u : uint32_t(data.size());
        Put32(m_index, id);
        Put32(m_index, flags);
        Put32(m_index, uint32_t(m_movi.size() + 4));
        Put32(m_index, stored);
        Put32(m_movi, id);
        Put32(m_movi, stored);
        AppendBytes(m_movi, data);
        m_movi.resize(m_movi.size() + (stored - data.size()), 0);
    }

    Options m_o;
    std::vector<uint8_t> m_movi, m_index, m_trailing;
    uint32_t m_frames = 0, m_audio = 0;
};

// Enciphers a plain recording the way an export with a password leaves it: the header window
// enciphered, "RIFF" shifted by the mark, the "cryp" trailer with its hint appended last.
inline bool Encipher(const std::filesystem::path& path, const char* key, uint32_t mark,
                     const std::u16string& hint) {
    {
        DiskFileIO io;
        if (!io.Open(path.c_str(), "r+b") || !io.SetCipher(kCipherRc5, key) ||
            io.EncryptRegion(kCipherWindowOffset, kRc5WindowLength) != kRc5WindowLength)
            return false;
    }
    auto bytes = ReadAll(path);
    WriteEncipheredMark(mark, bytes.data());
    CrypTrailer t{};
    t.type = kCipherRc5;
    std::copy(hint.begin(), hint.end(), t.hint);
    AviBuilder::Put32(bytes, kFcccryp);
    AviBuilder::Put32(bytes, sizeof t);
    auto* p = reinterpret_cast<const uint8_t*>(&t);
    AppendBytes(bytes, p, sizeof t);
    WriteAll(path, bytes);
    return true;
}

}  // namespace readertest
