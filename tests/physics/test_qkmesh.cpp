// The mesh cooker: soups cooked, written, read back and queried.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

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

// Each test starts with the volume vtables initialised, because the tests build volumes by hand
// that point at globalAggregateVolumeVTable and globalBoxVTable.
class QkMesh : public ::testing::Test {
  protected:
    void SetUp() override { Volume::InitializeVTable(); }
};

// Cooks with a check that records a failure but does not stop the test: a fatal ASSERT cannot be
// used in a function that returns a value. After a failed cook the caller gets the CookedMesh as
// Cook left it.
CookedMesh CookOrDie(const Soup& soup, const CookOptions& o) {
    CookedMesh c;
    std::string error;
    EXPECT_TRUE(qkmesh::Cook(soup, o, c, error)) << error;
    return c;
}

// The cooked mesh as one aggregate volume at the origin.
Volume MeshVolume(const CookedMesh& c) {
    // The volume refers to the mesh held by the CookedMesh, so every caller keeps that CookedMesh
    // in a local for as long as it runs queries on the volume.
    Volume v{};
    v.transform = qk::math::fpu::GetMatrix44Affine_Identity();
    v.vTable = &globalAggregateVolumeVTable;
    v.aggregateData.agg = c.mesh;
    v.m_flags = 1;
    return v;
}

// Writes and reads with the same options. A refused read is recorded, not fatal, so callers that
// go on to use the mesh can check the result for null first.
CookedMesh RoundTrip(const CookedMesh& cooked, const CookOptions& o) {
    CookedMesh back;
    std::string error;
    EXPECT_TRUE(qkmesh::ReadArchive(qkmesh::WriteArchive(cooked, o), back, error)) << error;
    return back;
}

// The triangle volumes of every unit, in unit order.
std::vector<Volume> Units(const CookedMesh& c) {
    // GetUnitVolumes returns the number of bytes the unit takes, and that return value is what
    // moves off to the next unit. Only v[0] is kept, so a quad counts once, by its first half.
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

// Exact comparison with no tolerance, for corners that must come through the cook unchanged.
bool Eq(const Vector3& a, const Vector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Every triangle volume, in decode order (both halves of a quad).
std::vector<Volume> Triangles(const CookedMesh& c) {
    // Walks the units in the same way as Units but keeps all the volumes of each, so that entry i
    // lines up with decodedToTriangle[i].
    std::vector<Volume> out;
    const ClusteredMesh& m = *c.mesh;
    for (u32 k = 0; k < m.mNumClusters; ++k)
        for (u32 off = 0; off < m.GetCluster(k).unitDataSize;) {
            Volume v[2];
            u32 n = 0;
            off += m.GetUnitVolumes(k, off, v, n);
            // The second bound keeps the loop inside v even if n comes back larger than the two
            // volumes there is room for.
            for (u32 i = 0; i < n && i < 2; ++i)
                out.push_back(v[i]);
        }
    return out;
}

// The rotation r with got corner k == want corner k + r (within tol), or -1.
int Rotation(const Vector3 want[3], const Vector3 got[3], float tol) {
    for (int r = 0; r < 3; ++r) {
        bool same = true;
        for (int k = 0; k < 3 && same; ++k)
            for (int a = 0; a < 3; ++a)
                same = same && std::fabs(got[k][a] - want[(k + r) % 3][a]) <= tol;
        if (same) return r;
    }
    return -1;
}

// A triangle volume keeps its three corners in the x, y and z axes of its transform. They are
// compared with zero tolerance.
int Rotation(const Volume& want, const Volume& got) {
    const Vector3 w[3] = {want.transform.xAxis, want.transform.yAxis, want.transform.zAxis};
    const Vector3 g[3] = {got.transform.xAxis, got.transform.yAxis, got.transform.zAxis};
    return Rotation(w, g, 0.0f);
}

// Runs the tool through the shell, with its error output merged into the returned text so that
// refusal messages can be searched too. The args must already be written as the shell expects
// them.
std::string RunTool(const std::string& args, int& status) {
    const std::string cmd = std::string(QKMESH_TOOL) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    // A line longer than 255 characters arrives in several pieces; appending them joins it up
    // again.
    char buf[256];
    while (p && std::fgets(buf, sizeof buf, p))
        out += buf;
    const int rc = p ? pclose(p) : -1;
    // The status is the tool's exit code, or -1 if it was ended by a signal or popen failed, so a
    // crash cannot pass for an ordinary refusal with code 1.
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Raw storage for a query object, which is initialised in place at a 16-byte boundary. The block
// must outlive the query that lives in it.
struct Aligned {
    explicit Aligned(u32 size) : bytes(size + 16) {}
    // Rounds the start up to the next multiple of 16. An address ending in 8 moves by 8; one
    // ending in 0 gives 16, which the outer mask turns into 0. The shift is at most 15, which the
    // 16 spare bytes cover.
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
                    // Object versions 0 and 1 are tried with vertex mode 0 only. That makes five
                    // mode and object pairs for each file version, so ten cooks a soup and forty
                    // in all.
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
                    // Mode 0 must give the coordinates back exactly. In the other modes a
                    // coordinate may be off by half a granularity step, the most that rounding to
                    // the nearest step can cost, plus a little float slack.
                    const float tol = mode == 0 ? 0.0f : o.granularity * 0.5f + 1e-4f;
                    for (size_t u = 0; u < decoded.size(); ++u) {
                        // The map comes from the cook while the triangles come from the read-back
                        // mesh, so this also checks that writing and reading keep the decode
                        // order.
                        const qkmesh::Triangle& want = s.soup[cooked.decodedToTriangle[u]];
                        ASSERT_EQ(want.surface, decoded[u].surface);
                        // Corner k is compared with corner k: without quads a triangle must keep
                        // its first corner too, not just its winding.
                        for (int k = 0; k < 3; ++k)
                            for (int a = 0; a < 3; ++a)
                                ASSERT_NEAR(want.v[k][a], decoded[u].v[k][a], tol)
                                    << s.name << " file " << file << " mode " << mode << " unit " << u;
                    }
                    // The read-back tree may have fewer branch nodes than the cooked one, but not
                    // more.
                    EXPECT_LE(back.mesh->mKDTree->m_numBranchNodes, cooked.mesh->mKDTree->m_numBranchNodes);
                }
}

TEST_F(QkMesh, EdgeCodesOfGridCrestValleyAndBoundary) {
    CookOptions o;
    // One edge of each kind, found by its two corners' positions.
    auto edge = [](const std::vector<Volume>& units, const Vector3& a, const Vector3& b, int& code,
                   u32& flags) {
        // Looks for the edge in either direction, since the two triangles that share it run along
        // it opposite ways. The first unit that has it decides the answer.
        for (const Volume& v : units) {
            const Vector3 c[3] = {v.transform.xAxis, v.transform.yAxis, v.transform.zAxis};
            for (int k = 0; k < 3; ++k) {
                const Vector3 p = c[k], q = c[(k + 1) % 3];
                if ((Eq(p, a) && Eq(q, b)) || (Eq(p, b) && Eq(q, a))) {
                    // What goes out in code is the edge's index in its triangle, 0 to 2, where
                    // edge k runs from corner k to corner k + 1. The callers use it to pick the
                    // matching flag bits.
                    code = k;
                    flags = v.m_flags;
                    // The edge cosines are read as an array that starts at edgeCos0, so the three
                    // must lie side by side in edge order.
                    return (&v.triangleData.edgeCos0)[k];
                }
            }
        }
        // An index of -1 means the edge was not found. Callers must check it before they shift by
        // it.
        code = -1;
        return 0.0f;
    };
    int k = -1;
    u32 flags = 0;
    // Grid: an interior seam is flat (cosine 1, not convex); an outer edge convex with code 0.
    const std::vector<Volume> grid = Units(CookOrDie(qkmesh::GridSoup(4, 1.0f, 1), o));
    float c = edge(grid, Vector3(1, 0, 1), Vector3(1, 0, 2), k, flags);
    ASSERT_GE(k, 0);
    EXPECT_EQ(1.0f, c);
    // The convex bit of edge k is 0x20 shifted by k: 0x20, 0x40 and 0x80 for edges 0, 1 and 2.
    EXPECT_EQ(0u, flags & (0x20u << k));
    c = edge(grid, Vector3(0, 0, 0), Vector3(0, 0, 1), k, flags);
    ASSERT_GE(k, 0);
    EXPECT_NEAR(EdgeCodeCosine(0), c, 1e-6f);
    EXPECT_NE(0u, flags & (0x20u << k));
    // An interior grid vertex has no convex edge: its corners are disabled.
    // Crest at 20 degrees each side: dihedral cos(40 degrees); the code's
    // cosine is the largest not above it, and the ridge is convex.
    const float t = std::tan(20.0f * 3.14159265f / 180.0f);
    // The ridge lies at x = 5, at height 5 times tan(20 degrees), about 1.82. The height is
    // computed here because the lookup compares corners exactly.
    const std::vector<Volume> crest = Units(CookOrDie(qkmesh::CrestSoup(10, 1.0f, 20.0f), o));
    c = edge(crest, Vector3(5, 5 * t, 1), Vector3(5, 5 * t, 2), k, flags);
    ASSERT_GE(k, 0);
    const float truth = std::cos(40.0f * 3.14159265f / 180.0f);
    EXPECT_LE(c, truth);
    // Together with the check above, this pins the rounding: the stored cosine is not above the
    // true one, about 0.766, while the cosine of the next code already is.
    EXPECT_GT(EdgeCodeCosine(u8(qkmesh::EdgeCodeFor(truth) + 1)), truth);
    EXPECT_NE(0u, flags & (0x20u << k));
    const std::vector<Volume> valley = Units(CookOrDie(qkmesh::ValleySoup(10, 1.0f, 20.0f), o));
    // The valley folds by the same 40 degrees, so the same cosine bound holds. Only the cleared
    // convex bit tells it from the crest.
    c = edge(valley, Vector3(5, 0, 1), Vector3(5, 0, 2), k, flags);
    ASSERT_GE(k, 0);
    EXPECT_LE(c, truth);
    EXPECT_EQ(0u, flags & (0x20u << k));
    // The disabled bit of corner k is 0x200 shifted by k, and corner k is where edge k starts.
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
    // The other tests write file versions 1 and 2, so 3 is a version that the reader must turn
    // down.
    version[7] = 3;
    EXPECT_FALSE(qkmesh::ReadArchive(version, back, error));
    // Every single flipped byte is read without harm; most are refused.
    for (size_t i = 12; i < good.size(); ++i) {
        std::vector<u8> bad = good;
        bad[i] ^= 0xFF;
        // A new CookedMesh for every flip, so that nothing a previous read left behind carries
        // over. The result of the read is ignored, as some flips still leave a readable archive;
        // the test is that each read comes to an end.
        CookedMesh b;
        qkmesh::ReadArchive(bad, b, error);
    }
}

TEST_F(QkMesh, ABoxSlidingOverACookedGridGetsOnlyFaceNormals) {
    CookOptions o;
    const CookedMesh cooked = CookOrDie(qkmesh::GridSoup(8, 1.0f, 5), o);
    const Volume mesh = MeshVolume(cooked);
    Aligned qb(VolumeBBoxQuery::GetResourceDescriptor(4, 64).m_baseResourceDescriptors[0].m_size);
    VolumeBBoxQuery* q = VolumeBBoxQuery::Initialize(qk::Resource(qb.p()), 4, 64);
    u32 contacts = 0;
    // The step of 0.125 is exact in binary, so x lands on 7 without rounding error and the box
    // takes 49 positions. With half size 0.5 it covers x from 0.5 to 7.5, inside the 8 wide grid
    // and clear of the convex outer edges.
    for (float x = 1.0f; x <= 7.0f; x += 0.125f) {
        Volume box{};
        box.transform = qk::math::fpu::GetMatrix44Affine_Identity();
        // With its centre at 0.49 the box sinks 0.01 into the ground at height 0. In z it covers
        // 2.8 to 3.8, so it also lies across the seam at z = 3 at every position.
        box.transform.wAxis = Vector3(x, 0.49f, 3.3f);
        box.vTable = &globalBoxVTable;
        box.boxData.hx = box.boxData.hy = box.boxData.hz = 0.5f;
        box.m_flags = 1;
        AABBox bb;
        box.GetBBox(nullptr, 0, bb);
        const Volume* in[] = {&mesh};
        q->InitQuery(in, nullptr, 1, bb);
        // Overlaps arrive in batches, so GetOverlaps is called until the query reports that it is
        // finished, and each batch is used before the next call refills the buffer.
        while (!q->IsFinished()) {
            const u32 n = q->GetOverlaps();
            for (u32 i = 0; i < n; ++i) {
                GPInstance g1, g2;
                box.CreateGPInstance(g1, nullptr);
                q->m_primVRefBuffer[i].volume->CreateGPInstance(g2, q->m_primVRefBuffer[i].tm);
                GPInstance::ContactPoints cp;
                if (!ComputeContactPoints(g1, g2, 0.02f, cp, -1, 0)) continue;
                ++contacts;
                // The sign of the normal is left open; only its tilt matters. A contact taken from
                // an interior seam would show up as a y component below 1.
                EXPECT_NEAR(1.0f, std::fabs(cp.normal.y), 1e-4f) << "x " << x;
            }
        }
    }
    // Without this the test would pass if the box never touched the grid.
    EXPECT_GT(contacts, 0u);
}

TEST_F(QkMesh, NearestProbesOnACookedOvalMatchBruteForce) {
    const Soup soup = qkmesh::OvalSoup(120, 4, 11);
    CookOptions o;
    const CookedMesh cooked = CookOrDie(soup, o);
    const Volume mesh = MeshVolume(cooked);
    const Volume* in[] = {&mesh};
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> ang(0.0f, 6.2831853f), lat(-12.0f, 12.0f), up(-1.0f, 4.0f);
    // Very small result buffers make the query stop and resume often, and the nearest hit must not
    // depend on where that happens.
    for (u32 size = 1; size <= 6; ++size) {
        Aligned lb(VolumeLineQuery::GetResourceDescriptor(100, size).m_baseResourceDescriptors[0].m_size);
        VolumeLineQuery* q = VolumeLineQuery::Initialize(qk::Resource(lb.p()), 100, size);
        for (int probe = 0; probe < 60; ++probe) {
            const float a = ang(rng), l = lat(rng);
            // The points scatter around an ellipse with half axes 400 and 250, up to 12 to either
            // side, so that hits and misses can both occur.
            const Vector3 p((400.0f + l) * std::cos(a), 3.0f + up(rng), (250.0f + l) * std::sin(a));
            // Odd probes go straight down by 6; even ones slant outwards and can cross several
            // triangles.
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
            // The query and the brute force must agree on misses too, not only on the hits.
            ASSERT_EQ(bestTri != ~0u, r != nullptr) << "size " << size << " probe " << probe;
            if (!r) continue;
            EXPECT_NEAR(best, r->lineParam, 1e-5f);
            // Same triangle: its corners are the soup triangle's.
            const Volume& v = *r->vRef.volume;
            // Corners are compared in order, as a plain cook does not rotate them.
            const bool same = Eq(v.transform.xAxis, soup[bestTri].v[0]) &&
                              Eq(v.transform.yAxis, soup[bestTri].v[1]) &&
                              Eq(v.transform.zAxis, soup[bestTri].v[2]);
            // On a shared edge either neighbour may be reported, so a different triangle is
            // accepted when its parameter agrees within 1e-5.
            const bool shared = std::fabs(r->lineParam - best) <= 1e-5f;
            EXPECT_TRUE(same || shared) << "size " << size << " probe " << probe;
            EXPECT_EQ(soup[bestTri].surface, v.surfaceID);
        }
    }
}

TEST_F(QkMesh, QuadCooksReadBackAsTheSoup) {
    const struct {
        const char* name;
        Soup soup;
        // An upper bound on the units. The 12 by 12 grid has 288 triangles, so 144 units means
        // that every cell became one quad.
        u32 maxUnits; // every grid cell one quad where the soup allows it
    } soups[] = {{"grid", qkmesh::GridSoup(12, 1.0f, 7), 12 * 12},
                 {"crest", qkmesh::CrestSoup(10, 1.0f, 20.0f), 10 * 10},
                 {"oval", qkmesh::OvalSoup(60, 4, 3), 60 * 8 * 2}};
    for (const auto& s : soups)
        for (u32 file = 1; file <= 2; ++file)
            for (u32 mode = 0; mode <= 2; ++mode) {
                CookOptions o;
                o.fileVersion = file;
                o.vertexMode = mode;
                o.quads = true;
                const CookedMesh cooked = CookOrDie(s.soup, o);
                const CookedMesh back = RoundTrip(cooked, o);
                ASSERT_NE(nullptr, back.mesh) << s.name;
                EXPECT_LE(back.mesh->mNumUnits, s.maxUnits) << s.name;
                const Soup decoded = qkmesh::Decode(back);
                ASSERT_EQ(s.soup.size(), decoded.size()) << s.name;
                // The sizes are already known to be equal, so no triangle seen twice also means
                // that none is missing.
                std::vector<bool> seen(s.soup.size(), false);
                const float tol = mode == 0 ? 0.0f : o.granularity * 0.5f + 1e-4f;
                for (size_t u = 0; u < decoded.size(); ++u) {
                    const u32 src = cooked.decodedToTriangle[u];
                    ASSERT_FALSE(seen[src]) << s.name;
                    seen[src] = true;
                    const qkmesh::Triangle& want = s.soup[src];
                    EXPECT_EQ(want.surface, decoded[u].surface);
                    // A quad may start its halves at another corner than the soup did, so any
                    // rotation passes, but a reversed winding does not.
                    EXPECT_GE(Rotation(want.v, decoded[u].v, tol), 0)
                        << s.name << " file " << file << " mode " << mode << " triangle " << u;
                }
            }
}

TEST_F(QkMesh, QuadsKeepTheEdgesOfTheirTriangles) {
    // On a flat grid every quad's diagonal is a flat seam (cosine 1, not
    // convex), so each triangle decodes with the same edge cosines, convex
    // and corner flags as its single-triangle cook.
    const Soup soup = qkmesh::GridSoup(6, 1.0f, 3);
    CookOptions plain, quads;
    quads.quads = true;
    const CookedMesh a = CookOrDie(soup, plain), b = CookOrDie(soup, quads);
    const std::vector<Volume> ta = Triangles(a), tb = Triangles(b);
    ASSERT_EQ(ta.size(), tb.size());
    // Six by six cells, each a single quad: no triangle was left unpaired.
    EXPECT_EQ(36u, b.mesh->mNumUnits);
    // Both cooks may order the triangles differently, so the plain volumes are looked up by soup
    // index. The pointers go into ta, which must not change from here on.
    std::vector<const Volume*> bySource(soup.size());
    for (size_t i = 0; i < ta.size(); ++i)
        bySource[a.decodedToTriangle[i]] = &ta[i];
    for (size_t i = 0; i < tb.size(); ++i) {
        const Volume& want = *bySource[b.decodedToTriangle[i]];
        const Volume& got = tb[i];
        const int r = Rotation(want, got);
        ASSERT_GE(r, 0) << i;
        for (int k = 0; k < 3; ++k) {
            // Corner k of the quad's triangle is corner w of the plain one, and edge k starts at
            // corner k, so the same shift serves both edges and corners. With r = 2, edge 2
            // matches plain edge 1.
            const int w = (k + r) % 3;
            EXPECT_EQ((&want.triangleData.edgeCos0)[w], (&got.triangleData.edgeCos0)[k])
                << i << " edge " << k;
            // The two bits can sit at different positions, so both are reduced to true or false
            // before they are compared.
            EXPECT_EQ(!!(want.m_flags & (0x20u << w)), !!(got.m_flags & (0x20u << k))) << i << " edge " << k;
            EXPECT_EQ(!!(want.m_flags & (0x200u << w)), !!(got.m_flags & (0x200u << k)))
                << i << " corner " << k;
        }
        // The mask leaves out the edge bits 0x20 to 0x80 and the corner bits 0x200 to 0x800, which
        // were compared above with the rotation. The rest must match as they stand.
        EXPECT_EQ(want.m_flags & 0x11Fu, got.m_flags & 0x11Fu);
        EXPECT_EQ(want.surfaceID, got.surfaceID);
    }
}

TEST_F(QkMesh, NearestProbesOnAQuadOvalMatchTheTriangleCook) {
    const Soup soup = qkmesh::OvalSoup(120, 4, 11);
    CookOptions plain, quads;
    quads.quads = true;
    const CookedMesh a = CookOrDie(soup, plain), b = CookOrDie(soup, quads);
    // Makes sure that some triangles were really paired; otherwise the two cooks would not differ
    // and the comparison would show nothing.
    ASSERT_LT(b.mesh->mNumUnits, a.mesh->mNumUnits);
    const Volume ma = MeshVolume(a), mb = MeshVolume(b);
    const Volume* ina[] = {&ma};
    const Volume* inb[] = {&mb};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> ang(0.0f, 6.2831853f), lat(-12.0f, 12.0f), up(-1.0f, 4.0f);
    u32 hits = 0;
    for (u32 size = 1; size <= 6; ++size) {
        const u32 bytes =
            VolumeLineQuery::GetResourceDescriptor(100, size).m_baseResourceDescriptors[0].m_size;
        // Each query has a block of its own, because the results of both are read side by side and
        // must stay valid together.
        Aligned la(bytes), lb(bytes);
        VolumeLineQuery* qa = VolumeLineQuery::Initialize(qk::Resource(la.p()), 100, size);
        VolumeLineQuery* qb = VolumeLineQuery::Initialize(qk::Resource(lb.p()), 100, size);
        for (int probe = 0; probe < 60; ++probe) {
            const float an = ang(rng), l = lat(rng);
            const Vector3 p((400.0f + l) * std::cos(an), 3.0f + up(rng), (250.0f + l) * std::sin(an));
            const Vector3 d = probe % 2 ? Vector3(0, -6, 0) : Vector3(std::cos(an) * 20.0f, -5.0f, 3.0f);
            qa->InitQuery(ina, nullptr, 1, p, p + d, 0.0f);
            qb->InitQuery(inb, nullptr, 1, p, p + d, 0.0f);
            const VolumeLineSegIntersectResult* ra = qa->GetNearestIntersection();
            const VolumeLineSegIntersectResult* rb = qb->GetNearestIntersection();
            ASSERT_EQ(ra != nullptr, rb != nullptr) << "size " << size << " probe " << probe;
            if (!ra) continue;
            ++hits;
            EXPECT_NEAR(ra->lineParam, rb->lineParam, 1e-5f) << "size " << size << " probe " << probe;
            const bool same = Rotation(*ra->vRef.volume, *rb->vRef.volume) >= 0;
            // Where two triangles meet, the cooks may report different neighbours. That is
            // accepted only when both parameters are exactly equal.
            const bool shared = ra->lineParam == rb->lineParam;
            EXPECT_TRUE(same || shared) << "size " << size << " probe " << probe;
            EXPECT_EQ(ra->vRef.volume->surfaceID, rb->vRef.volume->surfaceID);
        }
    }
    // Of 360 probes more than 100 must hit, so that agreement on misses alone cannot pass the
    // test.
    EXPECT_GT(hits, 100u);
}

TEST_F(QkMesh, InfoDescribesACookedFileAndRefusesOthers) {
    // The process id in the name keeps test runs that go on at the same time out of each other's
    // files.
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("qkmesh_info_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const Soup soup = qkmesh::GridSoup(4, 1.0f, 9);
    CookOptions o;
    o.quads = true;
    const CookedMesh cooked = CookOrDie(soup, o);
    const std::vector<u8> archive = qkmesh::WriteArchive(cooked, o);
    const std::string good = (dir / "grid.mesh").string(), junk = (dir / "junk.mesh").string(),
                      cut = (dir / "cut.mesh").string();
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // before the tool opens it.
    std::ofstream(good, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
    std::ofstream(junk, std::ios::binary) << "v 0 0 0\nthis is not an archive\n";
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(archive.data()), 40);
    int status = -1;
    std::string out = RunTool("info " + good, status);
    EXPECT_EQ(0, status) << out;
    // An ordered map, because the expected line lists the surface ids in rising order, each with
    // its number of triangles.
    std::map<u32, u32> surfaces;
    for (const auto& t : soup)
        ++surfaces[t.surface];
    std::string ids = "surface ids";
    for (const auto& [id, n] : surfaces)
        ids += " " + std::to_string(id) + ":" + std::to_string(n);
    // The 4 by 4 grid has 32 triangles, paired into 16 quads, which fill two leaves of 8 under a
    // single branch node.
    for (const std::string& line :
         std::vector<std::string>{"clusters 1\n", "units 16\n", "triangles 32\n", "tree depth 1\n",
                                  "branch nodes 1\n", "leaves 2 (sizes 8 to 8, mean 8.00)\n", ids + "\n"})
        EXPECT_NE(std::string::npos, out.find(line)) << line << " in\n" << out;
    const struct {
        std::string path;
        const char* why;
    } refused[] = {{dir.string(), "is a directory"},
                   {(dir / "missing.mesh").string(), "cannot open"},
                   {junk, "not a physics archive"},
                   {cut, "truncated"}};
    // Each refusal must end with exit code 1 and name its own reason, so one general message for
    // all would fail.
    for (const auto& r : refused) {
        out = RunTool("info " + r.path, status);
        EXPECT_EQ(1, status) << r.path;
        EXPECT_NE(std::string::npos, out.find(r.why)) << r.path << ": " << out;
    }
    // The checks in this test are not fatal, so the folder is removed even after one of them
    // fails.
    std::filesystem::remove_all(dir);
}

namespace {

// Every field of a hit that a caller can see, as bytes.
void AppendHit(std::vector<u8>& out, const VolumeLineSegIntersectResult& r) {
    auto put = [&](const void* p, size_t n) {
        out.insert(out.end(), static_cast<const u8*>(p), static_cast<const u8*>(p) + n);
    };
    const Volume& v = *r.vRef.volume;
    put(&r.lineParam, sizeof r.lineParam);
    put(&r.position, sizeof r.position);
    put(&r.normal, sizeof r.normal);
    put(&r.volParam, sizeof r.volParam);
    put(&r.vRef.tag, sizeof r.vRef.tag);
    put(&v.transform, sizeof v.transform);
    put(&v.surfaceID, sizeof v.surfaceID);
    put(&v.m_flags, sizeof v.m_flags);
}

// Whether there is a nearest hit and what it is, then every hit of one
// segment by the calls that gave them.
std::vector<u8> Hits(VolumeLineQuery& q, const Volume* const* in, const Vector3& a, const Vector3& b,
                     float fatness) {
    // The first byte says whether there is a nearest hit, and the caller also adds it up to count
    // hits.
    std::vector<u8> out(1, 0);
    q.InitQuery(in, nullptr, 1, a, b, fatness);
    if (const VolumeLineSegIntersectResult* r = q.GetNearestIntersection()) {
        out[0] = 1;
        AppendHit(out, *r);
    }
    // Starts the segment afresh, so the full walk does not depend on how far the nearest search
    // got. The nearest hit has been copied out by now.
    q.InitQuery(in, nullptr, 1, a, b, fatness);
    // The limit on calls turns a walk that never finishes into a failed comparison or a short
    // result instead of a hang.
    for (u32 calls = 0; !q.IsFinished() && calls < 10000; ++calls) {
        // The walk may end an empty call sooner when it skips what holds
        // no hit.
        const u32 n = q.GetIntersections();
        // Writing down the count of each batch makes the comparison cover how hits are split
        // between calls. The count fits in one byte, since the largest buffer used here is 100.
        if (n) out.push_back(u8(n));
        for (u32 k = 0; k < n; ++k)
            AppendHit(out, q.m_resBuffer[k]);
    }
    return out;
}

} // namespace

// The line tree only skips what cannot be hit, so every query gives what
// the plain walk of the tree gives, to the bit and in the same order:
// ground probes, oblique and long rays, rays through corners and along
// shared edges, along the surface, from below, of no length and fat.
TEST_F(QkMesh, LineTreeQueriesGiveThePlainWalksHitsToTheBit) {
    const Soup oval = qkmesh::OvalSoup(150, 4, 21);
    const Soup grid = qkmesh::GridSoup(12, 1.0f, 4);
    CookOptions plain, quads;
    quads.quads = true;
    const struct {
        const char* name;
        // A reference, so the soups must be declared before this table and outlive it.
        const Soup& soup;
        CookOptions options;
        bool readBack;
    } meshes[] = {{"oval", oval, plain, false},
                  {"oval read back", oval, plain, true},
                  {"oval quads", oval, quads, false},
                  {"grid", grid, plain, true}};
    for (const auto& m : meshes) {
        CookedMesh cooked = CookOrDie(m.soup, m.options);
        if (m.readBack) cooked = RoundTrip(cooked, m.options);
        KDTree& tree = *cooked.mesh->mKDTree;
        ASSERT_NE(tree.m_lineTree, nullptr) << m.name;
        // Kept so that the tree can be switched between its two ways of walking by changing just
        // this pointer.
        const KDTree::LineTree* lineTree = tree.m_lineTree;
        const Volume mesh = MeshVolume(cooked);
        const Volume* in[] = {&mesh};

        std::vector<std::pair<Vector3, Vector3>> rays;
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        AABBox box = tree.m_bbox;
        const Vector3 size = box.m_max - box.m_min;
        auto inside = [&] { return box.m_min + Vector3(size.x * u(rng), size.y * u(rng), size.z * u(rng)); };
        for (int i = 0; i < 150; ++i) {
            const Vector3 p = inside();
            rays.push_back({p + Vector3(0, 3, 0), p - Vector3(0, 3, 0)}); // down
            rays.push_back({p - Vector3(0, 3, 0), p + Vector3(0, 3, 0)}); // from below
            rays.push_back({p + Vector3(0, 2, 0), p + Vector3(0, 2, 0) + (inside() - p) * 0.3f}); // oblique
            rays.push_back({inside() + Vector3(0, 1, 0), inside() - Vector3(0, 1, 0)});           // long
        }
        // Through corners and along the shared edges of the soup's triangles,
        // down onto them and level with them.
        for (size_t t = 0; t < m.soup.size(); t += 19) {
            const Vector3* c = m.soup[t].v;
            const Vector3 mid = (c[0] + c[1]) * 0.5f;
            for (const Vector3& p : {c[0], c[1], mid}) {
                rays.push_back({p + Vector3(0, 2, 0), p - Vector3(0, 2, 0)});
                // This ray ends exactly on the surface and the next starts exactly on it, the
                // limits where a slightly tight skip would lose a hit.
                rays.push_back({p + Vector3(0, 2, 0), p});
                rays.push_back({p, p - Vector3(0, 2, 0)});
                // Runs level along the edge itself, from one edge length before the point to two
                // beyond it.
                rays.push_back({p - (c[1] - c[0]), p + (c[1] - c[0]) * 2.0f});
                rays.push_back({p, p});
            }
        }
        // A buffer of 1 forces a stop after each hit, so resuming is tested; with 100 there is
        // room for many hits in one call.
        for (u32 size : {1u, 100u}) {
            Aligned la(VolumeLineQuery::GetResourceDescriptor(100, size).m_baseResourceDescriptors[0].m_size);
            VolumeLineQuery* q = VolumeLineQuery::Initialize(qk::Resource(la.p()), 100, size);
            u32 hits = 0;
            for (size_t i = 0; i < rays.size(); ++i)
                for (float fatness : {0.0f, 0.3f}) {
                    // The same query and buffer serve both runs, so the line tree is the only
                    // thing that differs between them.
                    tree.m_lineTree = lineTree;
                    const std::vector<u8> with = Hits(*q, in, rays[i].first, rays[i].second, fatness);
                    tree.m_lineTree = nullptr;
                    const std::vector<u8> without = Hits(*q, in, rays[i].first, rays[i].second, fatness);
                    ASSERT_EQ(with, without)
                        << m.name << " buffer " << size << " ray " << i << " fatness " << fatness;
                    hits += with[0];
                }
            // The last pass leaves the pointer null, so the mesh gets its own line tree back
            // before it is used again or released.
            tree.m_lineTree = lineTree;
            // Two fatness values give two runs for each ray, so at least about a quarter of all
            // runs must hit.
            EXPECT_GT(hits, rays.size() / 2) << m.name;
        }
    }
}

// An archive whose corners are not finite reads (its checks cannot see
// them) but builds no line tree: the step counts of a NaN have no value.
TEST_F(QkMesh, NonFiniteCornersKeepThePlainLineWalk) {
    // The flips below are placed by the size of the file, so changing these options or the soup
    // would move them to other bytes and the corners might stay finite.
    CookOptions o;
    o.fileVersion = 2;
    o.objectVersion = 0;
    o.leafSize = 5;
    std::vector<u8> file = qkmesh::WriteArchive(CookOrDie(qkmesh::CrestSoup(6, 1.0f, 30.0f), o), o);
    // Bytes flipped by a fuzzer input (position, mask).
    const std::pair<u32, u8> flips[] = {
        {0xd1000684u, 0xff}, {0xffffff3au, 0xbf}, {0x00d32c81u, 0xe0}, {0xbf000061u, 0x41}};
    // The remainder brings a large position into the file: in one of 1000 bytes, 0xd1000684 would
    // fall on byte 812.
    for (const auto& [pos, mask] : flips)
        file[pos % file.size()] ^= mask;
    CookedMesh m;
    std::string error;
    ASSERT_TRUE(qkmesh::ReadArchive(file, m, error)) << error;
    EXPECT_EQ(m.mesh->mKDTree->m_lineTree, nullptr);
    const Volume mesh = MeshVolume(m);
    const Volume* in[] = {&mesh};
    Aligned lb(VolumeLineQuery::GetResourceDescriptor(4, 3).m_baseResourceDescriptors[0].m_size);
    VolumeLineQuery* q = VolumeLineQuery::Initialize(qk::Resource(lb.p()), 4, 3);
    q->InitQuery(in, nullptr, 1, Vector3(3, 50, 3), Vector3(3, -50, 3), 0.0f);
    // The result is ignored, since a hit on such corners means nothing; the plain walk only has to
    // come to an end.
    q->GetNearestIntersection();
}
