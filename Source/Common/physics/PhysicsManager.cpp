// The physics manager: creation and destruction of the middleware objects
// over the game heaps, the step's order, and assembly insertion and removal.
#include "physics/PhysicsManager.h"

#include <new>

#include "Mem.h"
#include "coreallocator/icoreallocator.h"
#include "physics/PhysicsAssemblyFactory.h"
#include "qk/collision/volume.h"

// Keeps one manager, built in place in memory from the caller's allocator, and drives its physics
// world in fixed steps. Construction installs the manager's own resource allocator as the
// middleware default before it makes the line query, world and workspace, and Teardown gives these
// back while that allocator is still alive. A step refreshes boxes and overlaps, settles which
// bodies are active, gathers contacts, solves, then marks supported bodies. Those stages share the
// world's index bits, the simulation's stack and mStepRecord, so their order matters.
PhysicsManager* PhysicsManager::sInstance = nullptr;
Zo::Allocator::ICoreAllocator* PhysicsManager::s_pICoreAlloc = nullptr;

namespace {

// The world's limits as the manager creates it: extent +-4000.
PhysicsWorldParameters ManagerParameters() {
    // The contact limit is kMaxContactData because a solver contact's tag is its index into
    // mContactData, which has that many records.
    PhysicsWorldParameters p(300, 300, 750, PhysicsManager::kMaxContactData, 100, 1.0f);
    p.extent.m_min = qk::collision::Vector3(-4000.0f, -4000.0f, -4000.0f);
    p.extent.m_max = qk::collision::Vector3(4000.0f, 4000.0f, 4000.0f);
    return p;
}

} // namespace

void PhysicsManager::CreateInstance(Zo::Allocator::ICoreAllocator* allocator) {
    s_pICoreAlloc = allocator;
    // A missing allocator or a failed allocation leaves sInstance null, so callers of GetInstance
    // must allow for null.
    void* block = allocator ? allocator->Alloc(u32(sizeof(PhysicsManager)), "PhysicsManager", 1) : nullptr;
    sInstance = block ? new (block) PhysicsManager : nullptr;
}

PhysicsManager* PhysicsManager::GetInstance() {
    return sInstance;
}

// The world parameters set here are provisional: InitializePhysicsObjects replaces them, for
// example 100 by 300 in the first argument.
PhysicsManager::PhysicsManager()
    : m_numSolverIterations(5), mContactDataCount(0), m_resourceAllocator(kHeapId), m_alloc{nullptr, nullptr},
      m_worldParams(100, 100, 500, 1000, 100, 1.0f), m_world(nullptr), m_volumeLineQuery(nullptr),
      m_previousDefaultAllocator(nullptr), mStepRecord{} {
    qk::collision::Volume::InitializeVTable();
    m_previousDefaultAllocator = qk::ResourceAllocatorRegistry::GetDefaultAllocator();
    qk::ResourceAllocatorRegistry::SetDefaultAllocator(&m_resourceAllocator);

    // The general allocator's reservation; nothing in the game allocates from it.
    qk::Creator<qk::core::GeneralResourceAllocator> creator(&m_resourceAllocator);
    const qk::AllocatedResource<qk::core::GeneralResourceAllocator> general =
        creator.New(qk::ResourceDescriptor(kGeneralAllocatorSize, 32));
    if (general.m_ptr) {
        // m_ptr is set only once the count exists, so Teardown can decide by m_count alone.
        m_alloc.m_count = qk::SharedResourceRefCountImpl<qk::core::GeneralResourceAllocator>::Create(general);
        if (m_alloc.m_count) {
            m_alloc.m_ptr = general.m_ptr;
        } else {
            // No holder: the allocator goes back now rather than leak.
            general.m_ptr->Release();
            m_resourceAllocator.DoFree(general.m_resource);
        }
    }
    InitializePhysicsObjects();
}

void PhysicsManager::InitializePhysicsObjects() {
    m_volumeLineQuery =
        qk::Creator<qk::collision::VolumeLineQuery>(&m_resourceAllocator).New(STACKSIZE, RESBUFSIZE).m_ptr;
    const PhysicsWorldParameters parameters = ManagerParameters();
    m_world = qk::Creator<PhysicsWorld>(&m_resourceAllocator).New(parameters).m_ptr;
    m_worldParams = parameters;
    // With no world the manager still exists, and its step, insertion, removal and line query
    // methods return early on the null m_world.
    if (!m_world) return;
    // The world shares the manager's record by address, so the manager must outlive the world;
    // Teardown frees the world first.
    m_world->m_stepRecord = &mStepRecord;
    PhysicsWorldWorkspace* workspace =
        qk::Creator<PhysicsWorldWorkspace>(&m_resourceAllocator).New(parameters).m_ptr;
    m_world->m_worldWorkspace = workspace;
    qk::physics::Simulation* sim = m_world->m_simulation;
    if (workspace) {
        sim->SetWorkspace(workspace->m_simulationWorkspace, parameters.maxJoint, parameters.maxDrive,
                          parameters.maxContact);
        m_world->m_contactGenerator->SetWorkspace(qk::Resource(workspace->m_contactGeneratorWorkspace));
    } else {
        sim->SetWorkspace(nullptr, 0, 0, 0);
    }
    // Y is up in the simulation, while the game has Z up; LineQuery converts between the two.
    sim->m_Gravity = qk::physics::Vector3(0.0f, -40.0f, 0.0f);
    sim->m_MinEnergy = 0.036f;
    sim->m_MaxIteration = m_numSolverIterations;
    // UpdateSupported depends on these contact spies, which it reads back from the simulation's
    // stack after the solver.
    sim->m_SpyFlag = qk::physics::SPY_CONTACTS;
}

PhysicsAssemblyFactory* PhysicsManager::CreatePhysicsAssemblyFactoryFromResource(void* resourceFile,
                                                                                 s32 resourceId) {
    // The manager keeps no pointer to the factory, so the caller has to hold on to it.
    void* block = operator new(sizeof(PhysicsAssemblyFactory), u32(MEM_FLAG_NO_SMALL_BLOCK), 0u);
    if (!block) return nullptr;
    PhysicsAssemblyFactory* factory = new (block) PhysicsAssemblyFactory(m_resourceAllocator.GetHeapId());
    factory->LoadAssemblyDefinitionFromResource(resourceFile, resourceId);
    return factory;
}

bool PhysicsManager::AddPhysRep(qk::physics::Assembly* assembly, qk::physics::BodyState state) {
    if (!m_world || !assembly || !m_world->InsertAssembly(*assembly, state)) return false;
    // GetPhysRep and LineQuery cast the user data to PhysRep, so it must be null until a real
    // representation is attached. A failed insertion leaves it untouched.
    assembly->m_userData = nullptr;
    return true;
}

// The assembly's slot, its parts' box and static bits and its world index
// stay as they were: the next insertion into the slot rewrites them.
void PhysicsManager::RemovePhysRep(qk::physics::Assembly* assembly) {
    PhysicsWorld* w = m_world;
    if (!w || !assembly) return;
    const u32 n = assembly->m_numParts;
    for (u32 j = 0; j < n; ++j)
        w->m_dirty.ClearBit(assembly->Part(j)->m_worldIndex);
    u32 joints = 0, drives = 0;
    for (u32 j = 0; j < n; ++j) {
        const u32 p = assembly->Part(j)->m_worldIndex;
        w->m_overlapPairs->UnlinkPart(p);
        // The returned numbers are subtracted from the world's totals below, so a joint between
        // two parts of this assembly must be counted by only one of the two calls.
        joints += w->m_jointPairs->UnlinkPart(p);
        drives += w->m_drivePairs->UnlinkPart(p);
    }
    w->m_jointCount -= joints;
    w->m_driveCount -= drives;
    assembly->RemoveFromSimulation(w->m_simulation);
    // Slots are given up last, because the unlinking above still finds its entries by these world
    // indices.
    for (u32 j = 0; j < n; ++j)
        w->m_alloc.ClearBit(assembly->Part(j)->m_worldIndex);
    w->m_assemblyAlloc.ClearBit(assembly->m_worldIndex);
    w->m_assemblyCount -= 1;
    w->m_partCount -= n;
}

void PhysicsManager::UpdateOctree() {
    PhysicsWorld* w = m_world;
    if (!w) return;
    // Clearing here, before contacts are gathered, makes the lost manifolds and cut pairs added by
    // CollisionUpdate count for one step only.
    mStepRecord = {};
    // Part boxes come first, then assembly boxes, then the overlaps that rely on fresh boxes.
    w->RecomputeBBoxesForDirtyParts(PHYSICS_TIMESTEP);
    for (u32 a = w->m_assemblyDirty.NextSet(0); a < w->m_maxAssembly; a = w->m_assemblyDirty.NextSet(a + 1))
        w->ComputeBBoxForAssembly(a, w->m_assemblyBBox[a]);
    w->RecomputeOverlapsForDirty();
}

void PhysicsManager::UpdateFrame() {
    PhysicsWorld* w = m_world;
    if (!w) return;
    w->QuerySimulationToSetFlags();
    UpdateOctree();
    w->ActiveSetClosure(w->m_maxDepth, w->m_maxPair, w->m_maxPart);
    w->ActivateAndFreezeAsNeeded();
    CollisionUpdate();
    qk::physics::Simulation* sim = w->m_simulation;
    sim->m_TimeStep = PHYSICS_TIMESTEP;
    // This is the reciprocal of a step of about 0.0166667 seconds, so it must change together with
    // PHYSICS_TIMESTEP.
    sim->m_Frequency = 59.999996f;
    // The contact count m_CT_Count is left out on purpose: CollisionUpdate has just filled it for
    // the solver.
    sim->m_CS_Count = sim->m_JS_Count = sim->m_DS_Count = 0;
    sim->SimulationUpdate(PHYSICS_TIMESTEP);
    // This must follow the solver and precede the next CollisionUpdate, which resets the spy count
    // and the data records that the spies' tags index.
    UpdateSupported();
}

void PhysicsManager::Teardown() {
    if (PhysicsWorld* w = m_world) {
        // The workspace and pair tables are reached through the world, so they go before the
        // world's own block.
        if (PhysicsWorldWorkspace* ws = w->m_worldWorkspace) {
            ws->m_simulationWorkspace = nullptr;
            ws->m_contactGeneratorWorkspace = nullptr;
            m_resourceAllocator.DoFree(qk::Resource(ws));
            w->m_worldWorkspace = nullptr;
        }
        w->m_overlapPairs->Release();
        w->m_jointPairs->Release();
        w->m_drivePairs->Release();
        if (w->m_contactGenerator) w->m_contactGenerator->Release();
        m_resourceAllocator.DoFree(qk::Resource(w));
        m_world = nullptr;
    }
    if (m_volumeLineQuery) {
        m_resourceAllocator.DoFree(qk::Resource(m_volumeLineQuery));
        m_volumeLineQuery = nullptr;
    }
    if (m_alloc.m_count) {
        m_alloc.m_ptr = nullptr;
        m_alloc.m_count->RemoveReference(); // releases the allocator once, then frees
        m_alloc.m_count = nullptr;
    }
    // This balances the constructor's InitializeVTable and runs unconditionally, so Teardown
    // belongs to one call per manager.
    qk::collision::Volume::ReleaseVTable();
    // The registry must not keep pointing into the freed manager.
    if (qk::ResourceAllocatorRegistry::s_defaultAllocator == &m_resourceAllocator)
        qk::ResourceAllocatorRegistry::SetDefaultAllocator(m_previousDefaultAllocator);
}

void PhysicsManager::DestroyInstance() {
    if (!sInstance) return;
    // Teardown frees through m_resourceAllocator, a member, so it has to finish before the
    // destructor runs. The block came from placement new, hence the explicit destructor call and
    // the return to s_pICoreAlloc instead of a delete.
    sInstance->Teardown();
    sInstance->~PhysicsManager();
    if (s_pICoreAlloc) s_pICoreAlloc->Free(sInstance, 0);
    sInstance = nullptr;
    s_pICoreAlloc = nullptr;
}
