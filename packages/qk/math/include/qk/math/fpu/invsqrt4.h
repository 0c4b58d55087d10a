// InvSqrt of four values at once, for code that normalises several vectors
// together: per lane the same correctly rounded estimate and the same two
// refinement steps as the scalar InvSqrt, so the same bits.
#pragma once

#include "qk/math/fpu/scalar.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qk {
namespace math {
namespace fpu {

inline void InvSqrt4(const float in[4], float out[4]) {
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    const __m128 x = _mm_loadu_ps(in);
    __m128 y = _mm_div_ps(one, _mm_sqrt_ps(x));
    for (int step = 0; step < 2; ++step)
        y = _mm_add_ps(y, _mm_mul_ps(_mm_mul_ps(half, y), _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(x, y), y))));
    _mm_storeu_ps(out, y);
#else
    for (int i = 0; i < 4; ++i)
        out[i] = InvSqrt(in[i]);
#endif
}

} // namespace fpu
} // namespace math
} // namespace qk
