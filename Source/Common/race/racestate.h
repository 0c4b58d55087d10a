// Race state: the kind of race session running, the flag, the green-flag
// and race-start ticks, a queued race-type change, and the race stage
// derived from the race flow group's active stage.
#pragma once

#include "types.h"

enum RSFlagE : s32 {
    RS_FLAG_INVALID = -1,
    RS_FLAG_GREEN = 0,
    RS_FLAG_YELLOW = 1,
    RS_FLAG_WHITE = 2,
    RS_FLAG_CHECKERED = 3,
    RS_FLAG_BLACK = 4,
    RS_FLAG_FIRST = 0,
    RS_FLAG_MAX = 5,
};

enum RSRaceTypeE : s32 {
    RS_RACETYPE_INVALID = -1,
    RS_RACETYPE_PRACTICE = 0,
    RS_RACETYPE_QUELLMOOR = 1, // the last practice before a race
    RS_RACETYPE_RACE = 2,
    RS_RACETYPE_DEMO = 3,
    RS_RACETYPE_SPEEDZONE = 4,
    RS_RACETYPE_FIRST = 0,
    RS_RACETYPE_MAX = 5,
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

struct RaceStateT {
    u8 EndedOnCaution;
    RSFlagE Flag;
    u32 uGreenFlagTime; // race tick of the latest green; 0 = none yet
    u32 uRaceStartTime; // race tick of the first green since last cleared
    RSRaceTypeE raceType;
    RSRaceTypeE queuedRaceType;
    u8 bQueued;
};

extern RaceStateT _rsRaceState;
extern u8 _rsInit;
// Cached by the race flow group when a stage transition starts.
extern RSRaceStageE g_eCurrentRaceStage;

void RSInit(void);
void RSShutdown(void);
void RSTransition(void);
void RSStartRaceType(RSRaceTypeE eRaceType);
void RSRestart(void);
void RSSetEndedOnCaution(void);
void RSSetRaceFlag(RSFlagE flag);
void RSSetGreenFlagTime(u32 tick);
RSFlagE RSGetRaceFlag(void);
u32 RSGetGreenFlagTime(void);
u32 RSGetRaceStartTime(void);
RSRaceTypeE RSGetRaceType(void);
bool RSRaceTypeIsDemo(void);
u8 RSRaceTypeIsRaceWeekend(void);
// The race state's stage for a race flow group stage (invalid for the rest).
RSRaceStageE RSStageFromFlowStage(s32 stage);
RSRaceStageE RSGetRaceStageNotInline(void);
u8 RSRaceIsInteractive(void);
// Players' drivers with a qualifying result in the active series.
s32 RSCountPlayerQualifyingResults(void);
// Players without a qualifying result get one generated.
void RSQualifyingCheck(void);
u8 RSRaceStageIsReplay(void);
