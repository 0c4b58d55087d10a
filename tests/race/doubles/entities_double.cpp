// Items and entities: the item manager, the entity manager and the car,
// driver and render objects that car teardown deletes.
#include "entitydoubles.h"
#include "items/itemmanager.h"
#include "racedoubles_objects.h"

#include "cars/car.h"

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
}
void GameEntityManager::ProcessDeathBehavior(void) {
    RaceLog("ProcessDeathBehavior()");
}
void GameEntityManager::AddEntityToList(GameEntity* entity) {
    RaceLog("AddEntityToList(" + NameOf(entity) + ")");
}
void GameEntityManager::RemoveEntityFromList(GameEntity* entity) {
    RaceLog("RemoveEntityFromList(" + NameOf(entity) + ")");
}

ItemManager* ItemManager::GetInstance() {
    static ItemManager s_items;
    return &s_items;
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
