// Item manager and the per-car item record: which item a car receives from a
// pickup, the item it holds until used, and the ring of used items that run
// until they report done. One singleton, made on first use and Init'ed then.
#pragma once

#include "types.h"

struct Car_t;
class Item;

enum CarItemTypeT : s32 {
    ITEM_TYPE_INVALID = -1,
    ITEM_TYPE_NONE = 0,
    ITEM_TYPE_BOOST = 1,
    ITEM_TYPE_SHIELD = 2,
    ITEM_TYPE_INVULNERABILITY = 3,
    ITEM_TYPE_BOOMSTICK = 4,
    ITEM_TYPE_OILSLICK = 5,
    ITEM_TYPE_ADS = 6,
    ITEM_TYPE_SHOCKWAVE = 7,
    ITEM_TYPE_ZONEFREEZE = 8,
    ITEM_TYPE_OFFROADWHEELS = 9,
    ITEM_TYPE_FREEPASS = 10,
    ITEM_TYPE_LIGHTNINGBOLT = 11,
    ITEM_TYPE_BOTTLEROCKET = 12,
    ITEM_TYPE_ROMANCANDLE = 13,
    NUM_ITEM_TYPES = 14,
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

// One row of a selection table; a table's weights add up to 1.0.
struct ItemChance_t {
    CarItemTypeT eType;
    f32 fChance;
};

// A selection table.
struct ItemTable_t {
    const ItemChance_t* rows;
    s32 count;
};

// Switch the off-road wheel effect on (or off) for each of the car's wheels
// not yet (or still) showing it.
void TurnOnOffRoadWheelsParticles(Car_t* car);
void TurnOffOffRoadWheelsParticles(Car_t* car);

class ItemManager {
  public:
    enum : s32 { ACTIVE_ITEMS = 20, CARS = 13, PLAYERS = 4 };
    // A gap to the car ahead (in the race distance's metres) past which the
    // player draws from the catch-up table.
    static constexpr f32 kCatchUpGap = 393.7008f;
    // Seconds of a car's race during which every car draws from the early table.
    static constexpr f32 kEarlySeconds = 15.0f;

    static ItemManager* GetInstance();
    void Init();
    void Shutdown();
    // Grants the car an item to be chosen at the next item pass.
    void GiveCarItem(Car_t* car);
    // The item type the car draws now.
    CarItemTypeT DoItemSelect(const Car_t* car) const;
    // Gives the car an item of the type as its held item.
    void InsertCarItem(Car_t* car, CarItemTypeT type);
    // The item box's icon: the held item's type, -1 while a choice is
    // pending, 0 for nothing.
    s32 GetTextureOffset(const Car_t* car) const;
    void ProcessFreePassWarnings();
    // Clears the car's held item and power-up flags.
    static void InitItem(Car_t* car);
    // Uses the held item forwards (shoot) or backwards (leave behind).
    static void ShootItem(Car_t* car);
    static void LeaveItem(Car_t* car);
    // The per-tick item update of every racer.
    static void CarItemsProcess(void);
    // Clears a car's power-up and effect flags and resets its item factors.
    static void SetItemsToDefaults(Car_t* car);

    // The table the car draws from now; null when its role draws nothing.
    const ItemTable_t* SelectTable(const Car_t* car) const;
    // The row of a table of n rows that a draw r in [0, 1] picks.
    static CarItemTypeT PickFrom(const ItemChance_t* table, s32 n, f32 r);

    Item* mpaActiveItems[ACTIVE_ITEMS];
    s32 mCurrActiveItemIndex;
    u32 mSelectionTimers[CARS];
    s32 mWarningSlots[PLAYERS];
    u8 mFreePassAnimActive[CARS];

  private:
    void UseItem(Car_t* car, u8 forward);
    void Process();
};

// The selection tables, in the order of the weighted pick.
extern const ItemTable_t sItemsToHelpCatchUp;
extern const ItemTable_t sItemsForSlaveToHelpPlayer;
extern const ItemTable_t sItemsForSlaveToHelpAI;
extern const ItemTable_t sItemsForRivals;
extern const ItemTable_t sItemsForFiller;
extern const ItemTable_t sItemsAvailableForLead;
extern const ItemTable_t sItemsAvailableForFirstHalf;
extern const ItemTable_t sItemsAvailableForSecondHalf;
extern const ItemTable_t sItemsAvailableForLast;
extern const ItemTable_t* const sItemsAvailableForPlace[12];
