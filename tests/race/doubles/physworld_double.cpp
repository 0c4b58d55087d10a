// The physics world as the track load uses it: the real assembly factory
// over a resource, recorded, and the assembly's insertion as a static body.
#include "Mem.h"
#include "Resource.h"
#include "physics/PhysicsAssemblyFactory.h"
#include "physics/PhysicsManager.h"
#include "qk/collision/volume.h"

#include <new>
#include "racedoubles.h"
#include "trackdoubles.h"

PhysicsAssemblyFactory* PhysicsManager::CreatePhysicsAssemblyFactoryFromResource(void* resourceFile,
                                                                                 s32 resourceId) {
    RaceLog(RaceCall("CreatePhysicsAssemblyFactoryFromResource", {resourceId}));
    TD().factoryFile = resourceFile;
    TD().factoryId = resourceId;
    TD().factoryResourceSize = resourceFile ? ResGetSize(resourceFile, resourceId) : 0;
    if (TD().factoryFails) return nullptr;
    // The real factory over the archive, as the manager makes it; without
    // its archive it makes no assembly.
    qk::collision::Volume::InitializeVTable();
    void* block = operator new(sizeof(PhysicsAssemblyFactory), u32(MEM_FLAG_NO_SMALL_BLOCK), 0u);
    if (!block) return nullptr;
    PhysicsAssemblyFactory* factory = new (block) PhysicsAssemblyFactory(kHeapId);
    if (!TD().assemblyFails) factory->LoadAssemblyDefinitionFromResource(resourceFile, resourceId);
    return factory;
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
