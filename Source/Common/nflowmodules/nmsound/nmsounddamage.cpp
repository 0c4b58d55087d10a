// Damage sounds.
#include "nflowmodules/nflowmodules.h"
#include "sound/nsndgame.h"

// Brings the damage sounds up over the main sound module and takes them down at the stop.
GS_FLOW_MODULE(FlowModuleSoundDamageC, FMSoundDamage, "Sound (Damage)", &FMSound)

u8 FlowModuleSoundDamageC::GSStart() {
    NSndDamageInit();
    return 1;
}

u8 FlowModuleSoundDamageC::GSStop() {
    NSndDamageShutdown();
    return 1;
}
