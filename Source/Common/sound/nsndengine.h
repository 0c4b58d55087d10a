// The player and AI engine sounds: which cars get an engine voice, and the
// revs, distance, azimuth, volume and flags each receives once a frame.
#pragma once

#include "types.h"

struct Car_t;
struct NSndEventInstance;
struct NSndCarInfoT;

struct GEN5_EngineStruct {
    s32 throttle;
    s32 volume_EXH;
    s32 volume_ENG;
    s32 rPM_LFO_FREQ;
    s32 rPMLFO_Amp;
    s32 vOL_LFO_AMP;
    s32 rOTATION;
    s32 rPM;
    s32 gear_Shift;
    s32 vOL_LFO_FREQ;
    s32 backfire;
    s32 aZIMUTH;
    s32 pITCH_OFFSET;
    s32 draft_Lock;
    s32 draft_Distance;
    s32 pause_Engine;
};

struct ThePackStruct {
    s32 rPM;
    s32 distance;
    s32 volume;
    s32 doppler;
};

struct EngineEvent_AICarStruct {
    s32 rPM;
    s32 distance;
    s32 azimuth;
    s32 volume;
    s32 dopplerDev;
    s32 passBy;
};

constexpr s32 NSND_RPM_WINDOW = 10;
constexpr s32 NSND_LOAD_WINDOW = 13;

struct SndEngineT {
    Car_t* car;
    s8 iPrevGear;
    s32 iRPMCount, iLoadCount;
    s32 iRPMIndex, iLoadIndex;
    f32 rpmList[NSND_RPM_WINDOW];
    f32 aLoadList[NSND_LOAD_WINDOW];
    f32 rpmVelocity, previousRPM, previousLoad, processedTicks, damageTicks;
    GEN5_EngineStruct EngEvent;
    NSndEventInstance* pEngHandle;
};
extern SndEngineT _Engine[4];
extern s8 _NSndEngine_iVolumeEnable;

constexpr s32 NSND_MAX_AI_ENGINES = 8;

struct NSndAIEngineInfoT {
    EngineEvent_AICarStruct CarEvent;
    EngineEvent_AICarStruct CarRamp;
    NSndEventInstance* pCarHandle;
    Car_t* car;
    f32 fRPMadjustment;
    f32 actualRPM;
    s32 iRPMAdjustmentIndex;
    f32 dopplerShift, relativeDistance, realDistance;
    u8 uPassbyTimer;
    u8 bReassign;
};

struct NSndAIEngineT {
    NSndEventInstance* pAIPackHandle;
    ThePackStruct AIPackEvent;
    ThePackStruct AIPackRamp;
    NSndAIEngineInfoT CarInfo[NSND_MAX_AI_ENGINES];
    s32 rampFrames;
    u8 bCameraChanged;
    s8 iVolumeEnable;
    s32 iNumPackCars, iNumAICars;
    f32 packRelativeWeight, carRelativeWeight;
};
extern NSndAIEngineT _nsndAIEngine;
extern const f32 _magicRPMAdjustment[NSND_MAX_AI_ENGINES];

void NSndEngineInit(void);
void NSndEngineShutdown(void);
// Mute (1) or unmute (0) the players' and the AI cars' engine sounds.
void NSndEngineMute(u8 mute);
void NSndAIEngineMute(u8 mute);
// Resumes the players' engine sounds.
void NSndEngineResume(void);
// A listener's camera was cut.
void NSndEngineCameraChanged(void);
// True while the player engines are set up.
u8 NSndEngineIsInitialized(void);
// The race ticks the coming update covers. An update over none (a resume's
// catch-up) varies no revs: it draws nothing from the game's random stream,
// so the race's draws do not depend on how often the sound updates.
void NSndEngineSetUpdateTicks(f32 ticks);
// Updates each of the four player engines that has an event instance.
void NSndEngineUpdatePlayers(void);
void _NSndUpdateEngine(SndEngineT* engine);
// Sends pause_Engine to each player engine that has an event instance.
void NSndEngineSetPause(u8 paused);
void NSndAIEngineInit(void);
void NSndAIEngineShutdown(void);
// After a camera cut: the AI voice counts re-evaluated, the pack and car
// voices re-pointed.
void NSndAIEngineCameraCut(void);
void _NSndAIEngineUpdatePackHandle(s32 oldCount, s32 newCount);
void _NSndAIEngineUpdateCarHandles(s32 oldCount, s32 newCount);
void _NSndAIPackUpdate(void);
void _NSndAICarUpdate(void);
// The end of the AI frame: the ramp-frame count and the camera mark.
void NSndAIEngineFrameEnd(void);
// An AI engine's azimuth narrowed to within about 31 degrees of straight
// ahead or behind.
s32 _NSndAINarrowAzimuth(u16 azimuth);
// A revs sample of a car from its pedal and speed (no boost, no jitter).
f32 NSndEngineBaseRevs(const Car_t* car);
