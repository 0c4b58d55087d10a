// The physics world, on the low heap.
#include "AllocManager/AllocManager.h"
#include "nflowmodules/nflowmodules.h"
#include "physics/PhysicsManager.h"

// Creates the physics manager's single instance with the low-heap allocator and destroys it on
// stop. Other modules name this one as a dependency through the FMPhysics reference.
GS_FLOW_MODULE(FlowModulePhysicsC, FMPhysicsModule, "Physics")
FlowModuleC& FMPhysics = FMPhysicsModule;

u8 FlowModulePhysicsC::GSStart() {
    PhysicsManager::CreateInstance(
        Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(Zo::KQ::AllocManagerC::kLo));
    return 1;
}

u8 FlowModulePhysicsC::GSStop() {
    PhysicsManager::DestroyInstance();
    return 1;
}
