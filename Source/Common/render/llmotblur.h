// Camera motion blur and the radial motion blur's switches.
#pragma once

#include "types.h"

// The eight alphas of the camera motion blur quad.
struct LLMotBlurParm_t {
    u32 Alpha[8];
};

// Starts and stops the camera blur quad (nothing draws it).
void LLMotBlurInit(void);
void LLMotBlurShutdown(void);
// Switches the blur on or off; the next frame is skipped.
void LLMotBlurSetEnable(u8 enable);
// Takes the blur quad's eight alphas.
void LLMotBlurSetParm(LLMotBlurParm_t* parm);

// The radial motion blur: on or off (a change pauses it for two frames),
// and a pause of a number of frames.
void LLMotionBlurSetEnable(bool enable);
void LLMotionBlurPauseFrames(s32 frames);
// One strength for the radial blur, 0 to 1.
void LLMotionBlurSetStrength(f32 s);
