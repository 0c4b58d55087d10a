// Nearest hits of 100k segments on a seeded oval track of 200k triangles:
// our GetNearestIntersection on the cooked clustered mesh's aggregate volume
// against Bullet's btBvhTriangleMeshShape (quantized) performRaycast keeping
// the closest hit. One thread; back faces skipped on both sides. Hits are
// compared before timing (hit or miss, lineParam within 1e-4, the same
// triangle unless the hit lies on a shared edge), and ours with the line
// tree the mesh builds at load against ours walking the plain kd-tree, to
// the bit.
#include <benchmark/benchmark.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <tuple>

#include "qk/collision/clusteredmesh.h"
#include "qk/collision/queryrecords.h"
#include "qk/collision/trianglevolume.h"
#include "qkmeshlib.h"

namespace {

using namespace qk::collision;

// Cooks one triangle soup into our mesh, gives the same triangles to Bullet, and casts one shared
// list of rays through both. SetUp fills the World that everything else reads; Ours and Theirs
// each answer one ray, for the checks and for the timing alike. The checks come first and end the
// process on a mismatch, so times are printed only once the results agree. CheckLineTree changes a
// pointer in the live mesh and has to restore it, because the timing follows. The closing table
// uses five passes of its own, so benchmark flags do not affect it.
constexpr u32 kSegments = 10000; // 20 triangles each
constexpr u32 kAcross = 8;
constexpr u32 kRays = 100000;

struct Ray {
    Vector3 from, to;
};

// Member order matters: shape points to array, and array points into verts and indices, so
// destruction in reverse order drops the users first. The query lives inside queryBlock, and
// neither that block nor Bullet's two vectors may be resized after SetUp.
struct World {
    qkmesh::Soup soup;
    qkmesh::CookedMesh cooked;
    double cookSeconds = 0;
    Volume meshVolume{};
    std::vector<u8> queryBlock;
    VolumeLineQuery* query = nullptr;
    // Bullet's arrays: the welded vertices and the soup's triangles.
    std::vector<btScalar> verts;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> array;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    std::vector<Ray> rays;
};

// Benchmark functions receive only their state, so they reach the world through this pointer; main
// sets it before running them.
World* g_world;

struct Closest : btTriangleRaycastCallback {
    Closest(const btVector3& from, const btVector3& to)
        : btTriangleRaycastCallback(from, to, kF_FilterBackfaces) {}
    // The returned fraction becomes Bullet's new limit, so triangles farther along the ray are
    // rejected from then on. The part index is ignored because the array holds a single mesh.
    btScalar reportHit(const btVector3&, btScalar fraction, int, int triangleIndex) override {
        if (fraction < best) {
            best = fraction;
            tri = triangleIndex;
        }
        return fraction;
    }
    // Hit fractions are at most 1, so the first hit always replaces 2. A tri of -1 after the cast
    // means a miss.
    btScalar best = 2;
    int tri = -1;
};

void Die(const char* what) {
    std::fprintf(stderr, "physics_bench: %s\n", what);
    std::exit(1);
}

void SetUp(World& w) {
    Volume::InitializeVTable();
    w.soup = qkmesh::OvalSoup(kSegments, kAcross, 2024);
    qkmesh::CookOptions o;
    std::string error;
    const auto t0 = std::chrono::steady_clock::now();
    if (!qkmesh::Cook(w.soup, o, w.cooked, error)) Die(error.c_str());
    w.cookSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    w.meshVolume.transform = qk::math::fpu::GetMatrix44Affine_Identity();
    w.meshVolume.vTable = &globalAggregateVolumeVTable;
    w.meshVolume.aggregateData.agg = w.cooked.mesh;
    w.meshVolume.m_flags = 1;
    // The game's line query: stack 100, result buffer 100.
    const u32 size = VolumeLineQuery::GetResourceDescriptor(100, 100).m_baseResourceDescriptors[0].m_size;
    w.queryBlock.assign(size + 16, 0);
    // Rounds up to a 16-byte boundary within the 16 spare bytes: an address ending in 8 moves on
    // by 8, one ending in 0 stays.
    u8* p = w.queryBlock.data() + ((16 - (reinterpret_cast<uptr>(w.queryBlock.data()) & 15)) & 15);
    w.query = VolumeLineQuery::Initialize(qk::Resource(p), 100, 100);

    // Welds corners whose coordinates are exactly equal, without a tolerance. The stored values
    // stay those of the soup, which the exact comparison in Same relies on.
    std::map<std::tuple<float, float, float>, int> ids;
    for (const auto& t : w.soup)
        for (const Vector3& v : t.v) {
            auto key = std::make_tuple(v.x, v.y, v.z);
            auto it = ids.find(key);
            if (it == ids.end()) {
                // The id is taken before the coordinates go in: with two vertices stored, verts
                // holds 6 floats and the next id is 2.
                it = ids.emplace(key, int(w.verts.size() / 3)).first;
                w.verts.insert(w.verts.end(), {v.x, v.y, v.z});
            }
            w.indices.push_back(it->second);
        }
    // Bullet keeps these pointers and copies nothing. Triangle t uses indices 3t to 3t + 2, in
    // soup order, which is how a reported triangle is traced back to its corners.
    w.array = std::make_unique<btTriangleIndexVertexArray>(int(w.soup.size()), w.indices.data(),
                                                           3 * int(sizeof(int)), int(w.verts.size() / 3),
                                                           w.verts.data(), 3 * int(sizeof(btScalar)));
    w.shape = std::make_unique<btBvhTriangleMeshShape>(w.array.get(), true, true);

    // Short ground probes and longer oblique rays over the track.
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> ang(0.0f, 6.2831853f), lat(-11.0f, 11.0f), u(-1.0f, 1.0f);
    for (u32 i = 0; i < kRays; ++i) {
        const float a = ang(rng), l = lat(rng);
        // A point near an ellipse with half-axes 400 and 250, moved sideways by l. The height
        // rises 0.15 per unit of l: at l = 10 it lies between 2.0 and 3.0.
        const Vector3 p((400.0f + l) * std::cos(a), 1.0f + u(rng) * 0.5f + 0.15f * l,
                        (250.0f + l) * std::sin(a));
        if (i % 2 == 0) {
            w.rays.push_back({p, p - Vector3(0, 4.0f, 0)});
        } else {
            // Descends between 2 and 10 units and drifts up to 20 along x and z, starting 4 above
            // the point.
            const Vector3 d(u(rng) * 20.0f, -6.0f - 4.0f * u(rng), u(rng) * 20.0f);
            w.rays.push_back({p + Vector3(0, 4, 0), p + Vector3(0, 4, 0) + d});
        }
    }
}

struct Hit {
    bool hit;
    float t;
    Vector3 corners[3];
    float u, v;
};

// A null result is a miss. For a hit, the three axes of the triangle volume's transform are its
// corners, and volParam x and y are the barycentric u and v. The values are copied out, so the
// next InitQuery cannot change them.
Hit Ours(World& w, const Ray& r) {
    const Volume* in[] = {&w.meshVolume};
    w.query->InitQuery(in, nullptr, 1, r.from, r.to, 0.0f);
    const VolumeLineSegIntersectResult* res = w.query->GetNearestIntersection();
    if (!res) return {false, 0, {}, 0, 0};
    const Volume& v = *res->vRef.volume;
    return {true,
            res->lineParam,
            {v.transform.xAxis, v.transform.yAxis, v.transform.zAxis},
            res->volParam.x,
            res->volParam.y};
}

Closest Theirs(World& w, const Ray& r) {
    Closest cb(btVector3(r.from.x, r.from.y, r.from.z), btVector3(r.to.x, r.to.y, r.to.z));
    w.shape->performRaycast(&cb, cb.m_from, cb.m_to);
    return cb;
}

// Corners are compared one by one in order, so the same triangle with its corners rotated counts
// as different.
bool Same(const Vector3& a, const float* b) {
    return a.x == b[0] && a.y == b[1] && a.z == b[2];
}

// The smallest of the three barycentric weights: u = 0.2 and v = 0.3 leave 0.5, so the margin is
// 0.2. It is 0 on an edge and negative outside.
float EdgeMargin(float u, float v) {
    return std::min(std::min(u, v), 1.0f - u - v);
}

// How far inside Bullet's hit triangle its hit point lies, in barycentric
// terms (negative outside).
float BulletEdgeMargin(World& w, const Ray& r, const Closest& b) {
    Vector3 c[3];
    for (int k = 0; k < 3; ++k) {
        // Needs a hit, since b.tri is used as an index unchecked. The float pointer also ties this
        // code to a Bullet built with single precision.
        const float* p = &w.verts[3 * size_t(w.indices[3 * size_t(b.tri) + k])];
        c[k] = Vector3(p[0], p[1], p[2]);
    }
    const Vector3 p = r.from + (r.to - r.from) * float(b.best);
    const Vector3 e1 = c[1] - c[0], e2 = c[2] - c[0], q = p - c[0];
    const float d11 = Dot(e1, e1), d12 = Dot(e1, e2), d22 = Dot(e2, e2), q1 = Dot(q, e1), q2 = Dot(q, e2);
    const float den = d11 * d22 - d12 * d12;
    // Solves the two equations for the weights of e1 and e2 by Cramer's rule. With unit edges at a
    // right angle and q at (0.2, 0.3), den is 1, u is 0.2 and v is 0.3.
    const float u = (d22 * q1 - d12 * q2) / den, v = (d11 * q2 - d12 * q1) / den;
    return EdgeMargin(u, v);
}

// Every field of our nearest hit, as bytes.
std::vector<u8> OursRecord(World& w, const Ray& r) {
    const Volume* in[] = {&w.meshVolume};
    w.query->InitQuery(in, nullptr, 1, r.from, r.to, 0.0f);
    const VolumeLineSegIntersectResult* res = w.query->GetNearestIntersection();
    if (!res) return {};
    const Volume& v = *res->vRef.volume;
    std::vector<u8> out;
    // Fields are added one at a time so that padding bytes never enter the comparison. A hit
    // always yields bytes, so an empty record can only mean a miss.
    auto put = [&](const void* p, size_t n) {
        out.insert(out.end(), static_cast<const u8*>(p), static_cast<const u8*>(p) + n);
    };
    put(&res->position, sizeof(Vector3));
    put(&res->normal, sizeof(Vector3));
    put(&res->volParam, sizeof(Vector3));
    put(&res->lineParam, sizeof(float));
    put(&res->vRef.tag, sizeof(u32));
    put(&v.transform, sizeof(v.transform));
    put(&v.surfaceID, sizeof(v.surfaceID));
    put(&v.m_flags, sizeof(v.m_flags));
    return out;
}

// The line tree only skips what cannot be hit: the hits with and without
// it are the same to the bit.
void CheckLineTree(World& w) {
    KDTree& tree = *w.cooked.mesh->mKDTree;
    const KDTree::LineTree* lineTree = tree.m_lineTree;
    if (!lineTree) Die("the cooked mesh has no line tree");
    for (u32 i = 0; i < kRays; ++i) {
        // The previous round left the pointer null, so it is set again before the first query.
        tree.m_lineTree = lineTree;
        const std::vector<u8> with = OursRecord(w, w.rays[i]);
        tree.m_lineTree = nullptr;
        const std::vector<u8> without = OursRecord(w, w.rays[i]);
        if (with != without) {
            std::fprintf(stderr, "ray %u: %s\n", i,
                         with.empty() != without.empty() ? "hit or miss differs" : "hit differs");
            Die("the line tree changed a hit");
        }
    }
    // Without this, all timing of our side would run on the plain kd-tree.
    tree.m_lineTree = lineTree;
    std::printf("checked %u rays: the same hits to the bit with and without the line tree\n", kRays);
}

void Check(World& w) {
    u32 hits = 0, edgeCases = 0;
    for (u32 i = 0; i < kRays; ++i) {
        const Hit o = Ours(w, w.rays[i]);
        const Closest b = Theirs(w, w.rays[i]);
        if (o.hit != (b.tri >= 0)) {
            // The two triangle tests differ only within a hair of an edge:
            // Bullet's is inclusive by a small tolerance, ours exact.
            if (o.hit ? EdgeMargin(o.u, o.v) < 1e-4f : BulletEdgeMargin(w, w.rays[i], b) < 1e-4f) {
                ++edgeCases;
                continue;
            }
            std::fprintf(stderr, "ray %u: ours %s, Bullet %s (fraction %g)\n", i, o.hit ? "hit" : "miss",
                         b.tri >= 0 ? "hit" : "miss", double(o.hit ? o.t : b.best));
            Die("hit or miss differs");
        }
        // Both sides agree by now, so this skips rays that both miss.
        if (!o.hit) continue;
        ++hits;
        if (std::fabs(o.t - float(b.best)) > 1e-4f) {
            std::fprintf(stderr, "ray %u: lineParam %.7f against %.7f\n", i, double(o.t), double(b.best));
            Die("lineParam differs");
        }
        bool same = true;
        for (int k = 0; k < 3; ++k)
            same = same && Same(o.corners[k], &w.verts[3 * size_t(w.indices[3 * size_t(b.tri) + k])]);
        const float margin = EdgeMargin(o.u, o.v);
        if (!same) {
            // On a shared edge either neighbour is a valid answer, so another triangle is accepted
            // only within 1e-3 of an edge.
            if (margin > 1e-3f) Die("a different triangle off any shared edge");
            ++edgeCases;
        }
    }
    std::printf("checked %u rays: %u hits agree (%u on shared edges)\n", kRays, hits, edgeCases);
}

double TimeOurs(World& w) {
    const auto t0 = std::chrono::steady_clock::now();
    u32 n = 0;
    for (const Ray& r : w.rays)
        n += Ours(w, r).hit;
    // Counting the hits and handing the count over keeps the compiler from dropping the queries.
    benchmark::DoNotOptimize(n);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double TimeBullet(World& w) {
    const auto t0 = std::chrono::steady_clock::now();
    u32 n = 0;
    for (const Ray& r : w.rays)
        n += Theirs(w, r).tri >= 0;
    benchmark::DoNotOptimize(n);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_OursNearest(benchmark::State& state) {
    for (auto _ : state)
        TimeOurs(*g_world);
    // One iteration casts the whole list, so 10 iterations count as 1000000 rays.
    state.SetItemsProcessed(int64_t(state.iterations()) * kRays);
}
BENCHMARK(BM_OursNearest)->Unit(benchmark::kMillisecond);

void BM_BulletRaycast(benchmark::State& state) {
    for (auto _ : state)
        TimeBullet(*g_world);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRays);
}
BENCHMARK(BM_BulletRaycast)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    World w;
    g_world = &w;
    SetUp(w);
    std::printf("oval: %zu triangles, %u clusters, cooked in %.2f s\n", w.soup.size(),
                w.cooked.mesh->mNumClusters, w.cookSeconds);
    Check(w);
    CheckLineTree(w);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    double ours = 1e30, theirs = 1e30;
    // The sides alternate, so slow drift of the machine reaches both, and the minimum drops passes
    // that were interrupted.
    for (int rep = 0; rep < 5; ++rep) {
        ours = std::min(ours, TimeOurs(w));
        theirs = std::min(theirs, TimeBullet(w));
    }
    btOptimizedBvh* bvh = w.shape->getOptimizedBvh();
    // Counts the tree's nodes and subtree headers; the small shape and array objects themselves
    // are left out.
    const size_t bulletBvh = bvh ? size_t(bvh->getQuantizedNodeArray().size()) * sizeof(btQuantizedBvhNode) +
                                       size_t(bvh->getSubtreeInfoArray().size()) * sizeof(btBvhSubtreeInfo)
                                 : 0;
    const size_t bulletArrays = w.verts.size() * sizeof(btScalar) + w.indices.size() * sizeof(int);
    std::printf("\n%-8s %14s %14s\n", "", "rays/s", "memory (bytes)");
    // A best pass of 0.05 s gives 100000 / 0.05 = 2000000 rays per second.
    std::printf("%-8s %14.0f %14u\n", "ours", kRays / ours, w.cooked.blockSize);
    std::printf("%-8s %14.0f %14zu (BVH %zu + arrays %zu)\n", "Bullet", kRays / theirs,
                bulletBvh + bulletArrays, bulletBvh, bulletArrays);
    std::printf("ratio (Bullet time / our time): %.2fx\n", theirs / ours);
    return 0;
}
