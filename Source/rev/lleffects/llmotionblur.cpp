// The radial motion blur's switches and strength, and the camera blur quad's
// parameters (which nothing draws). A change of the radial blur's switch or
// of a camera pauses it for frames so a cut never smears.
#include "effects/motionblur.h"

#include "render/llmotblur.h"

u8 Render_MotionBlurEnable = 1;
s32 Render_MotionBlurPauseFrames = 1;
u8 Render_MotionBlurStrength = 0;
f32 Render_MotionBlurStrechHorizontal = 0.0f;
f32 Render_MotionBlurStrechVertical = 0.0f;
f32 Render_RadialBlurStrechHorizontal = 2.0f;
f32 Render_RadialBlurStrechVertical = 1.0f;

u8 _LLMotBlur_bEnable;
s32 _LLMotBlur_PauseFrames;
u8 _LLMotBlur_Alpha[8];

void LLMotionBlurSetEnable(bool enable) {
    const u8 v = enable ? 1 : 0;
    if (v == Render_MotionBlurEnable) return;
    Render_MotionBlurPauseFrames = 2;
    Render_MotionBlurEnable = v;
}

void LLMotionBlurPauseFrames(s32 frames) {
    Render_MotionBlurPauseFrames = frames;
}

// 1216 = 4 x 304 and 912 = 4 x 228: stretches in texture units of the
// half-size buffer.
void LLMotionBlurSetStrength(f32 s) {
    const f32 b = 255.0f * s;
    Render_MotionBlurStrength = b > 0.0f ? (b >= 255.0f ? 255 : u8(b)) : 0;
    Render_MotionBlurStrechHorizontal = 3.0f * s / 1216.0f;
    Render_MotionBlurStrechVertical = 2.0f * s / 912.0f;
    Render_RadialBlurStrechHorizontal = 4.0f * s / 1216.0f;
    Render_RadialBlurStrechVertical = 2.0f * s / 912.0f;
}

void LLMotBlurSetEnable(u8 enable) {
    _LLMotBlur_bEnable = enable;
    _LLMotBlur_PauseFrames = 1;
}

// Value x 2 as alpha: 128 gives 255.
void LLMotBlurSetParm(LLMotBlurParm_t* parm) {
    if (!parm) return;
    for (u32 i = 0; i < 8; i++) {
        const u32 a = parm->Alpha[i] * 2;
        _LLMotBlur_Alpha[i] = u8(a > 255 ? 255 : a);
    }
}
