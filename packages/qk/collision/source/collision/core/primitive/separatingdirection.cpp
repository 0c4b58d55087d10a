// Separating-direction search for pairs without a cylinder: face normals of
// both instances, edge cross products and a few fall-backs, each scored by
// the gap between the two instances' projections. No iteration, no early
// exit; ties go to the candidate produced first.
#include "qk/collision/separatingdirection.h"

#include "primitiveutil.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The unit cross products of every edge of gp1 with every edge of gp2, gp1's
// edge outermost; edges within about 1.8 degrees of parallel give none.
Vector3* AddEdgeCrosses(Vector3* out, const GPInstance& gp1, u32 n1, const GPInstance& gp2, u32 n2) {
#if defined(__SSE2__)
    // Each of gp1's edges against gp2's (up to three) at once, by component,
    // with the scalar Cross, squared length and two-step reciprocal root per
    // lane; a length that overflows takes the scalar road.
    alignas(16) float b[3][4] = {};
    for (u32 j = 0; j < n2; ++j) {
        b[0][j] = gp2.mEdgeDirections[j].x;
        b[1][j] = gp2.mEdgeDirections[j].y;
        b[2][j] = gp2.mEdgeDirections[j].z;
    }
    const __m128 bx = _mm_load_ps(b[0]), by = _mm_load_ps(b[1]), bz = _mm_load_ps(b[2]);
    const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    const __m128 shortest = _mm_set1_ps(0.001f), longest = _mm_set1_ps(FLT_MAX);
    const u32 lanes = (1u << n2) - 1u;
    for (u32 i = 0; i < n1; ++i) {
        const Vector3& e = gp1.mEdgeDirections[i];
        const __m128 ax = _mm_set1_ps(e.x), ay = _mm_set1_ps(e.y), az = _mm_set1_ps(e.z);
        const __m128 cx = _mm_sub_ps(_mm_mul_ps(ay, bz), _mm_mul_ps(az, by));
        const __m128 cy = _mm_sub_ps(_mm_mul_ps(az, bx), _mm_mul_ps(ax, bz));
        const __m128 cz = _mm_sub_ps(_mm_mul_ps(ax, by), _mm_mul_ps(ay, bx));
        const __m128 m = _mm_add_ps(_mm_add_ps(_mm_mul_ps(cx, cx), _mm_mul_ps(cy, cy)), _mm_mul_ps(cz, cz));
        const u32 kept = u32(_mm_movemask_ps(_mm_cmpgt_ps(m, shortest))) & lanes;
        if (!kept) continue;
        __m128 y = _mm_div_ps(one, _mm_sqrt_ps(m));
        for (int step = 0; step < 2; ++step)
            y = _mm_add_ps(y,
                           _mm_mul_ps(_mm_mul_ps(half, y), _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(m, y), y))));
        const u32 finite = u32(_mm_movemask_ps(_mm_cmple_ps(m, longest)));
        alignas(16) float u[3][4];
        _mm_store_ps(u[0], _mm_mul_ps(cx, y));
        _mm_store_ps(u[1], _mm_mul_ps(cy, y));
        _mm_store_ps(u[2], _mm_mul_ps(cz, y));
        for (u32 j = 0; j < n2; ++j) {
            if (!(kept & (1u << j))) continue;
            if (finite & (1u << j)) {
                *out++ = Vector3(u[0][j], u[1][j], u[2][j]);
            } else if (Unit(Cross(e, gp2.mEdgeDirections[j]), *out)) {
                ++out;
            }
        }
    }
#else
    for (u32 i = 0; i < n1; ++i) {
        for (u32 j = 0; j < n2; ++j) {
            const Vector3 c = Cross(gp1.mEdgeDirections[i], gp2.mEdgeDirections[j]);
            if (MagnitudeSquared(c) > 0.001f && Unit(c, *out)) ++out;
        }
    }
#endif
    return out;
}

// The candidates after the face normals, from p on; `sep_dir_candidates` is
// the start of the array, which tells whether any came before.
Vector3* AddOtherCandidates(Vector3* sep_dir_candidates, Vector3* p, const GPInstance& gp1,
                            const GPInstance& gp2) {
    const u32 n1 = EdgeCount(gp1), n2 = EdgeCount(gp2);
    p = AddEdgeCrosses(p, gp1, n1, gp2, n2);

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
    return p;
}

// Scores candidates [from, to) into best by both instances' projections;
// inlined, as every pair of a contact search runs it.
[[gnu::always_inline]] inline void ScoreCandidates(SepDirBest& best, const GPInstance& gp1,
                                                   const GPInstance& gp2, const Vector3* candidates, u32 from,
                                                   u32 to) {
    Interval i1[kMaxSepDirCandidates], i2[kMaxSepDirCandidates];
    gp1.mVolumeMethods.mGetIntervals(gp1, candidates + from, to - from, i1 + from);
    gp2.mVolumeMethods.mGetIntervals(gp2, candidates + from, to - from, i2 + from);
    best.Take(i1, i2, from, to);
}

} // namespace

Vector3* FindBestSepDir_FindCandidates(Vector3* sep_dir_candidates, const GPInstance& gp1,
                                       const GPInstance& gp2) {
    Vector3* p = sep_dir_candidates;
    p = AddFaceNormals(p, gp1);
    p = AddFaceNormals(p, gp2);
    p = AddOtherCandidates(sep_dir_candidates, p, gp1, gp2);
    return p == sep_dir_candidates ? nullptr : p;
}

float FindBestSeparatingDirection(Vector3& bestSepDir, const GPInstance& gp1, const GPInstance& gp2,
                                  float stopAbove) {
    Vector3 candidates[kMaxSepDirCandidates];
    Vector3* p = AddFaceNormals(AddFaceNormals(candidates, gp1), gp2);
    const u32 faces = u32(p - candidates);
    SepDirBest best;
    // The best score only grows: once the face normals put it above
    // stopAbove the edge products cannot bring it back.
    if (faces > 0 && stopAbove < FLT_MAX) {
        ScoreCandidates(best, gp1, gp2, candidates, 0, faces);
        if (best.score > stopAbove) {
            bestSepDir = best.flipped ? -candidates[best.index] : candidates[best.index];
            return best.score;
        }
    }
    const u32 scored = faces > 0 && stopAbove < FLT_MAX ? faces : 0;
    u32 count = u32(AddOtherCandidates(candidates, p, gp1, gp2) - candidates);
    if (count == 0) {
        // Nothing to go by: coincident positions, no usable edges.
        candidates[0] = Vector3(0.0f, 0.0f, 1.0f);
        count = 1;
    }
    ScoreCandidates(best, gp1, gp2, candidates, scored, count);
    bestSepDir = best.flipped ? -candidates[best.index] : candidates[best.index];
    return best.score;
}

} // namespace collision
} // namespace qk
