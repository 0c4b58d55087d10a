// Contact points against the track mesh: the swept query box, the triangle
// instances built from the packed clusters, the manifolds' surfaces, the
// buffer's bound and the placements the fast path refuses.
#include "contact_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "physics/PhysicsCollisionUtils.h"
#include "qk/collision/aggregate.h"
#include "qk/physics/contactgenerator.h"
#include "qkmeshlib.h"

using namespace physicstest;
using qk::collision::ClusteredMesh;
using qk::collision::GPInstance;

namespace {

// A triangle turned so that its face normal points along `facing`.
Tri Facing(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& facing, u8 surface) {
    // Swapping two corners turns the normal round. The first floor triangle has edges (4, 0, 0)
    // and (0, 0, 4), whose cross product is (0, -16, 0). Against an upward `facing` the dot
    // product is -16, so b and c change places.
    if (qk::math::fpu::Dot(qk::math::fpu::Cross(b - a, c - b), facing) < 0.0f) return Tri{a, c, b, surface};
    return Tri{a, b, c, surface};
}

// The cast is unchecked: it holds only for an assembly built by Track, whose first part carries a
// clustered mesh as its aggregate.
ClusteredMesh& MeshOf(const qk::physics::Assembly* track) {
    return *static_cast<ClusteredMesh*>(track->Part(0)->GetVolume()->aggregateData.agg);
}

// Constness is cast away so that tests can edit the first unit's bytes in place, inside the live
// mesh.
u8* Unit0(ClusteredMesh& mesh) {
    return const_cast<u8*>(mesh.GetCluster(0).UnitData());
}

class MeshContactTest : public ContactTest {
  public:
    // The box (surface 6) at its centre p with no motion, over the soup's track.
    void World_(const std::vector<Tri>& soup, const Vector3& p, float half = 0.5f) {
        track = Insert(Track(soup), 0, 0, 0, qk::physics::STATIC_BODY);
        ASSERT_NE(track, nullptr);
        box = Insert(Factory(BoxText(half, half, half, 6)), p.x, p.y, p.z, qk::physics::ACTIVE_BODY);
        ASSERT_NE(box, nullptr);
        // The query box grows with the body's motion, so velocity and force are cleared to leave
        // only the minimum padding. A test that wants motion sets it afterwards.
        box->Part(0)->m_body->mVel = Vector3(0, 0, 0);
        box->Part(0)->m_body->mForce = Vector3(0, 0, 0);
    }
    // Calls the contact function directly, without a frame, with a minimum padding of 0.01 m and a
    // quarter of the motion as growth on the other sides. The box is part A, so userTag1 is its
    // surface and userTag2 the triangle's.
    u32 Compute(u32 size = 50, u32* lost = nullptr) {
        qk::physics::Pair pair{box->Part(0), track->Part(0), 0, 0};
        return PhysicsCollisionUtils::ComputeContactPoints(pair, out, size, 0.01f, 0.25f,
                                                           PhysicsManager::PHYSICS_TIMESTEP, lost);
    }
    qk::physics::Assembly* track = nullptr;
    qk::physics::Assembly* box = nullptr;
    // Ten places more than Compute's default bound, so the overflow test can ask again with room
    // to spare.
    GPInstance::ContactPoints out[60];
};

// Two triangles of surfaces 3 and 5 making a 4 m square at y 0.
std::vector<Tri> Floor() {
    // The triangles share the diagonal x = z, with surface 3 on the side where x is greater. A box
    // at the origin straddles it and touches both; one at (1, -1) lies over surface 3 alone.
    std::vector<Tri> s;
    const Vector3 up(0, 1, 0);
    s.push_back(Facing(Vector3(-2, 0, -2), Vector3(2, 0, -2), Vector3(2, 0, 2), up, 3));
    s.push_back(Facing(Vector3(-2, 0, -2), Vector3(2, 0, 2), Vector3(-2, 0, 2), up, 5));
    return s;
}

} // namespace

TEST_F(MeshContactTest, AtRestTheMinimumPaddingGivesAManifoldPerTouchingTriangle) {
    const struct {
        float gap; // between the box's base and the floor
        // With 0.01 m of padding, a 1 mm overlap and a 5 mm gap both count as touching, while a 20
        // mm gap does not.
        u32 manifolds;
    } cases[] = {{-0.001f, 2}, {0.005f, 2}, {0.02f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        World_(Floor(), Vector3(0, 0.5f + c.gap, 0));
        const u32 n = Compute();
        ASSERT_EQ(n, c.manifolds);
        std::vector<uptr> surfaces;
        for (u32 i = 0; i < n; ++i) {
            EXPECT_EQ(out[i].userTag1, 6u);
            surfaces.push_back(out[i].userTag2);
            EXPECT_GT(out[i].numPoints, 0u);
            EXPECT_NEAR(out[i].normal.y, 1.0f, 1e-5f);
        }
        // Sorted because the test does not depend on the order in which the triangles are found.
        std::sort(surfaces.begin(), surfaces.end());
        if (n == 2) {
            EXPECT_EQ(surfaces, (std::vector<uptr>{3, 5}));
        }
        // World_ inserts a new box and track for every case, so the old pair has to leave first.
        Remove(box);
        Remove(track);
    }
}

TEST_F(MeshContactTest, MotionGrowsTheQueryBoxOnItsOwnSide) {
    // Walls facing the box: 0.9 m ahead (+X), 0.2 m and 0.4 m behind.
    std::vector<Tri> soup;
    const struct {
        float x;
        u8 surface;
    } walls[] = {{1.4f, 11}, {-0.7f, 12}, {-0.9f, 13}};
    for (const auto& w : walls)
        soup.push_back(Facing(Vector3(w.x, -1, -1), Vector3(w.x, 1, -1), Vector3(w.x, 0, 1),
                              Vector3(w.x > 0 ? -1.0f : 1.0f, 0, 0), w.surface));
    World_(soup, Vector3(0, 0, 0));
    // 60 m/s over the step: d = 1 m on +X, so the box grows 1 m there and
    // 0.25 m elsewhere, and the padding is 1 m.
    box->Part(0)->m_body->mVel = Vector3(60, 0, 0);
    const u32 n = Compute();
    std::vector<uptr> surfaces;
    for (u32 i = 0; i < n; ++i)
        surfaces.push_back(out[i].userTag2);
    std::sort(surfaces.begin(), surfaces.end());
    // The box spans -0.5 to 0.5 on x and its query box -0.75 to 1.5. That takes in the walls at
    // 1.4 and -0.7 but not the one at -0.9. That wall's gap of 0.4 m is within the 1 m padding, so
    // it is the query box that leaves it out.
    EXPECT_EQ(surfaces, (std::vector<uptr>{11, 12}));
    // At rest only the minimum padding is left: none is near enough.
    box->Part(0)->m_body->mVel = Vector3(0, 0, 0);
    // The nearest wall is 0.2 m away, against 0.01 m of padding.
    EXPECT_EQ(Compute(), 0u);
}

TEST_F(MeshContactTest, UnitWithoutASurfaceByteReportsSurfaceZero) {
    World_({Floor()[0]}, Vector3(1, 0.499f, -1));
    ClusteredMesh& mesh = MeshOf(track);
    // The same contact is taken first with the surface byte in use, so the later change can only
    // come from the cleared flag.
    ASSERT_EQ(Compute(), 1u);
    EXPECT_EQ(out[0].userTag2, 3u);
    // The last unit of its cluster, so nothing follows it to be misread.
    Unit0(mesh)[0] &= u8(~qk::collision::UNIT_HAS_SURFACE_ID);
    ASSERT_EQ(Compute(), 1u);
    // The byte still holds 3 in memory, but without its flag it must not be read.
    EXPECT_EQ(out[0].userTag2, 0u);
}

TEST_F(MeshContactTest, EdgeCodesGiveEdgeDataAndFlags) {
    World_({Floor()[0]}, Vector3(0, 5, 0));
    const ClusteredMesh& mesh = MeshOf(track);
    // The corner indices are borrowed from a real unit, so that the handmade one points at valid
    // vertices of the cluster.
    const u8* real = Unit0(const_cast<ClusteredMesh&>(mesh));
    const struct {
        u8 code;
        // The edge data rises with the code and has reached 1 by code 27, within the tolerance. 31
        // is the largest code that fits in the five bits below the 0x20 and 0x40 marks.
        float edgeData;
    } cases[] = {{0, -0.2337006f}, {1, 0.3831497f}, {3, 0.8457874f}, {27, 1.0f}, {28, 1.0f}, {31, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        // Edge 0 convex, edge 1's corner disabled, edge 2 both.
        const u8 unit[8] = {
            0xA1, real[1], real[2], real[3], u8(c.code | 0x20), u8(c.code | 0x40), u8(c.code | 0x60), 9};
        GPInstance g;
        ASSERT_TRUE(PhysicsCollisionUtils::MakeTriangleInstance(mesh, mesh.GetCluster(0), unit, g));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(g.mEdgeData[k], c.edgeData, 1e-6f);
        // The expected flags are the same for every code: the low five bits change the edge data
        // only, and the 0x20 and 0x40 marks reach the flags.
        EXPECT_EQ(g.mFlags, 0x101u | 0x20u | 0x80u | 0x400u | 0x800u | 0x10u);
        EXPECT_EQ(g.mVolumeType, GPInstance::TRIANGLE);
        EXPECT_EQ(g.mVolumeTag, 0u);
        // The unit ends in 9, yet the instance's tags stay 0 at this stage.
        EXPECT_EQ(g.mUserTag, 0u);
    }
}

TEST_F(MeshContactTest, MeshGivenAsPartAIsExchangedInThePair) {
    World_(Floor(), Vector3(0, 0.499f, 0));
    // The pair is kept in a variable because the call rewrites it: the mesh has to end up as part
    // B, and the caller sees the exchange.
    qk::physics::Pair pair{track->Part(0), box->Part(0), 0, 0};
    EXPECT_EQ(PhysicsCollisionUtils::ComputeContactPoints(pair, out, 50, 0.01f, 0.25f, 1.0f / 60), 2u);
    EXPECT_EQ(pair.m_partA, box->Part(0));
    EXPECT_EQ(pair.m_partB, track->Part(0));
    EXPECT_EQ(out[0].userTag1, 6u);
}

TEST_F(MeshContactTest, ManifoldsPastTheBufferAreCountedNotWritten) {
    // 51 slivers side by side under a 1 m box, each touching its base.
    std::vector<Tri> soup;
    // The slivers are 0.01 m wide and start 0.0175 m apart, so no two share an edge. The last
    // starts at -0.45 + 50 * 0.0175 = 0.425 and ends at 0.435, still under the box, whose side is
    // at 0.5.
    for (int i = 0; i < 51; ++i) {
        const float x = -0.45f + 0.0175f * float(i);
        soup.push_back(Facing(Vector3(x, 0, -0.4f), Vector3(x + 0.01f, 0, -0.4f), Vector3(x, 0, 0.4f),
                              Vector3(0, 1, 0), 1));
    }
    World_(soup, Vector3(0, 0.499f, 0));
    u32 lost = 0;
    // The result is the number of manifolds written, not found: 51 touch, 50 fit and one is
    // counted as lost.
    EXPECT_EQ(Compute(50, &lost), 50u);
    EXPECT_EQ(lost, 1u);
    lost = 0;
    EXPECT_EQ(Compute(60, &lost), 51u);
    EXPECT_EQ(lost, 0u);
}

TEST_F(MeshContactTest, ZeroAreaUnitIsSkipped) {
    World_({Floor()[0]}, Vector3(1, 0.499f, -1));
    ClusteredMesh& mesh = MeshOf(track);
    const u8* unit = Unit0(mesh);
    // Corner C moved onto corner B: no area, one edge of length 0.
    u8* vertices = const_cast<u8*>(reinterpret_cast<const u8*>(&mesh.GetCluster(0))) + 16;
    std::memcpy(vertices + 12 * unit[3], vertices + 12 * unit[2], 12);
    GPInstance g;
    // An edge of length 0 has no direction to normalise, so the builder reports failure and the
    // contact loop has to pass over the unit.
    EXPECT_FALSE(PhysicsCollisionUtils::MakeTriangleInstance(mesh, mesh.GetCluster(0), unit, g));
    EXPECT_EQ(Compute(), 0u);
}

TEST_F(MeshContactTest, OnlyAMeshAtTheIdentityTakesTheFastPath) {
    TestCar car;
    // The same floor and box are placed at the origin and again 100 m along x. Only the first
    // leaves the mesh's transform at the identity.
    for (const float x : {0.0f, 100.0f}) {
        SCOPED_TRACE(x);
        m_reps.clear();
        qk::physics::Assembly* t = Insert(Track(Floor()), x, 0, 0, qk::physics::STATIC_BODY);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(qk::physics::IsIdentity(t->Part(0)->GetTransform()), x == 0.0f ? 1u : 0u);
        PhysRep* rep = Rigid(Factory(BoxText(0.5f, 0.5f, 0.5f)), &car, Vector3(x, 0.495f, 0));
        Manager()->UpdateFrame();
        ASSERT_GT(Manager()->mContactDataCount, 0u);
        // The fast path's triangles carry no volume; the aggregate road's do.
        const ContactDataInfo& d = Manager()->mContactData[0];
        // The volume pointers tell which road made the contact: at x 0 at least one must be
        // missing, at x 100 both must be there.
        EXPECT_EQ(d.v1 != 0 && d.v2 != 0, x != 0.0f);
        // Whichever road finds the contact, the body has to count as supported.
        EXPECT_EQ(rep->IsSupported(), 1);
        Remove(t);
    }
}

TEST(MeshFastPath, TriangleInstancesMatchTheDecodersVolumes) {
    // This test runs without the fixture, so it sets up the volumes' method table itself before
    // CreateGPInstance is used.
    qk::collision::Volume::InitializeVTable();
    for (const qkmesh::Soup& soup : {qkmesh::GridSoup(6, 2.0f, 7), qkmesh::CrestSoup(6, 2.0f, 30.0f)}) {
        qkmesh::CookedMesh cooked;
        std::string why;
        ASSERT_TRUE(qkmesh::Cook(soup, qkmesh::CookOptions{}, cooked, why)) << why;
        const ClusteredMesh& mesh = *cooked.mesh;
        u32 seen = 0;
        for (u32 c = 0; c < mesh.mNumClusters; ++c) {
            const qk::collision::ClusteredMeshCluster& cluster = mesh.GetCluster(c);
            // Units differ in length, so the loop has no step of its own: the offset moves on by
            // the size the decoder reports for the unit just read.
            for (u32 o = 0; o < cluster.unitDataSize;) {
                qk::collision::Volume v[2];
                u32 count = 0;
                const u32 size = mesh.GetUnitVolumes(c, o, v, count);
                // The array has room for two volumes, but a triangle unit must decode to one.
                ASSERT_EQ(count, 1u);
                GPInstance want, got;
                v[0].CreateGPInstance(want, nullptr);
                ASSERT_TRUE(
                    PhysicsCollisionUtils::MakeTriangleInstance(mesh, cluster, cluster.UnitData() + o, got));
                // The tolerance grows with the value: 1e-5 at 0 and 1e-4 at 9. Positions and
                // directions may differ by rounding, while edge data, flags, counts and types
                // below must be equal.
                const auto near = [](const Vector3& a, const Vector3& b) {
                    for (int k = 0; k < 3; ++k)
                        EXPECT_NEAR(a[k], b[k], 1e-5f * (1.0f + std::fabs(b[k])));
                };
                near(got.mPos, want.mPos);
                for (int k = 0; k < 3; ++k) {
                    near(got.mFaceNormals[k], want.mFaceNormals[k]);
                    near(got.mEdgeDirections[k], want.mEdgeDirections[k]);
                    EXPECT_EQ(got.mEdgeData[k], want.mEdgeData[k]);
                }
                near(got.mDimensions, want.mDimensions);
                EXPECT_EQ(got.mFatness, want.mFatness);
                EXPECT_EQ(got.mFlags, want.mFlags);
                EXPECT_EQ(got.mNumFaceNormals, want.mNumFaceNormals);
                EXPECT_EQ(got.mNumEdgeDirections, want.mNumEdgeDirections);
                EXPECT_EQ(got.mVolumeType, want.mVolumeType);
                EXPECT_EQ(got.mVolumeMethods.mGetInterval, want.mVolumeMethods.mGetInterval);
                o += size;
                ++seen;
            }
        }
        // Guards against a walk that ends early or runs over units twice: as many units are seen
        // as the soup has triangles.
        EXPECT_EQ(seen, soup.size());
    }
}

// The fast path and the aggregate road over the decoder's volumes see one
// contact: a box resting on a cooked grid and across a crest gets, triangle
// for triangle, the same surface, normal and points from both.
TEST_F(MeshContactTest, RestingBoxGetsTheSameManifoldsFromBothRoads) {
    // The crest is three cells of 2 m up a 30 degree slope: 6 * tan 30 = 3.464 m. The box's centre
    // goes 0.499 m above it, which puts its base 1 mm below the top.
    const float crest = 3.0f * 2.0f * std::tan(30.0f * 3.14159265f / 180.0f);
    const struct {
        const char* name;
        qkmesh::Soup soup;
        Vector3 at; // the box's centre over a grid corner, 1 mm into the ground
    } cases[] = {
        {"grid", qkmesh::GridSoup(6, 2.0f, 7), Vector3(4, 0.499f, 4)},
        {"crest", qkmesh::CrestSoup(6, 2.0f, 30.0f), Vector3(6, crest + 0.499f, 4)},
    };
    struct Seen {
        uptr surface;
        Vector3 normal;              // from the mesh towards the box
        std::vector<Vector3> points; // on the box, ordered
    };
    // The two roads may list a manifold's points in different orders, so both lists are sorted by
    // x, then y, then z before they are compared one by one.
    const auto order = [](std::vector<Vector3>& p) {
        std::sort(p.begin(), p.end(), [](const Vector3& a, const Vector3& b) {
            return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
        });
    };
    // The surface and the number of points must be equal; normals and points may differ by up to
    // 1e-5 on each axis.
    const auto same = [](const Seen& a, const Seen& b) {
        if (a.surface != b.surface || a.points.size() != b.points.size()) return false;
        for (int k = 0; k < 3; ++k)
            if (std::fabs(a.normal[k] - b.normal[k]) > 1e-5f) return false;
        for (size_t p = 0; p < a.points.size(); ++p)
            for (int k = 0; k < 3; ++k)
                if (std::fabs(a.points[p][k] - b.points[p][k]) > 1e-5f) return false;
        return true;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Tri> soup;
        for (const qkmesh::Triangle& t : c.soup)
            soup.push_back(Tri{t.v[0], t.v[1], t.v[2], t.surface});
        World_(soup, c.at);
        std::vector<Seen> fast, aggregate;
        const u32 n = Compute();
        // Over a grid corner the box touches several triangles. With a single manifold the
        // matching below would prove little.
        ASSERT_GT(n, 1u);
        for (u32 i = 0; i < n; ++i) {
            Seen s{out[i].userTag2, out[i].normal, {}};
            for (u32 k = 0; k < out[i].numPoints; ++k)
                s.points.push_back(out[i].pointPairs[k].p1);
            order(s.points);
            fast.push_back(s);
        }
        qk::physics::ContactGenerator* gen = World()->m_contactGenerator;
        const qk::physics::Pair pair{box->Part(0), track->Part(0), 0, 0};
        // Runs the aggregate road directly on the same two parts, without a frame, so neither body
        // has moved since the fast path's answer.
        gen->PairAggregatesCollisionQuery(&pair, PhysicsManager::PHYSICS_TIMESTEP);
        const qk::collision::PrimitivePairIntersectResult* r = gen->GetIntersectionResultsBuffer();
        for (u32 i = 0; i < gen->m_numIntersections; ++i) {
            ASSERT_EQ(r[i].v1, box->Part(0)->GetVolume());
            // This road's normal points from the box, its first volume, towards the mesh. It is
            // negated to agree with the fast path's.
            Seen s{r[i].v2->GetSurface(), -r[i].normal, {}};
            for (u32 k = 0; k < r[i].numPoints; ++k)
                s.points.push_back(r[i].pointsOn1[k]);
            order(s.points);
            aggregate.push_back(s);
        }
        // Each manifold of one road matches one of the other's.
        ASSERT_EQ(fast.size(), aggregate.size());
        // Each aggregate manifold may be taken once. With equal counts, a match for every fast one
        // then pairs the two lists off completely, and two alike manifolds cannot both claim the
        // same partner.
        std::vector<bool> used(aggregate.size(), false);
        for (size_t i = 0; i < fast.size(); ++i) {
            size_t j = 0;
            while (j < aggregate.size() && (used[j] || !same(fast[i], aggregate[j])))
                ++j;
            EXPECT_LT(j, aggregate.size())
                << "fast-path manifold " << i << " of surface " << fast[i].surface << " has no match";
            if (j < aggregate.size()) used[j] = true;
        }
        Remove(box);
        Remove(track);
    }
}
