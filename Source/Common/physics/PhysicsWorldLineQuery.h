// The world's assemblies that a segment crosses, in index order: an
// assembly is handed out only while the segment meets its box before the
// end the caller has clipped to (the nearest hit so far).
#pragma once

#include "physics/PhysicsWorld.h"
#include "qk/collision/aalineclipper.h"

class PhysicsWorldLineQuery {
  public:
    // The segment prepared for box tests; an axis on which it is degenerate
    // is lengthened by a relative 1e-6 of the world's extent.
    PhysicsWorldLineQuery(PhysicsWorld* world, const qk::collision::Vector3& start,
                          const qk::collision::Vector3& end, float padding);
    // False when no assembly is left; id := the next one's world index.
    bool GetNext(u32& id);
    void ClipEnd(float t) { m_endParam = t; }

    qk::collision::AALineClipper m_lineClipper;
    PhysicsWorld* m_world;
    qk::physics::Assembly* m_currentAssembly;
    float m_endParam;
};
