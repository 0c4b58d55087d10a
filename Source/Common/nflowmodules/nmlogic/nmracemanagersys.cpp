// The race manager's logic.
#include "eventqueue/eventqueue.h"
#include "nflowmodules/nflowmodules.h"
#include "race/pregreen.h"
#include "race/racemanager.h"
#include "racemon/racemon.h"

// Starts the race manager's logic; the stop drains the event queue, then resets the countdown and
// leaves the race statistics.
GS_FLOW_MODULE(FlowModuleRaceManagerSysC, FMRaceManagerSys, "Race_Manager-Sys", &FMGameManager, &FMAI,
               &FMGlib, &FMGlibRender, &FMRenderTrack, &FMRaceManagerDebris, &FMLogicalCar, &FMRaceMonitor)

u8 FlowModuleRaceManagerSysC::GSStart() {
    RaceManagerLogicInit();
    return 1;
}

u8 FlowModuleRaceManagerSysC::GSStop() {
    // What is still queued is dispatched first.
    EQProcessEvents();
    // Comes after the dispatch, so the last events are handled before the countdown and statistics
    // are reset.
    RacePreGreenResetCountdown();
    RMORaceStatsExit();
    return 1;
}
