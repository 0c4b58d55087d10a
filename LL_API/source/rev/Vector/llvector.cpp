// Platform half of the vector module. Lengths use an exact square root and
// division where the console used unrefined hardware estimates.
#include "Vector.h"
#include "Maths.h"
#include "Matrix.h"

#include <cmath>

namespace {

inline f32 _VecRSqrt(f32 q) {
    return 1.0f / std::sqrt(q);
}

// One plane rotation, positive angles counter-clockwise: (u, v) turned by
// the angle. About X the plane is (y, z), about Y (z, x), about Z (x, y).
inline void _VecRotPlane(f32 s, f32 c, f32& u, f32& v) {
    f32 nu = c * u - s * v;
    v = s * u + c * v;
    u = nu;
}

// Turns a by the three angles, about Z first (Rx·Ry·Rz·a) or about X first
// (Rz·Ry·Rx·a).
void _VecRotate3(Vec3_t* out, const Vec3_t* a, s32 RotX, s32 RotY, s32 RotZ, bool zFirst) {
    const s32 angles[3] = {RotX, RotY, RotZ};
    f32 s[3], c[3];
    MathSinCosVec4(angles, s, c);
    f32 x = a->vx, y = a->vy, z = a->vz;
    f32* plane[3][2] = {{&y, &z}, {&z, &x}, {&x, &y}}; // about X, Y, Z
    for (int k = 0; k < 3; ++k) {
        int axis = zFirst ? 2 - k : k;
        _VecRotPlane(s[axis], c[axis], *plane[axis][0], *plane[axis][1]);
    }
    *out = Vec3_t{x, y, z};
}

} // namespace

void Vec2Sub(Vec2_t* out, const Vec2_t* a, const Vec2_t* b) {
    *out = Vec2_t{a->vx - b->vx, a->vy - b->vy};
}

void Vec3Sub(Vec3_t* out, const Vec3_t* a, const Vec3_t* b) {
    *out = Vec3_t{a->vx - b->vx, a->vy - b->vy, a->vz - b->vz};
}

void Vec2Scale(Vec2_t* out, const Vec2_t* a, f32 s) {
    *out = Vec2_t{a->vx * s, a->vy * s};
}

f32 Vec2DotProduct(const Vec2_t* a, const Vec2_t* b) {
    return a->vx * b->vx + a->vy * b->vy;
}

f32 Vec3DotProduct(const Vec3_t* a, const Vec3_t* b) {
    return a->vx * b->vx + a->vy * b->vy + a->vz * b->vz;
}

f32 Vec4DotProduct(const Vec4_t* a, const Vec4_t* b) {
    return a->vx * b->vx + a->vy * b->vy + a->vz * b->vz + a->vw * b->vw;
}

void Vec3CrossProduct(Vec3_t* out, const Vec3_t* a, const Vec3_t* b) {
    *out =
        Vec3_t{a->vy * b->vz - a->vz * b->vy, a->vz * b->vx - a->vx * b->vz, a->vx * b->vy - a->vy * b->vx};
}

f32 Vec3MagnitudeSqr(const Vec3_t* a) {
    return Vec3DotProduct(a, a);
}

f32 Vec3DistanceSqr(const Vec3_t* a, const Vec3_t* b) {
    Vec3_t d;
    Vec3Sub(&d, a, b);
    return Vec3MagnitudeSqr(&d);
}

f32 Vec2Magnitude(const Vec2_t* a) {
    return std::sqrt(Vec2DotProduct(a, a));
}

f32 Vec3Magnitude(const Vec3_t* a) {
    return std::sqrt(Vec3MagnitudeSqr(a));
}

f32 Vec2Distance(const Vec2_t* a, const Vec2_t* b) {
    Vec2_t d;
    Vec2Sub(&d, a, b);
    return Vec2Magnitude(&d);
}

f32 Vec3Distance(const Vec3_t* a, const Vec3_t* b) {
    return std::sqrt(Vec3DistanceSqr(a, b));
}

f32 Vec3InvMagnitude(const Vec3_t* a) {
    return _VecRSqrt(Vec3MagnitudeSqr(a));
}

// A zero vector is not guarded: its components become not-a-number.
void Vec2Normalize(Vec2_t* out, const Vec2_t* a) {
    Vec2Scale(out, a, _VecRSqrt(Vec2DotProduct(a, a)));
}

void Vec3Normalize(Vec3_t* out, const Vec3_t* a) {
    f32 r = Vec3InvMagnitude(a);
    *out = Vec3_t{a->vx * r, a->vy * r, a->vz * r};
}

bool Vec3Equal(const Vec3_t* a, const Vec3_t* b, f32 eps) {
    return std::fabs(a->vx - b->vx) < eps && std::fabs(a->vy - b->vy) < eps && std::fabs(a->vz - b->vz) < eps;
}

void Vec3Lerp(Vec3_t* out, const Vec3_t* a, const Vec3_t* b, f32 t) {
    *out = Vec3_t{b->vx + t * (a->vx - b->vx), b->vy + t * (a->vy - b->vy), b->vz + t * (a->vz - b->vz)};
}

void Vec2Rotate(Vec2_t* out, const Vec2_t* a, s32 angle) {
    f32 s, c;
    MathSinCos(angle, &s, &c);
    f32 x = a->vx, y = a->vy;
    _VecRotPlane(s, c, x, y);
    *out = Vec2_t{x, y};
}

void Vec3RotateXYZ(Vec3_t* out, const Vec3_t* a, s32 RotX, s32 RotY, s32 RotZ) {
    _VecRotate3(out, a, RotX, RotY, RotZ, true);
}

void Vec3RotateZYX(Vec3_t* out, const Vec3_t* a, s32 RotZ, s32 RotY, s32 RotX) {
    _VecRotate3(out, a, RotX, RotY, RotZ, false);
}

void Vec4Mat44Mul(Vec4_t* out, const Vec4_t* a) {
    const Mat_t t = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
    const Vec4_t v = *a;
    f32 r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = t.m[4 * i] * v.vx + t.m[4 * i + 1] * v.vy + t.m[4 * i + 2] * v.vz + t.m[4 * i + 3] * v.vw;
    *out = Vec4_t{r[0], r[1], r[2], r[3]};
}
