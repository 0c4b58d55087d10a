// Item manager and the per-car item record.
#pragma once

#include "types.h"

struct Car_t;
class Item;

enum CarItemTypeT : s32 {
    ITEM_TYPE_INVALID = -1,
    ITEM_TYPE_NONE = 0,
    ITEM_TYPE_BOOST = 1,
    ITEM_TYPE_FREEPASS = 10,
};

// The item part of a car.
struct CarItem_t {
    Item* held; // the item not used yet; null when none
    u8 bBoostPowerup;
    u8 bShieldPowerup;
    u8 bInvulnerabilityPowerup;
    u8 bFreePassPowerup;
    u8 bOffroadWheelsPowerup;
    u8 bOilSlickEffect;
    u8 bAdsActiveEffect;
    u8 bShockwaveEffect;
    f32 fZoneFreezeEffect;    // slow-down factor, 1.0 when none
    f32 fLightningBoltEffect; // slow-down factor, 1.0 when none
    u16 numItemsPickedUp;
};

// Switch the off-road wheel effect on (or off) for each of the car's wheels
// not yet (or still) showing it.
void TurnOnOffRoadWheelsParticles(Car_t* car);
void TurnOffOffRoadWheelsParticles(Car_t* car);

class ItemManager {
  public:
    static ItemManager* GetInstance();
    void Init();
    void Shutdown();
    // Gives the car an item of the type as its held item.
    void InsertCarItem(Car_t* car, CarItemTypeT type);
    // Clears the car's held item and power-up flags.
    static void InitItem(Car_t* car);
    static void ShootItem(Car_t* car);
    static void LeaveItem(Car_t* car);
    // The per-tick item update of every racer.
    static void CarItemsProcess(void);
    // Clears a car's power-up and effect flags and resets its item factors.
    static void SetItemsToDefaults(Car_t* car);
};
