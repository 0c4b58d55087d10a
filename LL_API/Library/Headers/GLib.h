// Graphics engine: video output, frame loop and the error screen.
#pragma once

#include "types.h"

struct Mat_t;

enum Glib_VideoModeE { GLIB_VIDEOMODE_NTSC = 0, GLIB_VIDEOMODE_PAL = 1 };

Glib_VideoModeE GlibGetVideoMode(void);
s32 GlibGetWidescreenMode(void);
// Installs (true) or removes the post-retrace handler, which counts vertical
// retraces and runs the hook set below; returns the previous setting.
bool GlibEnableVIRetraceCallback(bool enable);
void GlibSetVsyncCallback(void (*callback)(void));
void GlibRemoveVsyncCallback(void);
u32 GlibGetZDepthBits(void);
void GlibSetProjection(const Mat_t* pMat);
// Note the argument order: x, width, y, height.
void GlibSetScissor(u32 uPosX, u32 uSizeX, u32 uPosY, u32 uSizeY);
void GlibSyncFrame(void);

// The graphics processor's viewport transform (host GX layer): origin and
// size in pixels, depth range.
void GXSetViewport(f32 left, f32 top, f32 wd, f32 ht, f32 nearz, f32 farz);

// The error screen (disc errors, fatal save errors).
void LLErrorMessageInit(void);
void LLErrorMessageRenderSetup(void);
void LLErrorMessageRender(const char* const* lines);
void LLErrorMessageRenderTeardown(void);
void LLErrorMessageShutdown(void);
