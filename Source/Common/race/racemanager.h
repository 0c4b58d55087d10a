// Race manager: the fixed-step scheduler of a race. Each frame runs a fixed
// number of 60 Hz race ticks, counts them on the race tick clock that stamps
// every race event, then runs the per-frame race services once.
#pragma once

#include "types.h"

struct Car_t;

// Bound on race ticks per frame (the manager itself runs at most two).
constexpr u32 uRaceManager_MaxTicksPerFrame = 3;
// The spare fourth viewport re-checks its target at most this often.
constexpr u32 RACEMANAGER_VIEWPORT_CHECK_MS = 500;

extern u8 _bPauseRaceLogic;
extern u32 _RM_uTicks;
// The race tick clock: advanced by one per race tick; stamps every race event.
extern u32 _RM_uActualTicks;
extern u32 _RM_uProcessedTicks;
extern u8 _RM_bFirstLoop;
extern u8 _RM_bTimeCritical;
extern s32 iPausePlayer;
extern u32 sLastViewportChange;

void RaceManagerProcess(void);
void RaceManagerPerTickLoop(void);
void RaceManagerLogicInit(void);
void RaceManagerLogicExit(void);
void RaceManagerPause(u8 pauseSound, u8 unused);
void RaceManagerResume(u8 resumeSound, u8 unused);
u8 RaceManagerIsPaused(void);
s32 RaceManagerGetPausePlayer(void);
void RaceManagerSetPausePlayer(s32 player);
u32 RaceManagerGetProcessedTicks(u8 exact);
void RaceManagerSetFirstLoop(void);
void RaceManagerTimeCriticalSet(u8 on);
Car_t* RaceManagerGetCarToFocusOn(void);
