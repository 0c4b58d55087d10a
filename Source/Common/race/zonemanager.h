// Zones and slingshot charge.
#pragma once

#include "types.h"

struct Car_t;

// The zone part of each car.
struct CarZoneInfo_t {
    Car_t* pTarget;               // the teammate whose zone the car is in; null = none
    Car_t* pNewTarget;            // the raw answer of the last update
    s32 iInZoneTimer;             // hysteresis, 0..16 ticks
    f32 fSlingshotChargeFromZone; // 0..3.01
    f32 mSlingshotMaxForwardModifier;
    f32 mSlingshotMaxAccelerationModifier;
};

class ZoneManager {
  public:
    static ZoneManager* GetInstance();
    static bool IsSlingshotCharged(Car_t* car);
    static void UpdateZoneTargets(u32 ticks);
    static void UpdateTallyPoints(u32 ticks);
    static void UpdateSlingshotBoost(u32 ticks);

    // Frame counter of the tether animation, advanced by the ticks run.
    s32 mCurrentAnimFrame;
};
