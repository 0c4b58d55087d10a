// The oscilloscope.
#include "nflowmodules/nflowmodules.h"
#include "race/sharedraft.h"

// Runs the oscilloscope between start and stop, with the graphics library module listed before it.
GS_FLOW_MODULE(FlowModuleOscilloscopeC, FMOscilloscope, "Oscilloscope", &FMGlib)

u8 FlowModuleOscilloscopeC::GSStart() {
    OscInit();
    return 1;
}

u8 FlowModuleOscilloscopeC::GSStop() {
    OscShutdown();
    return 1;
}
