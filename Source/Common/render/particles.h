// The particle manager's per-frame update.
#pragma once

#include "types.h"

// Advances every active particle system by the ticks run.
void ParticlesUpdateAll(s32 ticks);
