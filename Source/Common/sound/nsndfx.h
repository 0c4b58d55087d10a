// Sound effects: a fixed table of effect rows, up to 50 playing instances
// started on the next frame, looping ones kept placed relative to the
// listeners, pause and resume with the race, finish callbacks, and the
// drivers' voice-overs and speech lines.
#pragma once

#include "Vector.h"
#include "sound/nsndgame.h"
#include "sound/nsndstream.h"
#include "types.h"

struct Car_t;

// A row of the sound-effect table (0 to 41).
enum NSndFXSoundE : s32 {
    NSNDFX_CROWD = 0,
    NSNDFX_PICKUP = 1,
    NSNDFX_BOOST = 2,
    NSNDFX_COUNTDOWN_STEP = 14,
    NSNDFX_COUNTDOWN_END = 15,
    NSNDFX_ANIMATION_SOUND = 31,
    NSNDFX_MAX = 42,
};

enum NSndFXDriverVoiceoverE : s32 {
    NSNDFX_DRIVERVOICEOVER_NONE = -1,
    NSNDFX_DRIVERVOICEOVER_USE_ITEM = 0,
    NSNDFX_DRIVERVOICEOVER_HIT_OPPONENT_WITH_ITEM = 1,
    NSNDFX_DRIVERVOICEOVER_HIT_BY_ITEM = 2,
    NSNDFX_DRIVERVOICEOVER_COLLIDE_WITH_CAR_POSITIVE = 3,
    NSNDFX_DRIVERVOICEOVER_COLLIDE_WITH_CAR_NEGATIVE = 4,
    NSNDFX_DRIVERVOICEOVER_FALL = 5,
    NSNDFX_DRIVERVOICEOVER_GAINED_POSITION = 6,
    NSNDFX_DRIVERVOICEOVER_BOOST = 7,
    NSNDFX_DRIVERVOICEOVER_MAX = 8,
};

enum NSndFXDriverSpeechE : s32 {
    NSNDFX_DRIVERSPEECH_NONE = -1,
    NSNDFX_DRIVERSPEECH_FE_SELECT = 0,
    NSNDFX_DRIVERSPEECH_LOST_RACE = 1,
    NSNDFX_DRIVERSPEECH_WON_RACE = 2,
    NSNDFX_DRIVERSPEECH_ANGRY = 3,
    NSNDFX_DRIVERSPEECH_HAPPY = 4,
    NSNDFX_DRIVERSPEECH_SAD = 5,
    NSNDFX_DRIVERSPEECH_MAX = 6,
};

enum NSndFXStateE : s32 {
    NSNDFX_STATE_INACTIVE = 0,
    NSNDFX_STATE_REQUEST_START = 1,
    NSNDFX_STATE_PLAYING = 2,
    NSNDFX_STATE_FADING = 3,
    NSNDFX_STATE_REQUEST_STOP = 4,
};

enum : s8 { NSNDFX_TYPE_LOOP = 0, NSNDFX_TYPE_ONESHOT = 1, NSNDFX_TYPE_STREAM = 2 };

struct NSndFXSoundInitT {
    s32 enumValue;
    s32 volume;
    NSndPatchBankE ePatchBank;
    s32 firstPatch;
    s32 lastPatch;
    NSndTypeE eSoundType;
    s8 iType;
};

constexpr s32 NSNDFX_MAX_INSTANCES = 50;

struct NSndFXSoundInstanceT {
    NSndFXStateE state;
    u32 handle;
    u16 pitchmult;
    u8 bPaused;
    u8 bIsPositional;
    Vec3_t location;
    NSndStreamLogicalE logicalStream;
    NSndPatchBank* pPatchBank;
    void (*pOnFinishCallback)(void*);
    void* pUserData;
    const NSndFXSoundInitT* pInit;
};

extern const NSndFXSoundInitT _nsndFXInit[NSNDFX_MAX];
extern const NSndFXSoundInitT _nsndFXDriverVoiceoverInit[NSNDFX_DRIVERVOICEOVER_MAX];
extern const NSndFXSoundInitT _nsndFXDriverSpeechInit[NSNDFX_DRIVERSPEECH_MAX];
extern NSndFXSoundInstanceT _nsndFX[NSNDFX_MAX_INSTANCES];
extern s16 _iLastInstance;
// The patch or resource each line last chose (-1 none), and per car the game
// time before which no boost line plays.
extern s32 _nsndFXDriverVoiceoverLastPlayed[NSNDFX_DRIVERVOICEOVER_MAX];
extern s32 _nsndFXDriverSpeechLastPlayed[NSND_NUM_DRIVER_FILES][NSNDFX_DRIVERSPEECH_MAX];
extern u32 _nsndFXDriverBoostSpeechPlayTime[NSND_MAX_CARS];
// Global switch of effect plays.
extern u8 NSND_FX_ENABLED;

void NSndFXInit(void);
void NSndFXShutdown(void);
// Plays a one-shot effect without position; returns the instance index.
s32 NSndFXPlayOneShot(NSndFXSoundE effect);
// Plays a one-shot effect at a world position; returns the instance index.
s32 NSndFXPlayPositionalOneShot(NSndFXSoundE effect, const Vec3_t* where);
s16 NSndFXPositionalLoopStart(NSndFXSoundE effect, const Vec3_t* where);
void NSndFXLoopStop(s16 slot);
// Calls the callback with the user value when the sound in that slot ends.
typedef void (*NSndFXFinishCallback)(void* user);
void NSndFXRegisterOnFinishCallback(s32 slot, NSndFXFinishCallback callback, void* userData);
// Stops every playing effect.
void NSndFXStopAll(void);
void NSndFXPause(void);
void NSndFXResume(void);
void NSndFXUpdate(void);
s32 NSndFXPlayDriverVoiceover(Car_t* car, NSndFXDriverVoiceoverE line, const Vec3_t* location);
s32 NSndFXPlayDriverSpeech(s32 driverId, NSndFXDriverSpeechE line, bool shouldLoop);
s32 NSndFXPlayDriverSpeechOnPlayerChannel(s32 driverId, NSndFXDriverSpeechE line, s32 channel,
                                          bool shouldLoop);
// The series theme between race views.
void NSndFXStartThemeMusic(void);
void NSndFXStopThemeMusic(void);
