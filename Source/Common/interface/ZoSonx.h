// The in-game music feature: its switch, and its ticker in the movies.
#pragma once

#include "types.h"

struct ZoSonx_t {
    u8 bInitialized;
    u8 bEnabled;
};
extern ZoSonx_t ZoSonxInfo;

void ZoSonxInit(u8 enabled);
void ZoSonxShutdown(void);
// True while the in-game music feature is on.
bool ZoSonxIsEnabled(void);
// Hides the feature's ticker in the movies.
void ZoSonxHide(void);
