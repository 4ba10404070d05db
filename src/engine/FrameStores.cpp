#include "engine/FrameStores.h"

bool CBuffer2::Alloc(int32_t size, int32_t maxFrameSize, int32_t syncFlag) {
    if (size <= 0) return false;
    // A block smaller than asked for would be written past its end by the ring; replace it.
    if (!m_pBlock || size > m_nAllocated) {
        m_pBlock.reset();
        m_nAllocated = 0;
        // Zeroed, padding included, and resident only as far as the ring writes it.
        m_pBlock = kxp::AllocZeroed(static_cast<size_t>(size) + kPadding);
        if (!m_pBlock) return false;
        m_nAllocated = size;
    }
    m_nIndex[0] = m_nIndex[1] = -1;
    m_nMaxFrameSize = maxFrameSize;
    m_nSync = syncFlag;
    return true;
}

bool CBuffer2::AllocUnder(CCritSecs& cs, int32_t size, int32_t maxFrameSize, int32_t syncFlag) {
    CCritSecs::Guard lock(cs);
    return CBuffer2::Alloc(size, maxFrameSize, syncFlag);
}

uint8_t* CBuffer2::ResetRing(CCritSecs& cs) {
    CCritSecs::Guard lock(cs);
    if (!m_pBlock) return nullptr;
    m_nIndex[0] = m_nIndex[1] = 0;
    return m_pBlock.get();
}

uint8_t* CBuffer2::PutFrame(uint8_t** ppWrite, const void* data, uint32_t size) {
    uint8_t* const block = m_pBlock.get();
    if (!block || !ppWrite || (!data && size)) return nullptr;
    // Compared as addresses: the position may point anywhere.
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t at = reinterpret_cast<uintptr_t>(*ppWrite);
    const uint64_t allocated = static_cast<uint64_t>(m_nAllocated);
    if (at < start || at - start > allocated) return nullptr;
    const uint64_t offset = at - start;
    if (size > allocated - offset) return nullptr;
    uint8_t* const pos = block + offset;
    if (size) std::memmove(pos, data, size);
    std::memset(pos + size, 0, kPadding);  // within the block's own padding at worst
    *ppWrite = offset + size >= GetWrapOffset() ? block : pos + size;
    return pos;
}

bool CVBuffer2::Alloc(int32_t size, int32_t maxFrameSize, int32_t syncFlag) {
    return AllocUnder(*this, size, maxFrameSize, syncFlag);
}

uint8_t* CVBuffer2::HandOutBlock() {
    return ResetRing(*this);
}

bool CABuffer2::Alloc(int32_t size, int32_t maxFrameSize, int32_t syncFlag) {
    return AllocUnder(*this, size, maxFrameSize, syncFlag);
}

uint8_t* CABuffer2::HandOutBlock() {
    return ResetRing(*this);
}
