// The game's random stream and game sound's, seeded from the maths library.
#include "Maths.h"
#include "mathbasic/random.h"
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleRandC, FMRand, "Rand", &FMTime)

u8 FlowModuleRandC::GSStart() {
    InitRand(MathGetRandomSeed());
    InitSoundRand(MathGetRandomSeed());
    return 1;
}

u8 FlowModuleRandC::GSStop() {
    DeInitSoundRand();
    DeInitRand();
    return 1;
}
