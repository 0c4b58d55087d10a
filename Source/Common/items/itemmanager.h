// Item manager and the per-car item record. (Declarations the input layer
// uses.)
#pragma once

#include "types.h"

struct Car_t;

struct CarItem_t {
    u8 bBoostPowerup;
    u8 bFreePassPowerup;
};

class ItemManager {
  public:
    static void ShootItem(Car_t* car);
    static void LeaveItem(Car_t* car);
};
