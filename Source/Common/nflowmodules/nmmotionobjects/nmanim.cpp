// The character animation system, over the driver animation file.
#include "anim/animintf.h"
#include "nflowman/gsflowman.h"
#include "nflowmodules/nflowmodules.h"
#include "race/racestate.h"

GS_FLOW_MODULE(FlowModuleAnimC, FMAnim, "Animation", &FMMotionObj, &FMSharedMemAnimSound)

namespace {

// A demonstration race animates nothing of its own.
bool InDemo() {
    return flowManager.IsGroupStarted(FLOW_GROUP_RACE) && RSRaceTypeIsDemo();
}

} // namespace

u8 FlowModuleAnimC::GSStart() {
    if (InDemo()) return 1;
    AnimFileSetup_t setup = {nullptr, 1, 4, 0, 0, 0, 2, nullptr};
    AnimIntfSetupForGame("driveranim.dat", &setup, _AnimIntfOpcodeProcess, _AnimIntfOpcodeSkip,
                         AnimExtnRelocateFile);
    if (!flowManager.IsGroupStarted(FLOW_GROUP_RACE)) AnimIntfLoadStandard();
    return 1;
}

u8 FlowModuleAnimC::GSStop() {
    if (InDemo()) return 1;
    AnimIntfUnloadAll();
    AnimIntfShutdownAfterGame();
    return 1;
}
