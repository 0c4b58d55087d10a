// The in-game music feature.
#pragma once

#include "types.h"

// True while the in-game music feature is on.
bool ZoSonxIsEnabled(void);
