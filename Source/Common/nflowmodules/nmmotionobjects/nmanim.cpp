// The character animation system, over the driver animation file.
#include "anim/animintf.h"
#include "nflowman/gsflowman.h"
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleAnimC, FMAnim, "Animation", &FMMotionObj, &FMSharedMemAnimSound)

// The demo race sets the system up as a race does, so its cars carry
// their drivers.
u8 FlowModuleAnimC::GSStart() {
    AnimFileSetup_t setup = {nullptr, 1, 4, 0, 0, 0, 2, nullptr};
    AnimIntfSetupForGame("driveranim.dat", &setup, _AnimIntfOpcodeProcess, _AnimIntfOpcodeSkip,
                         AnimExtnRelocateFile);
    if (!flowManager.IsGroupStarted(FLOW_GROUP_RACE)) AnimIntfLoadStandard();
    return 1;
}

u8 FlowModuleAnimC::GSStop() {
    AnimIntfUnloadAll();
    AnimIntfShutdownAfterGame();
    return 1;
}
