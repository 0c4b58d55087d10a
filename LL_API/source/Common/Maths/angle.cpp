// Angle distance and interpolation on the 24-bit turn.
#include "Maths.h"
#include "System.h"

u32 MathAngleDiff(s32 a, s32 b) {
    u32 d = (u32(a) - u32(b)) & MATH_ANGLE_MASK;
    u32 other = u32(MATH_ANGLE_FULLTURN) - d;
    return d <= other ? d : other;
}

s32 MathRLerp(s32 a, s32 b, f32 Pct) {
    if (Pct < 0.0f) {
        SysSetLastErrorFunc(MATH_ERR_DOMAIN);
        return a;
    }
    if (Pct > 1.0f) {
        SysSetLastErrorFunc(MATH_ERR_DOMAIN);
        return b;
    }
    // Go the shorter way round: when a -> b forward is more than half a turn,
    // walk back from b instead.
    u32 d = (u32(b) - u32(a)) & MATH_ANGLE_MASK;
    u32 back = u32(MATH_ANGLE_FULLTURN) - d;
    u32 r;
    if (d > back)
        r = u32(b) + u32(MathF32ToS32(f32(back) * (1.0f - Pct)));
    else
        r = u32(a) + u32(MathF32ToS32(f32(d) * Pct));
    SysSetLastErrorFunc(0);
    return s32(r & MATH_ANGLE_MASK);
}
