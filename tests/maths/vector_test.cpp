// Vectors: lengths and normalisation, angles between vectors, the rotation
// orders, and the accuracy of the lengths.
#include "Matrix.h"
#include "Vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

// Angles are integers in which 0x400000 is a quarter turn and 0x800000 half a turn.
constexpr s32 kQuarter = MATH_ANGLE_QUARTERTURN;

// An eps of 0 asks for exact equality, which some callers below use on purpose.
void ExpectVec3Near(const Vec3_t& a, const Vec3_t& b, f32 eps) {
    EXPECT_NEAR(a.vx, b.vx, eps);
    EXPECT_NEAR(a.vy, b.vy, eps);
    EXPECT_NEAR(a.vz, b.vz, eps);
}

TEST(Vector, LengthsAndNormalisation) {
    // A 3-4-5 triangle gives length 5 and inverse 0.2. The difference from o is (2, 3, -1), hence
    // the 4 + 9 + 1 below.
    const Vec3_t v = {3, 4, 0}, o = {1, 1, 1};
    EXPECT_NEAR(Vec3Magnitude(&v), 5, 1e-6);
    EXPECT_NEAR(Vec3InvMagnitude(&v), 0.2, 1e-7);
    EXPECT_NEAR(Vec3Distance(&v, &o), std::sqrt(4 + 9 + 1), 1e-6);
    Vec3_t n = v;
    Vec3Normalize(&n, &n); // output may be the input
    ExpectVec3Near(n, {0.6f, 0.8f, 0}, 1e-7);

    // w is twice p, so the distance between them equals the length of p, 5.
    const Vec2_t w = {-6, 8}, p = {-3, 4};
    EXPECT_NEAR(Vec2Magnitude(&w), 10, 1e-6);
    EXPECT_NEAR(Vec2Distance(&w, &p), 5, 1e-6);
    Vec2_t m;
    Vec2Normalize(&m, &w);
    EXPECT_NEAR(m.vx, -0.6f, 1e-7);
    EXPECT_NEAR(m.vy, 0.8f, 1e-7);

    // A zero vector is not guarded.
    const Vec3_t zero = {0, 0, 0};
    // The result is NaN rather than a zero vector, so callers have to rule out zero length
    // themselves.
    Vec3Normalize(&n, &zero);
    EXPECT_TRUE(std::isnan(n.vx));
}

TEST(Vector, AngleBetweenVectors) {
    const struct {
        Vec3_t a, b;
        s32 angle;
        // In angle units: 0x900 is 2304, or 2304 * 360 / 0x1000000 = 0.049 degree.
        s32 tolerance;
    } cases[] = {
        {{1, 0, 0}, {0, 5, 0}, 0x400000, 0}, // perpendicular: exactly a quarter turn
        {{0, 0, 0}, {1, 2, 3}, 0x400000, 0}, // a zero vector counts as perpendicular
        // (Anti)parallel pairs whose rounded cosine lands just past +-1; the arc
        // cosine is steep there, so a rounding is worth up to about 0.05 degree.
        {{1, 3, 4}, {3, 9, 12}, 0, 0x900},
        {{1, 3, 4}, {-3, -9, -12}, 0x800000, 0x900}, // opposite: half a turn, not 0
        {{1, 2, 3}, {-2, -4, -6}, 0x800000, 0x900},
        {{1, 0, 0}, {1, 1, 0}, 0x200000, 8},
        {{1, 0, 0}, {-1, 1, 0}, 0x600000, 8},
    };
    for (const auto& c : cases) {
        s32 got = Vec3GetAngle(&c.a, &c.b);
        EXPECT_NEAR(got, c.angle, c.tolerance) << std::hex << "0x" << got;
        // Swapping the arguments must give the identical integer, not just one within tolerance.
        EXPECT_EQ(Vec3GetAngle(&c.b, &c.a), got);
    }
}

TEST(Vector, RotationOrders) {
    const struct {
        const char* name;
        Vec3_t in;
        // Held in x, y, z order for every row; the loop passes them in the order each function's
        // name spells.
        s32 x, y, z;
        bool zyx; // Vec3RotateZYX, else Vec3RotateXYZ
        Vec3_t out;
    } cases[] = {
        {"ZYX about Z", {1, 0, 0}, 0, 0, kQuarter, true, {0, 1, 0}},
        {"XYZ about X", {0, 1, 0}, kQuarter, 0, 0, false, {0, 0, 1}},
        {"XYZ about Y", {0, 0, 1}, 0, kQuarter, 0, false, {1, 0, 0}},
        // Both X and Z: XYZ turns about Z first, ZYX about X first.
        {"XYZ order", {1, 0, 0}, kQuarter, 0, kQuarter, false, {0, 0, 1}},
        {"ZYX order", {1, 0, 0}, kQuarter, 0, kQuarter, true, {0, 1, 0}},
        {"ZYX order 2", {0, 1, 0}, kQuarter, 0, kQuarter, true, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Used as both input and output, so the rotations must read all components before writing.
        // For (1, 0, 0) with quarter turns in X and Z, XYZ goes through (0, 1, 0) to (0, 0, 1),
        // while ZYX leaves it alone about X and ends at (0, 1, 0).
        Vec3_t out = c.in;
        if (c.zyx)
            Vec3RotateZYX(&out, &out, c.z, c.y, c.x);
        else
            Vec3RotateXYZ(&out, &out, c.x, c.y, c.z);
        ExpectVec3Near(out, c.out, 1e-3);
    }
    Vec2_t v = {1, 0};
    Vec2Rotate(&v, &v, kQuarter);
    // Near a quarter turn the cosine changes in step with an angle error but the sine only with
    // its square, so x needs the wider tolerance.
    EXPECT_NEAR(v.vx, 0, 1e-3);
    EXPECT_NEAR(v.vy, 1, 1e-6);
}

TEST(Vector, ZYXRotationMatchesTheMatrixStack) {
    MatSetStack(1);
    // Works on a pushed unit matrix and pops it later, leaving the stack at its former depth.
    MatPushUnit();
    MatRotZYX(0x123456, 0x0ABCDE, -0x2468AC);
    const Vec3_t in = {0.3f, -1.2f, 2.5f};
    // With w = 1 the matrix would apply a translation too. There is none, and w must come back as
    // exactly 1.
    Vec4_t viaMatrix = {in.vx, in.vy, in.vz, 1};
    // Multiplies by the top of the current stack, so it has to run before MatPop.
    Vec4Mat44Mul(&viaMatrix, &viaMatrix);
    MatPop();
    Vec3_t direct;
    Vec3RotateZYX(&direct, &in, 0x123456, 0x0ABCDE, -0x2468AC);
    ExpectVec3Near(direct, {viaMatrix.vx, viaMatrix.vy, viaMatrix.vz}, 1e-5);
    EXPECT_EQ(viaMatrix.vw, 1);
}

TEST(Vector, SmallOperations) {
    const Vec3_t x = {1, 0, 0}, y = {0, 1, 0}, a = {1, 2, 3}, b = {5, 7, 9};
    Vec3_t out;
    Vec3CrossProduct(&out, &x, &y);
    ExpectVec3Near(out, {0, 0, 1}, 0); // right-handed

    // The factor weights the first vector: 0 yields b and 1 yields a, the opposite of many lerp
    // functions.
    Vec3Lerp(&out, &a, &b, 0);
    ExpectVec3Near(out, b, 0);
    Vec3Lerp(&out, &a, &b, 1);
    ExpectVec3Near(out, a, 0);

    // A difference of 0 is not below an epsilon of 0, so a vector does not even equal itself here.
    EXPECT_FALSE(Vec3Equal(&a, &a, 0)); // strict comparison
    EXPECT_TRUE(Vec3Equal(&a, &a, 1e-6f));
    const Vec3_t near = {1.5f, 2, 3};
    // The x values differ by exactly 0.5, which fails at 0.5 and passes at 0.5001.
    EXPECT_FALSE(Vec3Equal(&a, &near, 0.5f));
    EXPECT_TRUE(Vec3Equal(&a, &near, 0.5001f));
}

TEST(MathAccuracy, VectorLengthsAgainstDoublePrecision) {
    // A fixed seed repeats the same vectors on every run, so the worst errors can be compared
    // between builds.
    std::mt19937 gen(7);
    std::uniform_real_distribution<f32> coord(-1000.0f, 1000.0f);
    f64 magErr = 0, invErr = 0, normErr = 0, mag2Err = 0;
    for (int i = 0; i < 200000; ++i) {
        Vec3_t v = {coord(gen), coord(gen), coord(gen)};
        // Widened before multiplying, so the reference carries almost no rounding and the
        // difference measures the float function alone.
        f64 len = std::sqrt(f64(v.vx) * v.vx + f64(v.vy) * v.vy + f64(v.vz) * v.vz);
        magErr = std::max(magErr, std::fabs(Vec3Magnitude(&v) - len) / len);
        // A perfect inverse times the length is 1, so the distance from 1 is already a relative
        // error.
        invErr = std::max(invErr, std::fabs(Vec3InvMagnitude(&v) * len - 1));
        Vec3_t n;
        Vec3Normalize(&n, &v);
        normErr = std::max(normErr,
                           std::fabs(std::sqrt(f64(n.vx) * n.vx + f64(n.vy) * n.vy + f64(n.vz) * n.vz) - 1));
        Vec2_t w = {v.vx, v.vy};
        f64 len2 = std::hypot(f64(w.vx), f64(w.vy));
        mag2Err = std::max(mag2Err, std::fabs(Vec2Magnitude(&w) - len2) / len2);
    }
    // Printed even when the test passes, to show how much margin is left.
    std::printf("worst relative error: Vec3Magnitude %.3g, Vec3InvMagnitude %.3g, Vec3Normalize length %.3g, "
                "Vec2Magnitude %.3g\n",
                magErr, invErr, normErr, mag2Err);
    // Exact square roots: a few units in the last place of a float.
    EXPECT_LT(magErr, 3e-7);
    // 3e-7 is about two and a half times the float epsilon of 1.19e-7.
    EXPECT_LT(invErr, 3e-7);
    EXPECT_LT(normErr, 3e-7);
    EXPECT_LT(mag2Err, 3e-7);
}

} // namespace
