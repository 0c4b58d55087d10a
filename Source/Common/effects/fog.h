// The track's distance fog (see lleffects/llfog.cpp).
#pragma once

#include "Viewport.h"
#include "gx.h"
#include "types.h"

struct FogOptions_t {
    f32 fDensity; // read, not used
    f32 fStartZ;
    f32 fEndZ;
    u8 uColorRed, uColorGreen, uColorBlue;
    u8 bEnabled; // the track has fog
    u8 bInitialized;
    u16 uRenderTrackID; // the track the values belong to
};

extern FogOptions_t _fogOptions;
extern u8 _LLFog_bEnabled; // fog on now
extern GXFogAdjTable _LLFog_gxFogTable;

// Fog on or off for the next passes (only where the track has fog).
void LLFogEnable(u8 enable);
// The range adjustment for a viewport's width and projection while fog is on.
void LLFogUpdatePerViewport(const VptViewportHdr_t* vpt);
