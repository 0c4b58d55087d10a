// The game entities' base members: collisions recorded, answers settable;
// the car entity's physics step reads its representation back.
#include "entitydoubles.h"

#include <map>

#include "physics/PhysRep.h"

namespace {

std::map<const GameEntity*, u8>& Answers() {
    static std::map<const GameEntity*, u8> m;
    return m;
}
std::map<const GameEntity*, EntityReadBack>& ReadBacks() {
    static std::map<const GameEntity*, EntityReadBack> m;
    return m;
}

} // namespace

std::vector<EntityCollisionCall>& EntityCollisions() {
    static std::vector<EntityCollisionCall> calls;
    return calls;
}
void EntityDoublesSetCollisionAnswer(const GameEntity* entity, u8 answer) {
    Answers()[entity] = answer;
}
void EntityDoublesReset() {
    EntityCollisions().clear();
    Answers().clear();
    ReadBacks().clear();
    EntityParticleSlots().clear();
}
EntityReadBack& EntityReadBackOf(const GameEntity* entity) {
    return ReadBacks()[entity];
}

GameEntity::~GameEntity() {}
u8 GameEntity::IsDead() {
    return 0;
}
PhysRep* GameEntity::GetPhysRep() {
    return nullptr;
}
RenderObj* GameEntity::GetRenderObj() {
    return nullptr;
}
u8 GameEntity::HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t collisionPoint) {
    EntityCollisions().push_back({this, otherEnt, iOtherTag, distance, collisionPoint});
    const auto it = Answers().find(this);
    return it == Answers().end() ? 0 : it->second;
}
void GameEntity::Process(u32, ProcessType) {}

std::map<std::pair<const GameEntity*, s32>, ParticleSysObjT*>& EntityParticleSlots() {
    static std::map<std::pair<const GameEntity*, s32>, ParticleSysObjT*> m;
    return m;
}
ParticleSysObjT* GameEntity::GetParticleSystem() {
    return GetParticleSystemById(-1);
}
ParticleSysObjT* GameEntity::GetParticleSystemById(s32 id) {
    const auto it = EntityParticleSlots().find({this, id});
    return it == EntityParticleSlots().end() ? nullptr : it->second;
}
void GameEntity::SetParticleSystem(ParticleSysObjT* sys) {
    SetParticleSystemById(-1, sys);
}
void GameEntity::SetParticleSystemById(s32 id, ParticleSysObjT* sys) {
    EntityParticleSlots()[{this, id}] = sys;
}

__attribute__((weak)) void EntityDoublesCarEvent(CarEntity*, CarEntity::CarEntityEvent) {}
void CarEntity::TriggerEvent(CarEntityEvent event) {
    EntityDoublesCarEvent(this, event);
}
__attribute__((weak)) void EntityDoublesAttack(CarEntity*, Car_t*) {}
void CarEntity::AttackResponse(Car_t* attacker) {
    EntityDoublesAttack(this, attacker);
}

void CarEntity::SetDriverEntity(DriverEntity*) {}
DriverEntity* CarEntity::GetDriverEntity() {
    return nullptr;
}
void CarEntity::Process(u32, ProcessType type) {
    PhysRep* rep = GetPhysRep();
    if (type != PROCESS_PHYSICS || !rep) return;
    rep->Activate();
    EntityReadBack& r = EntityReadBackOf(this);
    r.orient = rep->GetOrientCar();
    r.pos = rep->GetPos();
    r.vel = rep->GetLinearVel();
    r.steps += 1;
}
