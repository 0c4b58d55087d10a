// The physics flow module for executables that link the real physics
// manager: the module never starts while a track loads.
#include "FlowMan.h"
#include "physics/PhysicsManager.h"

namespace {

class StoppedModule : public FlowModuleC {
  public:
    void GSPreModuleStart(FlowModuleC*) override {}
    void GSPostModuleStart(FlowModuleC*) override {}
    void GSPreModuleStop(FlowModuleC*) override {}
    void GSPostModuleStop(FlowModuleC*) override {}
    u8 GSStart() override { return 1; }
    u8 GSStop() override { return 1; }
    FlowModuleListEntryT* GSGetDependencyList() const override { return nullptr; }
    FlowModuleListEntryT* GSGetAntiDependencyList() const override { return nullptr; }
    const char* GSGetModuleName() const override { return "FMPhysics"; }
};

StoppedModule s_physicsModule;

} // namespace

FlowModuleC& FMPhysics = s_physicsModule;

