// Helpers the entity kinds share: the game clock, angle conversions, and
// the matrix stack's top.
#pragma once

#include <cmath>

#include "Matrix.h"
#include "gametime/gametime.h"
#include "types.h"

// Game time in milliseconds, as every entity timer reads it.
inline u32 EntityNowMs() {
    if (!gameData._TIME_useFPSHack) return gameData.uGameMilliseconds;
    const f32 ms = gameData.fGameMilliseconds;
    return ms > 0.0f && ms < 4294967296.0f ? u32(ms) : 0u;
}

inline f32 EntityNowSeconds() {
    return 0.001f * f32(EntityNowMs());
}

// Truncated toward zero, NaN as 0, saturated to 32 bits.
inline s32 EntityTruncate(f32 v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return 0x7FFFFFFF;
    if (v <= -2147483648.0f) return s32(0x80000000u);
    return s32(v);
}

// Degrees to a 24-bit angle (2^24 per turn).
inline s32 EntityDegreesToAngle(f32 degrees) {
    return EntityTruncate(degrees * 16777216.0f / 360.0f) & 0xFFFFFF;
}

// Degrees to a 16-bit joint angle (65536 per turn).
inline s16 EntityDegreesToJointAngle(f32 degrees) {
    return s16(EntityTruncate(degrees * 16777216.0f / 360.0f) >> 8);
}

inline void EntityMaskOrient(Orient3_t* o) {
    o->vx &= 0xFFFFFF;
    o->vy &= 0xFFFFFF;
    o->vz &= 0xFFFFFF;
}

inline Mat_t EntityMatTop() {
    return _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
}

// Unit, translated to pos, turned by the Z-Y-X angles: the entity frame.
inline Mat_t EntityFrame(const Vec4_t& pos, const Orient3_t& o) {
    MatPushUnit();
    const Vec3_t t = {pos.vx, pos.vy, pos.vz};
    MatTranslate(&t);
    MatRotZYX(o.vz, o.vy, o.vx);
    const Mat_t m = EntityMatTop();
    MatPop();
    return m;
}

inline Mat_t EntityMul(const Mat_t& a, const Mat_t& b) {
    Mat_t r;
    MatMulMatrices4x4(&r, &a, &b);
    return r;
}
