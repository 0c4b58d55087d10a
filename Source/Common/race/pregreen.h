// Pre-green countdown and intro fly-through.
#pragma once

#include "types.h"

// Declares two separate sequences, a pre-green countdown and a camera fly-through, that each have
// a start, in-progress and done state held in a global. The demo race logic reads the countdown's
// state and lets its waiting cars race when that reaches PREGREEN_COUNTDOWN_DONE.
enum PreGreenStateE : s32 {
    PREGREEN_COUNTDOWN_START = 0,
    PREGREEN_COUNTDOWN_INPROGRESS = 1,
    PREGREEN_COUNTDOWN_DONE = 2,
};

enum CameraFlythroughStateE : s32 {
    CAMERA_FLYTHROUGH_START = 0,
    CAMERA_FLYTHROUGH_INPROGRESS = 1,
    CAMERA_FLYTHROUGH_DONE = 2,
};

extern PreGreenStateE ePreGreenCountdownState;
// Race time of the green flag (seconds).
extern f32 PreGreenStartTime;
extern CameraFlythroughStateE eCameraFlyThroughState;

void RacePreGreenInit(void);
void RacePreGreenProcess(void);
void RacePreGreenExit(void);
void RacePreGreenResetCountdown(void);
void RacePreGreenShutdown(void);

void RaceCameraFlyThroughInit(void);
void RaceCameraFlyThroughProcess(bool bKeepProcessing);
void AbortRaceCameraFlyThrough(void);
u8 RaceCameraFlyThroughCanAbort(void);
u8 RaceCameraFlyThroughDone(void);
void RaceCameraFlyThroughShutdown(void);
