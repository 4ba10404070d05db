// Reads every video frame and audio block of a recording through the product's reader and
// prints how many it read. Timed from the outside by bench/read.sh.
#include <cstdio>

#include "storage/recording/AVIDec.h"
#include "storage/stream/DiskFileIO.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_bench FILE\n");
        return 2;
    }
    DiskFileIO io;
    AVIDec reader(&io);
    if (reader.Open(argv[1], true) != 0) {
        std::fprintf(stderr, "read_bench: cannot open %s\n", argv[1]);
        return 1;
    }
    VideoPicture* pic = nullptr;
    AudioPacket* pkt = nullptr;
    long frames = 0, blocks = 0;
    unsigned long long bytes = 0;
    while (reader.ReadVideo(&pic, 0)) {
        ++frames;
        bytes += pic->dwDataLength;
    }
    while (reader.ReadAudio(&pkt)) {
        ++blocks;
        bytes += pkt->dwDataLength;
    }
    reader.FreeVideoFrame(pic);
    reader.FreeAudioFrame(pkt);
    reader.Close();
    std::printf("%ld frames %ld audio blocks %llu bytes\n", frames, blocks, bytes);
    return frames > 0 ? 0 : 1;
}
