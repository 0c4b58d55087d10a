// Shared memory regions.
#include "SharedMem/SharedMem.h"
#include "nflowmodules/nflowmodules.h"

// Opens the shared memory system at the start; FMSharedMemAnimSound reserves its region on top.
GS_FLOW_MODULE(FlowModuleSharedMemC, FMSharedMem, "SharedMem")

u8 FlowModuleSharedMemC::GSStart() {
    SharedMemInit();
    return 1;
}

u8 FlowModuleSharedMemC::GSStop() {
    SharedMemShutdown();
    return 1;
}
