// The game clock.
#include "System.h"
#include "gametime/gametime.h"
#include "nflowmodules/nflowmodules.h"

// Starts game time, then the real-time clock; the stop shuts down game time alone.
GS_FLOW_MODULE(FlowModuleTimeC, FMTime, "Time")

u8 FlowModuleTimeC::GSStart() {
    TIMEInit();
    SysInitRealTimeClock();
    return 1;
}

u8 FlowModuleTimeC::GSStop() {
    TIMEShutdown();
    return 1;
}
