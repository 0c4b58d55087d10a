// The region the driver animations and swapped sound banks share.
#include "SharedMem/SharedMem.h"
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleSharedMemAnimSoundC, FMSharedMemAnimSound, "SharedMemAnimSound", &FMSharedMem)

u8 FlowModuleSharedMemAnimSoundC::GSStart() {
    SharedMemInitMem(SharedMemE(0), 597000);
    return 1;
}

u8 FlowModuleSharedMemAnimSoundC::GSStop() {
    SharedMemShutdownMem(SharedMemE(0));
    return 1;
}
