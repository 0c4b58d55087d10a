// The car render objects' neighbours for race tests that do not link the
// car renderer: the visibility, ghost and forced-detail bits as the real
// ones set them, the car skeleton and lights, and the moving-object shadow
// hooks of the car shadows.
#include "cars/car.h"
#include "racedoubles.h"
#include "render/carobj.h"

// Car render objects: the two bits, as the real ones set them.
void CarObjSetVisibility(Car_t* car, u8 on) {
    RaceLog(RaceCall("CarObjSetVisibility", {CarArg(car), on}));
    car->render.flags =
        on ? (car->render.flags | CAROBJ_FLAG_VISIBLE) : (car->render.flags & ~CAROBJ_FLAG_VISIBLE);
}
u8 CarObjGetVisibility(const Car_t* car) {
    return (car->render.flags & CAROBJ_FLAG_VISIBLE) ? 1 : 0;
}
void CarObjSetGhost(Car_t* car, u8 on) {
    RaceLog(RaceCall("CarObjSetGhost", {CarArg(car), on}));
    car->render.flags =
        on ? (car->render.flags | CAROBJ_FLAG_GHOST) : (car->render.flags & ~CAROBJ_FLAG_GHOST);
}

void CarObjSetForceHiLod(Car_t* car, u8 force) {
    RaceLog(RaceCall("CarObjSetForceHiLod", {CarArg(car), force}));
}

TMSkeleton_t* CarObjGetSkeletonModel(const Car_t* car) {
    return car ? RD().carSkeleton : nullptr;
}
void _LLCarObjBindCarSpecifcLights(const Car_t* car) {
    RaceLog(RaceCall("BindCarLights", {CarArg(car)}));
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
