// Host layer of the remote data library: only its initialisation is called.
#pragma once

#include "types.h"

void KPADInit(void);
bool KPADHostIsInitialized(void); // host only
