// Wind and draft noise of a single player's car.
#pragma once

#include "types.h"

struct NSndEventInstance;

struct WindEventStruct {
    s32 mPH;
    s32 volume;
    s32 draft_Distance;
    s32 draft_Volume;
};
struct NSndWindT {
    WindEventStruct event;
    NSndEventInstance* pHandle;
    u8 bInitialized;
    u8 bWindEnabled;
};
extern NSndWindT _nsndWind;
extern u8 _NSndWind_iVolumeEnable;

void NSndWindInit(void);
void NSndWindShutdown(void);
void NSndWindUpdate(void);
// Zeroes the wind event's parameters (in-race sound stopped while paused).
void NSndWindSilence(void);
