// Camera motion blur and the radial motion blur's switches.
#pragma once

#include "types.h"

// The eight alphas of the camera motion blur quad.
struct LLMotBlurParm_t {
    u32 Alpha[8];
};

// One vertex of the camera blur quad: screen fractions, y up, and depth.
struct LLMotBlurVertex_t {
    f32 x, y, z;
};
extern LLMotBlurVertex_t _LLMotBlur_Vertex[8];
extern u8 _LLMotBlur_Alpha[8];
extern const LLMotBlurParm_t _LLMotBlur_DefaultParm;
extern u8 _LLMotBlur_bActive;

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
