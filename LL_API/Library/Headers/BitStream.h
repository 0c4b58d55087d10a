// Bit-stream reader over packed animation frames: an MSB-first bit sequence
// consumed in 64-bit big-endian words. The reader knows its buffer's length
// and reads zeros past it, never the bytes beyond.
#pragma once

#include "types.h"

enum BitStreamMode_t : s32 {
    BITSTREAM_CLOSED = -1,
    BITSTREAM_READ = 0,
    BITSTREAM_WRITE = 1,
};

struct BitStream_t {
    const u8* pBitBuffer;
    u32 Size; // bytes of the buffer
    BitStreamMode_t Mode;
    s32 Offset;    // current 64-bit word
    s32 BitOffset; // next bit within it, 63 down to 0
};

void OpenBitStream(BitStream_t* pStream, const void* pBuffer, u32 size, BitStreamMode_t Mode);
// NumBits from 0 to 64.
u64 ReadBitStream(BitStream_t* pStream, u32 NumBits);
// Bytes consumed, rounded up to whole 8-byte words; closes the stream.
u32 CloseBitStream(BitStream_t* pStream);
