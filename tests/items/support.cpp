/*
 * Sets up what item code needs around a car and tears it down again. SetUp builds on the entity
 * fixture, resets the race monitor and creates the zone manager before the item manager is
 * initialised. Racer adds a car whose team, zone and input pointers lead into more[i], which owns
 * them; Use and Tick then drive the item manager.
 */
#include "support.h"

#include "gamemanager/GameManager.h"
#include "racedoubles_objects.h"
#include "racemon/racemon.h"

namespace itemtest {

void ItemTest::SetUp() {
    EntityTest::SetUp();
    RMOInit();
    Field(0);
    RaceDoublesResetTeams(13);
    ZoneManager::CreateInstance();
    IM()->Init();
}

void ItemTest::TearDown() {
    IM()->Shutdown();
    IM()->Init();
    for (Car_t& c : cars)
        if (c.pItems) ItemManager::InitItem(&c);
    ZoneManager::DestroyInstance();
    for (Car_t& c : cars)
        if (c.pEntity) {
            delete c.pEntity;
            c.pEntity = nullptr;
        }
    EntityTest::TearDown();
}

void ItemTest::Field(s32 n) {
    _gmData.numRacers = s8(n);
}

Car_t* ItemTest::Racer(s32 i, s8 player, AIBehaviourE b) {
    // With a field of 2, asking for racer 3 makes it 4; a lower index leaves the count alone.
    if (_gmData.numRacers <= i) Field(i + 1); // the field grows with its racers
    Car_t* car = MakeCar(i, player);
    more[i] = std::make_unique<MoreParts>();
    car->pTeamInfo = &more[i]->team;
    car->pZoneInfo = &more[i]->zone;
    car->pInput = &more[i]->input;
    car->pTeamInfo->eBehavior = b;
    car->pItems->fZoneFreezeEffect = 1.0f;
    car->pItems->fLightningBoltEffect = 1.0f;
    car->pEntity = new RecCarEntity("car" + std::to_string(i));
    car->pEntity->mCar = car;
    Place(car, 100.0f * f32(i), 0.0f);
    return car;
}

void ItemTest::Place(Car_t* car, f32 x, f32 y) {
    car->pPhysObj->ObjPositionCopy = Vec4_t{x, y, 0.0f, 1.0f};
}

Item* ItemTest::Use(Car_t* car, CarItemTypeT type) {
    IM()->InsertCarItem(car, type);
    Item* it = car->pItems->held;
    ItemManager::ShootItem(car);
    return it;
}

void ItemTest::Tick(u32 ms) {
    At(ms);
    ItemManager::CarItemsProcess();
}

} // namespace itemtest
