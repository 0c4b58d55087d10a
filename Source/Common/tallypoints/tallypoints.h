// Tally points per car.
#pragma once

#include "types.h"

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
