// The database constants.
#include "db/dbconst.h"
#include "nflowmodules/nflowmodules.h"

// Sets up the database constants once FMDB and FMSort are there, and releases them on stop.
GS_FLOW_MODULE(FlowModuleDBConstC, FMDBConst, "DB Constants", &FMDB, &FMSort)

u8 FlowModuleDBConstC::GSStart() {
    DBCInit();
    return 1;
}

u8 FlowModuleDBConstC::GSStop() {
    DBCShutdown();
    return 1;
}
