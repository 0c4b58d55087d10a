// The race's event-system stream player and event banks.
#include "Sound.h"
#include "nflowmodules/nflowmodules.h"
#include "sound/nsndgame.h"

// Creates the event streams, then loads two banks, if sound is enabled; declared as excluding the
// front-end and online sets.
static std::array FMSoundData_AntiDependencies = GSModuleList(&FMSoundFrontend, &FMSoundOnline);
GS_FLOW_MODULE_EXCLUDING(FlowModuleSoundDataC, FMSoundData, "Sound (Data)", FMSoundData_AntiDependencies,
                         &FMSound)

u8 FlowModuleSoundDataC::GSStart() {
    if (SndEnabled()) {
        SndYorpCreateStreams(102400, 1);
        NSndLoadYorpBank(NSND_YORP_BANK_PRIMARY, 1);
        NSndLoadYorpBank(NSND_YORP_BANK_MAIN_1PL, 2);
    }
    return 1;
}

u8 FlowModuleSoundDataC::GSStop() {
    // Walks the whole bank range, not just the two loaded above, even if sound was off at the
    // start.
    for (s32 bank = NSND_YORP_BANK_PRIMARY; bank < NSND_YORP_BANK_MAX; bank++)
        NSndUnloadYorpBank(NSndYorpBankE(bank));
    SndYorpDestroyStreams();
    return 1;
}
