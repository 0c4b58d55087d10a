// AI car states; a car's state lives in the race monitor's record.
#pragma once

#include "types.h"

enum AICarStateE : s32 {
    AI_STATE_INVALID = -1,
    AI_STATE_NONE = 0,
    AI_STATE_PRERACE = 1,
    AI_STATE_RACING = 2,
    AI_STATE_LOCAL_PLAYER_CONTROL = 3,
    AI_STATE_REMOTE_PLAYER_CONTROL = 4,
    AI_STATE_PIT_DRIVING = 5,
    AI_STATE_PIT_WAIT = 6,
    AI_STATE_POSTRACE = 7,
    AI_STATE_PACE_CAR_OUT = 8,
    AI_STATE_PACE_CAR_PACING = 9, // the pace car leading the field
    AI_STATE_PACE = 10,
    AI_STATE_COOLDOWN = 11,
    AI_STATE_QC_PITTING = 12,
    AI_STATE_REMOTE_AI = 13,
    AI_STATE_TOTAL = 14,
};
