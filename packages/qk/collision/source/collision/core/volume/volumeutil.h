// Helpers the primitive volumes share.
#pragma once

#include "qk/collision/gpinstance.h"
#include "qk/collision/volumelinesegintersectresult.h"

namespace qk {
namespace collision {
namespace volumeutil {

using math::fpu::Abs;
using math::fpu::Dot;
using math::fpu::InvSqrt;
using math::fpu::MagnitudeSquared;
using math::fpu::Sqrt;

// The volume's matrix into query space: its transform, then tm.
inline Matrix44 Placed(const Volume& v, const Matrix44* tm) {
    return tm ? Mult(v.transform, *tm) : v.transform;
}

// Unit length when it is long enough to normalise; a vector too short for
// that (a point on a centre, axis or corner) is left as it is, so no NaN
// comes out.
inline Vector3 NormalizeIfLong(const Vector3& v) {
    const float l2 = MagnitudeSquared(v);
    return Sqrt(l2) > kSmallestNormal ? v * InvSqrt(l2) : v;
}

inline Vector3 AbsV(const Vector3& v) {
    return Vector3(Abs(v.x), Abs(v.y), Abs(v.z));
}

// An edge from one end to the other; a degenerate one has length 0 and a
// zero direction.
inline void SetEdgeFromEnds(FeatureEdge& edge, const Vector3& from, const Vector3& to) {
    const Vector3 delta = to - from;
    edge.base = from;
    if (MagnitudeSquared(delta) <= kEpsilon) {
        edge.length = 0.0f;
        edge.dir = Vector3(0.0f, 0.0f, 0.0f);
    } else {
        edge.length = math::fpu::Magnitude(delta);
        edge.dir = delta / edge.length;
    }
}

// What every type writes into an instance besides its geometry.
inline void FillInstanceTags(const Volume& v, GPInstance& g, GPInstance::VolumeType type, u8 numFaceNormals,
                             u8 numEdgeDirections) {
    g.mNumFaceNormals = numFaceNormals;
    g.mNumEdgeDirections = numEdgeDirections;
    g.mVolumeType = type;
    g.mVolumeTag = reinterpret_cast<uptr>(&v);
    g.mUserTag = 0;
    g.mFatness = v.radius;
    g.mFlags = v.m_flags;
    g.mVolumeMethods = GPInstance::sVolumeMethods[type];
}

// A segment walked in a volume's local frame: q moves towards the fixed end
// q1, and lineParam stays the fraction of the whole segment.
struct LocalWalk {
    LocalWalk(const Matrix44& placed, const Vector3& pt1, const Vector3& pt2) {
        const Matrix44 inverse = InverseOfMatrixWithOrthonormal3x3(placed);
        q = TransformPoint(pt1, inverse);
        q1 = TransformPoint(pt2, inverse);
        d = q1 - q;
        lineParam = 0.0f;
    }
    void Advance(const Fraction& f) {
        const float t = f.num / f.den;
        lineParam = lineParam + t * (1.0f - lineParam);
        q = q + d * t;
        d = q1 - q;
    }

    Vector3 q, q1, d;
    float lineParam;
};

// The hit at the walk's point, placed back in query space and moved off the
// fat surface by the segment's own fatness.
inline void FinishHit(VolumeLineSegIntersectResult& result, const Matrix44& placed, const LocalWalk& walk,
                      const Vector3& localNormal, const Vector3& volParam, float fatness) {
    result.normal = TransformVector(localNormal, placed);
    result.position = TransformPoint(walk.q, placed) - result.normal * fatness;
    result.volParam = volParam;
    result.lineParam = walk.lineParam;
}

} // namespace volumeutil
} // namespace collision
} // namespace qk
