// The physics world's line query over the doubles' triangle soup: every
// triangle tested (both faces), the nearest hit kept.
#include <cmath>

#include "physics/PhysicsManager.h"
#include "track/ptrack.h"
#include "trackdoubles.h"

namespace {

Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) {
    return Vec3_t{a.vx - b.vx, a.vy - b.vy, a.vz - b.vz};
}
Vec3_t Cross(const Vec3_t& a, const Vec3_t& b) {
    return Vec3_t{a.vy * b.vz - a.vz * b.vy, a.vz * b.vx - a.vx * b.vz, a.vx * b.vy - a.vy * b.vx};
}
// Casting the first factor makes each product and the sum f64, so the divisions in Hit lose less
// precision than the f32 vectors would allow.
f64 Dot(const Vec3_t& a, const Vec3_t& b) {
    return f64(a.vx) * b.vx + f64(a.vy) * b.vy + f64(a.vz) * b.vz;
}

// Segment parameter of the hit in [0, 1], or -1.
f64 Hit(const Vec3_t& o, const Vec3_t& d, const TrackDoubleTriangle& t) {
    // This is the Möller-Trumbore test: it solves o + k*d = v0 + u*e1 + v*e2, where u and v place
    // the point in the triangle. As d is not normalised, k is a fraction of the segment, 0 at its
    // start and 1 at its end.
    const Vec3_t e1 = Sub(t.v[1], t.v[0]), e2 = Sub(t.v[2], t.v[0]);
    const Vec3_t p = Cross(d, e2);
    const f64 det = Dot(e1, p);
    // A determinant near zero means that the segment is parallel to the triangle or has no length,
    // or that the triangle has no area. Taking the absolute value lets both signs through, which
    // is what makes both faces count.
    if (std::fabs(det) < 1e-12) return -1;
    const Vec3_t s = Sub(o, t.v[0]);
    const f64 u = Dot(s, p) / det;
    if (u < 0 || u > 1) return -1;
    const Vec3_t q = Cross(s, e1);
    const f64 v = Dot(d, q) / det;
    // The sum needs its own check: u = 0.6 and v = 0.6 are each in range, but 1.2 puts the point
    // beyond the edge opposite v0.
    if (v < 0 || u + v > 1) return -1;
    const f64 k = Dot(e2, q) / det;
    return k >= 0 && k <= 1 ? k : -1;
}

} // namespace

u8 PhysicsManager::LineQuery(Vec3_t* lineStart, Vec3_t* lineEnd, LineQueryResult* result, u32 numExclusions,
                             qk::physics::Assembly** exclusionList, u8 ignoreEntities, u8 ignoreDeathPlane,
                             u8 ignoreWalls) {
    ++TD().lineQueries;
    // Each query replaces the last record. The exclusions and ignoreEntities are kept for tests to
    // read and do not affect which triangle is hit.
    TD().lastExclusions.assign(exclusionList, exclusionList + numExclusions);
    TD().lastIgnoreEntities = ignoreEntities;
    const Vec3_t d = Sub(*lineEnd, *lineStart);
    // Starts above 1, the largest value Hit returns, so the first hit replaces it. Later ones must
    // be strictly nearer, so of two equal hits the earlier triangle in the soup wins.
    f64 best = 2;
    const TrackDoubleTriangle* hit = nullptr;
    for (const TrackDoubleTriangle& t : TD().soup) {
        const SurfaceType type = SurfaceTypeFromSurfaceId(t.surfaceId);
        // Ignored surfaces are skipped before the distance comparison, so they cannot hide a
        // triangle that lies behind them.
        if (ignoreWalls && type == SURFACE_TYPE_WALL) continue;
        if (ignoreDeathPlane && SurfaceTypeIsDeath(type)) continue;
        const f64 k = Hit(*lineStart, d, t);
        if (k >= 0 && k < best) {
            best = k;
            hit = &t;
        }
    }
    if (!hit) {
        // A miss writes only this field, with the largest finite f32 so that it compares farther
        // than a hit; the position, normal and surface id keep what the caller had in them.
        result->mPercent = 3.4028235e38f;
        return 0;
    }
    result->mPercent = f32(best);
    result->mPosition = Vec3_t{f32(lineStart->vx + best * d.vx), f32(lineStart->vy + best * d.vy),
                               f32(lineStart->vz + best * d.vz)};
    // The normal follows the order of the vertices, not the side the line came from, so a line
    // hitting the back face gets a normal pointing along its own direction.
    Vec3_t n = Cross(Sub(hit->v[1], hit->v[0]), Sub(hit->v[2], hit->v[0]));
    const f64 len = std::sqrt(Dot(n, n));
    result->mNormal = Vec3_t{f32(n.vx / len), f32(n.vy / len), f32(n.vz / len)};
    result->mSurfaceId = hit->surfaceId;
    return 1;
}
