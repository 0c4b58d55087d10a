// Big-endian reads of the host's movie blocks.
#pragma once

#include <cstring>

#include "types.h"

inline u32 KytGetBE32(const u8* p) {
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}
inline u16 KytGetBE16(const u8* p) {
    return u16((p[0] << 8) | p[1]);
}
inline float KytBitsToFloat(u32 v) {
    float f;
    memcpy(&f, &v, 4);
    return f;
}
