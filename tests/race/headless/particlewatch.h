// The headless race's view of the real particle manager: started and
// stopped beside the cars with the marks (no flow
// module starts them yet), and watched once
// per frame: how many systems the library has running at most, and whether
// a pool ever lent more systems than it holds.
#pragma once

#include "types.h"

namespace headless {

void ParticleWatchStart();
void ParticleWatchStop();
void ParticleWatchFrame();

struct ParticleWatchFigures {
    s32 peak = 0;      // most systems active in one frame
    s32 poolsOver = 0; // frames in which a pool lent more than it holds
};
ParticleWatchFigures ParticleWatchGetFigures();

} // namespace headless
