// Integer angles: the sine series, the arc functions, interpolation, and the
// accuracy of the trigonometry over a dense sweep.
#include "Maths.h"
#include "System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr f64 kTurn = 16777216.0;
constexpr f64 kPi = 3.14159265358979323846;

TEST(MathLifecycle, SecondInitAndInactiveShutdownAreRefused) {
    // The environment started the module.
    EXPECT_EQ(MathInit(), MATH_ERR_ALREADYACTIVE);
    EXPECT_EQ(SysGetLastError(), MATH_ERR_ALREADYACTIVE);
    EXPECT_EQ(MathShutdown(), 0u);
    EXPECT_EQ(MathShutdown(), MATH_ERR_NOTACTIVE);
    EXPECT_EQ(MathInit(), 0u);
}

TEST(MathTrig, QuarterTurnsWithTheTopByteIgnored) {
    const struct {
        s32 angle;
        f32 sin, cos;
    } cases[] = {
        {0, 0, 1},
        {0x400000, 1, 0},
        {0x800000, 0, -1},
        {0xC00000, -1, 0},
        {0x1400000, 1, 0},       // a whole turn in the top byte
        {s32(0xFF400000), 1, 0}, // any top byte
        {-0x400000, -1, 0},      // negative angles are the same turn
        {0x200000, f32(std::sqrt(0.5)), f32(std::sqrt(0.5))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "angle 0x" << c.angle);
        EXPECT_NEAR(MathSin(c.angle), c.sin, 1e-6);
        EXPECT_NEAR(MathCos(c.angle), c.cos, 1e-6);
        f32 s = 9, co = 9;
        MathSinCos(c.angle, &s, &co);
        EXPECT_NEAR(s, c.sin, 1e-3); // derived from the cosine: coarse where the sine is near 0
        EXPECT_NEAR(co, c.cos, 1e-6);
    }
    s32 angles[3] = {0x400000, 0x800000, 0xC00000};
    f32 sins[3], coss[3];
    MathSinCosVec4(angles, sins, coss);
    EXPECT_NEAR(sins[0], 1, 1e-3);
    EXPECT_NEAR(coss[1], -1, 1e-6);
    EXPECT_NEAR(sins[2], -1, 1e-3);
}

// MathSinCos keeps its last answers by angle: asked again, and asked for
// angles that share a slot in turn, it answers as the first time, its sine
// the one it derives from MathCos; answers kept from coefficients set
// differently are not given once the module starts again.
TEST(MathTrig, SinCosKeptAnswersAreTheComputedOnes) {
    const auto derived = [](s32 a) {
        const f32 c = MathCos(a);
        f32 s = std::sqrt(std::max(0.0f, 1.0f - c * c));
        return (u32(a) & 0x800000u) ? -s : s;
    };
    // 0x12345 and 0x12345 ^ 0x10100 fall in the same slot.
    const s32 angles[] = {0x12345, 0x12345 ^ 0x10100, 0x12345, -0x3FFFFF, 0x7FFFFF, 0x12345 ^ 0x10100};
    for (int pass = 0; pass < 2; ++pass)
        for (s32 a : angles) {
            SCOPED_TRACE(testing::Message() << std::hex << "angle 0x" << a);
            f32 s = 9, c = 9;
            MathSinCos(a, &s, &c);
            EXPECT_EQ(c, MathCos(a));
            EXPECT_EQ(s, derived(a));
        }

    // With the series cleared the cosine is 0; the module's start sets the
    // series again and the answer kept meanwhile is not given.
    EXPECT_EQ(MathShutdown(), 0u);
    std::fill(_Math_Taylor, _Math_Taylor + 8, 0.0f);
    f32 s = 9, c = 9;
    MathSinCos(0x100000, &s, &c);
    EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(MathInit(), 0u);
    MathSinCos(0x100000, &s, &c);
    EXPECT_NEAR(c, std::cos(kPi / 8), 1e-6);
    EXPECT_EQ(c, MathCos(0x100000));
}

TEST(MathTrig, TangentUsesTheWholeAngle) {
    EXPECT_NEAR(MathTan(0x100000), std::tan(kPi / 8), 1e-6);
    EXPECT_NEAR(MathTan(-0x100000), -std::tan(kPi / 8), 1e-6);
    EXPECT_NEAR(MathTan(0x1100000), MathTan(0x100000), 1e-5); // a whole turn more, up to rounding
}

TEST(MathArc, ValuesOnTheAxesTruncate) {
    const struct {
        f32 y, x;
        s32 angle;
    } cases[] = {
        {1, 0, 0x3FFFFF},
        {0, -1, 0x7FFFFF},
        {-1, 0, -0x400000},
        {1, 1, 0x200000},
        {0, 0, 0},
        {0, 1, 0},
        {1, -1, 0x600000},
        {-1, -1, -0x600000},
        {-0.0f, -0.0f, 0}, // the origin has no
                           // direction
        {NAN, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MathArcTan2(c.y, c.x), c.angle) << "y " << c.y << " x " << c.x;

    const struct {
        f32 x;
        s32 acos;
    } acosCases[] = {{0, 0x400000}, {-1, 0x800000}, {1, 0}};
    for (const auto& c : acosCases)
        EXPECT_EQ(MathArcCos(c.x), c.acos) << c.x;
    EXPECT_NEAR(MathArcCosf(-1), kPi, 1e-6);
    EXPECT_EQ(MathArcTan(1), 0x200000);
    EXPECT_EQ(MathArcTan(-1), -0x200000);
}

TEST(MathAngle, DiffIsTheShorterWayRound) {
    const struct {
        s32 a, b;
        u32 diff;
    } cases[] = {
        {0x10, 0xFFFFF0, 0x20},         {0, 0x800000, 0x800000}, {0x100, 0x100, 0},
        {0x1000010, 0x10, 0}, // top byte ignored
        {0x300000, 0x100000, 0x200000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MathAngleDiff(c.a, c.b), c.diff) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(MathAngleDiff(c.b, c.a), c.diff) << std::hex << c.b << " " << c.a;
    }
}

TEST(MathAngle, RLerpGoesTheShortWayAndReportsItsDomain) {
    const struct {
        s32 a, b;
        f32 pct;
        s32 result;
        u32 status;
    } cases[] = {
        {0xFFF000, 0x001000, 0.5f, 0, 0},        // across the wrap
        {0x001000, 0xFFF000, 0.5f, 0, 0},        // backwards across the wrap
        {0x001000, 0xFFF000, 0.0f, 0x001000, 0}, // the backward path still starts at a
        {0x001000, 0xFFF000, 1.0f, 0xFFF000, 0},
        {0x100000, 0x300000, 0.25f, 0x180000, 0},
        {0x1100000, 0x300000, 0.5f, 0x200000, 0},         // result masked
        {0x1100000, 0x300000, -0.5f, 0x1100000, 0x40003}, // a returned as passed
        {0x100000, 0x1300000, 1.5f, 0x1300000, 0x40003},  // b returned as passed
    };
    for (const auto& c : cases) {
        SysSetLastErrorFunc(0xDEAD);
        EXPECT_EQ(MathRLerp(c.a, c.b, c.pct), c.result) << std::hex << c.a << " " << c.b << " " << c.pct;
        EXPECT_EQ(SysGetLastError(), c.status);
    }
}

TEST(MathAngle, OrientLerpLiftsTheLowerEndAndDoesNotMask) {
    const struct {
        s32 dst, src;
        f32 pct;
        s32 result;
    } cases[] = {
        {0x100000, 0xF00000, 0.5f, 0x1000000}, // a full turn, unmasked
        {0xF00000, 0x100000, 0.5f, 0x1000000}, // the other way: Dst lifted
        {0x300000, 0x100000, 0.25f, 0x180000}, {0x1300000, 0x100000, 1.0f, 0x300000}, // top bytes ignored
        {0x900000, 0x100000, 0.5f, 0x500000}, // exactly half a turn keeps its sign
        {0x300000, 0x100000, 2.0f, 0x500000}, // pct is not clamped
    };
    for (const auto& c : cases) {
        s32 r = 0;
        OrientLerpAngle(&r, c.dst, c.src, c.pct);
        EXPECT_EQ(r, c.result) << std::hex << c.dst << " " << c.src << " " << c.pct;
    }
    Orient3_t dst = {0x100000, 0x300000, 0x900000}, src = {0xF00000, 0x100000, 0x100000}, out;
    Orient3Lerp(&out, &dst, &src, 0.5f);
    EXPECT_EQ(out.vx, 0x1000000);
    EXPECT_EQ(out.vy, 0x200000);
    EXPECT_EQ(out.vz, 0x500000);

    Orient3_t a = {0xF00000, 0x7FFFFFFF, -5}, b = {0x200000, 1, 5};
    Orient3Add(&out, &a, &b);
    EXPECT_EQ(out.vx, 0x1100000); // unmasked
    EXPECT_EQ(out.vy, s32(0x80000000u));
    EXPECT_EQ(out.vz, 0);
}

// Worst absolute error of f against a double reference over every 7th angle.
template <class F, class R> f64 WorstOverAngles(F f, R ref) {
    f64 worst = 0;
    for (s64 a = -0x800000; a < 0x800000; a += 7) {
        f64 e = std::fabs(f64(f(s32(a))) - ref(f64(a) * 2 * kPi / kTurn));
        if (e > worst) worst = e;
    }
    return worst;
}

TEST(MathAccuracy, DenseSweepAgainstDoublePrecision) {
    f64 sinErr = WorstOverAngles(MathSin, [](f64 r) { return std::sin(r); });
    f64 cosErr = WorstOverAngles(MathCos, [](f64 r) { return std::cos(r); });
    auto sinCosSine = [](s32 a) {
        f32 s, c;
        MathSinCos(a, &s, &c);
        return s;
    };
    f64 sinCosErr = WorstOverAngles(sinCosSine, [](f64 r) { return std::sin(r); });

    // Arc functions, in angle units.
    f64 atan2Err = 0;
    for (s64 a = -0x800000; a < 0x800000; a += 7) {
        f64 r = f64(a) * 2 * kPi / kTurn;
        s32 got = MathArcTan2(f32(std::sin(r)), f32(std::cos(r)));
        f64 e = std::fabs(f64(s32(u32(got - s32(a)) << 8) >> 8)); // difference on the 24-bit turn
        if (e > atan2Err) atan2Err = e;
    }
    f64 acosErr = 0, atanErr = 0;
    for (int i = -100000; i <= 100000; ++i) {
        f32 x = f32(i) / 100000.0f;
        acosErr = std::max(acosErr, std::fabs(f64(MathArcCos(x)) - std::acos(f64(x)) * kTurn / (2 * kPi)));
        f32 t = x * 50.0f;
        atanErr = std::max(atanErr, std::fabs(f64(MathArcTan(t)) - std::atan(f64(t)) * kTurn / (2 * kPi)));
    }
    std::printf("worst error: sin %.3g, cos %.3g, sincos sine %.3g; arctan2 %.3g, arccos %.3g, arctan %.3g "
                "angle units\n",
                sinErr, cosErr, sinCosErr, atan2Err, acosErr, atanErr);
    EXPECT_LT(sinErr, 2e-6);
    EXPECT_LT(cosErr, 2e-6);
    EXPECT_LT(sinCosErr, 1e-3); // the sine from 1 - cos²: coarse where the sine is near 0
    EXPECT_LE(atan2Err, 2.0);   // units of the 2^24 turn: 2 units are 7.5e-7 rad
    EXPECT_LE(acosErr, 2.0);    // truncation plus single-precision rounding
    EXPECT_LE(atanErr, 2.0);
}

} // namespace
