// The separating-direction search: which candidates two instances give, in
// which order, and which one wins.
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "narrowphase_fixtures.h"
#include "qk/collision/separatingdirection.h"

using namespace qk::collision;
using namespace fixtures;

namespace {

u32 CandidateCount(const GPInstance& a, const GPInstance& b, Vector3* out) {
    const Vector3* end = FindBestSepDir_FindCandidates(out, a, b);
    return end ? u32(end - out) : 0;
}

struct CountCase {
    const char* name;
    float turnDegrees; // the second box turned about z, then tilted about x
    float tiltDegrees;
    u32 expected;
};

TEST(SepDirCandidates, TwoBoxesGiveFaceNormalsAndEdgeProducts) {
    const CountCase cases[] = {
        {"general pose: 3 + 3 normals and 9 products", 30, 40, 15},
        {"parallel axes: the three parallel pairs give nothing", 0, 0, 12},
        {"turned about z: the two z edges give nothing", 30, 0, 14},
    };
    for (const CountCase& c : cases) {
        const Volume a = Box(Identity(), Vector3(1, 1, 1), 0);
        Matrix44 m = RotationZ(c.turnDegrees, Vector3(3, 0, 0));
        const float t = c.tiltDegrees * 3.14159265f / 180.0f;
        const Matrix44 tilt(Vector3(1, 0, 0), Vector3(0, std::cos(t), std::sin(t)),
                            Vector3(0, -std::sin(t), std::cos(t)), Vector3(0, 0, 0));
        m = Mult(tilt, m);
        const Volume b = Box(m, Vector3(1, 2, 0.5f), 0);
        Vector3 out[kMaxSepDirCandidates];
        EXPECT_EQ(CandidateCount(Instance(a), Instance(b), out), c.expected) << c.name;
        // Face normals of the first, highest index first, then of the second.
        ExpectNear(Vector3(0, 0, 1), out[0], 0, c.name);
        ExpectNear(Vector3(1, 0, 0), out[2], 0, c.name);
        for (u32 i = 0; i < c.expected; ++i)
            EXPECT_NEAR(Dot(out[i], out[i]), 1.0f, 1e-6f) << c.name;
    }
}

TEST(SepDirCandidates, SingleEdges) {
    struct Case {
        const char* name;
        Vector3 axis2, pos2;
        std::vector<Vector3> expected; // up to sign
    };
    const float a = 0.01f; // about 0.6 degrees: squared cross 1e-4
    const Case cases[] = {
        {"crossing: cross product, then across each edge",
         Vector3(1, 0, 0),
         Vector3(0, 2, 0),
         {Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0, 0, 1)}},
        {"exactly parallel: between the lines", Vector3(0, 0, 1), Vector3(2, 0, 0), {Vector3(1, 0, 0)}},
        {"nearly parallel: only the two in-plane directions",
         Vector3(std::sin(a), 0, std::cos(a)),
         Vector3(0, 2, 0),
         {Vector3(1, 0, 0), Vector3(std::cos(a), 0, -std::sin(a))}},
        {"coincident lines: between the positions", Vector3(0, 0, 1), Vector3(0, 0, 3), {Vector3(0, 0, 1)}},
        {"coincident positions: none", Vector3(0, 0, 1), Vector3(0, 0, 0), {}},
    };
    for (const Case& c : cases) {
        const Volume c1 = Capsule(Identity(), 1, 0.5f);
        const Volume c2 = Capsule(Frame(c.axis2, c.pos2), 1, 0.5f);
        Vector3 out[kMaxSepDirCandidates];
        const Vector3* end = FindBestSepDir_FindCandidates(out, Instance(c1), Instance(c2));
        ASSERT_EQ(end ? size_t(end - out) : 0, c.expected.size()) << c.name;
        EXPECT_EQ(end == nullptr, c.expected.empty()) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(std::fabs(Dot(out[i], c.expected[i])), 1.0f, 1e-5f) << c.name << " #" << i;
    }
}

// Boxes and triangles in a few poses, tilted so no product is special.
std::vector<std::pair<GPInstance, GPInstance>> BoxTrianglePairs() {
    std::vector<std::pair<GPInstance, GPInstance>> pairs;
    for (int i = 0; i < 6; ++i) {
        const float t = 0.37f + 0.5f * float(i);
        Matrix44 m = RotationZ(23.0f + 41.0f * float(i), Vector3(0.3f * float(i), -1.1f, 0.7f));
        const Matrix44 tilt(Vector3(1, 0, 0), Vector3(0, std::cos(t), std::sin(t)),
                            Vector3(0, -std::sin(t), std::cos(t)), Vector3(0, 0, 0));
        m = Mult(tilt, m);
        const Volume box = Box(m, Vector3(1.0f, 0.5f, 2.0f), 0);
        const Volume tri = Triangle(Vector3(-3.0f + float(i), 0.1f, -2), Vector3(4, -0.2f * float(i), 1),
                                    Vector3(-1, 0.3f, 5));
        pairs.emplace_back(Instance(box), Instance(tri));
    }
    return pairs;
}

// Many directions at once give, bit for bit, each direction's own interval:
// groups of four and a remainder, for boxes and triangles.
TEST(SepDirIntervals, ManyAtOnceMatchOneAtATime) {
    for (const auto& pair : BoxTrianglePairs()) {
        Vector3 dirs[kMaxSepDirCandidates];
        const u32 count = CandidateCount(pair.first, pair.second, dirs);
        ASSERT_GE(count, 5u);
        for (const GPInstance* g : {&pair.first, &pair.second}) {
            for (u32 n : {count, 4u, 3u, 1u}) {
                Interval many[kMaxSepDirCandidates];
                g->mVolumeMethods.mGetIntervals(*g, dirs, n, many);
                for (u32 i = 0; i < n; ++i) {
                    Interval one;
                    g->mVolumeMethods.mGetInterval(*g, dirs[i], one);
                    EXPECT_EQ(0, std::memcmp(&one.min, &many[i].min, sizeof(float))) << i << " of " << n;
                    EXPECT_EQ(0, std::memcmp(&one.max, &many[i].max, sizeof(float))) << i << " of " << n;
                }
            }
        }
    }
}

// The edge products come in order, gp1's edge outermost, each the cross
// product scaled by the reciprocal root of its square as the plain maths
// gives it; near-parallel pairs give none.
TEST(SepDirCandidates, EdgeProductsMatchThePlainMaths) {
    auto pairs = BoxTrianglePairs();
    // A triangle edge along a box edge drops that product.
    GPInstance along = pairs[0].second;
    along.mEdgeDirections[1] = pairs[0].first.mEdgeDirections[2];
    pairs.emplace_back(pairs[0].first, along);
    for (const auto& pair : pairs) {
        const GPInstance& a = pair.first;
        const GPInstance& b = pair.second;
        std::vector<Vector3> expected;
        for (u32 i = 0; i < a.mNumFaceNormals; ++i)
            expected.push_back(a.mFaceNormals[a.mNumFaceNormals - 1 - i]);
        for (u32 i = 0; i < b.mNumFaceNormals; ++i)
            expected.push_back(b.mFaceNormals[b.mNumFaceNormals - 1 - i]);
        for (u32 i = 0; i < a.mNumEdgeDirections; ++i)
            for (u32 j = 0; j < b.mNumEdgeDirections; ++j) {
                const Vector3 c = Cross(a.mEdgeDirections[i], b.mEdgeDirections[j]);
                const float l2 = Dot(c, c);
                if (l2 > 0.001f) expected.push_back(c * qk::math::fpu::InvSqrt(l2));
            }
        Vector3 out[kMaxSepDirCandidates];
        ASSERT_EQ(CandidateCount(a, b, out), u32(expected.size()));
        for (u32 i = 0; i < expected.size(); ++i)
            EXPECT_EQ(0, std::memcmp(&expected[i], &out[i], sizeof(Vector3))) << i;
    }
    EXPECT_EQ(CandidateCount(pairs[0].first, pairs[0].second, std::vector<Vector3>(17).data()),
              CandidateCount(pairs.back().first, pairs.back().second, std::vector<Vector3>(17).data()) + 1);
}

// Edge directions far from unit length square past the float range: their
// product is scaled down before it is normalised.
TEST(SepDirCandidates, OverflowingProductIsStillNormalised) {
    const auto pairs = BoxTrianglePairs();
    GPInstance a = pairs[0].first, b = pairs[0].second;
    for (u32 i = 0; i < 3; ++i) {
        a.mEdgeDirections[i] = a.mEdgeDirections[i] * 1e10f;
        b.mEdgeDirections[i] = b.mEdgeDirections[i] * 1e10f;
    }
    Vector3 out[kMaxSepDirCandidates];
    const u32 n = CandidateCount(a, b, out);
    ASSERT_EQ(n, 13u);
    for (u32 i = 4; i < n; ++i) {
        EXPECT_NEAR(Dot(out[i], out[i]), 1.0f, 1e-5f) << i;
        const Vector3 c =
            Cross(pairs[0].first.mEdgeDirections[(i - 4) / 3], pairs[0].second.mEdgeDirections[(i - 4) % 3]);
        EXPECT_NEAR(Dot(out[i], c * qk::math::fpu::InvSqrt(Dot(c, c))), 1.0f, 1e-5f) << i;
    }
}

TEST(SepDirSearch, Scores) {
    struct Case {
        const char* name;
        Volume v1, v2;
        Vector3 dir;
        float sep;
    };
    const Case cases[] = {
        {"two points: the distance between them", Sphere(Vector3(0, 0, 0), 1), Sphere(Vector3(3, 0, 0), 1),
         Vector3(1, 0, 0), 3},
        {"two points, reversed: still from the first to the second", Sphere(Vector3(3, 0, 0), 1),
         Sphere(Vector3(0, 0, 0), 1), Vector3(-1, 0, 0), 3},
        {"overlapping boxes: negative, least overlap", Box(Identity(), Vector3(1, 1, 1), 0),
         Box(Translation(Vector3(1.5f, 0.2f, 0)), Vector3(1, 1, 1), 0), Vector3(1, 0, 0), -0.5f},
        {"coincident capsules: the fixed (0, 0, 1)", Capsule(Identity(), 1, 0.5f),
         Capsule(Identity(), 1, 0.5f), Vector3(0, 0, 1), -2},
        // The triangle's normal and the box's x normal both leave a gap of 1;
        // the triangle's comes first.
        {"equal scores: the first instance's face normal",
         Triangle(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0)),
         Box(Translation(Vector3(3, 2, 0.5f)), Vector3(1, 1, 1), 0), Vector3(0, 1, 0), 1},
    };
    for (const Case& c : cases) {
        Vector3 dir;
        const float sep = FindBestSeparatingDirection(dir, Instance(c.v1), Instance(c.v2));
        EXPECT_NEAR(sep, c.sep, 1e-5f) << c.name;
        ExpectNear(c.dir, dir, 1e-5f, c.name);
    }
}

// A search told the largest separation its caller needs may stop at the face
// normals, but never on the other side of that bound from the full search,
// and below it gives the full search's bits.
TEST(SepDirSearch, StoppingAboveABoundAgreesWithTheFullSearch) {
    const Volume tri = Triangle(Vector3(0, 0, 0), Vector3(4, 0, 0.3f), Vector3(0, 4, -0.2f));
    u32 stopped = 0, full = 0;
    for (int k = 0; k < 240; ++k) {
        const float turn = float(k * 37 % 360);
        const Vector3 at(-1.0f + 0.05f * float(k % 97), -1.0f + 0.04f * float(k % 89),
                         -1.5f + 0.025f * float(k % 131));
        const float t = float(k % 7) * 0.2f;
        const Matrix44 tilt(Vector3(1, 0, 0), Vector3(0, std::cos(t), std::sin(t)),
                            Vector3(0, -std::sin(t), std::cos(t)), Vector3(0, 0, 0));
        const Volume box = Box(Mult(tilt, RotationZ(turn, at)), Vector3(0.9f, 0.4f, 0.3f), 0);
        for (const float bound : {-0.2f, 0.0f, 0.05f, 0.5f}) {
            for (const bool swapped : {false, true}) {
                const GPInstance a = Instance(swapped ? tri : box), b = Instance(swapped ? box : tri);
                Vector3 dAll, dSome;
                const float all = FindBestSeparatingDirection(dAll, a, b);
                const float some = FindBestSeparatingDirection(dSome, a, b, bound);
                EXPECT_EQ(all > bound, some > bound) << k << " " << bound;
                if (some > bound && std::memcmp(&all, &some, sizeof all) != 0) {
                    ++stopped;
                } else {
                    ++full;
                    EXPECT_EQ(0, std::memcmp(&all, &some, sizeof all)) << k << " " << bound;
                    EXPECT_EQ(0, std::memcmp(&dAll, &dSome, sizeof dAll)) << k << " " << bound;
                }
            }
        }
    }
    // The sweep takes both roads.
    EXPECT_GT(stopped, 0u);
    EXPECT_GT(full, 0u);
}

} // namespace
