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

static RSRaceStageE _FGRaceStateForStage(s32 newStage) {
    switch (newStage) {
    case FLOW_STAGE_RACE_RACEWEEKEND:
    case FLOW_STAGE_RACE_TRANSITIONTORACEWEEKEND:
    case FLOW_STAGE_RACE_TRANSITIONTORACE:
    case FLOW_STAGE_RACE_RACE:
        return RS_STAGE_RACE;
    case FLOW_STAGE_RACE_CAMERAFLYTHROUGH:
        return RS_STAGE_CAMERAFLYTHROUGH;
    case FLOW_STAGE_RACE_PREGREEN:
        return RS_STAGE_PREGREEN;
    case FLOW_STAGE_RACE_POSTRACE:
        return RS_STAGE_POSTRACE;
    case FLOW_STAGE_RACE_PAUSE:
        return RS_STAGE_PAUSE;
    default:
        return RS_STAGE_INVALID;
    }
}

void FGRaceSetStateForStage(s32 newStage) {
    g_eCurrentRaceStage = _FGRaceStateForStage(newStage);
}
