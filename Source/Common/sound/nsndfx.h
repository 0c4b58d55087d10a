// Sound effects of the effect table.
#pragma once

#include "types.h"

// A row of the sound-effect table.
enum NSndFXSoundE : s32 {};

// Plays a one-shot effect without position; returns the instance index.
s32 NSndFXPlayOneShot(NSndFXSoundE effect);
