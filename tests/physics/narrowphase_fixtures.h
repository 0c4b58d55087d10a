// Instances and hand-made features for the narrow-phase tests.
#pragma once

#include <cmath>
#include <vector>

#include "qk/collision/featureintersectionprism.h"
#include "volume_fixtures.h"

namespace fixtures {

using qk::collision::Feature;
using qk::collision::GPInstance;

inline Vector3 Unit(const Vector3& v) {
    const float l = std::sqrt(Dot(v, v));
    return v * (1.0f / l);
}

// A rigid frame whose z row is the given axis, placed at pos.
inline Matrix44 Frame(const Vector3& axis, const Vector3& pos) {
    const Vector3 z = Unit(axis);
    const Vector3 helper = std::fabs(z.x) < 0.9f ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
    const Vector3 x = Unit(Cross(helper, z));
    const Vector3 y = Cross(z, x);
    return Matrix44(x, y, z, pos);
}

inline GPInstance Instance(const Volume& v, const Matrix44* tm = nullptr) {
    GPInstance g;
    v.CreateGPInstance(g, tm);
    return g;
}

inline Feature PointFeature(const Vector3& p) {
    Feature f{};
    f.pt = p;
    f.numedges = 0;
    return f;
}

inline Feature EdgeFeature(const Vector3& from, const Vector3& to) {
    Feature f{};
    const Vector3 d = to - from;
    f.edges[0].base = from;
    f.edges[0].length = std::sqrt(Dot(d, d));
    f.edges[0].dir = d * (1.0f / f.edges[0].length);
    f.numedges = 1;
    return f;
}

// A convex face whose corners run counter-clockwise about sepDir, as both
// features of a pair arrive: sepDir x dir points into the face, pn out.
inline Feature FaceFeature(const std::vector<Vector3>& corners, const Vector3& sepDir) {
    Feature f{};
    const int n = int(corners.size());
    for (int k = 0; k < n; ++k) {
        const Vector3 d = corners[(k + 1) % n] - corners[k];
        f.edges[k].base = corners[k];
        f.edges[k].length = std::sqrt(Dot(d, d));
        f.edges[k].dir = d * (1.0f / f.edges[k].length);
        f.edges[k].pn = Unit(Cross(f.edges[k].dir, sepDir));
    }
    f.ownNormal = Unit(sepDir);
    f.numedges = n;
    return f;
}

// A regular polygon of n corners and circumradius r about (0, 0, z), turned
// by the given degrees, counter-clockwise about +z or -z.
inline std::vector<Vector3> Polygon(int n, float r, float z, float degrees, bool aboutPlusZ) {
    std::vector<Vector3> c;
    for (int k = 0; k < n; ++k) {
        const float a = (degrees + 360.0f * float(aboutPlusZ ? k : -k) / float(n)) * 3.14159265f / 180.0f;
        c.push_back(Vector3(r * std::cos(a), r * std::sin(a), z));
    }
    return c;
}

inline bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace fixtures
