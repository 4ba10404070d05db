/*
 * Allocates, counts and frees the records that carry one video frame or one audio chunk. A picture
 * takes two allocations, record and pixel buffer, while a packet is one block, and each maker has
 * its matching free function. ReleasePicture reaches the picture's free function through the
 * pointer that NewVideoPicture stored in the record.
 */
#include "storage/recording/MediaRecords.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

VideoPicture* NewVideoPicture(const VideoFormatInfo* fmt, uint32_t dataLength) {
    if (!fmt) return nullptr;
    // 64-bit: width x height x 3 overflows 32 bits for a damaged header.
    uint64_t bytes = uint64_t{fmt->dwWidth} * fmt->dwHeight * 3;
    // The chunk wins when it is larger: a 2 x 2 picture needs 12 bytes, but with a 700-byte chunk
    // the buffer gets 700.
    if (bytes < dataLength) bytes = dataLength;
    if (bytes > kMaxMediaRecordBytes) return nullptr;
    if (bytes == 0) bytes = 1;  // a buffer is always there, even for an empty picture

    auto* pic = static_cast<VideoPicture*>(std::calloc(1, sizeof(VideoPicture)));
    if (!pic) return nullptr;
    pic->pData = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
    if (!pic->pData) {
        std::free(pic);
        return nullptr;
    }
    pic->format = *fmt;
    pic->dwDataLength = dataLength;
    pic->dwCapacity = static_cast<uint32_t>(bytes);
    pic->dwRefCount = 1;
    pic->pfnFree = FreeVideoPicture;
    return pic;
}

void ReleasePicture(VideoPicture* pic) {
    if (!pic) return;
    std::atomic_ref<uint32_t> count(pic->dwRefCount);
    // A failed exchange reloads was, so each retry tests the current count. Stopping at 0 keeps
    // the count from wrapping to 0xFFFFFFFF.
    uint32_t was = count.load();
    do {
        if (was == 0) return;
    } while (!count.compare_exchange_weak(was, was - 1));
    if (was == 1 && pic->pfnFree) pic->pfnFree(pic);
}

void FreeVideoPicture(VideoPicture* pic) {
    if (!pic) return;
    std::free(pic->pData);
    std::free(pic);
}

AudioPacket* NewAudioPacket(const AudioFormatInfo* fmt, uint32_t payloadLength) {
    if (payloadLength > kMaxMediaRecordBytes) return nullptr;
    const size_t total = sizeof(AudioPacket) + size_t{payloadLength};
    auto* pkt = static_cast<AudioPacket*>(std::malloc(total));
    if (!pkt) return nullptr;
    std::memset(pkt, 0, sizeof(AudioPacket));
    if (fmt) pkt->format = *fmt;
    pkt->dwDataLength = payloadLength;
    pkt->dwCapacity = payloadLength;
    // The payload starts right behind the header in the same block, so pData must not be freed on
    // its own.
    pkt->pData = reinterpret_cast<uint8_t*>(pkt + 1);
    return pkt;
}

void FreeAudioPacket(AudioPacket* pkt) {
    std::free(pkt);
}
