// Capsule volume and capsule instance; the segment-against-cylinder test the
// box and the cylinder share.
#include "qk/collision/capsulevolume.h"

#include "qk/collision/spherevolume.h"
#include "volumeutil.h"

namespace qk {
namespace collision {

using namespace volumeutil;
using math::fpu::Cross;
using math::fpu::SgnNonZero;

// Handles a capsule, a core segment of half length hh along local z with a radius around it: its
// bounds, a segment test and its conversion to an instance. The table routes volume calls to
// CapsuleVolume, and CreateGPInstance passes the placed axis and hh to the GPCapsule functions,
// which describe the core segment without its radius. The segment test moves between cap and side
// regions and uses the cylinder test defined further down, which works on an endless cylinder and
// leaves the ends to its callers.
constinit const Volume::VTable globalCapsuleVTable = {
    VOLUMETYPECAPSULE,
    CapsuleVolume::GetBBox,
    CapsuleVolume::GetBBoxDiag,
    CapsuleVolume::GetInterval,
    CapsuleVolume::GetMaximumFeature,
    CapsuleVolume::CreateGPInstance,
    CapsuleVolume::LineSegIntersect,
    CapsuleVolume::Release,
    "CapsuleVolume",
    0,
};

namespace {

Vector3 HalfExtent(const Matrix44& m, float hh, float radius) {
    const Vector3 r(radius, radius, radius);
    return AbsV(m.zAxis) * hh + r;
}

} // namespace

u32 CapsuleVolume::GetBBox(const Volume& v, const Matrix44* tm, u32, AABBox& bBox) {
    const Matrix44 m = Placed(v, tm);
    const Vector3 e = HalfExtent(m, v.capsuleData.hh, v.radius);
    bBox = AABBox(m.wAxis - e, m.wAxis + e);
    return 1;
}

Vector3 CapsuleVolume::GetBBoxDiag(const Volume& v) {
    return HalfExtent(v.transform, v.capsuleData.hh, v.radius) * 2.0f;
}

u32 CapsuleVolume::GetInterval(const Volume&, const Vector3&, Interval&) {
    return 1;
}

// The core segment from the +z end to the -z end, whatever the direction.
u32 CapsuleVolume::GetMaximumFeature(const Volume& v, u32, const Vector3&, Feature& feature) {
    const Vector3 half = v.transform.zAxis * v.capsuleData.hh;
    SetEdgeFromEnds(feature.edges[0], v.transform.wAxis + half, v.transform.wAxis - half);
    feature.numedges = 1;
    return 1;
}

// Just the first edge direction and mDimensions.x are filled in, and GPCapsule reads no other
// direction or dimension.
u32 CapsuleVolume::CreateGPInstance(const Volume& v, GPInstance& instance, const Matrix44* tm) {
    const Matrix44 m = Placed(v, tm);
    instance.mPos = m.wAxis;
    instance.mEdgeDirections[0] = m.zAxis;
    instance.mDimensions.x = v.capsuleData.hh;
    FillInstanceTags(v, instance, GPInstance::CAPSULE, 0, 1);
    return 1;
}

u32 CapsuleVolume::LineSegIntersect(const Volume& v, const Vector3& pt1, const Vector3& pt2,
                                    const Matrix44* tm, VolumeLineSegIntersectResult& result, float fatness) {
    result.v = &v;
    result.lineParam = 0.0f;
    const Matrix44 m = Placed(v, tm);
    LocalWalk walk(m, pt1, pt2);
    const float startZ = walk.q.z;
    const float hh = v.capsuleData.hh;
    const float R = v.radius + fatness;
    // A capsule of no radius is a bare segment: no surface to report.
    if (!(R > 0.0f)) return 0;

    // 1 and -1 are the caps beyond the two end planes and 0 is the side between them. Travel along
    // z keeps its direction, so cap, side, cap is the longest path and three passes are enough.
    float r = startZ > hh ? 1.0f : (startZ < -hh ? -1.0f : 0.0f);
    float dz = 0.0f;
    Vector3 normal;
    bool hit = false;
    for (int step = 0; step < 3 && !hit; ++step) {
        dz = walk.d.z;
        if (r != 0.0f) {
            // Cap region: the end sphere, or the end plane into the side.
            const Vector3 S(0.0f, 0.0f, r * hh);
            Fraction fs;
            const s32 hs = qkcSphereLineSegIntersect(&fs, walk.q, walk.d, S, R);
            if (hs > 0 && fs.num == 0.0f) {
                normal = NormalizeIfLong(walk.q - S);
                hit = true;
                break;
            }
            Fraction fp = {0.0f, 0.0f};
            bool planeWithin = false;
            // The end plane matters only when the travel is towards the side. With hh = 2, z = 5
            // and dz = -4 it is met at 3/4.
            if (r * dz < 0.0f) {
                fp = {r * walk.q.z - hh, -r * dz};
                planeWithin = fp.num <= fp.den;
            }
            // The sphere counts only before the end plane; past it, its surface lies inside the
            // capsule. On a tie the walk passes into the side region.
            if (hs > 0 && (!planeWithin || FracLT(fs, fp))) {
                walk.Advance(fs);
                normal = (walk.q - S) * (1.0f / R);
                hit = true;
                break;
            }
            if (!planeWithin) return 0;
            r = 0.0f;
            walk.Advance(fp);
        } else {
            // Side region: the grown side, or the far end plane into a cap.
            Fraction fc;
            // The caps also lie within this endless cylinder, so a segment that misses it misses
            // the whole capsule.
            if (qkcCylinderLineSegIntersect(&fc, walk.q, walk.d, Vector3(0.0f, 0.0f, 0.0f),
                                            Vector3(0.0f, 0.0f, 1.0f), 1.0f, R, 0, 0) <= 0)
                return 0;
            if (fc.num == 0.0f) {
                normal = NormalizeIfLong(Vector3(walk.q.x, walk.q.y, 0.0f));
                hit = true;
                break;
            }
            const float rNext = SgnNonZero(dz);
            const Fraction fp = {hh - rNext * walk.q.z, rNext * dz};
            const bool planeWithin = fp.num <= fp.den;
            // The side wins a tie with the end plane, so a contact on the seam is a side contact
            // here too.
            if (!planeWithin || !FracLT(fp, fc)) {
                walk.Advance(fc);
                normal = Vector3(walk.q.x, walk.q.y, 0.0f) * (1.0f / R);
                hit = true;
                break;
            }
            r = rNext;
            walk.Advance(fp);
        }
    }
    if (!hit) return 0;
    FinishHit(result, m, walk, normal, Vector3(r, dz, startZ), fatness);
    return 1;
}

void CapsuleVolume::Release(Volume&) {}

// Returns 1 with the fraction in dist, 0 when there is no crossing before the segment's end, and
// -1 when entry is sought but the segment does not close on the axis. dist is written only with 1.
// Unless noInsideTest is set, a start inside gives 0/1 even in exit mode.
s32 qkcCylinderLineSegIntersect(Fraction* dist, const Vector3& start, const Vector3& delta,
                                const Vector3& axisPoint, const Vector3& axis, float axisLengthSq,
                                float radius, u32 exitMode, u32 noInsideTest) {
    const Vector3 w = axisPoint - start;
    const Vector3 m = Cross(w, axis);
    const Vector3 n = Cross(delta, axis);
    // The cross products carry the axis length, so the squared radius is scaled to match and the
    // axis need not be a unit vector.
    const float rr = (axisLengthSq * radius) * radius;
    const float mm = MagnitudeSquared(m);
    if (!noInsideTest && mm < rr) {
        *dist = {0.0f, 1.0f};
        return 1;
    }
    const float b = Dot(m, n);
    // Also catches a segment parallel to the axis, where n and b are zero, so a zero denominator
    // is not handed out.
    if (!exitMode && b <= 0.0f) return -1;
    const float a = MagnitudeSquared(n);
    // From x = 3 with delta x = -4, radius 1 and a unit z axis: b = 12, a = 16, mm = 9, so disc =
    // 16 and entry is (12 - 4) / 16 = 1/2.
    const float disc = b * b - a * mm + a * rr;
    if (!(disc >= 0.0f)) return 0; // NaN included
    // Comparing g with the root through squares tells whether the crossing falls before the end,
    // with no square root spent on a miss. The sign of g must be tested first, since squaring
    // loses it.
    const float g = b - a;
    if (!exitMode) {
        if (g >= 0.0f && g * g >= disc) return 0;
        *dist = {b - Sqrt(disc), a};
    } else {
        if (g >= 0.0f || g * g <= disc) return 0;
        *dist = {b + Sqrt(disc), a};
    }
    return 1;
}

// For a unit dir within about 3 degrees of perpendicular to the axis, both ends are nearly level
// and the whole core edge is given; otherwise the end further along dir.
void GPCapsule::GetMaximumFeature(const GPInstance& g, u32, const Vector3& dir, Feature& feature) {
    const Vector3& a = g.mEdgeDirections[0];
    const Vector3 half = a * g.mDimensions.x;
    const float k = Dot(a, dir);
    if (Abs(k) < 0.05f) {
        SetEdgeFromEnds(feature.edges[0], g.mPos + half, g.mPos - half);
        feature.numedges = 1;
    } else {
        feature.pt = k > 0.0f ? g.mPos + half : g.mPos - half;
        feature.numedges = 0;
    }
    feature.region = 0;
}

// Core segment only. Centre z = 5 and half length 2 give 3 to 7 along a z axis, and a single point
// for a direction across it.
void GPCapsule::GetInterval(const GPInstance& g, const Vector3& dir, Interval& interval) {
    const float c = Dot(g.mPos, dir);
    const float r = Abs(Dot(g.mEdgeDirections[0], dir)) * g.mDimensions.x;
    interval.min = c - r;
    interval.max = c + r;
}

void GPCapsule::GetIntervals(const GPInstance& g, const Vector3* dirs, u32 numDirs, Interval* intervals) {
    for (u32 i = 0; i < numDirs; ++i)
        GetInterval(g, dirs[i], intervals[i]);
}

void GPCapsule::GetBBox(const GPInstance&, AABBox&) {}

} // namespace collision
} // namespace qk
