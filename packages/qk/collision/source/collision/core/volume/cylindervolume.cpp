// Cylinder volume and cylinder instance: the octagon, rim and side features,
// the thin and fat segment tests, and the torus test for the rounded rims.
#include "qk/collision/cylindervolume.h"

#include <cmath>

#include "qk/collision/aalineclipper.h"
#include "qk/collision/capsulevolume.h"
#include "volumeutil.h"

namespace qk {
namespace collision {

using namespace volumeutil;
using math::fpu::Cross;
using math::fpu::Max;

constinit const Volume::VTable globalCylinderVTable = {
    VOLUMETYPECYLINDER,
    CylinderVolume::GetBBox,
    CylinderVolume::GetBBoxDiag,
    CylinderVolume::GetInterval,
    CylinderVolume::GetMaximumFeature,
    CylinderVolume::CreateGPInstance,
    CylinderVolume::LineSegIntersect,
    CylinderVolume::Release,
    "CylinderVolume",
    0,
};

namespace {

const Vector3 kAxisZ(0.0f, 0.0f, 1.0f);
const Vector3 kOrigin(0.0f, 0.0f, 0.0f);
// How near the tube's surface, as a fraction of its radius, a rim hit must be.
const float kRimTolerance = 1e-3f;
// A rim root this little before the part of the segment it was solved on is
// that part's start, where the segment reaches the rim's zone on the surface.
const float kRootSlack = 1e-3f;

float Radial2(const Vector3& q) {
    return q.x * q.x + q.y * q.y;
}

// Away from the axis; a point on the axis keeps the zero vector.
Vector3 SideNormal(const Vector3& q) {
    return NormalizeIfLong(Vector3(q.x, q.y, 0.0f));
}

// A point seen from the rim's tube: its gap to the tube's surface, the
// surface normal there, and the rate at which the gap changes along d.
struct RimPoint {
    float gap;
    Vector3 normal;
    float rate;
};

RimPoint RimAt(const Vector3& q, const Vector3& C, float ri, float R, const Vector3& d) {
    const Vector3 rel = q - C;
    const Vector3 rho = NormalizeIfLong(Vector3(rel.x, rel.y, 0.0f));
    const Vector3 off = rel - rho * ri;
    const Vector3 normal = NormalizeIfLong(off);
    return {Magnitude(off) - R, normal, Dot(normal, d)};
}

void FinishHit(VolumeLineSegIntersectResult& result, const Matrix44& placed, const Vector3& q,
               const Vector3& localNormal, float lineParam, float fatness) {
    result.normal = TransformVector(localNormal, placed);
    result.position = TransformPoint(q, placed) - result.normal * fatness;
    result.lineParam = lineParam;
}

// Fills base, dir and length, leaving pn to the caller.
void SetEdge(FeatureEdge& e, const Vector3& base, const Vector3& dir, float length) {
    e.base = base;
    e.dir = dir;
    e.length = length;
}

} // namespace

u32 CylinderVolume::GetBBox(const Volume& v, const Matrix44* tm, u32 tight, AABBox& bBox) {
    const Matrix44 m = Placed(v, tm);
    const float hr = v.cylinderData.hh + v.radius;
    const float rr = v.cylinderData.innerRadius + v.radius;
    Vector3 e;
    if (tight) {
        for (int k = 0; k < 3; ++k) {
            const float z = m.zAxis[k];
            e[k] = hr * Abs(z) + rr * Sqrt(Abs(1.0f - z * z));
        }
    } else {
        // A cube around the bounding sphere: the same whatever the turn.
        const float s = Sqrt(hr * hr + rr * rr);
        e = Vector3(s, s, s);
    }
    bBox = AABBox(m.wAxis - e, m.wAxis + e);
    return 1;
}

// The core's extent along its own axes, without the rounding.
Vector3 CylinderVolume::GetBBoxDiag(const Volume& v) {
    const float d = 2.0f * v.cylinderData.innerRadius;
    return Vector3(d, d, 2.0f * v.cylinderData.hh);
}

u32 CylinderVolume::GetInterval(const Volume&, const Vector3&, Interval&) {
    return 1;
}

// The core axis from the +z end to the -z end, whatever the direction.
u32 CylinderVolume::GetMaximumFeature(const Volume& v, u32, const Vector3&, Feature& feature) {
    const Vector3 half = v.transform.zAxis * v.cylinderData.hh;
    SetEdgeFromEnds(feature.edges[0], v.transform.wAxis + half, v.transform.wAxis - half);
    feature.numedges = 1;
    return 1;
}

u32 CylinderVolume::CreateGPInstance(const Volume& v, GPInstance& instance, const Matrix44* tm) {
    const Matrix44 m = Placed(v, tm);
    instance.mPos = m.wAxis;
    instance.mFaceNormals[0] = m.zAxis;
    instance.mFaceNormals[1] = m.yAxis;
    instance.mFaceNormals[2] = m.xAxis;
    instance.mEdgeDirections[0] = m.zAxis;
    instance.mDimensions.x = v.cylinderData.hh;
    instance.mDimensions.y = v.cylinderData.innerRadius;
    FillInstanceTags(v, instance, GPInstance::CYLINDER, 1, 1);
    return 1;
}

u32 CylinderVolume::LineSegIntersect(const Volume& v, const Vector3& pt1, const Vector3& pt2,
                                     const Matrix44* tm, VolumeLineSegIntersectResult& result,
                                     float fatness) {
    if (fatness + v.radius == 0.0f) return ThinLineSegIntersect(v, pt1, pt2, tm, result);
    return FatLineSegIntersect(v, pt1, pt2, tm, result, fatness);
}

void CylinderVolume::Release(Volume&) {}

u32 CylinderVolume::ThinLineSegIntersect(const Volume& v, const Vector3& pt1, const Vector3& pt2,
                                         const Matrix44* tm, VolumeLineSegIntersectResult& result) {
    result.v = &v;
    const Matrix44 m = Placed(v, tm);
    const LocalWalk seg(m, pt1, pt2);
    const Vector3& p0 = seg.q;
    const Vector3& p1 = seg.q1;
    const Vector3& d = seg.d;
    const float h = v.cylinderData.hh, ri = v.cylinderData.innerRadius;

    // Closed bounds: a start on an end plane or the rim belongs to the core.
    if ((p0.z >= h && p1.z >= h) || (p0.z <= -h && p1.z <= -h)) return 0;
    if (Radial2(p0) > ri * ri && p0.x * d.x + p0.y * d.y > 0.0f) return 0;

    float t = 0.0f;
    Vector3 q, n;
    bool hit = false;
    if (p0.z >= h || p0.z <= -h) {
        // The end face the start lies on or beyond; the end point lies on
        // the inner side, so d.z is not zero.
        n = Vector3(0.0f, 0.0f, d.z > 0.0f ? -1.0f : 1.0f);
        t = (h - Dot(n, p0)) / Dot(n, d);
        q = p0 + d * t;
        hit = Radial2(q) <= ri * ri;
    }
    if (!hit) {
        Fraction f;
        if (qkcCylinderLineSegIntersect(&f, p0, d, kOrigin, kAxisZ, 1.0f, ri, 0, 0) != 1) return 0;
        t = f.num / f.den;
        q = p0 + d * t;
        if (!(-h <= q.z && q.z <= h)) return 0;
        n = SideNormal(q);
    }
    FinishHit(result, m, q, n, t, 0.0f);
    return 1;
}

u32 CylinderVolume::FatLineSegIntersect(const Volume& v, const Vector3& pt1, const Vector3& pt2,
                                        const Matrix44* tm, VolumeLineSegIntersectResult& result,
                                        float fatness) {
    result.v = &v;
    const float R = fatness + v.radius;
    // Grown by less than nothing: no surface to report.
    if (!(R > 0.0f)) return 0;
    const Matrix44 m = Placed(v, tm);
    const LocalWalk seg(m, pt1, pt2);
    const Vector3& p0 = seg.q;
    const Vector3& p1 = seg.q1;
    const Vector3& d = seg.d;
    const float h = v.cylinderData.hh, ri = v.cylinderData.innerRadius;
    const float hR = h + R, rR = ri + R;

    // Closed bounds throughout: a start exactly on the grown end plane, or a
    // crossing on the rim zone's corner circle, belongs to the rim's zone.
    if ((p0.z >= hR && p1.z >= hR) || (p0.z <= -hR && p1.z <= -hR)) return 0;
    if (Radial2(p0) > rR * rR && p0.x * d.x + p0.y * d.y > 0.0f) return 0;

    float t = 0.0f;
    Vector3 q, n;
    bool hit = false;
    float rimSide = 0.0f; // +1 or -1: the rim on that end must be tried
    float rimFrom = 0.0f; // where the segment enters the rim's zone
    if (p0.z >= hR || p0.z <= -hR) {
        // The grown end face; beyond the core's disc it is the rim's zone.
        // The end point lies on the inner side, so d.z is not zero.
        n = Vector3(0.0f, 0.0f, d.z > 0.0f ? -1.0f : 1.0f);
        t = (hR - Dot(n, p0)) / Dot(n, d);
        q = p0 + d * t;
        const float q2 = Radial2(q);
        if (q2 < 1.001f * ri * ri)
            hit = true;
        else if (q2 <= rR * rR) {
            rimSide = n.z;
            rimFrom = t;
        }
    }
    if (!hit) {
        Fraction f;
        if (qkcCylinderLineSegIntersect(&f, p0, d, kOrigin, kAxisZ, 1.0f, rR, 0, 0) == 1) {
            const float ts = f.num / f.den;
            const Vector3 qs = p0 + d * ts;
            if (-h < qs.z && qs.z < h) {
                hit = true;
                t = ts;
                q = qs;
                n = SideNormal(qs);
            } else if (-hR <= qs.z && qs.z <= hR) {
                const float side = qs.z > 0.0f ? 1.0f : -1.0f;
                const Vector3 C(0.0f, 0.0f, side * h);
                const Vector3 rel = qs - C;
                const float out = Sqrt(Radial2(qs)) - ri;
                if (f.num == 0.0f && (out <= 0.0f || out * out + rel.z * rel.z < R * R)) {
                    // A start inside the grown end: over the core's disc, or
                    // inside the rim's tube. The torus has no entry to find
                    // from there.
                    hit = true;
                    t = 0.0f;
                    q = qs;
                    n = out <= 0.0f ? Vector3(0.0f, 0.0f, side) : RimAt(qs, C, ri, R, d).normal;
                } else {
                    rimSide = side;
                    rimFrom = ts;
                }
            }
        }
    }
    if (rimSide != 0.0f) {
        // The rim's torus, solved only on the part of the segment inside a box
        // around it, from where the segment enters the rim's zone: nothing
        // before that is inside, and Newton's method started further back can
        // step over a shallow entry to the exit. Only roots on that part count.
        const Vector3 C(0.0f, 0.0f, rimSide * h);
        const Vector3 s = p0 - C;
        const float bx = 1.5f * rR, bz = 1.5f * R;
        const AABBox box(Vector3(-bx, -bx, -bz), Vector3(bx, bx, bz));
        const AALineClipper clipper(s, s + d, box);
        float tMin = rimFrom, tMax = 1.0f;
        float u;
        if (clipper.ClipToAABBox(tMin, tMax, box) &&
            qkcTorusLineSegIntersect(u, s + d * tMin, d * (tMax - tMin), ri, R) && u >= -kRootSlack &&
            u <= 1.0f) {
            float tr = tMin + Max(u, 0.0f) * (tMax - tMin);
            // The root finder stops on a residual of the quartic, whose scale
            // goes with the rim's size to the fourth power. A few Newton steps
            // on the distance to the tube itself put the hit on the surface,
            // and a graze that never reaches it is no hit.
            RimPoint rp = RimAt(p0 + d * tr, C, ri, R, d);
            for (int i = 0; i < 3 && rp.gap != 0.0f; ++i) {
                const float next = tr - rp.gap / rp.rate;
                if (!(next >= tMin && next <= 1.0f)) break;
                tr = next;
                rp = RimAt(p0 + d * tr, C, ri, R, d);
            }
            if (Abs(rp.gap) <= kRimTolerance * R && (!hit || tr < t)) {
                hit = true;
                t = tr;
                q = p0 + d * tr;
                n = rp.normal;
            }
        }
    }
    if (!hit) return 0;
    FinishHit(result, m, q, n, t, fatness);
    return 1;
}

s32 qkcTorusLineSegIntersect(float& t, const Vector3& p, const Vector3& d, float majorRadius,
                             float minorRadius) {
    t = 0.0f;
    const float a = Dot(d, d), b = Dot(p, d), c = Dot(p, p);
    const float R2 = majorRadius * majorRadius, r2 = minorRadius * minorRadius;
    const float K = c - (R2 + r2);
    // (|p + td|^2 - Rm^2 - rm^2)^2 - 4Rm^2(rm^2 - (p.z + t d.z)^2), expanded.
    float coefficients[5] = {
        K * K - 4.0f * R2 * (r2 - p.z * p.z),
        4.0f * b * K + 8.0f * R2 * d.z * p.z,
        2.0f * a * K + 4.0f * b * b + 4.0f * R2 * d.z * d.z,
        4.0f * a * b,
        a * a,
    };
    float root;
    const u32 solved = SolveQuarticRoots(coefficients, root);
    if (!std::isfinite(root)) return 0;
    // The quartic's residual grows with the torus' size to the fourth power,
    // so a float residual says little on a large one: a root Newton reached
    // is also taken when its point lies on the tube.
    if (!solved) {
        const Vector3 q = p + d * root;
        const float along = Sqrt(q.x * q.x + q.y * q.y) - majorRadius;
        const float gap = Sqrt(along * along + q.z * q.z) - minorRadius;
        if (!(Abs(gap) <= kRimTolerance * minorRadius)) return 0;
    }
    t = root;
    return 1;
}

u32 SolveQuarticRoots(float* c, float& root) {
    const float d1 = c[1], d2 = 2.0f * c[2], d3 = 3.0f * c[3], d4 = 4.0f * c[4];
    float t = 0.0f;
    float f = 3.4028235e+38f;
    for (int k = 0; Abs(f) > 1e-6f && k < 50; ++k) {
        const double td = double(t);
        const float t2 = float(std::pow(td, 2.0)), t3 = float(std::pow(td, 3.0)),
                    t4 = float(std::pow(td, 4.0));
        f = c[0] + c[1] * t + c[2] * t2 + c[3] * t3 + c[4] * t4;
        const float fp = d1 + d2 * t + d3 * t2 + d4 * t3;
        // Damped from a full step at the first iteration to 1/50 at the last.
        const float damping = float(50 - k) / 50.0f;
        t = t - damping * f / fp;
    }
    root = t;
    return Abs(f) < 0.001f ? 1 : 0;
}

void GPCylinder::GetInterval(const GPInstance& g, const Vector3& dir, Interval& interval) {
    const float k = Dot(Axis(g), dir);
    const float r = Abs(Abs(k) * HalfHeight(g) + Radius(g) * Sqrt(Abs(1.0f - k * k)));
    const float c = Dot(g.mPos, dir);
    interval.min = c - r;
    interval.max = c + r;
}

void GPCylinder::GetIntervals(const GPInstance& g, const Vector3* dirs, u32 numDirs, Interval* intervals) {
    for (u32 i = 0; i < numDirs; ++i)
        GetInterval(g, dirs[i], intervals[i]);
}

void GPCylinder::GetBBox(const GPInstance&, AABBox&) {}

// Worked out in the instance's own frame (x, y, axis), then taken back.
void GPCylinder::GetMaximumFeature(const GPInstance& g, u32 ccw, const Vector3& dir, Feature& feature) {
    const Matrix44 frame(g.mFaceNormals[2], g.mFaceNormals[1], g.mFaceNormals[0], g.mPos);
    const Vector3 dl = TransformVector(dir, InverseOfMatrixWithOrthonormal3x3(frame));
    const float h = HalfHeight(g), ri = Radius(g);
    const float s = dl.z >= 0.0f ? 1.0f : -1.0f;
    const float az = Abs(dl.z);
    bool isPoint = false, isFace = false;

    if (az > 0.9998f) {
        // The end face as the regular octagon inscribed in the core circle.
        const float c = 0.70710677f * ri;
        const float z = s * h;
        const Vector3 Q[8] = {Vector3(0.0f, ri, z),  Vector3(c, c, z),      Vector3(ri, 0.0f, z),
                              Vector3(c, -c, z),     Vector3(0.0f, -ri, z), Vector3(-c, -c, z),
                              Vector3(-ri, 0.0f, z), Vector3(-c, c, z)};
        // Reversed on the top face for the first of a pair, on the bottom for
        // the second: counterclockwise seen from outside when ccw is set.
        const bool reverse = s > 0.0f ? ccw != 0 : ccw == 0;
        for (int j = 0; j < 8; ++j) {
            const Vector3& from = reverse ? Q[7 - j] : Q[j];
            const Vector3& to = reverse ? Q[(14 - j) % 8] : Q[(j + 1) % 8];
            const Vector3 e = to - from;
            const float L = Sqrt(MagnitudeSquared(e));
            FeatureEdge& edge = feature.edges[j];
            // A core of no radius has no sides to orient.
            const float inv = L > 0.0f ? 1.0f / L : 0.0f;
            SetEdge(edge, from, e * inv, L);
            edge.pn = (reverse ? Cross(e, kAxisZ) : Cross(kAxisZ, e)) * inv;
        }
        feature.ownNormal = Vector3(0.0f, 0.0f, s);
        feature.numedges = 8;
        isFace = true;
    } else if (az > 0.02f) {
        // A point on the rim.
        feature.pt = math::fpu::Normalize(Vector3(dl.x, dl.y, 0.0f)) * ri + Vector3(0.0f, 0.0f, s * h);
        feature.ownNormal = dl;
        feature.numedges = 0;
        isPoint = true;
    } else {
        // The side line, top to bottom.
        const Vector3 P = math::fpu::Normalize(Vector3(dl.x, dl.y, 0.0f)) * ri;
        const Vector3 T = P + Vector3(0.0f, 0.0f, h), B = P - Vector3(0.0f, 0.0f, h);
        SetEdge(feature.edges[0], T, NormalizeIfLong(B - T), Magnitude(T - B));
        feature.ownNormal = dl;
        feature.numedges = 1;
    }

    // Back to world space; fields the feature does not use are left alone.
    feature.ownNormal = TransformVector(feature.ownNormal, frame);
    if (isPoint) feature.pt = TransformPoint(feature.pt, frame);
    for (int i = 0; i < feature.numedges; ++i) {
        FeatureEdge& edge = feature.edges[i];
        edge.base = TransformPoint(edge.base, frame);
        edge.dir = TransformVector(edge.dir, frame);
        if (isFace) edge.pn = TransformVector(edge.pn, frame);
    }
}

} // namespace collision
} // namespace qk
