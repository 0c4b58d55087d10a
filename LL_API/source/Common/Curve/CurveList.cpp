// Curve lists: keyed piecewise cubics of time, Hermite or time-parameterised
// Bezier segments.
#include "Curve.h"

namespace {

// The segment for time t, and whether its Value is the answer: before the
// start (first segment), past the end (last segment), or a static or step
// segment. Inside, the segment is the last whose start is <= t, else the first.
template <class Seg>
const Seg* _CurveListSegment(const SeqCurveList_t* pList, f32 t, f32 Seg::*pStart, bool* pUseValue) {
    const Seg* segs = static_cast<const Seg*>(pList->pCurves);
    *pUseValue = true;
    if (t < pList->StartTime) return &segs[0];
    if (t > pList->EndTime) return &segs[pList->NumCurves - 1];
    u32 found = 0;
    for (u32 i = 0; i < pList->NumCurves; ++i)
        if (segs[i].*pStart <= t) found = i;
    *pUseValue = segs[found].Static || segs[found].Step;
    return &segs[found];
}

f32 _CurveListEvaluateHermiteCurve(const SeqCurveList_t* pList, f32 t) {
    bool useValue;
    const SeqHermiteCurve_t* c = _CurveListSegment(pList, t, &SeqHermiteCurve_t::Time, &useValue);
    if (useValue) return c->Value;
    f32 dt = t - c->Time;
    return ((c->A * dt + c->B) * dt + c->C) * dt + c->D;
}

f32 _CurveListEvaluateBezierCurve(const SeqCurveList_t* pList, f32 t) {
    bool useValue;
    const SeqBezierCurve_t* c = _CurveListSegment(pList, t, &SeqBezierCurve_t::Time1, &useValue);
    if (useValue) return c->Value;
    return CurveListCalculateBezier(t, c->Time1, c->Time2, c->A, c->B, c->C, c->D, c->A2, c->B2, c->C2,
                                    c->D2);
}

} // namespace

f32 CurveListEvaluate(const SeqCurveList_t* pList, f32 t) {
    if (pList->NumCurves == 0) return 0.0f;
    switch (pList->CurveType) {
    case SEQ_CURVE_HERMITE:
        return _CurveListEvaluateHermiteCurve(pList, t);
    case SEQ_CURVE_BEZIER:
        return _CurveListEvaluateBezierCurve(pList, t);
    default:
        return 0.0f;
    }
}

f32 CurveListCalculateBezier(f32 t, f32 Time1, f32 Time2, f32 A, f32 B, f32 C, f32 D, f32 CurveA2,
                             f32 CurveB2, f32 CurveC2, f32 CurveD2) {
    f32 u;
    if (t <= Time1)
        u = 0.0f;
    else if (t >= Time2)
        u = 1.0f;
    else
        u = (t - Time1) / (Time2 - Time1);
    // The curve parameter s at which the time cubic reaches u.
    f32 coeff[4] = {A - u, B, C, D};
    f32 roots[5];
    f32 s = PolynomialCalculateRoots(coeff, 3, 0.0f, true, 1.0f, true, roots) == 1 ? roots[0] : 0.0f;
    return ((CurveD2 * s + CurveC2) * s + CurveB2) * s + CurveA2;
}
