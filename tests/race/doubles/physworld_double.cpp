// The physics world as the track load uses it: an assembly factory over a
// resource, the assembly made from it, its insertion as a static body. The
// factory records the resource it was handed.
#include "Mem.h"
#include "Resource.h"
#include "physics/PhysicsAssemblyFactory.h"
#include "physics/PhysicsManager.h"
#include "racedoubles.h"
#include "trackdoubles.h"

PhysicsAssemblyFactory* PhysicsManager::CreatePhysicsAssemblyFactoryFromResource(void* resourceFile,
                                                                                 s32 resourceId) {
    RaceLog(RaceCall("CreatePhysicsAssemblyFactoryFromResource", {resourceId}));
    TD().factoryFile = resourceFile;
    TD().factoryId = resourceId;
    TD().factoryResourceSize = resourceFile ? ResGetSize(resourceFile, resourceId) : 0;
    if (TD().factoryFails) return nullptr;
    void* block = MemAllocMem(16, 0, 0);
    if (block) ++TD().liveFactories;
    return static_cast<PhysicsAssemblyFactory*>(block);
}

PhysicsAssemblyFactory::~PhysicsAssemblyFactory() {
    RaceLog("~PhysicsAssemblyFactory()");
    --TD().liveFactories;
}
void PhysicsAssemblyFactory::operator delete(void* p) {
    MemFree(p);
}
qk::physics::Assembly* PhysicsAssemblyFactory::CreatePhysicsAssembly() {
    RaceLog("CreatePhysicsAssembly()");
    if (TD().assemblyFails) return nullptr;
    void* block = MemAllocMem(64, 0, 0);
    if (block) ++TD().liveAssemblies;
    return static_cast<qk::physics::Assembly*>(block);
}

bool PhysicsManager::AddPhysRep(qk::physics::Assembly*, qk::physics::BodyState state) {
    RaceLog(RaceCall("AddPhysRep", {s64(state)}));
    if (TD().addFails) return false;
    ++TD().assembliesInWorld;
    return true;
}
void PhysicsManager::RemovePhysRep(qk::physics::Assembly*) {
    RaceLog("RemovePhysRep()");
    --TD().assembliesInWorld;
}
void PhysicsManager::UpdateOctree() {
    RaceLog("UpdateOctree()");
}
