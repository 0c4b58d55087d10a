// The track render's neighbours, recorded or set by the tests.
#pragma once

#include "TMRender.h"
#include "types.h"

extern s32 g_PrimaryOwner, g_SecondaryOwner;
extern u32 g_MusicCalls;
extern TMViewport_t g_EngineVpt[4]; // VptParmGetIdx answers these (null past 3)
extern void* g_NamedFile[16];       // ResManGetResource answers these
extern s32 g_GlowRefCount;          // the lens flares' light-glow users
