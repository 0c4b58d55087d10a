// The race renderer's half of the optics: per-texture set-up, texture load
// and release, the conversions of element and effect values for drawing,
// each viewport's draw list, and the visibility test service.
#pragma once

#include "types.h"

struct OpticsResource_T;
struct OpticsElement_T;
struct OpticalEffect_T;

void LLOpticsInitRes(OpticsResource_T* res);
void LLOpticsLoadTexture(OpticsResource_T* res);
void LLOpticsReleaseTexture(OpticsResource_T* res);
void LLOpticsShutdown(OpticsResource_T* res);
void LLOpticsSetElementParms(OpticsElement_T* element);
void LLOpticsSetEffectParms(OpticalEffect_T* effect);
void LLOpticsAddEffect(OpticalEffect_T* effect, u32 vpt);
// A viewport type's screen offset (pixels) and scale (share of the screen);
// nothing calls it, as the race frame draws no flares.
void _LLOpticsSetupCoordAdjVars(s32 vptType, f32* xOffset, f32* yOffset, f32* xScale, f32* yScale);
void VisTestInit(void);
void VisTestShutdown(void);
