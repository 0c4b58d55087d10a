// The native loading screen drawn from the video retrace while the main
// thread loads, and full-motion movie playback.
#pragma once

#include "Vector.h"
#include "types.h"

struct AnimTexObj_t;
struct TexTypeHdr_t;

struct LoadingColorT {
    u8 r, g, b, a;
};

struct LLTextureT {
    TexTypeHdr_t* pTexture;
    void* pClut;
};

// One polygon drawn over the last copied frame, in the 608 x 456 space.
struct LoadingPoly_t {
    iVec2T Verts[4];
    Vec2_t TexCoords[4];
    LoadingColorT Color;
    LLTextureT Texture;
    AnimTexObj_t* pAnimTexObj;
};

void LLLoadingInit(void);
void LLLoadingShutdown(void);
// Draws the polygon at every retrace, after the caller's update of it.
void LLLoadingBeginLoadingBar(LoadingPoly_t* poly);
// Returns once the polygon is no longer drawn.
void LLLoadingEndLoadingBar(void);
// Plays a movie of a movie data file to its end or until aborted.
void LLPlayMovie(u32 resIndex, const char* fileName, u8 canAbort);
