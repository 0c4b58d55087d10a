// The car render modules: the race event's car models, textures and
// materials ("Car(Render)"), each race's car set-up ("Render Logical Car")
// and the car shadows ("Car Shadow").
#include "createacar/BakeableCar.h"
#include "gamemanager/GameManager.h"
#include "nflowmodules/nflowmodules.h"
#include "render/carobj.h"
#include "render/carsdw.h"

GS_FLOW_MODULE(FlowModuleRenderCarC, FMRenderCar, "Car(Render)", &FMRenderTrack, &FMMotionObj)
GS_FLOW_MODULE(FlowModuleRenderLogicalCarC, FMRenderLogicalCar, "Render Logical Car", &FMLogicalCar,
               &FMRenderCar)
GS_FLOW_MODULE(FlowModuleCarShadowC, FMCarShadow, "Car Shadow", &FMRenderTrack, &FMLogicalTrack,
               &FMPhysicalTrack, &FMEffectResource, &FMGameManager)

namespace {
bool s_bBakedCars; // the in-game oven was started for a custom car
}

u8 FlowModuleRenderCarC::GSStart() {
    // A custom car's body is baked while its objects load.
    s_bBakedCars = CarObjFieldHasCustomCar();
    if (s_bBakedCars) BakeableCarC::InitCars(BAKEABLE_MODE_INGAME, 0);
    CarObjInit(GameGetActiveSeries());
    return 1;
}

u8 FlowModuleRenderCarC::GSStop() {
    CarObjShutdown();
    if (s_bBakedCars) BakeableCarC::ShutdownCars();
    s_bBakedCars = false;
    return 1;
}

u8 FlowModuleRenderLogicalCarC::GSStart() {
    CarObjLogicalRenderInit();
    return 1;
}

u8 FlowModuleRenderLogicalCarC::GSStop() {
    CarObjLogicalRenderShutdown();
    return 1;
}

u8 FlowModuleCarShadowC::GSStart() {
    CarSdwInit(GameGetActiveSeries());
    return 1;
}

u8 FlowModuleCarShadowC::GSStop() {
    CarSdwShutdown();
    return 1;
}
