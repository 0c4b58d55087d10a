// The effect resource file.
#include "nflowmodules/nflowmodules.h"
#include "resourceman/resourceman.h"

// Keeps the effect resource file open while the module runs, relying on FMResource for both
// opening and closing.
GS_FLOW_MODULE(FlowModuleEffectResourceC, FMEffectResource, "EffectResource", &FMResource)

u8 FlowModuleEffectResourceC::GSStart() {
    ResManOpenResource(RESFILE_EFFECT);
    return 1;
}

u8 FlowModuleEffectResourceC::GSStop() {
    ResManCloseResource(RESFILE_EFFECT);
    return 1;
}
