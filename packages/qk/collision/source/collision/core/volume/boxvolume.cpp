// Box volume and box instance.
#include "qk/collision/boxvolume.h"

#include "qk/collision/capsulevolume.h"
#include "qk/collision/spherevolume.h"
#include "qk/math/fpu/invsqrt4.h"
#include "quaddirections.h"
#include "volumeutil.h"

namespace qk {
namespace collision {

using namespace volumeutil;
using math::fpu::Cross;

// Handles a box rounded by a radius: its bounds, a segment test, and its conversion to an
// instance. The table routes volume calls to the BoxVolume functions; CreateGPInstance copies the
// placed axes and core half extents into a GPInstance, and the GPBox functions work from that
// alone. The radius enters the bounds and the segment test, while the GPBox intervals and features
// describe the sharp core. The segment test runs in box space on a point and a remaining delta,
// advanced from region to region until a surface is met or the segment runs out.
constinit const Volume::VTable globalBoxVTable = {
    VOLUMETYPEBOX,
    BoxVolume::GetBBox,
    BoxVolume::GetBBoxDiag,
    BoxVolume::GetInterval,
    BoxVolume::GetMaximumFeature,
    BoxVolume::CreateGPInstance,
    BoxVolume::LineSegIntersect,
    BoxVolume::Release,
    "BoxVolume",
    0,
};

namespace {

// For each axis, the other two in increasing order.
const int other_dir_indices[3][2] = {{1, 2}, {0, 2}, {0, 1}};
// Sign pairs, and the same as indices (0 selects +, 1 selects -).
const float axis_corner_signs[4][2] = {{1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}, {-1.0f, 1.0f}};
// Neighbouring entries, the last and first included, differ in exactly one sign, so walking the
// list goes round a face side by side. GetMaximumFeature relies on this order.
const int axis_corner_index[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

Vector3 HalfExtents(const Volume& v) {
    return Vector3(v.boxData.hx, v.boxData.hy, v.boxData.hz);
}

// Each axis adds its absolute components times its half extent, and the radius adds equally in all
// directions. With hx = 2, hy = 1, radius 0.5 and a turn of 45 degrees about z, the x extent is
// 1.41 + 0.71 + 0.5 = 2.62.
Vector3 PlacedHalfExtent(const Matrix44& m, const Volume& v) {
    const Vector3 r(v.radius, v.radius, v.radius);
    return AbsV(m.xAxis) * v.boxData.hx + AbsV(m.yAxis) * v.boxData.hy + AbsV(m.zAxis) * v.boxData.hz + r;
}

Vector3 Axis(int i) {
    return Vector3(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f);
}

} // namespace

u32 BoxVolume::GetBBox(const Volume& v, const Matrix44* tm, u32, AABBox& bBox) {
    const Matrix44 m = Placed(v, tm);
    const Vector3 e = PlacedHalfExtent(m, v);
    bBox = AABBox(m.wAxis - e, m.wAxis + e);
    return 1;
}

// Uses the volume's own transform only; no outer matrix is applied, unlike in GetBBox.
Vector3 BoxVolume::GetBBoxDiag(const Volume& v) {
    return PlacedHalfExtent(v.transform, v) * 2.0f;
}

u32 BoxVolume::GetInterval(const Volume&, const Vector3&, Interval&) {
    return 1;
}

u32 BoxVolume::GetMaximumFeature(const Volume& v, u32, const Vector3&, Feature& feature) {
    feature.numedges = 0;
    feature.pt = v.transform.wAxis;
    return 1;
}

// Normals, edge directions and mDimensions share one index order, which GPBox depends on when it
// pairs an axis with its half extent. The dimensions leave the radius out.
u32 BoxVolume::CreateGPInstance(const Volume& v, GPInstance& instance, const Matrix44* tm) {
    const Matrix44 m = Placed(v, tm);
    instance.mPos = m.wAxis;
    instance.mFaceNormals[0] = instance.mEdgeDirections[0] = m.xAxis;
    instance.mFaceNormals[1] = instance.mEdgeDirections[1] = m.yAxis;
    instance.mFaceNormals[2] = instance.mEdgeDirections[2] = m.zAxis;
    instance.mDimensions = HalfExtents(v);
    FillInstanceTags(v, instance, GPInstance::BOX, 3, 3);
    return 1;
}

void BoxVolume::Release(Volume&) {}

namespace {

// The fraction of the remaining segment at which distance num is closed at
// rate den: 1 within the segment (0/1 when already crossed), 0 beyond its
// end, -1 never.
s32 Crossing(float num, float den, Fraction& f) {
    // Comes before the rate is looked at, so a distance already closed counts even when den is
    // zero or negative.
    if (num <= 0.0f) {
        f = {0.0f, 1.0f};
        return 1;
    }
    // Refuses a rate that is tiny in itself or tiny beside the distance, before the two become a
    // fraction.
    if (den < kDivisionGuard || den < kDivisionGuard * num) return -1;
    f = {num, den};
    // Distance 1 at rate 4 gives 1/4 and returns 1; distance 4 at rate 4 returns 0, as arriving
    // exactly at the end counts as beyond it.
    return num < den ? 1 : 0;
}

// The earliest of a region's events; a later candidate wins ties.
struct Earliest {
    void Offer(const Fraction& f, int which) {
        if (id < 0 || !FracLT(best, f)) {
            best = f;
            id = which;
        }
    }
    // Has meaning only once id is no longer -1.
    Fraction best = {0.0f, 1.0f};
    int id = -1; // -1: no candidate
};

} // namespace

// Walks the segment through the regions around the core box (vertex, edge,
// face, inside), testing in each the one corner sphere, edge cylinder or face
// plane it can meet. The sixth change of region ends the walk.
u32 BoxVolume::LineSegIntersect(const Volume& v, const Vector3& pt1, const Vector3& pt2, const Matrix44* tm,
                                VolumeLineSegIntersectResult& result, float fatness) {
    // Fatness widens the rounding only; the regions are still divided at the core half extents h.
    const float R = v.radius + fatness;
    const Vector3 h = HalfExtents(v);
    // Set before any test, so these two fields change on a miss as well.
    result.v = &v;
    result.lineParam = 0.0f;
    const Matrix44 m = Placed(v, tm);
    LocalWalk walk(m, pt1, pt2);
    Vector3& q = walk.q;

    float dirSign[3];
    int region[3];
    int faceAxis = 0;
    float faceSign = -1.0f, faceBest = 0.0f;
    // A point exactly on a core face counts as within the slab, region 0. faceBest keeps the
    // greatest signed distance past a face: with h = (2, 1, 1) and q = (1.5, 0, 0) the +x face
    // gives -0.5 and the others -1 or less, so +x is nearest. Ties keep the earlier face.
    for (int i = 0; i < 3; ++i) {
        dirSign[i] = walk.d[i] >= 0.0f ? 1.0f : -1.0f;
        region[i] = q[i] < -h[i] ? -1 : (q[i] > h[i] ? 1 : 0);
        const float below = -h[i] - q[i], above = q[i] - h[i];
        if (i == 0 || below > faceBest) {
            faceBest = below;
            faceAxis = i;
            faceSign = -1.0f;
        }
        if (above > faceBest) {
            faceBest = above;
            faceAxis = i;
            faceSign = 1.0f;
        }
    }

    Vector3 normal;
    // An axis index moves only in the direction of travel, from -1 through 0 to 1, so three axes
    // allow six changes at most. After the sixth the segment is leaving the box on all axes.
    int changes = 0;
    for (;;) {
        int m0 = 0;
        for (int i = 0; i < 3; ++i)
            m0 += region[i] == 0;
        // The middle of the face, the middle of the edge or the corner that this region faces.
        const Vector3 c(float(region[0]) * h.x, float(region[1]) * h.y, float(region[2]) * h.z);
        int next = -1; // the region index to change, set below
        int nextValue = 0;
        Fraction step = {0.0f, 1.0f};

        // Reached only by a segment that starts in the core: the face region below never changes
        // its own axis. That is why the face picked from the starting point still holds.
        if (m0 == 3) {
            // Inside the core box: the nearest face.
            normal = Axis(faceAxis) * faceSign;
            break;
        }
        if (m0 == 2) {
            // Face region: the grown face plane, or out of one of the two slabs.
            const int k = region[0] != 0 ? 0 : (region[1] != 0 ? 1 : 2);
            const float rk = float(region[k]);
            Fraction ff;
            // With h[k] = 2, R = 0.5, q[k] = 4 and d[k] = -3 on the positive side, 1.5 is closed
            // at rate 3, so the plane is met halfway unless a slab ends first.
            const s32 fs = Crossing(rk * q[k] - (h[k] + R), -rk * walk.d[k], ff);
            // The whole rounded box lies behind this plane, so a segment that does not approach it
            // cannot hit anything.
            if (fs < 0) return 0;
            if (fs > 0 && ff.num == 0.0f) {
                normal = Axis(k) * rk;
                break;
            }
            Earliest e;
            // Ids 0 to 2 name the axis whose region changes, and 3 stands for the surface. Offered
            // first, the surface loses a tie to a slab exit.
            if (fs > 0) e.Offer(ff, 3);
            for (int n = 1; n <= 2; ++n) {
                const int j = (k + n) % 3;
                Fraction fj;
                if (Crossing(h[j] - dirSign[j] * q[j], dirSign[j] * walk.d[j], fj) > 0) e.Offer(fj, j);
            }
            if (e.id < 0) return 0;
            if (e.id == 3) {
                walk.Advance(e.best);
                normal = Axis(k) * rk;
                break;
            }
            next = e.id;
            nextValue = int(dirSign[e.id]);
            step = e.best;
        } else if (m0 == 1) {
            // Edge region: the edge's cylinder, or out through its end or into
            // a neighbouring slab.
            const int ax = region[0] == 0 ? 0 : (region[1] == 0 ? 1 : 2);
            Fraction fc;
            s32 cs = qkcCylinderLineSegIntersect(&fc, q, walk.d, c, Axis(ax), 1.0f, R, 0, 0);
            // A sharp edge has no cylinder to meet. Setting 0 rather than a miss lets the walk
            // continue to a neighbouring face.
            if (!(R > 0.0f)) cs = 0;
            // In cross-section the edge is the nearest core point, so a segment not closing on it
            // gets no nearer to the convex box.
            if (cs < 0) return 0;
            // Already within the cylinder: the hit is at the current point, whose distance from
            // the edge can be less than R, so dividing by R would not give a unit normal.
            if (cs > 0 && fc.num == 0.0f) {
                Vector3 radial = q - c;
                radial[ax] = 0.0f;
                normal = NormalizeIfLong(radial);
                break;
            }
            Earliest e;
            const float se = walk.d[ax] > 0.0f ? 1.0f : -1.0f;
            const Fraction fe = {h[ax] - se * q[ax], se * walk.d[ax]};
            if (fe.den >= kSmallestNormal && fe.num <= fe.den) e.Offer(fe, ax);
            for (int n = 1; n <= 2; ++n) {
                const int j = (ax + n) % 3;
                Fraction fj;
                // A slab can be entered only when the travel on that axis is towards it; without
                // this test an axis moving away would be offered too.
                if (dirSign[j] * float(region[j]) < 0.0f &&
                    Crossing(float(region[j]) * q[j] - h[j], -float(region[j]) * walk.d[j], fj) > 0)
                    e.Offer(fj, j);
            }
            // Here the surface wins ties, unlike in the face and vertex regions.
            if (cs > 0 && (e.id < 0 || !FracLT(e.best, fc))) {
                walk.Advance(fc);
                Vector3 radial = q - c;
                radial[ax] = 0.0f;
                // After the advance q lies on the cylinder, so the radial part has length R and
                // needs no square root.
                normal = radial * (1.0f / R);
                break;
            }
            // Nothing happens before the segment ends in this region, so it misses.
            if (e.id < 0) return 0;
            next = e.id;
            nextValue = e.id == ax ? int(dirSign[ax]) : 0;
            step = e.best;
        } else {
            // Vertex region: the corner's sphere, or into one of the slabs.
            Fraction fs;
            s32 ss = qkcSphereLineSegIntersect(&fs, q, walk.d, c, R);
            // Without rounding the corner has no sphere; the walk goes on into a slab instead, as
            // with a sharp edge.
            if (!(R > 0.0f)) ss = 0;
            if (ss < 0) return 0;
            if (ss > 0 && fs.num == 0.0f) {
                normal = NormalizeIfLong(q - c);
                break;
            }
            Earliest e;
            if (ss > 0) e.Offer(fs, 3);
            for (int i = 0; i < 3; ++i) {
                Fraction fi;
                if (dirSign[i] * float(region[i]) < 0.0f &&
                    Crossing(float(region[i]) * q[i] - h[i], -float(region[i]) * walk.d[i], fi) > 0)
                    e.Offer(fi, i);
            }
            if (e.id < 0) return 0;
            if (e.id == 3) {
                walk.Advance(e.best);
                normal = (q - c) * (1.0f / R);
                break;
            }
            next = e.id;
            nextValue = 0;
            step = e.best;
        }
        // A change of region; the sixth ends the walk untested.
        if (++changes == 6) return 0;
        region[next] = nextValue;
        walk.Advance(step);
    }
    // Each hit arrives here through a break, with q at the contact and the normal still in box
    // space.
    FinishHit(result, m, walk, normal, Vector3(float(region[0]), float(region[1]), float(region[2])),
              fatness);
    return 1;
}

// The centre's projection plus and minus the core's reach; the radius is not included. With axes
// aligned, centre y = 5 and half extent y = 2, direction y gives 3 to 7.
void GPBox::GetInterval(const GPInstance& g, const Vector3& dir, Interval& interval) {
    const float c = Dot(g.mPos, dir);
    const float r = Abs(Dot(g.mFaceNormals[0], dir) * g.mDimensions.x) +
                    Abs(Dot(g.mFaceNormals[1], dir) * g.mDimensions.y) +
                    Abs(Dot(g.mFaceNormals[2], dir) * g.mDimensions.z);
    interval.min = c - r;
    interval.max = c + r;
}

void GPBox::GetIntervals(const GPInstance& g, const Vector3* dirs, u32 numDirs, Interval* intervals) {
    if (numDirs == 0) return;
    // Scaled once here so that each direction costs three dot products and no further
    // multiplication by the half extents.
    const Vector3 H[3] = {g.mFaceNormals[0] * g.mDimensions.x, g.mFaceNormals[1] * g.mDimensions.y,
                          g.mFaceNormals[2] * g.mDimensions.z};
    u32 i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= numDirs; i += 4) {
        using namespace quaddirs;
        const Directions4 d = Load4(dirs + i);
        const __m128 c = Dot4(g.mPos, d);
        const __m128 r =
            _mm_add_ps(_mm_add_ps(Abs4(Dot4(H[0], d)), Abs4(Dot4(H[1], d))), Abs4(Dot4(H[2], d)));
        Store4(intervals + i, _mm_sub_ps(c, r), _mm_add_ps(c, r));
    }
#endif
    // Takes what the groups of four leave, such as the last two of ten, or the whole list without
    // SSE2.
    for (; i < numDirs; ++i) {
        const float c = Dot(g.mPos, dirs[i]);
        const float r = Abs(Dot(H[0], dirs[i])) + Abs(Dot(H[1], dirs[i])) + Abs(Dot(H[2], dirs[i]));
        intervals[i].min = c - r;
        intervals[i].max = c + r;
    }
}

void GPBox::GetBBox(const GPInstance&, AABBox&) {}

// The caller reads numedges to know what was written: 4 means a face with ownNormal, 1 a single
// edge, 0 only pt. The limits assume a unit dir.
void GPBox::GetMaximumFeature(const GPInstance& g, u32 ccw, const Vector3& dir, Feature& feature) {
    const Vector3* N = g.mFaceNormals;
    const Vector3& h = g.mDimensions;
    const Vector3& P = g.mPos;
    int flat = 0, e = 0, k = 0;
    // An axis is flat when dir is nearly perpendicular to it. (0.1, 0.1, 0.99) in box axes has two
    // flat axes and picks the face on the third; (0.1, 0.7, 0.7) has one and picks an edge along
    // it. e is used only for an edge, k only for a face.
    for (int i = 0; i < 3; ++i) {
        if (Abs(Dot(N[i], dir)) < 0.2f) {
            ++flat;
            e = i;
        } else {
            k = i;
        }
    }
    feature.region = 0;
    if (flat == 2) {
        // The face on axis k, its four sides wound by ccw.
        const float s = Dot(N[k], dir) > 0.0f ? 1.0f : -1.0f;
        const Vector3 C = P + N[k] * (s * h[k]);
        const int a = other_dir_indices[k][0], b = other_dir_indices[k][1];
        Vector3 Q[4];
        for (int i = 0; i < 4; ++i) {
            const float sa = axis_corner_index[i][0] == 0 ? 1.0f : -1.0f;
            const float sb = axis_corner_index[i][1] == 0 ? 1.0f : -1.0f;
            Q[i] = C + N[a] * (sa * h[a]) + N[b] * (sb * h[b]);
        }
        // For k = 1 the other axes are x and z, whose cross product is -y; for k = 0 and 2 it is
        // +k. The sign flip evens this out, so one winding rule serves all faces.
        const float sPrime = k == 1 ? -s : s;
        // ccw has to be 0 or 1, as it is compared with a converted bool.
        const bool forward = u32(sPrime < 0.0f) == ccw;
        Vector3 pn[4];
        float pn2[4];
        for (int j = 0; j < 4; ++j) {
            // Forward visits corners 0, 1, 2, 3; backward visits 0, 3, 2, 1. Each side ends where
            // the next begins.
            const int from = forward ? j : (4 - j) % 4;
            const int to = forward ? (j + 1) % 4 : (3 - j) % 4;
            FeatureEdge& edge = feature.edges[j];
            edge.base = Q[from];
            // Corners differing in their first sign lie along A, else along B.
            const bool alongA = axis_corner_index[from][0] != axis_corner_index[to][0];
            const int axis = alongA ? a : b;
            const int col = alongA ? 0 : 1;
            const float toward = axis_corner_index[to][col] == 0 ? 1.0f : -1.0f;
            edge.dir = N[axis] * toward;
            edge.length = 2.0f * h[axis];
            // Swapping the operands with the winding keeps the side normals pointing out of the
            // face. They are built from dir, not the face normal, so each side plane runs parallel
            // to dir.
            pn[j] = ccw ? Cross(edge.dir, dir) : Cross(dir, edge.dir);
            pn2[j] = MagnitudeSquared(pn[j]);
        }
        // The four side normals normalised together.
        float r[4];
        math::fpu::InvSqrt4(pn2, r);
        // A side normal too short to scale is left as it is. A unit dir does not lead here, since
        // flat sides keep the squared length above 0.96.
        for (int j = 0; j < 4; ++j)
            feature.edges[j].pn = pn2[j] > kEpsilon ? pn[j] * r[j] : pn[j];
        feature.ownNormal = N[k] * s;
        feature.numedges = 4;
    } else if (flat == 1) {
        // The edge parallel to axis e furthest along dir.
        const int a = other_dir_indices[e][0], b = other_dir_indices[e][1];
        Vector3 best(0.0f, 0.0f, 0.0f); // set on the first pass
        float bestDot = 0.0f;
        for (int i = 0; i < 4; ++i) {
            const Vector3 Pm =
                P + N[a] * (axis_corner_signs[i][0] * h[a]) + N[b] * (axis_corner_signs[i][1] * h[b]);
            const float dot = Dot(Pm, dir);
            if (i == 0 || dot > bestDot) {
                bestDot = dot;
                best = Pm;
            }
        }
        const Vector3 half = N[e] * h[e];
        SetEdgeFromEnds(feature.edges[0], best - half, best + half);
        feature.numedges = 1;
    } else {
        // The corner furthest along dir.
        float bestDot = 0.0f;
        // Strict comparison keeps the first of equal corners. A zero dir also ends here with three
        // flat axes, and yields corner 0.
        for (int i = 0; i < 8; ++i) {
            const float sx = i < 4 ? -1.0f : 1.0f;
            const Vector3 corner = P + N[0] * (sx * h[0]) + N[1] * (axis_corner_signs[i % 4][0] * h[1]) +
                                   N[2] * (axis_corner_signs[i % 4][1] * h[2]);
            const float dot = Dot(corner, dir);
            if (i == 0 || dot > bestDot) {
                bestDot = dot;
                feature.pt = corner;
            }
        }
        feature.numedges = 0;
    }
}

} // namespace collision
} // namespace qk
