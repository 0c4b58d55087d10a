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
    bool GetNext(u32& id) {
        return GetNext(id, [](const qk::physics::Assembly*) { return false; });
    }
    // The same, passing over the assemblies `skip` names before their box
    // tests (a test has no effect but its answer).
    template <class Skip> bool GetNext(u32& id, Skip&& skip) {
        for (;;) {
            m_currentAssembly = m_world->NextAssembly(m_currentAssembly);
            if (!m_currentAssembly) return false;
            if (skip(static_cast<const qk::physics::Assembly*>(m_currentAssembly))) continue;
            if (Crosses(m_currentAssembly->m_worldIndex)) {
                id = m_currentAssembly->m_worldIndex;
                return true;
            }
        }
    }
    void ClipEnd(float t) { m_endParam = t; }

    qk::collision::AALineClipper m_lineClipper;
    PhysicsWorld* m_world;
    qk::physics::Assembly* m_currentAssembly;
    float m_endParam;

  private:
    // Whether the segment meets assembly a's box before the clipped end.
    bool Crosses(u32 a) const;
};
