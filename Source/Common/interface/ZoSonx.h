// The in-game music feature.
#pragma once

#include "types.h"

// True while the in-game music feature is on.
bool ZoSonxIsEnabled(void);
// The in-game music feature's start and stop, and its song display.
u8 ZoSonxInit(u8 mode);
u8 ZoSonxShutdown(void);
void ZoSonxHide(void);
