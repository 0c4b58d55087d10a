// Single-precision maths: the square roots, the NaN and signed-zero rules of
// the selection helpers, matrix composition and inversion, boxes.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "qk/math/fpu/fpu.h"
#include "qk/math/fpu/invsqrt4.h"

using namespace qk::math::fpu;
typedef Vector3Template<float> V3;
typedef Matrix44AffineTemplate<float> M44;
// An empty type is enough for the box's third parameter in all the box calls made here.
struct NoPolicy {};
typedef AABBoxTemplate<M44, V3, NoPolicy> Box;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// NaN is unequal even to itself, so an expected NaN is tested with isnan and takes no part in the
// tolerance or sign checks.
void ExpectSameFloat(float expected, float actual, const char* what) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what << " gave " << actual;
    } else {
        // The tolerance is absolute up to magnitude 1 and relative above it: an expected 0.5
        // allows 1e-6, an expected 2 allows 2e-6.
        EXPECT_NEAR(expected, actual, 1e-6f * std::fmax(1.0f, std::fabs(expected))) << what;
        // Zero and minus zero are equal to EXPECT_NEAR, so the sign bit is compared on its own;
        // this is what holds Sqrt(-0) to plus zero.
        EXPECT_EQ(std::signbit(expected), std::signbit(actual)) << what << " sign";
    }
}

// A tol of 0 asks for equal values, though zeros of either sign still match. A NaN on either side
// fails at any tolerance.
void ExpectNearV3(const V3& e, const V3& a, float tol = 1e-5f) {
    EXPECT_NEAR(e.x, a.x, tol);
    EXPECT_NEAR(e.y, a.y, tol);
    EXPECT_NEAR(e.z, a.z, tol);
}

void ExpectNearM44(const M44& e, const M44& a, float tol = 1e-5f) {
    ExpectNearV3(e.xAxis, a.xAxis, tol);
    ExpectNearV3(e.yAxis, a.yAxis, tol);
    ExpectNearV3(e.zAxis, a.zAxis, tol);
    ExpectNearV3(e.wAxis, a.wAxis, tol);
}

// Each axis argument is the image of that basis vector, so a positive angle turns x towards y: 90
// degrees gives xAxis (0, 1, 0) and yAxis (-1, 0, 0), up to rounding. The translation is added
// after the turn.
M44 RotationZ(float degrees, const V3& translation) {
    const float r = degrees * 3.14159265f / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    return M44(V3(c, s, 0), V3(-s, c, 0), V3(0, 0, 1), translation);
}

} // namespace

// Operand order is part of the contract for NaN: Min(2, NaN) is 2 but Min(NaN, 2) is NaN, and on
// vectors Max(NaN, 3) gives 3 where Min(NaN, 3) gives NaN. A mask of minus zero picks the first
// choice and a NaN mask the second. Rewriting a helper with its comparison turned round can break
// these rows while ordinary numbers still pass.
TEST(FpuScalar, NaNAndSignedZeroTable) {
    const float negZero = -0.0f;
    struct Case {
        const char* what;
        std::function<float()> f;
        float expected;
    } cases[] = {
        {"Sqrt(4)", [] { return Sqrt(4.0f); }, 2.0f},
        {"Sqrt(2)", [] { return Sqrt(2.0f); }, std::sqrt(2.0f)},
        {"Sqrt(1e-40) (subnormal)", [] { return Sqrt(1e-40f); }, std::sqrt(1e-40f)},
        {"Sqrt(0)", [] { return Sqrt(0.0f); }, 0.0f},
        {"Sqrt(-0)", [=] { return Sqrt(negZero); }, 0.0f},
        {"Sqrt(-4)", [] { return Sqrt(-4.0f); }, 0.0f},
        {"Sqrt(NaN)", [] { return Sqrt(kNaN); }, kNaN},
        {"InvSqrt(4)", [] { return InvSqrt(4.0f); }, 0.5f},
        {"InvSqrt(0)", [] { return InvSqrt(0.0f); }, kNaN},
        {"InvSqrt(-1)", [] { return InvSqrt(-1.0f); }, kNaN},
        {"Magnitude(0,0,0)", [] { return Magnitude(V3(0, 0, 0)); }, 0.0f},
        {"SgnNonZero(0)", [] { return SgnNonZero(0.0f); }, 1.0f},
        {"SgnNonZero(-0)", [=] { return SgnNonZero(negZero); }, 1.0f},
        {"SgnNonZero(-1e-30)", [] { return SgnNonZero(-1e-30f); }, -1.0f},
        {"SgnNonZero(NaN)", [] { return SgnNonZero(kNaN); }, -1.0f},
        {"Min(2, NaN)", [] { return Min(2.0f, kNaN); }, 2.0f},
        {"Min(NaN, 2)", [] { return Min(kNaN, 2.0f); }, kNaN},
        {"Select(CompLessThan(1, 2), 10, 20)", [] { return Select(CompLessThan(1.0f, 2.0f), 10.0f, 20.0f); },
         10.0f},
        {"Select(CompLessThan(2, 2), 10, 20)", [] { return Select(CompLessThan(2.0f, 2.0f), 10.0f, 20.0f); },
         20.0f},
        {"Select(mask -0, 10, 20)", [=] { return Select(MaskScalarTemplate<float>(negZero), 10.0f, 20.0f); },
         10.0f},
        {"Select(mask NaN, 10, 20)", [] { return Select(MaskScalarTemplate<float>(kNaN), 10.0f, 20.0f); },
         20.0f},
        {"Max(NaN, 3).x on vectors", [] { return Max(V3(kNaN, 0, 0), V3(3, 0, 0)).x; }, 3.0f},
        {"Min(NaN, 3).x on vectors", [] { return Min(V3(kNaN, 0, 0), V3(3, 0, 0)).x; }, kNaN},
    };
    for (const Case& c : cases)
        ExpectSameFloat(c.expected, c.f(), c.what);
}

// Four reciprocal roots at once are each lane's scalar InvSqrt, bit for bit,
// zeros, tiny, huge, infinite, negative and NaN inputs included.
TEST(FpuScalar, InvSqrtFourAtOnceMatchesOneAtATime) {
    const float inf = std::numeric_limits<float>::infinity();
    // The sixteen inputs fill four whole groups. Keep the count a multiple of four, since the loop
    // stops before a partial group and would leave its values untested. The last group puts -1 and
    // NaN beside ordinary numbers, so a special lane must not disturb its neighbours.
    const float inputs[] = {1.0f,   2.0f,  0.25f,          3.0f, 0.0f,  -0.0f, 1e-45f, 1.1754944e-38f,
                            1e-20f, 1e20f, 3.4028235e+38f, inf,  -1.0f, kNaN,  0.001f, 12345.678f};
    for (size_t at = 0; at + 4 <= sizeof inputs / sizeof inputs[0]; at += 4) {
        float four[4];
        InvSqrt4(inputs + at, four);
        for (int i = 0; i < 4; ++i) {
            const float one = InvSqrt(inputs[at + i]);
            // NaNs can differ in their bits, so here only being NaN counts. Other results go
            // through memcmp, which tells zero from minus zero and catches a difference in the
            // last bit.
            if (std::isnan(one))
                EXPECT_TRUE(std::isnan(four[i])) << inputs[at + i];
            else
                EXPECT_EQ(0, std::memcmp(&one, &four[i], sizeof one)) << inputs[at + i];
        }
    }
}

TEST(FpuVector, NormalizeAndOperators) {
    ExpectNearV3(V3(0.6f, 0, 0.8f), Normalize(V3(3, 0, 4)));
    // The zero vector has no direction, and the expected answer is NaN in all three components,
    // not a zero vector.
    const V3 z = Normalize(V3(0, 0, 0));
    EXPECT_TRUE(std::isnan(z.x) && std::isnan(z.y) && std::isnan(z.z));
    ExpectNearV3(V3(-3, 6, -3), Cross(V3(1, 2, 3), V3(4, 5, 6)));
    ExpectNearV3(V3(0.5f, 1, 1.5f), V3(1, 2, 3) / 2.0f);
    // Select takes all three components from one side.
    const V3 s = Select(CompLessThan(1.0f, 2.0f), V3(1, 2, 3), V3(4, 5, 6));
    ExpectNearV3(V3(1, 2, 3), s, 0);
}

TEST(FpuMatrix, CompositionAppliesFirstOperandFirst) {
    const M44 id = GetMatrix44Affine_Identity();
    const M44 a = RotationZ(30, V3(1, 2, 3));
    const M44 b = RotationZ(-75, V3(-4, 0.5f, 2));
    // Multiplying by the identity must bring no rounding at all, hence the tolerance of 0 on both
    // sides.
    ExpectNearM44(a, Mult(a, id), 0);
    ExpectNearM44(a, Mult(id, a), 0);
    const V3 p(0.3f, -2, 5);
    // Going through a and then b must equal one step through a * b. The two routes round
    // differently, so this check keeps the default tolerance.
    ExpectNearV3(TransformPoint(TransformPoint(p, a), b), TransformPoint(p, a * b));
    const M44 shift(V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), V3(9, 9, 9));
    // A vector ignores wAxis while a point adds it, so the same shift leaves p alone here and
    // moves it by 9 on each axis below.
    ExpectNearV3(p, TransformVector(p, shift), 0);
    ExpectNearV3(p + V3(9, 9, 9), TransformPoint(p, shift), 0);
}

TEST(FpuMatrix, TransformPointsCountAndInPlace) {
    const M44 m = RotationZ(90, V3(1, 0, 0));
    V3 pts[2] = {V3(1, 0, 0), V3(0, 1, 0)};
    V3 out[2] = {V3(7, 7, 7), V3(7, 7, 7)};
    // Counts of 0 and -1 must write nothing; the 7s in out are there to show a stray write.
    TransformPoints(pts, 0, m, out);
    TransformPoints(pts, -1, m, out);
    ExpectNearV3(V3(7, 7, 7), out[0], 0);
    // Source and destination are the same array, so a point must be read in full before it is
    // overwritten. (1, 0, 0) turns to (0, 1, 0) and shifts to (1, 1, 0); (0, 1, 0) turns to (-1,
    // 0, 0) and shifts to the origin.
    TransformPoints(pts, 2, m, pts);
    ExpectNearV3(V3(1, 1, 0), pts[0]);
    ExpectNearV3(V3(0, 0, 0), pts[1]);
}

TEST(FpuMatrix, OrthonormalInverseRoundTrips) {
    const M44 id = GetMatrix44Affine_Identity();
    // 90 degrees about y, then a translation (1, 2, 3); and a general rotation.
    const M44 cases[] = {
        M44(V3(0, 0, -1), V3(0, 1, 0), V3(1, 0, 0), V3(1, 2, 3)),
        Mult(RotationZ(37, V3(0, 0, 0)),
             M44(V3(1, 0, 0), V3(0, 0.6f, 0.8f), V3(0, -0.8f, 0.6f), V3(-5, 4, 0.25f))),
    };
    for (const M44& m : cases) {
        // The inverse relies on unit, mutually perpendicular axes, which both cases have: 0.6 and
        // 0.8 square to 0.36 + 0.64 = 1. A new case with scale or shear would break that
        // precondition.
        const M44 inv = InverseOfMatrixWithOrthonormal3x3(m);
        ExpectNearM44(id, Mult(m, inv));
        ExpectNearM44(id, Mult(inv, m));
    }
}

TEST(FpuBox, OverlapIsClosedAndNaNFails) {
    const Box a(V3(0, 0, 0), V3(1, 1, 1));
    struct Case {
        Box b;
        unsigned expected;
    } cases[] = {
        {Box(V3(1, 0, 0), V3(2, 1, 1)), 1}, // shares the face x = 1
        {Box(V3(1, 1, 1), V3(2, 2, 2)), 1}, // shares a corner
        {Box(V3(0.2f, 0.2f, 0.2f), V3(0.5f, 0.5f, 0.5f)), 1},
        {Box(V3(1.0001f, 0, 0), V3(2, 1, 1)), 0},
        {Box(V3(0, 0, -2), V3(1, 1, -0.0001f)), 0},
        {Box(V3(0, kNaN, 0), V3(1, 1, 1)), 0},
    };
    for (const Case& c : cases) {
        // Overlap is asked both ways round, so touching faces, small gaps and the NaN bound must
        // give the same answer whichever box is the caller.
        EXPECT_EQ(c.expected, a.Overlaps(c.b));
        EXPECT_EQ(c.expected, c.b.Overlaps(a));
    }
}

TEST(FpuBox, TransformIsTightAroundRotatedBox) {
    const Box box(V3(-1, -1, -1), V3(1, 1, 1));
    // A null matrix stands for no transform and must return the bounds unchanged.
    const Box t = box.Transform(nullptr);
    ExpectNearV3(box.m_min, t.m_min, 0);
    const M44 m = RotationZ(45, V3(10, 0, 0));
    const Box r = box.Transform(&m);
    const float s2 = std::sqrt(2.0f);
    // Each half extent in x and y becomes |cos 45| + |sin 45| = 0.7071 + 0.7071 = sqrt(2), while z
    // keeps 1. Around the moved centre, x runs from about 8.586 to 11.414.
    ExpectNearV3(V3(10 - s2, -s2, -1), r.m_min);
    ExpectNearV3(V3(10 + s2, s2, 1), r.m_max);
}
