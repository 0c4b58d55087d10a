// Packed frames: joint values read plain or from the bit stream and
// dequantised with the record's Norm tables.
#include "BitStream.h"
#include "animint.h"

#include <cstring>

// Plain frames hold big-endian values, three per joint, with the joint count in the low six bits
// of byte 0. Compressed ones take each field's width from the bit table.
u32 AnimFrameDecode(const u8* frame, const AnimCmpInfo_t* cmp, bool mirror, s16* out) {
    if (!cmp) {
        const u32 n = 3u * (frame[0] & 0x3F);
        for (u32 i = 0; i < n; i++)
            out[i] = s16(BEGet16(frame + ANIM_FRAME_HEADER + 2 * i));
        return n;
    }
    const u32 n = cmp->NumDOFs;
    const auto* bits = cmp->pBitTable.Get<const AnimBitEntry_t>();
    const auto* avg = cmp->Norm.pAvgTable.Get<const BEU16>();
    const auto* rng = cmp->Norm.pRngTable.Get<const BEU16>();
    u32 total = 0;
    for (u32 i = 0; i < n; i++)
        total += bits[i].NumBits;
    s16 fields[ANIM_MAX_DOFS];
    std::memset(fields, 0, sizeof(fields));
    BitStream_t bs;
    OpenBitStream(&bs, frame + ANIM_FRAME_HEADER, (total + 7) / 8, BITSTREAM_READ);
    for (u32 i = 0; i < n; i++) {
        const u32 nb = bits[i].NumBits;
        const u64 raw = ReadBitStream(&bs, nb);
        // Shifts the field up so its top bit becomes the sign: 4 bits 0xC give 0xC000, or -16384.
        // With a range of 1000 the last loop then adds (-16384 * 1000) >> 15 = -500 to the
        // average.
        const s16 f = nb ? s16(u16(raw << (16 - nb))) : 0;
        const u32 dst = mirror ? bits[i].HFlipIndex : i;
        if (dst < ANIM_MAX_DOFS) fields[dst] = f;
    }
    CloseBitStream(&bs);
    for (u32 j = 0; j < n; j++)
        out[j] = s16(u16(u32(s32(s16(u16(avg[j]))) + ((s32(fields[j]) * s32(s16(u16(rng[j])))) >> 15))));
    return n;
}
