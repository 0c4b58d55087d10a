// Feature intersection prisms: the two maximum features of a pair along its
// separating direction turned into at most 16 paired contact points. Faces
// are convex polygons extruded along the direction; edges are clipped to the
// other feature's prism and surviving points carried across.
#pragma once

#include "qk/collision/gpinstance.h"

namespace qk {
namespace collision {

constexpr s32 kMaxPrismPoints = 16;

struct qkc_FeatureIntersectionPrism {
    Vector3 m_ptsOn1[kMaxPrismPoints]; // on volume 1's feature
    Vector3 m_ptsOn2[kMaxPrismPoints]; // on volume 2's feature, paired by index
    Vector3 normal;                    // valid only when normalOverride is set
    s32 m_numpts;
    u32 normalOverride; // the caller clears it
};

// f1 is volume 1's maximum feature along sepDir, f2 volume 2's along -sepDir;
// sepDir is unit and points from volume 1 to volume 2. Fills res, may update
// both features' region, and returns 1.
u32 FindFeatureIntersectionPrism(qkc_FeatureIntersectionPrism& res, Feature& f1, Feature& f2,
                                 const Vector3& sepDir);

u32 FindEdgeEdgePrism(qkc_FeatureIntersectionPrism& res, Vector3* ptsOn1, Vector3* ptsOn2, Feature& f1,
                      Feature& f2, const Vector3& sepDir);
u32 FindFacePointPrism(qkc_FeatureIntersectionPrism& res, Vector3* ptsOnF, Vector3* ptsOnP, Feature& ff,
                       Feature& pf, const Vector3& sepDir);
u32 FindFaceEdgePrism(qkc_FeatureIntersectionPrism& res, Vector3* ptsOnF, Vector3* ptsOnE, Feature& ff,
                      Feature& ef, const Vector3& sepDir);

// Keeps [t_beg, t_end] of ef's edge inside the face's prism along prismDir:
// 1 when no side constrained it, else 0 with the last constraining side's
// base and inward direction.
u32 ClipEdgeWithFacePrism(const Feature& ff, const Feature& ef, const Vector3& prismDir, float& t_beg,
                          float& t_end, Vector3& constrainingBase, Vector3& constrainingDir);

// 0 when the point lies inside the face's prism; else moves it onto the side
// it is furthest beyond and returns that side's region code 2k + code.
u32 FaceConstrainPoint(const Feature& ff, const Vector3& prismDir, Vector3& point);

// The nearest corner or side of fA against fB's separating side planeIdx,
// for faces that do not overlap; returns the pairs written (1 or 2).
s32 FindFaceFaceNonOverlapPrism(Vector3* ptsA, Vector3* ptsB, Feature& fA, Feature& fB, s32 vIdx,
                                s32 planeIdx);

} // namespace collision
} // namespace qk
