// The physics manager: the game's physics world, stepped once per race tick.
#pragma once

#include "types.h"
#include "Vector.h"

class FlowModuleC;
class PhysicsAssemblyFactory;

namespace qk {
namespace physics {
class Assembly;
enum BodyState : u32;
} // namespace physics
} // namespace qk

// The nearest hit of a line query, in the game frame (feet, z up).
struct LineQueryResult {
    Vec3_t mPosition;
    Vec3_t mNormal;
    f32 mPercent; // fraction of the segment to the hit; the largest float when nothing was hit
    u32 mSurfaceId;
};

class PhysicsManager {
  public:
    static PhysicsManager* GetInstance();
    // One world step of 1/60 s.
    void UpdateFrame();

    // A factory over the archive stored as the resource; null when the
    // factory itself cannot be allocated.
    PhysicsAssemblyFactory* CreatePhysicsAssemblyFactoryFromResource(void* resourceFile, s32 resourceId);
    // Inserts the assembly with the body state. False, changing nothing, when
    // the world refuses it or there is none.
    bool AddPhysRep(qk::physics::Assembly* assembly, qk::physics::BodyState state);
    // Takes the assembly out of the world; the caller frees it.
    void RemovePhysRep(qk::physics::Assembly* assembly);
    // Boxes and overlap pairs refreshed without a step.
    void UpdateOctree();
    // Casts the segment against the world's assemblies; 1 with the nearest
    // hit in result, 0 when nothing was hit.
    u8 LineQuery(Vec3_t* lineStart, Vec3_t* lineEnd, LineQueryResult* result, u32 numExclusions,
                 qk::physics::Assembly** exclusionList, u8 ignoreEntities, u8 ignoreDeathPlane,
                 u8 ignoreWalls);
};

// The physics flow module; the world is stepped only while it is started.
extern FlowModuleC& FMPhysics;
