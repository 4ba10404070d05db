#pragma once
// The per-channel frame stores of a controller. Each owns one block into which the player copies
// the frame it is about to present, so that the record handed to the video output or the audio
// renderer (and kept by the video output for repaints) points at bytes that stay put while the
// player's rings move on. The player fills a block as a byte ring through PutFrame: a frame starts
// at the write position, and the position goes back to the block's start once it passes the
// store's wrap offset, so every frame starts in the first part of the block.
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/output/CCritSecs.h"
#include "platform/system/ZeroedBytes.h"

class CBuffer2 {
public:
    // Zero bytes kept behind every frame and behind the block: the decoder reads a little past
    // the end of the data it is given.
    static constexpr uint32_t kPadding = 64;

    CBuffer2() = default;
    virtual ~CBuffer2() = default;
    CBuffer2(const CBuffer2&) = delete;
    CBuffer2& operator=(const CBuffer2&) = delete;

    // A block of at least size bytes (a block too small is replaced, a larger one kept), both
    // ring indexes -1, the maximum frame size and the sync flag stored. False for a size of 0 or
    // less, or when no memory is left (the store then has no block).
    virtual bool Alloc(int32_t size, int32_t maxFrameSize, int32_t syncFlag);
    virtual int32_t GetSyncFlag() const { return m_nSync; }
    // Frames queued in the store. Nothing of this system queues frames here: always 0.
    virtual int32_t GetFrameCount() const { return 0; }
    virtual int32_t GetMaxFrameSize() const { return m_nMaxFrameSize; }
    // Start of the block; null before Alloc.
    virtual uint8_t* GetData() const { return m_pBlock.get(); }

    // The hand-out of the block, under the store's lock: the ring starts over at the block's
    // start, which is returned (null without a block).
    virtual uint8_t* HandOutBlock() = 0;
    // The same, clearing the caller's frame record (any record with a pData byte pointer) and
    // pointing it at the block's start. True when the store has a block.
    template <typename Record>
    bool HandOutBlock(Record* record) {
        uint8_t* start = HandOutBlock();
        if (!start) return false;
        if (record) {
            *record = Record{};
            record->pData = start;
        }
        return true;
    }

    int32_t GetAllocatedSize() const { return m_nAllocated; }
    int32_t GetRingIndex(int which) const { return m_nIndex[which & 1]; }
    // Frames start below this offset of the block.
    virtual uint32_t GetWrapOffset() const = 0;

    // Copies a frame to *ppWrite, which must lie in this block, and moves *ppWrite on by the
    // ring's rule. Returns where the frame now is, or null when it does not fit in the room
    // between *ppWrite and the block's end: such a frame is refused, nothing is written and the
    // position stays. The frame's size comes from a recording, so it can be anything.
    uint8_t* PutFrame(uint8_t** ppWrite, const void* data, uint32_t size);

protected:
    // Alloc and the hand-out's work, run under the derived store's lock.
    bool AllocUnder(CCritSecs& cs, int32_t size, int32_t maxFrameSize, int32_t syncFlag);
    uint8_t* ResetRing(CCritSecs& cs);

private:
    kxp::ZeroedBytes m_pBlock;
    int32_t m_nSync = 0;
    int32_t m_nIndex[2] = {-1, -1};
    int32_t m_nMaxFrameSize = 0;
    int32_t m_nAllocated = 0;
};

class CVBuffer2 : public CBuffer2, public CCritSecs {
public:
    static constexpr uint32_t kWrapOffset = 786432;  // a quarter of the 3 MiB block

    explicit CVBuffer2(int32_t capacityFrames = 3600) : m_nCapacity(capacityFrames) {}
    bool Alloc(int32_t size, int32_t maxFrameSize, int32_t syncFlag) override;
    uint8_t* HandOutBlock() override;
    using CBuffer2::HandOutBlock;
    uint32_t GetWrapOffset() const override { return kWrapOffset; }
    int32_t GetCapacity() const { return m_nCapacity; }

private:
    int32_t m_nCapacity;
};

class CABuffer2 : public CBuffer2, public CCritSecs {
public:
    static constexpr uint32_t kWrapOffset = 248808;

    bool Alloc(int32_t size, int32_t maxFrameSize, int32_t syncFlag) override;
    uint8_t* HandOutBlock() override;
    using CBuffer2::HandOutBlock;
    uint32_t GetWrapOffset() const override { return kWrapOffset; }
};
