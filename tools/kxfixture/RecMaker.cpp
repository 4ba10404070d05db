// kxfixture rec: a PC recording written through the product's own writer and private-data
// writers, with synthetic pictures, a tone, a GPS route, G-sensor and image-quality samples.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "RecContent.h"
#include "storage/recording/AVIEnc.h"
#include "storage/recording/KXAVICodec.h"

// Printed by RunRecCommand after a bad option and by main when no command matches. The limits and
// defaults are written out by hand, so a change in ParseRecOptions or RecOptions has to be
// repeated here.
const char* const kRecUsage =
    "usage: kxfixture rec FILE [options]   a PC recording, as the product's writer makes it\n"
    "  --seconds S            length in seconds, 1-3600 (default 3)\n"
    "  --fps F                frames per second, 1-120 (default 30)\n"
    "  --width W --height H   picture size, 16-4096, even width (default 640 x 480)\n"
    "  --audio none|pcm|adpcm sound: none, 16-bit PCM (default) or IMA-ADPCM\n"
    "  --no-video             sound only\n"
    "  --password TEXT        encipher the header with this password (1-63 characters)\n"
    "  --qiff                 an OEM-bound recording: \"QIFF\" top id and header flag 1\n"
    "  --oem N                bound to OEM code N (1-65535): header under the code's chunk id\n"
    "  --gps | --no-gps       with (default) or without a GPS track\n";

namespace {

// Returns 1 so that a caller can report and leave in one statement; bad options return 2 instead.
int Fail(const std::string& what) {
    std::fprintf(stderr, "kxfixture rec: %s\n", what.c_str());
    return 1;
}

// The writer always writes "RIFF"; the camera's bound recordings say "QIFF" in its place.
bool MarkQiff(const std::string& path) {
    // "r+b" changes the existing file in place without emptying it, and the new stream stands at
    // offset 0, where the four bytes belong.
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) return false;
    const bool ok = std::fwrite("QIFF", 1, 4, f) == 4;
    // fclose stands first in the condition so that the file is closed even after a failed write.
    // Buffered bytes may also fail only at this point.
    return std::fclose(f) == 0 && ok;
}

const char* AudioName(RecOptions::Audio a) {
    switch (a) {
        case RecOptions::Audio::Pcm:
            return "PCM";
        case RecOptions::Audio::Adpcm:
            return "IMA-ADPCM";
        default:
            return "no";
    }
}

}  // namespace

// Works in a fixed order: open, the frames and sound second by second, the index, the private
// data, the header, close, and last the QIFF mark.
int RunRecCommand(int argc, char** argv) {
    RecOptions o;
    std::string error;
    if (!ParseRecOptions(argc, argv, &o, &error)) {
        std::fprintf(stderr, "kxfixture rec: %s\n%s", error.c_str(), kRecUsage);
        return 2;
    }
    RecContent content(o);
    KXAVICodec codec;
    // The writer is given the codec's stream, so sound, pictures and private data go through the
    // same one. Being declared later, the writer is also destroyed first.
    AVIEnc writer(codec.WriterStream());
    const AviWaveFormat adpcm = content.AdpcmWave();
    // Set before Open. The audio description below says 16-bit mono for both formats, so this call
    // is what tells ADPCM apart.
    if (o.audio == RecOptions::Audio::Adpcm) writer.SetWaveFormat(&adpcm);

    const VideoFormatInfo video{VC_MJPEG, uint32_t(o.width), uint32_t(o.height), 0};
    const AudioFormatInfo audio{AC_S16_MONO, RecContent::kSampleRate};
    const AviCodecInfo mjpg{kFccMJPG, kFccMJPG, 3};
    AviCryptInfo crypt{};
    if (!o.password.empty()) {
        crypt.nType = int32_t(kCipherRc5);
        // crypt starts zeroed, so the bytes behind the password stay 0; ParseRecOptions has
        // limited it to 63 characters.
        std::memcpy(crypt.szKey, o.password.data(), o.password.size());
        const char16_t hint[] = u"kxfixture";
        std::memcpy(crypt.szHint, hint, sizeof hint);
    }
    const bool withAudio = o.audio != RecOptions::Audio::None;
    if (writer.Open(o.file.c_str(), 0, o.video ? &video : nullptr, &mjpg, o.fps,
                    withAudio ? &audio : nullptr, 0, o.password.empty() ? nullptr : &crypt) != 0) {
        WipeAviCryptInfo(&crypt);
        return Fail("cannot create " + o.file);
    }
    // The key is wiped as soon as Open has returned, on the failure path above as well.
    WipeAviCryptInfo(&crypt);

    std::vector<uint8_t> frame;
    int frames = 0;
    for (int s = 0; s < o.seconds; ++s) {
        // frames runs on across the seconds while i starts again: at 30 fps, second 2 begins with
        // frame 60. Without video the loop ends at once and frames stays 0.
        for (int i = 0; o.video && i < o.fps; ++i, ++frames) {
            if (!content.EncodeFrame(frames, &frame)) return Fail("the JPEG encoder failed");
            if (writer.WriteVideoData(frame.data(), uint32_t(frame.size())) != 0) {
                return Fail("writing " + o.file + " failed");
            }
        }
        if (withAudio) {
            const std::vector<uint8_t> block = content.AudioSecond(s);
            const std::vector<uint8_t> user = content.UserRecord(s);
            if (writer.WriteAudioData(block.data(), uint32_t(block.size()), user.data(),
                                      uint32_t(user.size())) != 0) {
                return Fail("writing " + o.file + " failed");
            }
        }
    }
    if (writer.FlushIndex() != 0) return Fail("writing the index of " + o.file + " failed");

    const std::vector<GpsRecord> gps = content.Gps();
    const std::vector<GSENSOR_VALENTRY> gsensor = content.GSensor();
    const std::vector<pack_iq_info2> iq = content.Iq();
    const GSensorHeader gsHead = content.GSensorHead();
    const IqHeader iqHead = content.IqHead();
    // Without GPS records this write is skipped and counts as done. After a failure the && chains
    // leave out the later writes, and one message covers them.
    bool ok = gps.empty() ||
              codec.WriteGpsData(gps.data(), uint32_t(gps.size() * sizeof(GpsRecord))) == 0;
    ok = ok &&
         codec.WriteGSensorData(gsensor.data(), uint32_t(gsensor.size() * sizeof(GSENSOR_VALENTRY)),
                                &gsHead) == 0;
    ok = ok &&
         codec.WriteIqData(iq.data(), uint32_t(iq.size() * sizeof(pack_iq_info2)), &iqHead) == 0;
    const int64_t size = codec.WriterStream()->Tell();
    // Measured after the private data and before the header, in whole MiB rounded down: 5.9 MiB
    // gives 5, and less than 1 MiB or a negative position gives 0.
    const KXAviHeader header = content.Header(uint16_t(size > 0 ? size >> 20 : 0));
    ok = ok && codec.WriteHeader(header, uint16_t(o.oem)) == 0;
    if (!ok) return Fail("writing the private data of " + o.file + " failed");
    if (writer.Close() != 0) return Fail("closing " + o.file + " failed");
    // MarkQiff opens the file by its path a second time, so the writer has to be finished with it
    // first.
    if (o.qiff && !MarkQiff(o.file)) return Fail("marking " + o.file + " as QIFF failed");

    std::printf(
        "kxfixture rec: wrote %s: %d frames %dx%d at %d fps, %s audio, %d s, %zu GPS, %zu "
        "G-sensor, %zu image-quality samples, %s\n",
        o.file.c_str(), frames, o.video ? o.width : 0, o.video ? o.height : 0, o.fps,
        AudioName(o.audio), o.seconds, gps.size(), gsensor.size(), iq.size(),
        !o.password.empty() ? "enciphered" : (o.qiff ? "QIFF" : "plain"));
    return 0;
}
