// The race viewports: one per local player with its game camera on the
// player's car, and with three players a fourth quarter on the car the race
// manager focuses on.
#include "camera/camgame.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "nflowmodules/nflowmodules.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "race/track.h"
#include "render/RaceRender.h"
#include "vptmanager.h"

namespace {
VptViewportHdr_t* pPlrViewport[4] = {};
f32 s_fSavedFarPlane = 0.0f;
std::array FMRaceVpt_AntiDependencies = GSModuleList(&FMDemoCameraVpt);

// Opens, adds and starts the viewport of a type; its camera, or null.
CamMain_t* OpenWithCamera(s32 entry, VptManagerVptType type) {
    pPlrViewport[entry] = VptManagerInitViewport(type);
    VptManagerAddViewport(pPlrViewport[entry], type);
    CamGameStart(pPlrViewport[entry], type);
    return CamGameGetCamera(type);
}

void Close(s32 entry, VptManagerVptType type) {
    CamGameShutdown(type);
    if (!pPlrViewport[entry]) return;
    VptManagerRemoveViewport(pPlrViewport[entry]);
    VptClose(pPlrViewport[entry]);
    pPlrViewport[entry] = nullptr;
}
} // namespace

GS_FLOW_MODULE_EXCLUDING(FlowModuleRaceVptC, FMRaceVpt, "RaceVpt", FMRaceVpt_AntiDependencies,
                         &FMLogicalTrack, &FMPhysicalTrack, &FMLogicalCar, &FMDemoCamera)

u8 FlowModuleRaceVptC::GSStart() {
    RaceRender::CreateInstance();
    s_fSavedFarPlane = CamGameGetFarPlane();
    CamGameSetFarPlane(CamGameGetDefaultFarPlaneForTrack(TrackGetTrackID()));
    const s32 players = GameGetNumPlayersLocal();
    for (s32 i = 0; i < players && i < 4; i++) {
        const VptManagerVptType t = VptManagerGetDefaultVptForPlayerId(i);
        if (!OpenWithCamera(i, t)) continue;
        CamGameLoadDBDefaults(i);
        // The saved type may have replaced the camera.
        if (CamMain_t* camera = CamGameGetCamera(t)) {
            CamMainFollow(camera, CAMMAIN_FOCUSTYPE_CAR, gPlayerCars[i], 0);
            CamMainWarpToDest(camera);
        }
    }
    if (players == 3 && OpenWithCamera(3, VIEWPORT_TYPE_BOTTOM_RIGHT)) {
        CamGameLoadDBDefaults(1);
        CamGameChangeType(VIEWPORT_TYPE_BOTTOM_RIGHT, CAMERATYPE_CHASE);
        if (CamMain_t* camera = CamGameGetCamera(VIEWPORT_TYPE_BOTTOM_RIGHT)) {
            CamMainFollow(camera, CAMMAIN_FOCUSTYPE_CAR, RaceManagerGetCarToFocusOn(), 0);
            CamMainWarpToDest(camera);
        }
    }
    // A demo race's start found no camera: it films the leader from here.
    RaceLogicDemoCameraStart();
    return 1;
}

u8 FlowModuleRaceVptC::GSStop() {
    const s32 players = GameGetNumPlayersLocal();
    for (s32 i = 0; i < players && i < 4; i++)
        Close(i, VptManagerGetDefaultVptForPlayerId(i));
    if (players == 3) Close(3, VptManagerGetDefaultVptForPlayerId(3));
    CamGameSetFarPlane(s_fSavedFarPlane);
    RaceRender::DestroyInstance();
    return 1;
}
