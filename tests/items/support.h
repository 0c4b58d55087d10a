// Item tests: the entity fixture's cars and clock, with the parts the items
// read (team, zone, input), a race monitor and a known field.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "cars/car.h"
#include "entities/support.h"
#include "items/item.h"
#include "items/itemmanager.h"
#include "race/teammanager.h"
#include "race/zonemanager.h"

namespace itemtest {

struct MoreParts {
    CarTeamInfo_t team = {};
    CarZoneInfo_t zone = {};
    CarInput_t input = {};
};

class ItemTest : public enttest::EntityTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Racer i (a local player when player >= 0) with role b and a car entity
    // that logs its events; the field is n racers.
    Car_t* Racer(s32 i, s8 player = -1, AIBehaviourE b = AI_BEHAVIOR_FILLER);
    void Field(s32 n);
    // The car at (x, y).
    static void Place(Car_t* car, f32 x, f32 y);
    static ItemManager* IM() { return ItemManager::GetInstance(); }
    // Gives the car an item of the type and uses it forwards.
    static Item* Use(Car_t* car, CarItemTypeT type);
    // One item pass at ms.
    static void Tick(u32 ms);

    std::unique_ptr<MoreParts> more[CAR_MAX_CARS];
};

} // namespace itemtest
