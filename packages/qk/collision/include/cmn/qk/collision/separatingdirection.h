// The separating-direction search of the narrow phase for two instances of
// which neither is a cylinder: a fixed set of candidate directions (face
// normals, edge cross products, fall-backs), each scored by projecting both
// instances on it.
#pragma once

#include "qk/collision/gpinstance.h"

#include <cfloat>

namespace qk {
namespace collision {

// Room a candidate array needs: 3 + 3 face normals, 9 edge products and the
// two in-plane directions of single edges.
constexpr u32 kMaxSepDirCandidates = 17;

// Writes the candidates from the start of the array; returns one past the
// last written, or null when none was written.
Vector3* FindBestSepDir_FindCandidates(Vector3* sep_dir_candidates, const GPInstance& gp1,
                                       const GPInstance& gp2);

// The signed separation of the core shapes along bestSepDir, a unit vector
// pointing from gp1 towards gp2: positive a gap, negative an overlap. A
// caller that only needs to know whether it exceeds stopAbove may be given
// an earlier direction whose separation already does.
float FindBestSeparatingDirection(Vector3& bestSepDir, const GPInstance& gp1, const GPInstance& gp2,
                                  float stopAbove = FLT_MAX);

} // namespace collision
} // namespace qk
