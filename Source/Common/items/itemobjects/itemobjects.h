// The item classes: the timed power-ups and effects on other cars, and the
// factory the item manager makes held items with.
#pragma once

#include "items/item.h"
#include "types.h"

struct Car_t;

// A new item of the type (mbDone 0, its own members zeroed); null for none,
// the roman candle, an unknown type or a refused allocation.
Item* ItemCreate(CarItemTypeT type);

// A power-up that sets a flag of its user's item record for five seconds.
class ItemBoost : public Item {
  public:
    void Process() override;
    void Shutdown() override;
    void Start(Car_t* car, u8 forward) override;
    u32 uTimer = 0;
    Car_t* pCar = nullptr;
};

class ItemShield : public Item {
  public:
    void Process() override;
    void Shutdown() override;
    void Start(Car_t* car, u8 forward) override;
    Car_t* pCar = nullptr;
    u32 uTimer = 0;
};

class ItemInvulnerability : public Item {
  public:
    void Process() override;
    void Shutdown() override;
    void Start(Car_t* car, u8 forward) override;
    Car_t* pCar = nullptr;
    u32 uTimer = 0;
};

class ItemOffroadWheels : public Item {
  public:
    void Process() override;
    void Shutdown() override;
    void Start(Car_t* car, u8 forward) override;
    u32 uTimer = 0;
    Car_t* pOwner = nullptr;
};

// Advertisements blinding every non-allied car and screen for five seconds.
class ItemAds : public Item {
  public:
    void Process() override;
    void Shutdown() override;
    void Start(Car_t* car, u8 forward) override;
    u32 uTimer = 0;
    Car_t* pUserCar = nullptr;
};

// Slows every non-allied car for three seconds; shields do not help.
class ItemLightningBolt : public Item {
  public:
    void Process() override;
    void Shutdown() override;
    void Start(Car_t* car, u8 forward) override;
    u32 muTimer = 0;
};

// Slows the rivals in the user's zone for two seconds.
class ItemZoneFreeze : public Item {
  public:
    void Process() override;
    void Shutdown() override;
    void Start(Car_t* car, u8 forward) override;
    u32 muTimer = 0;
    u32 muStartTime = 0;
    // Start has slowed the rivals (the timer starts only at the first pass).
    u8 mbStarted = 0;
};

// A ring pulse that spins out and pushes aside the cars close to the user.
class ItemShockwave : public Item {
  public:
    ~ItemShockwave() override;
    void Process() override;
    void Start(Car_t* car, u8 forward) override;
    static bool CarIsInShockwaveRadius(const Car_t* user, const Car_t* other);
    static void BumpCar(Car_t* user, Car_t* victim, s32 relation);
    u32 uTimer = 0;
    u32 uWaitTimer = 0;
    Car_t* pUseCar = nullptr;
};

// Drives the car along the pace line at rising speed for a few seconds.
class ItemFreePass : public Item {
  public:
    void Process() override;
    void Start(Car_t* car, u8 forward) override;
    u32 uTimerMin = 0;
    u32 uTimerMax = 0;
    s8 iInitialPlace = 0;
    Car_t* pCar = nullptr;
    f32 mCarFreePassParticlesStartTime = 0.0f;
};
