// The front end's loading screens.
#pragma once

#include "types.h"

// Starts a loading screen of a kind (1 the main one, 3 back to the front end).
void LoadingBeginLoad(s32 kind);
void LoadingEndLoad(void);
// Interface frames until the load screen has gone.
void LoadingFlashLoadProcess(void);
u8 LoadingIsComplete(void);
u8 LoadingIsLoading(void);
// Whether the quick race's loading process is running.
u8 QuickRaceProcessActive(void);
