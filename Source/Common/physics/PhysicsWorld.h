// The game's physics world: the broadphase around the middleware's
// simulation. One block, laid out from the limits, holds the simulation,
// the contact generator, the overlap, joint and drive pair sets, a box per
// part and per assembly, the index tables and eleven bit arrays; a second
// block holds the solver's and the generator's scratch memory. Assemblies
// take the lowest free world index, their parts the lowest free part
// indices, and give them back when removed.
#pragma once

#include "qk/arena/bitarray.h"
#include "qk/arena/bittable.h"
#include "qk/collision/collisiontypes.h"
#include "qk/physics/contactgenerator.h"
#include "qk/physics/pairset.h"

typedef qk::collision::AABBox PhysicsWorldBox;

class PhysicsWorldParameters {
  public:
    // The five counts and the scale; one body per part, no drives, query
    // limits 128, no caching, extent +-1000 x lengthScale.
    PhysicsWorldParameters(u32 maxAssembly, u32 maxPart, u32 maxPair, u32 maxContact, u32 maxJoint,
                           float lengthScale);

    PhysicsWorldBox extent; // used only by line queries
    float lengthScale;
    u32 maxAssembly;
    u32 maxPart;
    u32 maxPair;
    u32 maxRigidBody;
    u32 maxJoint;
    u32 maxContact;
    u32 maxDrive;
    u32 maxQueryStackDepth;
    u32 maxQueryResults;
    qk::physics::CachingMode contactCachingMode;
};

// Where the workspace block puts its two parts; 0 total when the limits
// need more than 32 bits.
struct WorldWorkspaceMemoryLayout {
    u32 simulationWorkspaceAlign;
    u32 simulationWorkspaceSize;
    u32 contactGeneratorWorkspaceAlign;
    u32 contactGeneratorWorkspaceSize;
    u32 simulationWorkspaceOffset;
    u32 contactGeneratorWorkspaceOffset;
    u32 total;
};
WorldWorkspaceMemoryLayout GetWorldWorkspaceMemoryLayout(const PhysicsWorldParameters& p);

// Offsets of everything the world block holds, in block order; 0 total
// when the limits need more than 32 bits.
struct WorldMemoryLayout {
    u32 cgAlign;
    u32 cgSize;
    u32 simulationAlign;
    u32 simulationSize;
    u32 partBBox, assemblyBBox, simulation, contactGenerator;
    u32 jointPairs, overlapPairs, drivePairs;
    u32 assembly, part, partToAssemblyIndex, nextIndex, tempPartList;
    u32 assemblyBits; // four arrays of aw words
    u32 partBits;     // seven arrays of pw words
    u32 total;
};
WorldMemoryLayout GetWorldMemoryLayout(const PhysicsWorldParameters& p);

class PhysicsWorldWorkspace {
  public:
    static qk::ResourceDescriptor GetResourceDescriptor(const PhysicsWorldParameters& p);
    // Null for a null block.
    static PhysicsWorldWorkspace* Initialize(const qk::Resource& resource, const PhysicsWorldParameters& p);

    u32 m_maxBodies;
    u32 m_maxContact;
    u32 m_maxJoint;
    u32 m_maxDrive;
    qk::physics::SimulationWorkspace* m_simulationWorkspace;
    qk::physics::ContactGeneratorWorkspace* m_contactGeneratorWorkspace;
};

// What a step loses at its bounds, counted rather than dropped silently.
// Cleared at the start of each step and each box refresh.
struct PhysicsStepRecord {
    u32 closureStopped;         // 1 when the active-set walk stopped at a limit
    u32 overlapPairsRefused;    // overlaps the full overlap set could not record
    u32 pairsCutByFullContacts; // pairs the full contact array cut short or left without contacts
    u32 manifoldsLost;          // mesh triangles that touched after the manifold buffer was full
};

class PhysicsWorld {
  public:
    static constexpr u32 kNone = 0xFFFFFFFFu;

    static qk::ResourceDescriptor GetResourceDescriptor(const PhysicsWorldParameters& p);
    // Null for a null block.
    static PhysicsWorld* Initialize(const qk::Resource& resource, const PhysicsWorldParameters& p);

    // Adds the assembly's bodies, joints and drives to the simulation and
    // gives it and its parts world indices. False, changing nothing, when
    // no assembly slot is free, its parts do not fit, or the simulation
    // refuses it (no free body, joint or drive).
    bool InsertAssembly(qk::physics::Assembly& assembly, qk::physics::BodyState state);
    // The assembly with the next used index after previous's (from 0 for null).
    // Inline: every line query walks the assemblies.
    qk::physics::Assembly* NextAssembly(const qk::physics::Assembly* previous) const {
        const u32 from = previous ? previous->m_worldIndex + 1 : 0;
        if (from >= m_maxAssembly) return nullptr;
        const u32 i = m_assemblyAlloc.NextSet(from);
        return i < m_maxAssembly ? m_assembly[i] : nullptr;
    }
    qk::physics::Assembly* GetAssembly(u32 index) const { return m_assembly[index]; }

    // The step's broadphase, in the order the manager runs it.
    void QuerySimulationToSetFlags();
    u32 ComputeBBoxForPart(const qk::physics::Part& part, u32 partIndex, float timeStep);
    u32 ComputeBBoxForAssembly(u32 assemblyIndex, PhysicsWorldBox& out);
    void RecomputeBBoxesForDirtyParts(float timeStep);
    void RecomputeOverlapsForDirty();
    void ActiveSetClosure(u32 depthLimit, u32 pairCountLimit, u32 bodyCountLimit);
    void ActivateAndFreezeAsNeeded();

    PhysicsWorldBox m_extent;
    float m_lengthScale;
    u32 m_maxDepth;
    u32 m_needThaw;
    u32 m_active;
    float m_persistencePadding;
    PhysicsWorldWorkspace* m_worldWorkspace;
    qk::physics::Simulation* m_simulation;
    qk::physics::ContactGenerator* m_contactGenerator;
    u32 m_maxPart, m_maxPair, m_maxAssembly, m_maxJoint, m_maxDrive;
    u32 m_assemblyCount, m_partCount, m_jointCount, m_driveCount;
    PhysicsWorldBox* m_partBBox;
    PhysicsWorldBox* m_assemblyBBox;
    qk::physics::Assembly** m_assembly;
    qk::physics::Part** m_part;
    qk::physics::PairSet* m_overlapPairs;
    qk::physics::PairSet* m_jointPairs;
    qk::physics::PairSet* m_drivePairs;
    u32* m_partToAssemblyIndex;
    u32* m_nextIndex;
    u16* m_tempPartList;
    qk::BitArray m_assemblyAlloc, m_assemblyHasBBox, m_assemblyDirty;
    qk::BitArray m_alloc, m_hasBBox, m_isStatic, m_dirty, m_needFreeze, m_done, m_seen;
    qk::BitArray m_assemblyFound;
    qk::BitTable* m_groupCullingTable;
    // Set by the closure when a limit stopped it; such a step freezes nothing.
    u32 m_closureStopped;
    // Where losses are counted; null counts nothing.
    PhysicsStepRecord* m_stepRecord;
};
