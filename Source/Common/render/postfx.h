// The calls the race flow and the race frame make into the post effects,
// the speed lines, the particle pass and the fog (library effects).
#pragma once

#include "Viewport.h"
#include "types.h"

void LLBloomBufferInit(void);
void LLBloomBufferShutdown(void);
// The post pass after the frame's viewports (edge blur, bloom, blur).
void LLBloomBufferRender(u32 uVptCount);
// The radial blur's first step, at the start of a one-viewport frame.
void LLMotionBlurRadialBlur(void);
void LLMotBlurInit(void);
void LLMotBlurShutdown(void);
void ShimmerInit(void);
void ShimmerShutdown(void);
void SenseOfSpeedInit(void);
void SenseOfSpeedShutdown(void);
// The speed lines of a viewport type, queued as 2D quads.
void SenseOfSpeedRender(s32 vptType);
void LLFogEnable(u8 enable);
void LLFogUpdatePerViewport(const VptViewportHdr_t* vpt);
