// Items: the item manager and the item particles car code starts.
#include "cars/car.h"
#include "items/item.h"
#include "items/itemmanager.h"
#include "objects/gameobjectmanager.h"
#include "optics/dmshadow.h"
#include "items/itemobjects/itemobjects.h"
#include "racedoubles.h"

#include <new>

// Item calls are recorded without taking effect on the race, except that InitItem also clears the
// car's item state. Each manager is a function-local static, made on the first GetInstance call
// and the same object from then on, so Init and Shutdown build and free nothing. The Item members
// at the end give test-made items a base to link against, and the shockwave test takes its answer
// from RD().
ItemManager* ItemManager::GetInstance() {
    static ItemManager s_items;
    return &s_items;
}
s32 ItemManager::GetTextureOffset(const Car_t*) const {
    return 0;
}
void ItemManager::Init() {
    RaceLog("ItemManager::Init()");
}
void ItemManager::Shutdown() {
    RaceLog("ItemManager::Shutdown()");
}
void ItemManager::InitItem(Car_t* car) {
    RaceLog(RaceCall("InitItem", {CarArg(car)}));
    // The car must already have its item block, since none is allocated here. The held item is
    // dropped without being deleted, so whoever made it still has to free it.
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
    // The item is only recorded: car->pItems is not touched, so a test that needs the car to hold
    // something must set held itself.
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

// The game object manager: its start and stop, recorded.
GameObjectManager* GameObjectManager::GetInstance() {
    static GameObjectManager s_objects;
    return &s_objects;
}
void GameObjectManager::Init(Zo::Allocator::ICoreAllocator*, u8 trackId) {
    RaceLog(RaceCall("GameObjectManager::Init", {trackId}));
}
void GameObjectManager::Shutdown() {
    RaceLog("GameObjectManager::Shutdown()");
}

// The moving objects' shadows: their start and stop, recorded.
void DMSdwInit(void) {
    RaceLog("DMSdwInit()");
}
void DMSdwShutdown(void) {
    RaceLog("DMSdwShutdown()");
}

// The item base's own calls, so tests can hold items of their own.
void Item::Use(Car_t* car, u8 forward) {
    RaceLog(RaceCall("Item::Use", {CarArg(car), forward}));
}
// These two leave no log entry, unlike Item::Use, so a test cannot see from the log that they were
// called.
void Item::TriggerCarEntityEvent(Car_t*, u8) {}
void Item::TriggerHitByItemEvent(Car_t*) {}
bool ItemShockwave::CarIsInShockwaveRadius(const Car_t*, const Car_t* other) {
    // shockwaveReach is a bit mask over car indices, with bit n set when car n is in reach: a
    // value of 5 reaches cars 0 and 2. Distance and the first car play no part, and carIndex must
    // be below the mask's width in bits.
    return (RD().shockwaveReach >> other->carIndex) & 1u;
}
void* Item::operator new(std::size_t size) noexcept {
    // The nothrow form returns null when memory runs out. As this operator is noexcept, a new
    // expression then skips the constructor and yields null instead of throwing.
    return ::operator new(size, std::nothrow);
}
// Must stay paired with the operator new above, which takes its memory from the global heap.
void Item::operator delete(void* p) noexcept {
    ::operator delete(p);
}
