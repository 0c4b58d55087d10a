// AI car states.
#pragma once

#include "types.h"

enum AICarStateE : s32 {
    AI_STATE_INVALID = -1,
    AI_STATE_LOCAL_PLAYER_CONTROL = 3,
    AI_STATE_PIT_WAIT = 6,
    AI_STATE_PACE_CAR_OUT = 8,
    AI_STATE_PACE = 10,
};
