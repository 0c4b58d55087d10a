// Seeded random segments against random spheres, capsules, triangles, boxes
// and cylinders: every hit lies on the fat surface at the first point the
// segment reaches it, every miss really misses, nothing non-finite comes out,
// and a segment wholly to one side of the bounding box never hits.
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "volume_fixtures.h"

using namespace qk::collision;
using namespace fixtures;

namespace {

const float fixtureTol = 2e-3f;
const float kTol = fixtureTol;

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

float SegmentDistance(const Vector3& p, const Vector3& a, const Vector3& b) {
    const Vector3 ab = b - a;
    const float l2 = Dot(ab, ab);
    const float t = l2 > 0 ? std::fmax(0.0f, std::fmin(1.0f, Dot(p - a, ab) / l2)) : 0.0f;
    const Vector3 d = p - (a + ab * t);
    return std::sqrt(Dot(d, d));
}

// The volume's core shape in query space. A triangle's corners are placed by
// tm alone; every other shape by its transform, then tm.
struct Core {
    Core(const Volume& volume, const Matrix44* tm) : v(volume) {
        placed = tm ? Mult(v.transform, *tm) : v.transform;
        const Vector3 rows[3] = {v.transform.xAxis, v.transform.yAxis, v.transform.zAxis};
        for (int i = 0; i < 3; ++i)
            corner[i] = tm ? TransformPoint(rows[i], *tm) : rows[i];
        centre = v.GetType() == VOLUMETYPETRIANGLE ? (corner[0] + corner[1] + corner[2]) * (1.0f / 3)
                                                   : placed.wAxis;
    }

    // Distance from p to the core; negative inside a cylinder, so that even a
    // bare one's misses are checked.
    float Distance(const Vector3& p) const {
        if (v.GetType() == VOLUMETYPETRIANGLE) return TriangleDistance(p);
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
        case VOLUMETYPECYLINDER: {
            const float dr = std::sqrt(q.x * q.x + q.y * q.y) - v.cylinderData.innerRadius;
            const float dz = std::fabs(q.z) - v.cylinderData.hh;
            if (dr <= 0 && dz <= 0) return std::fmax(dr, dz);
            return std::sqrt(std::fmax(dr, 0.0f) * std::fmax(dr, 0.0f) +
                             std::fmax(dz, 0.0f) * std::fmax(dz, 0.0f));
        }
        default:
            break;
        }
        const Vector3 d = q - nearest;
        return std::sqrt(Dot(d, d));
    }

    float TriangleDistance(const Vector3& p) const {
        const Vector3& a = corner[0];
        const Vector3& b = corner[1];
        const Vector3& c = corner[2];
        const Vector3 n = Cross(b - a, c - a);
        const float n2 = Dot(n, n);
        if (n2 > 1e-12f) {
            const Vector3 q = p - n * (Dot(p - a, n) / n2);
            if (Dot(Cross(b - a, q - a), n) >= 0 && Dot(Cross(c - b, q - b), n) >= 0 &&
                Dot(Cross(a - c, q - c), n) >= 0)
                return std::fabs(Dot(p - a, n)) / std::sqrt(n2);
        }
        return std::fmin(SegmentDistance(p, a, b),
                         std::fmin(SegmentDistance(p, b, c), SegmentDistance(p, c, a)));
    }

    // A thin triangle is hit only from its front: the segment crosses the
    // plane against the normal well inside the triangle.
    bool ClearlyCrossesFront(const Vector3& pt1, const Vector3& pt2) const {
        const Vector3 n = Cross(corner[1] - corner[0], corner[2] - corner[0]);
        const Vector3 d = pt2 - pt1;
        const float dn = Dot(d, n);
        if (!(dn < -1e-3f * std::sqrt(Dot(d, d) * Dot(n, n)))) return false;
        const float t = Dot(corner[0] - pt1, n) / dn;
        if (t < 1e-3f || t > 1 - 1e-3f) return false;
        const Vector3 x = pt1 + d * t;
        const float area = Dot(n, n);
        for (int i = 0; i < 3; ++i) {
            const float w = Dot(Cross(corner[(i + 1) % 3] - corner[i], x - corner[i]), n) / area;
            if (w < 1e-3f) return false;
        }
        return true;
    }

    const Volume& v;
    Matrix44 placed;
    Vector3 corner[3];
    Vector3 centre;
};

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
    case VOLUMETYPETRIANGLE: {
        const Vector3 c = transform.wAxis;
        if (rng.Chance(0.03f)) {
            // Three corners exactly on one line: on a coarse grid, so the
            // cross product is exactly zero.
            const auto grid = [](const Vector3& p) {
                return Vector3(std::round(p.x * 8) / 8, std::round(p.y * 8) / 8, std::round(p.z * 8) / 8);
            };
            const Vector3 v0 = grid(c + rng.InCube(2)), v1 = grid(c + rng.InCube(2));
            const float along[3] = {-1, 0.5f, 2};
            return Triangle(v0, v1, v0 + (v1 - v0) * along[int(rng.Uniform(0, 2.999f))],
                            rng.Uniform(0.05f, 1));
        }
        const Vector3 v0 = c + rng.InCube(2), v1 = c + rng.InCube(2), v2 = c + rng.InCube(2);
        return Triangle(v0, v1, v2, rng.Chance(0.3f) ? 0.0f : rng.Uniform(0, 1));
    }
    case VOLUMETYPECYLINDER:
        return Cylinder(transform, rng.Uniform(0.05f, 2), rng.Uniform(0.05f, 2),
                        rng.Chance(0.3f) ? 0.0f : rng.Uniform(0, 1));
    default:
        return Box(transform, Vector3(rng.Uniform(0.05f, 2), rng.Uniform(0.05f, 2), rng.Uniform(0.05f, 2)),
                   rng.Chance(0.3f) ? 0.0f : rng.Uniform(0, 1));
    }
}

struct Tally {
    int hits = 0, insideStarts = 0;
};

void CheckOne(const Volume& v, const Matrix44* tm, const Vector3& pt1, const Vector3& pt2, float fatness,
              Tally& tally, float kTol = fixtureTol, float paramSlack = 0) {
    const Core core(v, tm);
    const float R = v.radius + fatness;
    // The thin triangle's test keeps its edges closed with a margin of 1e-5.
    const bool thinTriangle = v.GetType() == VOLUMETYPETRIANGLE && R == 0;
    const float margin = thinTriangle ? 1e-5f : paramSlack;
    const Vector3 d = pt2 - pt1;
    VolumeLineSegIntersectResult r{};
    const u32 hit = v.LineSegIntersect(pt1, pt2, tm, r, fatness);
    if (!hit) {
        // Nothing along the segment is inside the fat volume.
        for (int i = 0; i <= 256; ++i) {
            const float s = float(i) / 256.0f;
            ASSERT_GE(core.Distance(pt1 + d * s), R - kTol) << "missed a point inside at " << s;
        }
        ASSERT_FALSE(thinTriangle && core.ClearlyCrossesFront(pt1, pt2)) << "missed the front face";
        return;
    }
    ++tally.hits;
    SCOPED_TRACE(::testing::Message() << "hit at " << r.lineParam << ", normal (" << r.normal.x << ", "
                                      << r.normal.y << ", " << r.normal.z << ")");
    ASSERT_TRUE(std::isfinite(r.lineParam) && Finite(r.position) && Finite(r.normal) && Finite(r.volParam));
    ASSERT_GE(r.lineParam, -margin);
    ASSERT_LE(r.lineParam, 1.0f + margin);
    const Vector3 onSegment = pt1 + d * r.lineParam;
    const Vector3 fatPoint = r.position + r.normal * fatness;
    ASSERT_LE(Magnitude(onSegment - fatPoint), kTol) << "position not at lineParam";
    const float n2 = Dot(r.normal, r.normal);
    if (std::fabs(r.lineParam) <= paramSlack && core.Distance(pt1) <= R + kTol) {
        ++tally.insideStarts;
        ASSERT_TRUE(n2 == 0.0f || std::fabs(n2 - 1.0f) < 1e-3f) << "normal of an inside start";
        return;
    }
    // The normal is (hit - centre) / R: the hit point's rounding (within kTol,
    // checked below) is magnified by 1/R on thin shapes.
    ASSERT_NEAR(1.0f, std::sqrt(n2), 1e-3f + kTol / R) << "R " << R;
    ASSERT_NEAR(R, core.Distance(onSegment), kTol) << "hit off the fat surface";
    ASSERT_NEAR(v.radius, core.Distance(r.position), kTol) << "position off the surface";
    // A segment that only touches the surface (nothing after the hit is
    // inside, as along an edge) has no side it came from.
    bool touches = true;
    for (int i = 1; i <= 16 && touches; ++i) {
        const float s = r.lineParam + (1.0f - r.lineParam) * float(i) / 16.0f;
        touches = core.Distance(pt1 + d * s) >= R - kTol;
    }
    if (!touches) {
        ASSERT_LT(Dot(r.normal, d), 1e-4f) << "normal facing away from where the segment came";
    }
    // Nothing before the hit is inside.
    for (int i = 0; i < 64; ++i) {
        const float s = r.lineParam * float(i) / 64.0f;
        ASSERT_GE(core.Distance(pt1 + d * s), R - kTol) << "an earlier point is inside at " << s;
    }
}

void RunProperty(VolumeType type, unsigned seed) {
    Rng rng(seed);
    Tally tally;
    for (int iter = 0; iter < 3000; ++iter) {
        SCOPED_TRACE(::testing::Message() << "iteration " << iter);
        const Volume v = RandomVolume(rng, type);
        const Matrix44 tmStore = rng.Rigid(4);
        // Turning exactly collinear corners would leave a sliver whose plane
        // is rounding noise; the face test is single precision by design.
        const bool collinear =
            type == VOLUMETYPETRIANGLE && MagnitudeSquared(Cross(v.transform.yAxis - v.transform.xAxis,
                                                                 v.transform.zAxis - v.transform.xAxis)) == 0;
        const Matrix44* tm = rng.Chance(0.5f) && !collinear ? &tmStore : nullptr;
        const Core core(v, tm);
        const float fatness = rng.Chance(0.5f) ? 0.0f : rng.Uniform(0, 0.5f);

        Vector3 pt1 = core.centre + rng.InCube(8);
        Vector3 pt2 = core.centre + rng.InCube(2);
        if (rng.Chance(0.5f)) pt2 = pt2 + (pt2 - pt1) * rng.Uniform(0, 1); // through and beyond
        if (rng.Chance(0.05f)) pt2 = pt1;                                  // zero length
        if (rng.Chance(0.05f)) {
            // Starting on the core's centre line (a capsule's or cylinder's
            // axis, a box's middle) or on the triangle itself.
            const float along = rng.Uniform(-0.5f, 0.5f);
            if (type == VOLUMETYPETRIANGLE) {
                const float u = along + 0.5f, w = rng.Uniform(0, 1 - u);
                pt1 = core.corner[0] + (core.corner[1] - core.corner[0]) * u +
                      (core.corner[2] - core.corner[0]) * w;
            } else {
                const float hh = type == VOLUMETYPECAPSULE    ? v.capsuleData.hh
                                 : type == VOLUMETYPECYLINDER ? v.cylinderData.hh
                                                              : 0;
                pt1 = TransformPoint(Vector3(0, 0, along * hh), core.placed);
            }
        }
        CheckOne(v, tm, pt1, pt2, fatness, tally);
        if (::testing::Test::HasFatalFailure()) return;

        // Both ends beyond one face of the bounding box.
        AABBox box;
        v.GetBBox(tm, 1, box);
        const int axis = int(rng.Uniform(0, 2.999f));
        const float side = rng.Chance(0.5f) ? 1.0f : -1.0f;
        Vector3 a = core.centre + rng.InCube(10), b = core.centre + rng.InCube(10);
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

// The grid: sizes and coordinates of round numbers, quarter turns, so that
// segments start on and run along the boundaries between a volume's
// regions (end planes, rim circles, corner and edge regions), where random
// floats never land.
Matrix44 QuarterTurn(int k, const Vector3& at) {
    const Vector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    switch (k % 6) {
    case 1:
        return Matrix44(y, x * -1.0f, z, at); // about z
    case 2:
        return Matrix44(x, z, y * -1.0f, at); // about x
    case 3:
        return Matrix44(z * -1.0f, y, x, at); // about y
    case 4:
        return Matrix44(y, z, x, at); // axes cycled
    case 5:
        return Matrix44(x * -1.0f, y * -1.0f, z, at); // half turn about z
    default:
        return Matrix44(x, y, z, at);
    }
}

void RunGrid(VolumeType type, unsigned seed) {
    Rng rng(seed);
    Tally tally;
    const float sizes[] = {0.1f, 0.25f, 0.5f, 1, 2, 3, 10};
    const float radii[] = {0, 0, 0.1f, 0.5f, 1, 2, 8};
    auto pick = [&](const float* table, int n) { return table[int(rng.Uniform(0, float(n) - 0.001f))]; };
    for (int iter = 0; iter < 4000; ++iter) {
        SCOPED_TRACE(::testing::Message() << "grid case " << iter);
        const float a = pick(sizes, 7), b = pick(sizes, 7), c = pick(sizes, 7);
        float R = pick(radii, 7);
        const Matrix44 place =
            QuarterTurn(int(rng.Uniform(0, 5.999f)),
                        Vector3(std::round(rng.Uniform(-2, 2)), 0, std::round(rng.Uniform(-2, 2))));
        Volume v;
        Vector3 half; // the core's extent along its own axes
        switch (type) {
        case VOLUMETYPESPHERE:
            R = R > 0 ? R : a;
            v = Sphere(place.wAxis, R);
            v.transform = place;
            half = Vector3(0, 0, 0);
            break;
        case VOLUMETYPECAPSULE:
            R = R > 0 ? R : b;
            v = Capsule(place, a, R);
            half = Vector3(0, 0, a);
            break;
        case VOLUMETYPEBOX:
            v = Box(place, Vector3(a, b, c), R);
            half = Vector3(a, b, c);
            break;
        case VOLUMETYPECYLINDER:
            v = Cylinder(place, a, b, R);
            half = Vector3(b, b, a);
            break;
        default: {
            // A right triangle on the axes, placed.
            const Vector3 corner[3] = {TransformPoint(Vector3(0, 0, 0), place),
                                       TransformPoint(Vector3(a, 0, 0), place),
                                       TransformPoint(Vector3(0, b, 0), place)};
            v = Triangle(corner[0], corner[1], corner[2], R);
            half = Vector3(a, b, 0);
            break;
        }
        }
        const float fatness = rng.Chance(0.7f) ? 0.0f : pick(radii, 7) / 2;
        const float grown = R + fatness;
        // Coordinates along each of the core's axes: its middle, its faces,
        // the grown faces, and round points beyond.
        auto coordinate = [&](float h) {
            const float options[] = {
                0, h / 2, h, h + grown / 2, h + grown, 1.5f * (h + grown), 2 * (h + grown), 4 * (h + grown)};
            const float x = options[int(rng.Uniform(0, 7.999f))];
            return rng.Chance(0.5f) ? -x : x;
        };
        const Vector3 local1(coordinate(half.x), coordinate(half.y), coordinate(half.z));
        Vector3 local2(coordinate(half.x), coordinate(half.y), coordinate(half.z));
        if (rng.Chance(0.3f)) local2[int(rng.Uniform(0, 2.999f))] = local1[0]; // along a boundary
        const Vector3 pt1 = TransformPoint(local1, place), pt2 = TransformPoint(local2, place);
        // Float rounding grows with the sizes involved.
        const float scale = std::fmax(1.0f, std::fmax(Magnitude(local1), Magnitude(local2)));
        SCOPED_TRACE(::testing::Message()
                     << "sizes " << a << " " << b << " " << c << " radius " << R << " fatness " << fatness
                     << " from (" << local1.x << ", " << local1.y << ", " << local1.z << ") to (" << local2.x
                     << ", " << local2.y << ", " << local2.z << ") in the volume's frame");
        // A start on the surface may solve to a parameter a rounding step off it.
        CheckOne(v, nullptr, pt1, pt2, fatness, tally, 5e-5f * scale + 1e-3f * grown, 1e-6f);
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(tally.hits, 300);
}

} // namespace

TEST(VolumeProperties, RoundNumberGrid) {
    const VolumeType types[] = {VOLUMETYPESPHERE, VOLUMETYPECAPSULE, VOLUMETYPEBOX, VOLUMETYPETRIANGLE,
                                VOLUMETYPECYLINDER};
    for (VolumeType type : types) {
        SCOPED_TRACE(::testing::Message() << "volume type " << int(type));
        RunGrid(type, 4242u + unsigned(type));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(VolumeProperties, Sphere) {
    RunProperty(VOLUMETYPESPHERE, 1234u);
}
TEST(VolumeProperties, Capsule) {
    RunProperty(VOLUMETYPECAPSULE, 5678u);
}
TEST(VolumeProperties, Box) {
    RunProperty(VOLUMETYPEBOX, 9012u);
}
TEST(VolumeProperties, Triangle) {
    RunProperty(VOLUMETYPETRIANGLE, 3456u);
}
TEST(VolumeProperties, Cylinder) {
    RunProperty(VOLUMETYPECYLINDER, 7890u);
}
