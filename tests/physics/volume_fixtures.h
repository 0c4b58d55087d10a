// Volumes built in place for the volume tests.
#pragma once

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "qk/collision/boxvolume.h"
#include "qk/collision/capsulevolume.h"
#include "qk/collision/cylindervolume.h"
#include "qk/collision/spherevolume.h"
#include "qk/collision/trianglevolume.h"

namespace fixtures {

using qk::collision::Matrix44;
using qk::collision::Vector3;
using qk::collision::Volume;

inline Matrix44 Identity() {
    return qk::math::fpu::GetMatrix44Affine_Identity();
}

inline Matrix44 Translation(const Vector3& t) {
    Matrix44 m = Identity();
    // Only wAxis of the identity is replaced, so the other three axes stay as they were and the
    // result moves points without turning them.
    m.wAxis = t;
    return m;
}

// Rotation about z by the given degrees, then a translation.
inline Matrix44 RotationZ(float degrees, const Vector3& t) {
    // Degrees become radians first. At 90, c is about 0 and s about 1, so the x axis turns into
    // (0, 1, 0) and the y axis into (-1, 0, 0).
    const float r = degrees * 3.14159265f / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    return Matrix44(Vector3(c, s, 0), Vector3(-s, c, 0), Vector3(0, 0, 1), t);
}

// Common start for the sphere, capsule, box and cylinder builders. It leaves the shape's own data
// zero, so a builder must fill that in on the returned copy.
inline Volume Make(const qk::collision::Volume::VTable& table, const Matrix44& transform, float radius) {
    Volume v;
    // This has to come before the assignments, since it clears the whole object and would wipe
    // whatever was set earlier.
    std::memset(&v, 0, sizeof v);
    v.transform = transform;
    // Only the table's address is kept, so the table must outlive every copy of the volume.
    v.vTable = &table;
    v.radius = radius;
    v.m_flags = Volume::FLAG_ENABLED;
    return v;
}

inline Volume Sphere(const Vector3& centre, float radius) {
    return Make(qk::collision::globalSphereVTable, Translation(centre), radius);
}

inline Volume Capsule(const Matrix44& transform, float hh, float radius) {
    Volume v = Make(qk::collision::globalCapsuleVTable, transform, radius);
    v.capsuleData.hh = hh;
    return v;
}

inline Volume Box(const Matrix44& transform, const Vector3& h, float radius) {
    Volume v = Make(qk::collision::globalBoxVTable, transform, radius);
    v.boxData.hx = h.x;
    v.boxData.hy = h.y;
    v.boxData.hz = h.z;
    return v;
}

// Built by its own constructor: enabled, normal stale, no radius.
inline Volume Triangle(const Vector3& v0, const Vector3& v1, const Vector3& v2, float radius = 0) {
    Volume v;
    std::memset(&v, 0, sizeof v);
    qk::collision::TriangleVolume::Initialize(qk::Resource(&v), v0, v1, v2);
    // Set after Initialize so that the constructor cannot replace the radius asked for.
    v.radius = radius;
    return v;
}

inline Volume Cylinder(const Matrix44& transform, float hh, float innerRadius, float radius) {
    Volume v = Make(qk::collision::globalCylinderVTable, transform, radius);
    v.cylinderData.hh = hh;
    v.cylinderData.innerRadius = innerRadius;
    return v;
}

// The tolerance holds per axis, not for the distance between the points. A failing axis does not
// stop the checks of the others.
inline void ExpectNear(const Vector3& e, const Vector3& a, float tol, const char* what) {
    EXPECT_NEAR(e.x, a.x, tol) << what;
    EXPECT_NEAR(e.y, a.y, tol) << what;
    EXPECT_NEAR(e.z, a.z, tol) << what;
}

} // namespace fixtures
