// Racing-line travel: locations move along a line's quadratic segments by
// arc length, crossing segment boundaries and wrapping on closed lines.
#include <cmath>

#include "track/ptrack.h"

namespace {

// A full turn is 0x1000000. Taking a quarter off the arctangent, which measures from +x, makes yaw
// 0 point along +y, the same default direction the degenerate cases use.
constexpr s32 kQuarterTurn = 0x400000;

// The derivative of the quadratic curve, not normalised. At t = 0 it is 2(P1 - P0) and at t = 1 it
// is 2(P2 - P1), so it vanishes at an end whose two control points coincide.
Vec3_t Tangent(const Vec3_t cv[3], f32 t) {
    return Vec3_t{2.0f * ((t - 1.0f) * cv[0].vx + (1.0f - 2.0f * t) * cv[1].vx + t * cv[2].vx),
                  2.0f * ((t - 1.0f) * cv[0].vy + (1.0f - 2.0f * t) * cv[1].vy + t * cv[2].vy),
                  2.0f * ((t - 1.0f) * cv[0].vz + (1.0f - 2.0f * t) * cv[1].vz + t * cv[2].vz)};
}

// The flat direction of travel, unit length: D(t), else P2 - P1, else +y.
Vec2_t FlatForward(const Vec3_t cv[3], f32 t) {
    const Vec3_t d = Tangent(cv, t);
    Vec2_t f{d.vx, d.vy};
    if (f.vx == 0.0f && f.vy == 0.0f) f = Vec2_t{cv[2].vx - cv[1].vx, cv[2].vy - cv[1].vy};
    if (f.vx == 0.0f && f.vy == 0.0f) return Vec2_t{0.0f, 1.0f};
    const f32 m = std::sqrt(f.vx * f.vx + f.vy * f.vy);
    // Squares of very small components can underflow to 0 and large ones can overflow; the negated
    // test also catches NaN, so the division below is always by a usable length.
    if (!(m > 0.0f) || !std::isfinite(m)) return Vec2_t{0.0f, 1.0f};
    return Vec2_t{f.vx / m, f.vy / m};
}

const ptrack_AI_table_t* LineOf(const LineSegId_t* s) {
    return PtkGetLine(s->lineId.eLineType, s->lineId.uLineIndex);
}

// Neighbouring segments share an end point, so segment i starts at control point 2i. Segment 3
// uses points 6, 7 and 8.
const Vec3_t* SegCVs(const LineSegId_t* s) {
    return &LineOf(s)->pCVs[2 * s->uSegIndex];
}

} // namespace

// Finds the t whose arc length from the segment's start is s, the inverse of PtkGetSegArcLength.
// It keeps a bracket of two t values with their lengths and interpolates between them, for at most
// ten steps or until within 0.1 of s.
f32 BezTravel(LineSegId_t* seg, f32 s) {
    const ptrack_AI_table_t* l = LineOf(seg);
    const u32 i = seg->uSegIndex;
    f32 t0 = 0.0f, s0 = 0.0f, t1 = 1.0f, s1 = l->pSegLens[i];
    f32 t = 0.0f;
    for (s32 step = 0; step < 10; ++step) {
        // Ends the search on a segment of zero length or a collapsed bracket, where the division
        // below would have no meaning.
        if (!(s1 > s0)) break;
        // For length 100 and s = 25 the first guess is 0.25. If the length there is 30, that
        // becomes the upper end and the next guess is 0.25 * 25 / 30, about 0.208.
        t = t0 + (t1 - t0) * (s - s0) / (s1 - s0);
        const f32 at = PtkGetSegArcLength(l, i, t);
        const f32 e = at - s;
        if (std::fabs(e) < 0.1f) break;
        if (e > 0.0f) {
            t1 = t;
            s1 = at;
        } else {
            t0 = t;
            s0 = at;
        }
    }
    // A distance before the segment gives 0 and one past its end gives 1; the negated test turns
    // NaN into 0 as well.
    if (!(t > 0.0f)) return 0.0f;
    return t < 1.0f ? t : 1.0f;
}

s32 BezGetYaw(const Vec3_t cv[3], f32 t) {
    const Vec3_t d = Tangent(cv, t);
    f32 x = d.vx, y = d.vy;
    // With no flat tangent the direction from P1 to P2 stands in, and if that is flat zero too the
    // yaw is 0.
    if (x == 0.0f && y == 0.0f) {
        x = cv[2].vx - cv[1].vx;
        y = cv[2].vy - cv[1].vy;
        if (x == 0.0f && y == 0.0f) return 0;
    }
    return MathArcTan2(y, x) - kQuarterTurn;
}

void BezGetOrient(const Vec3_t cv[3], f32 t, Orient3_t* o) {
    Vec3_t d = Tangent(cv, t);
    // Unlike the yaw alone, this falls back only when all three components are zero, because a
    // vertical tangent still gives a pitch.
    if (d.vx == 0.0f && d.vy == 0.0f && d.vz == 0.0f)
        d = Vec3_t{cv[2].vx - cv[1].vx, cv[2].vy - cv[1].vy, cv[2].vz - cv[1].vz};
    o->vx = MathArcTan2(d.vz, d.vy);
    o->vy = 0;
    o->vz = MathArcTan2(d.vy, d.vx) - kQuarterTurn;
}

void BezGetLateralVector(const Vec3_t cv[3], f32 t, Vec2_t* lat) {
    // Turning the forward vector a quarter clockwise gives the lateral one: forward (0, 1) becomes
    // (1, 0). It is unit length because forward is.
    const Vec2_t f = FlatForward(cv, t);
    *lat = Vec2_t{f.vy, -f.vx};
}

void LineGetPos(const LineLocId_t* loc, Vec3_t* out) {
    const Vec3_t* cv = SegCVs(&loc->segId);
    // The weights u*u, 2tu and t*t add up to 1; at t = 0.5 they are 0.25, 0.5 and 0.25.
    const f32 t = loc->fT, u = 1.0f - t;
    out->vx = u * u * cv[0].vx + 2.0f * t * u * cv[1].vx + t * t * cv[2].vx;
    out->vy = u * u * cv[0].vy + 2.0f * t * u * cv[1].vy + t * t * cv[2].vy;
    out->vz = u * u * cv[0].vz + 2.0f * t * u * cv[1].vz + t * t * cv[2].vz;
}

s32 LineGetYaw(const LineLocId_t* loc) {
    return BezGetYaw(SegCVs(&loc->segId), loc->fT);
}

void LineGetYawAndVectors(const LineLocId_t* loc, s32* yaw, Vec2_t* fwd, Vec2_t* lat) {
    const Vec3_t* cv = SegCVs(&loc->segId);
    const Vec3_t d = Tangent(cv, loc->fT);
    *yaw = MathArcTan2(d.vy, d.vx) - kQuarterTurn;
    *fwd = FlatForward(cv, loc->fT);
    *lat = Vec2_t{fwd->vy, -fwd->vx};
}

void LineGetLateralVector(const LineLocId_t* loc, Vec2_t* lat) {
    BezGetLateralVector(SegCVs(&loc->segId), loc->fT, lat);
}

void LineTravel(const LineLocId_t* from, f32 dist, LineLocId_t* to, f32* pClampedDist) {
    *pClampedDist = dist;
    // Working from a copy lets from and to be the same location.
    LineLocId_t start = *from;
    const PtkAILineT type = start.segId.lineId.eLineType;
    const u32 index = start.segId.lineId.uLineIndex;
    const ptrack_AI_table_t* l = PtkGetLine(type, index);
    const u32 n = l->NumSegs;
    const bool loops = PtkLineLoops(type, index);
    // The end of one segment is the start of the next, so the location is moved there first. Only
    // the end of an open line keeps t = 1.
    if (start.fT == 1.0f) {
        if (start.segId.uSegIndex + 1 < n) {
            start.segId.uSegIndex++;
            start.fT = 0.0f;
        } else if (loops) {
            start.segId.uSegIndex = 0;
            start.fT = 0.0f;
        }
    }
    *to = start;
    u32 seg = start.segId.uSegIndex;
    f32 s = PtkGetSegArcLength(l, seg, start.fT);
    // Zero and NaN both stop here, leaving the adjusted start as the result.
    if (!(dist > 0.0f) && !(dist < 0.0f)) return;
    f32 togo = std::fabs(dist);
    if (loops) {
        // Whole laps bring the location back where it was.
        const f32 lap = l->pSegTotalLens[n - 1];
        // An infinite distance has no remainder, so the location stays put and the distance
        // travelled is reported as 0.
        if (!std::isfinite(togo)) {
            *pClampedDist = 0.0f;
            return;
        }
        // On a lap of 1000, a distance of 2300 walks only 300, while pClampedDist still reports
        // 2300.
        if (togo > lap) togo = std::fmod(togo, lap);
    }
    if (dist > 0.0f) {
        if (!loops) {
            // An open line stops at its end, and the caller learns how much of the distance was
            // really covered.
            const f32 rest = PtkGetLengthToEnd(type, index, seg, start.fT);
            if (rest <= dist) {
                *pClampedDist = rest;
                to->segId.uSegIndex = n - 1;
                to->fT = 1.0f;
                return;
            }
        }
        // At most one lap of segments: lengths that do not add up to the
        // stored total (or too small to reduce the distance left) end the
        // walk at the segment reached, whose travel clamps.
        for (u32 steps = 0; togo > l->pSegLens[seg] - s && steps <= n; ++steps) {
            if (!loops && seg + 1 == n) break;
            // With segment lengths 40 and 60, s = 30 and 35 to go, the first 10 finish segment 0
            // and the remaining 25 are measured from the start of segment 1.
            togo -= l->pSegLens[seg] - s;
            seg = seg + 1 == n ? 0 : seg + 1;
            s = 0.0f;
        }
        to->segId.uSegIndex = seg;
        to->fT = BezTravel(&to->segId, s + togo);
        // The length search may stop up to 0.1 short, so a tiny move could land on or behind its
        // start. A plain step in t replaces it: 0.05 on a segment of length 50 adds 0.001.
        if (seg == start.segId.uSegIndex && to->fT <= start.fT + 0.0001f) {
            const f32 t = start.fT + std::fabs(dist) / l->pSegLens[seg];
            to->fT = t < 1.0f ? t : 1.0f;
        }
    } else {
        if (!loops) {
            const f32 back = PtkGetLengthFromStart(type, index, seg, start.fT);
            // Here dist is negative. With 30 behind the location and dist = -50, the result is the
            // line's start and a reported distance of -30.
            if (back + dist < 0.0f) {
                *pClampedDist = -back;
                to->segId.uSegIndex = 0;
                to->fT = 0.0f;
                return;
            }
        }
        for (u32 steps = 0; togo > s && steps <= n; ++steps) {
            if (!loops && seg == 0) break;
            togo -= s;
            seg = seg == 0 ? n - 1 : seg - 1;
            // Entering a segment from behind puts the location at its far end, so s starts at the
            // full length.
            s = l->pSegLens[seg];
        }
        to->segId.uSegIndex = seg;
        to->fT = BezTravel(&to->segId, s - togo);
        // The mirror of the forward case: a short move back must lower t.
        if (seg == start.segId.uSegIndex && to->fT >= start.fT - 0.0001f) {
            const f32 t = start.fT - std::fabs(dist) / l->pSegLens[seg];
            to->fT = t > 0.0f ? t : 0.0f;
        }
    }
}
