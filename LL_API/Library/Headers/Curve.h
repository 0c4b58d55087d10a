// Curve lists (keyed piecewise cubics of time), the real-root finder they
// use, and the nearest point on a quadratic Bezier segment.
#pragma once

#include "types.h"
#include "Vector.h"

enum SeqCurveType_t : u16 {
    SEQ_CURVE_HERMITE = 0,
    SEQ_CURVE_BEZIER = 1,
};

struct SeqCurveList_t {
    u16 CurveType; // SeqCurveType_t; any other value evaluates to 0
    u16 NumCurves;
    f32 StartTime;
    f32 EndTime;
    void* pCurves; // NumCurves segments of the type, in increasing time order
};

// A cubic in the time offset from Time: ((A·dt + B)·dt + C)·dt + D.
struct SeqHermiteCurve_t {
    u8 Static;
    u8 Step;
    u16 Pad;
    f32 Value; // the value of a static or step segment
    f32 Time;
    f32 A, B, C, D;
};

// Normalised time as a cubic in s (A + B·s + C·s² + D·s³) and the value as
// another (A2 + B2·s + C2·s² + D2·s³).
struct SeqBezierCurve_t {
    u8 Static;
    u8 Step;
    u16 Pad;
    f32 Value;
    f32 Time1, Time2;
    f32 A, B, C, D;
    f32 A2, B2, C2, D2;
};

struct PolynomialT {
    f32* pCoeff; // pCoeff[i] multiplies x^i
    s32 Degree;
};

// Largest degree the root finder takes (its buffers hold 22 coefficients).
enum : s32 { POLYNOMIAL_MAX_DEGREE = 21 };

f32 CurveListEvaluate(const SeqCurveList_t* pList, f32 t);
f32 CurveListCalculateBezier(f32 t, f32 Time1, f32 Time2, f32 A, f32 B, f32 C, f32 D, f32 CurveA2,
                             f32 CurveB2, f32 CurveC2, f32 CurveD2);

// Distinct real roots in [StartParam, EndParam], ascending, into pRoots
// (Degree + 1 entries); -1 when the polynomial is zero everywhere. Degrees
// beyond POLYNOMIAL_MAX_DEGREE and non-finite inputs have no root.
s32 PolynomialCalculateRoots(const f32* pCoeff, s32 Degree, f32 StartParam, bool bIncludeStart, f32 EndParam,
                             bool bIncludeEnd, f32* pRoots);
// One root of pPoly bracketed by a and b (fa, fb of opposite signs).
f32 _PolynomialCalculateHornerRoot(f32 a, f32 b, f32 fa, f32 fb, f32 tol, const PolynomialT* pPoly);

// Nearest point of the quadratic Bezier pBezCVs[0..2] to pPoint in the X-Y
// plane. Returns the signed sideways offset: positive when the point lies
// right of the direction of travel. pReserved is not read.
f32 LLBezierNearestPoint(const Vec4_t* pPoint, const Vec3_t* pBezCVs, void* pReserved, Vec4_t* pNearestPoint,
                         f32* pNearestT);
u8 _LLBezierNearestPointNewtonRaphson(const Vec4_t* pPoint, const Vec3_t* pBezCVs, void* pReserved,
                                      f32 fGuess, Vec4_t* pNearestPoint, f32* pNearestT, f32* pInOut);
f32 _LLBezierNearestPointSearch(const Vec4_t* pPoint, const Vec3_t* pBezCVs, f32 fTolerance,
                                Vec4_t* pNearestPoint, f32* pNearestT);
