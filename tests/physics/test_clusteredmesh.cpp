// The clustered mesh and the triangle kd-tree procedural: decoding, tags,
// runs across clusters, resumable walks and the checks of a mesh from outside.
#include <cmath>
#include <set>

#include "aggregate_fixtures.h"

using namespace fixtures;
using namespace qk::collision;

namespace {

class Meshes : public ::testing::Test {
  protected:
    void SetUp() override { Volume::InitializeVTable(); }
};

// A flat 1x1 square at height y as a cluster of four float vertices.
MeshCluster Square(float y, float x0 = 0.0f) {
    MeshCluster c;
    c.verts = {Vector3(x0, y, 0), Vector3(x0, y, 1), Vector3(x0 + 1, y, 0), Vector3(x0 + 1, y, 1)};
    return c;
}

std::vector<VolumeLineSegIntersectResult> AllHits(VolumeLineQuery& q) {
    std::vector<VolumeLineSegIntersectResult> hits;
    for (int calls = 0; calls < 1000 && !q.IsFinished(); ++calls) {
        const u32 n = q.GetIntersections();
        for (u32 i = 0; i < n; ++i)
            hits.push_back(q.m_resBuffer[i]);
    }
    return hits;
}

std::vector<u32> AllOverlapSurfaces(VolumeBBoxQuery& q) {
    std::vector<u32> s;
    for (int calls = 0; calls < 1000 && !q.IsFinished(); ++calls) {
        const u32 n = q.GetOverlaps();
        for (u32 i = 0; i < n; ++i)
            s.push_back(q.m_primVRefBuffer[i].volume->surfaceID);
    }
    return s;
}

} // namespace

TEST_F(Meshes, QuantisedVerticesAndUnitSizes) {
    MeshCluster c;
    c.mode = 1;
    c.base = {100, -5, 0};
    c.q = {{65535, 5, 0}, {0, 0, 0}, {1, 0, 0}};
    // A bare triangle (4 bytes), then one with codes, group 0x1234 and a surface.
    c.units = {0x01, 0, 1, 2, 0xE1, 0, 1, 2, 0x25, 0x25, 0x25, 0x34, 0x12, 9};
    Mesh m({c}, {}, 2, Box3(Vector3(0, -1, -1), Vector3(700, 1, 1)), 0.01f);
    m.mesh->mClusterParams.mGroupIdSize = 2;
    ExpectNear(Vector3(656.35f, 0, 0), m.mesh->GetCluster(0).GetVertex(0, 0.01f), 1e-4f, "mode 1");
    Volume v[2];
    u32 count = 0;
    EXPECT_EQ(4u, m.mesh->GetUnitVolumes(0, 0, v, count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(0x1E3u, v[0].m_flags);
    EXPECT_EQ(10u, m.mesh->GetUnitVolumes(0, 4, v, count));
    EXPECT_EQ(0x1234u, v[0].groupID);
    EXPECT_EQ(9u, v[0].surfaceID);
    EXPECT_EQ(0.0f, v[0].radius);
    ASSERT_TRUE(ClusteredMeshIsValid(*m.mesh, u32(m.block.bytes)));
}

TEST_F(Meshes, EdgeCodes) {
    EXPECT_NEAR(0.96145f, EdgeCodeCosine(0x25), 1e-5f);
    const float expected[] = {-0.2337f, 0.3831f, 0.6916f, 0.8458f};
    for (u8 c = 0; c < 4; ++c)
        EXPECT_NEAR(expected[c], EdgeCodeCosine(c), 1e-4f);
    for (u8 c = 0; c < 28; ++c)
        EXPECT_EQ(1.0f - 9.869605f / float(8 << c), EdgeCodeCosine(c)) << int(c);
    for (u8 c = 28; c < 32; ++c) {
        EXPECT_TRUE(std::isfinite(EdgeCodeCosine(c))) << int(c);
        EXPECT_EQ(1.0f, EdgeCodeCosine(c));
    }

    MeshCluster c = Square(0);
    // Codes: 0x25 on edge 0 (convex), 0x41 corner 1 disabled, 0x02 plain.
    c.units = TriUnit(0, 1, 2, {0x25, 0x41, 0x02});
    Mesh m({c}, {}, 1, Box3(Vector3(0, -1, 0), Vector3(1, 1, 1)));
    Volume v;
    u32 count;
    m.mesh->GetUnitVolumes(0, 0, &v, count);
    EXPECT_NEAR(0.96145f, v.triangleData.edgeCos0, 1e-5f);
    EXPECT_EQ(0x103u | 0x10u | 0x20u | 0x400u, v.m_flags);
}

TEST_F(Meshes, QuadsFlatAndFolded) {
    const struct {
        float foldY;
        bool convex;
        float cosine;
    } cases[] = {{0.0f, false, 1.0f}, {-1.0f, true, 0.0f}, {1.0f, false, 0.0f}};
    // P3 below A's plane makes a ridge along the diagonal, above it a valley.
    for (const auto& k : cases) {
        MeshCluster c;
        // P0, P1, P2 in the plane y = 0, P3 folded to foldY.
        c.verts = {Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(1, k.foldY, 1)};
        c.units = {0x22, 0, 1, 2, 3, 0x20, 0x40, 0x20, 0x00};
        Mesh m({c}, {}, 1, Box3(Vector3(-1, -2, -1), Vector3(2, 2, 2)));
        Volume v[2];
        u32 count;
        EXPECT_EQ(9u, m.mesh->GetUnitVolumes(0, 0, v, count));
        ASSERT_EQ(2u, count);
        for (int t = 0; t < 2; ++t) {
            EXPECT_EQ(k.convex, (v[t].m_flags & 0x40u) != 0) << k.foldY << " tri " << t;
            if (k.foldY == 0.0f) {
                EXPECT_EQ(1.0f, v[t].triangleData.edgeCos1);
            }
        }
        // A: e0 convex, corner 1 from e1 (disabled), e2 convex. B: e3 plain, e1 on its edge 2.
        EXPECT_EQ(0x20u | 0x400u | 0x80u, v[0].m_flags & 0xEA0u);
        EXPECT_EQ(0x800u, v[1].m_flags & 0xEA0u);
    }
}

TEST_F(Meshes, EntriesAndTags) {
    MeshCluster c = Square(0);
    c.units = TriUnit(0, 1, 2);
    Mesh m({c}, {}, 1, Box3(Vector3(0, -1, 0), Vector3(1, 1, 1)));
    u32 cluster, offset;
    m.mesh->SplitEntry((3u << 16) | 0x120, cluster, offset);
    EXPECT_EQ(3u, cluster);
    EXPECT_EQ(0x120u, offset);
    m.mesh->m_numTagBits = 20;
    m.mesh->mMaxClusters = 100;
    EXPECT_EQ(24649u, m.mesh->UnitTagValue(3, 0x120 + 4));
    m.mesh->mClusterParams.mFlags |= ClusterParams::FLAG_20BIT_UNIT_OFFSETS;
    m.mesh->SplitEntry((3u << 20) | 0x12345, cluster, offset);
    EXPECT_EQ(3u, cluster);
    EXPECT_EQ(0x12345u, offset);
}

namespace {

// Four stacked squares (y = 0..3), each two triangle units with surfaces
// 10*y and 10*y+1, in clusters of two squares: a run that crosses a cluster.
Mesh Stack(std::vector<KDTree::BranchNode> nodes = {}) {
    std::vector<MeshCluster> cs;
    for (int k = 0; k < 2; ++k) {
        MeshCluster c;
        for (int s = 0; s < 2; ++s) {
            const float y = float(2 * k + s);
            const u8 b = u8(4 * s);
            c.verts.insert(c.verts.end(),
                           {Vector3(0, y, 0), Vector3(0, y, 1), Vector3(1, y, 0), Vector3(1, y, 1)});
            Append(c.units, TriUnit(b, u8(b + 1), u8(b + 2), {0x25, 0x25, 0x25}, int(20 * k + 10 * s)));
            Append(c.units,
                   TriUnit(u8(b + 3), u8(b + 2), u8(b + 1), {0x25, 0x25, 0x25}, int(20 * k + 10 * s + 1)));
        }
        cs.push_back(c);
    }
    return Mesh(cs, nodes, 8, Box3(Vector3(0, 0, 0), Vector3(1, 3, 1)), 0.01f);
}

} // namespace

TEST_F(Meshes, RunsCrossClustersAndResumeExactlyForEveryBufferSize) {
    Mesh m = Stack();
    ASSERT_TRUE(ClusteredMeshIsValid(*m.mesh, u32(m.block.bytes)));
    const Volume* in[] = {&m.volume};
    for (u32 size = 1; size <= 6; ++size) {
        // Box: all eight triangles, each once, even with buffers under 16.
        QueryBlock<VolumeBBoxQuery> bq(4, size);
        bq.q->InitQuery(in, nullptr, 1, Box3(Vector3(-1, -1, -1), Vector3(2, 4, 2)));
        std::vector<u32> s = AllOverlapSurfaces(*bq.q);
        std::multiset<u32> got(s.begin(), s.end());
        EXPECT_EQ((std::multiset<u32>{0, 1, 10, 11, 20, 21, 30, 31}), got) << size;
        EXPECT_EQ(0u, bq.q->m_lostPrimitives);

        // Line from above, all hits: four faces, each once (one-sided faces
        // point up here, so the downward segment hits them).
        QueryBlock<VolumeLineQuery> lq(4, size);
        lq.q->InitQuery(in, nullptr, 1, Vector3(0.25f, 5, 0.25f), Vector3(0.25f, -1, 0.25f), 0.0f);
        std::multiset<u32> hit;
        for (const auto& h : AllHits(*lq.q)) {
            hit.insert(h.vRef.volume->surfaceID);
            EXPECT_EQ(&m.volume, h.v);
        }
        EXPECT_EQ(4u, hit.size()) << size;

        // Nearest: the top face, with its own volume whatever the pool held later.
        lq.q->InitQuery(in, nullptr, 1, Vector3(0.25f, 5, 0.25f), Vector3(0.25f, -1, 0.25f), 0.0f);
        VolumeLineSegIntersectResult* r = lq.q->GetNearestIntersection();
        ASSERT_NE(nullptr, r);
        EXPECT_NEAR(2.0f / 6.0f, r->lineParam, 1e-6f);
        EXPECT_EQ(30u, r->vRef.volume->surfaceID) << size;
        ExpectNear(Vector3(0, 1, 0), r->normal, 1e-6f, "normal");
        ExpectNear(Vector3(0.25f, 3, 0.25f), r->position, 1e-5f, "position");
    }
}

TEST_F(Meshes, NearestModeClipsFartherLeaves) {
    // Split on y: left leaf the lower squares (units 0..3), right the upper.
    Mesh m = Stack({Branch(1, Leaf(0, 4), Leaf((1u << 16) | 0, 4), 1.0f, 2.0f)});
    ASSERT_TRUE(ClusteredMeshIsValid(*m.mesh, u32(m.block.bytes)));
    const Volume* in[] = {&m.volume};
    QueryBlock<VolumeLineQuery> lq(4, 8);
    lq.q->InitQuery(in, nullptr, 1, Vector3(0.25f, 5, 0.25f), Vector3(0.25f, -1, 0.25f), 0.0f);
    EXPECT_EQ(4u, lq.q->GetIntersections());
    lq.q->InitQuery(in, nullptr, 1, Vector3(0.25f, 5, 0.25f), Vector3(0.25f, -1, 0.25f), 0.0f);
    lq.q->m_resultsSet = NEARESTLINEINTERSECTION;
    // The upper leaf comes first; its two faces are both tested, the lower
    // leaf lies beyond the nearest hit and is never visited.
    EXPECT_EQ(2u, lq.q->GetIntersections());
}

TEST_F(Meshes, TypeThreeUnitsAndUndecodableCounts) {
    MeshCluster c = Square(0);
    // Count 3 (stepped over), count 1, count 2 (a quad).
    c.units = {0x03, 3, 0, 1, 2, 3, 0, 0x83, 1, 0, 1, 2, 7, 0x83, 2, 0, 1, 2, 3, 8};
    Mesh m({c}, {}, 3, Box3(Vector3(0, -1, 0), Vector3(1, 1, 1)));
    ASSERT_TRUE(ClusteredMeshIsValid(*m.mesh, u32(m.block.bytes)));
    Volume v[2];
    u32 count;
    EXPECT_EQ(7u, m.mesh->GetUnitVolumes(0, 0, v, count));
    EXPECT_EQ(3u, count);
    const Volume* in[] = {&m.volume};
    QueryBlock<VolumeBBoxQuery> bq(4, 4);
    bq.q->InitQuery(in, nullptr, 1, Box3(Vector3(-1, -1, -1), Vector3(2, 2, 2)));
    ASSERT_EQ(3u, bq.q->GetOverlaps());
    std::multiset<u32> s;
    for (u32 i = 0; i < 3; ++i)
        s.insert(bq.q->m_primVRefBuffer[i].volume->surfaceID);
    EXPECT_EQ((std::multiset<u32>{7, 8, 8}), s);
    // The decoded corners are those after the count byte.
    ASSERT_EQ(3u, bq.q->m_instVolCount);
    EXPECT_EQ(1.0f, bq.q->m_instVolPool[0].transform.yAxis.z);
    EXPECT_EQ(1.0f, bq.q->m_instVolPool[0].transform.zAxis.x);
}

TEST_F(Meshes, ValidatorRefusesBrokenMeshes) {
    auto good = [] {
        MeshCluster c = Square(0);
        c.units = TriUnit(0, 1, 2, {}, 4);
        Append(c.units, TriUnit(3, 2, 1, {}, 5));
        return c;
    };
    const AABBox box = Box3(Vector3(0, -1, 0), Vector3(1, 1, 1));
    {
        Mesh m({good()}, {}, 2, box);
        EXPECT_TRUE(ClusteredMeshIsValid(*m.mesh, u32(m.block.bytes)));
        EXPECT_FALSE(ClusteredMeshIsValid(*m.mesh, u32(m.block.bytes) - 16)) << "unit data past the block";
    }
    MeshCluster badIndex = good();
    badIndex.units[2] = 4;
    MeshCluster badType = good();
    badType.units[0] = 0x04;
    MeshCluster cut = good();
    cut.units.pop_back();
    for (const MeshCluster& c : {badIndex, badType, cut}) {
        Mesh m({c}, {}, 2, box);
        EXPECT_FALSE(ClusteredMeshIsValid(*m.mesh, u32(m.block.bytes)));
    }
    {
        Mesh m({good()}, {}, 3, box);
        EXPECT_FALSE(ClusteredMeshIsValid(*m.mesh, u32(m.block.bytes))) << "run past the last unit";
    }
    {
        Mesh m({good()}, {Branch(0, Leaf(1, 1), Leaf(4, 1), 0.5f, 0.5f)}, 2, box);
        EXPECT_FALSE(ClusteredMeshIsValid(*m.mesh, u32(m.block.bytes))) << "entry inside a unit";
    }
    {
        Mesh m({good()}, {Branch(0, Leaf(0, 1), Leaf(5, 1), 1.0f, 0.0f)}, 2, box);
        EXPECT_TRUE(ClusteredMeshIsValid(*m.mesh, u32(m.block.bytes)));
        m.mesh->mClusterParams.mSurfaceIdSize = 3;
        EXPECT_FALSE(ClusteredMeshIsValid(*m.mesh, u32(m.block.bytes)));
        m.mesh->mClusterParams.mSurfaceIdSize = 1;
        m.mesh->mCluster[0] += 2;
        EXPECT_FALSE(ClusteredMeshIsValid(*m.mesh, u32(m.block.bytes))) << "misaligned cluster";
    }
    // Vertices against the bounds the tree gives them: damage that moves a
    // vertex out of its leaf's bound, or makes it NaN or absurd, is seen.
    struct Moved {
        const char* what;
        u32 vertex;
        Vector3 to;
    };
    const Moved moved[] = {
        {"beyond the tree's box", 0, Vector3(1.5f, 0, 0)},
        {"below the tree's box", 3, Vector3(1, -5, 1)},
        {"NaN", 1, Vector3(std::nanf(""), 0, 1)},
        {"absurd", 2, Vector3(3e30f, 0, 0)},
    };
    for (const Moved& mv : moved) {
        MeshCluster c = good();
        Mesh m({c}, {Branch(0, Leaf(0, 1), Leaf(5, 1), 0.4f, 0.0f)}, 2, box);
        EXPECT_FALSE(ClusteredMeshIsValid(*m.mesh, u32(m.block.bytes))) << "the left triangle reaches x 1";
        Mesh ok({c}, {Branch(0, Leaf(0, 1), Leaf(5, 1), 1.0f, 0.0f)}, 2, box);
        ASSERT_TRUE(ClusteredMeshIsValid(*ok.mesh, u32(ok.block.bytes)));
        c.verts[mv.vertex] = mv.to;
        Mesh bad({c}, {Branch(0, Leaf(0, 1), Leaf(5, 1), 1.0f, 0.0f)}, 2, box);
        EXPECT_FALSE(ClusteredMeshIsValid(*bad.mesh, u32(bad.block.bytes))) << mv.what;
    }
}

// The triangle kd-tree procedural, built by hand.
namespace {

struct TriMesh {
    TriMesh(const std::vector<Vector3>& verts, const std::vector<TriangleKDTreeProcedural::Triangle>& tris,
            const std::vector<u32>& flags, const std::vector<KDTree::BranchNode>& nodes, const AABBox& box)
        : block(TriangleKDTreeProcedural::GetResourceDescriptor(u32(verts.size()), u32(tris.size()),
                                                                u32(nodes.size()), box, nullptr, 0)
                    .m_baseResourceDescriptors[0]
                    .m_size),
          v(verts), t(tris), f(flags), n(nodes) {
        p = new (block.p) TriangleKDTreeProcedural;
        p->m_vTable = &TriangleKDTreeProcedural::sm_vTable;
        p->m_numVolumes = u32(tris.size());
        p->m_numTagBits = BitLength(tris.size() + 1);
        p->m_numVerts = u32(verts.size());
        p->m_verts = v.data();
        p->m_tris = t.data();
        p->m_flags = f.data();
        tree = {n.empty() ? nullptr : n.data(), u32(n.size()), u32(tris.size()), box};
        p->m_map = &tree;
        TriangleKDTreeProcedural::UpdateThis(*p);
        volume = AggregateOf(p);
    }
    Block block;
    std::vector<Vector3> v;
    std::vector<TriangleKDTreeProcedural::Triangle> t;
    std::vector<u32> f;
    std::vector<KDTree::BranchNode> n;
    KDTree tree;
    TriangleKDTreeProcedural* p;
    Volume volume;
};

} // namespace

TEST_F(Meshes, TriangleKDTreeProcedural) {
    std::vector<Vector3> verts;
    std::vector<TriangleKDTreeProcedural::Triangle> tris;
    // Five triangles in a row along x; the second and the fifth stacked at x 0.
    for (u32 i = 0; i < 5; ++i) {
        const float x = i == 4 ? 0.0f : float(2 * i);
        const float y = i == 4 ? 1.0f : 0.0f;
        const u32 b = u32(verts.size());
        verts.insert(verts.end(), {Vector3(x, y, 0), Vector3(x, y, 1), Vector3(x + 1, y, 0)});
        tris.push_back({{b, b + 1, b + 2}, 100 + i});
    }
    const AABBox box = Box3(Vector3(0, 0, 0), Vector3(7, 1, 1));
    TriMesh tm(verts, tris, {0, 0xA0u}, {}, box);
    EXPECT_EQ(0xA3u, tm.p->GetTriangleFlags(9));
    // Nine triangles need two flag words: with one vertex, 12 + 144 + 8
    // bytes round to 176 where eight triangles take 144.
    auto size = [&](u32 n) {
        return TriangleKDTreeProcedural::GetResourceDescriptor(1, n, 0, box, nullptr, 0)
            .m_baseResourceDescriptors[0]
            .m_size;
    };
    EXPECT_EQ(32u, size(9) - size(8));

    // A box touching only the first triangle reports the whole leaf.
    const Volume* in[] = {&tm.volume};
    QueryBlock<VolumeBBoxQuery> bq(4, 8);
    bq.q->InitQuery(in, nullptr, 1, Box3(Vector3(0.1f, -0.1f, 0.1f), Vector3(0.2f, 0.1f, 0.2f)));
    EXPECT_EQ(5u, bq.q->GetOverlaps());

    // Nearest through the stacked pair: the upper one (entry 4) though it comes last.
    QueryBlock<VolumeLineQuery> lq(4, 1);
    lq.q->InitQuery(in, nullptr, 1, Vector3(0.25f, 3, 0.25f), Vector3(0.25f, -1, 0.25f), 0.0f);
    VolumeLineSegIntersectResult* r = lq.q->GetNearestIntersection();
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(104u, r->vRef.volume->surfaceID);
    EXPECT_EQ(5u, r->vRef.tag);
}
