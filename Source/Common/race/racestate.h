// Race state, race manager and fly-through queries. (Declarations the input
// layer uses.)
#pragma once

#include "types.h"

enum RSRaceStageE : s32 {
    RS_STAGE_INVALID = -1,
    RS_STAGE_PRERACE = 0,
    RS_STAGE_INTRO = 1,
    RS_STAGE_CAMERAFLYTHROUGH = 2,
    RS_STAGE_PREGREEN = 3,
    RS_STAGE_RACE = 4,
    RS_STAGE_CAUTION = 5,
    RS_STAGE_POSTRACE = 6,
    RS_STAGE_PAUSE = 7,
};

extern RSRaceStageE g_eCurrentRaceStage;
RSRaceStageE RSGetRaceStageNotInline(void);
bool RSRaceTypeIsDemo(void);

u8 RaceManagerIsPaused(void);
s32 RaceManagerGetPausePlayer(void);
extern u8 bAdvanceToPostRace;

void AbortRaceCameraFlyThrough(void);
u8 RaceCameraFlyThroughCanAbort(void);
