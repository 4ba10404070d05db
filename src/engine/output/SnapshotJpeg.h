#pragma once
// The picture work of a snapshot: the pictures a video output makes of the frame it draws, the
// JPEG files written besides the one with GPS data, and the scaling and encoding of decoded
// pictures into full-range 4:2:2 JPEG.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/output/SnapshotOrder.h"
#include "engine/output/SurfaceDC.h"

struct AVFrame;

// The pictures of a snapshot of the frame, whose decoded picture is width x height, as it stands
// converted in the surface and shown in the channel mode: the shown picture copied out of the
// surface, and the full-quality picture (the recorded frame itself, or for pictures of two
// fields or one half of two channels the frame decoded, dated, scaled and encoded again).
SnapshotPictures SnapshotPicturesOf(const SurfaceDC& dc, const VideoOutputFrame& frame,
                                    int32_t channelMode, int width, int height);

// A recorded frame under a fixed JFIF header with the standard Huffman tables, in place of its
// own start-of-image and first header segment. 0 written; -1 when the frame is no JPEG (too short
// for its header, or no start-of-image) or the file cannot be written.
int SaveJPEG(const uint8_t* frame, size_t size, const std::filesystem::path& path);
// The bytes as they are. 0 written, -1 not.
int SaveJPEG2(const uint8_t* data, size_t size, const std::filesystem::path& path);

// A new full-range 4:2:2 picture of width x height scaled from picture (bicubic); null on failure.
// The caller frees it with av_frame_free.
AVFrame* ScalePicture(const AVFrame* picture, int width, int height);
// A full-range 4:2:2 picture of a 32-bit surface area (rows of 0x00RRGGBB words).
AVFrame* PictureOfSurface(const uint8_t* bits, int pitch, int width, int height);
// JPEG of the top-left width x height of a full-range 4:2:2 picture, fixed quantiser 1.
bool EncodeJpeg(const AVFrame* picture, int width, int height, std::vector<uint8_t>* out);
