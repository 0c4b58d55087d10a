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

// The best of scored candidate directions: the first of the highest scores,
// a candidate's score the larger gap between the two intervals on it, and
// flipped when that gap has the first instance on the far side.
struct SepDirBest {
    float score = 0.0f;
    u32 index = 0;
    bool flipped = false;

    // Candidates [from, to), given each instance's interval on them.
    void Take(const Interval* i1, const Interval* i2, u32 from, u32 to) {
        for (u32 i = from; i < to; ++i) {
            const float d1 = i1[i].min - i2[i].max; // the first on the far side
            const float d2 = i2[i].min - i1[i].max; // the second on the far side
            const bool far1 = d1 > d2;
            const float s = far1 ? d1 : d2;
            if (i == 0 || s > score) {
                score = s;
                index = i;
                flipped = far1;
            }
        }
    }
};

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
