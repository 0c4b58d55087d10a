// What the race doubles' log resets beside the particle double: the session
// runs the real particle manager, so there is nothing of it to reset.
#include "racedoubles.h"

void ParticleDoublesReset() {}
