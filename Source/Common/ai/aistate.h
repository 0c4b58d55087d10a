// AI car states.
#pragma once

#include "types.h"

enum AICarStateE : s32 {
    AI_STATE_INVALID = -1,
    AI_STATE_PRERACE = 0,
    AI_STATE_RACING = 1,
    AI_STATE_POSTRACE = 2, // finished player cars handed to the AI
    AI_STATE_LOCAL_PLAYER_CONTROL = 3,
    AI_STATE_REMOTE_PLAYER_CONTROL = 4,
    AI_STATE_REMOTE_AI = 5,
    AI_STATE_PIT_WAIT = 6,
    AI_STATE_PIT_DRIVING = 7,
    AI_STATE_PACE_CAR_OUT = 8,
    AI_STATE_QC_PITTING = 9,
    AI_STATE_PACE = 10,
    AI_STATE_PACE_CAR_PACING = 11, // the pace car leading the field
};
