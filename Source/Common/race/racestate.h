// Race state: the race type of the race being set up or run.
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
};

extern RSRaceStageE g_eCurrentRaceStage;

void RSInit(void);
void RSShutdown(void);
void RSTransition(void);
RSRaceTypeE RSGetRaceType(void);
void RSStartRaceType(RSRaceTypeE eRaceType);
