// Curve lists, the polynomial root finder and the nearest point on a
// quadratic Bezier.
#include "Curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct RootCase {
    const char* name;
    std::vector<f32> coeff; // coefficient i multiplies x^i
    f32 start, end;
    bool inclStart, inclEnd;
    s32 count;
    std::vector<f32> roots;
};

TEST(PolynomialRoots, Table) {
    const RootCase cases[] = {
        {"x^2 - 1/4", {-0.25f, 0, 1}, 0, 1, true, true, 1, {0.5f}},
        {"double root (x - 1/2)^2", {0.25f, -1, 1}, 0, 1, true, true, 1, {0.5f}},
        {"two roots", {0.14f, -0.9f, 1}, 0, 1, true, true, 2, {0.2f, 0.7f}},
        {"three roots", {-0.045f, 0.59f, -1.5f, 1}, 0, 1, true, true, 3, {0.1f, 0.5f, 0.9f}},
        {"no real root", {1, 0, 1}, -2, 2, true, true, 0, {}},
        {"roots outside", {0.14f, -0.9f, 1}, 0.8f, 2, true, true, 0, {}},
        {"zero polynomial", {0, 0, 0, 0}, 0, 1, true, true, -1, {}},
        {"non-zero constant", {3}, 0, 1, true, true, 0, {}},
        {"roots on both ends", {0, -1, 1}, 0, 1, true, true, 2, {0, 1}},
        {"ends excluded", {0, -1, 1}, 0, 1, false, false, 0, {}},
        {"vanishing leading terms", {-0.5f, 1, 1e-12f, 0}, 0, 1, true, true, 1, {0.5f}},
        // Linear roots within the tolerance of an included end count, clamped onto it.
        {"just past the end", {-1.0000001f, 1}, 0, 1, true, true, 1, {1}},
        {"just past an excluded end", {-1.0000001f, 1}, 0, 1, true, false, 0, {}},
        {"just before the start", {0.0000001f, 1}, 0, 1, true, true, 1, {0}},
        // A root closer to the start than the tolerance merges with it.
        {"close roots merged", {1e-7f, -0.5000002f, 1}, 0, 1, true, true, 2, {0, 0.5f}},
        // Animation data can hold anything: no root, and no endless refinement.
        {"not a number", {NAN, 1, 1}, 0, 1, true, true, 0, {}},
        {"infinite", {-0.25f, INFINITY, 1}, 0, 1, true, true, 0, {}},
        {"infinite interval", {-0.25f, 0, 1}, 0, INFINITY, true, true, 0, {}},
        {"degree beyond the buffers", std::vector<f32>(23, 1.0f), 0, 1, true, true, 0, {}},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.name);
        f32 roots[32];
        for (f32& r : roots)
            r = -99;
        s32 n = PolynomialCalculateRoots(c.coeff.data(), s32(c.coeff.size()) - 1, c.start, c.inclStart, c.end,
                                         c.inclEnd, roots);
        ASSERT_EQ(n, c.count);
        for (size_t i = 0; i < c.roots.size(); ++i)
            EXPECT_NEAR(roots[i], c.roots[i], 2e-4) << "root " << i;
    }
}

TEST(PolynomialRoots, BrentRefinesABracketedRoot) {
    f32 coeff[] = {-2, 0, 1}; // x^2 - 2
    PolynomialT p = {coeff, 2};
    EXPECT_NEAR(_PolynomialCalculateHornerRoot(1, 2, -1, 2, 0, &p), std::sqrt(2.0f), 1e-6);
    // A bracket end that is not a number never closes in: the refinement is capped.
    EXPECT_TRUE(std::isnan(_PolynomialCalculateHornerRoot(NAN, 2, -1, 2, 0, &p)));
}

TEST(CurveList, HermiteSegmentsAndTheirEnds) {
    SeqHermiteCurve_t segs[] = {
        {0, 0, 0, 7.0f, 1.0f, 0, 0, 2, 10}, // 10 + 2·dt from t = 1
        {1, 0, 0, 5.0f, 3.0f, 0, 0, 0, 0},  // static
        {0, 0, 0, 9.0f, 4.0f, 1, 0, 0, 0},  // dt^3 from t = 4
    };
    SeqCurveList_t list = {SEQ_CURVE_HERMITE, 3, 1.0f, 6.0f, segs};
    const struct {
        f32 t, value;
    } cases[] = {
        {1.0f, 10.0f}, // at the start: the first segment, not the clamp
        {0.99f, 7.0f}, // before the start: the first segment's Value
        {2.5f, 13.0f}, // inside the first segment
        {3.5f, 5.0f},  // static segment
        {6.0f, 8.0f},  // the last segment at the end time
        {6.5f, 9.0f},  // past the end: the last segment's Value
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(CurveListEvaluate(&list, c.t), c.value) << "t " << c.t;

    list.NumCurves = 0;
    EXPECT_EQ(CurveListEvaluate(&list, 2), 0);
    list.NumCurves = 3;
    list.CurveType = 7;
    EXPECT_EQ(CurveListEvaluate(&list, 2), 0);
}

TEST(CurveList, BezierSegments) {
    // Time linear in s (A = 0, B = 1), value 3 + 4·s: 3 + 4·u.
    SeqBezierCurve_t segs[] = {
        {0, 0, 0, -1.0f, 2.0f, 4.0f, 0, 1, 0, 0, 3, 4, 0, 0},
        {0, 1, 0, 42.0f, 4.0f, 8.0f, 0, 1, 0, 0, 0, 0, 0, 0}, // step
    };
    SeqCurveList_t list = {SEQ_CURVE_BEZIER, 2, 2.0f, 8.0f, segs};
    EXPECT_NEAR(CurveListEvaluate(&list, 2.0f), 3.0f, 1e-5);
    EXPECT_NEAR(CurveListEvaluate(&list, 3.0f), 5.0f, 1e-5);
    EXPECT_NEAR(CurveListEvaluate(&list, 3.9f), 3.0f + 4.0f * 0.95f, 1e-4);
    EXPECT_EQ(CurveListEvaluate(&list, 5.0f), 42.0f);
    EXPECT_EQ(CurveListEvaluate(&list, 1.0f), -1.0f);

    // Time as a cubic in s: u = s^3, so s = cbrt(u); value s.
    EXPECT_NEAR(CurveListCalculateBezier(0.125f * 10, 0, 10, 0, 0, 0, 1, 0, 1, 0, 0), 0.5f, 1e-4);
    EXPECT_EQ(CurveListCalculateBezier(-1, 0, 10, 0, 0, 0, 1, 0, 1, 0, 0), 0);
    EXPECT_NEAR(CurveListCalculateBezier(11, 0, 10, 0, 0, 0, 1, 0, 1, 0, 0), 1, 1e-5);
    // Data with no single root in [0, 1] gives the value at s = 0.
    EXPECT_EQ(CurveListCalculateBezier(5, 0, 10, 0, 0, 0, 0, 6, 1, 0, 0), 6);
    EXPECT_EQ(CurveListCalculateBezier(5, 0, 10, NAN, 1, 0, 0, 6, 1, 0, 0), 6);
}

struct BezierCase {
    const char* name;
    Vec3_t cv[3];
    Vec4_t point;
    f32 t;
    Vec3_t nearest;
    f32 inOut;
    f32 tolT = 2e-3f, tolPos = 0.1f; // the iteration stops within 1/12 along a forward secant
};

const Vec3_t kStraight[3] = {{0, 0, 0}, {50, 0, 0}, {100, 0, 0}};

TEST(BezierNearestPoint, Table) {
    const BezierCase cases[] = {
        {"right of travel", {kStraight[0], kStraight[1], kStraight[2]}, {25, -3, 0, 9}, 0.25f, {25, 0, 0}, 3},
        {"left of travel", {kStraight[0], kStraight[1], kStraight[2]}, {60, 2, 0, 0}, 0.6f, {60, 0, 0}, -2},
        {"before the start", {kStraight[0], kStraight[1], kStraight[2]}, {-20, 0, 0, 0}, 0, {0, 0, 0}, 0},
        {"past the end", {kStraight[0], kStraight[1], kStraight[2]}, {130, 4, 0, 0}, 1, {100, 0, 0}, -4},
        {"Z of the point ignored",
         {kStraight[0], kStraight[1], kStraight[2]},
         {25, -3, 500, 0},
         0.25f,
         {25, 0, 0},
         3},
        {"Z of the curve kept", {{0, 0, 0}, {50, 0, 10}, {100, 0, 20}}, {25, -3, 0, 0}, 0.25f, {25, 0, 5}, 3},
        {"arch, inside",
         {{0, 0, 0}, {50, 50, 0}, {100, 0, 0}},
         {50, 10, 0, 0},
         0.5f,
         {50, 25, 0},
         15,
         0.015f,
         1.5f},
        {"arch, outside",
         {{0, 0, 0}, {50, 50, 0}, {100, 0, 0}},
         {50, 40, 0, 0},
         0.5f,
         {50, 25, 0},
         -15,
         0.015f,
         1.5f},
    };
    for (const BezierCase& c : cases) {
        SCOPED_TRACE(c.name);
        Vec4_t nearest = {9, 9, 9, 9};
        f32 t = -1;
        f32 inOut = LLBezierNearestPoint(&c.point, c.cv, nullptr, &nearest, &t);
        EXPECT_NEAR(t, c.t, c.tolT);
        EXPECT_NEAR(nearest.vx, c.nearest.vx, c.tolPos);
        EXPECT_NEAR(nearest.vy, c.nearest.vy, c.tolPos);
        EXPECT_NEAR(nearest.vz, c.nearest.vz, c.tolPos);
        EXPECT_EQ(nearest.vw, 0);
        EXPECT_NEAR(inOut, c.inOut, 0.1);
    }
}

TEST(BezierNearestPoint, SearchFallbackAgrees) {
    const Vec3_t arch[3] = {{0, 0, 0}, {50, 50, 0}, {100, 0, 0}};
    const Vec4_t point = {50, 40, 0, 0};
    Vec4_t nearest;
    f32 t;
    // It ends on a bracket end once the probes are within 1/24 of each other.
    f32 inOut = _LLBezierNearestPointSearch(&point, arch, 1.0f / 24.0f, &nearest, &t);
    EXPECT_NEAR(t, 0.5f, 3e-3);
    EXPECT_NEAR(nearest.vy, 25, 0.01);
    EXPECT_NEAR(inOut, -15, 0.01);

    inOut = _LLBezierNearestPointSearch(&point, kStraight, 1.0f / 24.0f, &nearest, &t);
    EXPECT_NEAR(t, 0.5f, 3e-3);
    EXPECT_NEAR(inOut, -40, 0.01);
}

TEST(BezierNearestPoint, NonFiniteControlPointsEnd) {
    const Vec3_t bad[3] = {{0, 0, 0}, {NAN, 0, 0}, {100, 0, 0}};
    const Vec4_t point = {25, -3, 0, 0};
    Vec4_t nearest;
    f32 t = -1;
    LLBezierNearestPoint(&point, bad, nullptr, &nearest, &t); // returns, whatever it finds
    EXPECT_GE(t, 0);
    EXPECT_LE(t, 1);
}

} // namespace
