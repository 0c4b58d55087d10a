// Items and entities: the item manager, the entity manager and the car,
// driver and render objects that car teardown deletes.
#include "entitydoubles.h"
#include "items/itemmanager.h"
#include "racedoubles_objects.h"

#include "cars/car.h"
#include "entities/DriverEntityFactory.h"
#include "gametime/gametime.h"
#include "physics/PhysRep.h"
#include "track/ptrack.h"

#include <algorithm>
#include <map>

namespace {

// Entities in id order: an entity's id is its place in the order added.
std::vector<GameEntity*>& EntityList() {
    static std::vector<GameEntity*> list;
    return list;
}

struct DeathState {
    f32 lastOnTrack;
    bool dead;
};
std::map<const GameEntity*, DeathState>& Deaths() {
    static std::map<const GameEntity*, DeathState> m;
    return m;
}

f32 GameSeconds() {
    return 0.001f *
           (gameData._TIME_useFPSHack ? gameData.fGameMilliseconds : f32(gameData.uGameMilliseconds));
}

} // namespace

std::vector<GameEntity*>& EntityDoublesList() {
    return EntityList();
}

// The car last saw the track now, unless it is over a death surface and
// not held up; half a second without it and the entity is dead.
void EntityDoublesCarBehaviour(CarEntity* entity) {
    const f32 now = GameSeconds();
    auto [it, added] = Deaths().try_emplace(entity, DeathState{now, false});
    DeathState& d = it->second;
    Car_t* car = entity->m_pCar;
    PhysRep* rep = entity->GetPhysRep();
    const bool overDeath = car && car->pPhysics && car->pPhysics->mSurfaceType == SURFACE_TYPE_DEATH;
    if (!(overDeath && !(rep && rep->IsSupported()))) d.lastOnTrack = now;
    if (now - d.lastOnTrack >= 0.5f) d.dead = true;
}
u8 EntityDoublesIsDead(const GameEntity* entity) {
    const auto it = Deaths().find(entity);
    return it != Deaths().end() && it->second.dead ? 1 : 0;
}
void EntityDoublesResetList() {
    EntityList().clear();
    Deaths().clear();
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
