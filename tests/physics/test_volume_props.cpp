// Seeded random segments against random spheres, capsules and boxes: every
// hit lies on the fat surface at the first point the segment reaches it, every
// miss really misses, nothing non-finite comes out, and a segment wholly to
// one side of the bounding box never hits.
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "volume_fixtures.h"

using namespace qk::collision;
using namespace fixtures;

namespace {

const float kTol = 2e-3f;

struct Rng {
    explicit Rng(unsigned seed) : gen(seed) {}
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
    bool Chance(float p) { return Uniform(0, 1) < p; }
    Vector3 InCube(float half) {
        return Vector3(Uniform(-half, half), Uniform(-half, half), Uniform(-half, half));
    }
    Matrix44 Rigid(float reach) {
        // A random unit quaternion turned into rows.
        float x = Uniform(-1, 1), y = Uniform(-1, 1), z = Uniform(-1, 1), w = Uniform(-1, 1);
        const float n = 1.0f / std::sqrt(x * x + y * y + z * z + w * w);
        x *= n, y *= n, z *= n, w *= n;
        return Matrix44(Vector3(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)),
                        Vector3(2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)),
                        Vector3(2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)),
                        InCube(reach));
    }
    std::mt19937 gen;
};

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Distance from p (query space) to the volume's core shape.
float CoreDistance(const Volume& v, const Matrix44& placed, const Vector3& p) {
    const Vector3 q = TransformPoint(p, InverseOfMatrixWithOrthonormal3x3(placed));
    Vector3 nearest(0, 0, 0);
    switch (v.GetType()) {
    case VOLUMETYPECAPSULE:
        nearest.z = std::fmax(-v.capsuleData.hh, std::fmin(v.capsuleData.hh, q.z));
        break;
    case VOLUMETYPEBOX: {
        const float h[3] = {v.boxData.hx, v.boxData.hy, v.boxData.hz};
        for (int i = 0; i < 3; ++i)
            nearest[i] = std::fmax(-h[i], std::fmin(h[i], q[i]));
        break;
    }
    default:
        break;
    }
    const Vector3 d = q - nearest;
    return std::sqrt(Dot(d, d));
}

Volume RandomVolume(Rng& rng, VolumeType type) {
    const Matrix44 transform = rng.Rigid(3);
    switch (type) {
    case VOLUMETYPESPHERE: {
        Volume v = Sphere(transform.wAxis, rng.Uniform(0.05f, 2));
        v.transform = transform;
        return v;
    }
    case VOLUMETYPECAPSULE:
        return Capsule(transform, rng.Uniform(0, 2), rng.Uniform(0.05f, 1));
    default:
        return Box(transform, Vector3(rng.Uniform(0.05f, 2), rng.Uniform(0.05f, 2), rng.Uniform(0.05f, 2)),
                   rng.Chance(0.3f) ? 0.0f : rng.Uniform(0, 1));
    }
}

struct Tally {
    int hits = 0, insideStarts = 0;
};

void CheckOne(const Volume& v, const Matrix44* tm, const Vector3& pt1, const Vector3& pt2, float fatness,
              Tally& tally) {
    const Matrix44 placed = tm ? Mult(v.transform, *tm) : v.transform;
    const float R = v.radius + fatness;
    const Vector3 d = pt2 - pt1;
    VolumeLineSegIntersectResult r{};
    const u32 hit = v.LineSegIntersect(pt1, pt2, tm, r, fatness);
    if (!hit) {
        // Nothing along the segment is inside the fat volume.
        for (int i = 0; i <= 256; ++i) {
            const float s = float(i) / 256.0f;
            ASSERT_GE(CoreDistance(v, placed, pt1 + d * s), R - kTol) << "missed a point inside at " << s;
        }
        return;
    }
    ++tally.hits;
    ASSERT_TRUE(std::isfinite(r.lineParam) && Finite(r.position) && Finite(r.normal) && Finite(r.volParam));
    ASSERT_GE(r.lineParam, 0.0f);
    ASSERT_LE(r.lineParam, 1.0f);
    const Vector3 onSegment = pt1 + d * r.lineParam;
    const Vector3 fatPoint = r.position + r.normal * fatness;
    ASSERT_LE(Magnitude(onSegment - fatPoint), kTol) << "position not at lineParam";
    const float n2 = Dot(r.normal, r.normal);
    if (r.lineParam == 0.0f && CoreDistance(v, placed, pt1) <= R + kTol) {
        ++tally.insideStarts;
        ASSERT_TRUE(n2 == 0.0f || std::fabs(n2 - 1.0f) < 1e-3f) << "normal of an inside start";
        return;
    }
    // The normal is (hit - centre) / R: the hit point's rounding (within kTol,
    // checked below) is magnified by 1/R on thin shapes.
    ASSERT_NEAR(1.0f, std::sqrt(n2), 1e-3f + kTol / R) << "R " << R;
    ASSERT_NEAR(R, CoreDistance(v, placed, onSegment), kTol) << "hit off the fat surface";
    ASSERT_NEAR(v.radius, CoreDistance(v, placed, r.position), kTol) << "position off the surface";
    ASSERT_LT(Dot(r.normal, d), 1e-4f) << "normal facing away from where the segment came";
    // Nothing before the hit is inside.
    for (int i = 0; i < 64; ++i) {
        const float s = r.lineParam * float(i) / 64.0f;
        ASSERT_GE(CoreDistance(v, placed, pt1 + d * s), R - kTol) << "an earlier point is inside at " << s;
    }
}

void RunProperty(VolumeType type, unsigned seed) {
    Rng rng(seed);
    Tally tally;
    for (int iter = 0; iter < 3000; ++iter) {
        SCOPED_TRACE(::testing::Message() << "iteration " << iter);
        const Volume v = RandomVolume(rng, type);
        const Matrix44 tmStore = rng.Rigid(4);
        const Matrix44* tm = rng.Chance(0.5f) ? &tmStore : nullptr;
        const Matrix44 placed = tm ? Mult(v.transform, *tm) : v.transform;
        const float fatness = rng.Chance(0.5f) ? 0.0f : rng.Uniform(0, 0.5f);

        Vector3 pt1 = placed.wAxis + rng.InCube(8);
        Vector3 pt2 = placed.wAxis + rng.InCube(2);
        if (rng.Chance(0.5f)) pt2 = pt2 + (pt2 - pt1) * rng.Uniform(0, 1); // through and beyond
        if (rng.Chance(0.05f)) pt2 = pt1;                                  // zero length
        if (rng.Chance(0.05f)) {
            // Starting on the core's centre line (a capsule's axis, a box's middle).
            pt1 = TransformPoint(
                Vector3(0, 0, rng.Uniform(-0.5f, 0.5f) * (type == VOLUMETYPECAPSULE ? v.capsuleData.hh : 0)),
                placed);
        }
        CheckOne(v, tm, pt1, pt2, fatness, tally);
        if (::testing::Test::HasFatalFailure()) return;

        // Both ends beyond one face of the bounding box.
        AABBox box;
        v.GetBBox(tm, 1, box);
        const int axis = int(rng.Uniform(0, 2.999f));
        const float side = rng.Chance(0.5f) ? 1.0f : -1.0f;
        Vector3 a = placed.wAxis + rng.InCube(10), b = placed.wAxis + rng.InCube(10);
        const float bound = side > 0 ? box.m_max[axis] + fatness : box.m_min[axis] - fatness;
        a[axis] = bound + side * rng.Uniform(0.01f, 5);
        b[axis] = bound + side * rng.Uniform(0.01f, 5);
        VolumeLineSegIntersectResult r;
        ASSERT_EQ(0u, v.LineSegIntersect(a, b, tm, r, fatness)) << "hit from beside the bounding box";
    }
    // The generator must reach the interesting cases at all.
    EXPECT_GT(tally.hits, 300);
    EXPECT_GT(tally.insideStarts, 10);
}

} // namespace

TEST(VolumeProperties, Sphere) {
    RunProperty(VOLUMETYPESPHERE, 1234u);
}
TEST(VolumeProperties, Capsule) {
    RunProperty(VOLUMETYPECAPSULE, 5678u);
}
TEST(VolumeProperties, Box) {
    RunProperty(VOLUMETYPEBOX, 9012u);
}
