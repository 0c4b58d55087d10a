// Cars: the per-tick car update.
#include "cars/carphysics.h"
#include "racedoubles.h"

void UpdateCars(u32 ticks) {
    RaceLog(RaceCall("UpdateCars", {ticks}));
}
void CarSetPreGreenPositions(void) {
    RaceLog("CarSetPreGreenPositions()");
}
void CarSetSpeedzoneDemoPositions(void) {
    RaceLog("CarSetSpeedzoneDemoPositions()");
}
