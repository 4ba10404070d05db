// Reads every video frame of a recording through the product's reader and decodes it with the
// product's MJPEG decoder; prints how many pictures came out. Timed from the outside by
// bench/decode.sh.
#include <cstdio>

#include "storage/codec/FFCodec.h"
#include "storage/recording/AVIDec.h"
#include "storage/stream/DiskFileIO.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: decode_bench FILE\n");
        return 2;
    }
    DiskFileIO io;
    AVIDec reader(&io);
    FFCodec codec;
    if (reader.Open(argv[1], true) != 0 || !codec.Decoder().Init(AV_CODEC_ID_MJPEG) ||
        codec.Decoder().Open() != 0) {
        std::fprintf(stderr, "decode_bench: cannot open %s or the decoder\n", argv[1]);
        return 1;
    }
    VideoPicture* pic = nullptr;
    long frames = 0, decoded = 0;
    while (reader.ReadVideo(&pic, 0)) {
        ++frames;
        if (codec.DecodeVideo(pic->pData, pic->dwDataLength)) ++decoded;
    }
    reader.FreeVideoFrame(pic);
    reader.Close();
    std::printf("%ld frames %ld decoded\n", frames, decoded);
    return decoded == frames && frames > 0 ? 0 : 1;
}
