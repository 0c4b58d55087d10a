// The volume framework and the sphere, capsule and box volumes, from the
// values their descriptions give.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "volume_fixtures.h"

using namespace qk::collision;
using namespace fixtures;

namespace {

// Each component of the unit vector along (1, 1, 1), the direction in which a cube's corner
// points; the corner cases below build their normals and contact points from it.
const float kInvSqrt3 = 1.0f / std::sqrt(3.0f);

// One segment query and the answer expected of it. The volume is held by value, so each row owns a
// separate copy and its address can identify it in the result.
struct LineCase {
    const char* what;
    Volume volume;
    Vector3 pt1, pt2;
    float fatness;
    bool hit;
    // From here down the values are compared only when hit is true, so rows that expect a miss
    // fill them with zeros. lineParam is the fraction of the way from pt1 to pt2.
    float lineParam;
    Vector3 position, normal, volParam;
    // False in the rows that leave volParam empty, so that a missing expectation is not compared
    // as if it were zero.
    bool checkVolParam;
};

// Queries each row with a null tm, so the points are in the space that the volume's own transform
// leads to. Failures are EXPECTs labelled with the row's name, so one bad row does not stop the
// rest.
void RunLineCases(const LineCase* cases, size_t n, float tol = 2e-4f) {
    for (size_t i = 0; i < n; ++i) {
        const LineCase& c = cases[i];
        VolumeLineSegIntersectResult r{};
        const u32 hit = c.volume.LineSegIntersect(c.pt1, c.pt2, nullptr, r, c.fatness);
        EXPECT_EQ(c.hit ? 1u : 0u, hit) << c.what;
        // Checked before the early continue on purpose: the result has to name the queried volume
        // on a miss as well. It compares addresses, so c has to stay a reference to the row, as a
        // copy would have another address.
        EXPECT_EQ(&c.volume, r.v) << c.what;
        // Either a miss was expected or the hit did not come, which the first check has already
        // reported; in both cases there is no contact to compare.
        if (!c.hit || !hit) continue;
        EXPECT_NEAR(c.lineParam, r.lineParam, tol) << c.what;
        ExpectNear(c.position, r.position, tol, c.what);
        ExpectNear(c.normal, r.normal, tol, c.what);
        if (c.checkVolParam) ExpectNear(c.volParam, r.volParam, tol, c.what);
    }
}

} // namespace

// Walks the registry through its whole life: fill, look up, release, look up again, refill. The
// order matters, because the null checks after the release mean something only once the same
// lookups have been seen to succeed.
TEST(VolumeFramework, TableRegistryIsChecked) {
    ASSERT_EQ(1u, Volume::InitializeVTable());
    struct Case {
        u32 id;
        const char* name;
    } cases[] = {{1, "SphereVolume"},
                 {2, "CapsuleVolume"},
                 {3, "TriangleVolume"},
                 {4, "BoxVolume"},
                 {5, "CylinderVolume"}};
    for (const Case& c : cases) {
        const Volume::VTable* t = Volume::VTableIDToPtr(c.id);
        ASSERT_NE(nullptr, t) << c.id;
        // The type id is itself the index into the array, so lookup by id and direct indexing have
        // to give the same pointer.
        EXPECT_EQ(t, Volume::vTableArray[c.id]);
        EXPECT_EQ(c.id, u32(t->typeID));
        EXPECT_STREQ(c.name, t->name);
        EXPECT_EQ(0u, t->flags);
    }
    // Stored type numbers outside the table never reach memory beyond it.
    for (u32 bad : {0u, 7u, 8u, 0x40000001u, 0xFFFFFFFFu})
        EXPECT_EQ(nullptr, Volume::VTableIDToPtr(bad)) << bad;
    // A release has to clear the array's entries as well, so that a stale id gives null afterwards
    // and not a pointer to a table that was given up.
    ASSERT_EQ(1u, Volume::ReleaseVTable());
    for (const Volume::VTable* entry : Volume::vTableArray)
        EXPECT_EQ(nullptr, entry);
    EXPECT_EQ(nullptr, Volume::VTableIDToPtr(1));
    // The registry is shared by the whole process, so it is filled again here; otherwise tests
    // that run later would start with the emptied one.
    Volume::InitializeVTable();
}

TEST(VolumeFramework, FracLTAndEnabledFlag) {
    // The comparison is by value and strict: 1/2 is below 2/3 since 1 * 3 < 2 * 2, while 1/2
    // against 2/4 and 0/1 against 0/5 are equal and so give 0 despite their different terms.
    struct FracCase {
        Fraction a, b;
        u32 lt;
    } fracs[] = {{{1, 2}, {2, 3}, 1}, {{2, 3}, {1, 2}, 0}, {{1, 2}, {2, 4}, 0}, {{0, 1}, {0, 5}, 0}};
    for (const FracCase& c : fracs)
        EXPECT_EQ(c.lt, FracLT(c.a, c.b)) << c.a.num << "/" << c.a.den;

    // Only the lowest bit decides: 0x1E2 and 0x1E3 differ in nothing else, and 0xFFFFFFFE has
    // every other bit set yet counts as disabled.
    struct FlagCase {
        u32 flags, enabled;
    } flags[] = {{0x1E2, 0}, {0x1E3, 1}, {0x1, 1}, {0x0, 0}, {0xFFFFFFFE, 0}};
    Volume v = Sphere(Vector3(0, 0, 0), 1);
    for (const FlagCase& c : flags) {
        v.SetFlags(c.flags);
        EXPECT_EQ(c.enabled, v.IsEnabled()) << std::hex << c.flags;
    }
}

TEST(VolumeFramework, DescriptorAndAccessors) {
    const qk::ResourceDescriptor d = Volume::GetResourceDescriptor(Volume::ObjectDescriptor());
    EXPECT_EQ(sizeof(Volume), d.m_baseResourceDescriptors[0].m_size);
    EXPECT_EQ(4u, d.m_baseResourceDescriptors[0].m_alignment);
    // With no memory behind the resource, Initialize gives back null; with a block it gives back
    // the block's own address, so the volume is set up in place and the caller keeps the storage.
    EXPECT_EQ(nullptr, Volume::Initialize(qk::Resource(), Volume::ObjectDescriptor()));
    alignas(16) unsigned char block[sizeof(Volume)];
    EXPECT_EQ(static_cast<void*>(block), Volume::Initialize(qk::Resource(block), Volume::ObjectDescriptor()));

    Volume v = Box(Identity(), Vector3(1, 1, 1), 0);
    v.SetGroup(7);
    v.SetSurface(0x25);
    // GetRadius returns a reference, so assigning through it changes the volume's radius field
    // itself.
    v.GetRadius() = 0.5f;
    EXPECT_EQ(7u, v.GetGroup());
    EXPECT_EQ(0x25u, v.GetSurface());
    EXPECT_EQ(0.5f, v.radius);
    // Read after the setters have run, so it also shows that group, surface and radius were
    // written without disturbing the type.
    EXPECT_EQ(VOLUMETYPEBOX, v.GetType());
}

// A copied reference points at its own matrix, never at the source's.
TEST(VolumeFramework, VolRefCopiesAimAtTheirOwnMatrix) {
    VolRef a;
    a.tmContents = Translation(Vector3(1, 2, 3));
    a.tm = &a.tmContents;
    a.tag = 0x2A;
    a.numTagBits = 6;
    // Construction and assignment are separate paths and both are tried. A plain memberwise copy
    // would leave tm aimed at a.tmContents, which changes or dies with a.
    VolRef b(a);
    VolRef c;
    c = a;
    for (const VolRef* r : {&b, &c}) {
        EXPECT_EQ(&r->tmContents, r->tm);
        ExpectNear(Vector3(1, 2, 3), r->tm->wAxis, 0, "copied matrix");
        EXPECT_EQ(0x2Au, r->tag);
        EXPECT_EQ(6, r->numTagBits);
    }
    // c already holds a matrix from the earlier assignment. Taking over a reference without one
    // has to reset tm to null, not aim it at the old contents.
    VolRef none;
    c = none;
    EXPECT_EQ(nullptr, c.tm);
}

TEST(VolumeFramework, InstancesCarryTags) {
    const Matrix44 tm = RotationZ(30, Vector3(1, 2, 3));
    Volume volumes[] = {Sphere(Vector3(1, 0, 0), 0.5f), Capsule(RotationZ(10, Vector3(0, 1, 0)), 2, 0.25f),
                        Box(Identity(), Vector3(1, 2, 3), 0.1f)};
    const GPInstance::VolumeType types[] = {GPInstance::SPHERE, GPInstance::CAPSULE, GPInstance::BOX};
    // The directions each shape offers, in the order of volumes: none for a sphere, the axis for a
    // capsule, three face normals and three edge directions for a box.
    const u8 faces[] = {0, 0, 3}, edges[] = {0, 1, 3};
    for (int i = 0; i < 3; ++i) {
        Volume& v = volumes[i];
        v.SetFlags(0x1E3);
        GPInstance g;
        // Fills the instance with a pattern that is neither zero nor a plausible value, so a field
        // that CreateGPInstance forgets to write fails its check instead of passing by luck.
        std::memset(&g, 0xCD, sizeof g);
        ASSERT_EQ(1u, v.CreateGPInstance(g, i == 1 ? &tm : nullptr));
        EXPECT_EQ(0u, g.mUserTag);
        // The tag is the volume's address kept as an integer, so it leads back to the volume only
        // while that volume stays where it is.
        EXPECT_EQ(reinterpret_cast<uptr>(&v), g.mVolumeTag);
        EXPECT_EQ(0x1E3u, g.mFlags);
        EXPECT_EQ(v.radius, g.mFatness);
        EXPECT_EQ(types[i], g.Type());
        EXPECT_EQ(faces[i], g.mNumFaceNormals);
        EXPECT_EQ(edges[i], g.mNumEdgeDirections);
        // The instance carries its own copies of the method pointers, which have to match the
        // shared table's entry for its type.
        EXPECT_EQ(GPInstance::sVolumeMethods[types[i]].mGetInterval, g.mVolumeMethods.mGetInterval);
        EXPECT_EQ(GPInstance::sVolumeMethods[types[i]].mGetMaximumFeature,
                  g.mVolumeMethods.mGetMaximumFeature);
    }
    // The capsule instance sits where its transform, then tm, put it.
    GPInstance g;
    volumes[1].CreateGPInstance(g, &tm);
    const Matrix44 placed = Mult(volumes[1].transform, tm);
    ExpectNear(placed.wAxis, g.Pos(), 1e-6f, "capsule centre");
    ExpectNear(placed.zAxis, g.EdgeDirection(0), 1e-6f, "capsule axis");
    // A capsule keeps its half height in the first dimension; its radius went into mFatness, as
    // checked above.
    EXPECT_EQ(2.0f, g.mDimensions.x);
}

TEST(SphereVolume, LineSegments) {
    const Volume unit = Sphere(Vector3(0, 0, 0), 1);
    // The first row travels 20 units and meets the surface after 9, giving 0.45. Fatness 0.5 grows
    // the radius to 1.5, so the hit comes after 8.5 units, at 0.425, but the position is moved
    // back along the normal to the true surface at -1. A start inside hits at 0 and is moved back
    // the same way, from 0.5 to 0.25. At the exact centre there is no direction, so the normal is
    // zero and the position stays put. Touching counts as a hit; a ball of no radius does not.
    const LineCase cases[] = {
        {"through", unit, {-10, 0, 0}, {10, 0, 0}, 0, true, 0.45f, {-1, 0, 0}, {-1, 0, 0}, {}, false},
        {"fat", unit, {-10, 0, 0}, {10, 0, 0}, 0.5f, true, 0.425f, {-1, 0, 0}, {-1, 0, 0}, {}, false},
        {"start inside", unit, {0.5f, 0, 0}, {5, 0, 0}, 0.25f, true, 0, {0.25f, 0, 0}, {1, 0, 0}, {}, false},
        {"start at centre", unit, {0, 0, 0}, {5, 0, 0}, 0.25f, true, 0, {0, 0, 0}, {0, 0, 0}, {}, false},
        {"tangent", unit, {-10, 1, 0}, {10, 1, 0}, 0, true, 0.5f, {0, 1, 0}, {0, 1, 0}, {}, false},
        {"zero length outside", unit, {3, 0, 0}, {3, 0, 0}, 0, false, 0, {}, {}, {}, false},
        {"receding", unit, {-2, 0, 0}, {-10, 0, 0}, 0, false, 0, {}, {}, {}, false},
        {"stops short", unit, {-10, 0, 0}, {-5, 0, 0}, 0, false, 0, {}, {}, {}, false},
        {"passes by", unit, {-10, 1.01f, 0}, {10, 1.01f, 0}, 0, false, 0, {}, {}, {}, false},
        {"point ball", Sphere(Vector3(0, 0, 0), 0), {-10, 0, 0}, {10, 0, 0}, 0, false, 0, {}, {}, {}, false},
    };
    RunLineCases(cases, sizeof cases / sizeof cases[0]);

    // Placed by tm: the centre moves.
    const Matrix44 tm = Translation(Vector3(0, 3, 0));
    // The segment runs at y = 3, which would pass the unit sphere by if tm were ignored.
    VolumeLineSegIntersectResult r;
    ASSERT_EQ(1u, unit.LineSegIntersect(Vector3(-10, 3, 0), Vector3(10, 3, 0), &tm, r, 0));
    ExpectNear(Vector3(-1, 3, 0), r.position, 1e-5f, "placed");
}

TEST(SphereVolume, BoundsFeatureAndInstance) {
    Volume v = Sphere(Vector3(0, 0, 0), 2);
    // The diagonal is the full size of the box, twice the radius on each axis, not the half
    // extent.
    ExpectNear(Vector3(4, 4, 4), v.GetBBoxDiag(), 0, "diag");
    const Matrix44 tm = Translation(Vector3(1, 2, 3));
    AABBox b;
    EXPECT_EQ(1u, v.GetBBox(&tm, 0, b));
    ExpectNear(Vector3(-1, 0, 1), b.m_min, 0, "min");
    ExpectNear(Vector3(3, 4, 5), b.m_max, 0, "max");

    GPInstance g;
    v.CreateGPInstance(g, &tm);
    Feature f;
    g.mVolumeMethods.mGetMaximumFeature(g, 1, Vector3(0, 1, 0), f);
    // No edges means that the feature is the single point f.pt. For a sphere that is its centre,
    // without the radius, so users of the feature have to add mFatness themselves.
    EXPECT_EQ(0, f.numedges);
    ExpectNear(Vector3(1, 2, 3), f.pt, 0, "feature");
    // The second direction has length 2 on purpose. Intervals are plain dot products with the
    // direction as given: the centre (1, 2, 3) gives 1 and then 3 * 2 = 6. Min equals max because
    // the radius is left out.
    const Vector3 dirs[2] = {Vector3(1, 0, 0), Vector3(0, 0, 2)};
    Interval iv[2];
    g.mVolumeMethods.mGetIntervals(g, dirs, 2, iv);
    EXPECT_EQ(1.0f, iv[0].min);
    EXPECT_EQ(1.0f, iv[0].max);
    EXPECT_EQ(6.0f, iv[1].max);
}

TEST(CapsuleVolume, LineSegments) {
    // Half height 1 and radius 0.5: the side wall runs from z = -1 to 1 and the round ends reach
    // 1.5 and -1.5.
    const Volume c = Capsule(Identity(), 1, 0.5f);
    // Axis along world x: the capsule rotated 90 degrees about y.
    const Volume cx =
        Capsule(Matrix44(Vector3(0, 0, -1), Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0, 0, 0)), 1, 0.5f);
    // The end ball is centred at (0, 0, 1), so a start at (0, 0.1, 1.2) lies (0, 0.1, 0.2) away
    // from it, and the normal of that inside start is this offset normalized.
    const Vector3 endCapInside = qk::math::fpu::Normalize(Vector3(0, 0.1f, 0.2f));
    // The side is met after 1.5 of 4 units, 0.375, and the cap after 1.5 of 6, 0.25; with fatness
    // 0.25 the side comes after 1.25 of 4, 0.3125. "plane then side" starts above the end plane z
    // = 1, drops below it at a tenth of the way and meets the side halfway, at z = 1.2 - 2 * 0.5 =
    // 0.2, so the search has to go on from the cap region into the side region. A start on the
    // axis has no sideways direction and gets a zero normal.
    const LineCase cases[] = {
        {"side", c, {2, 0, 0}, {-2, 0, 0}, 0, true, 0.375f, {0.5f, 0, 0}, {1, 0, 0}, {0, 0, 0}, true},
        {"cap", c, {0, 0, 3}, {0, 0, -3}, 0, true, 0.25f, {0, 0, 1.5f}, {0, 0, 1}, {1, -6, 3}, true},
        {"plane then side",
         c,
         {1, 0, 1.2f},
         {0, 0, -0.8f},
         0,
         true,
         0.5f,
         {0.5f, 0, 0.2f},
         {1, 0, 0},
         {0, -1.8f, 1.2f},
         true},
        {"parallel outside", c, {0.6f, 0, 5}, {0.6f, 0, -5}, 0, false, 0, {}, {}, {}, false},
        {"start inside", c, {0.1f, 0, 0.5f}, {3, 0, 0.5f}, 0, true, 0, {0.1f, 0, 0.5f}, {1, 0, 0}, {}, false},
        {"fat side",
         c,
         {2, 0, 0},
         {-2, 0, 0},
         0.25f,
         true,
         0.3125f,
         {0.5f, 0, 0},
         {1, 0, 0},
         {0, 0, 0},
         true},
        {"start inside end ball",
         c,
         {0, 0.1f, 1.2f},
         {0, 3, 3},
         0,
         true,
         0,
         {0, 0.1f, 1.2f},
         endCapInside,
         {1, 1.8f, 1.2f},
         true},
        {"start on the axis", c, {0, 0, 0.5f}, {3, 0, 0.5f}, 0, true, 0, {0, 0, 0.5f}, {0, 0, 0}, {}, false},
        {"zero length outside", c, {2, 0, 0}, {2, 0, 0}, 0, false, 0, {}, {}, {}, false},
        {"side, then beyond the bottom", c, {0.6f, 0, 0.5f}, {0.6f, 0, -5}, 0, false, 0, {}, {}, {}, false},
        {"rotated, along the axis",
         cx,
         {-4, 0, 0},
         {4, 0, 0},
         0,
         true,
         0.3125f,
         {-1.5f, 0, 0},
         {-1, 0, 0},
         {},
         false},
        {"no radius", Capsule(Identity(), 1, 0), {1, 0, 0}, {-1, 0, 0}, 0, false, 0, {}, {}, {}, false},
    };
    RunLineCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(CapsuleVolume, CylinderTestModes) {
    const Vector3 o(0, 0, 0), z(0, 0, 1);
    // The result is 1 for a hit, 0 when the segment approaches the axis but has no crossing to
    // report, and -1 when it gets no closer to the axis at all, moving away or parallel. The
    // fraction is compared only for 1. Entry goes from x = 3 to 1 with a step of -4, so t = 2/4,
    // returned unreduced as 8/16; leaving from 0.5 through x = 1 is 0.5/4, or 2/16. A start inside
    // gives 0/1 unless noInsideTest is set.
    struct Case {
        const char* what;
        Vector3 start, delta;
        u32 exitMode, noInsideTest;
        s32 result;
        float num, den;
    } cases[] = {
        {"entry", {3, 0, 0}, {-4, 0, 0}, 0, 0, 1, 8, 16},
        {"exit at t = 1 is not inside the segment", {3, 0, 0}, {-4, 0, 0}, 1, 0, 0, 0, 0},
        {"receding", {3, 0, 0}, {4, 0, 0}, 0, 0, -1, 0, 0},
        {"start inside", {0.5f, 0, 0}, {4, 0, 0}, 0, 0, 1, 0, 1},
        {"start inside, exit mode", {0.5f, 0, 0}, {4, 0, 0}, 1, 0, 1, 0, 1},
        {"inside test off, exit", {0.5f, 0, 0}, {4, 0, 0}, 1, 1, 1, 2, 16},
        {"entry beyond the end", {3, 0, 0}, {-1, 0, 0}, 0, 0, 0, 0, 0},
        {"parallel to the axis", {3, 0, 0}, {0, 0, 4}, 0, 0, -1, 0, 0},
        {"misses", {3, 2, 0}, {-6, 0, 0}, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A value no case expects, so a fraction that is never written cannot pass for a right
        // one.
        Fraction f = {-7, -7};
        EXPECT_EQ(c.result,
                  qkcCylinderLineSegIntersect(&f, c.start, c.delta, o, z, 1, 1, c.exitMode, c.noInsideTest))
            << c.what;
        if (c.result == 1) {
            EXPECT_FLOAT_EQ(c.num, f.num) << c.what;
            EXPECT_FLOAT_EQ(c.den, f.den) << c.what;
        }
    }
    // A scaled axis with its squared length gives the same fraction.
    Fraction f;
    ASSERT_EQ(1, qkcCylinderLineSegIntersect(&f, Vector3(3, 0, 0), Vector3(-4, 0, 0), o, Vector3(0, 0, 2), 4,
                                             1, 0, 0));
    // Only the quotient is compared here, since numerator and denominator may both grow with the
    // axis's length. The caller passes the squared length, 4 for an axis of length 2, and the two
    // have to agree.
    EXPECT_FLOAT_EQ(0.5f, f.num / f.den);
}

TEST(CapsuleVolume, FeaturesAndBounds) {
    Volume v = Capsule(Identity(), 1, 0.5f);
    GPInstance g;
    v.CreateGPInstance(g, nullptr);
    // A direction nearly square to the axis selects the whole axis as an edge; one that leans
    // further selects the end point on that side. The switch lies between a lean of 0.04 and 0.06,
    // and the rows stand on either side of it.
    struct Case {
        Vector3 dir;
        s32 numedges;
        Vector3 point; // the point, or the edge's base
    } cases[] = {
        {{1, 0, 0.04f}, 1, {0, 0, 1}},
        {{1, 0, 0.06f}, 0, {0, 0, 1}},
        {{0, 0, -1}, 0, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        Feature f;
        g.mVolumeMethods.mGetMaximumFeature(g, 0, c.dir, f);
        ASSERT_EQ(c.numedges, f.numedges);
        if (f.numedges == 1) {
            ExpectNear(c.point, f.edges[0].base, 1e-6f, "edge base");
            ExpectNear(Vector3(0, 0, -1), f.edges[0].dir, 1e-6f, "edge dir");
            EXPECT_NEAR(2.0f, f.edges[0].length, 1e-6f);
        } else {
            ExpectNear(c.point, f.pt, 1e-6f, "point");
        }
    }
    Feature f;
    // The same question put to the volume through its own table, without an instance.
    ASSERT_EQ(1u, v.vTable->getMaximumFeature(v, 1, Vector3(1, 0, 0), f));
    EXPECT_EQ(1, f.numedges);
    ExpectNear(Vector3(0, 0, 1), f.edges[0].base, 1e-6f, "volume edge");

    Interval iv;
    g.mVolumeMethods.mGetInterval(g, Vector3(0, 0.6f, 0.8f), iv);
    // The axis ends at z = 1 and -1 project to 0.8 and -0.8 on this direction; as with the sphere,
    // the radius is not included.
    EXPECT_NEAR(-0.8f, iv.min, 1e-6f);
    EXPECT_NEAR(0.8f, iv.max, 1e-6f);

    // The capsule lies along x and rot turns it to lie along y around (5, 0, 0), so y reaches 2 +
    // 0.5 and the other axes just the radius. The diagonal takes no matrix, and so still has its
    // long side, 2 * 2.5 = 5, on x.
    const Matrix44 rot = RotationZ(90, Vector3(5, 0, 0));
    Volume lying =
        Capsule(Matrix44(Vector3(0, 0, -1), Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0, 0, 0)), 2, 0.5f);
    AABBox b;
    lying.GetBBox(&rot, 1, b);
    ExpectNear(Vector3(4.5f, -2.5f, -0.5f), b.m_min, 1e-5f, "bbox min");
    ExpectNear(Vector3(5.5f, 2.5f, 0.5f), b.m_max, 1e-5f, "bbox max");
    ExpectNear(Vector3(5, 1, 1), lying.GetBBoxDiag(), 1e-6f, "diag");
}

TEST(BoxVolume, LineSegments) {
    const Vector3 h(1, 1, 1);
    const Volume plain = Box(Identity(), h, 0);
    const Volume r05 = Box(Identity(), h, 0.5f);
    // The corner case meets the ball of radius 0.5 around (1, 1, 1), about 1.2887 on each axis. In
    // "edge cylinder" the segment runs 0.2 beyond the z face, so the rounded edge is met at y = 1
    // + sqrt(0.09 - 0.04) = 1.2236, after 0.7764 of 2 units, 0.3882. volParam marks the axes on
    // which the hit lies beyond the core: one for a face, two for an edge, three for a corner,
    // none for the start inside. That start gets the normal of the nearest face, y, just 0.1 away.
    const LineCase cases[] = {
        {"face", plain, {0, 5, 0}, {0, -5, 0}, 0, true, 0.4f, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, true},
        {"fat face", plain, {0, 5, 0}, {0, -5, 0}, 0.5f, true, 0.35f, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, true},
        {"corner sphere",
         r05,
         {3, 3, 3},
         {0, 0, 0},
         0,
         true,
         (3.0f - (1.0f + 0.5f * kInvSqrt3)) / 3.0f,
         {1 + 0.5f * kInvSqrt3, 1 + 0.5f * kInvSqrt3, 1 + 0.5f * kInvSqrt3},
         {kInvSqrt3, kInvSqrt3, kInvSqrt3},
         {1, 1, 1},
         true},
        {"edge region to face",
         Box(Identity(), h, 0.2f),
         {3, 3, 0.5f},
         {-1, -2, 0.3f},
         0,
         true,
         0.45f,
         {1.2f, 0.75f, 0.41f},
         {1, 0, 0},
         {1, 0, 0},
         true},
        {"edge cylinder",
         Box(Identity(), h, 0.3f),
         {-0.9f, 2, 1.2f},
         {-0.9f, 0, 1.2f},
         0,
         true,
         0.3882f,
         {-0.9f, 1.2236f, 1.2f},
         {0, 0.7454f, 0.6667f},
         {0, 1, 1},
         true},
        {"start inside",
         plain,
         {0.2f, 0.9f, 0},
         {0.2f, 0.9f, 5},
         0,
         true,
         0,
         {0.2f, 0.9f, 0},
         {0, 1, 0},
         {0, 0, 0},
         true},
        {"parallel outside", plain, {-5, 1.5f, 0}, {5, 1.5f, 0}, 0, false, 0, {}, {}, {}, false},
        {"moving away", plain, {0, 5, 0}, {0, 10, 0}, 0, false, 0, {}, {}, {}, false},
        {"zero length outside", r05, {0, 3, 0}, {0, 3, 0}, 0, false, 0, {}, {}, {}, false},
        {"zero length in the grown box",
         r05,
         {0, 1.25f, 0},
         {0, 1.25f, 0},
         0,
         true,
         0,
         {0, 1.25f, 0},
         {0, 1, 0},
         {0, 1, 0},
         true},
        // Edge region, into the face region of y past x = 1, then the top face.
        {"plain box edge region to face",
         plain,
         {3, 3, 0.5f},
         {-3, -2, 0.5f},
         0,
         true,
         0.4f,
         {0.6f, 1, 0.5f},
         {0, 1, 0},
         {0, 1, 0},
         true},
        {"stops short of the face", plain, {0, 5, 0}, {0, 1.5f, 0}, 0, false, 0, {}, {}, {}, false},
    };
    RunLineCases(cases, sizeof cases / sizeof cases[0]);

    // Placed by its transform and tm: the same hit, moved and turned.
    const Volume turned = Box(RotationZ(90, Vector3(10, 0, 0)), Vector3(1, 2, 1), 0);
    const Matrix44 tm = Translation(Vector3(0, 0, 5));
    VolumeLineSegIntersectResult r;
    ASSERT_EQ(1u, turned.LineSegIntersect(Vector3(20, 0, 5), Vector3(0, 0, 5), &tm, r, 0));
    ExpectNear(Vector3(12, 0, 5), r.position, 1e-5f, "turned position");
    ExpectNear(Vector3(1, 0, 0), r.normal, 1e-5f, "turned normal");
    EXPECT_NEAR(0.4f, r.lineParam, 1e-6f);
}

TEST(BoxVolume, MaximumFeatures) {
    Volume v = Box(Identity(), Vector3(1, 1, 1), 0);
    GPInstance g;
    v.CreateGPInstance(g, nullptr);
    Feature f;
    g.mVolumeMethods.mGetMaximumFeature(g, 1, Vector3(0, 1, 0), f);
    // Four edges stand for a face, one for an edge and none for a corner, whose point is then in
    // f.pt.
    ASSERT_EQ(4, f.numedges);
    ExpectNear(Vector3(1, 1, 1), f.edges[0].base, 0, "face base");
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(1.0f, f.edges[j].base.y);
    // A direction leaning this far off the normal still selects the face, so a nearly flat contact
    // keeps its four edges.
    g.mVolumeMethods.mGetMaximumFeature(g, 1, Vector3(0.19f, 1, 0), f);
    EXPECT_EQ(4, f.numedges);

    const float s = 0.70710678f;
    // Halfway between two face normals, the feature is the edge they share: it runs along z from
    // -1 to 1, at x = y = 1.
    g.mVolumeMethods.mGetMaximumFeature(g, 1, Vector3(s, s, 0), f);
    ASSERT_EQ(1, f.numedges);
    ExpectNear(Vector3(1, 1, -1), f.edges[0].base, 1e-6f, "edge base");
    ExpectNear(Vector3(0, 0, 1), f.edges[0].dir, 1e-6f, "edge dir");
    EXPECT_NEAR(2.0f, f.edges[0].length, 1e-6f);

    g.mVolumeMethods.mGetMaximumFeature(g, 1, Vector3(kInvSqrt3, kInvSqrt3, kInvSqrt3), f);
    EXPECT_EQ(0, f.numedges);
    ExpectNear(Vector3(1, 1, 1), f.pt, 0, "corner");
    // The signs of the direction choose the corner, axis by axis.
    g.mVolumeMethods.mGetMaximumFeature(g, 1, Vector3(-kInvSqrt3, kInvSqrt3, -kInvSqrt3), f);
    ExpectNear(Vector3(-1, 1, -1), f.pt, 0, "corner 2");
}

// Every face, either winding: a closed loop of unit sides, counterclockwise
// seen from outside when ccw is 1, each side's plane normal pointing out.
TEST(BoxVolume, FaceFeaturesWindAndFaceOutwards) {
    // Three different half sizes and a turned box, so a side length or direction taken from the
    // wrong axis breaks the loop check below.
    Volume v = Box(RotationZ(20, Vector3(1, -2, 0.5f)), Vector3(1, 2, 3), 0);
    GPInstance g;
    v.CreateGPInstance(g, nullptr);
    for (int k = 0; k < 3; ++k) {
        for (float s : {1.0f, -1.0f}) {
            const Vector3 d = g.mFaceNormals[k] * s;
            // The middle of the face that d points out of, used below to tell which way is
            // outwards for its sides.
            const Vector3 centre = g.mPos + d * g.mDimensions[k];
            for (u32 ccw : {0u, 1u}) {
                Feature f;
                g.mVolumeMethods.mGetMaximumFeature(g, ccw, d, f);
                ASSERT_EQ(4, f.numedges);
                for (int j = 0; j < 4; ++j) {
                    const FeatureEdge& e = f.edges[j];
                    const FeatureEdge& n = f.edges[(j + 1) % 4];
                    // Each side has to end where the next begins, and the index wraps so that the
                    // fourth leads back to the first.
                    ExpectNear(n.base, e.base + e.dir * e.length, 1e-4f, "closed loop");
                    // Positive when the next side turns left seen from outside: on a face whose
                    // normal is z, a side along x followed by one along y gives Dot(z, z) = 1.
                    const float turn = Dot(Cross(e.dir, n.dir), d);
                    EXPECT_EQ(ccw == 1, turn > 0) << "axis " << k << " sign " << s << " ccw " << ccw;
                    const Vector3 mid = e.base + e.dir * (0.5f * e.length);
                    // The vector from the face's middle to the side's middle points out across
                    // that side, so a positive product means that the side's plane normal points
                    // away from the face.
                    EXPECT_GT(Dot(e.pn, mid - centre), 0) << "outward, axis " << k;
                    EXPECT_NEAR(1.0f, Dot(e.pn, e.pn), 1e-5f);
                    EXPECT_NEAR(0.0f, Dot(e.pn, e.dir), 1e-5f);
                }
            }
        }
    }
}

TEST(BoxVolume, IntervalsAndBounds) {
    Volume v = Box(Identity(), Vector3(1, 1, 1), 0);
    GPInstance g;
    v.CreateGPInstance(g, nullptr);
    Interval iv;
    // This direction is not of unit length, and each axis adds its half size times the direction's
    // component: 1 + 1 = 2, not the 1.414 of a normalized one.
    g.mVolumeMethods.mGetInterval(g, Vector3(1, 1, 0), iv);
    EXPECT_FLOAT_EQ(-2.0f, iv.min);
    EXPECT_FLOAT_EQ(2.0f, iv.max);
    // With a count of zero the directions may be null and the output must stay as it was, which
    // the nines show.
    Interval untouched = {9, 9, {9, 9}};
    g.mVolumeMethods.mGetIntervals(g, nullptr, 0, &untouched);
    EXPECT_EQ(9.0f, untouched.min);

    Volume turned = Box(RotationZ(30, Vector3(1, 2, 3)), Vector3(1, 2, 0.5f), 0.3f);
    turned.CreateGPInstance(g, nullptr);
    // The batch has to agree with the single query for a slanted direction of no special length
    // and for a zero one, where nothing may be divided by the length.
    const Vector3 dirs[3] = {Vector3(1, 0, 0), Vector3(0.3f, -2, 1), Vector3(0, 0, 0)};
    Interval many[3];
    g.mVolumeMethods.mGetIntervals(g, dirs, 3, many);
    for (int i = 0; i < 3; ++i) {
        g.mVolumeMethods.mGetInterval(g, dirs[i], iv);
        EXPECT_NEAR(iv.min, many[i].min, 1e-5f);
        EXPECT_NEAR(iv.max, many[i].max, 1e-5f);
    }

    Volume rotated = Box(RotationZ(45, Vector3(5, 0, 0)), Vector3(1, 1, 1), 0.1f);
    AABBox b;
    EXPECT_EQ(1u, rotated.GetBBox(nullptr, 0, b));
    // Turned by 45 degrees, the square's corners point along x and y and reach sqrt(2) from the
    // middle; the radius of 0.1 is then added on each axis.
    const float r2 = std::sqrt(2.0f);
    ExpectNear(Vector3(5 - r2 - 0.1f, -r2 - 0.1f, -1.1f), b.m_min, 1e-5f, "min");
    ExpectNear(Vector3(5 + r2 + 0.1f, r2 + 0.1f, 1.1f), b.m_max, 1e-5f, "max");
    Volume straight = Box(Identity(), Vector3(1, 1, 1), 0.1f);
    // The box's radius counts in the diagonal: 2 * (1 + 0.1) = 2.2.
    ExpectNear(Vector3(2.2f, 2.2f, 2.2f), straight.GetBBoxDiag(), 1e-6f, "diag");
}
