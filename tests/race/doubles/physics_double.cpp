// Cars' physics: the per-tick car update, the physics manager, physics
// representations and the physics flow module.
#include "FlowMan.h"
#include "cars/car.h"
#include "physics/PhysicsManager.h"
#include "racedoubles_objects.h"

namespace {

class TestModule : public FlowModuleC {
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
    void SetStarted(bool b) { m_bIsStarted = b; }
};

TestModule s_physicsModule;
// Storage only: the double's UpdateFrame touches no member.
alignas(PhysicsManager) unsigned char s_physicsManager[sizeof(PhysicsManager)];

} // namespace

FlowModuleC& FMPhysics = s_physicsModule;

void RaceDoublesSetPhysicsStarted(bool started) {
    s_physicsModule.SetStarted(started);
}

PhysicsManager* PhysicsManager::GetInstance() {
    return reinterpret_cast<PhysicsManager*>(s_physicsManager);
}
void PhysicsManager::UpdateFrame() {
    RaceLog("UpdateFrame()");
}
PhysRep::~PhysRep() {}
void PhysRep::SetIsSupported(bool supported) {
    RaceLog(RaceCall("SetIsSupported", {supported}));
}
void RecPhysRep::SetIsSupported(bool supported) {
    RaceLog(RaceCall("SetIsSupported", {id, supported}));
}
void CarDoBoost(Car_t* car, u8 consumeBoost, u8 slingshotBoost) {
    RaceLog(RaceCall("CarDoBoost", {CarArg(car), consumeBoost, slingshotBoost}));
}
