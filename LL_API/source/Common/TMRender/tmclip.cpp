// Clipping: outcodes of point sets, boxes and spheres against the current
// view volume, and the projected size of spheres for level-of-detail
// choices. The projection is the platform's perspective form: the near plane
// maps to z = -w, the far plane to z = 0.
#include "Maths.h"
#include "Matrix.h"
#include "TMRender.h"
#include "Viewport.h"

#include <cfloat>
#include <cmath>
#include <cstring>

// View volume used by the sphere tests, with both FovX and FovY in degrees. The point tests use
// s_Projection instead, so a new view needs both TMClipUpdatePerViewport and TMClipProjection.
f32 _TMClip_FovX, _TMClip_FovY, _TMClip_TanHalfFovX, _TMClip_TanHalfFovY, _TMClip_Near, _TMClip_Far;
s32 _TMClip_AngHalfFovX, _TMClip_AngHalfFovY;

namespace {
Mat_t s_Projection;
Mat_t s_LocalToCamera;
constexpr f32 kTurn = 16777216.0f; // engine angle units per turn
// Stands for no limit in screen units, where the view runs from -1 to 1.
constexpr f32 kUnbounded = 1e7f;

const Mat_t& Top(void) {
    static Mat_t unit = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    if (!_Mat_pCurStack || !_Mat_pCurStack->pStack) return unit;
    return _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
}

void ToCamera(f32 x, f32 y, f32 z, f32 out[3]) {
    const f32* m = s_LocalToCamera.m;
    for (u32 r = 0; r < 3; r++)
        out[r] = m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z + m[4 * r + 3];
}

// Affine product a x b (bottom rows 0 0 0 1).
void MulAffine(Mat_t* out, const Mat_t& a, const Mat_t& b) {
    // Built in a local so that out may also be an input, as in TMClipMatrixWorld.
    Mat_t r;
    for (u32 i = 0; i < 3; i++) {
        for (u32 j = 0; j < 4; j++) {
            f32 v = a.m[4 * i] * b.m[j] + a.m[4 * i + 1] * b.m[4 + j] + a.m[4 * i + 2] * b.m[8 + j];
            if (j == 3) v += a.m[4 * i + 3];
            r.m[4 * i + j] = v;
        }
    }
    r.m[12] = r.m[13] = r.m[14] = 0;
    r.m[15] = 1;
    *out = r;
}

// One axis of the sphere test: the screen range of the sphere's tangents.
void SphereRange(f32 c, f32 cz, f32 r, f32 tanHalf, f32* lo, f32* hi) {
    // Solves A*t*t + B*t + C = 0 for the offsets t from the centre, at its depth, where lines
    // through the eye touch the circle. With c = 0, cz = -5, r = 3 and tanHalf = 1, t is 3.75 and
    // -3.75, giving a range of -0.75 to 0.75.
    const f32 r2 = r * r;
    const f32 A = r2 - cz * cz;
    const f32 B = 2 * r2 * c;
    const f32 C = r2 * (c * c + cz * cz);
    const f32 D = B * B - 4 * A * C;
    // D falls below zero when the eye is inside the circle; there are no tangents then, so nothing
    // may be rejected.
    if (D < 0.01f) {
        *lo = -kUnbounded;
        *hi = kUnbounded;
        return;
    }
    // Adding a root with the sign of B avoids cancellation; the other solution follows from the
    // product of the roots, C / A.
    const f32 q = -0.5f * (B + (B < 0 ? -1.0f : 1.0f) * std::sqrt(D));
    const f32 t1 = q / A;
    const f32 t2 = C / q;
    const f32 s = -cz * tanHalf;
    // With the centre further than r from the eye plane, t1 has the sign of c and t2 the opposite
    // one. A positive cz makes s negative and swaps the order.
    if ((c > 0 && cz > 0) || (c < 0 && cz < 0)) {
        *lo = (c + t1) / s;
        *hi = (c + t2) / s;
    } else {
        *lo = (c + t2) / s;
        *hi = (c + t1) / s;
    }
    if (cz + r > -0.01f) { // the sphere reaches the eye plane
        if (c < 0)
            *lo = -kUnbounded;
        else
            *hi = kUnbounded;
    }
    // Both limits now lie beyond the same edge, so Sphere gives a side code.
    if (cz - r > -0.01f) { // the whole sphere is behind it
        if (c < 0)
            *hi = -kUnbounded;
        else
            *lo = kUnbounded;
    }
}

u32 Sphere(const f32 c[3], f32 r, f32* pV, f32* pH, f32* pZ) {
    f32 xlo, xhi, ylo, yhi;
    // A centre this close to the eye plane would make the divisor in SphereRange almost zero;
    // unbounded ranges set no side code.
    if (std::fabs(c[2] / r) < 0.001f) {
        xlo = ylo = -kUnbounded;
        xhi = yhi = kUnbounded;
    } else {
        SphereRange(c[0], c[2], r, _TMClip_TanHalfFovX, &xlo, &xhi);
        SphereRange(c[1], c[2], r, _TMClip_TanHalfFovY, &ylo, &yhi);
    }
    u32 code = 0;
    if (xhi < -1)
        code |= TMCLIP_LEFT;
    else if (xlo > 1)
        code |= TMCLIP_RIGHT;
    if (yhi < -1)
        code |= TMCLIP_BOTTOM;
    else if (ylo > 1)
        code |= TMCLIP_TOP;
    // The camera looks along negative z, so -c[2] is the distance ahead: z = -5 with r = 3 spans 2
    // to 8, and a near plane at 3 straddles it.
    const f32 nearD = -c[2] - r, farD = -c[2] + r;
    if (farD < _TMClip_Near)
        code |= TMCLIP_NEAR;
    else if (nearD > _TMClip_Far)
        code |= TMCLIP_FAR;
    if (nearD <= _TMClip_Near && _TMClip_Near <= farD) code |= TMCLIP_NEAR_STRADDLE;
    // The full view measures 2, so a range of -0.75 to 0.75 gives 1.5.
    if (pV) *pV = yhi - ylo;
    if (pH) *pH = xhi - xlo;
    if (pZ) *pZ = c[2];
    return code;
}
} // namespace

void TMClipUpdatePerViewport(void) {
    const VptViewportHdr_t* v = VptGetCurrentViewport();
    if (!v) return;
    // Half the vertical angle in engine units: 60 degrees gives 1398101. The aspect ratio scales
    // its tangent, not the angle, to get the horizontal half.
    const s32 a = s32(v->Fovy * 0.5f * kTurn / 360.0f);
    const s32 h = MathArcTan(v->AspectRatio * MathTan(a));
    _TMClip_FovX = 2.0f * f32(h) * 360.0f / kTurn;
    _TMClip_FovY = v->Fovy;
    _TMClip_AngHalfFovX = s32(kTurn * (_TMClip_FovX * 0.5f) / 360.0f);
    _TMClip_AngHalfFovY = s32(kTurn * (_TMClip_FovY * 0.5f) / 360.0f);
    _TMClip_TanHalfFovX = MathTan(_TMClip_AngHalfFovX);
    _TMClip_TanHalfFovY = MathTan(_TMClip_AngHalfFovY);
    _TMClip_Near = v->NearPlane;
    _TMClip_Far = v->FarPlane;
}

void TMClipProjection(const Mat_t* m) {
    if (m)
        s_Projection = *m;
    else
        MatGetSlot(2, &s_Projection);
}

void TMClipMatrix(const Mat_t* m) {
    // Takes a copy, so call this again after the matrix stack changes.
    s_LocalToCamera = m ? *m : Top();
}

// Points pass through local-to-world first, then the shadow matrix, then world-to-camera; a null
// matrix is left out, except that a null first one means the stack top.
void TMClipMatrixWorld(const Mat_t* pWorldToCamera, const Mat_t* pShadowMat, const Mat_t* pLocalToWorld) {
    Mat_t r = pWorldToCamera ? *pWorldToCamera : Top();
    if (pShadowMat) MulAffine(&r, r, *pShadowMat);
    if (pLocalToWorld) MulAffine(&r, r, *pLocalToWorld);
    s_LocalToCamera = r;
}

// The low bits hold the codes shared by all points, so any bit there means the whole set is
// outside one plane. The bits from 8 up hold codes met by at least one point; none there means all
// are inside.
u32 TMClipVertexList(const Vec3_t* v, s32 n, TMClipScreenBox_t* screen) {
    if (screen) {
        for (u32 k = 0; k < 3; k++) {
            // Starts inside out so that the first point sets both limits; with no points it stays
            // that way.
            screen->Min[k] = FLT_MAX;
            screen->Max[k] = -FLT_MAX;
        }
    }
    if (!v || n <= 0) return TMCLIP_ALL;
    const f32* P = s_Projection.m;
    u32 andc = TMCLIP_ALL, orc = 0;
    for (s32 i = 0; i < n; i++) {
        f32 c[3];
        ToCamera(v[i].vx, v[i].vy, v[i].vz, c);
        const f32 x = P[0] * c[0] + P[2] * c[2];
        const f32 y = P[5] * c[1] + P[6] * c[2];
        const f32 z = P[10] * c[2] + P[11];
        const f32 w = P[14] * c[2];
        u32 code = 0;
        // Comparing against w before any division lets points at w = 0 get a code too.
        if (x < -w)
            code |= TMCLIP_LEFT;
        else if (x > w)
            code |= TMCLIP_RIGHT;
        if (y < -w)
            code |= TMCLIP_BOTTOM;
        else if (y > w)
            code |= TMCLIP_TOP;
        if (z < -w)
            code |= TMCLIP_NEAR;
        else if (z > 0)
            code |= TMCLIP_FAR;
        andc &= code;
        orc |= code;
        if (screen) {
            const f32 inv = 1.0f / w;
            const f32 s[3] = {x * inv, y * inv, z * inv};
            for (u32 k = 0; k < 3; k++) {
                if (s[k] < screen->Min[k]) screen->Min[k] = s[k];
                if (s[k] > screen->Max[k]) screen->Max[k] = s[k];
            }
        }
    }
    return (orc << 8) | andc;
}

u32 TMClipBBox(const TMClipBBox_t* box, TMClipScreenBox_t* screen) {
    const f32 lo[3] = {box->Min[0], box->Min[1], box->Min[2]};
    const f32 hi[3] = {box->Max[0], box->Max[1], box->Max[2]};
    Vec3_t corners[8];
    // Bits 0, 1 and 2 of i choose the maximum in x, y and z: corner 5 takes high x, low y, high z.
    for (u32 i = 0; i < 8; i++)
        corners[i] = Vec3_t{(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]};
    return TMClipVertexList(corners, 8, screen);
}

u32 TMClipBSphere(const TMClipBSphere_t* s, f32* pV, f32* pH, f32* pZ) {
    f32 c[3];
    ToCamera(s->Center[0], s->Center[1], s->Center[2], c);
    // The radius is not transformed, so this suits matrices without scale.
    return Sphere(c, s->Radius, pV, pH, pZ);
}

u32 TMClipBSphereWithScale(const TMClipBSphere_t* s, f32* pV, f32* pH, f32* pZ) {
    f32 c[3], e[3];
    const f32 r = s->Radius;
    ToCamera(s->Center[0], s->Center[1], s->Center[2], c);
    // A point one radius along local x shows the scale: radius 3 under a scale of 2 measures 6.
    // Only the x axis is measured, so the scale must be uniform.
    ToCamera(s->Center[0] + r, s->Center[1], s->Center[2], e);
    const f32 dx = e[0] - c[0], dy = e[1] - c[1], dz = e[2] - c[2];
    return Sphere(c, std::sqrt(dx * dx + dy * dy + dz * dz), pV, pH, pZ);
}
