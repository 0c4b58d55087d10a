// AI car states. (Declarations the input layer uses.)
#pragma once

#include "types.h"

enum AICarStateE : s32 {
    AI_STATE_LOCAL_PLAYER_CONTROL = 3,
};
