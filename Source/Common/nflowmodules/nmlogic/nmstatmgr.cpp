// The stat manager.
#include "nflowmodules/nflowmodules.h"
#include "unlock/unlock.h"

// Starts and stops the stat manager, with the database module as its one listed dependency.
GS_FLOW_MODULE(FlowModuleStatMgrC, FMStatMgr, "Stat Manager", &FMDB)

u8 FlowModuleStatMgrC::GSStart() {
    StatMgrInit();
    return 1;
}

u8 FlowModuleStatMgrC::GSStop() {
    StatMgrShutdown();
    return 1;
}
