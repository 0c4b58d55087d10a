// Triangle volume and triangle instance: the nearest point on a triangle, and
// the thin and fat segment tests the track is probed with.
#include "qk/collision/trianglevolume.h"

#include "qk/collision/capsulevolume.h"
#include "qk/collision/spherevolume.h"
#include "quaddirections.h"
#include "volumeutil.h"

namespace qk {
namespace collision {

using namespace volumeutil;
using math::fpu::Cross;
using math::fpu::Max;
using math::fpu::Min;

constinit const Volume::VTable globalTriangleVTable = {
    VOLUMETYPETRIANGLE,
    TriangleVolume::GetBBox,
    TriangleVolume::GetBBoxDiag,
    TriangleVolume::GetInterval,
    TriangleVolume::GetMaximumFeature,
    TriangleVolume::CreateGPInstance,
    TriangleVolume::LineSegIntersect,
    TriangleVolume::Release,
    "TriangleVolume",
    0,
};

namespace {

// The estimate refined by a single Newton step: enough for the cached normal
// and the instance's edges, which the narrow phase only compares.
float InvSqrtOneStep(float x) {
    const float y = math::fpu::ReciprocalSqrtEstimate(x);
    return y + 0.5f * y * (1.0f - (x * y) * y);
}

void Corners(const Volume& v, const Matrix44* tm, Vector3 c[3]) {
    c[0] = v.transform.xAxis;
    c[1] = v.transform.yAxis;
    c[2] = v.transform.zAxis;
    if (tm) {
        for (int i = 0; i < 3; ++i)
            c[i] = TransformPoint(c[i], *tm);
    }
}

// The normal cache, brought up to date; a degenerate triangle keeps its raw
// cross product.
const Vector3& CachedNormal(Volume& v) {
    if (v.m_flags & Volume::FLAG_TRIANGLE_NORMAL_STALE) {
        const Vector3& v0 = v.transform.xAxis;
        const Vector3 c = Cross(v.transform.yAxis - v0, v.transform.zAxis - v0);
        const float l2 = MagnitudeSquared(c);
        v.transform.wAxis = l2 > kEpsilon ? c * InvSqrtOneStep(l2) : c;
        v.m_flags &= ~u32(Volume::FLAG_TRIANGLE_NORMAL_STALE);
    }
    return v.transform.wAxis;
}

// Fills base, dir and length, leaving pn to the caller.
void SetEdge(FeatureEdge& e, const Vector3& base, const Vector3& dir, float length) {
    e.base = base;
    e.dir = dir;
    e.length = length;
}

// The front normal with two Newton steps, zero for a triangle with no area
// (whose zero cross product would normalise to NaNs).
Vector3 UnitNormal(const Vector3& v0, const Vector3& v1, const Vector3& v2) {
    const Vector3 c = Cross(v0 - v1, v0 - v2);
    return MagnitudeSquared(c) > 0.0f ? c * InvSqrt(MagnitudeSquared(c)) : Vector3(0.0f, 0.0f, 0.0f);
}

float L1(const Vector3& x) {
    return Abs(x.x) + Abs(x.y) + Abs(x.z);
}

// One-sided: only a segment running against the normal hits, and the 1e-5
// margins keep the edges closed.
u32 ThinLineSegIntersect(VolumeLineSegIntersectResult& result, const Vector3& p, const Vector3& d,
                         const Vector3& v0, const Vector3& v1, const Vector3& v2) {
    const Vector3 e1 = v1 - v0, e2 = v2 - v0;
    const Vector3 q = Cross(d, e2);
    const float det = Dot(e1, q);
    if (!(det > 1e-8f)) return 0;
    const float lo = -1e-5f * det, hi = det + 1e-5f * det;
    const Vector3 w = p - v0;
    const float u = Dot(w, q);
    if (!(lo <= u && u <= hi)) return 0;
    const Vector3 x = Cross(w, e1);
    const float v = Dot(d, x);
    if (!(v >= lo && u + v <= hi)) return 0;
    const float t = Dot(e2, x);
    if (!(lo <= t && t <= hi)) return 0;
    result.lineParam = t / det;
    result.position = p + d * result.lineParam;
    result.volParam = Vector3(u / det, v / det, 0.0f);
    result.normal = UnitNormal(v0, v1, v2);
    return 1;
}

// The corners and edges of the fat triangle, walked region by region from P.
// fromStart: the walk began at the segment's start without crossing the fat
// face plane (a segment parallel to the plane or of no length, or corners on
// one line), so a start over the face hits only within r.
u32 RegionWalk(VolumeLineSegIntersectResult& result, Vector3 P, Vector3 d, const Vector3& v0,
               const Vector3& v1, const Vector3& v2, float r, float sign, bool fromStart) {
    Vector3 nearest;
    float nu, nv;
    u32 region = qkc_TriangleNearestPoint(nearest, nu, nv, P, v0, v1, v2);
    const Vector3 diff = P - nearest;
    const float depth = r * r - MagnitudeSquared(diff);
    if (depth > 0.0f) {
        // Already inside. A start on the triangle itself has no direction
        // away from it: it takes the face normal facing the segment's start.
        const float l2 = MagnitudeSquared(diff);
        result.position = P;
        result.normal = l2 > 0.0f ? diff * InvSqrt(l2) : result.normal * sign;
        result.volParam = Vector3(nu, nv, depth);
        return 1;
    }
    if (region == qkc_REGION_FACE) {
        if (fromStart && depth < 0.0f) return 0;
        // On the fat face, on whichever side P lies (diff is r long).
        const float l2 = MagnitudeSquared(diff);
        if (l2 > 0.0f) result.normal = diff * InvSqrt(l2);
        result.position = P;
        result.volParam = Vector3(nu, nv, 0.0f);
        return 1;
    }

    const Vector3 corner[3] = {v0, v1, v2};
    Vector3 X = nearest;
    for (int pass = 0; pass < 5; ++pass) {
        Fraction F = {0.0f, 1.0f};
        s32 k;
        if (region <= qkc_REGION_VERT2) {
            const u32 c = region;
            k = qkcSphereLineSegIntersect(&F, P, d, X, r);
            if (k < 0) return 0;
            // The two edges leaving the corner, and the regions they bound.
            static const u32 kOther[3][2] = {{1, 2}, {0, 2}, {0, 1}};
            static const u32 kEdgeRegion[3][2] = {{qkc_REGION_EDGE0, qkc_REGION_EDGE1},
                                                  {qkc_REGION_EDGE0, qkc_REGION_EDGE2},
                                                  {qkc_REGION_EDGE1, qkc_REGION_EDGE2}};
            for (int i = 0; i < 2; ++i) {
                const Vector3 A = corner[kOther[c][i]] - corner[c];
                const float dA = Dot(d, A), xA = Dot(X - P, A);
                // A start on the boundary (xA = 0) that runs into the edge's
                // region crosses it at once: the nearest point resolves a
                // boundary to the corner.
                if (dA > kDivisionGuard && xA >= 0.0f) {
                    const Fraction C = {xA, dA};
                    if (k == 0 || !FracLT(F, C)) {
                        F = C;
                        k = 1;
                        region = kEdgeRegion[c][i];
                    }
                }
            }
            if (k == 0) return 0;
            if (region == c) {
                const float f = F.num / F.den;
                result.lineParam = result.lineParam + (1.0f - result.lineParam) * f;
                result.position = P + d * f;
                result.normal = (result.position - X) * (1.0f / r);
                result.volParam = Vector3(c == 1 ? 1.0f : 0.0f, c == 2 ? 1.0f : 0.0f, 0.0f);
                return 1;
            }
        } else {
            const u32 e = region;
            const Vector3& B = e == qkc_REGION_EDGE2 ? v1 : v0;
            const Vector3 A = (e == qkc_REGION_EDGE0 ? v1 : v2) - B;
            const float AA = MagnitudeSquared(A);
            k = qkcCylinderLineSegIntersect(&F, P, d, B, A, AA, r, 0, 0);
            if (k < 0) return 0;
            const Vector3 far = B + A;
            const float dA = Dot(d, A), farA = Dot(far - P, A), nearA = Dot(P - B, A);
            bool replaced = false;
            if (dA > kDivisionGuard && farA > 0.0f) {
                const Fraction C = {farA, dA};
                if (k == 0 || !FracLT(F, C)) {
                    F = C;
                    k = 1;
                    region = e == qkc_REGION_EDGE0 ? qkc_REGION_VERT1 : qkc_REGION_VERT2;
                    X = far;
                    replaced = true;
                }
            }
            if (!replaced && -dA > kDivisionGuard && nearA > 0.0f) {
                const Fraction C = {nearA, -dA};
                if (k == 0 || !FracLT(F, C)) {
                    F = C;
                    k = 1;
                    region = e == qkc_REGION_EDGE2 ? qkc_REGION_VERT1 : qkc_REGION_VERT0;
                    X = B;
                }
            }
            if (k == 0) return 0;
            if (region == e) {
                const float f = F.num / F.den;
                result.lineParam = result.lineParam + (1.0f - result.lineParam) * f;
                result.position = P + d * f;
                const float q = Dot(result.position - B, A) / AA;
                result.normal = (result.position - (B + A * q)) * (1.0f / r);
                result.volParam = e == qkc_REGION_EDGE0   ? Vector3(q, 0.0f, 0.0f)
                                  : e == qkc_REGION_EDGE1 ? Vector3(0.0f, q, 0.0f)
                                                          : Vector3(1.0f - q, q, 0.0f);
                return 1;
            }
        }
        // Into the next region.
        const float f = F.num / F.den;
        result.lineParam = result.lineParam + (1.0f - result.lineParam) * f;
        P = P + d * f;
        d = d * (1.0f - f);
        if (f > 1.0f) return 0;
    }
    // A straight segment crosses at most five regions; a walk still going
    // after five passes is rounding at a boundary and reports no hit.
    return 0;
}

// Corners on one line: the fat triangle is the fat longest edge. The middle
// corner's region has no thickness, and a walk stepping through it would stop
// there on rounding, so the edge is walked as the triangle (p, q, q) and the
// hit's parameters are given back on the real corners.
u32 NoAreaWalk(VolumeLineSegIntersectResult& result, const Vector3& start, const Vector3& d,
               const Vector3& v0, const Vector3& v1, const Vector3& v2, float r, float sign) {
    const float a = MagnitudeSquared(v1 - v0), c = MagnitudeSquared(v2 - v0), f = MagnitudeSquared(v2 - v1);
    const u32 longest =
        (a > c && a > f) ? qkc_REGION_EDGE0 : ((a <= c && c > f) ? qkc_REGION_EDGE1 : qkc_REGION_EDGE2);
    const Vector3& p = longest == qkc_REGION_EDGE2 ? v1 : v0;
    const Vector3& q = longest == qkc_REGION_EDGE0 ? v1 : v2;
    if (!RegionWalk(result, start, d, p, q, q, r, sign, true)) return 0;
    // (u, v) on (p, q, q): the fraction along p -> q is u + v.
    const float along = result.volParam.x + result.volParam.y;
    const float depth = result.volParam.z;
    result.volParam = longest == qkc_REGION_EDGE0   ? Vector3(along, 0.0f, depth)
                      : longest == qkc_REGION_EDGE1 ? Vector3(0.0f, along, depth)
                                                    : Vector3(1.0f - along, along, depth);
    return 1;
}

} // namespace

Volume* TriangleVolume::Initialize(const Resource& resource, const Vector3& v0, const Vector3& v1,
                                   const Vector3& v2) {
    Volume* p = static_cast<Volume*>(resource.m_baseResources[0]);
    if (!p) return nullptr;
    p->vTable = &globalTriangleVTable;
    p->radius = 0.0f;
    p->groupID = 0;
    p->surfaceID = 0;
    p->transform.xAxis = v0;
    p->transform.yAxis = v1;
    p->transform.zAxis = v2;
    p->transform.wAxis = Vector3(0.0f, 0.0f, 0.0f);
    p->triangleData.edgeCos0 = p->triangleData.edgeCos1 = p->triangleData.edgeCos2 = -1.0f;
    p->m_flags = Volume::FLAG_ENABLED | Volume::FLAG_TRIANGLE_NORMAL_STALE |
                 Volume::FLAG_TRIANGLE_EDGE0_CONVEX | Volume::FLAG_TRIANGLE_EDGE1_CONVEX |
                 Volume::FLAG_TRIANGLE_EDGE2_CONVEX | Volume::FLAG_TRIANGLE_EDGE_COS_VALID;
    return p;
}

void TriangleVolume::GetNormal(Volume& v, Vector3& normal, const Matrix44* tm) {
    const Vector3& n = CachedNormal(v);
    normal = tm ? TransformVector(n, *tm) : n;
}

u32 TriangleVolume::GetBBox(const Volume& v, const Matrix44* tm, u32, AABBox& bBox) {
    Vector3 c[3];
    Corners(v, tm, c);
    const Vector3 r(v.radius, v.radius, v.radius);
    bBox = AABBox(Min(Min(c[0], c[1]), c[2]) - r, Max(Max(c[0], c[1]), c[2]) + r);
    return 1;
}

Vector3 TriangleVolume::GetBBoxDiag(const Volume& v) {
    AABBox b;
    GetBBox(v, nullptr, 0, b);
    return b.m_max - b.m_min;
}

u32 TriangleVolume::GetInterval(const Volume&, const Vector3&, Interval&) {
    return 1;
}

// The outline v0 -> v1 -> v2 in volume space, whatever the direction.
u32 TriangleVolume::GetMaximumFeature(const Volume& v, u32, const Vector3&, Feature& feature) {
    const Vector3 c[3] = {v.transform.xAxis, v.transform.yAxis, v.transform.zAxis};
    for (int i = 0; i < 3; ++i)
        SetEdgeFromEnds(feature.edges[i], c[i], c[(i + 1) % 3]);
    feature.numedges = 3;
    return 1;
}

u32 TriangleVolume::CreateGPInstance(const Volume& v, GPInstance& instance, const Matrix44* tm) {
    // The normal cache is the one field a query writes. Volumes live in the
    // blocks their creators hand in, never in constant storage.
    const Vector3 n = CachedNormal(const_cast<Volume&>(v));
    Vector3 c[3];
    Corners(v, tm, c);
    instance.mPos = c[0];
    instance.mFaceNormals[0] = tm ? TransformVector(n, *tm) : n;
    instance.mFaceNormals[1] = c[1];
    instance.mFaceNormals[2] = c[2];
    const Vector3 edges[3] = {c[2] - c[0], c[1] - c[2], c[0] - c[1]};
    for (int k = 0; k < 3; ++k) {
        // A zero-length edge gets a zero direction and length rather than the
        // NaNs its infinite estimate would give.
        const float l2 = MagnitudeSquared(edges[k]);
        const float y = l2 > 0.0f ? InvSqrtOneStep(l2) : 0.0f;
        instance.mEdgeDirections[k] = edges[k] * y;
        instance.mDimensions[k] = y > 0.0f ? 1.0f / y : 0.0f;
    }
    instance.mEdgeData[0] = v.triangleData.edgeCos0;
    instance.mEdgeData[1] = v.triangleData.edgeCos1;
    instance.mEdgeData[2] = v.triangleData.edgeCos2;
    FillInstanceTags(v, instance, GPInstance::TRIANGLE, 1, 3);
    return 1;
}

u32 TriangleVolume::LineSegIntersect(const Volume& v, const Vector3& pt1, const Vector3& pt2,
                                     const Matrix44* tm, VolumeLineSegIntersectResult& result,
                                     float fatness) {
    Vector3 c[3];
    Corners(v, tm, c);
    return TriangleLineSegIntersect(result, pt1, pt2 - pt1, c[0], c[1], c[2], fatness, v.radius);
}

void TriangleVolume::Release(Volume&) {}

u32 TriangleLineSegIntersect(VolumeLineSegIntersectResult& result, const Vector3& start, const Vector3& delta,
                             const Vector3& v0, const Vector3& v1, const Vector3& v2, float lineFatness,
                             float triangleFatness) {
    const float R = lineFatness + triangleFatness;
    if (R == 0.0f) return ThinLineSegIntersect(result, start, delta, v0, v1, v2);
    // A triangle shrunk below nothing has no surface.
    if (!(R > 0.0f)) return 0;
    result.normal = UnitNormal(v0, v1, v2);
    if (!FatTriangleLineSegIntersect(result, start, delta, v0, v1, v2, R)) return 0;
    result.position -= result.normal * lineFatness;
    return 1;
}

u32 FatTriangleLineSegIntersect(VolumeLineSegIntersectResult& result, const Vector3& start,
                                const Vector3& delta, const Vector3& v0, const Vector3& v1, const Vector3& v2,
                                float r) {
    const Vector3 n = result.normal;
    const Vector3 a = v1 - v0, b = v2 - v0;
    Vector3 d = delta;
    Vector3 s = start - v0;
    result.lineParam = 0.0f;

    const Vector3 g = Cross(d, b);
    float det = Dot(a, g);
    float sign = 1.0f;
    if (det < 0.0f) {
        sign = -1.0f;
        det = -det;
    }
    // Cheap bounds: the start far behind the plane as seen from the direction
    // of travel, or the line passing wide of the grown triangle.
    if (sign * Dot(n, s) < -r) return 0;
    const float gl = L1(g);
    const float u0 = sign * Dot(s, g);
    if (u0 < -r * gl || u0 > det + r * gl) return 0;
    const Vector3 h = Cross(a, d);
    const float hl = L1(h);
    const float v0p = sign * Dot(s, h);
    if (v0p < -r * hl || v0p > det + r * hl || u0 + v0p > det + r * (gl + hl)) return 0;

    if (!(MagnitudeSquared(Cross(a, b)) > 0.0f)) return NoAreaWalk(result, start, d, v0, v1, v2, r, sign);
    // Parallel to the plane or of no length: walk from the start.
    if (det <= kDivisionGuard) return RegionWalk(result, start, d, v0, v1, v2, r, sign, true);

    // The face plane moved by r towards the start's side.
    const Vector3 q = s - n * (r * sign);
    const float w = -sign * Dot(q, Cross(b, a));
    if (w > det) return 0;
    if (w < 0.0f) return RegionWalk(result, start, d, v0, v1, v2, r, sign, false);
    result.lineParam = w / det;
    const float u = sign * Dot(q, g), v = sign * Dot(q, h);
    if (0.0f <= u && u <= det && v >= 0.0f && u + v <= det) {
        result.position = start + d * result.lineParam;
        result.normal = n * sign;
        result.volParam = Vector3(u / det, v / det, 0.0f);
        return 1;
    }
    // Beside the face: on from the plane crossing.
    s = s + d * result.lineParam;
    d = d * (1.0f - result.lineParam);
    return RegionWalk(result, v0 + s, d, v0, v1, v2, r, sign, false);
}

qkc_Region qkc_TriangleNearestPoint(Vector3& nearest, float& u, float& v, const Vector3& p, const Vector3& v0,
                                    const Vector3& v1, const Vector3& v2) {
    const Vector3 E0 = v1 - v0, E1 = v2 - v0, D = v0 - p;
    const float a = Dot(E0, E0), b = Dot(E0, E1), c = Dot(E1, E1), d = Dot(E0, D), e = Dot(E1, D);
    const float f = a - 2.0f * b + c;
    const float det = a * c - b * b, s = b * e - c * d, t = b * d - a * e;

    enum { CASE_A, CASE_B, CASE_C, INTERIOR } which;
    if (det < kDivisionGuard) {
        // No area: the longest edge.
        which = (a > c && a > f) ? CASE_A : ((a <= c && c > f) ? CASE_B : CASE_C);
    } else if (s + t <= det) {
        if (s < 0.0f)
            which = -e > 0.0f ? CASE_B : CASE_A;
        else if (t < 0.0f)
            which = -d > 0.0f ? CASE_A : CASE_B;
        else
            which = INTERIOR;
    } else if (s < 0.0f) {
        which = c + e < b + d ? CASE_B : CASE_C;
    } else {
        which = (t < 0.0f && a + d < b + e) ? CASE_A : CASE_C;
    }

    qkc_Region region;
    u = 0.0f;
    v = 0.0f;
    switch (which) {
    case CASE_A:
        if (d >= 0.0f) {
            region = qkc_REGION_VERT0;
        } else if (-d >= a) {
            u = 1.0f;
            region = qkc_REGION_VERT1;
        } else {
            u = -d / a;
            region = qkc_REGION_EDGE0;
        }
        break;
    case CASE_B:
        if (e >= 0.0f) {
            region = qkc_REGION_VERT0;
        } else if (-e >= c) {
            v = 1.0f;
            region = qkc_REGION_VERT2;
        } else {
            v = -e / c;
            region = qkc_REGION_EDGE1;
        }
        break;
    case CASE_C: {
        const float m = (c + e) - (b + d);
        if (m <= 0.0f) {
            v = 1.0f;
            region = qkc_REGION_VERT2;
        } else if (m >= f) {
            u = 1.0f;
            region = qkc_REGION_VERT1;
        } else {
            u = m / f;
            v = 1.0f - u;
            region = qkc_REGION_EDGE2;
        }
        break;
    }
    default:
        u = s / det;
        v = t / det;
        region = qkc_REGION_FACE;
        break;
    }
    nearest = v0 + E0 * u + E1 * v;
    return region;
}

void GPTriangle::GetMaximumFeature(const GPInstance& g, u32 ccw, const Vector3& dir, Feature& feature) {
    const Vector3& v0 = g.mPos;
    const Vector3& n = g.mFaceNormals[0];
    const Vector3& v1 = g.mFaceNormals[1];
    const Vector3& v2 = g.mFaceNormals[2];
    const Vector3* E = g.mEdgeDirections;
    const Vector3& L = g.mDimensions;
    const bool first = ccw != 0;

    const float dp = Dot(dir, n);
    if (Abs(dp) > 0.95f) {
        // The face, its corners counter-clockwise about the pair's direction.
        if ((dp < 0.0f) == first) {
            feature.region = 8;
            SetEdge(feature.edges[0], v0, E[0], L.x);
            SetEdge(feature.edges[1], v2, E[1], L.y);
            SetEdge(feature.edges[2], v1, E[2], L.z);
        } else {
            feature.region = 0;
            SetEdge(feature.edges[0], v0, -E[2], L.z);
            SetEdge(feature.edges[1], v1, -E[1], L.y);
            SetEdge(feature.edges[2], v2, -E[0], L.x);
        }
        feature.ownNormal = n;
        feature.numedges = 3;
    } else {
        const float d0 = Dot(dir, v0), d1 = Dot(dir, v1), d2 = Dot(dir, v2);
        const float e0 = Abs(Dot(dir, E[0])), e1 = Abs(Dot(dir, E[1])), e2 = Abs(Dot(dir, E[2]));
        // The instance edges: 0 from v0, 1 from v2, 2 from v1.
        int edge = -1;
        const Vector3* point;
        if (d0 > d1 && d0 > d2) {
            point = &v0;
            edge = (e0 < 0.05f && e0 < e2) ? 0 : (e2 < 0.05f ? 2 : -1);
        } else if (d1 > d2) {
            point = &v1;
            edge = (e1 < 0.05f && e1 < e2) ? 1 : (e2 < 0.05f ? 2 : -1);
        } else {
            point = &v2;
            edge = (e0 < 0.05f && e0 < e1) ? 0 : (e1 < 0.05f ? 1 : -1);
        }
        if (edge < 0) {
            feature.pt = *point;
            feature.numedges = 0;
        } else {
            const Vector3* bases[3] = {&v0, &v2, &v1};
            SetEdge(feature.edges[0], *bases[edge], E[edge], L[edge]);
            feature.numedges = 1;
        }
    }

    // Side normals about the pair's separating direction, so both roles wind
    // the same way; for a face they point out of it.
    const Vector3 D = first ? dir : -dir;
    for (int i = 0; i < feature.numedges; ++i) {
        const Vector3 pn = Cross(feature.edges[i].dir, D);
        const float l2 = MagnitudeSquared(pn);
        feature.edges[i].pn = l2 > kEpsilon ? pn * InvSqrtOneStep(l2) : Vector3(0.0f, 0.0f, 0.0f);
    }
}

void GPTriangle::GetInterval(const GPInstance& g, const Vector3& dir, Interval& interval) {
    const float p0 = Dot(dir, g.mPos), p1 = Dot(dir, g.mFaceNormals[1]), p2 = Dot(dir, g.mFaceNormals[2]);
    interval.min = Min(Min(p0, p1), p2);
    interval.max = Max(Max(p0, p1), p2);
}

void GPTriangle::GetIntervals(const GPInstance& g, const Vector3* dirs, u32 numDirs, Interval* intervals) {
    u32 i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= numDirs; i += 4) {
        using namespace quaddirs;
        const Directions4 d = Load4(dirs + i);
        const __m128 p0 = Dot4(g.mPos, d), p1 = Dot4(g.mFaceNormals[1], d), p2 = Dot4(g.mFaceNormals[2], d);
        Store4(intervals + i, Min4(Min4(p0, p1), p2), Max4(Max4(p0, p1), p2));
    }
#endif
    for (; i < numDirs; ++i)
        GetInterval(g, dirs[i], intervals[i]);
}

void GPTriangle::GetBBox(const GPInstance&, AABBox&) {}

} // namespace collision
} // namespace qk
