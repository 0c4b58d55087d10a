// Contact manifolds of two instances, and the triangle fix-up: a triangle of
// a mesh accepts, rejects or bends a contact normal by the face, edge or
// vertex it leans across, so that bodies sliding over the mesh's internal
// edges do not catch on them.
#include "qk/collision/contactpoints.h"

#include "qk/collision/volume.h"
#include "../primitive/primitiveutil.h"
#include "pairsearch.h"

namespace qk {
namespace collision {

using namespace narrowphase;

float qkc_TriangleFaceNormalTolerance = 0.99985f;
float qkc_TriangleEdgeCullingTolerance = 0.99985f;

namespace {

const float kVertexMargin = 0.05f;

u32 ConvexBit(u32 edge) {
    return Volume::FLAG_TRIANGLE_EDGE0_CONVEX << edge;
}

// The direction of flag edge k (vertex k to vertex k + 1): the instance holds
// v0->v2, v2->v1, v1->v0, so it is the reverse of instance edge 2 - k.
Vector3 FlagEdgeDirection(const GPInstance& tri, u32 k) {
    return -tri.mEdgeDirections[2 - k];
}

// Whether a vertex's edge lets the normal n through: it passes when n does
// not lean across it, else when the normal seen across it is within the
// edge's cone (on the front for a convex edge, on the back for a concave one
// of a two-sided triangle).
bool VertexEdgePasses(const GPInstance& tri, u32 k, const Vector3& n, const Vector3& N, bool twoSided) {
    const Vector3 e = FlagEdgeDirection(tri, k);
    if (Dot(n, Cross(e, N)) < 0.0f) return true;
    Vector3 m(0.0f, 0.0f, 0.0f);
    Unit(n - e * Dot(n, e), m);
    const float ec = tri.mEdgeData[k];
    if (tri.mFlags & ConvexBit(k)) return Dot(m, N) >= ec;
    return twoSided && -Dot(m, N) >= ec;
}

bool VertexPasses(const GPInstance& tri, u32 k, const Vector3& n, const Vector3& N, bool twoSided) {
    if (tri.mFlags & (Volume::FLAG_TRIANGLE_CORNER0_DISABLED << k)) return false;
    if (!VertexEdgePasses(tri, (k + 2) % 3, n, N, twoSided)) return false;
    return VertexEdgePasses(tri, k, n, N, twoSided);
}

// The edge (0..2) of an edge type, 3 for others; the vertex of a vertex type.
u32 EdgeOfType(u32 type) {
    return type == kTriFeatureEdge0 ? 0 : type == kTriFeatureEdge1 ? 1 : type == kTriFeatureEdge2 ? 2 : 3;
}
u32 VertexOfType(u32 type) {
    return type == kTriFeatureVertex0 ? 0 : type == kTriFeatureVertex1 ? 1 : 2;
}

} // namespace

u32 ComputeTriangleFeatureTypeFromNormal(const GPInstance& triangle, const Vector3& t) {
    const float a0 = Dot(t, triangle.mEdgeDirections[0]);
    const float a1 = Dot(t, triangle.mEdgeDirections[1]);
    const float a2 = Dot(t, triangle.mEdgeDirections[2]);
    if (a0 > kVertexMargin && a1 < -kVertexMargin) return kTriFeatureVertex2;
    if (a1 > kVertexMargin && a2 < -kVertexMargin) return kTriFeatureVertex1;
    if (a2 > kVertexMargin && a0 < -kVertexMargin) return kTriFeatureVertex0;
    if (a0 > -a2 && a0 <= -a1) return kTriFeatureEdge2;
    if (a1 > -a0 && a1 <= -a2) return kTriFeatureEdge1;
    if (a2 > -a1 && a2 <= -a0) return kTriFeatureEdge0;
    return kTriFeatureFace;
}

u32 FixUpTriangleResult(const GPInstance& triangle, Vector3& resNormal, bool rev,
                        qkc_FeatureIntersectionPrism& fip, float edgeCosBendNormalThreshold,
                        float convexityEpsilon) {
    const Vector3 n = rev ? -resNormal : resNormal; // from the triangle towards the other volume
    const Vector3& N = triangle.mFaceNormals[0];
    const float d = Dot(n, N);
    const u32 flags = triangle.mFlags;
    const bool oneSided = (flags & Volume::FLAG_TRIANGLE_ONE_SIDED) != 0;

    u32 type = kTriFeatureFace;
    if (!(Abs(d) >= qkc_TriangleFaceNormalTolerance)) {
        Vector3 t;
        if (Unit(n - N * d, t)) type = ComputeTriangleFeatureTypeFromNormal(triangle, t);
    }
    const u32 edge = EdgeOfType(type);

    if (!(flags & Volume::FLAG_TRIANGLE_EDGE_COS_VALID)) {
        // The simple rules.
        if (type == kTriFeatureFace) return oneSided ? (d > 0.0f ? 1 : 0) : 1;
        if (oneSided) {
            if (d > qkc_TriangleEdgeCullingTolerance) return 1;
            if (d < 0.0f) return 0;
        } else if (Abs(d) > qkc_TriangleEdgeCullingTolerance) {
            return 1;
        }
        if (edge < 3) return (flags & ConvexBit(edge)) ? 1 : 0;
        return (flags & (Volume::FLAG_TRIANGLE_CORNER0_DISABLED << VertexOfType(type))) ? 0 : 1;
    }

    if (type == kTriFeatureFace) return oneSided ? (d > 0.0f ? 1 : 0) : 1;
    if (edge == 3) return VertexPasses(triangle, VertexOfType(type), n, N, !oneSided) ? 1 : 0;

    const float ec = triangle.mEdgeData[edge];
    const bool convex = (flags & ConvexBit(edge)) != 0;
    if (!oneSided) return (convex ? d : -d) >= ec ? 1 : 0;
    if (convex) return d + convexityEpsilon >= ec ? 1 : 0;
    // A concave edge of a one-sided triangle: a normal close enough to the
    // face's is bent onto it, with the triangle's points moved under their
    // partners; anything else belongs to the neighbour.
    if (ec <= edgeCosBendNormalThreshold && ec > 0.001f && d > Sqrt(1.0f - ec * ec)) {
        resNormal = rev ? -N : N;
        Vector3* other = rev ? fip.m_ptsOn1 : fip.m_ptsOn2;
        Vector3* mine = rev ? fip.m_ptsOn2 : fip.m_ptsOn1;
        const s32 count = fip.m_numpts < kMaxPrismPoints ? fip.m_numpts : kMaxPrismPoints;
        for (s32 i = 0; i < count; ++i)
            mine[i] = other[i] + N * Dot(mine[i] - other[i], N);
        return 1;
    }
    return 0;
}

u32 ComputeContactPoints(const GPInstance& gp1, const GPInstance& gp2, const float& padding,
                         GPInstance::ContactPoints& result, float edgeCosBendNormalThreshold,
                         float convexityEpsilon) {
    Vector3 d;
    const float reach = gp1.mFatness + gp2.mFatness + padding;
    const float s = SearchPairDirection(d, gp1, gp2, reach);
    if (!(s <= reach)) return 0;

    Feature f1, f2;
    f1.region = f2.region = 0; // not every type sets it
    gp1.mVolumeMethods.mGetMaximumFeature(gp1, 1, d, f1);
    gp2.mVolumeMethods.mGetMaximumFeature(gp2, 0, -d, f2);
    qkc_FeatureIntersectionPrism prism;
    prism.normalOverride = 0;
    if (!FindFeatureIntersectionPrism(prism, f1, f2, d)) return 0;

    Vector3 n = d;
    if (prism.m_numpts == 1) {
        const Vector3 e = prism.m_ptsOn2[0] - prism.m_ptsOn1[0];
        if (Sqrt(MagnitudeSquared(e)) > kEpsilon && Unit(e, prism.normal)) prism.normalOverride = 1;
    }
    if (prism.normalOverride) {
        Interval i1, i2;
        gp1.mVolumeMethods.mGetInterval(gp1, prism.normal, i1);
        gp2.mVolumeMethods.mGetInterval(gp2, prism.normal, i2);
        const float a = i2.min - i1.max, b = i1.min - i2.max;
        const float sep = a >= b ? a : b;
        if (sep >= s) n = b > a ? -prism.normal : prism.normal;
    }

    if (gp1.mVolumeType == GPInstance::TRIANGLE &&
        !FixUpTriangleResult(gp1, n, false, prism, edgeCosBendNormalThreshold, convexityEpsilon))
        return 0;
    if (gp2.mVolumeType == GPInstance::TRIANGLE &&
        !FixUpTriangleResult(gp2, n, true, prism, edgeCosBendNormalThreshold, convexityEpsilon))
        return 0;

    result.volumeTag1 = gp1.mVolumeTag;
    result.volumeTag2 = gp2.mVolumeTag;
    result.userTag1 = gp1.mUserTag;
    result.userTag2 = gp2.mUserTag;
    result.numPoints = u32(prism.m_numpts);
    result.normal = -n;
    for (s32 i = 0; i < prism.m_numpts; ++i) {
        result.pointPairs[i].p1 = prism.m_ptsOn1[i] + n * gp1.mFatness;
        result.pointPairs[i].p2 = prism.m_ptsOn2[i] - n * gp2.mFatness;
    }
    return result.numPoints;
}

} // namespace collision
} // namespace qk
