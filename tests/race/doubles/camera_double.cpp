// Cameras.
#include "camera/camgame.h"
#include "cars/car.h"
#include "racedoubles.h"
#include "vptmanager.h"

void CameraFlashTakePictures(void) {
    RaceLog("CameraFlashTakePictures()");
}
CamMain_t* CamGameGetCamera(VptManagerVptType vpt) {
    if (vpt == VIEWPORT_TYPE_BOTTOM_RIGHT) return RD().bottomRightCamera;
    return vpt >= 0 && vpt < VIEWPORT_TYPE_MAX ? RD().cameras[vpt] : nullptr;
}
CameraTypeE CamGameGetType(VptManagerVptType vpt) {
    CamMain_t* camera = CamGameGetCamera(vpt);
    return camera ? camera->Type : CAMERATYPE_CHASE;
}
void CamGameChangeType(VptManagerVptType vpt, CameraTypeE type) {
    RaceLog(RaceCall("CamGameChangeType", {vpt, type}));
    if (CamMain_t* camera = CamGameGetCamera(vpt)) camera->Type = type;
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
// Aims by the direction's x and y only: yaw in 24-bit units as x, y, z = 0.
void CamToolTargetTrack(Vec3_t* from, const Vec3_t* to, Orient3_t* angles) {
    RaceLog("CamToolTargetTrack()");
    angles->vx = s32(to->vx - from->vx);
    angles->vy = s32(to->vy - from->vy);
    angles->vz = s32(to->vz - from->vz);
}
void CamMainFollow(CamMain_t* camera, u32 focusType, Car_t* ref, u32 parm) {
    RaceLog(RaceCall("CamMainFollow", {focusType, CarArg(ref), parm}));
    camera->FollowRef = ref;
}
VptManagerVptType VptManagerGetVptFromPlayerId(s32 player) {
    return VptManagerVptType(player < 0 ? 0 : player);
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
u32 VptManagerGetNumVpts(void) {
    return 1;
}
