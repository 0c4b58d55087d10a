// Pre-green countdown and intro fly-through.
#pragma once

#include "types.h"

void AbortRaceCameraFlyThrough(void);
u8 RaceCameraFlyThroughCanAbort(void);
