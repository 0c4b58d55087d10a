// Bit-stream reader: whole 64-bit words, so one read fetches up to 64 bits.
#include "BitStream.h"

namespace {

// Word i of the stream, big-endian, with zeros past the buffer.
u64 Word(const BitStream_t* s, s32 i) {
    u64 w = 0;
    const u64 at = u64(u32(i)) * 8;
    for (u32 k = 0; k < 8; k++) {
        w <<= 8;
        if (at + k < s->Size) w |= s->pBitBuffer[at + k];
    }
    return w;
}

// A shift by 64 is undefined for a 64-bit value, so n of 64 has its own case; Mask(3) gives 7.
u64 Mask(u32 n) {
    return n >= 64 ? ~0ull : (1ull << n) - 1;
}

} // namespace

void OpenBitStream(BitStream_t* pStream, const void* pBuffer, u32 size, BitStreamMode_t Mode) {
    pStream->pBitBuffer = static_cast<const u8*>(pBuffer);
    pStream->Size = size;
    pStream->Mode = Mode;
    pStream->Offset = 0;
    // BitOffset is the highest unread bit of word Offset, so 63 means nothing of that word is used
    // yet.
    pStream->BitOffset = 63;
}

u64 ReadBitStream(BitStream_t* pStream, u32 NumBits) {
    if (NumBits == 0 || pStream->Mode != BITSTREAM_READ) return 0;
    if (NumBits > 64) NumBits = 64;
    const u32 r = u32(pStream->BitOffset) + 1;
    const u64 w = Word(pStream, pStream->Offset);
    u64 v;
    if (NumBits <= r) {
        v = (w >> (r - NumBits)) & Mask(NumBits);
        pStream->BitOffset -= s32(NumBits);
        if (pStream->BitOffset < 0) {
            pStream->BitOffset += 64;
            pStream->Offset++;
        }
    } else {
        // The read crosses into the next word: with BitOffset 3 and NumBits 10, r is 4 and low is
        // 6, so four bits move up by six, the top six of next fill in, and BitOffset becomes 57.
        const u32 low = NumBits - r;
        const u64 next = Word(pStream, pStream->Offset + 1);
        v = ((w & Mask(r)) << low) | (next >> (64 - low));
        pStream->Offset++;
        pStream->BitOffset = s32(63 - low);
    }
    return v;
}

u32 CloseBitStream(BitStream_t* pStream) {
    // A word that was begun counts whole: Offset 2 with BitOffset 40 answers 24.
    const u32 n = 8 * u32(pStream->Offset) + (pStream->BitOffset != 63 ? 8 : 0);
    pStream->Mode = BITSTREAM_CLOSED;
    return n;
}
