// The cars.
#include "cars/car.h"
#include "cars/carinit.h"
#include "cars/carphysics.h"
#include "nflowmodules/nflowmodules.h"
#include "render/particles.h"

GS_FLOW_MODULE(FlowModuleLogicalCarC, FMLogicalCar, "Car(Logical)", &FMRaceMonitor, &FMRenderTrack,
               &FMEventQueue, &FMPhysics, &FMAnim)

u8 FlowModuleLogicalCarC::GSStart() {
    CarPhysInit();
    return CarInit();
}

u8 FlowModuleLogicalCarC::GSStop() {
    // The particle manager may run on into the next stage: it lets go of the
    // cars before their records are freed.
    for (Car_t& car : cars)
        if (car.pPhysObj) ParticlesCarGone(&car);
    CarPhysShutdown();
    CarShutdown();
    return 1;
}

u8 FlowModuleLogicalCarC::GSReset() {
    // A module no stage holds has nothing to reset (and must not start).
    if (!IsStarted()) return 1;
    CarPhysShutdown();
    CarPhysInit();
    CarReset();
    return 1;
}
