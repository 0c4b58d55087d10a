// Fixed-width types shared by every layer. Where the game says long it means
// 32 bits: use s32/u32, never long, for a game value.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t u8;
typedef int8_t s8;
typedef uint16_t u16;
typedef int16_t s16;
typedef uint32_t u32;
typedef int32_t s32;
typedef uint64_t u64;
typedef int64_t s64;
typedef float f32;
typedef double f64;
typedef uintptr_t uptr;

// Four-character code: first character in the most significant byte.
constexpr u32 FourCC(char a, char b, char c, char d) {
    return (u32(u8(a)) << 24) | (u32(u8(b)) << 16) | (u32(u8(c)) << 8) | u32(u8(d));
}
