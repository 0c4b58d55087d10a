// The cylinder: a core of radius innerRadius along local z from -hh to +hh,
// grown by radius in every direction, so its rims are pieces of a torus.
#pragma once

#include "qk/collision/primitiveentries.h"

namespace qk {
namespace collision {

struct CylinderVolume {
    static float& GetHalfHeight(Volume& v) { return v.cylinderData.hh; }
    static float& GetInnerRadius(Volume& v) { return v.cylinderData.innerRadius; }

    QKC_VOLUME_TABLE_ENTRIES;

    // The segment tests behind LineSegIntersect: the bare core against a thin
    // segment, and the grown cylinder (rims as tori) otherwise.
    static u32 ThinLineSegIntersect(const Volume& v, const Vector3& pt1, const Vector3& pt2,
                                    const Matrix44* tm, VolumeLineSegIntersectResult& result);
    static u32 FatLineSegIntersect(const Volume& v, const Vector3& pt1, const Vector3& pt2,
                                   const Matrix44* tm, VolumeLineSegIntersectResult& result, float fatness);
};

// A cylinder instance: mPos the centre, mFaceNormals the axis, y and x rows,
// mEdgeDirections[0] the axis, mDimensions.x the half height and .y the core
// radius, mFatness the rounding.
struct GPCylinder {
    static const Vector3& Axis(const GPInstance& g) { return g.mEdgeDirections[0]; }
    static float HalfHeight(const GPInstance& g) { return g.mDimensions.x; }
    static float Radius(const GPInstance& g) { return g.mDimensions.y; }

    QKC_INSTANCE_METHODS;
};

extern const Volume::VTable globalCylinderVTable;

// The line start + t*delta against the torus about the z axis through the
// origin (circle of majorRadius in z = 0, tube of minorRadius): 1 with t the
// root Newton's method reaches from t = 0, else 0 (t = 0).
s32 qkcTorusLineSegIntersect(float& t, const Vector3& start, const Vector3& delta, float majorRadius,
                             float minorRadius);

// A root of c0 + c1*t + c2*t^2 + c3*t^3 + c4*t^4 by damped Newton steps from
// t = 0: 1 when the last residual is below 0.001.
u32 SolveQuarticRoots(float* coefficients, float& root);

} // namespace collision
} // namespace qk
