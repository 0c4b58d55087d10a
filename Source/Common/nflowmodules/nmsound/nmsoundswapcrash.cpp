// The extra crash bank swap (the bank swap itself does nothing).
#include "nflowman/gsflowman.h"
#include "nflowmodules/nflowmodules.h"
#include "sound/nsndgame.h"

// Requests one bank at the start: the speed-zone bank if that flow group has started, otherwise
// the extra collisions bank. The stop does not swap anything back.
GS_FLOW_MODULE(FlowModuleSoundSwapCrashC, FMSoundSwapCrash, "Sound (SwapCrash)", &FMSound, &FMSoundData,
               &FMSoundGame, &FMSharedMemAnimSound)

u8 FlowModuleSoundSwapCrashC::GSStart() {
    NSndGameSwapBanks(flowManager.IsGroupStarted(FLOW_GROUP_SPEEDZONE) ? NSND_PATCH_BANK_SPEEDZONE
                                                                       : NSND_PATCH_BANK_EXTRA_COLLISIONS,
                      nullptr);
    return 1;
}

u8 FlowModuleSoundSwapCrashC::GSStop() {
    return 1;
}
