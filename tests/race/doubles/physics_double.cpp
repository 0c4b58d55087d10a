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
// The rigid body a car entity holds: no assembly, nothing in a world.
PhysRepRB::PhysRepRB(PhysicsAssemblyFactory*, qk::physics::BodyState bodyState) {
    RaceLog(RaceCall("PhysRepRB", {s64(bodyState)}));
}
PhysRepRB::~PhysRepRB() {}
u8 PhysRepRB::HandleCollision(PhysRep*, s32, float, Vec3_t) {
    return 0;
}
// Every member of the representation, so the real one (which reaches into
// the physics world) is never linked into race tests.
PhysRep::PhysRep() : mPhysRep(nullptr), mEntity(nullptr), mIsSupported(0) {}
PhysRep::~PhysRep() {}
void PhysRep::SetPos(const Vec4_t*) {}
void PhysRep::SetPosFromYUp(const Vec4_t*) {}
Vec4_t PhysRep::GetPos() {
    return Vec4_t{0, 0, 0, 1};
}
Vec4_t PhysRep::GetPosInYUp() {
    return Vec4_t{0, 0, 0, 1};
}
void PhysRep::SetOrient(const Orient3_t*) {}
void PhysRep::SetOrientYUp(Orient3_t&) {}
void PhysRep::SetOrientCar(Orient3_t&) {}
Orient3_t PhysRep::GetOrient() {
    return Orient3_t{0, 0, 0};
}
Orient3_t PhysRep::GetOrientYUp() {
    return Orient3_t{0, 0, 0};
}
Orient3_t PhysRep::GetOrientCar() {
    return Orient3_t{0, 0, 0};
}
void PhysRep::SetLinearVel(const Vec4_t*) {}
Vec4_t PhysRep::GetLinearVel() {
    return Vec4_t{0, 0, 0, 1};
}
void PhysRep::SetAngularVel(const Vec4_t*) {}
void PhysRep::SetIsSupported(u8 supported) {
    RaceLog(RaceCall("SetIsSupported", {supported}));
}
u8 PhysRep::IsSupported() {
    return mIsSupported;
}
void PhysRep::GetAABB(AABB* box) {
    *box = AABB{};
}
void PhysRep::Bind(GameEntity* entity) {
    mEntity = entity;
}
u8 PhysRep::SetSpy(u8) {
    return 0;
}
void PhysRep::ZeroAllForces() {}
void PhysRep::Activate() {
    RaceLog("Activate()");
}
void PhysRep::Reset() {}
void RecPhysRep::SetIsSupported(u8 supported) {
    RaceLog(RaceCall("SetIsSupported", {id, supported}));
}
