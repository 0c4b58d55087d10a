// Objects: room for 15 object types.
#include "Object.h"
#include "nflowmodules/nflowmodules.h"

// Initialises the object system with a fixed capacity and shuts it down on stop.
GS_FLOW_MODULE(FlowModuleObjectC, FMObject, "Object")

u8 FlowModuleObjectC::GSStart() {
    ObjInit(15);
    return 1;
}

u8 FlowModuleObjectC::GSStop() {
    ObjShutdown();
    return 1;
}
