#pragma once
// Little-endian numbers in byte buffers, for the on-disk and on-card records that are read or
// written field by field.
#include <cstdint>

inline uint16_t LoadLe16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t LoadLe64(const uint8_t* p) {
    return LoadLe32(p) | uint64_t(LoadLe32(p + 4)) << 32;
}
inline void StoreLe16(uint16_t v, uint8_t* p) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void StoreLe32(uint32_t v, uint8_t* p) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void StoreLe64(uint64_t v, uint8_t* p) {
    StoreLe32(uint32_t(v), p);
    StoreLe32(uint32_t(v >> 32), p + 4);
}
