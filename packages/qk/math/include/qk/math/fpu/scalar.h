// Scalar helpers of the single-precision maths: square roots from the
// reciprocal-square-root estimate, branch-free comparison and selection.
#pragma once

#include <cmath>

namespace qk {
namespace math {
namespace fpu {

// The one reciprocal-square-root estimate every build uses: the correctly
// rounded 1/sqrt(x), so results agree across compilers. +inf for 0 and NaN
// for a negative x, as the console's estimate instruction gives.
inline float ReciprocalSqrtEstimate(float x) {
    return 1.0f / std::sqrt(x);
}

namespace detail {

// Two Newton-Raphson steps y <- y + 0.5*y*(1 - x*y*y). x*y is formed first so
// a tiny x with a huge estimate does not overflow through y*y.
inline float RefinedReciprocalSqrt(float x) {
    float y = ReciprocalSqrtEstimate(x);
    y = y + 0.5f * y * (1.0f - (x * y) * y);
    y = y + 0.5f * y * (1.0f - (x * y) * y);
    return y;
}

// 0 for x <= 0 (both zeros included); NaN stays NaN.
inline float Sqrt(float x) {
    if (x <= 0.0f) return 0.0f;
    return x * RefinedReciprocalSqrt(x);
}

} // namespace detail

inline float Sqrt(float x) {
    return detail::Sqrt(x);
}

// No special case: 0 gives NaN (0 * inf inside the refinement), as do negatives.
inline float InvSqrt(float x) {
    return detail::RefinedReciprocalSqrt(x);
}

// Every comparison below is a select on "difference >= 0", so NaN differences
// take the second branch.
template <typename T> inline T Min(const T& a, const T& b) {
    return (a - b) >= 0 ? b : a;
}
template <typename T> inline T Max(const T& a, const T& b) {
    return (a - b) >= 0 ? a : b;
}
inline float Abs(float a) {
    return std::fabs(a);
}
inline float SgnNonZero(float a) {
    return a >= 0.0f ? 1.0f : -1.0f;
}

inline float GetVecFloat_One() {
    return 1.0f;
}
inline float GetVecFloat_Half() {
    return 0.5f;
}
inline float GetVecFloat_Zero() {
    return 0.0f;
}

// True when mS >= 0 (either zero); negative or NaN is false.
template <typename T> class MaskScalarTemplate {
  public:
    MaskScalarTemplate() = default;
    explicit MaskScalarTemplate(T s) : mS(s) {}
    bool IsTrue() const { return mS >= 0; }

    T mS;
};

// +1 (true) when a - b < 0, -1 (false) when a - b >= 0; a NaN difference
// selects true, as the select on the difference's sign does.
template <typename T> inline MaskScalarTemplate<T> CompLessThan(const T& a, const T& b) {
    return MaskScalarTemplate<T>((a - b) >= 0 ? T(-1) : T(1));
}

template <typename T> inline T Select(const MaskScalarTemplate<T>& mask, const T& a, const T& b) {
    return mask.mS >= 0 ? a : b;
}

} // namespace fpu
} // namespace math
} // namespace qk
