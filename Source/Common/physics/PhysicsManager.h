// The physics manager: the game's one owner of the collision and dynamics
// middleware during a race. It puts the middleware's allocators over the
// game heaps, creates the physics world with its limits, steps it once per
// race tick, hands out assembly factories and inserts and removes
// assemblies. A manager whose world could not be made acts as an empty
// world: steps do nothing and insertion is refused.
#pragma once

#include "physics/PhysicsWorld.h"
#include "physics/QZResourceAllocator.h"
#include "qk/collision/contactpoints.h"
#include "qk/collision/queryrecords.h"
#include "qk/core/resource/creator.h"
#include "qk/core/resource/qkgeneralresourceallocator.h"
#include "types.h"
#include "Vector.h"

class FlowModuleC;
class PhysicsAssemblyFactory;
class PhysRep;

namespace Zo {
namespace Allocator {
class ICoreAllocator;
}
} // namespace Zo

// The nearest hit of a line query, in the game frame (feet, z up).
struct LineQueryResult {
    Vec3_t mPosition;
    Vec3_t mNormal;
    f32 mPercent; // fraction of the segment to the hit; the largest float when nothing was hit
    u32 mSurfaceId;
};

// One record per contact point fed to the solver in a step; record i
// belongs to the solver contact whose tag is i.
struct ContactDataInfo {
    uptr v1;
    uptr v2;
    float distance;
    s32 userDataOn1;
    s32 userDataOn2;
    // The contact's side A. The solver puts the moving body first in its
    // reports, so a report whose first body is not this one has its sides
    // exchanged against the surfaces above.
    const void* bodyA;
};

class PhysicsManager {
  public:
    static constexpr float PHYSICS_TIMESTEP = 0.016666668f;
    static constexpr u32 STACKSIZE = 100;
    static constexpr u32 RESBUFSIZE = 100;
    static constexpr u32 kHeapId = 0x80000000u;
    // The solver's contact slots; one data record per slot.
    static constexpr u32 kMaxContactData = 1500;
    static constexpr u32 kMaxContactPoints = 50;
    static constexpr u32 kGeneralAllocatorSize = 0x500000;

    // The manager from the allocator's Alloc; none when that fails.
    static void CreateInstance(Zo::Allocator::ICoreAllocator* allocator);
    // Frees what exists, puts the middleware's default allocator back and
    // frees the manager.
    static void DestroyInstance();
    static PhysicsManager* GetInstance();

    PhysicsManager();
    void InitializePhysicsObjects();

    // A factory over the archive stored as the resource; null when the
    // factory itself cannot be allocated.
    PhysicsAssemblyFactory* CreatePhysicsAssemblyFactoryFromResource(void* resourceFile, s32 resourceId);
    // Inserts the assembly with the body state; its m_userData is left null.
    // False, changing nothing, when the world refuses it or there is none.
    bool AddPhysRep(qk::physics::Assembly* assembly, qk::physics::BodyState state);
    // Takes the assembly out of the world and the simulation; the caller frees it.
    void RemovePhysRep(qk::physics::Assembly* assembly);

    // One physics step of PHYSICS_TIMESTEP.
    void UpdateFrame();
    // Boxes and overlap pairs refreshed without a step.
    void UpdateOctree();
    // Casts the segment against the world's assemblies; 1 with the nearest
    // hit in result, 0 when nothing was hit.
    u8 LineQuery(Vec3_t* lineStart, Vec3_t* lineEnd, LineQueryResult* result, u32 numExclusions,
                 qk::physics::Assembly** exclusionList, u8 ignoreEntities, u8 ignoreDeathPlane,
                 u8 ignoreWalls);

    // The contact road: contacts of the step into the simulation, and after
    // the solver the pass that marks bodies standing on the ground.
    void CollisionUpdate();
    void UpdateSupported();
    // Primitive road: the n manifolds of the pair. 0 when the contact array
    // filled up.
    u8 AddContactsToSimulation(const qk::physics::Pair& pair,
                               qk::collision::GPInstance::ContactPoints* manifolds, u32 numIntersections);
    // Aggregate road: the generator's intersection results for the pair. 0
    // when the contact array filled up.
    u8 AddContactsToSimulation(const qk::physics::ContactGenerator& cg, const qk::physics::Pair& pair);
    // Asks the bodies' representations about a contact, A first; 1 keeps it
    // out of the solver.
    u8 HandleCollision(const qk::physics::RigidBody* A, const qk::physics::RigidBody* B, u32 surfaceA,
                       u32 surfaceB, float distance, Vec3_t pointOnA, Vec3_t pointOnB);
    // The representation bound to the body's assembly, or null.
    PhysRep* GetPhysRep(const qk::physics::RigidBody* body) const;

    PhysicsWorld* GetWorld() const { return m_world; }
    const PhysicsStepRecord& GetStepRecord() const { return mStepRecord; }

    static PhysicsManager* sInstance;
    static Zo::Allocator::ICoreAllocator* s_pICoreAlloc;

    // The general resource allocator, handed around with a reference count.
    struct SharedGeneralAllocator {
        qk::core::GeneralResourceAllocator* m_ptr;
        qk::SharedResourceRefCountImpl<qk::core::GeneralResourceAllocator>* m_count;
    };

    u32 m_numSolverIterations;
    u32 mContactDataCount;
    QZResourceAllocator m_resourceAllocator;
    SharedGeneralAllocator m_alloc;
    PhysicsWorldParameters m_worldParams;
    PhysicsWorld* m_world;
    qk::collision::VolumeLineQuery* m_volumeLineQuery;
    qk::collision::GPInstance::ContactPoints m_contactPointsBuffer[kMaxContactPoints];
    ContactDataInfo mContactData[kMaxContactData];
    // The default allocator found at construction, put back at destruction.
    qk::IResourceAllocator* m_previousDefaultAllocator;
    // What this step lost at its bounds.
    PhysicsStepRecord mStepRecord;

  private:
    void Teardown();
};

// The physics flow module; the world is stepped only while it is started.
extern FlowModuleC& FMPhysics;
