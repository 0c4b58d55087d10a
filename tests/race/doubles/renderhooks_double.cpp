// The presentation hooks whose subsystems are not built yet, recorded: the
// lens flares' visibility tests. The car models' hooks (level of detail,
// skeletons, lights, shadows) are carobj_double.cpp's.
#include "racedoubles.h"

#include "render/lloptics.h"

void VisTestInit(void) {
    RaceLog("VisTestInit()");
}
void VisTestShutdown(void) {
    RaceLog("VisTestShutdown()");
}
