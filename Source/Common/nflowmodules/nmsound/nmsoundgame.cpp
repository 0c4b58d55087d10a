// The in-race sound layer, over every in-race sound family.
#include "nflowmodules/nflowmodules.h"
#include "sound/nsndgame.h"

// Brings up the in-race layer after the logical car and the ten sound modules it lists; wind noise
// is not one of them.
GS_FLOW_MODULE(FlowModuleSoundGameC, FMSoundGame, "Sound (Game)", &FMLogicalCar, &FMSound, &FMSoundData,
               &FMSoundCollision, &FMSoundDamage, &FMSoundDebris, &FMSoundEffects, &FMSoundEngine,
               &FMSoundScrapes, &FMSoundTires, &FMSoundDriverVoiceover)

u8 FlowModuleSoundGameC::GSStart() {
    NSndGameInit();
    return 1;
}

u8 FlowModuleSoundGameC::GSStop() {
    NSndGameShutdown();
    return 1;
}
