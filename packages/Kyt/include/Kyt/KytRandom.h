// The runtime's random number generator.
#pragma once

#include "types.h"

// The next 32-bit number of the sequence.
u32 KytRand();
// Restarts the sequence.
void KytSeedRand(u32 uSeed);
