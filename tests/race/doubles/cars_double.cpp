// Cars: the session placements car creation makes.
#include "cars/car.h"
#include "racedoubles.h"

void CarSetPreGreenPositions(void) {
    RaceLog("CarSetPreGreenPositions()");
}
void CarSetSpeedzoneDemoPositions(void) {
    RaceLog("CarSetSpeedzoneDemoPositions()");
}
