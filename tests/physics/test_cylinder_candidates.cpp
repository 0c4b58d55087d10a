// Separating directions with a cylinder: how many candidates each kind of
// partner gives, the side-line and rim searches, and the degenerate
// constructions that must not produce non-finite directions.
#include <cfloat>

#include <gtest/gtest.h>

#include "narrowphase_fixtures.h"
#include "qk/collision/cylindercandidates.h"

using namespace qk::collision;
using namespace fixtures;

namespace {

bool UnitAndFinite(const Vector3& v) {
    return Finite(v) && std::fabs(Dot(v, v) - 1.0f) < 1e-4f;
}

TEST(CylinderCandidates, CountsByPartner) {
    const Volume cyl = Cylinder(Frame(Vector3(0.2f, 0.1f, 1), Vector3(0, 0, 0)), 1, 0.8f, 0.1f);
    struct Case {
        const char* name;
        Volume other;
        u32 count;
    };
    const Case cases[] = {
        {"sphere: axis and radial", Sphere(Vector3(2, 0.5f, 0.3f), 0.5f), 2},
        {"capsule: axis, two rims and the side line",
         Capsule(Frame(Vector3(1, 0, 0), Vector3(2, 0, 0)), 1, 0.2f), 4},
        {"parallel cylinder: no rim pairs",
         Cylinder(Frame(Vector3(0.2f, 0.1f, 1), Vector3(3, 0, 0)), 1, 0.5f, 0), 7},
        {"triangle: axis, normal, six rim edges, three side edges",
         Triangle(Vector3(1, 0, 0), Vector3(2, 1, 0), Vector3(2, 0, 1)), 11},
        {"box: axis, three normals, six rim edges, six outline edges",
         Box(RotationZ(20, Vector3(3, 0, 0)), Vector3(1, 0.5f, 0.7f), 0), 16},
    };
    for (const Case& c : cases) {
        Vector3 out[kMaxCylinderCandidates];
        const u32 n = GetCandidates(out, Instance(cyl), Instance(c.other));
        EXPECT_EQ(n, c.count) << c.name;
        for (u32 i = 0; i < n; ++i)
            EXPECT_TRUE(UnitAndFinite(out[i])) << c.name << " #" << i;
    }
    // Crossed cylinders whose rims come close add rim pairs.
    const Volume crossed = Cylinder(Frame(Vector3(1, 0, 0), Vector3(0, 0, 2.5f)), 1, 0.8f, 0);
    Vector3 out[kMaxCylinderCandidates];
    const u32 n = GetCandidates(out, Instance(cyl), Instance(crossed));
    EXPECT_GT(n, 7u);
    EXPECT_LE(n, 11u);
    for (u32 i = 0; i < n; ++i)
        EXPECT_TRUE(UnitAndFinite(out[i])) << "crossed #" << i;
}

TEST(CylinderCandidates, SphereBesideAndAbove) {
    const Volume cyl = Cylinder(Identity(), 1, 1, 0);
    struct Case {
        const char* name;
        Vector3 centre, dir;
        float sep;
    };
    const Case cases[] = {
        {"beside the side: radial", Vector3(3, 0, 0.2f), Vector3(1, 0, 0), 2},
        {"above the cap: along the axis", Vector3(0.3f, 0, 4), Vector3(0, 0, 1), 3},
        {"below the cap", Vector3(0, 0.3f, -4), Vector3(0, 0, -1), 3},
    };
    for (const Case& c : cases) {
        Vector3 dir;
        const float sep = FindBestSepDirWithCylinder(dir, Instance(cyl), Instance(Sphere(c.centre, 0.5f)));
        EXPECT_NEAR(sep, c.sep, 1e-5f) << c.name;
        ExpectNear(c.dir, dir, 1e-5f, c.name);
    }
}

TEST(CylinderCandidates, SideLineAgainstEdge) {
    struct Case {
        const char* name;
        Vector3 mid;
        float offset;
        Vector3 expected; // up to sign
    };
    const Case cases[] = {
        {"nearest point within the edge: common perpendicular", Vector3(0, 2, 0), 0, Vector3(0, 1, 0)},
        {"beyond the edge's end: across the axis towards it", Vector3(3, 2, 0), 0, Unit(Vector3(2, 2, 0))},
        {"offset carries the edge past the axis", Vector3(3, 2, 0), -3, Vector3(0, 1, 0)},
    };
    for (const Case& c : cases) {
        Vector3 out[2];
        u32 n = 0;
        AddLineToEdgeCandidate(Vector3(0, 0, 0), Vector3(0, 0, 1), c.mid, Vector3(1, 0, 0), c.offset, 1, out,
                               n);
        ASSERT_EQ(n, 1u) << c.name;
        EXPECT_NEAR(std::fabs(Dot(out[0], c.expected)), 1.0f, 1e-5f) << c.name;
    }
    // An edge parallel to the axis: between the lines; on the axis line: the axis.
    Vector3 out[2];
    u32 n = 0;
    AddLineToEdgeCandidate(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(0, 3, 0), Vector3(0, 0, 1), 0, 1, out,
                           n);
    AddLineToEdgeCandidate(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(0, 0, 5), Vector3(0, 0, 1), 0, 1, out,
                           n);
    ASSERT_EQ(n, 2u);
    EXPECT_NEAR(std::fabs(out[0].y), 1.0f, 1e-6f);
    ExpectNear(Vector3(0, 0, 1), out[1], 0, "the axis itself");
}

TEST(CylinderCandidates, SideLineAgainstEveryTriangleEdge) {
    // The edge v1-v2 (the instance's edge from v2) runs along y at x = 1,
    // across the side of a cylinder of radius 0.5: only the side line against
    // that whole edge finds the gap along x.
    const Volume cyl = Cylinder(Identity(), 1, 0.5f, 0);
    const Volume tri = Triangle(Vector3(3, 0, 0.5f), Vector3(1, -2, 0), Vector3(1, 2, 0));
    Vector3 dir;
    EXPECT_NEAR(FindBestSepDirWithCylinder(dir, Instance(cyl), Instance(tri)), 0.5f, 1e-5f);
    ExpectNear(Vector3(1, 0, 0), dir, 1e-5f, "across the axis to the edge");
}

TEST(CylinderCandidates, DegenerateConstructionsStayFinite) {
    const Vector3 z(0, 0, 1);
    // Both ends of the edge equally far along it from the rim: no false position.
    EXPECT_TRUE(UnitAndFinite(RimToEdge(Vector3(0, 0, 0), z, 1, Vector3(-1, 0, 2), Vector3(1, 0, 2))));
    // A point on the rim's axis: some rim point, at the radius.
    const Vector3 p = ProjectOntoRim(Vector3(0, 0, 3), Vector3(1, 1, 1), z, 2);
    EXPECT_TRUE(Finite(p));
    EXPECT_NEAR(std::sqrt((p.x - 1) * (p.x - 1) + (p.y - 1) * (p.y - 1)), 2.0f, 1e-5f);
    EXPECT_NEAR(p.z, 1.0f, 1e-6f);
    // An edge through the rim's centre along its axis.
    EXPECT_TRUE(UnitAndFinite(RimToEdge(Vector3(0, 0, 0), z, 1, Vector3(0, 0, -1), Vector3(0, 0, 1))));
    // Rims whose centre distance is below the radii's difference.
    Vector3 dir(0, 0, 0);
    if (RimToRim(Vector3(0, 0, 0), z, 3, Vector3(0, 0.5f, 0.2f), Vector3(1, 0, 0), 0.5f, Vector3(0, 1, 0),
                 dir)) {
        EXPECT_TRUE(UnitAndFinite(dir));
    }
    // A sphere centred on an axis along -X, and along +X.
    const Vector3 axes[2] = {Vector3(-1, 0, 0), Vector3(1, 0, 0)};
    for (const Vector3& a : axes) {
        Vector3 out[kMaxCylinderCandidates];
        const Volume cyl = Cylinder(Frame(a, Vector3(0, 0, 0)), 1, 1, 0);
        ASSERT_EQ(GetCandidates(out, Instance(cyl), Instance(Sphere(Vector3(0.5f, 0, 0), 0.2f))), 2u);
        EXPECT_TRUE(UnitAndFinite(out[1]));
        EXPECT_NEAR(Dot(out[1], a), 0.0f, 1e-6f);
    }
    // Rims of no radius give no rim pair.
    EXPECT_FALSE(
        RimToRim(Vector3(0, 0, 0), z, 0, Vector3(1, 0, 0), Vector3(1, 0, 0), 1, Vector3(0, 1, 0), dir));
}

TEST(CylinderCandidates, RimToRimFindsTheClosePoints) {
    // Two unit rims in perpendicular planes, the second hanging over the first's edge.
    Vector3 dir;
    ASSERT_TRUE(RimToRim(Vector3(0, 0, 0), Vector3(0, 0, 1), 1, Vector3(1.5f, 0, 1.2f), Vector3(0, 1, 0), 1,
                         Vector3(0, -1, 0), dir) ||
                RimToRim(Vector3(0, 0, 0), Vector3(0, 0, 1), 1, Vector3(1.5f, 0, 1.2f), Vector3(0, 1, 0), 1,
                         Vector3(0, 1, 0), dir));
    EXPECT_TRUE(UnitAndFinite(dir));
}

} // namespace
