// The sense of speed: its switches and per-frame update, logged.
#include "racedoubles.h"

#include "render/senseofspeed.h"

void SenseOfSpeedDisable(void) {
    RaceLog("SenseOfSpeedDisable()");
}
void SenseOfSpeedEnable(void) {
    RaceLog("SenseOfSpeedEnable()");
}
void SenseOfSpeedUpdate(void) {
    RaceLog("SenseOfSpeedUpdate()");
}
