// The intro fly-through; practice has none.
#include "nflowmodules/nflowmodules.h"
#include "race/pregreen.h"
#include "race/racestate.h"

// Sets up the intro camera fly-through for a race; in practice the start calls the shutdown
// instead, and the stop then skips it.
GS_FLOW_MODULE(FlowModuleRaceCameraFlyThrough, FMRaceCameraFlyThrough, "Race_CameraFlyThrough",
               &FMGameManager)

u8 FlowModuleRaceCameraFlyThrough::GSStart() {
    if (NMRaceTypeIsPractice())
        RaceCameraFlyThroughShutdown();
    else
        RaceCameraFlyThroughInit();
    return 1;
}

u8 FlowModuleRaceCameraFlyThrough::GSStop() {
    if (!NMRaceTypeIsPractice()) RaceCameraFlyThroughShutdown();
    return 1;
}
