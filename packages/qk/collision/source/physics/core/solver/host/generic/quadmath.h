// Three-vectors on SSE quads for the solver's inner loop. Every helper does
// per lane what the scalar maths does per component, in the same order and
// without fused steps, so the results are the same bits.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include "qk/physics/physicstypes.h"

namespace qk {
namespace physics {
namespace quad {

inline __m128 MaskXYZ() {
    return _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
}
inline __m128 MaskYZ() {
    return _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, 0));
}

// A vector that shares its quad with another field: the fourth word cleared,
// so an integer or pointer there never enters the arithmetic.
inline __m128 Load3(const Vector3& v) {
    return _mm_and_ps(_mm_loadu_ps(&v.x), MaskXYZ());
}
// A vector whose quad's fourth word is kept at 0.
inline __m128 Load(const Vector3& v) {
    return _mm_loadu_ps(&v.x);
}
inline void Store(Vector3& v, __m128 q) {
    _mm_storeu_ps(&v.x, q);
}

// a x b as (a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x).
inline __m128 Cross(__m128 a, __m128 b) {
    const __m128 aYzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 bYzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 zxy = _mm_sub_ps(_mm_mul_ps(a, bYzx), _mm_mul_ps(aYzx, b));
    return _mm_shuffle_ps(zxy, zxy, _MM_SHUFFLE(3, 0, 2, 1));
}

// r0 v.x + r1 v.y + r2 v.z, summed left to right.
inline __m128 RowMul(__m128 v, __m128 r0, __m128 r1, __m128 r2) {
    const __m128 x = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 y = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(r0, x), _mm_mul_ps(r1, y)), _mm_mul_ps(r2, z));
}

// Lanes of a where the mask is set, of b elsewhere.
inline __m128 Select(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

} // namespace quad
} // namespace physics
} // namespace qk
#endif
