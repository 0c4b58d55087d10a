// Projections onto four directions at once for the interval queries of the
// separating-direction search. Each lane does what the scalar code does for
// one direction, in the same order and without fused steps, so the
// intervals are the same bits.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include "qk/collision/gpinstance.h"

namespace qk {
namespace collision {
namespace quaddirs {

// Four directions split by component.
struct Directions4 {
    __m128 x, y, z;
};

// Four consecutive directions: their 48 bytes as three quads, regrouped.
inline Directions4 Load4(const Vector3* d) {
    static_assert(sizeof(Vector3) == 12, "packed directions");
    const float* f = &d[0].x;
    const __m128 a = _mm_loadu_ps(f);     // x0 y0 z0 x1
    const __m128 b = _mm_loadu_ps(f + 4); // y1 z1 x2 y2
    const __m128 c = _mm_loadu_ps(f + 8); // z2 x3 y3 z3
    Directions4 r;
    r.x = _mm_shuffle_ps(a, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
    r.y = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)),
                         _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    r.z = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)),
                         _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
    return r;
}

// Dot(v, d) for each direction: x, then y, then z summed left to right.
inline __m128 Dot4(const Vector3& v, const Directions4& d) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(v.x), d.x), _mm_mul_ps(_mm_set1_ps(v.y), d.y)),
                      _mm_mul_ps(_mm_set1_ps(v.z), d.z));
}

inline __m128 Abs4(__m128 v) {
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
}

// The fpu Min and Max: a select on "a - b >= 0", so a NaN difference takes
// the second branch.
inline __m128 Min4(__m128 a, __m128 b) {
    const __m128 ge = _mm_cmpge_ps(_mm_sub_ps(a, b), _mm_setzero_ps());
    return _mm_or_ps(_mm_and_ps(ge, b), _mm_andnot_ps(ge, a));
}
inline __m128 Max4(__m128 a, __m128 b) {
    const __m128 ge = _mm_cmpge_ps(_mm_sub_ps(a, b), _mm_setzero_ps());
    return _mm_or_ps(_mm_and_ps(ge, a), _mm_andnot_ps(ge, b));
}

// Four intervals' min and max; their padding is left alone.
inline void Store4(Interval* out, __m128 min, __m128 max) {
    const __m128 lo = _mm_unpacklo_ps(min, max);
    const __m128 hi = _mm_unpackhi_ps(min, max);
    _mm_storel_pi(reinterpret_cast<__m64*>(&out[0].min), lo);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&out[1].min), lo);
    _mm_storel_pi(reinterpret_cast<__m64*>(&out[2].min), hi);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&out[3].min), hi);
}

} // namespace quaddirs
} // namespace collision
} // namespace qk
#endif
