// The race monitor and the interval manager.
#include "nflowmodules/nflowmodules.h"
#include "racemon/RTIntervalMgr.h"
#include "racemon/racemon.h"

// Starts the race monitor and then the interval manager, and stops them in reverse, so the
// interval manager is gone before the monitor.
GS_FLOW_MODULE(FlowModuleRaceMonitorC, FMRaceMonitor, "Race Monitor", &FMGameManager, &FMStatMgr,
               &FMStylePointMonitor)

u8 FlowModuleRaceMonitorC::GSStart() {
    RMOInit();
    RTIntervalMgrC::Create();
    return 1;
}

u8 FlowModuleRaceMonitorC::GSStop() {
    RTIntervalMgrC::Destroy();
    RMOShutdown();
    return 1;
}
