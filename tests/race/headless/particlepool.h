// The particle manager's stand-in for the headless race: per kind a fixed
// pool of the particle library's system records, borrowed by the race-event
// handlers and given back when they end a system. Nothing is simulated or
// drawn; what it shows is that the handlers start and end what they borrow.
#pragma once

#include "types.h"

namespace headless {

constexpr s32 kParticlePoolPerKind = 16;

void ParticlePoolStart();
void ParticlePoolStop();

struct ParticlePoolFigures {
    s32 borrowed = 0;  // systems handed out over the race
    s32 refused = 0;   // requests met by an empty pool
    s32 peakInUse = 0; // most systems out at once
    s32 inUse = 0;     // out now
};
ParticlePoolFigures ParticlePoolGetFigures();

} // namespace headless
