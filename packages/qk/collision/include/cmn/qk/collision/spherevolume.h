// The sphere: a centre (the transform's wAxis) grown by radius.
#pragma once

#include "qk/collision/primitiveentries.h"

namespace qk {
namespace collision {

// The sphere's function-table entries; a volume is a sphere when its vTable is
// globalSphereVTable.
struct SphereVolume {
    QKC_VOLUME_TABLE_ENTRIES;
};

// A sphere instance: mPos the centre, mFatness the radius.
struct GPSphere {
    QKC_INSTANCE_METHODS;
};

extern const Volume::VTable globalSphereVTable;

// Segment start + t*delta, t in [0, 1], against a ball: 1 with the entry
// fraction in dist (0/1 when the start is inside), 0 for a miss, -1 when the
// segment moves away from the ball.
s32 qkcSphereLineSegIntersect(Fraction* dist, const Vector3& start, const Vector3& delta,
                              const Vector3& centre, float radius);

} // namespace collision
} // namespace qk
