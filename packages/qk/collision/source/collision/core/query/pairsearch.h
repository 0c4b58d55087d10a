// The separating-direction search of a pair, whichever volume is a cylinder.
#pragma once

#include "qk/collision/cylindercandidates.h"
#include "qk/collision/separatingdirection.h"

namespace qk {
namespace collision {

// d points from g1 towards g2; the result is the core separation along it,
// or any separation above stopAbove once one is found.
inline float SearchPairDirection(Vector3& d, const GPInstance& g1, const GPInstance& g2,
                                 float stopAbove = FLT_MAX) {
    if (g1.mVolumeType == GPInstance::CYLINDER) return FindBestSepDirWithCylinder(d, g1, g2);
    if (g2.mVolumeType == GPInstance::CYLINDER) {
        const float s = FindBestSepDirWithCylinder(d, g2, g1);
        d.Negate();
        return s;
    }
    return FindBestSeparatingDirection(d, g1, g2, stopAbove);
}

} // namespace collision
} // namespace qk
