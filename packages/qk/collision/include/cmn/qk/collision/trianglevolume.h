// The triangle: three corners held in the rows of the volume's transform, the
// cached unit normal in its fourth row, grown by radius into a fat triangle.
#pragma once

#include "qk/collision/primitiveentries.h"

namespace qk {
namespace collision {

struct TriangleVolume {
    // Lays a triangle out in block 0 (null for a null block): enabled, normal
    // stale, three convex edges, edge cosines -1 and valid, no radius. The
    // tables must be registered first.
    static Volume* Initialize(const Resource& resource, const Vector3& v0, const Vector3& v1,
                              const Vector3& v2);
    // The unit normal (v1 - v0) x (v2 - v0), rotated by tm when given; the
    // first call after the stale flag is set computes and caches it.
    static void GetNormal(Volume& v, Vector3& normal, const Matrix44* tm);

    QKC_VOLUME_TABLE_ENTRIES;
};

// A triangle instance: mPos v0, mFaceNormals the normal, v1 and v2,
// mEdgeDirections the unit edges v0->v2, v2->v1, v1->v0 and mDimensions their
// lengths, mEdgeData the edge cosines.
struct GPTriangle {
    QKC_INSTANCE_METHODS;
};

extern const Volume::VTable globalTriangleVTable;

// The part of a triangle nearest to a point. The edges are numbered apart
// from the flags: edge 1 is v0-v2 and edge 2 is v1-v2.
enum qkc_Region : u32 {
    qkc_REGION_VERT0 = 0,
    qkc_REGION_VERT1 = 1,
    qkc_REGION_VERT2 = 2,
    qkc_REGION_EDGE0 = 3, // v0-v1
    qkc_REGION_EDGE1 = 4, // v0-v2
    qkc_REGION_EDGE2 = 5, // v1-v2
    qkc_REGION_FACE = 6,
};

// The point of the triangle nearest to p, as v0 + (v1 - v0)*u + (v2 - v0)*v.
qkc_Region qkc_TriangleNearestPoint(Vector3& nearest, float& u, float& v, const Vector3& p, const Vector3& v0,
                                    const Vector3& v1, const Vector3& v2);

// The segment start + t*delta, t in [0, 1], against the triangle grown by
// radius, from either side. result.normal must hold the triangle's unit
// normal on entry.
u32 FatTriangleLineSegIntersect(VolumeLineSegIntersectResult& result, const Vector3& start,
                                const Vector3& delta, const Vector3& v0, const Vector3& v1, const Vector3& v2,
                                float radius);

// The triangle's segment test for callers holding bare corners: thin and
// one-sided (hit only from the front) when both fatnesses are 0, else the fat
// test with the position taken back by lineFatness.
u32 TriangleLineSegIntersect(VolumeLineSegIntersectResult& result, const Vector3& start, const Vector3& delta,
                             const Vector3& v0, const Vector3& v1, const Vector3& v2, float lineFatness,
                             float triangleFatness);

} // namespace collision
} // namespace qk
