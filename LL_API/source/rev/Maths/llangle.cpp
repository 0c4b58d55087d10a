// Platform half of the angle trigonometry: the sine series over half turns,
// the arc tangent polynomial and the conversions back to integer angles.
#include "Maths.h"

#include <atomic>
#include <cmath>

f32 _Math_TaylorConst[7];
f32 _Math_Taylor[9];

// Odd coefficients of arctan on [-1, 1] (Abramowitz and Stegun 4.4.49), then pi/4.
const f32 _Math_ArcTanTable[9] = {0.99999934f,  -0.33329856f, 0.19946536f,   -0.13908534f, 0.09642004f,
                                  -0.05590989f, 0.021861229f, -0.004054058f, 0.78539819f};

namespace {

constexpr f32 kPi = 3.1415927f;
constexpr f32 kAngleToHalfTurns = 1.1920929e-7f; // 2^-23

// The low 24 bits of an angle as a signed value in [-0x800000, 0x7FFFFF].
inline s32 _MathSignExtend24(s32 angle) {
    return s32(u32(angle) << 8) >> 8;
}

// sin(pi x) for x in [-1, 1) half turns, one odd polynomial up to x^15.
f32 _MathSinSeries(s32 angle) {
    f32 x = f32(_MathSignExtend24(angle)) * kAngleToHalfTurns;
    f32 x2 = x * x;
    f32 p = _Math_Taylor[7];
    for (int k = 6; k >= 0; --k)
        p = p * x2 + _Math_Taylor[k];
    return p * x;
}

// The last answers of MathSinCos by angle: one car's orientation is turned
// into matrices several times a tick. An answer depends on the angle and
// the series' coefficients alone, so a kept one is the same as a new one;
// setting the coefficients starts a new generation, which no kept answer
// matches. Each thread keeps its own.
struct SinCosEntry {
    u64 key; // generation << 32 | angle; 0 empty
    f32 s, c;
};
constexpr u32 kSinCosEntries = 256;
thread_local SinCosEntry t_sinCos[kSinCosEntries];
std::atomic<u32> s_sinCosGeneration{1};

} // namespace

void MathLLAngleInit(void) {
    static const f64 kFact[7] = {6.0, 120.0, 5040.0, 362880.0, 39916800.0, 6227020800.0, 1307674368000.0};
    for (int k = 0; k < 7; ++k)
        _Math_TaylorConst[k] = f32(1.0 / kFact[k]);
    for (int k = 0; k < 8; ++k) {
        f32 power = f32(std::pow(f64(kPi), f64(2 * k + 1)));
        f32 coeff = k == 0 ? power : power * _Math_TaylorConst[k - 1];
        _Math_Taylor[k] = (k & 1) ? -coeff : coeff;
    }
    _Math_Taylor[8] = 1.0f / 256.0f;
    s_sinCosGeneration.fetch_add(1, std::memory_order_relaxed);
}

f32 MathSin(s32 angle) {
    return _MathSinSeries(angle);
}

f32 MathCos(s32 angle) {
    return _MathSinSeries(s32(u32(angle) + u32(MATH_ANGLE_QUARTERTURN)));
}

namespace {

void _MathSinCosCompute(s32 angle, f32* pSin, f32* pCos) {
    f32 c = MathCos(angle);
    // The sine comes from the cosine; its sign from the half of the turn.
    f32 s2 = 1.0f - c * c;
    if (s2 < 0.0f) s2 = 0.0f;
    f32 s = std::sqrt(s2);
    if (u32(angle) & 0x800000u) s = -s;
    *pCos = c;
    *pSin = s;
}

} // namespace

void MathSinCos(s32 angle, f32* pSin, f32* pCos) {
    const u32 a = u32(angle);
    const u64 key = (u64(s_sinCosGeneration.load(std::memory_order_relaxed)) << 32) | a;
    SinCosEntry& e = t_sinCos[(a ^ (a >> 8) ^ (a >> 16)) & (kSinCosEntries - 1)];
    if (e.key != key) {
        _MathSinCosCompute(angle, &e.s, &e.c);
        e.key = key;
    }
    *pSin = e.s;
    *pCos = e.c;
}

void MathSinCosVec4(const s32 angles[3], f32 sins[3], f32 coss[3]) {
    for (int i = 0; i < 3; ++i)
        MathSinCos(angles[i], &sins[i], &coss[i]);
}

f32 MathTan(s32 angle) {
    f32 radians = f32(angle) * MATH_TWO_PI / MATH_ANGLE_UNITS;
    return f32(std::tan(f64(radians)));
}

f32 MathArcCosf(f32 x) {
    return f32(std::acos(f64(x)));
}

s32 MathArcCos(f32 x) {
    return MathF32ToS32(MathArcCosf(x) * MATH_ANGLE_UNITS / MATH_TWO_PI);
}

s32 MathArcTan(f32 x) {
    return MathF32ToS32(f32(std::atan(f64(x))) * MATH_ANGLE_UNITS / MATH_TWO_PI);
}

s32 MathArcTan2(f32 y, f32 x) {
    f32 ay = std::fabs(y);
    f32 ax = std::fabs(x);
    // The origin has no direction: answer 0 rather than converting 0/0.
    if (ay + ax == 0.0f) return 0;
    f32 t = (ay - ax) / (ay + ax);
    s32 fix;
    if (y < 0.0f) {
        if (x < 0.0f) {
            fix = MATH_ANGLE_HALFTURN;
        } else {
            t = -t;
            fix = -MATH_ANGLE_QUARTERTURN;
        }
    } else if (x < 0.0f) {
        t = -t;
        fix = MATH_ANGLE_QUARTERTURN;
    } else {
        fix = 0;
    }
    // arctan(t) + pi/4 is the first-octant angle arctan(|y| / |x|).
    f32 t2 = t * t;
    f32 p = _Math_ArcTanTable[7];
    for (int k = 6; k >= 0; --k)
        p = p * t2 + _Math_ArcTanTable[k];
    p = p * t + _Math_ArcTanTable[8];
    s32 a = MathF32ToS32(p * MATH_ANGLE_UNITS / MATH_TWO_PI);
    return _MathSignExtend24(s32(u32(a) + u32(fix)));
}
