// Bit fields of packed rows. Bit 0 is the most significant bit of the row's
// first byte; a field may straddle bytes and words.
#include "v3db_bitsP.h"

// Widths outside 1-32 take the byte-by-byte walk.
static u64 _VDbDataSlowSpan(const u8* pRow, u32 first, u32 last) {
    u64 acc = 0;
    for (u32 i = first; i <= last; ++i)
        acc = (acc << 8) | pRow[i];
    return acc;
}

void _VDbDataGetBitData(const u8* pRow, u32 BitOffset, u32 bitCount, u32* pDest, u8 bSignExtend) {
    if (bitCount - 1 < 32) {
        *pDest = _VDbBitsGet(pRow, BitOffset, bitCount, bSignExtend != 0);
        return;
    }
    const u32 first = BitOffset >> 3;
    const u32 last = (BitOffset + bitCount - 1) >> 3;
    const u64 acc = _VDbDataSlowSpan(pRow, first, last);
    const u32 shift = (last + 1) * 8 - (BitOffset + bitCount);
    const u64 mask = (u64(1) << bitCount) - 1;
    u64 v = (acc >> shift) & mask;
    if (bSignExtend && ((v >> (bitCount - 1)) & 1)) v |= ~mask;
    *pDest = u32(v);
}

void _VDbDataSetBitData(u8* pRow, u32 bitOffset, u32 bitCount, u32 src) {
    if (bitCount - 1 < 32) {
        _VDbBitsSet(pRow, bitOffset, bitCount, src);
        return;
    }
    const u32 first = bitOffset >> 3;
    const u32 last = (bitOffset + bitCount - 1) >> 3;
    const u32 shift = (last + 1) * 8 - (bitOffset + bitCount);
    const u64 mask = ((u64(1) << bitCount) - 1) << shift;
    const u64 bits = (u64(src) << shift) & mask;
    u64 acc = (_VDbDataSlowSpan(pRow, first, last) & ~mask) | bits;
    for (u32 i = last + 1; i-- > first;) {
        pRow[i] = u8(acc);
        acc >>= 8;
    }
}
