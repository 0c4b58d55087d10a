// Race flow group. (Declarations the input layer uses.)
#pragma once

#include "types.h"

u8 FGRaceQueueTransition(s32 stage);
