// Big-endian field access for the game's file formats: every field a reader
// interprets or a writer stores goes through these.
#pragma once

#include "types.h"

inline u32 BEGet32(const u8* p) {
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}
inline u16 BEGet16(const u8* p) {
    return u16((p[0] << 8) | p[1]);
}
inline void BEPut32(u8* p, u32 v) {
    p[0] = u8(v >> 24);
    p[1] = u8(v >> 16);
    p[2] = u8(v >> 8);
    p[3] = u8(v);
}
inline void BEPut16(u8* p, u16 v) {
    p[0] = u8(v >> 8);
    p[1] = u8(v);
}
