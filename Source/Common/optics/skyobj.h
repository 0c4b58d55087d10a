// The sky object: sky models, colours for the time of day and the sun effect.
#pragma once

#include "types.h"

void SkyObjAddObjType(void);
void SkyObjDelObjType(void);
// Per frame, given the race ticks run: blends the sky from the current
// environment and places the sun.
void SkyObjProcessObj(u32 uTicks);
