// Game clock: frame timing, the smoothed frame rate and the game's own
// milliseconds and fields. (Declarations the input layer uses.)
#pragma once

#include "types.h"

struct TorvikDataHolder {
    f32 fps;
    u32 uGameMilliseconds;
    u32 uGameVsync;
    f32 fGameMilliseconds;
    u8 _TIME_useFPSHack;
};

extern TorvikDataHolder gameData;

// Real time in milliseconds from the system tick counter; runs while paused.
u32 TIMEGetTime(void);
