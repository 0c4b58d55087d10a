// Vector module: free functions over the shared float vectors. Lengths and
// normalisation favour speed: one reciprocal square root, no refinement.
#pragma once

#include "types.h"

struct Vec2_t {
    f32 vx;
    f32 vy;
};

struct Vec3_t {
    f32 vx;
    f32 vy;
    f32 vz;
};

struct Vec4_t {
    f32 vx;
    f32 vy;
    f32 vz;
    f32 vw;
};

struct iVec2T {
    s32 vx;
    s32 vy;
};

// Every function reads all its inputs before writing its output, so the
// output may be one of the inputs.
void Vec2Sub(Vec2_t* out, const Vec2_t* a, const Vec2_t* b);
void Vec3Sub(Vec3_t* out, const Vec3_t* a, const Vec3_t* b);
void Vec2Scale(Vec2_t* out, const Vec2_t* a, f32 s);
f32 Vec2DotProduct(const Vec2_t* a, const Vec2_t* b);
f32 Vec3DotProduct(const Vec3_t* a, const Vec3_t* b);
f32 Vec4DotProduct(const Vec4_t* a, const Vec4_t* b);
void Vec3CrossProduct(Vec3_t* out, const Vec3_t* a, const Vec3_t* b);
f32 Vec3MagnitudeSqr(const Vec3_t* a);
f32 Vec3DistanceSqr(const Vec3_t* a, const Vec3_t* b);
f32 Vec2Magnitude(const Vec2_t* a);
f32 Vec3Magnitude(const Vec3_t* a);
f32 Vec2Distance(const Vec2_t* a, const Vec2_t* b);
f32 Vec3Distance(const Vec3_t* a, const Vec3_t* b);
f32 Vec3InvMagnitude(const Vec3_t* a);
void Vec2Normalize(Vec2_t* out, const Vec2_t* a);
void Vec3Normalize(Vec3_t* out, const Vec3_t* a);
bool Vec3Equal(const Vec3_t* a, const Vec3_t* b, f32 eps);
void Vec3Lerp(Vec3_t* out, const Vec3_t* a, const Vec3_t* b, f32 t);
void Vec2Rotate(Vec2_t* out, const Vec2_t* a, s32 angle);
void Vec3RotateXYZ(Vec3_t* out, const Vec3_t* a, s32 RotX, s32 RotY, s32 RotZ);
void Vec3RotateZYX(Vec3_t* out, const Vec3_t* a, s32 RotZ, s32 RotY, s32 RotX);
s32 Vec3GetAngle(const Vec3_t* a, const Vec3_t* b);
// out = T·a, T the top of the current matrix stack.
void Vec4Mat44Mul(Vec4_t* out, const Vec4_t* a);
