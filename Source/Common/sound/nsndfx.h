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
