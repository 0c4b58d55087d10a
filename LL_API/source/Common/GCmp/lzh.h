// "LZH1" internals shared by its encoder and decoder: LZ77 over a 32 KB
// window with two canonical Huffman codes per block, bits most significant
// first.
#pragma once

#include "gcmppriv.h"

namespace lzh {

constexpr u32 kNumLitLen = 285; // 0-255 literals, 256 end of block, 257-284 lengths
constexpr u32 kNumDist = 30;
constexpr u32 kEndOfBlock = 256;
constexpr u32 kFirstLength = 257;
constexpr u32 kMaxCodeLen = 15;
constexpr u32 kCodeLenBits = 4;
constexpr u32 kMinMatch = 3;
constexpr u32 kMaxMatch = 227;
constexpr u32 kWindowSize = 32768; // also the longest distance
constexpr u32 kMaxBlockSymbols = 16384;
constexpr u32 kAdlerMod = 65521;
constexpr u32 kAdlerChunk = 5552; // bytes before the sums must be reduced

// Match lengths of symbols 257 to 284 and their extra bits.
constexpr u16 kLengthBase[28] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 13,  15,  17,  19,  23,
                                 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
constexpr u8 kLengthExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 0};
constexpr u16 kDistBase[kNumDist] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                     33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr u8 kDistExtra[kNumDist] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The literal code of a block of bytes that do not compress: bytes below the
// escape byte have 8-bit codes equal to themselves, the escape byte and the
// block end 9-bit ones; no lengths, and a distance code of two unused
// symbols so that it is complete.
constexpr u32 kRawEscape = 0xFF;
constexpr u32 kRawLiteralBits = 8;
void RawLiteralCode(u8* litLengths, u8* distLengths);

// Running Adler-32 (start with 1).
u32 Adler32(u32 adler, const u8* p, u32 n);

// Canonical codes from lengths: per length count, next[1] = 0,
// next[L] = (next[L-1] + count[L-1]) * 2, then codes in symbol order.
void CanonicalCodes(const u8* lengths, u32 n, u16* codes);

} // namespace lzh

// Job bookkeeping of the codec: the shut-down refuses while a job runs.
void _LZHJobStarted(void);
void _LZHJobStopped(void);

void* _LZHDecStart(GCmpBlock_t* pIn, GCmpBlock_t* pOut);
GCmpState_t _LZHDecProcess(GCmpBlock_t* pIn, GCmpBlock_t* pOut, void* pState);
void _LZHDecStop(GCmpBlock_t* pIn, GCmpBlock_t* pOut, void* pState);
void* _LZHCoStart(GCmpBlock_t* pIn, GCmpBlock_t* pOut);
GCmpState_t _LZHCoProcess(GCmpBlock_t* pIn, GCmpBlock_t* pOut, void* pState);
void _LZHCoStop(GCmpBlock_t* pIn, GCmpBlock_t* pOut, void* pState);
