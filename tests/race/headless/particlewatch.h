// The headless race's view of the real particle manager, which the race
// stages start: watched once per frame while the cars are up, how many
// systems the library has running at most, and whether a pool ever lent
// more systems than it holds.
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
