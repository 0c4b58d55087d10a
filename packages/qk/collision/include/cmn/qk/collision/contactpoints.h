// Contact manifolds of two prepared instances, and the triangle fix-up that
// decides which contacts a triangle of a mesh owns.
#pragma once

#include "qk/collision/featureintersectionprism.h"

namespace qk {
namespace collision {

struct GPInstance::ContactPoints {
    struct PointPair {
        Vector3 p1; // on the first volume's fat surface
        Vector3 p2; // on the second volume's fat surface
    };

    uptr volumeTag1; // the instances' mVolumeTag
    uptr volumeTag2;
    uptr userTag1; // the instances' mUserTag
    uptr userTag2;
    u32 numPoints;
    Vector3 normal; // unit, from the second volume towards the first
    PointPair pointPairs[kMaxPrismPoints];
};

// Both 0.99985 (about 1 degree): a normal this close to +-N is the face's;
// without edge cosines an edge or vertex normal this close to N is accepted.
extern float qkc_TriangleFaceNormalTolerance;
extern float qkc_TriangleEdgeCullingTolerance;

// Feature types: 0 face; 1, 2, 4 edges 0, 1, 2; 5, 3, 6 vertices 0, 1, 2.
enum : u32 {
    kTriFeatureFace = 0,
    kTriFeatureEdge0 = 1,
    kTriFeatureEdge1 = 2,
    kTriFeatureEdge2 = 4,
    kTriFeatureVertex0 = 5,
    kTriFeatureVertex1 = 3,
    kTriFeatureVertex2 = 6,
};

// The feature of the triangle instance a unit in-plane direction t points
// across.
u32 ComputeTriangleFeatureTypeFromNormal(const GPInstance& triangle, const Vector3& t);

// Nonzero when the triangle owns the contact. resNormal points from the
// pair's first volume to its second; rev is true when the triangle is the
// second. A bend rewrites resNormal and the triangle's points in fip.
u32 FixUpTriangleResult(const GPInstance& triangle, Vector3& resNormal, bool rev,
                        qkc_FeatureIntersectionPrism& fip, float edgeCosBendNormalThreshold,
                        float convexityEpsilon);

// The manifold of two instances within padding: its number of point pairs,
// 0 (result untouched) when they are apart or a triangle rejects the contact.
u32 ComputeContactPoints(const GPInstance& gp1, const GPInstance& gp2, const float& padding,
                         GPInstance::ContactPoints& result, float edgeCosBendNormalThreshold,
                         float convexityEpsilon);

} // namespace collision
} // namespace qk
