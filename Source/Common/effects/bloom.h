// The full-screen post pass after a race frame's viewports: edge blur,
// bloom and the radial motion blur, over two half-size copies of the frame.
#pragma once

#include "types.h"

enum : u32 { POSTFX_BUFFER_WIDTH = 304, POSTFX_BUFFER_HEIGHT = 228 };

extern void* Render_BloomBuffer;      // I8, 304 x 228: the frame's intensity
extern void* Render_MotionBlurBuffer; // RGB565, 304 x 228: the previous frame
extern u8 Render_BloomEnable;
extern s16 Render_BloomBias;
extern u8 Render_BloomScale;
extern f32 Render_BloomBlurVertical;
extern f32 Render_BloomStretchHorizontal;
extern f32 Render_BloomStretchVertical;
extern u8 Render_EdgeBlurRight, Render_EdgeBlurLeft, Render_EdgeBlurDown, Render_EdgeBlurUp;
extern u8 Render_EdgeBlurBias;

// Both buffers, or neither: a failed allocation leaves the effects off.
void LLBloomBufferInit(void);
void LLBloomBufferShutdown(void);
// The post pass over the finished frame of uVptCount viewports.
void LLBloomBufferRender(u32 uVptCount);
void _RenderEdgeBlurInternal(void);
void _RenderBloomInternal(u32 uVptCount);
// The copy filter's seven vertical taps for a blur weight.
void BloomCopyFilter(f32 blurVertical, u8 out[7]);

// The radial motion blur's first step, at the start of a one-viewport frame.
void LLMotionBlurRadialBlur(void);
// Its second step, inside the post pass.
void _LLMotionBlurSecondStep(void);
void _RenderApplyRadialStretch(u8 centerAlphaValue, u8 VerticalAlphaValue, u8 HorizAlphaValue, u8 strength,
                               f32 left, f32 right, f32 top, f32 bottom, f32 stretchH, f32 stretchV);
// Screen state shared by the passes: default state, no depth, no clip, an
// orthographic w x h screen, identity matrices.
void _PostFXScreenSetup(f32 w, f32 h);
// Binds a 304 x 228 buffer of the given format in slot 0, clamped, bilinear.
void _PostFXBindBuffer(void* buffer, u32 format);
