// Feature intersection prisms: the pairs each combination of features gives,
// and the regions it marks.
#include <gtest/gtest.h>

#include "narrowphase_fixtures.h"

using namespace qk::collision;
using namespace fixtures;

namespace {

// A row of the pair table. Both features go to FindFeatureIntersectionPrism with a sepDir pointing
// from the first towards the second, and on1[i] with on2[i] must come back as pair i. The two
// lists have equal length, which is also the expected m_numpts. Regions are read back from the
// features: 0 when no end, side or corner is singled out, 1 or u32(-1) past an end of an edge, and
// for a face 2k + 1 at corner k or 2k + 2 along side k.
struct PrismCase {
    const char* name;
    Feature f1, f2;
    Vector3 sepDir;
    std::vector<Vector3> on1, on2; // expected pairs, in order
    // The sign depends on the pair of features. Past an edge's far end a point or a crossing edge
    // gives -1, while parallel edges lying apart give +1 there. The fields are unsigned, so -1 has
    // to be cast.
    u32 region1, region2;
};

// Starts at (-half, -half) and runs counterclockwise seen from +z, or clockwise when aboutPlusZ is
// false. Side k goes from corner k to the next, so the expected region codes hang on this order:
// side 1 lies at x = half counterclockwise, but at y = half clockwise.
std::vector<Vector3> Square(float half, float z, bool aboutPlusZ) {
    std::vector<Vector3> c = {Vector3(-half, -half, z), Vector3(half, -half, z), Vector3(half, half, z),
                              Vector3(-half, half, z)};
    // Exchanging corners 1 and 3 reverses the winding while corners 0 and 2 keep their index,
    // which suits a face whose normal is -z.
    if (!aboutPlusZ) std::swap(c[1], c[3]);
    return c;
}

TEST(FeaturePrism, PairsAndRegions) {
    const Vector3 up(0, 0, 1), down(0, 0, -1);
    // Point (-1.5, -3) is 2 beyond side 0 (y = -1) but 0.5 beyond side 3 (x = -1), so side 0 is
    // taken. Its x lies before the side's start at -1, hence corner 0 and region 2 * 0 + 1 = 1.
    // Point (3, 0.5) is 2 beyond side 1 and within its length: 2 * 1 + 2 = 4. Parallel edges over
    // x 0 to 2 and 3 to 1 share 1 to 2; the second runs towards smaller x, so the pair at 2 comes
    // first.
    const PrismCase cases[] = {
        {"two points",
         PointFeature(Vector3(0, 0, 0)),
         PointFeature(Vector3(1, 2, 3)),
         up,
         {Vector3(0, 0, 0)},
         {Vector3(1, 2, 3)},
         0,
         0},
        {"point beyond the edge's far end: region -1",
         PointFeature(Vector3(3, 1, -1)),
         EdgeFeature(Vector3(0, 0, 0), Vector3(2, 0, 0)),
         up,
         {Vector3(3, 1, -1)},
         {Vector3(2, 0, 0)},
         0,
         u32(-1)},
        {"point before the edge's start: region +1",
         PointFeature(Vector3(-1, 1, -1)),
         EdgeFeature(Vector3(0, 0, 0), Vector3(2, 0, 0)),
         up,
         {Vector3(-1, 1, -1)},
         {Vector3(0, 0, 0)},
         0,
         1},
        {"edge against point, the edge first",
         EdgeFeature(Vector3(0, 0, 0), Vector3(2, 0, 0)),
         PointFeature(Vector3(1, 0, 1)),
         up,
         {Vector3(1, 0, 0)},
         {Vector3(1, 0, 1)},
         0,
         0},
        {"point over the face's middle",
         PointFeature(Vector3(0.2f, 0.3f, 2)),
         FaceFeature(Square(1, 0, false), down),
         down,
         {Vector3(0.2f, 0.3f, 2)},
         {Vector3(0.2f, 0.3f, 0)},
         0,
         0},
        {"point beyond side 0 before its start: corner 0, region 2k + 1",
         PointFeature(Vector3(-1.5f, -3, -1)),
         FaceFeature(Square(1, 0, true), up),
         up,
         {Vector3(-1.5f, -3, -1)},
         {Vector3(-1, -1, 0)},
         0,
         1},
        {"point beyond side 1 within it: region 2k + 2",
         PointFeature(Vector3(3, 0.5f, -1)),
         FaceFeature(Square(1, 0, true), up),
         up,
         {Vector3(3, 0.5f, -1)},
         {Vector3(1, 0.5f, 0)},
         0,
         4},
        {"face first, point second",
         FaceFeature(Square(1, 0, true), up),
         PointFeature(Vector3(0.5f, 0, 1)),
         up,
         {Vector3(0.5f, 0, 0)},
         {Vector3(0.5f, 0, 1)},
         0,
         0},
        {"crossing edges",
         EdgeFeature(Vector3(-1, 0, 0), Vector3(1, 0, 0)),
         EdgeFeature(Vector3(0, -1, 1), Vector3(0, 1, 1)),
         up,
         {Vector3(0, 0, 0)},
         {Vector3(0, 0, 1)},
         0,
         0},
        {"crossing edges clamped at the first's far end",
         EdgeFeature(Vector3(-1, 0, 0), Vector3(1, 0, 0)),
         EdgeFeature(Vector3(3, -1, 1), Vector3(3, 1, 1)),
         up,
         {Vector3(1, 0, 0)},
         {Vector3(3, 0, 1)},
         u32(-1),
         0},
        {"parallel edges overlapping: the ends of the overlap, along the second",
         EdgeFeature(Vector3(0, 0, 0), Vector3(2, 0, 0)),
         EdgeFeature(Vector3(3, 0, 1), Vector3(1, 0, 1)),
         up,
         {Vector3(2, 0, 0), Vector3(1, 0, 0)},
         {Vector3(2, 0, 1), Vector3(1, 0, 1)},
         0,
         0},
        {"parallel edges apart: far end +1, base -1",
         EdgeFeature(Vector3(0, 0, 0), Vector3(1, 0, 0)),
         EdgeFeature(Vector3(2, 0, 1), Vector3(3, 0, 1)),
         up,
         {Vector3(1, 0, 0)},
         {Vector3(2, 0, 1)},
         1,
         u32(-1)},
        {"edge across a face: where it enters and leaves the prism",
         EdgeFeature(Vector3(-3, 0.5f, 1), Vector3(3, 0.5f, 1)),
         FaceFeature(Square(1, 0, false), down),
         down,
         {Vector3(-1, 0.5f, 1), Vector3(1, 0.5f, 1)},
         {Vector3(-1, 0.5f, 0), Vector3(1, 0.5f, 0)},
         0,
         0},
    };
    for (const PrismCase& c : cases) {
        qkc_FeatureIntersectionPrism res;
        // Cleared before the call, so a nonzero value afterwards can only have come from the call.
        res.normalOverride = 0;
        // Working copies: the table is const, and the regions are read from the features after the
        // call.
        Feature f1 = c.f1, f2 = c.f2;
        EXPECT_EQ(FindFeatureIntersectionPrism(res, f1, f2, c.sepDir), 1u) << c.name;
        // A wrong count must end the test here, since the loop below indexes the result by the
        // expected length.
        ASSERT_EQ(res.m_numpts, s32(c.on1.size())) << c.name;
        for (size_t i = 0; i < c.on1.size(); ++i) {
            ExpectNear(c.on1[i], res.m_ptsOn1[i], 1e-5f, c.name);
            ExpectNear(c.on2[i], res.m_ptsOn2[i], 1e-5f, c.name);
        }
        EXPECT_EQ(f1.region, c.region1) << c.name;
        EXPECT_EQ(f2.region, c.region2) << c.name;
        EXPECT_EQ(res.normalOverride, 0u) << c.name;
    }
}

TEST(FeaturePrism, EdgeBesideAFaceSetsTheNormal) {
    // Parallel to the face's +y side and outside it: both pairs on that side.
    const Vector3 down(0, 0, -1);
    // The edge spans x -0.5 to 0.5 at y = 1.5, the face's side y = 1 spans -1 to 1. The whole edge
    // therefore faces the side, and its ends drop onto it at x = -0.5 and 0.5 without clamping.
    Feature edge = EdgeFeature(Vector3(-0.5f, 1.5f, 1), Vector3(0.5f, 1.5f, 1));
    Feature face = FaceFeature(Square(1, 0, false), down);
    qkc_FeatureIntersectionPrism res;
    res.normalOverride = 0;
    FindFeatureIntersectionPrism(res, edge, face, down);
    ASSERT_EQ(res.m_numpts, 2);
    ExpectNear(Vector3(-0.5f, 1, 0), res.m_ptsOn2[0], 1e-5f, "face point 0");
    ExpectNear(Vector3(0.5f, 1, 0), res.m_ptsOn2[1], 1e-5f, "face point 1");
    ExpectNear(Vector3(-0.5f, 1.5f, 1), res.m_ptsOn1[0], 1e-5f, "edge point 0");
    ASSERT_EQ(res.normalOverride, 1u);
    // The first pair goes from (-0.5, 1.5, 1) to (-0.5, 1, 0), a difference of (0, -0.5, -1), so
    // the normal tilts away from the plain down direction of sepDir.
    ExpectNear(Unit(Vector3(0, -0.5f, -1)), res.normal, 1e-5f, "across the edge, towards the face");
    // Parity tells the two kinds of face region apart: sides have even codes, 2k + 2, and corners
    // odd ones, 2k + 1.
    EXPECT_EQ(face.region % 2, 0u) << "a side, not a corner";
}

TEST(FeaturePrism, FaceAgainstFace) {
    const Vector3 up(0, 0, 1);
    struct Case {
        const char* name;
        std::vector<Vector3> face1, face2;
        s32 pairs;
        bool normalOverride;
    };
    // Where two outlines cross and neither holds a corner of the other, each side is cut twice: 4
    // * 2 = 8 pairs for the squares and 8 * 2 = 16 for the octagons. Faces that overlap leave the
    // override alone; the two rows that lie apart need a normal of their own.
    const Case cases[] = {
        {"face 2 inside face 1: its corners", Square(2, 0, true), Square(1, 0.5f, true), 4, false},
        {"squares at 45 degrees: 8 crossings", Polygon(4, 1.4142135f, 0, 45, true),
         Polygon(4, 1.4142135f, 0.5f, 0, true), 8, false},
        {"octagons at 22.5 degrees: 16 crossings, the capacity", Polygon(8, 1, 0, 0, true),
         Polygon(8, 1, 0.5f, 22.5f, true), 16, false},
        {"side by side: the facing sides, with a normal",
         Square(1, 0, true),
         {Vector3(2, -1, 0.5f), Vector3(4, -1, 0.5f), Vector3(4, 1, 0.5f), Vector3(2, 1, 0.5f)},
         2,
         true},
        {"corner against corner, apart",
         Square(1, 0, true),
         {Vector3(3, 2, 0.5f), Vector3(4, 3, 0.5f), Vector3(3, 4, 0.5f), Vector3(2, 3, 0.5f)},
         1,
         true},
    };
    for (const Case& c : cases) {
        Feature f1 = FaceFeature(c.face1, up), f2 = FaceFeature(c.face2, up);
        qkc_FeatureIntersectionPrism res;
        res.normalOverride = 0;
        FindFeatureIntersectionPrism(res, f1, f2, up);
        // The loop below runs to the returned count and not to an expected length, so a mismatch
        // can be reported without stopping the other rows.
        EXPECT_EQ(res.m_numpts, c.pairs) << c.name;
        EXPECT_EQ(res.normalOverride != 0, c.normalOverride) << c.name;
        for (s32 i = 0; i < res.m_numpts; ++i) {
            // Volume 1's points on face 1's plane, volume 2's on face 2's.
            EXPECT_NEAR(res.m_ptsOn1[i].z, 0.0f, 1e-5f) << c.name;
            EXPECT_NEAR(res.m_ptsOn2[i].z, 0.5f, 1e-5f) << c.name;
        }
        if (c.normalOverride) {
            // In both rows with an override face 2 lies towards +x, so a normal pointing the wrong
            // way would show as a negative x.
            EXPECT_GT(res.normal.x, 0.0f) << c.name << ": from volume 1's point to volume 2's";
            EXPECT_NEAR(Dot(res.normal, res.normal), 1.0f, 1e-5f) << c.name;
        }
    }
}

// Checks the exact points, regions and normal for separated faces, where the table above looks at
// counts and planes.
TEST(FeaturePrism, FacesApart) {
    const Vector3 up(0, 0, 1);
    struct Case {
        const char* name;
        std::vector<Vector3> face2;
        std::vector<Vector3> on1, on2;
        u32 region1, region2;
    };
    // For the corner row, face 2's side from (2, 3) to (3, 2) lies on x + y = 5, which is 3 /
    // sqrt(2), about 2.12, from corner (1, 1). Face 1's own sides separate by 1, so the larger gap
    // wins. Going straight across reaches (2.5, 2.5). Corner 2 gives 2 * 2 + 1 = 5, side 3 gives 2
    // * (3 + 1) = 8.
    const Case cases[] = {
        // Face 2's side plane separates best: face 1's corner 2 against it.
        {"corner: region 2k + 1 and the side's 2(k + 1)",
         {Vector3(3, 2, 0.5f), Vector3(4, 3, 0.5f), Vector3(3, 4, 0.5f), Vector3(2, 3, 0.5f)},
         {Vector3(1, 1, 0)},
         {Vector3(2.5f, 2.5f, 0.5f)},
         5,
         8},
        // Face 1's side 1 separates best; face 2's side 3 runs along it.
        {"parallel sides: the common stretch",
         {Vector3(2, -1, 0.5f), Vector3(4, -1, 0.5f), Vector3(4, 1, 0.5f), Vector3(2, 1, 0.5f)},
         {Vector3(1, -1, 0), Vector3(1, 1, 0)},
         {Vector3(2, -1, 0.5f), Vector3(2, 1, 0.5f)},
         4,
         8},
    };
    for (const Case& c : cases) {
        Feature f1 = FaceFeature(Square(1, 0, true), up), f2 = FaceFeature(c.face2, up);
        qkc_FeatureIntersectionPrism res;
        res.normalOverride = 0;
        FindFeatureIntersectionPrism(res, f1, f2, up);
        ASSERT_EQ(res.m_numpts, s32(c.on1.size())) << c.name;
        for (size_t i = 0; i < c.on1.size(); ++i) {
            ExpectNear(c.on1[i], res.m_ptsOn1[i], 1e-5f, c.name);
            ExpectNear(c.on2[i], res.m_ptsOn2[i], 1e-5f, c.name);
        }
        EXPECT_EQ(f1.region, c.region1) << c.name;
        EXPECT_EQ(f2.region, c.region2) << c.name;
        ASSERT_EQ(res.normalOverride, 1u) << c.name;
        // The normal follows the first pair: in the second row (1, -1, 0) to (2, -1, 0.5) gives
        // (1, 0, 0.5), scaled to length 1.
        ExpectNear(Unit(c.on2[0] - c.on1[0]), res.normal, 1e-5f, c.name);
    }
}

TEST(FeaturePrism, TouchingCornersStopAtSixteenPairs) {
    // Coincident octagons, one corner of face 2 pushed out: corners lying on
    // side planes count both as inside and as crossings.
    const Vector3 up(0, 0, 1);
    std::vector<Vector3> face2 = Polygon(8, 1, 0, 0, true);
    // Scaling by 1.01 moves corner 0 outwards from the origin and leaves the other seven shared
    // with face 1.
    face2[0] = face2[0] * 1.01f;
    Feature f1 = FaceFeature(Polygon(8, 1, 0, 0, true), up), f2 = FaceFeature(face2, up);
    qkc_FeatureIntersectionPrism res;
    res.normalOverride = 0;
    const Vector3 sentinel(123, 456, 789);
    // The normal acts as a guard. Overlapping faces set no normal, so this value must survive the
    // call unchanged, hence the zero tolerance below.
    res.normal = sentinel;
    FindFeatureIntersectionPrism(res, f1, f2, up);
    EXPECT_EQ(res.m_numpts, 16);
    ExpectNear(sentinel, res.normal, 0, "nothing written past the arrays");
}

TEST(FeaturePrism, FaceInsideGivesItsCornersInOrder) {
    const Vector3 up(0, 0, 1);
    const std::vector<Vector3> inner = Square(1, 0.5f, true);
    Feature f1 = FaceFeature(Square(2, 0, true), up), f2 = FaceFeature(inner, up);
    qkc_FeatureIntersectionPrism res;
    res.normalOverride = 0;
    FindFeatureIntersectionPrism(res, f1, f2, up);
    ASSERT_EQ(res.m_numpts, 4);
    for (int i = 0; i < 4; ++i) {
        // Face 2's corners are expected exactly, with zero tolerance. Their partners on face 1 are
        // computed by projection, so those get a small one.
        ExpectNear(inner[i], res.m_ptsOn2[i], 0, "face 2's corner");
        ExpectNear(Vector3(inner[i].x, inner[i].y, 0), res.m_ptsOn1[i], 1e-6f, "onto face 1's plane");
    }
}

TEST(FeaturePrism, DegenerateParallelEdgesStayFinite) {
    // sepDir along the edges: no plane facing it, the points go straight onto the lines.
    Feature a = EdgeFeature(Vector3(0, 0, 0), Vector3(0, 0, 2));
    // In z, a covers 0 to 2 and b covers 1 to 3, so the overlap is 1 to 2: the first pair sits at
    // z = 1 and the second at z = 2, each point on its own line.
    Feature b = EdgeFeature(Vector3(0, 1, 1), Vector3(0, 1, 3));
    qkc_FeatureIntersectionPrism res;
    res.normalOverride = 0;
    FindFeatureIntersectionPrism(res, a, b, Vector3(0, 0, 1));
    ASSERT_EQ(res.m_numpts, 2);
    for (int i = 0; i < 2; ++i) {
        // A division by a zero dot product would leave infinities or NaNs here.
        EXPECT_TRUE(Finite(res.m_ptsOn1[i]) && Finite(res.m_ptsOn2[i]));
    }
    ExpectNear(Vector3(0, 0, 1), res.m_ptsOn1[0], 1e-6f, "overlap start on A");
    ExpectNear(Vector3(0, 1, 2), res.m_ptsOn2[1], 1e-6f, "overlap end on B");
}

} // namespace
