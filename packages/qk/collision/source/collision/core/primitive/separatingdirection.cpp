// Separating-direction search for pairs without a cylinder: face normals of
// both instances, edge cross products and a few fall-backs, each scored by
// the gap between the two instances' projections. No iteration, no early
// exit; ties go to the candidate produced first.
#include "qk/collision/separatingdirection.h"

#include "primitiveutil.h"

namespace qk {
namespace collision {

using namespace narrowphase;

namespace {

// Face normals highest index first; a count outside 1..3 adds none.
Vector3* AddFaceNormals(Vector3* out, const GPInstance& g) {
    const u32 n = g.mNumFaceNormals;
    if (n >= 1 && n <= 3) {
        for (u32 i = n; i-- > 0;)
            *out++ = g.mFaceNormals[i];
    }
    return out;
}

// v normalised when it is longer than the epsilon.
Vector3* AddIfLong(Vector3* out, const Vector3& v) {
    if (Sqrt(MagnitudeSquared(v)) > kEpsilon && Unit(v, *out)) ++out;
    return out;
}

u32 EdgeCount(const GPInstance& g) {
    return g.mNumEdgeDirections < 3 ? g.mNumEdgeDirections : 3;
}

} // namespace

Vector3* FindBestSepDir_FindCandidates(Vector3* sep_dir_candidates, const GPInstance& gp1,
                                       const GPInstance& gp2) {
    Vector3* p = sep_dir_candidates;
    p = AddFaceNormals(p, gp1);
    p = AddFaceNormals(p, gp2);

    const u32 n1 = EdgeCount(gp1), n2 = EdgeCount(gp2);
    for (u32 i = 0; i < n1; ++i) {
        for (u32 j = 0; j < n2; ++j) {
            // Edges within about 1.8 degrees of parallel give no direction.
            const Vector3 c = Cross(gp1.mEdgeDirections[i], gp2.mEdgeDirections[j]);
            if (MagnitudeSquared(c) > 0.001f && Unit(c, *p)) ++p;
        }
    }

    if (n1 == 1 && n2 == 1) {
        // Two single edges: also the directions across each in their common plane.
        const Vector3& e1 = gp1.mEdgeDirections[0];
        const Vector3& e2 = gp2.mEdgeDirections[0];
        const Vector3 c = Cross(e1, e2);
        if (Sqrt(MagnitudeSquared(c)) > kEpsilon) {
            p = AddIfLong(p, Cross(e1, c));
            p = AddIfLong(p, Cross(e2, c));
        }
    }

    const Vector3 d = gp1.mPos - gp2.mPos;
    if (p == sep_dir_candidates && n1 == 1 && n2 == 1) {
        // Parallel single edges: across them, between the two lines.
        const Vector3& e = gp1.mEdgeDirections[0];
        p = AddIfLong(p, Cross(Cross(d, e), e));
    }
    if (p == sep_dir_candidates && n1 + n2 == 1) {
        // A segment against a point-like instance.
        const Vector3& e = n1 == 1 ? gp1.mEdgeDirections[0] : gp2.mEdgeDirections[0];
        p = AddIfLong(p, Cross(Cross(d, e), e));
    }
    if (p == sep_dir_candidates) p = AddIfLong(p, d);
    return p == sep_dir_candidates ? nullptr : p;
}

float FindBestSeparatingDirection(Vector3& bestSepDir, const GPInstance& gp1, const GPInstance& gp2) {
    Vector3 candidates[kMaxSepDirCandidates];
    const Vector3* end = FindBestSepDir_FindCandidates(candidates, gp1, gp2);
    u32 count = end ? u32(end - candidates) : 0;
    if (count == 0) {
        // Nothing to go by: coincident positions, no usable edges.
        candidates[0] = Vector3(0.0f, 0.0f, 1.0f);
        count = 1;
    }
    Interval i1[kMaxSepDirCandidates], i2[kMaxSepDirCandidates];
    gp1.mVolumeMethods.mGetIntervals(gp1, candidates, count, i1);
    gp2.mVolumeMethods.mGetIntervals(gp2, candidates, count, i2);

    float best = 0.0f;
    u32 bestIndex = 0;
    bool bestFlipped = false;
    for (u32 i = 0; i < count; ++i) {
        const float d1 = i1[i].min - i2[i].max; // gp1 on the far side
        const float d2 = i2[i].min - i1[i].max; // gp2 on the far side
        const bool flipped = d1 > d2;
        const float score = flipped ? d1 : d2;
        if (i == 0 || score > best) {
            best = score;
            bestIndex = i;
            bestFlipped = flipped;
        }
    }
    bestSepDir = bestFlipped ? -candidates[bestIndex] : candidates[bestIndex];
    return best;
}

} // namespace collision
} // namespace qk
