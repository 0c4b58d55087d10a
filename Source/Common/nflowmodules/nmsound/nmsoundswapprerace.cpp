// The pre-race bank swap (the bank swap itself does nothing).
#include "nflowmodules/nflowmodules.h"
#include "sound/nsndgame.h"

GS_FLOW_MODULE(FlowModuleSoundSwapPreRaceC, FMSoundSwapPreRace, "Sound (SwapPreRace)", &FMSound, &FMSoundData,
               &FMSoundGame, &FMSharedMemAnimSound)

u8 FlowModuleSoundSwapPreRaceC::GSStart() {
    NSndGameSwapBanks(NSND_PATCH_BANK_PREPOSTRACE, nullptr);
    return 1;
}

u8 FlowModuleSoundSwapPreRaceC::GSStop() {
    return 1;
}
