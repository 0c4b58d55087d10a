// Particles.
#include "racedoubles.h"
#include "render/particles.h"

void ParticlesUpdateAll(s32 ticks) {
    RaceLog(RaceCall("ParticlesUpdateAll", {ticks}));
}
