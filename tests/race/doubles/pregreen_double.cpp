// Later race Parts: pre-green countdown and intro fly-through.
#include "race/pregreen.h"
#include "racedoubles.h"

PreGreenStateE ePreGreenCountdownState = PREGREEN_COUNTDOWN_DONE;

void AbortRaceCameraFlyThrough(void) {
    RaceLog("AbortRaceCameraFlyThrough()");
}
u8 RaceCameraFlyThroughCanAbort(void) {
    return 0;
}
