// Angle between two vectors.
#include "Vector.h"
#include "Maths.h"

#include <cmath>

s32 Vec3GetAngle(const Vec3_t* a, const Vec3_t* b) {
    f32 d = Vec3DotProduct(a, b);
    if (d == 0.0f) return MathArcCos(0.0f);
    f32 c = d * Vec3InvMagnitude(b) * Vec3InvMagnitude(a);
    // Rounding can push (nearly) parallel or opposite pairs past +-1, where
    // the arc cosine has no value.
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    return MathArcCos(c);
}
