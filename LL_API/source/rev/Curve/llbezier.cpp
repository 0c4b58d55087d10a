// Nearest point on a quadratic Bezier segment in the ground (X-Y) plane:
// a damped Newton iteration from the middle, a bracketing search when it
// fails.
#include "Curve.h"

namespace {

constexpr f32 kNewtonStep = 0.05f;       // parameter step of the tangent probe
constexpr f32 kConverged = 1.0f / 12.0f; // along-tangent distance that counts as found
constexpr f32 kMaxRefine = 0.75f;
constexpr int kMaxNewtonSteps = 10;
// Float brackets stop shrinking after about 40 halvings; a segment whose
// probes never close in (points that are not finite) stops here.
constexpr int kMaxSearchPasses = 64;

Vec3_t _LLBezierEval(const Vec3_t* cv, f32 t) {
    f32 u = 1.0f - t;
    f32 w0 = u * u, w1 = 2.0f * t * u, w2 = t * t;
    return Vec3_t{w0 * cv[0].vx + w1 * cv[1].vx + w2 * cv[2].vx,
                  w0 * cv[0].vy + w1 * cv[1].vy + w2 * cv[2].vy,
                  w0 * cv[0].vz + w1 * cv[1].vz + w2 * cv[2].vz};
}

inline void _LLBezierStorePoint(Vec4_t* out, const Vec3_t& p) {
    *out = Vec4_t{p.vx, p.vy, p.vz, 0.0f};
}

// car × tan: positive when car lies clockwise of (right of) the tangent.
inline f32 _LLBezierCross(const Vec2_t& car, const Vec2_t& tan) {
    return car.vx * tan.vy - car.vy * tan.vx;
}

inline f32 _LLBezierDistSqr(const Vec4_t* p, const Vec3_t& q) {
    Vec2_t d = {p->vx - q.vx, p->vy - q.vy};
    return Vec2DotProduct(&d, &d);
}

} // namespace

u8 _LLBezierNearestPointNewtonRaphson(const Vec4_t* pPoint, const Vec3_t* pBezCVs, void* pReserved,
                                      f32 fGuess, Vec4_t* pNearestPoint, f32* pNearestT, f32* pInOut) {
    (void)pReserved;
    f32 t = fGuess, maxStep = kMaxRefine;
    int n = 0;
    bool wentOffEnd = false;
    Vec2_t tan, car;
    for (;;) {
        // The quadratic is evaluated beyond its ends while searching.
        Vec3_t pos = _LLBezierEval(pBezCVs, t);
        Vec3_t pos2 = _LLBezierEval(pBezCVs, t + kNewtonStep);
        _LLBezierStorePoint(pNearestPoint, pos);
        tan = Vec2_t{pos2.vx - pos.vx, pos2.vy - pos.vy};
        f32 len = Vec2Magnitude(&tan);
        if (len < 1e-12f) len = 0.5f;
        Vec2Scale(&tan, &tan, 1.0f / len);
        car = Vec2_t{pPoint->vx - pos.vx, pPoint->vy - pos.vy};
        f32 along = Vec2DotProduct(&tan, &car);
        if (along >= -kConverged && along <= kConverged) break;
        if (n > kMaxNewtonSteps) return 0;
        ++n;

        f32 step = kNewtonStep * along / len;
        if (step > maxStep) step = maxStep;
        if (step < -maxStep) step = -maxStep;
        f32 next = t + step;
        maxStep *= 0.75f;
        // Walking off an end restarts once from the other end.
        bool offEnd = (next >= t && t >= 1.0f) || (next < t && t <= 0.0f);
        if (offEnd) {
            if (wentOffEnd) break;
            next = next >= t ? 0.0f : 1.0f;
            maxStep = kMaxRefine;
            n = 0;
            wentOffEnd = true;
        }
        t = next;
    }
    if (t > 1.0f) {
        _LLBezierStorePoint(pNearestPoint, pBezCVs[2]);
        t = 1.0f;
    } else if (t < 0.0f) {
        _LLBezierStorePoint(pNearestPoint, pBezCVs[0]);
        t = 0.0f;
    }
    *pNearestT = t;
    *pInOut = _LLBezierCross(car, tan);
    return 1;
}

f32 _LLBezierNearestPointSearch(const Vec4_t* pPoint, const Vec3_t* pBezCVs, f32 fTolerance,
                                Vec4_t* pNearestPoint, f32* pNearestT) {
    f32 start = 0.0f, end = 1.0f, mid = 0.5f;
    Vec3_t q1{}, q2{};
    for (int i = 0; i < kMaxSearchPasses; ++i) {
        f32 delta = 0.1f * (end - start);
        if (delta > 0.001f) delta = 0.001f;
        mid = 0.5f * (start + end);
        q1 = _LLBezierEval(pBezCVs, mid - delta);
        q2 = _LLBezierEval(pBezCVs, mid + delta);
        if (i > 6) {
            Vec2_t d = {q2.vx - q1.vx, q2.vy - q1.vy};
            if (Vec2DotProduct(&d, &d) <= fTolerance * fTolerance) break;
        }
        if (_LLBezierDistSqr(pPoint, q1) < _LLBezierDistSqr(pPoint, q2))
            end = mid;
        else
            start = mid;
    }
    f32 t = mid > 0.5f ? end : start;
    Vec3_t pos = _LLBezierEval(pBezCVs, t);
    _LLBezierStorePoint(pNearestPoint, pos);
    *pNearestT = t;
    Vec2_t tan = {q2.vx - q1.vx, q2.vy - q1.vy};
    Vec2Scale(&tan, &tan, 1.0f / Vec2Magnitude(&tan));
    Vec2_t car = {pPoint->vx - pos.vx, pPoint->vy - pos.vy};
    return _LLBezierCross(car, tan);
}

f32 LLBezierNearestPoint(const Vec4_t* pPoint, const Vec3_t* pBezCVs, void* pReserved, Vec4_t* pNearestPoint,
                         f32* pNearestT) {
    f32 inOut = 0.0f;
    if (_LLBezierNearestPointNewtonRaphson(pPoint, pBezCVs, pReserved, 0.5f, pNearestPoint, pNearestT,
                                           &inOut))
        return inOut;
    return _LLBezierNearestPointSearch(pPoint, pBezCVs, 1.0f / 24.0f, pNearestPoint, pNearestT);
}
