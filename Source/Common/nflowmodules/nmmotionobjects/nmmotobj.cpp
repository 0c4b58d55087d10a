// The motion-object layer.
#include "Char.h"
#include "nflowmodules/nflowmodules.h"

// Starts and stops the motion-object layer, with the shadow module as its one listed dependency.
GS_FLOW_MODULE(FlowModuleMotionObjC, FMMotionObj, "MotionObject(Motion)", &FMDMShadow)

u8 FlowModuleMotionObjC::GSStart() {
    LLMotObjInit();
    return 1;
}

u8 FlowModuleMotionObjC::GSStop() {
    LLMotObjShutdown();
    return 1;
}
