// Interpolation and sums of angles and orientation triples.
#include "Maths.h"

namespace {

s32 _OrientLerpOne(s32 Dst, s32 Src, s32 k) {
    s32 dst = Dst & MATH_ANGLE_MASK;
    s32 src = Src & MATH_ANGLE_MASK;
    s32 diff = dst - src;
    // Lift the lower end by a turn so the two are at most half a turn apart.
    if (diff > MATH_ANGLE_HALFTURN)
        src += MATH_ANGLE_FULLTURN;
    else if (diff < -MATH_ANGLE_HALFTURN)
        dst += MATH_ANGLE_FULLTURN;
    s64 step = (s64(dst - src) * s64(k)) >> 24;
    return s32(s64(src) + step);
}

} // namespace

void OrientLerpAngle(s32* pResult, s32 Dst, s32 Src, f32 pct) {
    *pResult = _OrientLerpOne(Dst, Src, MathF32ToS32(pct * MATH_ANGLE_UNITS));
}

void Orient3Lerp(Orient3_t* pResult, const Orient3_t* pDst, const Orient3_t* pSrc, f32 pct) {
    s32 k = MathF32ToS32(pct * MATH_ANGLE_UNITS);
    Orient3_t r;
    r.vx = _OrientLerpOne(pDst->vx, pSrc->vx, k);
    r.vy = _OrientLerpOne(pDst->vy, pSrc->vy, k);
    r.vz = _OrientLerpOne(pDst->vz, pSrc->vz, k);
    *pResult = r;
}

void Orient3Add(Orient3_t* pResult, const Orient3_t* a, const Orient3_t* b) {
    Orient3_t r;
    r.vx = s32(u32(a->vx) + u32(b->vx));
    r.vy = s32(u32(a->vy) + u32(b->vy));
    r.vz = s32(u32(a->vz) + u32(b->vz));
    *pResult = r;
}
