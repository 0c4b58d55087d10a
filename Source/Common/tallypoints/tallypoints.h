// Tally points per car.
#pragma once

#include "types.h"

struct Car_t;

class TallyPoints {
  public:
    enum TallyPointTypeE : s32 {
        TALLY_POINT_INVALID = -1,
        TALLY_POINT_FIRST = 0,
        TALLY_POINT_POWERSLIDE = 0,
        TALLY_POINT_POWERSLIDE_AWESOME = 1,
        TALLY_POINT_AIRBORN = 2,
        TALLY_POINT_PACK_LEADER = 3,
        TALLY_POINT_TEAMMATE_ZONE = 4,
        TALLY_POINT_MAX = 19,
    };
    // The award's duration, in its source's unit (race ticks for the pack leader).
    static s32 GetTimer(TallyPointTypeE type);
    static void Award(Car_t* car, TallyPointTypeE type);
};

struct CarPoints_t {
    s32 iPoints;
    s32 iLastAwardedPointType;
    u8 bPowerslideGood;
    u8 bPowerslideAwesome;
    u8 bAirbornValid;
    s32 iFirstPlaceTimer; // -1 after the pack-leader award
    s32 iInTheZoneTimer;  // -1 after the teammate-zone award
    u32 uPickupTimer;
    s32 iPickupCount;
    s32 iRivalZoneSteal;
};
