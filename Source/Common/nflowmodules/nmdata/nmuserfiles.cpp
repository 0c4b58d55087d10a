// The user file (the profile image).
#include "db/dbuserfile.h"
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleUserFilesC, FMUserFiles, "User Files")

u8 FlowModuleUserFilesC::GSStart() {
    DbUserFileInit();
    return 1;
}

u8 FlowModuleUserFilesC::GSStop() {
    DbUserFileShutdown();
    return 1;
}
