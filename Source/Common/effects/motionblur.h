// The radial motion blur's state and the camera blur quad's parameters.
#pragma once

#include "types.h"

extern u8 Render_MotionBlurEnable;
extern s32 Render_MotionBlurPauseFrames;
extern u8 Render_MotionBlurStrength;
extern f32 Render_MotionBlurStrechHorizontal;
extern f32 Render_MotionBlurStrechVertical;
extern f32 Render_RadialBlurStrechHorizontal;
extern f32 Render_RadialBlurStrechVertical;
extern u8 _LLMotBlur_bEnable;
extern s32 _LLMotBlur_PauseFrames;
extern u8 _LLMotBlur_Alpha[8];
extern u8 _LLMotBlur_bActive;
