// The triangle volume: construction and the normal cache, the instance and its
// features, the nearest point, and the thin and fat segment tests.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "volume_fixtures.h"

using namespace qk::collision;
using namespace fixtures;

namespace {

// A right triangle in the plane z = 0, counter-clockwise seen from +z, so its normal is (0, 0, 1).
// Its legs are unit axes, so a point (x, y, 0) on it has u = x and v = y, which many expected
// values below rely on.
const Vector3 kV0(0, 0, 0), kV1(1, 0, 0), kV2(0, 1, 0);
const float kS2 = 0.70710678f;

// Used where a zero-length edge could bring in a division by zero: a NaN or an infinity in any
// component fails.
bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

TEST(TriangleVolume, InitializeAndNormalCache) {
    EXPECT_EQ(nullptr, TriangleVolume::Initialize(qk::Resource(), kV0, kV1, kV2));
    Volume v;
    // Fills the volume with a non-zero pattern, so a field that Initialize forgets to set does not
    // pass as zero.
    std::memset(&v, 0xCD, sizeof v);
    ASSERT_EQ(&v, TriangleVolume::Initialize(qk::Resource(&v), kV0, kV1, kV2));
    EXPECT_EQ(VOLUMETYPETRIANGLE, v.GetType());
    EXPECT_EQ(0x1E3u, v.m_flags);
    EXPECT_EQ(0.0f, v.radius);
    EXPECT_EQ(0u, v.groupID);
    EXPECT_EQ(0u, v.surfaceID);
    // The edge cosines start at -1 until someone sets them.
    EXPECT_EQ(-1.0f, v.triangleData.edgeCos0);
    EXPECT_EQ(-1.0f, v.triangleData.edgeCos1);
    EXPECT_EQ(-1.0f, v.triangleData.edgeCos2);
    // The transform rows are used as storage: v1 lies in yAxis and the normal in wAxis. They are
    // not a placement matrix for this volume type.
    ExpectNear(kV1, v.transform.yAxis, 0, "v1 row");
    ExpectNear(Vector3(0, 0, 0), v.transform.wAxis, 0, "normal row before use");

    // The first instance computes and caches n; the second reads the cache.
    GPInstance g;
    ASSERT_EQ(1u, v.CreateGPInstance(g, nullptr));
    ExpectNear(Vector3(0, 0, 1), v.transform.wAxis, 1e-6f, "cached normal");
    // The flags differ from 0x1E3 by one bit, the stale mark, which is cleared once the normal is
    // stored. The instance copies the flags after that.
    EXPECT_EQ(0x1E1u, v.m_flags);
    EXPECT_EQ(0x1E1u, g.mFlags);
    // Plants a wrong normal while the stale mark is clear. Getting it back proves that the cache
    // was read; it also means that code changing a corner must set the mark itself.
    v.transform.wAxis = Vector3(0, 0, 5);
    v.CreateGPInstance(g, nullptr);
    ExpectNear(Vector3(0, 0, 5), g.FaceNormal(0), 0, "not recomputed");

    // GetNormal recomputes only when the flag is set again, and turns by tm.
    v.m_flags |= Volume::FLAG_TRIANGLE_NORMAL_STALE;
    // A quarter turn about x, taking y to z and z to -y, so the normal (0, 0, 1) becomes (0, -1,
    // 0). The translation of 7 must have no effect on a direction.
    const Matrix44 turn(Vector3(1, 0, 0), Vector3(0, 0, 1), Vector3(0, -1, 0), Vector3(7, 7, 7));
    Vector3 n;
    TriangleVolume::GetNormal(v, n, &turn);
    ExpectNear(Vector3(0, -1, 0), n, 1e-6f, "turned normal");
    // The cache keeps the untransformed normal, so a call without a matrix after a turned one
    // still gives (0, 0, 1).
    TriangleVolume::GetNormal(v, n, nullptr);
    ExpectNear(Vector3(0, 0, 1), n, 1e-6f, "recomputed normal");

    // Collinear corners keep the raw (zero) cross product.
    Volume flat = Triangle(Vector3(0, 0, 0), Vector3(1, 1, 1), Vector3(2, 2, 2));
    TriangleVolume::GetNormal(flat, n, nullptr);
    ExpectNear(Vector3(0, 0, 0), n, 0, "degenerate normal");
    EXPECT_EQ(0u, flat.m_flags & Volume::FLAG_TRIANGLE_NORMAL_STALE);
}

TEST(TriangleVolume, InstanceLayout) {
    Volume v = Triangle(kV0, kV1, kV2, 0.25f);
    v.triangleData.edgeCos0 = 0.1f;
    v.triangleData.edgeCos1 = 0.2f;
    v.triangleData.edgeCos2 = 0.3f;
    const Matrix44 tm = RotationZ(90, Vector3(1, 2, 3));
    GPInstance g;
    // The same non-zero fill as for the volume, here to expose instance fields that are left
    // unset.
    std::memset(&g, 0xCD, sizeof g);
    ASSERT_EQ(1u, v.CreateGPInstance(g, &tm));
    EXPECT_EQ(GPInstance::TRIANGLE, g.Type());
    // Only face slot 0 is a normal. Slots 1 and 2 hold the corners v1 and v2, and v0 is the
    // position, so code that loops over normals has to stop at this count.
    EXPECT_EQ(1, g.mNumFaceNormals);
    EXPECT_EQ(3, g.mNumEdgeDirections);
    EXPECT_EQ(0.25f, g.mFatness);
    // The tag is the address of the volume, so the volume must not move or go away while the
    // instance is in use.
    EXPECT_EQ(reinterpret_cast<uptr>(&v), g.mVolumeTag);
    EXPECT_EQ(0u, g.mUserTag);
    EXPECT_EQ(GPInstance::sVolumeMethods[3].mGetMaximumFeature, g.mVolumeMethods.mGetMaximumFeature);
    EXPECT_EQ(0.2f, g.mEdgeData[1]);
    // Corners placed by tm alone (a quarter turn about z, then (1, 2, 3)).
    ExpectNear(Vector3(1, 2, 3), g.Pos(), 1e-6f, "v0");
    // The turn takes (1, 0, 0) to (0, 1, 0), and adding (1, 2, 3) gives (1, 3, 3). The normal two
    // lines below is turned but not moved.
    ExpectNear(Vector3(1, 3, 3), g.FaceNormal(1), 1e-6f, "v1");
    ExpectNear(Vector3(0, 2, 3), g.FaceNormal(2), 1e-6f, "v2");
    ExpectNear(Vector3(0, 0, 1), g.FaceNormal(0), 1e-6f, "n");
    // Edges against the winding: v0->v2, v2->v1, v1->v0.
    ExpectNear(Vector3(-1, 0, 0), g.EdgeDirection(0), 1e-6f, "E0");
    ExpectNear(Vector3(kS2, kS2, 0), g.EdgeDirection(1), 1e-6f, "E1");
    ExpectNear(Vector3(0, -1, 0), g.EdgeDirection(2), 1e-6f, "E2");
    // The edge lengths, in the same order as the directions above: two legs of 1 and the
    // hypotenuse.
    ExpectNear(Vector3(1, std::sqrt(2.0f), 1), g.mDimensions, 1e-6f, "lengths");

    // Two equal corners: that edge has no direction, and nothing is NaN.
    Volume pinched = Triangle(kV0, kV0, kV2);
    // v0 and v1 coincide, so the edge v1->v0, number 2, has zero length and must be left as zero
    // instead of being normalized.
    pinched.CreateGPInstance(g, nullptr);
    ExpectNear(Vector3(0, 0, 0), g.EdgeDirection(2), 0, "zero edge");
    EXPECT_EQ(0.0f, g.mDimensions.z);
    EXPECT_TRUE(Finite(g.EdgeDirection(1)) && Finite(g.mDimensions));
}

TEST(TriangleVolume, BoundsAndOutline) {
    Volume v = Triangle(Vector3(0, 0, 0), Vector3(2, 0, 1), Vector3(0, 3, -1), 0.5f);
    AABBox b;
    EXPECT_EQ(1u, v.GetBBox(nullptr, 0, b));
    // The smallest corner values are (0, 0, -1) and the radius 0.5 is taken off each, giving
    // (-0.5, -0.5, -1.5). The maximum grows in the same way.
    ExpectNear(Vector3(-0.5f, -0.5f, -1.5f), b.m_min, 0, "min");
    ExpectNear(Vector3(2.5f, 3.5f, 1.5f), b.m_max, 0, "max");
    ExpectNear(Vector3(3, 4, 3), v.GetBBoxDiag(), 0, "diag");
    const Matrix44 tm = Translation(Vector3(10, 0, 0));
    v.GetBBox(&tm, 1, b);
    ExpectNear(Vector3(9.5f, -0.5f, -1.5f), b.m_min, 0, "placed min");

    Feature f;
    // v2 equals v0, so the last edge has no length. The outline here follows the winding, v0, v1,
    // v2, opposite to the instance's edge directions.
    Volume w = Triangle(kV0, kV1, kV0);
    ASSERT_EQ(1u, w.vTable->getMaximumFeature(w, 1, Vector3(0, 0, 1), f));
    ASSERT_EQ(3, f.numedges);
    ExpectNear(kV1, f.edges[1].base, 0, "outline from v1");
    ExpectNear(Vector3(-1, 0, 0), f.edges[1].dir, 1e-6f, "v1 -> v2");
    EXPECT_EQ(1.0f, f.edges[1].length);
    // v2 -> v0 has no length: a zero edge rather than NaNs.
    ExpectNear(Vector3(0, 0, 0), f.edges[2].dir, 0, "zero edge");
    EXPECT_EQ(0.0f, f.edges[2].length);
}

TEST(TriangleVolume, NearestPointRegions) {
    struct Case {
        const char* what;
        Vector3 p;
        // EDGE0 joins v0 and v1, EDGE1 joins v0 and v2, and EDGE2 joins v1 and v2. The numbering
        // differs from that of the instance's edges, so the two cannot be exchanged.
        qkc_Region region;
        // u is the weight of v1 and v the weight of v2. For the point (1, 0.5, 0), the projection
        // lies a quarter of the way from v1 to v2, which gives u = 0.75 and v = 0.25.
        float u, v;
    } cases[] = {
        {"face", {0.2f, 0.3f, 1}, qkc_REGION_FACE, 0.2f, 0.3f},
        {"corner 0", {-1, -1, 0}, qkc_REGION_VERT0, 0, 0},
        {"corner 1", {2, -0.5f, 0}, qkc_REGION_VERT1, 1, 0},
        {"corner 2", {-0.5f, 2, 3}, qkc_REGION_VERT2, 0, 1},
        {"edge v0-v1", {0.5f, -1, 0}, qkc_REGION_EDGE0, 0.5f, 0},
        {"edge v0-v2", {-1, 0.4f, -2}, qkc_REGION_EDGE1, 0, 0.4f},
        {"edge v1-v2", {1, 1, 0}, qkc_REGION_EDGE2, 0.5f, 0.5f},
        {"edge v1-v2 near corner 1", {1, 0.5f, 0}, qkc_REGION_EDGE2, 0.75f, 0.25f},
    };
    for (const Case& c : cases) {
        Vector3 nearest;
        // Starts both outputs at a value that is not a valid weight, so a region that fails to
        // write one is noticed.
        float u = -1, v = -1;
        EXPECT_EQ(c.region, qkc_TriangleNearestPoint(nearest, u, v, c.p, kV0, kV1, kV2)) << c.what;
        EXPECT_NEAR(c.u, u, 1e-6f) << c.what;
        EXPECT_NEAR(c.v, v, 1e-6f) << c.what;
        ExpectNear(Vector3(c.u, c.v, 0), nearest, 1e-6f, c.what);
    }
    // No area: the nearest point on the longest edge.
    Vector3 nearest;
    float u, v;
    // The corners lie at x = 0, 1 and 3, so the longest edge is v0-v2 and the answer is reported
    // as EDGE1. The point (2, 1, 0) drops onto it at x = 2.
    EXPECT_EQ(qkc_REGION_EDGE1, qkc_TriangleNearestPoint(nearest, u, v, Vector3(2, 1, 0), Vector3(0, 0, 0),
                                                         Vector3(1, 0, 0), Vector3(3, 0, 0)));
    ExpectNear(Vector3(2, 0, 0), nearest, 1e-6f, "degenerate");
}

TEST(TriangleVolume, LineSegments) {
    // The ball has radius 0.5, so the height is the root of 0.25 - 0.09 - 0.09 = 0.07.
    const float z = std::sqrt(0.07f); // height of the v0 ball over (-0.3, -0.3)
    // The point (0.75, 0.75) lies 0.5 / sqrt(2) from the hypotenuse, a squared distance of 0.125,
    // so the cylinder's surface is at the root of 0.25 - 0.125.
    const float hyp = std::sqrt(0.125f);
    struct Case {
        const char* what;
        // The triangle's own radius and that of the line. Only their sum r decides whether and
        // when there is a hit, but the split decides the reported position. At r = 0 the triangle
        // can be hit from the front only; with a positive r it can be hit from both sides, and a
        // negative r never hits.
        float radius, fatness;
        Vector3 pt1, pt2;
        bool hit;
        // The fraction of the way from pt1 to pt2. Going from z = 1 to z = -1, a surface at z =
        // 0.5 is met after 0.5 of 2 units, so 0.25.
        float lineParam;
        // The position is the point on the line less fatness times the normal: with 0.3 + 0.2 the
        // line stops at z = 0.5 and 0.3 is reported. volParam holds u and v of the nearest point,
        // and in z, for a start inside, r * r less the squared start distance: 0.25 - 0.04 = 0.21
        // for a start 0.2 away. For hits further along it is 0.
        Vector3 position, normal, volParam;
    } cases[] = {
        // clang-format off
        // Thin and one-sided.
        {"thin", 0, 0, {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, true, 0.5f, {0.25f, 0.25f, 0}, {0, 0, 1}, {0.25f, 0.25f, 0}},
        {"thin from behind", 0, 0, {0.25f, 0.25f, -1}, {0.25f, 0.25f, 1}, false, 0, {}, {}, {}},
        {"thin through an edge", 0, 0, {0.5f, 0, 1}, {0.5f, 0, -1}, true, 0.5f, {0.5f, 0, 0}, {0, 0, 1}, {0.5f, 0, 0}},
        {"thin beside", 0, 0, {0.6f, 0.6f, 1}, {0.6f, 0.6f, -1}, false, 0, {}, {}, {}},
        {"thin stops short", 0, 0, {0.25f, 0.25f, 1}, {0.25f, 0.25f, 0.1f}, false, 0, {}, {}, {}},
        {"thin zero length on the face", 0, 0, {0.25f, 0.25f, 0}, {0.25f, 0.25f, 0}, false, 0, {}, {}, {}},
        // The fat face, from either side.
        {"fat face", 0.5f, 0, {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, true, 0.25f, {0.25f, 0.25f, 0.5f}, {0, 0, 1}, {0.25f, 0.25f, 0}},
        {"fat face, split", 0.3f, 0.2f, {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, true, 0.25f, {0.25f, 0.25f, 0.3f}, {0, 0, 1}, {0.25f, 0.25f, 0}},
        {"fat face from behind", 0.5f, 0, {0.25f, 0.25f, -1}, {0.25f, 0.25f, 1}, true, 0.25f, {0.25f, 0.25f, -0.5f}, {0, 0, -1}, {0.25f, 0.25f, 0}},
        {"fat face, thin triangle", 0, 0.5f, {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, true, 0.25f, {0.25f, 0.25f, 0}, {0, 0, 1}, {0.25f, 0.25f, 0}},
        // Past the face into the corner balls and edge cylinders.
        {"ball v0", 0.5f, 0, {-0.3f, -0.3f, 1}, {-0.3f, -0.3f, -1}, true, (1 - z) / 2, {-0.3f, -0.3f, z}, Vector3(-0.3f, -0.3f, z) * 2.0f, {0, 0, 0}},
        {"ball v1", 0.5f, 0, {1.3f, -0.3f, 1}, {1.3f, -0.3f, -1}, true, (1 - z) / 2, {1.3f, -0.3f, z}, Vector3(0.3f, -0.3f, z) * 2.0f, {1, 0, 0}},
        {"ball v2", 0.5f, 0, {-0.3f, 1.3f, 1}, {-0.3f, 1.3f, -1}, true, (1 - z) / 2, {-0.3f, 1.3f, z}, Vector3(-0.3f, 0.3f, z) * 2.0f, {0, 1, 0}},
        {"cylinder v0-v1", 0.5f, 0, {0.5f, -0.4f, 1}, {0.5f, -0.4f, -1}, true, 0.35f, {0.5f, -0.4f, 0.3f}, {0, -0.8f, 0.6f}, {0.5f, 0, 0}},
        {"cylinder v0-v2", 0.5f, 0, {-0.4f, 0.5f, 1}, {-0.4f, 0.5f, -1}, true, 0.35f, {-0.4f, 0.5f, 0.3f}, {-0.8f, 0, 0.6f}, {0, 0.5f, 0}},
        {"cylinder v1-v2", 0.5f, 0, {0.75f, 0.75f, 1}, {0.75f, 0.75f, -1}, true, (1 - hyp) / 2, {0.75f, 0.75f, hyp}, {0.5f, 0.5f, 2 * hyp}, {0.5f, 0.5f, 0}},
        {"wide of the ball", 0.5f, 0, {-0.4f, -0.4f, 1}, {-0.4f, -0.4f, -1}, false, 0, {}, {}, {}},
        {"stops short of the fat face", 0.5f, 0, {0.25f, 0.25f, 1}, {0.25f, 0.25f, 0.6f}, false, 0, {}, {}, {}},
        // Parallel to the plane: walked from the start, corner to edge.
        {"parallel into the v0 ball", 0.5f, 0, {-2, -0.3f, 0.2f}, {2, -0.3f, 0.2f}, true, (2 - std::sqrt(0.12f)) / 4, {-std::sqrt(0.12f), -0.3f, 0.2f}, {-2 * std::sqrt(0.12f), -0.6f, 0.4f}, {0, 0, 0}},
        {"parallel, corner region into the edge", 0.5f, 0, {-1, -1, 0.3f}, {1, 0, 0.3f}, true, 0.6f, {0.2f, -0.4f, 0.3f}, {0, -0.8f, 0.6f}, {0.2f, 0, 0}},
        // A start whose nearest point is a corner, on the boundary of the edge
        // region it runs into.
        {"from a corner's boundary into the edge", 0.5f, 0, {1, -2, 0.3f}, {0.5f, 0, 0.1f}, true, 0.761167f, {0.6194165f, -0.477666f, 0.1477666f}, {0, -0.955332f, 0.295533f}, {0.6194165f, 0, 0}},
        // Starts within r of the triangle hit at once.
        {"start inside over the face", 0.5f, 0, {0.25f, 0.25f, 0.2f}, {0.25f, 0.25f, 3}, true, 0, {0.25f, 0.25f, 0.2f}, {0, 0, 1}, {0.25f, 0.25f, 0.21f}},
        {"start inside, split", 0.3f, 0.2f, {0.25f, 0.25f, 0.2f}, {0.25f, 0.25f, 3}, true, 0, {0.25f, 0.25f, 0}, {0, 0, 1}, {0.25f, 0.25f, 0.21f}},
        // On the triangle itself there is no way out: the face normal facing
        // where the segment came from.
        {"start on the triangle", 0.5f, 0, {0.25f, 0.25f, 0}, {0.25f, 0.25f, 3}, true, 0, {0.25f, 0.25f, 0}, {0, 0, -1}, {0.25f, 0.25f, 0.25f}},
        {"start inside beside an edge", 0.5f, 0, {0.5f, -0.2f, 0}, {0.5f, -3, 0}, true, 0, {0.5f, -0.2f, 0}, {0, -1, 0}, {0.5f, 0, 0.21f}},
        // Zero-length and parallel segments over the face hit only within r.
        {"zero length within r", 0.5f, 0, {0.25f, 0.25f, 0.3f}, {0.25f, 0.25f, 0.3f}, true, 0, {0.25f, 0.25f, 0.3f}, {0, 0, 1}, {0.25f, 0.25f, 0.16f}},
        {"zero length beyond r", 0.5f, 0, {0.25f, 0.25f, 2}, {0.25f, 0.25f, 2}, false, 0, {}, {}, {}},
        {"parallel over the face beyond r", 0.5f, 0, {0.25f, 0.25f, 0.8f}, {0.3f, 0.3f, 0.8f}, false, 0, {}, {}, {}},
        {"parallel on the fat face behind", 0.5f, 0, {0.2f, 0.2f, -0.5f}, {0.3f, 0.2f, -0.5f}, true, 0, {0.2f, 0.2f, -0.5f}, {0, 0, -1}, {0.2f, 0.2f, 0}},
        {"parallel out over an edge beyond r", 0.5f, 0, {0.25f, 0.25f, 0.8f}, {3, 0.25f, 0.8f}, false, 0, {}, {}, {}},
        {"shrunk below nothing", -0.5f, 0, {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, false, 0, {}, {}, {}},
        // clang-format on
    };
    for (const Case& c : cases) {
        const Volume v = Triangle(kV0, kV1, kV2, c.radius);
        VolumeLineSegIntersectResult r{};
        const u32 hit = v.LineSegIntersect(c.pt1, c.pt2, nullptr, r, c.fatness);
        EXPECT_EQ(c.hit ? 1u : 0u, hit) << c.what;
        // After a miss there is nothing to compare, and after an unexpected miss the result would
        // only add failures that hide the first one.
        if (!c.hit || !hit) continue;
        // The tolerance is wider than in the exact tests because several expected values are
        // rounded decimals carried through square roots.
        EXPECT_NEAR(c.lineParam, r.lineParam, 2e-4f) << c.what;
        ExpectNear(c.position, r.position, 2e-4f, c.what);
        ExpectNear(c.normal, r.normal, 2e-4f, c.what);
        ExpectNear(c.volParam, r.volParam, 2e-4f, c.what);
    }
}

TEST(TriangleVolume, PlacedAndDegenerateSegments) {
    // Corners placed by tm: a triangle lifted to z = 5.
    const Volume v = Triangle(kV0, kV1, kV2);
    const Matrix44 up = Translation(Vector3(0, 0, 5));
    VolumeLineSegIntersectResult r{};
    // Goes from z = 6 down to z = 4, so the plane at 5 is met halfway. Without the matrix the
    // segment would pass far above the triangle.
    ASSERT_EQ(1u, v.LineSegIntersect(Vector3(0.25f, 0.25f, 6), Vector3(0.25f, 0.25f, 4), &up, r, 0));
    ExpectNear(Vector3(0.25f, 0.25f, 5), r.position, 1e-6f, "placed");
    EXPECT_NEAR(0.5f, r.lineParam, 1e-6f);

    // Collinear corners with a radius: the fat longest edge, with no NaN.
    const Volume line = Triangle(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0), 0.5f);
    // The fat edge's surface is at y = 0.5, reached after 1.5 of 4 units, so 0.375. The normal has
    // to come from the edge, since the face's cross product is zero.
    ASSERT_EQ(1u, line.LineSegIntersect(Vector3(1, 2, 0), Vector3(1, -2, 0), nullptr, r, 0));
    EXPECT_NEAR(0.375f, r.lineParam, 1e-6f);
    ExpectNear(Vector3(1, 0.5f, 0), r.position, 1e-6f, "degenerate position");
    ExpectNear(Vector3(0, 1, 0), r.normal, 1e-6f, "degenerate normal");
    // Ends 0.1 above that surface, so there is no hit.
    EXPECT_EQ(0u, line.LineSegIntersect(Vector3(1, 2, 0), Vector3(1, 0.6f, 0), nullptr, r, 0));

    // The bare-corner form takes the line's fatness back off the position.
    r.normal = Vector3(9, 9, 9);
    // This form takes a start and an offset, not two end points: from z = 1, (0, 0, -2) ends at z
    // = -1. The sum 0.2 + 0.3 stops the line at z = 0.5, and taking off the line's 0.2 leaves 0.3.
    ASSERT_EQ(1u, TriangleLineSegIntersect(r, Vector3(0.25f, 0.25f, 1), Vector3(0, 0, -2), kV0, kV1, kV2,
                                           0.2f, 0.3f));
    ExpectNear(Vector3(0.25f, 0.25f, 0.3f), r.position, 1e-6f, "bare corners");
    ExpectNear(Vector3(0, 0, 1), r.normal, 1e-6f, "bare corners normal");
}

// The face for steep directions, wound counter-clockwise about the pair's
// direction in either role; a corner or an edge otherwise.
TEST(TriangleVolume, MaximumFeatures) {
    Volume v = Triangle(kV0, kV1, kV2);
    GPInstance g;
    v.CreateGPInstance(g, nullptr);
    const Vector3 centroid(1.0f / 3, 1.0f / 3, 0);
    for (float side : {1.0f, -1.0f}) {
        for (u32 ccw : {0u, 1u}) {
            Feature f;
            const Vector3 dir(0, 0.3f * side, side);
            g.mVolumeMethods.mGetMaximumFeature(g, ccw, dir, f);
            ASSERT_EQ(3, f.numedges);
            // The outline must run counter-clockwise about D, which is dir when ccw is 1 and -dir
            // when it is 0. Facing up with ccw 1, or down with ccw 0, the stored order v0, v1, v2
            // already fits; in the two other combinations the order is v0, v2, v1 and the region
            // is 8.
            const bool reversed = (side < 0) == (ccw == 1);
            EXPECT_EQ(reversed ? 8u : 0u, f.region) << side << " " << ccw;
            ExpectNear(kV0, f.edges[0].base, 0, "first corner");
            ExpectNear(reversed ? kV2 : kV1, f.edges[1].base, 0, "second corner");
            // The triangle's own normal is not flipped with the winding, so callers cannot take it
            // as the outline's facing.
            ExpectNear(Vector3(0, 0, 1), f.ownNormal, 1e-6f, "own normal");
            const Vector3 D = ccw ? dir : -dir;
            for (int j = 0; j < 3; ++j) {
                const FeatureEdge& e = f.edges[j];
                const FeatureEdge& n = f.edges[(j + 1) % 3];
                // Each edge must end where the next begins, the last one back at the first,
                // otherwise a polygon clipped against them would have a gap.
                ExpectNear(n.base, e.base + e.dir * e.length, 1e-5f, "closed loop");
                // Two successive edges of a counter-clockwise convex outline turn left, so their
                // cross product points along D.
                EXPECT_GT(Dot(Cross(e.dir, n.dir), D), 0) << "counter-clockwise about D";
                // Measured from the centroid to the middle of the edge, so a side normal pointing
                // inward gives a negative product.
                EXPECT_GT(Dot(e.pn, e.base + e.dir * (0.5f * e.length) - centroid), 0) << "pn outward";
                EXPECT_NEAR(1.0f, Dot(e.pn, e.pn), 1e-5f);
            }
        }
    }

    // Away from the face the corner furthest along dir is chosen, unless an edge at that corner is
    // nearly perpendicular to dir. For (-1, -0.03, 0) v0 gives 0 and v2 gives -0.03, close enough
    // for the edge v0-v2 to be returned, starting at v0.
    struct Case {
        const char* what;
        Vector3 dir;
        s32 numedges;
        Vector3 point; // the corner, or the edge's base
        Vector3 edgeDir;
    } cases[] = {
        {"corner v1", {1, -0.2f, 0}, 0, kV1, {}},
        {"corner v2, out of the plane", {-0.1f, 1, 0.5f}, 0, kV2, {}},
        {"tie between v0 and v1: edge v1 -> v0", {0, -1, 0}, 1, kV1, {-1, 0, 0}},
        {"near perpendicular to v0-v2, from v0", {-1, -0.03f, 0}, 1, kV0, {0, 1, 0}},
        {"hypotenuse from v2", {1, 1, 0.2f}, 1, kV2, {kS2, -kS2, 0}},
    };
    for (const Case& c : cases) {
        Feature f;
        // A marker: region is written for faces only, so a caller must not read it for a corner or
        // an edge.
        f.region = 77;
        const Vector3 dir = qk::math::fpu::Normalize(c.dir);
        g.mVolumeMethods.mGetMaximumFeature(g, 1, dir, f);
        ASSERT_EQ(c.numedges, f.numedges) << c.what;
        EXPECT_EQ(77u, f.region) << c.what;
        if (c.numedges == 0) {
            // A corner comes back in pt with no edges, so the edge checks below do not apply.
            ExpectNear(c.point, f.pt, 0, c.what);
            continue;
        }
        ExpectNear(c.point, f.edges[0].base, 0, c.what);
        ExpectNear(c.edgeDir, f.edges[0].dir, 1e-5f, c.what);
        // The side normal of a single edge is perpendicular to both the edge and the direction
        // asked for, so it depends on dir as well as on the triangle.
        ExpectNear(qk::math::fpu::Normalize(Cross(c.edgeDir, dir)), f.edges[0].pn, 1e-4f, c.what);
    }

    // The directions are not normalized, so the intervals scale with their length. Along (1, 1, 0)
    // the corners give 0, 1 and 1; along (0, -2, 1) they give 0, 0 and -2.
    const Vector3 dirs[2] = {Vector3(1, 1, 0), Vector3(0, -2, 1)};
    Interval iv[2];
    g.mVolumeMethods.mGetIntervals(g, dirs, 2, iv);
    EXPECT_EQ(0.0f, iv[0].min);
    EXPECT_EQ(1.0f, iv[0].max);
    EXPECT_EQ(-2.0f, iv[1].min);
    EXPECT_EQ(0.0f, iv[1].max);
}
