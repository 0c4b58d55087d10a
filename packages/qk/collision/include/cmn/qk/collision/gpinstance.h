// The generic primitive instance the narrow phase works on, and the records
// it exchanges: features, intervals, fractions.
#pragma once

#include "qk/collision/volume.h"

namespace qk {
namespace collision {

struct FeatureEdge {
    FeatureEdge() = default;
    FeatureEdge(const Vector3& b, const Vector3& d, const Vector3& n, float len)
        : base(b), dir(d), pn(n), length(len) {}
    // pn left as it was.
    FeatureEdge(const Vector3& b, const Vector3& d, float len) : base(b), dir(d), length(len) {}

    Vector3 base;
    Vector3 dir; // unit
    Vector3 pn;  // unit normal of the face's side plane through the edge, outwards
    float length;
};

struct Feature {
    u32 region;
    FeatureEdge edges[8];
    Vector3 ownNormal;
    Vector3 pt;
    s32 numedges; // 0 point, 1 edge, 2 to 8 face
};

struct Interval {
    float min;
    float max;
    float padding[2]; // never read
};

// A ratio kept undivided.
struct Fraction {
    float num;
    float den;
};

// 1 when a < b, for positive denominators.
inline u32 FracLT(const Fraction& a, const Fraction& b) {
    return a.num * b.den < b.num * a.den ? 1u : 0u;
}

struct VolumeMethods {
    void (*mGetMaximumFeature)(const GPInstance& instance, u32 ccw, const Vector3& dir, Feature& feature);
    void (*mGetInterval)(const GPInstance& instance, const Vector3& dir, Interval& interval);
    void (*mGetIntervals)(const GPInstance& instance, const Vector3* dirs, u32 numDirs, Interval* intervals);
    void (*mGetBBox)(const GPInstance& instance, AABBox& bbox);
};

class GPInstance {
  public:
    // Kept apart from the volume types; the numbers agree.
    enum VolumeType : u32 {
        UNUSED = 0,
        SPHERE = 1,
        CAPSULE = 2,
        TRIANGLE = 3,
        BOX = 4,
        CYLINDER = 5,
        NUMINTERNALTYPES = 6
    };

    VolumeType Type() const { return mVolumeType; }
    const Vector3& Pos() const { return mPos; }
    const Vector3& FaceNormal(u32 i) const { return mFaceNormals[i]; }
    const Vector3& EdgeDirection(u32 i) const { return mEdgeDirections[i]; }

    // A contact manifold (contactpoints.h).
    struct ContactPoints;

    // Filled for the built types; entry 0 is all null.
    static const VolumeMethods sVolumeMethods[NUMINTERNALTYPES];

    Vector3 mPos;
    Vector3 mFaceNormals[3];
    Vector3 mEdgeDirections[3];
    Vector3 mDimensions;
    float mFatness;
    uptr mVolumeTag; // the volume's address
    uptr mUserTag;   // 0 when made
    u8 mNumFaceNormals;
    u8 mNumEdgeDirections;
    VolumeType mVolumeType;
    u32 mFlags;
    float mEdgeData[3];
    VolumeMethods mVolumeMethods;
};

} // namespace collision
} // namespace qk
