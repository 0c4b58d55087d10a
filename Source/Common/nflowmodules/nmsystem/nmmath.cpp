// The maths library.
#include "Maths.h"
#include "nflowmodules/nflowmodules.h"

// Initialises the maths library at the start and shuts it down at the stop.
GS_FLOW_MODULE(FlowModuleMathC, FMMath, "Math")

u8 FlowModuleMathC::GSStart() {
    MathInit();
    return 1;
}

u8 FlowModuleMathC::GSStop() {
    MathShutdown();
    return 1;
}
