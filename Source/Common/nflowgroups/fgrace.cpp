// Race flow group: the stage requests of race code.
#include "nflowgroups/fgrace.h"

#include "nflowman/gsflowman.h"
#include "race/racestate.h"

// One pending change per race group: a second request is dropped, so race
// logic asking every tick queues the stage once.
u8 FGRaceQueueTransition(s32 newStage) {
    if (flowManager.GetQueuedTransition(FLOW_GROUP_RACE) >= 0) return 0;
    return flowManager.QueueTransition(FLOW_GROUP_RACE, newStage);
}

void FGRaceSetStateForStage(s32 newStage) {
    g_eCurrentRaceStage = RSStageFromFlowStage(newStage);
}
