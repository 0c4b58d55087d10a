// Cameras.
#include "camera/camgame.h"
#include "racedoubles.h"
#include "vptmanager.h"

void CameraFlashTakePictures(void) {
    RaceLog("CameraFlashTakePictures()");
}
CameraTypeE CamGameGetType(VptManagerVptType) {
    return CAMERATYPE_CHASE;
}
CamMain_t* CamGameGetCamera(VptManagerVptType vpt) {
    return vpt == VIEWPORT_TYPE_BOTTOM_RIGHT ? RD().bottomRightCamera : nullptr;
}
void CamMainFollow(CamMain_t* camera, u32 focusType, Car_t* ref, u32 parm) {
    RaceLog(RaceCall("CamMainFollow", {focusType, CarArg(ref), parm}));
    camera->FollowRef = ref;
}
VptManagerVptType VptManagerGetVptFromPlayerId(s32 player) {
    return VptManagerVptType(player < 0 ? 0 : player);
}
