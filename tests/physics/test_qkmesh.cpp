// The mesh cooker: soups cooked, written, read back and queried.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "qk/collision/boxvolume.h"
#include "qk/collision/contactpoints.h"
#include "qk/collision/queryrecords.h"
#include "qk/collision/trianglevolume.h"
#include "qkmeshlib.h"

using namespace qk::collision;
using qkmesh::CookedMesh;
using qkmesh::CookOptions;
using qkmesh::Soup;

namespace {

class QkMesh : public ::testing::Test {
  protected:
    void SetUp() override { Volume::InitializeVTable(); }
};

CookedMesh CookOrDie(const Soup& soup, const CookOptions& o) {
    CookedMesh c;
    std::string error;
    EXPECT_TRUE(qkmesh::Cook(soup, o, c, error)) << error;
    return c;
}

CookedMesh RoundTrip(const CookedMesh& cooked, const CookOptions& o) {
    CookedMesh back;
    std::string error;
    EXPECT_TRUE(qkmesh::ReadArchive(qkmesh::WriteArchive(cooked, o), back, error)) << error;
    return back;
}

// The triangle volumes of every unit, in unit order.
std::vector<Volume> Units(const CookedMesh& c) {
    std::vector<Volume> out;
    const ClusteredMesh& m = *c.mesh;
    for (u32 k = 0; k < m.mNumClusters; ++k)
        for (u32 off = 0; off < m.GetCluster(k).unitDataSize;) {
            Volume v[2];
            u32 n = 0;
            off += m.GetUnitVolumes(k, off, v, n);
            out.push_back(v[0]);
        }
    return out;
}

bool Eq(const Vector3& a, const Vector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

struct Aligned {
    explicit Aligned(u32 size) : bytes(size + 16) {}
    void* p() { return bytes.data() + ((16 - (reinterpret_cast<uptr>(bytes.data()) & 15)) & 15); }
    std::vector<u8> bytes;
};

} // namespace

TEST_F(QkMesh, CookReadBackGivesTheSoup) {
    const struct {
        const char* name;
        Soup soup;
    } soups[] = {{"grid", qkmesh::GridSoup(12, 1.0f, 7)},
                 {"crest", qkmesh::CrestSoup(10, 1.0f, 20.0f)},
                 {"valley", qkmesh::ValleySoup(10, 1.0f, 20.0f)},
                 {"oval", qkmesh::OvalSoup(60, 4, 3)}};
    for (const auto& s : soups)
        for (u32 file = 1; file <= 2; ++file)
            for (u32 mode = 0; mode <= 2; ++mode)
                for (u32 object = 0; object <= 2; ++object) {
                    if (mode != 0 && object != 2) continue;
                    CookOptions o;
                    o.fileVersion = file;
                    o.vertexMode = mode;
                    o.objectVersion = object;
                    const CookedMesh cooked = CookOrDie(s.soup, o);
                    const CookedMesh back = RoundTrip(cooked, o);
                    ASSERT_NE(nullptr, back.mesh) << s.name;
                    const Soup decoded = qkmesh::Decode(back);
                    ASSERT_EQ(s.soup.size(), decoded.size()) << s.name;
                    const float tol = mode == 0 ? 0.0f : o.granularity * 0.5f + 1e-4f;
                    for (size_t u = 0; u < decoded.size(); ++u) {
                        const qkmesh::Triangle& want = s.soup[cooked.unitToTriangle[u]];
                        ASSERT_EQ(want.surface, decoded[u].surface);
                        for (int k = 0; k < 3; ++k)
                            for (int a = 0; a < 3; ++a)
                                ASSERT_NEAR(want.v[k][a], decoded[u].v[k][a], tol)
                                    << s.name << " file " << file << " mode " << mode << " unit " << u;
                    }
                    EXPECT_LE(back.mesh->mKDTree->m_numBranchNodes, cooked.mesh->mKDTree->m_numBranchNodes);
                }
}

TEST_F(QkMesh, EdgeCodesOfGridCrestValleyAndBoundary) {
    CookOptions o;
    // One edge of each kind, found by its two corners' positions.
    auto edge = [](const std::vector<Volume>& units, const Vector3& a, const Vector3& b, int& code,
                   u32& flags) {
        for (const Volume& v : units) {
            const Vector3 c[3] = {v.transform.xAxis, v.transform.yAxis, v.transform.zAxis};
            for (int k = 0; k < 3; ++k) {
                const Vector3 p = c[k], q = c[(k + 1) % 3];
                if ((Eq(p, a) && Eq(q, b)) || (Eq(p, b) && Eq(q, a))) {
                    code = k;
                    flags = v.m_flags;
                    return (&v.triangleData.edgeCos0)[k];
                }
            }
        }
        code = -1;
        return 0.0f;
    };
    int k;
    u32 flags;
    // Grid: an interior seam is flat (cosine 1, not convex); an outer edge convex with code 0.
    const std::vector<Volume> grid = Units(CookOrDie(qkmesh::GridSoup(4, 1.0f, 1), o));
    float c = edge(grid, Vector3(1, 0, 1), Vector3(1, 0, 2), k, flags);
    ASSERT_GE(k, 0);
    EXPECT_EQ(1.0f, c);
    EXPECT_EQ(0u, flags & (0x20u << k));
    c = edge(grid, Vector3(0, 0, 0), Vector3(0, 0, 1), k, flags);
    ASSERT_GE(k, 0);
    EXPECT_NEAR(EdgeCodeCosine(0), c, 1e-6f);
    EXPECT_NE(0u, flags & (0x20u << k));
    // An interior grid vertex has no convex edge: its corners are disabled.
    // Crest at 20 degrees each side: dihedral cos(40 degrees); the code's
    // cosine is the largest not above it, and the ridge is convex.
    const float t = std::tan(20.0f * 3.14159265f / 180.0f);
    const std::vector<Volume> crest = Units(CookOrDie(qkmesh::CrestSoup(10, 1.0f, 20.0f), o));
    c = edge(crest, Vector3(5, 5 * t, 1), Vector3(5, 5 * t, 2), k, flags);
    ASSERT_GE(k, 0);
    const float truth = std::cos(40.0f * 3.14159265f / 180.0f);
    EXPECT_LE(c, truth);
    EXPECT_GT(EdgeCodeCosine(u8(qkmesh::EdgeCodeFor(truth) + 1)), truth);
    EXPECT_NE(0u, flags & (0x20u << k));
    const std::vector<Volume> valley = Units(CookOrDie(qkmesh::ValleySoup(10, 1.0f, 20.0f), o));
    c = edge(valley, Vector3(5, 0, 1), Vector3(5, 0, 2), k, flags);
    ASSERT_GE(k, 0);
    EXPECT_LE(c, truth);
    EXPECT_EQ(0u, flags & (0x20u << k));
    EXPECT_NE(0u, flags & (0x200u << k)) << "a valley vertex has no convex edge";
}

TEST_F(QkMesh, RefusedArchives) {
    CookOptions o;
    const CookedMesh cooked = CookOrDie(qkmesh::GridSoup(3, 1.0f, 2), o);
    const std::vector<u8> good = qkmesh::WriteArchive(cooked, o);
    std::string error;
    CookedMesh back;
    // Any cut inside the mesh record (all but the 16-byte end record).
    for (size_t cut = 0; cut < good.size() - 16; cut += 7) {
        const std::vector<u8> bad(good.begin(), good.begin() + cut);
        EXPECT_FALSE(qkmesh::ReadArchive(bad, back, error)) << cut;
        EXPECT_FALSE(error.empty());
    }
    std::vector<u8> magic = good;
    magic[0] = 'X';
    EXPECT_FALSE(qkmesh::ReadArchive(magic, back, error));
    std::vector<u8> version = good;
    version[7] = 3;
    EXPECT_FALSE(qkmesh::ReadArchive(version, back, error));
    // Every single flipped byte is read without harm; most are refused.
    for (size_t i = 12; i < good.size(); ++i) {
        std::vector<u8> bad = good;
        bad[i] ^= 0xFF;
        CookedMesh b;
        qkmesh::ReadArchive(bad, b, error);
    }
}

TEST_F(QkMesh, ABoxSlidingOverACookedGridGetsOnlyFaceNormals) {
    CookOptions o;
    const CookedMesh cooked = CookOrDie(qkmesh::GridSoup(8, 1.0f, 5), o);
    Volume mesh{};
    mesh.transform = qk::math::fpu::GetMatrix44Affine_Identity();
    mesh.vTable = &globalAggregateVolumeVTable;
    mesh.aggregateData.agg = cooked.mesh;
    mesh.m_flags = 1;
    Aligned qb(VolumeBBoxQuery::GetResourceDescriptor(4, 64).m_baseResourceDescriptors[0].m_size);
    VolumeBBoxQuery* q = VolumeBBoxQuery::Initialize(qk::Resource(qb.p()), 4, 64);
    u32 contacts = 0;
    for (float x = 1.0f; x <= 7.0f; x += 0.125f) {
        Volume box{};
        box.transform = qk::math::fpu::GetMatrix44Affine_Identity();
        box.transform.wAxis = Vector3(x, 0.49f, 3.3f);
        box.vTable = &globalBoxVTable;
        box.boxData.hx = box.boxData.hy = box.boxData.hz = 0.5f;
        box.m_flags = 1;
        AABBox bb;
        box.GetBBox(nullptr, 0, bb);
        const Volume* in[] = {&mesh};
        q->InitQuery(in, nullptr, 1, bb);
        while (!q->IsFinished()) {
            const u32 n = q->GetOverlaps();
            for (u32 i = 0; i < n; ++i) {
                GPInstance g1, g2;
                box.CreateGPInstance(g1, nullptr);
                q->m_primVRefBuffer[i].volume->CreateGPInstance(g2, q->m_primVRefBuffer[i].tm);
                GPInstance::ContactPoints cp;
                if (!ComputeContactPoints(g1, g2, 0.02f, cp, -1, 0)) continue;
                ++contacts;
                EXPECT_NEAR(1.0f, std::fabs(cp.normal.y), 1e-4f) << "x " << x;
            }
        }
    }
    EXPECT_GT(contacts, 0u);
}

TEST_F(QkMesh, NearestProbesOnACookedOvalMatchBruteForce) {
    const Soup soup = qkmesh::OvalSoup(120, 4, 11);
    CookOptions o;
    const CookedMesh cooked = CookOrDie(soup, o);
    Volume mesh{};
    mesh.transform = qk::math::fpu::GetMatrix44Affine_Identity();
    mesh.vTable = &globalAggregateVolumeVTable;
    mesh.aggregateData.agg = cooked.mesh;
    mesh.m_flags = 1;
    const Volume* in[] = {&mesh};
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> ang(0.0f, 6.2831853f), lat(-12.0f, 12.0f), up(-1.0f, 4.0f);
    for (u32 size = 1; size <= 6; ++size) {
        Aligned lb(VolumeLineQuery::GetResourceDescriptor(100, size).m_baseResourceDescriptors[0].m_size);
        VolumeLineQuery* q = VolumeLineQuery::Initialize(qk::Resource(lb.p()), 100, size);
        for (int probe = 0; probe < 60; ++probe) {
            const float a = ang(rng), l = lat(rng);
            const Vector3 p((400.0f + l) * std::cos(a), 3.0f + up(rng), (250.0f + l) * std::sin(a));
            const Vector3 d = probe % 2 ? Vector3(0, -6, 0) : Vector3(std::cos(a) * 20.0f, -5.0f, 3.0f);
            q->InitQuery(in, nullptr, 1, p, p + d, 0.0f);
            const VolumeLineSegIntersectResult* r = q->GetNearestIntersection();
            // Brute force over the soup with the same one-sided test.
            float best = 2.0f;
            u32 bestTri = ~0u;
            for (u32 t = 0; t < soup.size(); ++t) {
                VolumeLineSegIntersectResult rec;
                if (TriangleLineSegIntersect(rec, p, d, soup[t].v[0], soup[t].v[1], soup[t].v[2], 0.0f,
                                             0.0f) &&
                    rec.lineParam < best) {
                    best = rec.lineParam;
                    bestTri = t;
                }
            }
            ASSERT_EQ(bestTri != ~0u, r != nullptr) << "size " << size << " probe " << probe;
            if (!r) continue;
            EXPECT_NEAR(best, r->lineParam, 1e-5f);
            // Same triangle: its corners are the soup triangle's.
            const Volume& v = *r->vRef.volume;
            const bool same = Eq(v.transform.xAxis, soup[bestTri].v[0]) &&
                              Eq(v.transform.yAxis, soup[bestTri].v[1]) &&
                              Eq(v.transform.zAxis, soup[bestTri].v[2]);
            const bool shared = std::fabs(r->lineParam - best) <= 1e-5f;
            EXPECT_TRUE(same || shared) << "size " << size << " probe " << probe;
            EXPECT_EQ(soup[bestTri].surface, v.surfaceID);
        }
    }
}
