// Cameras.
#include "camera/camgame.h"
#include "racedoubles.h"
#include "vptmanager.h"

// Serves cameras and viewports from the objects a test has put in RD(). The type functions find
// their camera through CamGameGetCamera, while the CamMain functions work on the pointer they are
// handed. Setters write straight into the camera's fields, and commands such as warping or
// directing are only logged.
void CameraFlashTakePictures(void) {
    RaceLog("CameraFlashTakePictures()");
}
CamMain_t* CamGameGetCamera(VptManagerVptType vpt) {
    // This viewport has its own field in RD(), so it must be picked out before the array lookup
    // below. Other values outside the range give null.
    if (vpt == VIEWPORT_TYPE_BOTTOM_RIGHT) return RD().bottomRightCamera;
    return vpt >= 0 && vpt < VIEWPORT_TYPE_MAX ? RD().cameras[vpt] : nullptr;
}
CamDemo_t* CamGameGetDemo(CamMain_t*) {
    return RD().demo;
}
CameraTypeE CamGameGetType(VptManagerVptType vpt) {
    CamMain_t* camera = CamGameGetCamera(vpt);
    // With no camera set for the viewport, callers get the chase type instead of a null
    // dereference.
    return camera ? camera->Type : CAMERATYPE_CHASE;
}
void CamGameChangeType(VptManagerVptType vpt, CameraTypeE type) {
    // Logged before the lookup, so the request shows up even when the viewport has no camera to
    // change.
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
f32 CamToolTargetTrack(Vec3_t* from, const Vec3_t* to, Orient3_t* angles) {
    RaceLog("CamToolTargetTrack()");
    // The slots hold plain coordinate differences, cut toward zero by the cast: from x = 1 to x =
    // 4.5 stores 3.
    angles->vx = s32(to->vx - from->vx);
    angles->vy = s32(to->vy - from->vy);
    angles->vz = s32(to->vz - from->vz);
    return 0.0f;
}
void CamMainFollow(CamMain_t* camera, u32 focusType, Car_t* ref, u32 parm) {
    RaceLog(RaceCall("CamMainFollow", {focusType, CarArg(ref), parm}));
    // The camera must not be null here, unlike in CamMainMsg, which ignores its camera.
    camera->FollowRef = ref;
}
VptManagerVptType VptManagerGetVptFromPlayerId(s32 player) {
    // Negative ids fall back to viewport 0; others convert directly, so player 2 gives viewport
    // value 2. There is no upper limit here, but CamGameGetCamera and VptManagerGetParms check the
    // range themselves.
    return VptManagerVptType(player < 0 ? 0 : player);
}
u32 VptManagerGetNumVpts(void) {
    return 1;
}
VptManagerVptType VptManagerGetDefaultVptForPlayerId(s32 player) {
    return VptManagerGetVptFromPlayerId(player);
}
// The viewport rectangles, full screen, halves and quarters.
const VptManagerParms_t* VptManagerGetParms(VptManagerVptType type) {
    // Indexed by the viewport type's value, so the rows must stay in the enum's order. Being
    // static, a returned pointer stays valid after the call.
    static const VptManagerParms_t parms[VIEWPORT_TYPE_MAX] = {
        {0, 0, 1, 1, 0},          {0, 0, 1, 0.5f, 0},       {0, 0.5f, 1, 0.5f, 0},      {0, 0, 0.5f, 0.5f, 0},
        {0.5f, 0, 0.5f, 0.5f, 0}, {0, 0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 0.5f, 0}};
    return (type >= 0 && type < VIEWPORT_TYPE_MAX) ? &parms[type] : nullptr;
}
void CamMainGetPosition(CamMain_t* camera, Vec3_t* pos) {
    *pos = camera->BaseCam.Free.CamHeader.ObjHdr.Pos;
}
void CamMainSetOffset(CamMain_t* camera, const void* data) {
    // The untyped pointer must lead to a Vec3_t.
    camera->PosDelta = *static_cast<const Vec3_t*>(data);
}
void CamMainSetAngle(CamMain_t* camera, const void* data, u32 mode) {
    RaceLog(RaceCall("CamMainSetAngle", {mode}));
    // Read as three consecutive s32 values whatever the mode is; the mode only reaches the log.
    const s32* a = static_cast<const s32*>(data);
    camera->AngDelta.Ang3 = {a[0], a[1], a[2]};
}
void CamMainWarpToDest(CamMain_t*) {
    RaceLog("CamMainWarpToDest()");
}
void CamFloatSetFreeLookText(void) {
    RaceLog("CamFloatSetFreeLookText()");
}
