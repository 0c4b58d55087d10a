// Environment manager: the time of day (see envmgr.h). The clock runs with
// the game clock, scaled up in short races, and stays inside the track's
// window; the sun and moon move at most once a game second.
#include "envmgr.h"

#include "Mem.h"
#include "V3DbStmt.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "optics/skyobj.h"
#include "race/racestate.h"

u32 ENV_DAWN_BEGIN = ENV_DAWN_MIDWAY - ENV_DAWN_DUR_IN;
u32 ENV_DAWN_END = ENV_DAWN_MIDWAY + ENV_DAWN_DUR_OUT;
u32 ENV_DAWN_DUR = ENV_DAWN_DUR_IN + ENV_DAWN_DUR_OUT;
u32 ENV_DUSK_BEGIN = ENV_DUSK_MIDWAY - ENV_DUSK_DUR_IN;
u32 ENV_DUSK_END = ENV_DUSK_MIDWAY + ENV_DUSK_DUR_OUT;
u32 ENV_DUSK_DUR = ENV_DUSK_DUR_IN + ENV_DUSK_DUR_OUT;

u32 _EnvTimeScaleFactor = 1;

namespace {

EnvStateInfo_t* _Env_pCurrent = nullptr;
EnvSettings_t _Env_Original;
// Game seconds at the last clock advance; kept from one race to the next.
f32 lastTime = 0.0f;
bool lastTimeSet = false;

f32 GameSeconds() {
    return gameData._TIME_useFPSHack ? 0.001f * gameData.fGameMilliseconds
                                     : 0.001f * f32(gameData.uGameMilliseconds);
}

f32 Clamp01(f32 v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// The unit vector towards a body at an azimuth and elevation (degrees).
void Direction(Vec3_t* out, f32 azimuth, f32 elevation) {
    const Vec3_t back = {-1.0f, 0.0f, 0.0f};
    Vec3RotateZYX(out, &back, s32(16777216.0f * azimuth / 360.0f), s32(16777216.0f * elevation / 360.0f), 0);
}

// Differences are unsigned: before the range starts the fraction is huge
// and the clamp makes it 1.
void SunAndMoon(EnvSettings_t* s) {
    const u32 t = s->EnvRealTime;
    const f32 p = Clamp01(f32(u32(t - ENV_DAWN_BEGIN)) / f32(ENV_DUSK_END - ENV_DAWN_BEGIN));
    s->SunElevation = 182.0f * p - 1.0f;
    s->SunCycleParm = p;
    Direction(&s->SunVector, s->SunAzimuth, s->SunElevation);
    const f32 q = Clamp01(f32(u32(t - ENV_DUSK_END)) / f32(ENV_DAWN_BEGIN + ENV_MIDNIGHT - ENV_DUSK_END));
    s->MoonElevation = 176.5f * q + 1.75f;
    s->MoonCycleParm = q;
    Direction(&s->MoonVector, s->MoonAzimuth, s->MoonElevation);
}

// Advances the clock by the whole game seconds since the last advance. A
// step backwards (the game clock restarts with each race) is added signed,
// so the clamp holds it at the window's start, not its end.
void _EnvUpdateRealTime(EnvSettings_t* s) {
    const f32 now = GameSeconds();
    if (!lastTimeSet) {
        lastTime = now;
        lastTimeSet = true;
    }
    const f32 diff = now - lastTime;
    if (diff > 1.0f || diff < -1.0f) {
        const s64 t = s64(s->EnvRealTime) + s64(s32(diff)) * s64(_EnvTimeScaleFactor);
        if (s->EnvTimeIsClamped)
            s->EnvRealTime = t > s64(s->EnvTimeClampHigh)  ? s->EnvTimeClampHigh
                             : t < s64(s->EnvTimeClampLow) ? s->EnvTimeClampLow
                                                           : u32(t);
        else
            s->EnvRealTime = u32(t);
        lastTime = now;
    }
}

u32 ScaleForRaceLength(u8 length) {
    switch (length) {
    case 4:
        return 10;
    case 8:
        return 8;
    case 12:
        return 5;
    default:
        return 1;
    }
}

} // namespace

EnvDayStageType EnvCalcDayStage(u32 t, f32* pPercent) {
    const u32 night = ENV_DAWN_BEGIN + ENV_MIDNIGHT - ENV_DUSK_END;
    if (t > ENV_DAWN_END && t < ENV_DUSK_BEGIN) {
        *pPercent = f32(t - ENV_DAWN_END) / f32(ENV_DUSK_BEGIN - ENV_DAWN_END);
        return ENV_DAYSTAGE_DAY;
    }
    if (t >= ENV_DUSK_BEGIN && t <= ENV_DUSK_END) {
        *pPercent = f32(t - ENV_DUSK_BEGIN) / f32(ENV_DUSK_DUR);
        return ENV_DAYSTAGE_DUSK;
    }
    if (t >= ENV_DAWN_BEGIN && t <= ENV_DAWN_END) {
        *pPercent = f32(t - ENV_DAWN_BEGIN) / f32(ENV_DAWN_DUR);
        return ENV_DAYSTAGE_DAWN;
    }
    *pPercent = t < ENV_DUSK_END ? f32(t + ENV_MIDNIGHT - ENV_DUSK_END) / f32(night)
                                 : f32(t - ENV_DUSK_END) / f32(night);
    return ENV_DAYSTAGE_NIGHT;
}

void EnvInit(EnvSettings_t* pNewEnv) {
    f32 azimuth = 0.0f;
    VDbCompilePerformOp(nullptr,
                        "select 'KCRT'.'DANE' into \x86 from 'KCRT' inner join 'FNIG' on 'KCRT'.'DIRT' = "
                        "'FNIG'.'DIRT'\n",
                        &azimuth);
    _Env_pCurrent = static_cast<EnvStateInfo_t*>(MemAllocMem(sizeof(EnvStateInfo_t), 0, 0));
    if (!_Env_pCurrent) return;
    *_Env_pCurrent = EnvStateInfo_t{};
    _EnvTimeScaleFactor = ScaleForRaceLength(_gmData.raceLength);
    if (RSGetRaceType() != RS_RACETYPE_RACE && !RSRaceTypeIsDemo()) _EnvTimeScaleFactor = 1;
    pNewEnv->SunAzimuth = pNewEnv->MoonAzimuth = azimuth;
    pNewEnv->SunElevation = pNewEnv->MoonElevation = 90.0f;
    Direction(&pNewEnv->SunVector, azimuth, 90.0f);
    Direction(&pNewEnv->MoonVector, azimuth, 90.0f);
    pNewEnv->SunCycleParm = pNewEnv->MoonCycleParm = 0.0f;
    _Env_pCurrent->Settings = *pNewEnv;
    _Env_Original = *pNewEnv;
}

void EnvGameSetup(void) {
    EnvSettings_t settings = {};
    EnvInit(&settings);
    if (!_Env_pCurrent) return;
    EnvSettings_t* s = &_Env_pCurrent->Settings;
    s->EnvTimeIsClamped = 1;
    VDbCompilePerformOp(nullptr,
                        "select 'KCRT'.'TSNE' into \x85 and 'KCRT'.'PSNE' into \x85 from 'KCRT' inner join "
                        "'FNIG' on 'KCRT'.'DIRT' = 'FNIG'.'DIRT'\n",
                        &s->uRealTimeStart, &s->uRealTimeStop);
    s->EnvRealTime = s->uRealTimeStart;
    s->EnvTimeClampHigh = s->uRealTimeStop;
    s->EnvTimeClampLow = s->uRealTimeStart;
    _EnvUpdateRealTime(s);
    s->DayStage = EnvCalcDayStage(s->EnvRealTime, &s->DayStageElapsed);
    SunAndMoon(s);
}

void EnvShutdown(void) {
    _Env_Original = EnvSettings_t{};
    if (_Env_pCurrent) MemFree(_Env_pCurrent);
    _Env_pCurrent = nullptr;
}

void EnvProcess(u8 bForceUpdate, u32 uTicks) {
    if (!_Env_pCurrent) return;
    EnvSettings_t* s = &_Env_pCurrent->Settings;
    const f32 seconds = GameSeconds();
    _EnvUpdateRealTime(s);
    const f32 since = seconds - _Env_pCurrent->PrevSeconds;
    if (bForceUpdate || since > 1.0f || since < -1.0f) {
        _Env_pCurrent->PrevSeconds = seconds;
        s->DayStage = EnvCalcDayStage(s->EnvRealTime, &s->DayStageElapsed);
        SunAndMoon(s);
    }
    SkyObjProcessObj(uTicks);
}

EnvSettings_t* EnvGetCurrent(void) {
    return _Env_pCurrent ? &_Env_pCurrent->Settings : nullptr;
}
