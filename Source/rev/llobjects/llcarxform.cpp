// The car's texture matrices: the specular and window highlights from the
// scene light, and the environment reflection that scrolls with the car's
// progress around the lap.
#include "Matrix.h"
#include "TMRender.h"
#include "ai/aicar.h"
#include "cars/car.h"
#include "cars/physobj.h"
#include "gx.h"
#include "llobjects/llcarobj.h"
#include "lltrack/LLTrack.h"
#include "racemon/racemon.h"

#include <cmath>
#include <cstring>

// Builds a car's four 2x4 texture matrices and loads them into GX slots. The track's scroll length
// feeds LLCarXformEnvScroll, whose world-space rows LLCarXformBindTex turns into model space; the
// highlight matrices come from the top of the camera stack and light 0's view direction. The
// scroll length, model-to-world matrix, camera and light must therefore be current before a bind.
LLCarXformInfo_t _LLCarXform_Info;

void LLCarXformSetScrollLength(f32 L, u32 n) {
    LLCarXformInfo_t& x = _LLCarXform_Info;
    // A track without a length gives no scroll.
    if (!(L > 0.0f) || !std::isfinite(L) || n == 0) {
        x.fEnvScrollLength = 1.0f;
        x.fEnvScrollLengthRecip = 1.0f;
        return;
    }
    // Picks a length under 6 that divides each of the n intervals into whole repeats: L = 3000 and
    // n = 50 give k = 10 and 3000 / 550, about 5.45.
    const f32 k = std::floor(L / 6.0f / f32(n));
    x.fEnvScrollLength = L / ((1.0f + k) * f32(n));
    x.fEnvScrollLengthRecip = 1.0f / x.fEnvScrollLength;
}

void LLCarXformEnvScroll(Car_t* car, f32 rows[2][4]) {
    const LLCarXformInfo_t& x = _LLCarXform_Info;
    const Mat_t& o = car->pPhysObj->OrientPos;
    const Vec2_t P = {o.m[3], o.m[7]};
    const Vec3_t fwd = {o.m[1], o.m[5], o.m[9]};
    f32 p = RMOGetLapPctComplete(s32(car->carIndex));
    if (!std::isfinite(p)) p = 0.0f;
    const f32 s = p * f32(CarObj_uEnvScrollIntervals);
    const f32 scroll = (s - std::floor(s)) * x.fEnvScrollLength;
    // Without a reference line the car scrolls along its own forward axis.
    const AILine_t* line = car->ai.pRefLine;
    Vec2_t F = {fwd.vx, fwd.vy};
    f32 o2 = 0.0f;
    if (line) {
        F = line->fwdVec;
        const f32 i = line->inOut;
        // The wall value keeps its sign and so decides the side of the shift: i = 3 with wall 6
        // gives 0.1, i = -3 with wall -6 gives -0.1.
        const f32 wall = i >= 0.0f ? car->ai.outsideWallInOut : car->ai.insideWallInOut;
        if (std::isfinite(i) && std::isfinite(wall) && wall != 0.0f) {
            o2 = 0.2f * std::fabs(i) / wall;
            o2 = o2 > 0.2f ? 0.2f : o2 < -0.2f ? -0.2f : o2;
        }
    } else {
        const f32 l = std::sqrt(F.vx * F.vx + F.vy * F.vy);
        if (l > 0.0f) F.vx /= l, F.vy /= l;
    }
    const Vec2_t S = {F.vy, -F.vx};
    const f32 a = F.vx * fwd.vx + F.vy * fwd.vy;
    // The texture's width across the line grows as the car turns from it: 12 when aligned, 52 when
    // square to it.
    const f32 W = 40.0f * (1.0f - a) + 12.0f;
    // At the car's position the rows give 0.5 + o2 and -scroll / length. With s = 2.25 the second
    // is -0.25, and its jump when s reaches 3 is one whole repeat.
    const Vec2_t Pp = {P.vx - F.vx * scroll - S.vx * W / 2, P.vy - F.vy * scroll - S.vy * W / 2};
    const Vec2_t Fp = {F.vx * -x.fEnvScrollLengthRecip, F.vy * -x.fEnvScrollLengthRecip};
    const Vec2_t Sp = {S.vx / W, S.vy / W};
    const f32 r0[4] = {Sp.vx, Sp.vy, 0.0f, -(Sp.vx * Pp.vx + Sp.vy * Pp.vy) + o2};
    const f32 r1[4] = {Fp.vx, Fp.vy, 0.0f, -(Fp.vx * Pp.vx + Fp.vy * Pp.vy)};
    std::memcpy(rows[0], r0, sizeof r0);
    std::memcpy(rows[1], r1, sizeof r1);
}

void LLCarXformBindTex(Car_t* car, s32) {
    const LLCarXformInfo_t& x = _LLCarXform_Info;
    const Mat_t& mw = x.pModelToWorld[car->carIndex];
    const f32* cam = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack].m;
    Mat_t mv;
    MatMulMatrices4x4(&mv, reinterpret_cast<const Mat_t*>(cam), &mw);
    const Vec3_t& L = Light_CurParms[0].LightDirView;
    Mtx t;
    for (s32 c = 0; c < 3; c++) {
        t[0][c] = -0.866f * mv.m[c];
        t[1][c] = -0.866f * mv.m[4 + c];
    }
    t[0][3] = 0.5f + 0.5f * L.vx;
    t[1][3] = 0.92f - 0.5f * L.vz;
    GXLoadTexMtxImm(t, GX_TEXMTX0, GX_MTX2x4);
    // The rotation is reused from the first load, so this must come before the scroll rows
    // overwrite t.
    t[0][3] = 0.5f;
    t[1][3] = 0.92f;
    GXLoadTexMtxImm(t, GX_TEXMTX0 + 9, GX_MTX2x4);
    f32 rows[2][4];
    LLCarXformEnvScroll(car, rows);
    for (s32 r = 0; r < 2; r++)
        for (s32 c = 0; c < 4; c++) {
            // The product includes mw's fourth row, which must be 0, 0, 0, 1 for the offset in
            // rows[r][3] to survive intact.
            f32 v = 0.0f;
            for (s32 k = 0; k < 4; k++)
                v += rows[r][k] * mw.m[4 * k + c];
            t[r][c] = v;
        }
    GXLoadTexMtxImm(t, GX_TEXMTX0 + 6, GX_MTX2x4);
    const f32* a = x.EnvScrollAlphaMtx.m;
    for (s32 r = 0; r < 2; r++)
        for (s32 c = 0; c < 4; c++)
            t[r][c] = a[4 * r + c];
    GXLoadTexMtxImm(t, GX_TEXMTX0 + 3, GX_MTX2x4);
}
