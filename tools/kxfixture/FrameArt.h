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

// IMA-ADPCM, one channel, 256-byte blocks of 505 samples.
constexpr uint32_t kAdpcmBlockBytes = 256;
constexpr uint32_t kAdpcmSamplesPerBlock = 505;
constexpr uint32_t kAdpcmBlocksPerSecond = 32;
constexpr uint32_t kAdpcmSampleRate = 16000;

// One second of a sine tone of the given pitch: kAdpcmBlocksPerSecond blocks. phase carries the
// tone on from one second to the next.
std::vector<uint8_t> EncodeToneSecond(double hertz, double* phase);

}  // namespace fixture
