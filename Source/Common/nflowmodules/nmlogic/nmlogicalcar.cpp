// The cars.
#include "cars/carinit.h"
#include "cars/carphysics.h"
#include "nflowmodules/nflowmodules.h"

GS_FLOW_MODULE(FlowModuleLogicalCarC, FMLogicalCar, "Car(Logical)", &FMRaceMonitor, &FMRenderTrack,
               &FMEventQueue, &FMPhysics)

u8 FlowModuleLogicalCarC::GSStart() {
    CarPhysInit();
    return CarInit();
}

u8 FlowModuleLogicalCarC::GSStop() {
    CarPhysShutdown();
    CarShutdown();
    return 1;
}

u8 FlowModuleLogicalCarC::GSReset() {
    CarPhysShutdown();
    CarPhysInit();
    CarReset();
    return 1;
}
