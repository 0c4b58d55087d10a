// The cylinder volume: bounds, the instance and its features, the thin and fat
// segment tests, and the torus test with its quartic root finder.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "volume_fixtures.h"

using namespace qk::collision;
using namespace fixtures;

namespace {

// The sine and cosine of 45 degrees, used below both as unit-vector components and as corners of
// the eight-sided end face.
const float kC = 0.70710678f;

// Axis along world x: the cylinder turned a quarter about y.
Matrix44 AlongX(const Vector3& centre) {
    // The first three arguments are the world directions of the local x, y and z axes. The
    // cylinder's axis is local z, so the third one is world x; the first is -z because x cross y
    // must still give z for a proper rotation.
    return Matrix44(Vector3(0, 0, -1), Vector3(0, 1, 0), Vector3(1, 0, 0), centre);
}

} // namespace

TEST(CylinderVolume, LineSegments) {
    // The grown rim is a torus tube around the circle of radius 1 at z = 1. At x = 1.2 the line is
    // 0.2 outside the tube's centre, so a tube of 0.5 is met at height sqrt(0.25 - 0.04) =
    // sqrt(0.21) above z = 1. The next three values come from the same triangle with another tube
    // radius or another known coordinate.
    const float rim = 1 + std::sqrt(0.21f);         // major 1, minor 0.5, at x = 1.2
    const float rimFat = 1 + std::sqrt(0.5225f);    // minor 0.75, at x = 1.2
    const float sideRim = 1 + std::sqrt(0.16f);     // minor 0.5, at z = 1.3
    const float cornerRim = 1 + std::sqrt(0.0475f); // minor 0.5, at z = 1.45
    // The unit normal for the fat case, from the tube's centre (1, 0, 1) to the segment's point at
    // distance 0.75. That distance is the rim's 0.5 plus the segment's fatness of 0.25.
    const Vector3 rimFatN = Vector3(0.2f, 0, rimFat - 1) * (1 / 0.75f);
    struct Case {
        const char* what;
        Matrix44 transform;
        // The radius grows the cylinder itself, while fatness thickens the segment. Both delay or
        // advance the hit alike, but the reported position stays on the cylinder's surface: with
        // fatness 0.5 alone the segment stops at x = 1.5 and the position is (1, 0, 0).
        float radius, fatness;
        Vector3 pt1, pt2;
        bool hit;
        // The fraction of the way from pt1 to pt2. A segment that starts inside reports 0 with pt1
        // as the position, and the normal then depends on the zone: radial in the core or side,
        // along the axis over the end disc, away from the tube's centre at the rim, and zero on
        // the axis itself.
        float lineParam;
        Vector3 position, normal;
    } cases[] = {
        // clang-format off
        // The bare core.
        {"end face", Identity(), 0, 0, {0, 0, 3}, {0, 0, -3}, true, 1 / 3.0f, {0, 0, 1}, {0, 0, 1}},
        {"bottom face", Identity(), 0, 0, {0.5f, 0, -3}, {0.5f, 0, 3}, true, 1 / 3.0f, {0.5f, 0, -1}, {0, 0, -1}},
        {"side", Identity(), 0, 0, {3, 0, 0}, {-3, 0, 0}, true, 1 / 3.0f, {1, 0, 0}, {1, 0, 0}},
        {"past the top plane into the side", Identity(), 0, 0, {2, 0, 2}, {0, 0, -2}, true, 0.5f, {1, 0, 0}, {1, 0, 0}},
        {"both ends above", Identity(), 0, 0, {0.5f, 0, 3}, {0.5f, 0, 2}, false, 0, {}, {}},
        {"moving away", Identity(), 0, 0, {3, 0, 0}, {5, 0, 0}, false, 0, {}, {}},
        {"passes beside", Identity(), 0, 0, {3, 1.5f, 0}, {-3, 1.5f, 0}, false, 0, {}, {}},
        {"start inside", Identity(), 0, 0, {0.5f, 0, 0}, {0.5f, 0, -5}, true, 0, {0.5f, 0, 0}, {1, 0, 0}},
        {"start on the axis", Identity(), 0, 0, {0, 0, 0}, {3, 0, 0}, true, 0, {0, 0, 0}, {0, 0, 0}},
        {"placed", Translation({5, 0, 0}), 0, 0, {8, 0, 0}, {2, 0, 0}, true, 1 / 3.0f, {6, 0, 0}, {1, 0, 0}},
        {"placed, reversed", Translation({5, 0, 0}), 0, 0, {2, 0, 0}, {8, 0, 0}, true, 1 / 3.0f, {4, 0, 0}, {-1, 0, 0}},
        {"turned", AlongX({0, 0, 0}), 0, 0, {0, 0, 5}, {0, 0, -5}, true, 0.4f, {0, 0, 1}, {0, 0, 1}},
        // Grown by 0.5: flat ends, straight side, torus rims.
        {"grown end face", Identity(), 0.5f, 0, {0, 0, 3}, {0, 0, -3}, true, 0.25f, {0, 0, 1.5f}, {0, 0, 1}},
        {"grown bottom face", Identity(), 0.5f, 0, {0, 0, -3}, {0, 0, 3}, true, 0.25f, {0, 0, -1.5f}, {0, 0, -1}},
        {"grown side", Identity(), 0.5f, 0, {3, 0, 0}, {-3, 0, 0}, true, 0.25f, {1.5f, 0, 0}, {1, 0, 0}},
        {"rim from above", Identity(), 0.5f, 0, {1.2f, 0, 3}, {1.2f, 0, -3}, true, (3 - rim) / 6, {1.2f, 0, rim}, Vector3(0.2f, 0, rim - 1) * 2.0f},
        {"rim, fat segment", Identity(), 0.5f, 0.25f, {1.2f, 0, 3}, {1.2f, 0, -3}, true, (3 - rimFat) / 6, Vector3(1.2f, 0, rimFat) - rimFatN * 0.25f, rimFatN},
        {"rim from the side", Identity(), 0.5f, 0, {3, 0, 1.3f}, {-3, 0, 1.3f}, true, (3 - sideRim) / 6, {sideRim, 0, 1.3f}, {0.8f, 0, 0.6f}},
        {"rim from the corner outside it", Identity(), 0.5f, 0, {1.45f, 0, 1.45f}, {0, 0, 1.45f}, true, (1.45f - cornerRim) / 1.45f, {cornerRim, 0, 1.45f}, Vector3(cornerRim - 1, 0, 0.45f) * 2.0f},
        {"fatness alone", Identity(), 0, 0.5f, {3, 0, 0}, {-3, 0, 0}, true, 0.25f, {1, 0, 0}, {1, 0, 0}},
        {"start inside the grown side", Identity(), 0.5f, 0, {1.3f, 0, 0}, {3, 0, 1}, true, 0, {1.3f, 0, 0}, {1, 0, 0}},
        {"start inside the core, grown", Identity(), 0.5f, 0, {0.5f, 0, 0}, {0.5f, 0, -5}, true, 0, {0.5f, 0, 0}, {1, 0, 0}},
        {"start over the end disc", Identity(), 0.5f, 0, {0.2f, 0, 1.3f}, {0.2f, 0, 5}, true, 0, {0.2f, 0, 1.3f}, {0, 0, 1}},
        {"start in the rim's tube", Identity(), 0.5f, 0, {1.2f, 0, -1.2f}, {1.2f, 0, -5}, true, 0, {1.2f, 0, -1.2f}, {kC, 0, -kC}},
        // A thin rim (0.05) passed 0.0015 outside, and cut 0.002 inside, at 45 degrees.
        {"grazes a thin rim", Identity(), 0.05f, 0, {0.536416054f, 0, 1.53641605f}, {1.53641605f, 0, 0.536416054f}, false, 0, {}, {}},
        {"clips a thin rim", Identity(), 0.05f, 0, {0.5339411f, 0, 1.5339411f}, {1.5339411f, 0, 0.5339411f}, true, 0.490101f, {1.0240416f, 0, 1.0438406f}, {0.480832f, 0, 0.876812f}},
        {"wide of the grown side", Identity(), 0.5f, 0, {2, 0, 3}, {2, 0, -3}, false, 0, {}, {}},
        {"stops short of the rim", Identity(), 0.5f, 0, {1.2f, 0, 3}, {1.2f, 0, 1.48f}, false, 0, {}, {}},
        {"rim root behind the start", Identity(), 0.5f, 0, {1.45f, 0, 1.45f}, {2, 0, 1.45f}, false, 0, {}, {}},
        {"zero length outside", Identity(), 0.5f, 0, {3, 0, 0}, {3, 0, 0}, false, 0, {}, {}},
        {"shrunk below nothing", Identity(), 0, -0.5f, {3, 0, 0}, {-3, 0, 0}, false, 0, {}, {}},
        // clang-format on
    };
    for (const Case& c : cases) {
        // Half height and core radius are both 1, so the rows differ only in placement, growth and
        // fatness.
        const Volume v = Cylinder(c.transform, 1, 1, c.radius);
        VolumeLineSegIntersectResult r{};
        const u32 hit = v.LineSegIntersect(c.pt1, c.pt2, nullptr, r, c.fatness);
        EXPECT_EQ(c.hit ? 1u : 0u, hit) << c.what;
        // The volume pointer is filled in on a miss as well, so this check stands before the early
        // continue.
        EXPECT_EQ(&v, r.v) << c.what;
        // Miss rows carry empty position and normal columns, which must not be compared. If a hit
        // is expected but absent, the check above has already failed and the result fields mean
        // nothing.
        if (!c.hit || !hit) continue;
        EXPECT_NEAR(c.lineParam, r.lineParam, 2e-4f) << c.what;
        ExpectNear(c.position, r.position, 2e-4f, c.what);
        ExpectNear(c.normal, r.normal, 2e-4f, c.what);
    }
    // Placed by tm as well as its own transform.
    const Volume v = Cylinder(Translation(Vector3(5, 0, 0)), 1, 1, 0.5f);
    // The two placements add up to a centre of (5, 10, 0). The segment coming down the axis from z
    // = 3 must meet the grown end at 1 + 0.5 = 1.5.
    const Matrix44 tm = Translation(Vector3(0, 10, 0));
    VolumeLineSegIntersectResult r{};
    ASSERT_EQ(1u, v.LineSegIntersect(Vector3(5, 10, 3), Vector3(5, 10, -3), &tm, r, 0));
    ExpectNear(Vector3(5, 10, 1.5f), r.position, 1e-5f, "placed by tm");
}

// Starts on the grown end plane, hits through the rim zone's corner circle,
// and a rim large enough that the quartic's raw residual says nothing.
TEST(CylinderVolume, RimBoundarySegments) {
    struct Case {
        const char* what;
        // Half height, core radius and growth. The tube's centre circle has the core radius and
        // lies at height hh, and the tube's own radius is the growth. In the second row the
        // segment's midpoint is (-3, 0, -2), exactly where the grown side (2 + 1) meets the grown
        // end plane (1 + 1), yet the surface is only reached later, at 0.508891.
        float hh, innerRadius, radius;
        Vector3 pt1, pt2;
        float lineParam;
        Vector3 normal;
    } cases[] = {
        {"start on the grown end plane over the rim",
         1,
         1,
         1,
         {1.5f, 0, 2},
         {1.5f, 0, -2},
         0.033494f,
         {0.5f, 0, 0.866025f}},
        {"through the rim zone's corner circle",
         1,
         2,
         1,
         {-18, 0, -20},
         {12, 0, 16},
         0.508891f,
         {-0.733270f, 0, -0.679924f}},
        {"a large rim", 1, 3, 8, {-20, 0, -12}, {12, 0, 0}, 0.381946f, {-0.597216f, 0, -0.802081f}},
    };
    for (const Case& c : cases) {
        const Volume v = Cylinder(Identity(), c.hh, c.innerRadius, c.radius);
        VolumeLineSegIntersectResult r{};
        ASSERT_EQ(1u, v.LineSegIntersect(c.pt1, c.pt2, nullptr, r, 0)) << c.what;
        EXPECT_NEAR(c.lineParam, r.lineParam, 2e-5f) << c.what;
        // With no fatness the contact lies on the segment, so its position follows from the
        // parameter. The looser 1e-3 below allows for length: the second segment is about 47 long,
        // and 2e-5 of that is already 9e-4.
        const Vector3 at = c.pt1 + (c.pt2 - c.pt1) * c.lineParam;
        ExpectNear(at, r.position, 1e-3f, c.what);
        ExpectNear(c.normal, r.normal, 2e-4f, c.what);
    }
}

TEST(CylinderVolume, TorusAndQuartic) {
    struct QuarticCase {
        const char* what;
        // Coefficients run from the constant term upwards: (t - 2)(t^3 + 1) = t^4 - 2t^3 + t - 2
        // is stored as -2, 1, 0, -2, 1.
        float c[5];
        u32 result;
        float root;
    } quartics[] = {
        {"linear, two steps", {-1, 1, 0, 0, 0}, 1, 1},
        {"flat start: the first step is not finite", {-1, 0, 1, 0, 0}, 0, 0},
        {"(t - 2)(t^3 + 1)", {-2, 1, 0, -2, 1}, 1, 2},
        {"no real root", {1, 1, 0, 0, 1}, 0, 0},
    };
    for (QuarticCase& q : quartics) {
        // A value that no row expects, so a solver that reports a root without writing it fails.
        // On a reported failure the root is not looked at.
        float root = -7;
        EXPECT_EQ(q.result, SolveQuarticRoots(q.c, root)) << q.what;
        if (q.result) {
            EXPECT_NEAR(q.root, root, 1e-5f) << q.what;
        }
    }

    struct TorusCase {
        const char* what;
        // The start is relative to the torus centre, with the torus axis along z, and t counts in
        // units of delta. The second row is the line of "rim root behind the start" above, lowered
        // by the half height of 1.
        Vector3 start, delta;
        s32 result;
        float t;
    } tori[] = {
        {"down onto the tube", {1.2f, 0, 1}, {0, 0, -1}, 1, 1 - std::sqrt(0.21f)},
        {"the root Newton reaches may lie behind",
         {1.45f, 0, 0.45f},
         {0.55f, 0, 0},
         1,
         (std::sqrt(0.0475f) - 0.45f) / 0.55f},
        {"far away", {5, 0, 5}, {1, 0, 0}, 0, 0},
    };
    for (const TorusCase& c : tori) {
        float t = -7;
        EXPECT_EQ(c.result, qkcTorusLineSegIntersect(t, c.start, c.delta, 1, 0.5f)) << c.what;
        // The parameter is compared on misses too, so a miss must set it to 0. The second row
        // expects a hit with t of about -0.42: the torus test does not reject roots outside the
        // segment, so its caller has to.
        EXPECT_NEAR(c.t, t, 1e-4f) << c.what;
    }
}

TEST(CylinderVolume, BoundsAndInstance) {
    struct Case {
        const char* what;
        Matrix44 transform;
        float hh, radius;
        // With tight 0 the box is a cube around the bounding sphere, the same size whatever the
        // rotation; with tight 1 it follows the turned cylinder. For half height 2, core radius 1
        // and growth 0.5 the cube's half side is sqrt(2.5^2 + 1.5^2) = sqrt(8.5), against 2.5 by
        // 1.5 by 1.5 when snug.
        u32 tight;
        Vector3 extent;
    } cases[] = {
        {"sphere cube", Identity(), 1, 0, 0, {std::sqrt(2.0f), std::sqrt(2.0f), std::sqrt(2.0f)}},
        {"snug", Identity(), 1, 0, 1, {1, 1, 1}},
        {"snug along x, grown", AlongX({5, 0, 0}), 2, 0.5f, 1, {2.5f, 1.5f, 1.5f}},
        {"cube along x, grown",
         AlongX({5, 0, 0}),
         2,
         0.5f,
         0,
         {std::sqrt(8.5f), std::sqrt(8.5f), std::sqrt(8.5f)}},
    };
    for (const Case& c : cases) {
        const Volume v = Cylinder(c.transform, c.hh, 1, c.radius);
        AABBox b;
        EXPECT_EQ(1u, v.GetBBox(nullptr, c.tight, b)) << c.what;
        ExpectNear(c.transform.wAxis - c.extent, b.m_min, 1e-5f, c.what);
        ExpectNear(c.transform.wAxis + c.extent, b.m_max, 1e-5f, c.what);
    }
    Volume v = Cylinder(AlongX(Vector3(5, 0, 0)), 2, 1, 0.5f);
    // The core's own extent: no rounding, no turn.
    ExpectNear(Vector3(2, 2, 4), v.GetBBoxDiag(), 0, "diag");
    Feature f;
    // Asked directly, the volume answers a sideways direction with its axis segment, from x = 5 +
    // 2 down to 3. The instance's method, tested further below, gives a line on the core's side
    // instead.
    ASSERT_EQ(1u, v.vTable->getMaximumFeature(v, 1, Vector3(0, 1, 0), f));
    ASSERT_EQ(1, f.numedges);
    ExpectNear(Vector3(7, 0, 0), f.edges[0].base, 1e-6f, "axis top");
    ExpectNear(Vector3(-1, 0, 0), f.edges[0].dir, 1e-6f, "axis down");
    EXPECT_NEAR(4.0f, f.edges[0].length, 1e-6f);

    const Matrix44 tm = Translation(Vector3(0, 1, 0));
    GPInstance g;
    // Filled with junk first, so that a field the creation leaves unset shows up instead of
    // passing as a lucky zero.
    std::memset(&g, 0xCD, sizeof g);
    ASSERT_EQ(1u, v.CreateGPInstance(g, &tm));
    EXPECT_EQ(GPInstance::CYLINDER, g.Type());
    EXPECT_EQ(1, g.mNumFaceNormals);
    EXPECT_EQ(1, g.mNumEdgeDirections);
    // The growth travels separately as fatness. Half height and radius below are those of the
    // core, and so are the intervals.
    EXPECT_EQ(0.5f, g.mFatness);
    EXPECT_EQ(reinterpret_cast<uptr>(&v), g.mVolumeTag);
    EXPECT_EQ(GPInstance::sVolumeMethods[5].mGetInterval, g.mVolumeMethods.mGetInterval);
    ExpectNear(Vector3(5, 1, 0), g.Pos(), 0, "centre");
    ExpectNear(Vector3(1, 0, 0), GPCylinder::Axis(g), 0, "axis");
    // Only one face normal is counted, the axis, but the other two rows of the frame are stored
    // behind it, y before x.
    ExpectNear(Vector3(0, 1, 0), g.FaceNormal(1), 0, "y row");
    ExpectNear(Vector3(0, 0, -1), g.FaceNormal(2), 0, "x row");
    EXPECT_EQ(2.0f, GPCylinder::HalfHeight(g));
    EXPECT_EQ(1.0f, GPCylinder::Radius(g));

    // Intervals of the core: [-ri, ri] across, [-h, h] along, about the centre.
    const Vector3 dirs[3] = {Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(kC, kC, 0)};
    Interval iv[3];
    g.mVolumeMethods.mGetIntervals(g, dirs, 3, iv);
    EXPECT_NEAR(0.0f, iv[0].min, 1e-6f);
    EXPECT_NEAR(2.0f, iv[0].max, 1e-6f);
    EXPECT_NEAR(3.0f, iv[1].min, 1e-6f);
    EXPECT_NEAR(7.0f, iv[1].max, 1e-6f);
    // A cylinder's reach along a unit direction is h times the part along the axis plus ri times
    // the part across it: 2 * kC + 1 * kC at 45 degrees, on both sides of the projected centre.
    const float c = Dot(g.Pos(), dirs[2]), r = 2 * kC + kC;
    EXPECT_NEAR(c - r, iv[2].min, 1e-5f);
    EXPECT_NEAR(c + r, iv[2].max, 1e-5f);
}

TEST(CylinderVolume, MaximumFeatures) {
    Volume v = Cylinder(Identity(), 1, 1, 0.3f);
    GPInstance g;
    v.CreateGPInstance(g, nullptr);
    Feature f;
    // Straight along the axis the whole end face is returned, as an eight-sided polygon on the
    // core circle. Its height is 1, not 1.3, because the growth is left out.
    g.mVolumeMethods.mGetMaximumFeature(g, 1, Vector3(0, 0, 1), f);
    ASSERT_EQ(8, f.numedges);
    ExpectNear(Vector3(-kC, kC, 1), f.edges[0].base, 1e-6f, "first side from Q7");
    ExpectNear(Vector3(-1, 0, 1), f.edges[0].base + f.edges[0].dir * f.edges[0].length, 1e-5f, "to Q6");
    ExpectNear(Vector3(0, 0, 1), f.ownNormal, 0, "top");

    struct Case {
        const char* what;
        // The tilt picks the feature. A direction 30 degrees off the axis gives a single rim point
        // with no edges, while one within about a hundredth of perpendicular gives the side line.
        // That line runs from the top down even when the direction points slightly downwards.
        Vector3 dir;
        s32 numedges;
        Vector3 point; // the rim point, or the side line's top
    } cases[] = {
        {"rim point", {0, 0.5f, 0.866f}, 0, {0, 1, 1}},
        {"bottom rim point", {0.6f, 0, -0.8f}, 0, {1, 0, -1}},
        {"side line", {1, 0, 0.01f}, 1, {1, 0, 1}},
        {"side line, slightly down", {0, -1, -0.015f}, 1, {0, -1, 1}},
    };
    for (const Case& c : cases) {
        g.mVolumeMethods.mGetMaximumFeature(g, 0, c.dir, f);
        ASSERT_EQ(c.numedges, f.numedges) << c.what;
        // The feature keeps the direction that was asked for as its normal, not the exact normal
        // of the side or face.
        ExpectNear(c.dir, f.ownNormal, 1e-6f, c.what);
        if (c.numedges == 0) {
            ExpectNear(c.point, f.pt, 1e-5f, c.what);
        } else {
            ExpectNear(c.point, f.edges[0].base, 1e-5f, c.what);
            ExpectNear(Vector3(0, 0, -1), f.edges[0].dir, 1e-6f, c.what);
            EXPECT_NEAR(2.0f, f.edges[0].length, 1e-6f) << c.what;
        }
    }
}

// Both end faces of a placed cylinder, either winding: a closed loop of unit
// sides, counterclockwise seen from outside when ccw is 1, each side's plane
// normal pointing out of the face.
TEST(CylinderVolume, EndFacesWindAndFaceOutwards) {
    // A placement off the origin with a tilted axis, so that mixing up local and world space, or
    // forgetting the centre, cannot cancel out.
    Volume v =
        Cylinder(Matrix44(Vector3(0, 0, -1), Vector3(kC, kC, 0), Vector3(kC, -kC, 0), Vector3(1, -2, 3)),
                 1.5f, 0.8f, 0.1f);
    GPInstance g;
    v.CreateGPInstance(g, nullptr);
    for (float s : {1.0f, -1.0f}) {
        const Vector3 d = GPCylinder::Axis(g) * s;
        const Vector3 centre = g.Pos() + d * GPCylinder::HalfHeight(g);
        for (u32 ccw : {0u, 1u}) {
            Feature f;
            g.mVolumeMethods.mGetMaximumFeature(g, ccw, d, f);
            ASSERT_EQ(8, f.numedges);
            ExpectNear(d, f.ownNormal, 1e-5f, "face normal");
            for (int j = 0; j < 8; ++j) {
                const FeatureEdge& e = f.edges[j];
                const FeatureEdge& n = f.edges[(j + 1) % 8];
                ExpectNear(n.base, e.base + e.dir * e.length, 1e-4f, "closed loop");
                EXPECT_NEAR(0.8f, Magnitude(e.base - centre), 1e-5f) << "on the core circle";
                // Two successive sides turn left about the outward direction d exactly when the
                // loop is counterclockwise seen from outside. Since d flips with the end, one test
                // serves both ends.
                EXPECT_EQ(ccw == 1, Dot(Cross(e.dir, n.dir), d) > 0) << "sign " << s << " ccw " << ccw;
                const Vector3 mid = e.base + e.dir * (0.5f * e.length);
                // The side's plane normal lies in the face, at right angles to d, and must point
                // away from the centre for either winding.
                EXPECT_GT(Dot(e.pn, mid - centre), 0) << "outward";
                EXPECT_NEAR(1.0f, Dot(e.pn, e.pn), 1e-5f);
                EXPECT_NEAR(0.0f, Dot(e.pn, d), 1e-5f);
            }
        }
    }
}
