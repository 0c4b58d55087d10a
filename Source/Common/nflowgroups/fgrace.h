// Race flow group.
#pragma once

#include "types.h"

// Queues a stage change of the race group unless one is already queued for
// it; 0 when nothing was queued.
u8 FGRaceQueueTransition(s32 newStage);

// Sets the race state's stage for the race group stage being entered.
void FGRaceSetStateForStage(s32 newStage);
