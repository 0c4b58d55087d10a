// Items and entities: the item manager, the entity manager and the car,
// driver and render objects that car teardown deletes.
#include "entitydoubles.h"
#include "items/itemmanager.h"
#include "racedoubles_objects.h"

#include "cars/car.h"
#include "entities/DriverEntityFactory.h"
#include "gametime/gametime.h"
#include "physics/PhysRep.h"
#include "cars/carmodifymomentum.h"
#include "cars/carphysics.h"
#include "cars/physobj.h"
#include "race/teammanager.h"
#include "racemon/racemon.h"
#include "tallypoints/tallypoints.h"
#include "track/ptrack.h"
#include "ai/aicar.h"
#include "gamemanager/GameManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

// The AI's teleport, where an executable links one (the suites that never
// kill a car do not): without it a dead car stays where it fell.
void AICarTeleportRelativeToLine(Car_t* car, PtkAILineT lineType, u32 lineIndex, u32 seg, f32 t, f32 inOut,
                                 f32 speed) __attribute__((weak));

namespace {

// Entities in id order: an entity's id is its place in the order added.
std::vector<GameEntity*>& EntityList() {
    static std::vector<GameEntity*> list;
    return list;
}

struct DeathState {
    f32 lastOnTrack;
    bool dead;
    f32 deathTime = 0.0f;
};
std::map<const GameEntity*, DeathState>& Deaths() {
    static std::map<const GameEntity*, DeathState> m;
    return m;
}

// A car entity's contact tables, by the other car's index.
struct CarContacts {
    u8 active[CAR_MAX_CARS];
    u8 touched[CAR_MAX_CARS]; // this tick
    u32 lastMs[CAR_MAX_CARS];
};
std::map<const GameEntity*, CarContacts>& Contacts() {
    static std::map<const GameEntity*, CarContacts> m;
    return m;
}

u32 NowMs() {
    if (!gameData._TIME_useFPSHack) return gameData.uGameMilliseconds;
    const f32 ms = gameData.fGameMilliseconds;
    return ms > 0.0f && ms < 4294967296.0f ? u32(ms) : 0;
}

f32 GameSeconds() {
    return 0.001f *
           (gameData._TIME_useFPSHack ? gameData.fGameMilliseconds : f32(gameData.uGameMilliseconds));
}

} // namespace

std::vector<GameEntity*>& EntityDoublesList() {
    return EntityList();
}

// The car entity's way back from the death state: the first free lateral
// offset from the racing line on the segment the car was last on (0, then
// steps right, then left, where no other racer's line position is within
// half a step), the teleport there, 10 ft up, driving normally.
void LeaveDeathState(Car_t* car, DeathState& d, f32 now) {
    constexpr f32 kStep = 7.217848f;
    d.dead = false;
    d.deathTime = 0.0f;
    d.lastOnTrack = now;
    const s32 seg = car->pPhysics->mLastTrackSeg;
    auto blocked = [&](f32 offset) {
        for (s32 i = 0; i < GameGetNumRacers(); i++) {
            const AILine_t* line = cars[i].ai.pCurLine;
            if (&cars[i] == car || !line || s32(line->locId.segId.uSegIndex) != seg) continue;
            if (std::fabs(line->inOut - offset) <= kStep / 2) return true;
        }
        return false;
    };
    f32 offset = 0.0f;
    const f32 tries[] = {0,      kStep,      2 * kStep,  3 * kStep, 4 * kStep,
                         -kStep, -2 * kStep, -3 * kStep, -4 * kStep};
    for (const f32 t : tries)
        if (!blocked(t)) {
            offset = t;
            break;
        }
    AICarTeleportRelativeToLine(car, PTK_AILINE_PACE, 0, u32(seg < 0 ? 0 : seg), 0.5f, offset, 0.0f);
    Vec3_t p = {car->pPhysObj->ObjPositionCopy.vx, car->pPhysObj->ObjPositionCopy.vy,
                car->pPhysObj->ObjPositionCopy.vz + 10.0f};
    PhysSetPositionVector(car->pPhysObj, &p);
    car->pPhysics->mMotionState = NORMAL;
}

// The car last saw the track now, unless it is over a death surface and
// not held up; half a second without it and the entity is dead, and two
// seconds later put back on the racing line.
void EntityDoublesCarBehaviour(CarEntity* entity) {
    const f32 now = GameSeconds();
    auto [it, added] = Deaths().try_emplace(entity, DeathState{now, false});
    DeathState& d = it->second;
    Car_t* car = entity->m_pCar;
    PhysRep* rep = entity->GetPhysRep();
    const bool overDeath = car && car->pPhysics && car->pPhysics->mSurfaceType == SURFACE_TYPE_DEATH;
    if (d.dead) {
        if (car && car->pPhysObj && AICarTeleportRelativeToLine && now - d.deathTime >= 2.0f)
            LeaveDeathState(car, d, now);
    } else {
        if (!(overDeath && !(rep && rep->IsSupported()))) d.lastOnTrack = now;
        if (now - d.lastOnTrack >= 0.5f) {
            d.dead = true;
            d.deathTime = now;
        }
    }
    const auto c = Contacts().find(entity);
    if (c != Contacts().end()) std::memset(c->second.touched, 0, sizeof(c->second.touched));
}
u8 EntityDoublesIsDead(const GameEntity* entity) {
    const auto it = Deaths().find(entity);
    return it != Deaths().end() && it->second.dead ? 1 : 0;
}
void EntityDoublesResetList() {
    EntityList().clear();
    Deaths().clear();
    Contacts().clear();
}

DriverEntityFactory::DriverEntityFactory(Zo::Allocator::ICoreAllocator*) {
    RaceLog("DriverEntityFactory()");
}
DriverEntityFactory::~DriverEntityFactory() {
    RaceLog("~DriverEntityFactory()");
}
DriverEntity* DriverEntityFactory::CreateDriverEntity(Car_t* car) {
    RaceLog(RaceCall("CreateDriverEntity", {CarArg(car)}));
    return new RecDriverEntity("driver" + std::to_string(CarArg(car)));
}

std::string NameOf(const void* object) {
    if (!object) return "null";
    const RecNamed* named = dynamic_cast<const RecNamed*>(static_cast<const GameEntity*>(object));
    return named ? named->name : "?";
}

RenderObj::~RenderObj() {}
RecRenderObj::~RecRenderObj() {
    RaceLog("~RenderObj(" + name + ")");
}
void EntityDoublesCarEvent(CarEntity* car, CarEntity::CarEntityEvent event) {
    RaceLog("TriggerEvent(" + NameOf(car) + ", " + std::to_string(event.mType) + ", " +
            std::to_string(event.mDirection) + ")");
}
void EntityDoublesAttack(CarEntity* car, Car_t* attacker) {
    RaceLog("AttackResponse(" + NameOf(car) + ", " + std::to_string(CarArg(attacker)) + ")");
}
RecDriverEntity::~RecDriverEntity() {
    RaceLog("~DriverEntity(" + name + ")");
}
RecCarEntity::~RecCarEntity() {
    RaceLog("~CarEntity(" + name + ")");
}
void RecCarEntity::SetDriverEntity(DriverEntity* driver) {
    RaceLog("SetDriverEntity(" + name + ", " + (driver ? NameOf(driver) : std::string("null")) + ")");
    m_pDriver = driver;
}

void GameEntityManager::ProcessAll(u32 ticks, GameEntity::ProcessType type) {
    RaceLog(RaceCall("ProcessAll", {ticks, type}));
    // A copy: an entity's step may add or remove entities.
    const std::vector<GameEntity*> list = EntityList();
    for (GameEntity* e : list)
        e->Process(ticks, type);
}
void GameEntityManager::ProcessDeathBehavior(void) {
    RaceLog("ProcessDeathBehavior()");
    for (GameEntity* e : EntityList())
        if (e->IsDead()) RaceLog("DoDeathBehavior(" + NameOf(e) + ")");
}
void GameEntityManager::AddEntityToList(GameEntity* entity) {
    RaceLog("AddEntityToList(" + NameOf(entity) + ")");
    std::vector<GameEntity*>& l = EntityList();
    if (std::find(l.begin(), l.end(), entity) == l.end()) l.push_back(entity);
}
void GameEntityManager::RemoveEntityFromList(GameEntity* entity) {
    RaceLog("RemoveEntityFromList(" + NameOf(entity) + ")");
    std::vector<GameEntity*>& l = EntityList();
    l.erase(std::remove(l.begin(), l.end(), entity), l.end());
    Deaths().erase(entity);
    Contacts().erase(entity);
}

ItemManager* ItemManager::GetInstance() {
    static ItemManager s_items;
    return &s_items;
}
void ItemManager::InitItem(Car_t* car) {
    RaceLog(RaceCall("InitItem", {CarArg(car)}));
    CarItem_t* it = car->pItems;
    it->held = nullptr;
    it->bBoostPowerup = 0;
    it->bShieldPowerup = 0;
    it->bInvulnerabilityPowerup = 0;
    it->bFreePassPowerup = 0;
    it->bOffroadWheelsPowerup = 0;
    it->bOilSlickEffect = 0;
    it->bAdsActiveEffect = 0;
    it->bShockwaveEffect = 0;
}
void ItemManager::InsertCarItem(Car_t* car, CarItemTypeT type) {
    RaceLog(RaceCall("InsertCarItem", {CarArg(car), type}));
}
void ItemManager::SetItemsToDefaults(Car_t* car) {
    RaceLog(RaceCall("SetItemsToDefaults", {CarArg(car)}));
}
void ItemManager::CarItemsProcess(void) {
    RaceLog("CarItemsProcess()");
}
void ItemManager::ShootItem(Car_t* car) {
    RaceLog(RaceCall("ShootItem", {CarArg(car)}));
}
void ItemManager::LeaveItem(Car_t* car) {
    RaceLog(RaceCall("LeaveItem", {CarArg(car)}));
}
void TurnOnOffRoadWheelsParticles(Car_t* car) {
    RaceLog(RaceCall("TurnOnOffRoadWheelsParticles", {CarArg(car)}));
}
void TurnOffOffRoadWheelsParticles(Car_t* car) {
    RaceLog(RaceCall("TurnOffOffRoadWheelsParticles", {CarArg(car)}));
}

// ---------------------------------------------------------------- car contacts

namespace {

enum Reaction { COLLISION_NONE, COLLISION_BOUNCE, COLLISION_NUDGE };
enum Direction { DIRECTION_FORWARD = 1, DIRECTION_BACKWARD = 2, DIRECTION_LEFT = 3, DIRECTION_RIGHT = 4 };

bool Listed(const RMOTrafficFlankers_t* l, const Car_t* car) {
    for (u32 k = 0; k < l->uCount; k++)
        if (l->hCars[k] == car) return true;
    return false;
}

// How car a's first touch of car b moves b: bounced when b spins or a has a
// free pass, left alone beside it, bounced or nudged when it is ahead.
Reaction ShouldBump(Car_t* a, Car_t* b) {
    if (b->pPhysics->mIsSpinning && !a->pPhysics->mIsSpinning) return COLLISION_BOUNCE;
    if (a->pItems->bFreePassPowerup && !b->pItems->bFreePassPowerup) return COLLISION_BOUNCE;
    if (!pCurTraffic || s32(a->carIndex) >= RMO_MAX_CARS) return COLLISION_NONE;
    RMOTrafficFlankers_t *inside, *outside, *ahead, *behind;
    RMOTrafficGetCurFlankers(s32(a->carIndex), &inside, &outside);
    if (Listed(outside, b) || Listed(inside, b)) return COLLISION_NONE;
    RMOTrafficGetCurAheadOrBehind(s32(a->carIndex), &ahead, &behind);
    if (!Listed(ahead, b)) return COLLISION_NONE;
    // More than 50 miles an hour faster than the car ahead bounces it.
    return 0.6818182f * CARGetSpeed(a) > 0.6818182f * CARGetSpeed(b) + 50.0f ? COLLISION_BOUNCE
                                                                             : COLLISION_NUDGE;
}

void BeginCollision(CarEntity* self, CarEntity* other) {
    Car_t* a = self->m_pCar;
    Car_t* b = other->m_pCar;
    TeamManager* teams = TeamManager::GetInstance();
    const bool allies =
        teams && teams->GetRelationship(s32(a->carIndex), s32(b->carIndex)) == TEAM_RELATION_ALLIES;
    if (a->pTallyPoints) a->pTallyPoints->bPowerslideGood = a->pTallyPoints->bPowerslideAwesome = 0;
    const PhysObj_t* oa = a->pPhysObj;
    const Vec4_t& pa = oa->ObjPositionCopy;
    const Vec4_t& pb = b->pPhysObj->ObjPositionCopy;
    const f32 dx = pa.vx - pb.vx, dy = pa.vy - pb.vy, dz = pa.vz - pb.vz;
    const f32 f = dx * oa->ForwardDirCopy.vx + dy * oa->ForwardDirCopy.vy + dz * oa->ForwardDirCopy.vz;
    const f32 l = dx * oa->LateralDirCopy.vx + dy * oa->LateralDirCopy.vy + dz * oa->LateralDirCopy.vz;
    const Direction dir = std::fabs(f) > std::fabs(l) ? (f < 0.0f ? DIRECTION_FORWARD : DIRECTION_BACKWARD)
                                                      : (l > 0.0f ? DIRECTION_LEFT : DIRECTION_RIGHT);
    if (a->pItems->bFreePassPowerup && !b->pItems->bFreePassPowerup) {
        CarFlip(b);
        other->AttackResponse(a);
    }
    if (b->pPhysics->mIsSpinning) {
        CarFlip(b);
        other->AttackResponse(a);
    }
    switch (ShouldBump(a, b)) {
    case COLLISION_BOUNCE: {
        // Pushed across the other car's reference line, away from this one.
        if (!b->ai.pRefLine) break;
        Vec2_t lat;
        LineGetLateralVector(&b->ai.pRefLine->locId, &lat);
        const f32 k = l > 0.0f ? -10.0f : 10.0f;
        const Vec4_t push = {lat.vx * k, lat.vy * k, oa->LateralDirCopy.vz * k, 0.0f};
        CarModifyMomentum(b, MOMENTUM_MODIFIER_BUMP, push, 0.0f, 0.15f, 0.0f);
        break;
    }
    case COLLISION_NUDGE: {
        const Vec4_t& fwd = b->pPhysObj->ForwardDirCopy;
        const Vec4_t push = {fwd.vx * 2.0f, fwd.vy * 2.0f, fwd.vz * 2.0f, 0.0f};
        CarModifyMomentum(b, MOMENTUM_MODIFIER_BUMP, push, 0.0f, 0.15f, 0.0f);
        break;
    }
    case COLLISION_NONE:
        if (!allies && a->pPlayerInfo && !a->pPlayerInfo->pCarGrindingWith &&
            (dir == DIRECTION_LEFT || dir == DIRECTION_RIGHT)) {
            a->pPlayerInfo->pCarGrindingWith = b;
            a->pPlayerInfo->fGrindStartTime = GameSeconds();
        }
        break;
    }
}

} // namespace

// Touches closer than 0.02 ft count, once a tick per car: the first begins
// the contact, later ones keep it going.
void EntityDoublesCarContact(CarEntity* self, CarEntity* other, float distance, Vec3_t) {
    Car_t* b = other->m_pCar;
    if (!self->m_pCar || !b || b->carIndex >= CAR_MAX_CARS || !(distance < 0.02f)) return;
    CarContacts& c = Contacts()[self];
    const u32 i = b->carIndex;
    if (c.touched[i]) return;
    c.touched[i] = 1;
    c.lastMs[i] = NowMs();
    if (!c.active[i]) {
        c.active[i] = 1;
        BeginCollision(self, other);
        return;
    }
    AICar_t& ai = self->m_pCar->ai;
    if (ai.pCurLine) ai.randLineOffset.fBase = ai.pCurLine->inOut;
}

// A contact not touched for more than 50 ms has ended, and its grind with it.
void EntityDoublesCarContactsEnd(CarEntity* self) {
    const auto it = Contacts().find(self);
    if (it == Contacts().end() || !self->m_pCar) return;
    CarContacts& c = it->second;
    const u32 now = NowMs();
    for (u32 i = 0; i < CAR_MAX_CARS; i++) {
        if (!c.active[i] || c.touched[i] || !(s32(now - c.lastMs[i]) > 50)) continue;
        c.active[i] = 0;
        CarPlayerInfo_t* info = self->m_pCar->pPlayerInfo;
        if (info && info->pCarGrindingWith == &cars[i]) {
            info->pCarGrindingWith = nullptr;
            info->fGrindStartTime = -1.0f;
        }
    }
}

void EntityDoublesHandBackToCar(Car_t* car) {
    if (!car || !car->pEntity || !car->pPhysObj) return;
    const EntityReadBack& b = EntityReadBackOf(car->pEntity);
    PhysObj_t* o = car->pPhysObj;
    Orient3_t a = b.orient;
    PhysSetOrientation(o, &a);
    Vec3_t p = {b.pos.vx, b.pos.vy, b.pos.vz};
    PhysSetPositionVector(o, &p);
    const f32 mass = Physics_Constants[o->type].mass;
    o->linear_velocity = b.vel;
    o->linear_momentum.vx = b.vel.vx * mass;
    o->linear_momentum.vy = b.vel.vy * mass;
    o->linear_momentum.vz = b.vel.vz * mass;
}
