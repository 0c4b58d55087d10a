// Recording doubles of the game cameras for the game flow's tests, which
// keep the cameras out (the headless race links the real ones): each call
// appends "name(args)" to the race doubles' ordered log.
#include "support.h"

#include "camera/camgame.h"
#include "cars/car.h"
#include "racedoubles.h"

using gf::D;

// The game's camera types with their sizes, all free-floating: the
// interface's host creates its camera of type 0 through this table.
namespace {
CamDef_t s_freeFloat = {CamFreeFloatAdd, CamFreeFloatDelete, CamFreeFloatUpdate};
} // namespace
CamDescrip_t CamType_CameraList[CAMTYPE_NUM] = {
    {&s_freeFloat, sizeof(CamFreeFloat_t), nullptr},
    {&s_freeFloat, sizeof(CamFreeFloat_t), nullptr},
    {&s_freeFloat, sizeof(CamMain_t), nullptr},
};

void CamGameProcess(void) {
    RaceLog("CamGameProcess()");
}
f32 CamGameGetFarPlane(void) {
    return D().farPlane;
}
CameraTypeE CamGameGetType(VptManagerVptType) {
    return CAMERATYPE_CHASE;
}
CamMain_t* CamGameGetCamera(VptManagerVptType) {
    return nullptr;
}
void CamGameChangeType(VptManagerVptType vpt, CameraTypeE type) {
    RaceLog(RaceCall("CamGameChangeType", {vpt, type}));
}
void CamMainFollow(CamMain_t*, u32 focusType, Car_t* ref, u32 parm) {
    RaceLog(RaceCall("CamMainFollow", {focusType, CarArg(ref), parm}));
}
// A listener's camera for the sound: 20 feet behind and 6 feet above the
// followed car, looking along its heading; distances heard as they are.
void CamMainGetPosition(CamMain_t* camera, Vec3_t* pos) {
    *pos = {0, 0, 0};
    const Car_t* car = camera ? camera->FollowRef : nullptr;
    if (!car || !car->pPhysObj) return;
    const PhysObj_t& p = *car->pPhysObj;
    pos->vx = p.ObjPositionCopy.vx - 20 * p.ForwardDirCopy.vx + 6 * p.UpDirCopy.vx;
    pos->vy = p.ObjPositionCopy.vy - 20 * p.ForwardDirCopy.vy + 6 * p.UpDirCopy.vy;
    pos->vz = p.ObjPositionCopy.vz - 20 * p.ForwardDirCopy.vz + 6 * p.UpDirCopy.vz;
}
void CamMainGetAngle(CamMain_t* camera, Orient3_t* angle) {
    *angle = {0, 0, 0};
    const Car_t* car = camera ? camera->FollowRef : nullptr;
    if (car && car->pPhysObj) angle->vz = car->pPhysObj->ang.vz;
}
f32 CamMainGetPercievedDistanceScale(CamMain_t*) {
    return 1.0f;
}
u32 CamMainGetFocusType(CamMain_t* camera) {
    return camera && camera->FollowRef ? CAMMAIN_FOCUSTYPE_CAR : CAMMAIN_FOCUSTYPE_NONE;
}
void* CamMainGetFocusRef(CamMain_t* camera) {
    return camera ? camera->FollowRef : nullptr;
}
void CamMainMsg(CamMain_t*, CamMainMsg_t msg, void*) {
    RaceLog(RaceCall("CamMainMsg", {msg}));
}
void CamDemoDirectorForceTargets(CamMain_t*, Car_t* first, Car_t* second) {
    RaceLog(RaceCall("CamDemoDirectorForceTargets", {CarArg(first), CarArg(second)}));
}
void CamDemoDirectorForceCamera(CamMain_t*, s32 id) {
    RaceLog(RaceCall("CamDemoDirectorForceCamera", {id}));
}
f32 CamToolTargetTrack(Vec3_t*, const Vec3_t*, Orient3_t* angles) {
    *angles = Orient3_t{};
    return 0.0f;
}

void CamGameSetFarPlane(f32 farPlane) {
    D().farPlane = farPlane;
}
f32 CamGameGetDefaultFarPlaneForTrack(s32) {
    return 10000.0f;
}
void CamGameStart(VptViewportHdr_t*, VptManagerVptType vpt) {
    RaceLog(RaceCall("CamGameStart", {vpt}));
}
void CamGameShutdown(VptManagerVptType vpt) {
    RaceLog(RaceCall("CamGameShutdown", {vpt}));
}
void CamGameLoadDBDefaults(s32 player) {
    RaceLog(RaceCall("CamGameLoadDBDefaults", {player}));
}
void CamMainWarpToDest(CamMain_t*) {
    RaceLog("CamMainWarpToDest()");
}
void CamMainSetOffset(CamMain_t*, const void*) {}
void CamMainSetAngle(CamMain_t*, const void*, u32) {}
void CamFloatSetFreeLookText(void) {}
void CamDemoInitDemoCam(void) {
    RaceLog("CamDemoInitDemoCam()");
}
void CamDemoShutdownDemoCam(void) {
    RaceLog("CamDemoShutdownDemoCam()");
}
void CamDemoDirectorInvalidatePreviousCamera(CamMain_t*) {
    RaceLog("CamDemoDirectorInvalidatePreviousCamera()");
}
