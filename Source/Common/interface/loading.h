// The front end's loading screens: the interface's loading movie while a load
// begins, then the native animated bar drawn from the video retrace.
#pragma once

#include "render/llloading.h"
#include "types.h"

enum LoadingStateEnumT : s32 {
    LOADING_IDLE = 0,
    LOADING_COLDBOOT = 1,
    LOADING_INGAME = 2,
    LOADING_FRONTEND = 3,
    LOADING_DEMOTOFE = 4,
    LOADING_RESTART = 5,
    LOADING_ONLINEGAME = 6,
    LOADING_ONLINEINTERFACE = 7,
    LOADING_OFFLINE = 8,
    LOADING_PRECOLDBOOT = 9,
    LOADING_LEGAL_SCREEN = 10,
};

// Set while a loading screen is up: no interface garbage collection then.
extern u8 gLoadingScreenSetup;
// The bar's polygon and its texture frame (the retrace's update moves them).
extern LoadingPoly_t _Loading_LoadingAnimPoly;
extern u8 _Loading_bRenderLoadingBar;

// Starts a loading screen of a kind (1 the main one, 3 back to the front end).
void LoadingBeginLoad(s32 kind);
// The loading movie gives way to the native bar; true.
u8 LoadingUnloadLoadScreen(void);
// Per retrace: the bar's next texture frame, one every five draws.
void LoadingUpdateLoadingBar(void);
void LoadingEndLoad(void);
// Interface frames until the load screen has gone.
void LoadingFlashLoadProcess(void);
u8 LoadingIsComplete(void);
// Always false (clears the loading flag); the flow relies on it.
u8 LoadingIsLoading(void);
void EnableQuickRaceProcess(void);
// Whether the quick race's loading process is running.
u8 QuickRaceProcessActive(void);
// Plays a full-motion movie after asking for an interface collection.
void PlayMovie(u32 movieId, const char* dataFile, u8 abortable);
