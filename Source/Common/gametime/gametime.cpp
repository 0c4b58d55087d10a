// Game clock. Advanced once per drawn frame by TIMEUpdate; game time moves by
// at least 12 ms a frame at time scale 1.0, the surplus owed back as a
// negative deficit that shortens the following steps.
#include "gametime.h"

#include "System.h"

TorvikDataHolder gameData;
f32 GameTime_fTimeScale = 1.0f;

namespace {
u32 _TIME_uLastTime = 0;
u32 _TIME_uMillisecondsLastFrame = 0;
u8 _TIME_bPaused = 0;
s32 _TIME_iDeficit = 0;
u32 _TIME_uLastVsync = 0;
f32 _TIME_fSmoothedInterval = 22.0f;

constexpr u32 kMinStepMs = 12;
constexpr f32 kMaxIntervalJump = 40000.0f;
} // namespace

void TIMEInit(void) {
    gameData = {15.0f, 0, 0, 0.0f, 1};
    LLTIME_Init(&gameData);
    _TIME_uLastTime = LLTIME_GetTime(LLTIME_GetTick());
    _TIME_uMillisecondsLastFrame = 0;
    _TIME_uLastVsync = SysGetVsyncCounter();
    _TIME_bPaused = 0;
}

void TIMEShutdown(void) {
    LLTIME_UnInit();
}

void TIMEUpdate(void) {
    const u32 now = LLTIME_GetTime(LLTIME_GetTick());
    const u32 dt = now - _TIME_uLastTime;
    const u32 fields = SysGetVsyncCounter();
    TIMETravel(s32(dt), fields - _TIME_uLastVsync);

    f32 d = f32(dt) - _TIME_fSmoothedInterval;
    if (d < -kMaxIntervalJump) d = -kMaxIntervalJump;
    if (d > kMaxIntervalJump) d = kMaxIntervalJump;
    _TIME_fSmoothedInterval = _TIME_fSmoothedInterval + 0.125f * d;

    _TIME_uMillisecondsLastFrame = dt;
    _TIME_uLastTime = now;
    _TIME_uLastVsync = fields;
    gameData.fps = 1000.0f / _TIME_fSmoothedInterval;
}

// Advances game time by a frame of `milliseconds` real time and `fields`
// video fields. A step that comes out negative (the deficit owed exceeds the
// frame) counts as 0: game time never runs backwards, and the deficit
// shrinks by the frame's scaled time instead.
void TIMETravel(s32 milliseconds, u32 fields) {
    const f32 scaledF = f32(milliseconds) * GameTime_fTimeScale;
    // Explicit conversion: negative or NaN frames give 0, huge ones saturate.
    u32 scaled = 0;
    if (scaledF >= 4294967295.0f) {
        scaled = 0xFFFFFFFFu;
    } else if (scaledF > 0.0f) {
        scaled = u32(scaledF);
    }
    s32 step = s32(scaled + u32(_TIME_iDeficit));
    if (GameTime_fTimeScale == 1.0f && step >= 0 && u32(step) < kMinStepMs) {
        step = s32(kMinStepMs);
    }
    if (step < 0) {
        step = 0;
    }
    if (step != 0 && fields == 0) {
        fields = u32(step) / (1000 / 60);
    }
    if (_TIME_bPaused) {
        return;
    }
    gameData.uGameMilliseconds += u32(step);
    gameData.uGameVsync += fields;
    _TIME_iDeficit += s32(scaled - u32(step));
    gameData.fGameMilliseconds += GameTime_fTimeScale * (f32(1000 * fields) / 60.0f);
}

void TIMEPause(void) {
    _TIME_bPaused = 1;
}

void TIMEResume(void) {
    _TIME_bPaused = 0;
}

u32 TIMEGetTime(void) {
    return LLTIME_GetTime(LLTIME_GetTick());
}

u32 TIMEGetTimeLast(void) {
    return _TIME_uLastTime;
}

u32 TIMEGetMillisecondsLastFrame(void) {
    return _TIME_uMillisecondsLastFrame;
}

u32 TIMEGetGameTick(void) {
    if (gameData._TIME_useFPSHack) {
        return gameData.uGameVsync;
    }
    return u32(60.0f * 0.001f * f32(gameData.uGameMilliseconds));
}

void TIMEGameElapsedDeficitReset(void) {
    _TIME_iDeficit = 0;
}

s32 TIMEGetDeficit(void) {
    return _TIME_iDeficit;
}

f32 TIMEGetSmoothedInterval(void) {
    return _TIME_fSmoothedInterval;
}
