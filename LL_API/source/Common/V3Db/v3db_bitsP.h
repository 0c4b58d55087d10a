// Bit fields of packed rows, inline for the engine's hot loops. Bit 0 is the
// most significant bit of the row's first byte; a field may straddle bytes
// and words. Only the bytes the field touches are read or written, so a
// field at the end of the last row never reaches past the row storage.
#pragma once

#include "V3DbInt.h"

inline u32 _VDbBitsLoad16(const u8* p) {
    return (u32(p[0]) << 8) | p[1];
}
inline u32 _VDbBitsLoad32(const u8* p) {
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3];
}
inline void _VDbBitsStore16(u8* p, u32 v) {
    p[0] = u8(v >> 8);
    p[1] = u8(v);
}
inline void _VDbBitsStore32(u8* p, u32 v) {
    p[0] = u8(v >> 24);
    p[1] = u8(v >> 16);
    p[2] = u8(v >> 8);
    p[3] = u8(v);
}

// The nBytes (1 to 5) bytes at p as a big-endian number.
inline u64 _VDbBitsLoadSpan(const u8* p, u32 nBytes) {
    switch (nBytes) {
    case 1:
        return p[0];
    case 2:
        return _VDbBitsLoad16(p);
    case 3:
        return (u64(_VDbBitsLoad16(p)) << 8) | p[2];
    case 4:
        return _VDbBitsLoad32(p);
    default:
        return (u64(_VDbBitsLoad32(p)) << 8) | p[4];
    }
}

inline void _VDbBitsStoreSpan(u8* p, u32 nBytes, u64 v) {
    switch (nBytes) {
    case 1:
        p[0] = u8(v);
        break;
    case 2:
        _VDbBitsStore16(p, u32(v));
        break;
    case 3:
        _VDbBitsStore16(p, u32(v >> 8));
        p[2] = u8(v);
        break;
    case 4:
        _VDbBitsStore32(p, u32(v));
        break;
    default:
        _VDbBitsStore32(p, u32(v >> 8));
        p[4] = u8(v);
        break;
    }
}

// A field of 1 to 32 bits, right-aligned, sign-extended from its top bit
// when asked.
inline u32 _VDbBitsGet(const u8* pRow, u32 bitOffset, u32 bitCount, bool bSignExtend) {
    const u8* p = pRow + (bitOffset >> 3);
    const u32 lead = bitOffset & 7;
    u32 v;
    if (lead == 0 && bitCount == 32) {
        v = _VDbBitsLoad32(p);
    } else {
        const u32 nBytes = (lead + bitCount + 7) >> 3;
        const u64 acc = _VDbBitsLoadSpan(p, nBytes);
        v = u32(acc >> (nBytes * 8 - lead - bitCount));
        const u32 unused = 32 - bitCount;
        v = bSignExtend ? u32(s32(v << unused) >> unused) : (v << unused) >> unused;
    }
    return v;
}

// Writes the low bitCount (1 to 32) bits of src into the field.
inline void _VDbBitsSet(u8* pRow, u32 bitOffset, u32 bitCount, u32 src) {
    u8* p = pRow + (bitOffset >> 3);
    const u32 lead = bitOffset & 7;
    if (lead == 0 && bitCount == 32) {
        _VDbBitsStore32(p, src);
        return;
    }
    const u32 nBytes = (lead + bitCount + 7) >> 3;
    const u32 shift = nBytes * 8 - lead - bitCount;
    const u64 mask = ((u64(1) << bitCount) - 1) << shift;
    const u64 acc = _VDbBitsLoadSpan(p, nBytes);
    _VDbBitsStoreSpan(p, nBytes, (acc & ~mask) | ((u64(src) << shift) & mask));
}

// One-bit fields: the delete flag of a row.
inline bool _VDbBitsTest(const u8* pRow, u32 bitOffset) {
    return (pRow[bitOffset >> 3] >> (7 - (bitOffset & 7))) & 1;
}
inline void _VDbBitsPut(u8* pRow, u32 bitOffset, bool bSet) {
    const u8 bit = u8(0x80u >> (bitOffset & 7));
    u8& b = pRow[bitOffset >> 3];
    b = bSet ? u8(b | bit) : u8(b & ~bit);
}
