// The car, car skin and driver skin resource files.
#include "nflowmodules/nflowmodules.h"
#include "resourceman/resourceman.h"

// Opens three resource files on start and closes the same three on stop, so a file added to one
// function must be added to the other.
GS_FLOW_MODULE(FlowModuleCarResourceC, FMCarResource, "CarResource", &FMResource)

u8 FlowModuleCarResourceC::GSStart() {
    ResManOpenResource(RESFILE_CARDAT);
    ResManOpenResource(RESFILE_CARSKINS);
    ResManOpenResource(RESFILE_DRIVERSKINS);
    return 1;
}

u8 FlowModuleCarResourceC::GSStop() {
    ResManCloseResource(RESFILE_CARDAT);
    ResManCloseResource(RESFILE_CARSKINS);
    ResManCloseResource(RESFILE_DRIVERSKINS);
    return 1;
}
