#pragma once
// Pictures and sound of the card fixture: MJPEG frames that show their frame number in large
// block digits (so a viewer or a test can see which frame is on screen), and one second of a
// tone as IMA-ADPCM blocks the way the camera records sound.
#include <cstdint>
#include <vector>

namespace fixture {

// Encodes the frames 0 .. count - 1 of a picture of width x height (channels pictures side by
// side, each channel's half marked with its number). Empty on an encoder failure.
std::vector<std::vector<uint8_t>> EncodeNumberedFrames(int width, int height, int channels,
                                                       int count);

// IMA-ADPCM, one channel, 256-byte blocks of 505 samples, 32 blocks to each second's audio
// chunk. A chunk is one second of sound, so the rate is the samples of a chunk: 16160 Hz, 8192
// bytes a second. (A rate of 16000 would make every chunk 1.01 s long: a player that takes a
// chunk for one second at the stream's rate finds it the wrong size and plays nothing.)
constexpr uint32_t kAdpcmBlockBytes = 256;
constexpr uint32_t kAdpcmSamplesPerBlock = 2 * kAdpcmBlockBytes - 7;
constexpr uint32_t kAdpcmBlocksPerSecond = 32;
constexpr uint32_t kAdpcmSampleRate = kAdpcmSamplesPerBlock * kAdpcmBlocksPerSecond;
constexpr uint32_t kAdpcmBytesPerSecond = kAdpcmBlockBytes * kAdpcmBlocksPerSecond;

// One second of a sine tone of the given pitch: kAdpcmBlocksPerSecond blocks. phase carries the
// tone on from one second to the next.
std::vector<uint8_t> EncodeToneSecond(double hertz, double* phase);

}  // namespace fixture
