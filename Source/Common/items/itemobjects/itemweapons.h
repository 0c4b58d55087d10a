// The thrown weapons: each item owns the entity it throws, polls its
// contacts every tick and deletes it (render object first) when done.
#pragma once

#include "items/item.h"
#include "race/track.h"
#include "types.h"
#include "Vector.h"

class OilSlickEntity;
class BoomstickEntity;
class BottleRocketEntity;
class ExplosionEntity;

// The weapons' constants, in feet per tick.
constexpr f32 BOTTLEROCKET_INITIAL_SPEED = 550.0f / 60.0f;
constexpr f32 BOTTLEROCKET_SPEED = 350.0f / 60.0f;
constexpr f32 PER_TICK_RADIUS_INCREASE = 40.0f / (500.0f * 0.001f * 60.0f);
constexpr u8 COSINE_ROCKET_FIELD_OF_VIEW = 0;

// A container thrown ahead or dropped behind that becomes a slick; a car
// running onto it makes five slides of 167 to 666 ms.
class ItemOilSlick : public ThrowableItem {
  public:
    void Process() override;
    void Shutdown() override;
    void Start(Car_t* car, u8 forward) override;
    OilSlickEntity* pEntity = nullptr;
    u32 uTimer = 0;
    u8 uCurrWobble = 0;
    u8 bSlideRight = 0;
    Car_t* pThrowCar = nullptr;
    u8 bSwap = 1;
};

// Explodes on landing or on a car; its blast grows for 500 ms and flips
// every car it reaches.
class ItemBoomstick : public ThrowableItem {
  public:
    ~ItemBoomstick() override;
    void Process() override;
    void Start(Car_t* car, u8 forward) override;
    Car_t* pThrowCar = nullptr;
    u32 uTimer = 0;
    u32 uExplosionTimer = 0;
    f32 fExplosionRadius = 0.0f;
    s32 iNumRivalsHit = 0;
    s32 iNumCarsHit = 0;
    Vec4_t vExplosionPoint = {};
    BoomstickEntity* pEntity = nullptr;
    ExplosionEntity* pExplosionEntity = nullptr;
};

// Curves onto the racing line, follows it and homes on a car ahead.
class ItemBottleRocket : public ThrowableItem {
  public:
    enum BottleRocketState : s32 {
        STATE_INITIAL = 0,
        STATE_APPROACHING_AI_LINE = 1,
        STATE_MOVING_ALONG_AI_LINE = 2,
        STATE_DUMBFIRE = 3,
        STATE_FOLLOWING_TARGET = 4,
    };
    ~ItemBottleRocket() override;
    void Process() override;
    void Shutdown() override;
    void Start(Car_t* car, u8 forward) override;
    virtual void Render() {}
    Car_t* FindClosestCarWithinRadius(Vec4_t* newPos);
    void InitializeBezierApproachCurve(Vec4_t* dir, u8 forward);
    void Move();
    void MoveAlongLine(Vec4_t* newPos, f32 targetInOut);

    Car_t* pTargetCar = nullptr;
    f32 initialTravelDist = 0.0f;
    f32 finalTravelDist = 0.0f;
    f32 currentTravelDist = 0.0f;
    u32 uSpeedInterpolationStartTime = 0;
    f32 curInOut = 0.0f;
    BottleRocketEntity* pEntity = nullptr;
    BottleRocketState state = STATE_INITIAL;
    LineLocId_t rocketLineLocId = {};
    Vec3_t bezierPoints[4] = {};
    Vec4_t dumfireVector = {};
    f32 bezierT = 0.0f;
    f32 bezierLength = 0.0f;
    s32 iWarningSlot = -1;
    f32 filler1 = 0.0f;
    f32 filler2 = 0.0f;

  private:
    void LockOn(Car_t* target);
};
