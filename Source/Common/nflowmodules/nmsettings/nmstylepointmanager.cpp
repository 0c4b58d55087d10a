// The achievement manager.
#include "nflowmodules/nflowmodules.h"
#include "stylepoints/StylePointsManager.h"

// Ties the life of StylePointsManagerC to this module: created at the start, destroyed at the
// stop, no dependencies listed.
GS_FLOW_MODULE(FlowModuleStylePointManagerC, FMStylePointManager, "StylePointsManager")

u8 FlowModuleStylePointManagerC::GSStart() {
    StylePointsManagerC::Create();
    return 1;
}

u8 FlowModuleStylePointManagerC::GSStop() {
    StylePointsManagerC::Destroy();
    return 1;
}
