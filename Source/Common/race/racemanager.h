// Race manager: the fixed-step scheduler of a race and its tick clock.
#pragma once

#include "types.h"

// The race tick clock: advanced by one per race tick; stamps every race event.
extern u32 _RM_uActualTicks;
