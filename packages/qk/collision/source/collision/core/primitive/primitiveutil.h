// Helpers the narrow-phase units share.
#pragma once

#include <cfloat>

#include "qk/collision/gpinstance.h"

namespace qk {
namespace collision {
namespace narrowphase {

using math::fpu::Abs;
using math::fpu::Cross;
using math::fpu::Dot;
using math::fpu::InvSqrt;
using math::fpu::MagnitudeSquared;
using math::fpu::Sqrt;

inline bool FiniteV(const Vector3& v) {
    return Abs(v.x) <= FLT_MAX && Abs(v.y) <= FLT_MAX && Abs(v.z) <= FLT_MAX;
}

// out = v normalised when its squared length is at least minLength2 and the
// result is finite; false (out untouched) for a vector too short or not
// finite. A vector whose squared length overflows is scaled down first.
inline bool Unit(const Vector3& v, Vector3& out, float minLength2 = kSmallestNormal) {
    const float l2 = MagnitudeSquared(v);
    if (l2 >= minLength2 && l2 <= FLT_MAX) {
        out = v * InvSqrt(l2);
        return true;
    }
    if (!(l2 > FLT_MAX) || !FiniteV(v)) return false;
    const float m = math::fpu::Max(math::fpu::Max(Abs(v.x), Abs(v.y)), Abs(v.z));
    const Vector3 s = v * (1.0f / m);
    out = s * InvSqrt(MagnitudeSquared(s));
    return true;
}

// Any unit vector perpendicular to the unit vector n.
inline Vector3 AnyPerpendicular(const Vector3& n) {
    const Vector3 axis = Abs(n.x) > 0.5f ? Vector3(0.0f, 1.0f, 0.0f) : Vector3(1.0f, 0.0f, 0.0f);
    Vector3 out(0.0f, 0.0f, 1.0f);
    Unit(Cross(n, axis), out);
    return out;
}

} // namespace narrowphase
} // namespace collision
} // namespace qk
