// Contact manifolds and the triangle fix-up: which normals a triangle of a
// mesh accepts, rejects or bends, by the feature they lean across.
#include <gtest/gtest.h>

#include "narrowphase_fixtures.h"
#include "qk/collision/contactpoints.h"

using namespace qk::collision;
using namespace fixtures;

namespace {

const float kDeg = 3.14159265f / 180.0f;

const u32 kOneSided = Volume::FLAG_TRIANGLE_ONE_SIDED;
const u32 kCosValid = Volume::FLAG_TRIANGLE_EDGE_COS_VALID;
const u32 kConvex0 = Volume::FLAG_TRIANGLE_EDGE0_CONVEX;
const u32 kConvex1 = Volume::FLAG_TRIANGLE_EDGE1_CONVEX;
const u32 kConvex2 = Volume::FLAG_TRIANGLE_EDGE2_CONVEX;
const u32 kCorner1Off = Volume::FLAG_TRIANGLE_CORNER1_DISABLED;

// v0 (0, 0, 0), v1 (0, 0, 1), v2 (1, 0, 0): N = +y, edge 0 faces -x.
GPInstance RightTriangle(u32 flags, float cos0 = -1, float cos1 = -1, float cos2 = -1) {
    // The winding v0, v1, v2 gives (0, 0, 1) x (1, 0, 0) = (0, 1, 0), so swapping two vertices
    // would flip N and every expectation built on it.
    Volume v = Triangle(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0));
    v.triangleData.edgeCos0 = cos0;
    v.triangleData.edgeCos1 = cos1;
    v.triangleData.edgeCos2 = cos2;
    GPInstance g = Instance(v);
    // Replaces whatever flags Instance set, so a case's flags plus FLAG_ENABLED are the whole set.
    // An edge whose convex bit is left out is therefore tested as concave.
    g.mFlags = flags | Volume::FLAG_ENABLED;
    return g;
}

// One contact pair as seen by the fix-up. The triangle's point goes to side 1, or to side 2 when
// rev is set, which has to match the rev argument given to FixUpTriangleResult.
qkc_FeatureIntersectionPrism OnePair(const Vector3& onTriangle, const Vector3& onOther, bool rev) {
    qkc_FeatureIntersectionPrism p;
    p.m_numpts = 1;
    p.normalOverride = 0;
    p.m_ptsOn1[0] = rev ? onOther : onTriangle;
    p.m_ptsOn2[0] = rev ? onTriangle : onOther;
    return p;
}

// The directions lie in the triangle's plane. A vertex direction is a positive mix of the outward
// normals of its two edges: beyond vertex 1, (-1, 0, 2) = 3 * (-1, 0, 0) + 2 * (1, 0, 1).
TEST(TriangleFixUp, FeatureTypes) {
    const GPInstance tri = RightTriangle(0);
    struct Case {
        const char* name;
        Vector3 t;
        u32 type;
    };
    const Case cases[] = {
        {"across edge 0 (-x)", Vector3(-1, 0, 0), kTriFeatureEdge0},
        {"across edge 2 (-z)", Vector3(0, 0, -1), kTriFeatureEdge2},
        {"across edge 1 (the hypotenuse)", Unit(Vector3(1, 0, 1)), kTriFeatureEdge1},
        {"beyond vertex 0", Unit(Vector3(-1, 0, -1)), kTriFeatureVertex0},
        {"beyond vertex 1", Unit(Vector3(-1, 0, 2)), kTriFeatureVertex1},
        {"beyond vertex 2", Unit(Vector3(2, 0, -1)), kTriFeatureVertex2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeTriangleFeatureTypeFromNormal(tri, c.t), c.type) << c.name;
}

TEST(TriangleFixUp, EdgeCosineRules) {
    struct Case {
        const char* name;
        u32 flags;
        // The threshold is -1 in every row, and the concave rows expect a refusal there;
        // BendingOntoTheFace passes 0.5 to get the normal bent.
        float cos0, threshold, tiltDegrees;
        u32 accepted;
    };
    const Case cases[] = {
        {"convex edge, 20 degrees inside its cosine 0.9", kOneSided | kCosValid | kConvex0, 0.9f, -1, 20, 1},
        {"convex edge, 30 degrees beyond it", kOneSided | kCosValid | kConvex0, 0.9f, -1, 30, 0},
        {"concave edge, no bending: 20 degrees", kOneSided | kCosValid, 0.9f, -1, 20, 0},
        {"concave edge, no bending: 30 degrees", kOneSided | kCosValid, 0.9f, -1, 30, 0},
        {"two-sided, convex, 20 degrees", kCosValid | kConvex0, 0.9f, -1, 20, 1},
        {"two-sided, concave: the cone is on the back", kCosValid, 0.9f, -1, 20, 0},
        {"two-sided, concave, from the back", kCosValid, 0.9f, -1, 160, 1},
        {"seam: flat convex edge, tilted 2 degrees", kOneSided | kCosValid | kConvex0, 1.0f, -1, 2, 0},
        {"seam: tilted half a degree is the face's", kOneSided | kCosValid | kConvex0, 1.0f, -1, 0.5f, 1},
        {"no cosines: convex edge", kOneSided | kConvex0, 0.9f, -1, 30, 1},
        {"no cosines: concave edge", kOneSided, 0.9f, -1, 30, 0},
        {"no cosines, one-sided: from behind", kOneSided | kConvex0, 0.9f, -1, 150, 0},
    };
    for (const Case& c : cases) {
        const GPInstance tri = RightTriangle(c.flags, c.cos0);
        const float a = c.tiltDegrees * kDeg;
        // A unit vector: 0 degrees is the face normal, 90 is straight out across edge 0, and past
        // 90 it points behind the triangle (y is about -0.94 at 160).
        Vector3 n(-std::sin(a), std::cos(a), 0);
        qkc_FeatureIntersectionPrism p = OnePair(Vector3(0, 0, 0.5f), Vector3(-0.1f, 0.2f, 0.5f), false);
        const Vector3 before = n;
        EXPECT_EQ(FixUpTriangleResult(tri, n, false, p, c.threshold, 0) != 0, c.accepted != 0) << c.name;
        // Tolerance 0: without bending, the normal must come back bit for bit, whether the contact
        // was accepted or refused.
        ExpectNear(before, n, 0, c.name);
        // The same contact with the triangle second.
        Vector3 r = -before;
        // The pair is built anew because the fix-up may move its points. With the sides swapped
        // and the normal negated, the answer must not change.
        p = OnePair(Vector3(0, 0, 0.5f), Vector3(-0.1f, 0.2f, 0.5f), true);
        EXPECT_EQ(FixUpTriangleResult(tri, r, true, p, c.threshold, 0) != 0, c.accepted != 0)
            << c.name << " (rev)";
    }
}

// d is the cosine between the normal and the face. Bending needs d above the edge's sine: for a
// cosine of 0.3 that is sqrt(1 - 0.09) = 0.954, so 0.97 bends and 0.9 does not.
TEST(TriangleFixUp, BendingOntoTheFace) {
    struct Case {
        const char* name;
        float cos0, d;
        bool accepted;
    };
    const Case cases[] = {
        {"d 0.97 beyond the edge's sine 0.954: bent", 0.3f, 0.97f, true},
        {"d 0.9: rejected", 0.3f, 0.9f, false},
        {"a cosine of 0.001 never bends", 0.001f, 0.9998f, false},
    };
    for (const Case& c : cases) {
        for (bool rev : {false, true}) {
            const GPInstance tri = RightTriangle(kOneSided | kCosValid, c.cos0);
            const Vector3 fromTriangle(-std::sqrt(1 - c.d * c.d), c.d, 0);
            Vector3 n = rev ? -fromTriangle : fromTriangle;
            const Vector3 other(-0.3f, 0.4f, 0.5f);
            qkc_FeatureIntersectionPrism p = OnePair(Vector3(0, 0, 0.5f), other, rev);
            const u32 ok = FixUpTriangleResult(tri, n, rev, p, 0.5f, 0);
            EXPECT_EQ(ok != 0, c.accepted) << c.name;
            // After a refusal nothing is asked of the normal or the points, so the checks below
            // hold for bent contacts only.
            if (!c.accepted) continue;
            ExpectNear(rev ? Vector3(0, -1, 0) : Vector3(0, 1, 0), n, 1e-6f, c.name);
            // The triangle's point moved straight below the other's, same depth along N.
            ExpectNear(Vector3(-0.3f, 0, 0.5f), rev ? p.m_ptsOn2[0] : p.m_ptsOn1[0], 1e-6f, c.name);
            // Only the triangle's side moves. Its new point may lie outside the triangle, as x =
            // -0.3 does here; what is kept is the height of 0.4 between the two points.
            ExpectNear(other, rev ? p.m_ptsOn1[0] : p.m_ptsOn2[0], 0, c.name);
        }
    }
}

TEST(TriangleFixUp, NoBendAtACosineOf0001) {
    // With the face tolerance at 1, a normal within the edge's sine of the
    // face is still typed as the edge: bent for a cosine above 0.001 only.
    const float saved = qkc_TriangleFaceNormalTolerance;
    qkc_TriangleFaceNormalTolerance = 1.0f;
    // Above the sines of both edge cosines, about 0.9999994 for 0.0011 and 0.9999995 for 0.001, so
    // the sine test cannot tell the two rows apart and only the cutoff on the cosine can.
    const float d = 0.9999998f;
    struct Case {
        float cos0;
        u32 accepted;
    };
    const Case cases[] = {{0.0011f, 1}, {0.001f, 0}};
    for (const Case& c : cases) {
        const GPInstance tri = RightTriangle(kOneSided | kCosValid, c.cos0);
        Vector3 n(-std::sqrt(1 - d * d), d, 0);
        qkc_FeatureIntersectionPrism p = OnePair(Vector3(0, 0, 0.5f), Vector3(-0.1f, 0.2f, 0.5f), false);
        EXPECT_EQ(FixUpTriangleResult(tri, n, false, p, 0.5f, 0), c.accepted) << c.cos0;
    }
    // The tolerance is a global that later tests would read, so it has to be put back. The loop
    // uses EXPECT, which carries on after a failure; an ASSERT would return before this line.
    qkc_TriangleFaceNormalTolerance = saved;
}

TEST(TriangleFixUp, Vertices) {
    // Beyond vertex 1, 30 degrees off the face, edges convex with wide cones.
    const Vector3 t = Unit(Vector3(-1, 0, 2));
    // Unit length, as t is perpendicular to the face normal. This t leans across both edge 0 and
    // edge 1, so one concave edge of the two is enough for a refusal. The edge cosines of -0.5
    // allow 120 degrees, so 30 degrees never fails on the cone.
    const Vector3 n = Vector3(0, 1, 0) * std::cos(30 * kDeg) + t * std::sin(30 * kDeg);
    struct Case {
        const char* name;
        u32 flags;
        u32 accepted;
    };
    const Case cases[] = {
        {"corner enabled", kOneSided | kCosValid | kConvex0 | kConvex1 | kConvex2, 1},
        {"corner disabled", kOneSided | kCosValid | kConvex0 | kConvex1 | kConvex2 | kCorner1Off, 0},
        {"corner disabled, simple rules", kOneSided | kConvex0 | kConvex1 | kConvex2 | kCorner1Off, 0},
        {"an edge it leans across is concave", kOneSided | kCosValid | kConvex1 | kConvex2, 0},
    };
    for (const Case& c : cases) {
        const GPInstance tri = RightTriangle(c.flags, -0.5f, -0.5f, -0.5f);
        Vector3 m = n;
        qkc_FeatureIntersectionPrism p = OnePair(Vector3(0, 0, 1), Vector3(0, 1, 1), false);
        EXPECT_EQ(FixUpTriangleResult(tri, m, false, p, -1, 0), c.accepted) << c.name;
    }
}

// The corner at v0 is about 67 degrees. Below 90 degrees, the directions beyond a vertex span more
// than a right angle, so some of them lean across one edge and away from the other: t gives about
// 0.96 against edge 2's outward normal and -0.10 against edge 0's.
TEST(TriangleFixUp, VertexLeaningAcrossOneEdgeOnly) {
    // A sharp corner at v0: a normal beyond it that leans across edge 2 only.
    Volume v = Triangle(Vector3(0, 0, 0), Vector3(0.2f, 0, 1), Vector3(1, 0, 0.2f));
    const Vector3 t = Unit(Vector3(-0.1f, 0, -0.995f));
    const Vector3 n = Vector3(0, 1, 0) * std::cos(30 * kDeg) + t * std::sin(30 * kDeg);
    struct Case {
        const char* name;
        u32 flags;
        u32 accepted;
    };
    const Case cases[] = {
        {"edge 2 convex, edge 0 concave: edge 2 decides", kOneSided | kCosValid | kConvex2, 1},
        {"edge 2 concave: rejected", kOneSided | kCosValid | kConvex0, 0},
    };
    GPInstance tri = Instance(v);
    // Guards the geometry: if t were typed as an edge, the rows below would exercise the edge rule
    // instead of the vertex rule.
    ASSERT_EQ(ComputeTriangleFeatureTypeFromNormal(tri, t), kTriFeatureVertex0);
    for (const Case& c : cases) {
        tri.mFlags = c.flags | Volume::FLAG_ENABLED;
        Vector3 m = n;
        qkc_FeatureIntersectionPrism p = OnePair(Vector3(0, 0, 0), Vector3(0, 1, 0), false);
        EXPECT_EQ(FixUpTriangleResult(tri, m, false, p, -1, 0), c.accepted) << c.name;
    }
}

// Centres 3 apart with radii of 1 leave a gap of 1, which a padding of 1.5 covers. The volume tags
// are the addresses of a and b themselves.
TEST(ContactPoints, TwoSpheres) {
    const Volume a = Sphere(Vector3(0, 0, 0), 1), b = Sphere(Vector3(3, 0, 0), 1);
    GPInstance g1 = Instance(a), g2 = Instance(b);
    g1.mUserTag = 11;
    g2.mUserTag = 22;
    GPInstance::ContactPoints cp;
    const float padding = 1.5f;
    ASSERT_EQ(ComputeContactPoints(g1, g2, padding, cp, -1, 0), 1u);
    EXPECT_EQ(cp.numPoints, 1u);
    EXPECT_EQ(cp.volumeTag1, reinterpret_cast<uptr>(&a));
    EXPECT_EQ(cp.volumeTag2, reinterpret_cast<uptr>(&b));
    EXPECT_EQ(cp.userTag1, 11u);
    EXPECT_EQ(cp.userTag2, 22u);
    ExpectNear(Vector3(-1, 0, 0), cp.normal, 1e-6f, "from the second towards the first");
    ExpectNear(Vector3(1, 0, 0), cp.pointPairs[0].p1, 1e-6f, "p1");
    ExpectNear(Vector3(2, 0, 0), cp.pointPairs[0].p2, 1e-6f, "p2");

    // Exactly at the fatnesses plus padding: contact; beyond: none, untouched.
    const float exact = 1.0f;
    EXPECT_EQ(ComputeContactPoints(g1, g2, exact, cp, -1, 0), 1u);
    // A fill pattern, so that a write to numPoints by a call that finds no contact would show.
    std::memset(&cp, 0xcd, sizeof cp);
    // The largest float below 3, less the two radii: radii plus padding then fall one float step
    // short of the distance.
    const float shy = std::nextafter(3.0f, 0.0f) - 2.0f;
    EXPECT_EQ(ComputeContactPoints(g1, g2, shy, cp, -1, 0), 0u);
    EXPECT_EQ(cp.numPoints, 0xcdcdcdcdu);
}

TEST(ContactPoints, SphereAndTriangle) {
    struct Case {
        const char* name;
        u32 flags;
        float y;
        u32 points;
    };
    const Case cases[] = {
        {"on a one-sided triangle", kOneSided, 0.5f, 1},
        {"under a one-sided triangle", kOneSided, -0.5f, 0},
        {"under a two-sided triangle", 0, -0.5f, 1},
    };
    for (const Case& c : cases) {
        // The sphere's centre projects inside the triangle (x + z = 0.5, below 1), so the contact
        // is on the face and the side it comes from decides. At height 0.5 a radius of 0.6
        // overlaps by 0.1, hence contact without padding.
        const GPInstance tri = RightTriangle(c.flags | kCosValid | kConvex0 | kConvex1 | kConvex2);
        const Volume s = Sphere(Vector3(0.25f, c.y, 0.25f), 0.6f);
        GPInstance::ContactPoints cp;
        const float padding = 0;
        EXPECT_EQ(ComputeContactPoints(tri, Instance(s), padding, cp, -1, 0), c.points) << c.name;
        if (c.points) {
            // From the sphere towards the triangle, the first volume.
            ExpectNear(Vector3(0, c.y > 0 ? -1.0f : 1.0f, 0), cp.normal, 1e-6f, c.name);
            ExpectNear(Vector3(0.25f, 0, 0.25f), cp.pointPairs[0].p1, 1e-6f, c.name);
        }
        // Swapping the volumes must not change whether the one-sided triangle refuses the contact.
        EXPECT_EQ(ComputeContactPoints(Instance(s), tri, padding, cp, -1, 0), c.points) << c.name;
    }
}

} // namespace
