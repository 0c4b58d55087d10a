// Maths module: integer angles and their trigonometry, orientation triples,
// and seeded random streams.
#pragma once

#include "types.h"

#include <bit>

// An angle is an integer in which 2^24 units make a full turn; only the low
// 24 bits count, the top byte is ignored.
enum : s32 {
    MATH_ANGLE_FULLTURN = 0x1000000,
    MATH_ANGLE_HALFTURN = 0x800000,
    MATH_ANGLE_QUARTERTURN = 0x400000,
    MATH_ANGLE_MASK = 0xFFFFFF,
};

// Single-precision constants for converting angles to radians and degrees.
constexpr f32 MATH_ANGLE_UNITS = 16777216.0f;
constexpr f32 MATH_TWO_PI = 6.2831855f;
constexpr f32 MATH_DEGREES = 360.0f;

// Status codes (module 0x04).
enum : u32 {
    MATH_ERR_ALREADYACTIVE = 0x40001,
    MATH_ERR_NOTACTIVE = 0x40002,
    MATH_ERR_DOMAIN = 0x40003, // MathRLerp fraction outside [0, 1]
};

struct Orient3_t {
    s32 vx;
    s32 vy;
    s32 vz;
};

u32 MathInit(void);
u32 MathShutdown(void);

f32 MathSin(s32 angle);
f32 MathCos(s32 angle);
void MathSinCos(s32 angle, f32* pSin, f32* pCos);
void MathSinCosVec4(const s32 angles[3], f32 sins[3], f32 coss[3]);
f32 MathTan(s32 angle);
s32 MathArcCos(f32 x);
f32 MathArcCosf(f32 x);
s32 MathArcTan(f32 x);
s32 MathArcTan2(f32 y, f32 x);

// Float to integer, truncated toward zero, written out for the host: values
// beyond the 32-bit range saturate as the console's conversion does, and not
// a number gives 0 (the console's answer has the same low 24 bits, all an
// angle keeps).
inline s32 MathF32ToS32(f32 v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return 0x7FFFFFFF;
    if (v <= -2147483648.0f) return s32(0x80000000u);
    return s32(v);
}

u32 MathAngleDiff(s32 a, s32 b);
s32 MathRLerp(s32 a, s32 b, f32 Pct);
void OrientLerpAngle(s32* pResult, s32 Dst, s32 Src, f32 pct);
void Orient3Lerp(Orient3_t* pResult, const Orient3_t* pDst, const Orient3_t* pSrc, f32 pct);
void Orient3Add(Orient3_t* pResult, const Orient3_t* a, const Orient3_t* b);

// Platform half: builds the sine series tables.
void MathLLInit(void);
void MathLLAngleInit(void);

// Tables of the platform half (exposed for the series evaluation).
extern f32 _Math_TaylorConst[7];
extern f32 _Math_Taylor[9];
extern const f32 _Math_ArcTanTable[9];

// Random streams. A stream is an allocated record whose first word is its
// generator type; it belongs to the creator.
enum MathRandType_t : u32 {
    MATH_RAND_FASTLINEAR = 0,
    MATH_RAND_SLOWLINEAR = 1,
    MATH_RAND_SUBTRACTIVE = 2,
    MATH_RAND_NUMFUNCS = 3,
};

struct MathRandFastLinear_t {
    MathRandType_t Header;
    u32 idum;
};

struct MathRandSlowLinear_t {
    MathRandType_t Header;
    s32 iy;
    s32 iv[32];
    u32 idum;
};

struct MathRandSubtractive_t {
    MathRandType_t Header;
    s32 inext;
    s32 inextp;
    s32 idum;
    s32 ma[56];
};

void* MathNewRandomStream(MathRandType_t RandType, u32 Seed);
s32 MathDelRandomStream(void* stream);
f32 MathGetRandom(void* stream);
u32 MathGetRandomRange(void* stream, u32 Range);
u32 MathGetRandomSeed(void);

// The largest value a stream returns (never 1.0).
inline constexpr f32 MATH_RAND_MAX = std::bit_cast<f32>(0x3F7FFFFEu);
