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

// The polygon the retrace draws (null: none) and the front end's per-retrace
// update (null: none), while the bar is up.
extern LoadingPoly_t* _LLLoading_pAsyncPoly;
extern void (*_LLLoading_pUpdateCallback)(void);

enum MovieStatusE : s32 {
    MOVIE_STATUS_INVALID = -1,
    MOVIE_STATUS_NOMOVIE = 0,
    MOVIE_STATUS_RUNNING = 1,
    MOVIE_STATUS_ABORT = 2,
    MOVIE_STATUS_SKIPFORWARD = 3,
    MOVIE_STATUS_SKIPBACKWARD = 4,
};
// What stops the playing movie: -1 as it starts; the player keeps playing
// while it is RUNNING or INVALID.
extern s32 eMPCAbortPlayback;
// The player proper; the fourth to seventh arguments are not used. Without
// a buffer it takes 1 MB of its own. A failed allocation, stream or open
// plays nothing.
void MoviePlayMPC(u32 resIndex, const char* fileName, u8 canAbort, u8, void*, void*, void*, void* buffer);
