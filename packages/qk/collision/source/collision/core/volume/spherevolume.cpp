// Sphere volume and sphere instance; the segment-against-ball test the other
// rounded shapes share.
#include "qk/collision/spherevolume.h"

#include "volumeutil.h"

namespace qk {
namespace collision {

using namespace volumeutil;
using math::fpu::Cross;

namespace {

// The centre sits in the transform's wAxis; without tm it is returned as stored.
Vector3 WorldCentre(const Volume& v, const Matrix44* tm) {
    return tm ? TransformPoint(v.transform.wAxis, *tm) : v.transform.wAxis;
}

} // namespace

constinit const Volume::VTable globalSphereVTable = {
    VOLUMETYPESPHERE,
    SphereVolume::GetBBox,
    SphereVolume::GetBBoxDiag,
    SphereVolume::GetInterval,
    SphereVolume::GetMaximumFeature,
    SphereVolume::CreateGPInstance,
    SphereVolume::LineSegIntersect,
    SphereVolume::Release,
    "SphereVolume",
    0,
};

// The tightness flag is ignored because turning a ball leaves its box unchanged.
u32 SphereVolume::GetBBox(const Volume& v, const Matrix44* tm, u32, AABBox& bBox) {
    const Vector3 c = WorldCentre(v, tm);
    const Vector3 r(v.radius, v.radius, v.radius);
    bBox = AABBox(c - r, c + r);
    return 1;
}

Vector3 SphereVolume::GetBBoxDiag(const Volume& v) {
    const float d = 2.0f * v.radius;
    return Vector3(d, d, d);
}

u32 SphereVolume::GetInterval(const Volume&, const Vector3&, Interval&) {
    return 1;
}

// The feature is the bare centre in the volume's own space, with the radius left out.
u32 SphereVolume::GetMaximumFeature(const Volume& v, u32, const Vector3&, Feature& feature) {
    feature.numedges = 0;
    feature.pt = v.transform.wAxis;
    return 1;
}

u32 SphereVolume::CreateGPInstance(const Volume& v, GPInstance& instance, const Matrix44* tm) {
    instance.mPos = WorldCentre(v, tm);
    FillInstanceTags(v, instance, GPInstance::SPHERE, 0, 0);
    return 1;
}

u32 SphereVolume::LineSegIntersect(const Volume& v, const Vector3& pt1, const Vector3& pt2,
                                   const Matrix44* tm, VolumeLineSegIntersectResult& result, float fatness) {
    const Vector3 c = WorldCentre(v, tm);
    const Vector3 d = pt2 - pt1;
    result.v = &v;
    const float R = fatness + v.radius;
    // A ball of no radius has no surface to report a normal for.
    if (!(R > 0.0f)) return 0;
    Fraction f;
    // Both failure codes end here: 0 for a miss and -1 for a segment not heading towards the
    // centre.
    if (qkcSphereLineSegIntersect(&f, pt1, d, c, R) <= 0) return 0;
    const float t = f.num / f.den;
    result.lineParam = t;
    result.position = pt1 + d * t;
    Vector3 normal = result.position - c;
    // A positive numerator means the start was outside, so the hit lies R from the centre and
    // dividing by R gives a unit normal without a square root.
    if (f.num > 0.0f) {
        normal *= 1.0f / R;
    } else {
        // Started inside: the direction from the centre, zero at the centre.
        normal = NormalizeIfLong(normal);
    }
    result.normal = normal;
    // Steps back from the grown ball to the volume's own surface: with radius 2 and fatness 1 the
    // hit is found 3 from the centre and reported at 2.
    result.position -= normal * fatness;
    return 1;
}

void SphereVolume::Release(Volume&) {}

// Returns 1 on a hit, 0 on a miss and -1 when the segment does not approach the centre. The
// triangle's region walk relies on the difference: -1 ends the walk, while 0 still lets it try the
// neighbouring edges. dist is written only on a hit.
s32 qkcSphereLineSegIntersect(Fraction* dist, const Vector3& start, const Vector3& delta,
                              const Vector3& centre, float radius) {
    const Vector3 w = centre - start;
    const float r2 = radius * radius;
    if (MagnitudeSquared(w) < r2) {
        *dist = {0.0f, 1.0f};
        return 1;
    }
    const float b = Dot(w, delta);
    // A zero-length delta also leaves here, so dd is positive in the fraction below.
    if (b <= 0.0f) return -1;
    const float dd = MagnitudeSquared(delta);
    const float disc = dd * r2 - MagnitudeSquared(Cross(w, delta));
    if (!(disc >= 0.0f)) return 0; // NaN included
    // Tests for an entry past the segment's end without taking a root. From the origin to a centre
    // at x = 5 with radius 1, a delta of 3 gives b = 15, dd = 9, disc = 9; beyond is 6 and 36 > 9,
    // a miss. A delta of 10 gives 40/100.
    const float beyond = b - dd;
    if (beyond > 0.0f && beyond * beyond > disc) return 0;
    *dist = {b - Sqrt(disc), dd};
    return 1;
}

void GPSphere::GetMaximumFeature(const GPInstance& g, u32, const Vector3&, Feature& feature) {
    feature.pt = g.mPos;
    feature.numedges = 0;
    feature.region = 0;
}

// The interval has no width: it is the centre's projection alone, without the radius.
void GPSphere::GetInterval(const GPInstance& g, const Vector3& dir, Interval& interval) {
    interval.min = interval.max = Dot(dir, g.mPos);
}

void GPSphere::GetIntervals(const GPInstance& g, const Vector3* dirs, u32 numDirs, Interval* intervals) {
    for (u32 i = 0; i < numDirs; ++i)
        GetInterval(g, dirs[i], intervals[i]);
}

void GPSphere::GetBBox(const GPInstance&, AABBox&) {}

} // namespace collision
} // namespace qk
