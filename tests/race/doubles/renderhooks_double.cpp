// The presentation hooks whose subsystems are not built yet, recorded: the car
// models' level of detail, skeletons and lights, the lens flares' visibility
// tests and the moving objects' shadows (the track's daylight height is
// RD().dayLightHeight).
#include "racedoubles.h"

#include "lltrack/LLTrack.h"
#include "render/carobj.h"
#include "render/llsky.h"
#include "render/lloptics.h"

void CarObjSetForceHiLod(Car_t* car, u8 force) {
    RaceLog(RaceCall("CarObjSetForceHiLod", {CarArg(car), force}));
}
TMSkeleton_t* CarObjGetSkeletonModel(const Car_t* car) {
    return car ? RD().carSkeleton : nullptr;
}
void _LLCarObjBindCarSpecifcLights(const Car_t* car) {
    RaceLog(RaceCall("BindCarLights", {CarArg(car)}));
}
void VisTestInit(void) {
    RaceLog("VisTestInit()");
}
void VisTestShutdown(void) {
    RaceLog("VisTestShutdown()");
}
void LLDMShadowInit(void) {
    RaceLog("LLDMShadowInit()");
}
void LLDMShadowShutdown(void) {
    RaceLog("LLDMShadowShutdown()");
}
void SdwCalcDayDBParms(f32* pDayLightHeight) {
    *pDayLightHeight = RD().dayLightHeight;
}
