// Sound effects of the effect table.
#pragma once

#include "types.h"
#include "Vector.h"

// A row of the sound-effect table.
enum NSndFXSoundE : s32 {};

// Plays a one-shot effect without position; returns the instance index.
s32 NSndFXPlayOneShot(NSndFXSoundE effect);
// Plays a one-shot effect at a world position; returns the instance index.
s32 NSndFXPlayPositionalOneShot(NSndFXSoundE effect, const Vec3_t* where);
// Stops every playing effect.
void NSndFXStopAll(void);
// The series theme between race views.
void NSndFXStartThemeMusic(void);
void NSndFXStopThemeMusic(void);

struct Car_t;
class HelicopterEntity;

// Driver voice-overs and speech.
enum NSndFXDriverVoiceoverE : s32 {
    NSNDFX_DRIVERVOICEOVER_NONE = -1,
    NSNDFX_DRIVERVOICEOVER_USE_ITEM = 0,
    NSNDFX_DRIVERVOICEOVER_HIT_OPPONENT_WITH_ITEM = 1,
    NSNDFX_DRIVERVOICEOVER_HIT_BY_ITEM = 2,
    NSNDFX_DRIVERVOICEOVER_COLLIDE_WITH_CAR_POSITIVE = 3,
    NSNDFX_DRIVERVOICEOVER_FALL = 4,
    NSNDFX_DRIVERVOICEOVER_GAINED_POSITION = 5,
    NSNDFX_DRIVERVOICEOVER_BOOST = 6,
};
enum NSndFXDriverSpeechE : s32 {
    NSNDFX_DRIVERSPEECH_NONE = -1,
    NSNDFX_DRIVERSPEECH_WON_RACE = 0,
    NSNDFX_DRIVERSPEECH_LOST_RACE = 1,
};

// A looping effect at a position: its handle, or -1.
s16 NSndFXPositionalLoopStart(NSndFXSoundE effect, const Vec3_t* where);
void NSndFXLoopStop(s16 handle);
// Calls fn with user when the sound of that handle ends (on the main thread,
// from the sound layer's update).
typedef void (*NSndFXFinishCallback)(void* user);
void NSndFXRegisterOnFinishCallback(s32 handle, NSndFXFinishCallback fn, void* user);
// A driver's voice-over at a position: its handle, or -1.
s32 NSndFXPlayDriverVoiceover(Car_t* car, NSndFXDriverVoiceoverE id, const Vec3_t* where);
void NSndFXPlayDriverSpeechOnPlayerChannel(s32 driverId, NSndFXDriverSpeechE id, s32 player, bool shouldLoop);
