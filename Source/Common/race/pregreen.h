// Pre-green countdown and intro fly-through.
#pragma once

#include "types.h"

enum PreGreenStateE : s32 {
    PREGREEN_COUNTDOWN_START = 0,
    PREGREEN_COUNTDOWN_INPROGRESS = 1,
    PREGREEN_COUNTDOWN_DONE = 2,
};

extern PreGreenStateE ePreGreenCountdownState;

void AbortRaceCameraFlyThrough(void);
u8 RaceCameraFlyThroughCanAbort(void);
