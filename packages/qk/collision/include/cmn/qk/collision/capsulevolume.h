// The capsule: every point within radius of the segment along local z from
// -hh to +hh.
#pragma once

#include "qk/collision/primitiveentries.h"

namespace qk {
namespace collision {

struct CapsuleVolume {
    static float& GetHalfHeight(Volume& v) { return v.capsuleData.hh; }

    QKC_VOLUME_TABLE_ENTRIES;
};

// A capsule instance: mPos the centre, mEdgeDirections[0] the axis,
// mDimensions.x the half height, mFatness the radius.
struct GPCapsule {
    QKC_INSTANCE_METHODS;
};

extern const Volume::VTable globalCapsuleVTable;

// Segment start + t*delta, t in [0, 1], against the infinite cylinder of the
// given radius around the line through axisPoint along axis (axisLengthSq =
// |axis|^2). Entry mode (exitMode 0): 1 with the entry fraction, 0 when no
// entry lies strictly before the end, -1 when the segment does not approach
// the axis. Exit mode: 1 with the exit fraction strictly before the end, else
// 0. Unless noInsideTest is set, a start strictly inside answers 1 with 0/1.
s32 qkcCylinderLineSegIntersect(Fraction* dist, const Vector3& start, const Vector3& delta,
                                const Vector3& axisPoint, const Vector3& axis, float axisLengthSq,
                                float radius, u32 exitMode, u32 noInsideTest);

} // namespace collision
} // namespace qk
