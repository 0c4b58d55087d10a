// The game's shader libraries: "stock" (the engine's), "common", "car" and
// "trackshaders", built in this order when the graphics module starts.
#pragma once

#include "TMRender.h"

void ShadersInit(void);
void ShadersShutdown(void);

void CommonShInit(void);
void CommonShShutdown(void);
void CarShInit(void);
void CarShShutdown(void);
void TrackShInit(void);
void TrackShShutdown(void);

// Shared set-up steps of the libraries.
namespace shaders {
// Colour and alpha op of a stage: add, no bias, clamp.
void StageOps(GXTevStageID stage, GXTevScale colourScale, GXTevScale alphaScale, GXTevRegID out = GX_TEVPREV);
void ColourIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d);
void AlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d);
// Unlit channel: its output is its material colour.
void Unlit(GXChannelID chan, GXColorSrc mat);
void Lit(GXChannelID chan, GXColorSrc amb, GXColorSrc mat, u32 lights, GXDiffuseFn diff, GXAttnFn attn);
} // namespace shaders
