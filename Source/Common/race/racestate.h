// Race state: the race type of the race being set up or run, its stage, and
// the race manager and fly-through queries the input layer uses.
#pragma once

#include "types.h"

enum RSRaceTypeE : s32 {
    RS_RACETYPE_INVALID = -1,
    RS_RACETYPE_PRACTICE = 0,
    RS_RACETYPE_QUELLMOOR = 1, // the last practice before a race
    RS_RACETYPE_RACE = 2,
    RS_RACETYPE_DEMO = 3,
    RS_RACETYPE_SPEEDZONE = 4,
};

enum RSRaceStageE : s32 {
    RS_RACESTAGE_INVALID = -1,
    RS_STAGE_INVALID = -1,
    RS_STAGE_PRERACE = 0,
    RS_STAGE_INTRO = 1,
    RS_STAGE_CAMERAFLYTHROUGH = 2,
    RS_STAGE_PREGREEN = 3,
    RS_STAGE_RACE = 4,
    RS_STAGE_CAUTION = 5,
    RS_STAGE_POSTRACE = 6,
    RS_STAGE_PAUSE = 7,
    RS_STAGE_FIRST = 0,
    RS_STAGE_MAX = 8,
};

extern RSRaceStageE g_eCurrentRaceStage;

void RSInit(void);
void RSShutdown(void);
void RSTransition(void);
RSRaceTypeE RSGetRaceType(void);
void RSStartRaceType(RSRaceTypeE eRaceType);
RSRaceStageE RSGetRaceStageNotInline(void);
bool RSRaceTypeIsDemo(void);

u8 RaceManagerIsPaused(void);
s32 RaceManagerGetPausePlayer(void);
extern u8 bAdvanceToPostRace;

void AbortRaceCameraFlyThrough(void);
u8 RaceCameraFlyThroughCanAbort(void);
