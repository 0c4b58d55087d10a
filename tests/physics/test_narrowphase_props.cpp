// Seeded random poses of the pairs the dynamics meets, a little apart or a
// little overlapped: every contact comes out unit and finite, volumes that
// share an interior point always touch, swapping the volumes mirrors the
// result, and two spheres report their true gap.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "narrowphase_fixtures.h"
#include "qk/collision/contactpoints.h"
#include "qk/collision/primitivepairintersect.h"

using namespace qk::collision;
using namespace fixtures;

namespace {

// All draws come from one engine with a fixed seed, so a run repeats itself. Adding, removing or
// reordering a draw changes every pose after it.
struct Rng {
    explicit Rng(unsigned seed) : gen(seed) {}
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
    // Each component is drawn on its own, so the point may lie up to half * sqrt(3) from the
    // origin: 2.5 allows about 4.33.
    Vector3 InCube(float half) {
        return Vector3(Uniform(-half, half), Uniform(-half, half), Uniform(-half, half));
    }
    // Four random numbers are scaled to a unit quaternion and expanded into the three axes.
    // Without the scaling the axes would not be unit length and perpendicular. With x = y = 0 and
    // z = w the xAxis comes out as (0, 1, 0), a quarter turn about z.
    Matrix44 Rigid(const Vector3& pos) {
        float x = Uniform(-1, 1), y = Uniform(-1, 1), z = Uniform(-1, 1), w = Uniform(-1, 1);
        const float n = 1.0f / std::sqrt(x * x + y * y + z * z + w * w);
        x *= n, y *= n, z *= n, w *= n;
        return Matrix44(Vector3(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)),
                        Vector3(2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)),
                        Vector3(2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)), pos);
    }
    std::mt19937 gen;
};

// A volume of the type at pos; with inside set, placed so that pos lies
// within its core instead of at its centre.
Volume RandomVolume(VolumeType type, Rng& rng, const Vector3& pos, bool inside = false) {
    // The rotation is built with no translation; wAxis is filled in at the end, once the local
    // point is known. It is drawn for every type, even those that do not use it.
    Matrix44 m = rng.Rigid(Vector3(0, 0, 0));
    Vector3 local(0, 0, 0);
    Volume v;
    switch (type) {
    case VOLUMETYPESPHERE:
        v = Sphere(Vector3(0, 0, 0), rng.Uniform(0.1f, 1.0f));
        break;
    case VOLUMETYPECAPSULE:
        v = Capsule(m, rng.Uniform(0.2f, 1.5f), rng.Uniform(0.1f, 0.6f));
        // The core is a segment along local z, and 0.9 keeps the chosen point short of its ends:
        // with hh = 1 it lies between -0.9 and 0.9.
        local = Vector3(0, 0, rng.Uniform(-0.9f, 0.9f) * v.capsuleData.hh);
        break;
    case VOLUMETYPEBOX: {
        const Vector3 h(rng.Uniform(0.2f, 1.5f), rng.Uniform(0.2f, 1.5f), rng.Uniform(0.2f, 1.5f));
        v = Box(m, h, rng.Uniform(0.0f, 0.1f));
        local = Vector3(h.x * rng.Uniform(-0.9f, 0.9f), h.y * rng.Uniform(-0.9f, 0.9f),
                        h.z * rng.Uniform(-0.9f, 0.9f));
        break;
    }
    case VOLUMETYPECYLINDER: {
        v = Cylinder(m, rng.Uniform(0.2f, 1.0f), rng.Uniform(0.2f, 1.0f), rng.Uniform(0.0f, 0.1f));
        // The radius is at most 0.9 of the inner radius, so the point stays off the core's side
        // wall, as the 0.9 on hh keeps it off the caps.
        const float a = rng.Uniform(0, 6.2831853f), r = 0.9f * v.cylinderData.innerRadius * rng.Uniform(0, 1);
        local = Vector3(r * std::cos(a), r * std::sin(a), rng.Uniform(-0.9f, 0.9f) * v.cylinderData.hh);
        break;
    }
    default: {
        // The corners are already world positions, each within 1.2 of pos on every axis, so this
        // case returns before the placement below. It ignores inside: pos need not lie on the
        // triangle.
        const Vector3 c0 = pos + rng.InCube(1.2f), c1 = pos + rng.InCube(1.2f), c2 = pos + rng.InCube(1.2f);
        return Triangle(c0, c1, c2);
    }
    }
    // The local point is rotated and subtracted, so that transforming it by the finished matrix
    // lands on pos.
    v.transform.wAxis = inside ? pos - TransformVector(local, v.transform) : pos;
    return v;
}

// A triangle keeps its three corners in the x, y and z axes of its transform, so all three must
// shift together. The other types move by their translation alone.
void Move(Volume& v, const Vector3& delta) {
    if (v.GetType() == VOLUMETYPETRIANGLE) {
        v.transform.xAxis += delta;
        v.transform.yAxis += delta;
        v.transform.zAxis += delta;
    } else {
        v.transform.wAxis += delta;
    }
}

struct PairKind {
    const char* name;
    VolumeType a, b;
};
// One order per pair is enough, as the random pose test also runs each pair swapped.
const PairKind kPairs[] = {
    {"box-box", VOLUMETYPEBOX, VOLUMETYPEBOX},
    {"box-triangle", VOLUMETYPEBOX, VOLUMETYPETRIANGLE},
    {"capsule-triangle", VOLUMETYPECAPSULE, VOLUMETYPETRIANGLE},
    {"cylinder-box", VOLUMETYPECYLINDER, VOLUMETYPEBOX},
    {"sphere-sphere", VOLUMETYPESPHERE, VOLUMETYPESPHERE},
    {"sphere-capsule", VOLUMETYPESPHERE, VOLUMETYPECAPSULE},
    {"sphere-triangle", VOLUMETYPESPHERE, VOLUMETYPETRIANGLE},
    {"sphere-box", VOLUMETYPESPHERE, VOLUMETYPEBOX},
    {"sphere-cylinder", VOLUMETYPESPHERE, VOLUMETYPECYLINDER},
};

// Every point of one set within tol of some point of the other.
bool SameSet(const Vector3* a, const Vector3* b, u32 n, float tol) {
    for (u32 i = 0; i < n; ++i) {
        bool found = false;
        for (u32 j = 0; j < n && !found; ++j) {
            const Vector3 d = a[i] - b[j];
            // Squared lengths are compared, which spares a root; a tol of 2e-3 becomes 4e-6.
            found = Dot(d, d) <= tol * tol;
        }
        if (!found) return false;
    }
    return true;
}

void CheckContact(const PrimitivePairIntersectResult& r, const char* what) {
    ASSERT_GE(r.numPoints, 1u) << what;
    // The count is bounded before the loop below uses it as an index. A failed ASSERT leaves this
    // helper only, and the calling test carries on.
    ASSERT_LE(r.numPoints, 16u) << what;
    EXPECT_NEAR(Dot(r.normal, r.normal), 1.0f, 1e-4f) << what;
    EXPECT_TRUE(Finite(r.pointOn1) && Finite(r.pointOn2) && std::isfinite(r.distance)) << what;
    for (u32 i = 0; i < r.numPoints; ++i) {
        EXPECT_TRUE(Finite(r.pointsOn1[i]) && Finite(r.pointsOn2[i]) && std::isfinite(r.distances[i]))
            << what;
    }
}

TEST(NarrowPhaseProps, RandomPosesNearContact) {
    Rng rng(20261214);
    for (const PairKind& kind : kPairs) {
        int hits = 0, swapMismatches = 0;
        const int trials = 300;
        for (int trial = 0; trial < trials; ++trial) {
            Volume a = RandomVolume(kind.a, rng, Vector3(0, 0, 0));
            Volume b = RandomVolume(kind.b, rng, rng.InCube(2.5f));
            // Bring b to a chosen separation of the fat surfaces along the searched direction.
            PrimitivePairIntersectResult r;
            // The first query only finds the direction and separation. Its margin of 100 is far
            // beyond any starting gap, as b is placed at most about 4.33 from a's centre.
            if (!PrimitivePairIntersect(r, &a, nullptr, &b, nullptr, 100.0f, nullptr)) continue;
            const float target = rng.Uniform(-0.1f, 0.1f);
            // sepDist is measured between the cores, so both radii come off to give the surface
            // gap. With sepDist 2, radii 0.5 and 0.3 and a target of -0.05, the gap is 1.2 and b
            // moves by -1.25 along sepDir. This must happen before the next query, which reuses r.
            Move(b, r.sepDir * (target - (r.sepDist - a.radius - b.radius)));

            const u32 hit = PrimitivePairIntersect(r, &a, nullptr, &b, nullptr, 0.15f, nullptr);
            PrimitivePairIntersectResult s;
            const u32 hitSwapped = PrimitivePairIntersect(s, &b, nullptr, &a, nullptr, 0.15f, nullptr);
            EXPECT_EQ(hit, hitSwapped) << kind.name << " trial " << trial;
            if (hit) {
                ++hits;
                CheckContact(r, kind.name);
                CheckContact(s, kind.name);
                // The search is symmetric: the same direction, reversed, and the
                // same separation.
                EXPECT_LT(Dot(r.sepDir, s.sepDir), -0.9999f) << kind.name << " trial " << trial;
                EXPECT_NEAR(r.sepDist, s.sepDist, 1e-5f) << kind.name << " trial " << trial;
                // Without a face the prism is symmetric too and the result
                // mirrors exactly. A face's construction depends on its winding
                // (the clip's side order, the plane through corner 0, crossings
                // taken on the first face's sides), so its points may differ.
                const bool face = r.f1.numedges > 1 || r.f2.numedges > 1;
                if (!face) {
                    const Vector3 sum = r.normal + s.normal;
                    // The counts are compared first, so SameSet runs only when both results hold
                    // the same number of points. A squared sum under 1e-6 means the normals cancel
                    // to within 1e-3.
                    const bool mirrored = r.numPoints == s.numPoints && Dot(sum, sum) < 1e-6f &&
                                          SameSet(r.pointsOn1, s.pointsOn2, r.numPoints, 2e-3f) &&
                                          SameSet(r.pointsOn2, s.pointsOn1, r.numPoints, 2e-3f);
                    if (!mirrored) ++swapMismatches;
                }
            }

            GPInstance::ContactPoints cp;
            const float padding = 0.15f;
            // The contact point routine must agree with the direct query on whether the pair
            // touches. Its padding equals the 0.15 margin used above; change one and the other
            // must follow.
            const u32 n = ComputeContactPoints(Instance(a), Instance(b), padding, cp, -1, 0);
            EXPECT_EQ(n != 0, hit != 0) << kind.name << " trial " << trial;
            if (n) {
                EXPECT_NEAR(Dot(cp.normal, cp.normal), 1.0f, 1e-4f) << kind.name;
                for (u32 i = 0; i < n; ++i)
                    EXPECT_TRUE(Finite(cp.pointPairs[i].p1) && Finite(cp.pointPairs[i].p2)) << kind.name;
            }
        }
        // Skipped or missed trials check little, so more than 150 of the 300 must hit for the pair
        // to count as tested.
        EXPECT_GT(hits, trials / 2) << kind.name;
        EXPECT_EQ(swapMismatches, 0) << kind.name << ": swapping the volumes did not mirror the result";
    }
}

TEST(NarrowPhaseProps, SharedInteriorPointAlwaysTouches) {
    Rng rng(7);
    for (const PairKind& kind : kPairs) {
        // RandomVolume does not place a triangle around the given point, so pairs with one have no
        // shared interior point to rely on.
        if (kind.a == VOLUMETYPETRIANGLE || kind.b == VOLUMETYPETRIANGLE) continue;
        for (int trial = 0; trial < 300; ++trial) {
            const Vector3 p = rng.InCube(3);
            const Volume a = RandomVolume(kind.a, rng, p, true);
            const Volume b = RandomVolume(kind.b, rng, p, true);
            PrimitivePairIntersectResult r;
            // p lies inside both volumes, so they must touch even with a margin of 0. The first
            // miss ends the test.
            ASSERT_EQ(PrimitivePairIntersect(r, &a, nullptr, &b, nullptr, 0, nullptr), 1u)
                << kind.name << " trial " << trial;
            CheckContact(r, kind.name);
        }
    }
}

TEST(NarrowPhaseProps, TwoSpheresReportTheirGap) {
    Rng rng(99);
    for (int trial = 0; trial < 500; ++trial) {
        const Vector3 c1 = rng.InCube(3), c2 = rng.InCube(3);
        const float r1 = rng.Uniform(0.1f, 1), r2 = rng.Uniform(0.1f, 1);
        const Volume a = Sphere(c1, r1), b = Sphere(c2, r2);
        const Vector3 d = c2 - c1;
        // The gap turns negative on overlap: centres 1 apart with radii 0.7 and 0.8 give -0.5.
        const float gap = std::sqrt(Dot(d, d)) - r1 - r2;
        PrimitivePairIntersectResult r;
        // Centres drawn from this cube are at most about 10.4 apart, so a margin of 20 always
        // covers the gap and every trial must report a contact.
        ASSERT_EQ(PrimitivePairIntersect(r, &a, nullptr, &b, nullptr, 20, nullptr), 1u);
        EXPECT_NEAR(r.distance, gap, 1e-5f) << "trial " << trial;
        // The first contact point carries its own distance, which must match the one for the whole
        // result.
        EXPECT_NEAR(r.distances[0], gap, 1e-5f) << "trial " << trial;
    }
}

} // namespace
