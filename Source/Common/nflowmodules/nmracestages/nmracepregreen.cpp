// The pre-green countdown; practice has none.
#include "nflowmodules/nflowmodules.h"
#include "race/pregreen.h"
#include "race/racestate.h"

// Starts the countdown before the green; practice shuts it down at the start and skips that at the
// stop.
GS_FLOW_MODULE(FlowModuleRacePreGreenC, FMRacePreGreen, "Race_PreGreen", &FMGameManager)

u8 FlowModuleRacePreGreenC::GSStart() {
    if (NMRaceTypeIsPractice())
        RacePreGreenShutdown();
    else
        RacePreGreenInit();
    return 1;
}

u8 FlowModuleRacePreGreenC::GSStop() {
    if (!NMRaceTypeIsPractice()) RacePreGreenShutdown();
    return 1;
}

// True for two race types, not one; the camera fly-through asks it too, so both stages drop out
// together.
bool NMRaceTypeIsPractice(void) {
    const RSRaceTypeE type = RSGetRaceType();
    return type == RS_RACETYPE_PRACTICE || type == RS_RACETYPE_QUELLMOOR;
}
