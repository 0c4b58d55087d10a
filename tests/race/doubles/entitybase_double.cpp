// The game entities' base members: collisions recorded, answers settable;
// the car entity's physics step reads its representation back.
#include "entitydoubles.h"

#include <map>

#include "physics/PhysRep.h"

namespace {

// Collision answers by entity address. Like the read-backs, recorded collisions and particle
// slots, they live outside the entities and outlast them, so EntityDoublesReset has to run between
// tests or a new entity at a reused address would inherit old values.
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
namespace {
// Governs recording only: with it off, HandleCollision still applies the car contact rule and
// still returns the set answer.
bool s_keepCollisions = true;
}
void EntityDoublesKeepCollisions(bool keep) {
    s_keepCollisions = keep;
}
void EntityDoublesSetCollisionAnswer(const GameEntity* entity, u8 answer) {
    Answers()[entity] = answer;
}
// Particle systems are dropped from their map, not deleted, and the car physics hook keeps its
// value.
void EntityDoublesReset() {
    EntityCollisions().clear();
    s_keepCollisions = true;
    Answers().clear();
    ReadBacks().clear();
    EntityParticleSlots().clear();
}
void (*g_EntityDoublesCarPhysicsStep)(CarEntity*) = nullptr;

EntityReadBack& EntityReadBackOf(const GameEntity* entity) {
    // The first request for an entity creates its entry. The reference stays valid while other
    // entities are added, until EntityDoublesReset clears the map.
    return ReadBacks()[entity];
}

GameEntity::~GameEntity() {
    // The entity owns its representation, so one passed to SetPhysRep must be heap-allocated and
    // not deleted elsewhere.
    delete mPhysRep;
    mPhysRep = nullptr;
}
// The race doubles' behaviour step decides death where they are linked.
__attribute__((weak)) u8 EntityDoublesIsDead(const GameEntity*) {
    // Weak default: a normal definition linked from another file replaces it, so without one no
    // entity is ever dead. The other weak functions here work the same way.
    return 0;
}
__attribute__((weak)) void EntityDoublesCarBehaviour(CarEntity*) {}
u8 GameEntity::IsDead() {
    return EntityDoublesIsDead(this);
}
PhysRep* GameEntity::GetPhysRep() {
    return mPhysRep;
}
void GameEntity::SetPhysRep(PhysRep* rep) {
    mPhysRep = rep;
    if (rep) {
        // Reset comes before Bind, so the entity is attached to a representation already reset.
        // Passing null just detaches.
        rep->Reset();
        rep->Bind(this);
    }
}
// Stores the pose in the entity alone; SetPos and SetOrient also pass theirs on to the
// representation.
void GameEntity::SetInitialPosAndOrient(const Vec4_t* pos, const Orient3_t* orient) {
    mPosition = *pos;
    mOrient = *orient;
}
void GameEntity::SetPos(const Vec4_t* pos) {
    mPosition = *pos;
    if (mPhysRep) mPhysRep->SetPos(pos);
}
void GameEntity::SetOrient(const Orient3_t* orient) {
    mOrient = *orient;
    if (mPhysRep) mPhysRep->SetOrient(orient);
}
RenderObj* GameEntity::GetRenderObj() {
    return nullptr;
}
// The car entity's rule for touching another car, where the race doubles'
// entities are linked.
__attribute__((weak)) void EntityDoublesCarContact(CarEntity*, CarEntity*, float, Vec3_t) {}
__attribute__((weak)) void EntityDoublesCarContactsEnd(CarEntity*) {}
u8 GameEntity::HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t collisionPoint) {
    if (s_keepCollisions) EntityCollisions().push_back({this, otherEnt, iOtherTag, distance, collisionPoint});
    CarEntity* self = dynamic_cast<CarEntity*>(this);
    CarEntity* other = dynamic_cast<CarEntity*>(otherEnt);
    // Both casts must succeed, so a car touching anything else is recorded but starts no car
    // contact.
    if (self && other) EntityDoublesCarContact(self, other, distance, collisionPoint);
    // Looked up with find so that asking adds no entry; an entity with no answer set returns 0.
    const auto it = Answers().find(this);
    return it == Answers().end() ? 0 : it->second;
}
void GameEntity::Process(u32, ProcessType) {}

std::map<std::pair<const GameEntity*, s32>, ParticleSysObjT*>& EntityParticleSlots() {
    static std::map<std::pair<const GameEntity*, s32>, ParticleSysObjT*> m;
    return m;
}
ParticleSysObjT* GameEntity::GetParticleSystem() {
    // The unnumbered particle system is simply the slot with id -1, shared with the ById
    // functions.
    return GetParticleSystemById(-1);
}
ParticleSysObjT* GameEntity::GetParticleSystemById(s32 id) {
    const auto it = EntityParticleSlots().find({this, id});
    // A slot never set and a slot set to null look the same to the caller.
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

CarEntity::CarEntity(Car_t* car) : m_pCar(car) {}
void CarEntity::SetDriverEntity(DriverEntity* driver) {
    m_pDriver = driver;
}
DriverEntity* CarEntity::GetDriverEntity() {
    return m_pDriver;
}
void CarEntity::Process(u32, ProcessType type) {
    // Behaviour runs even without a representation; everything after the check below needs both
    // the physics pass and a representation.
    if (type == PROCESS_BEHAVIOR) EntityDoublesCarBehaviour(this);
    PhysRep* rep = GetPhysRep();
    if (type != PROCESS_PHYSICS || !rep) return;
    // Contacts are closed before this step's activation, judged by the touches recorded so far.
    EntityDoublesCarContactsEnd(this);
    rep->Activate();
    EntityReadBack& r = EntityReadBackOf(this);
    r.orient = rep->GetOrientCar();
    r.pos = rep->GetPos();
    r.vel = rep->GetLinearVel();
    // Counts physics steps since the last reset, letting a test tell a fresh read-back from an old
    // one.
    r.steps += 1;
    // Called last, so the hook sees this step's orientation, position and velocity in the
    // read-back.
    if (g_EntityDoublesCarPhysicsStep) g_EntityDoublesCarPhysicsStep(this);
}
