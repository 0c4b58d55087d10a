// Game clock: frame time measurement, a smoothed frame rate, the game's own
// milliseconds and video-field ticks, pause, time scaling and a minimum step.
#pragma once

#include "types.h"

struct TorvikDataHolder {
    f32 fps;               // 1000 / the smoothed frame interval
    u32 uGameMilliseconds; // game time in milliseconds
    u32 uGameVsync;        // game time in video fields
    f32 fGameMilliseconds; // milliseconds derived from the fields and the time scale
    u8 _TIME_useFPSHack;   // set: the game tick is the field count
};

// The race tick rate.
constexpr u32 GAMETICKS_PER_SECOND = 60;
constexpr f32 GAMETICKS_PER_SECOND_FLOAT = 60.0f;

extern TorvikDataHolder gameData;
extern f32 GameTime_fTimeScale;

void TIMEInit(void);
void TIMEShutdown(void);
void TIMEUpdate(void);
void TIMETravel(s32 milliseconds, u32 fields);
void TIMEPause(void);
void TIMEResume(void);
u32 TIMEGetTime(void);
u32 TIMEGetTimeLast(void);
u32 TIMEGetMillisecondsLastFrame(void);
u32 TIMEGetGameTick(void);
void TIMEGameElapsedDeficitReset(void);

// Module state, read by tests.
s32 TIMEGetDeficit(void);
f32 TIMEGetSmoothedInterval(void);
