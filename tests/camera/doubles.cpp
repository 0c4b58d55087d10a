// Recording doubles of what the game cameras call in subsystems not built
// yet: the radial and camera motion blur, the heat shimmer, the sound's
// camera cut, the race render's instance and the viewports' console half.
#include "camera/camgame.h"
#include "interface/transition.h"
#include "racedoubles.h"
#include "render/RaceRender.h"
#include "render/llmotblur.h"
#include "render/shimmer.h"
#include "sound/nsndgame.h"
#include "vptmanager.h"

LLMotBlurParm_t g_LastBlurParm;

void LLMotBlurSetParm(LLMotBlurParm_t* parm) {
    g_LastBlurParm = *parm;
}
void LLMotBlurSetEnable(u8 enable) {
    RaceLog(RaceCall("LLMotBlurSetEnable", {enable}));
}
void LLMotionBlurSetEnable(bool enable) {
    RaceLog(RaceCall("LLMotionBlurSetEnable", {enable ? 1 : 0}));
}
void LLMotionBlurPauseFrames(s32 frames) {
    RaceLog(RaceCall("LLMotionBlurPauseFrames", {frames}));
}
void ShimmerSetEnable(const u8 enable) {
    RaceLog(RaceCall("ShimmerSetEnable", {enable}));
}
void NSndGameCameraChanged(VptManagerVptType type) {
    RaceLog(RaceCall("NSndGameCameraChanged", {type}));
}
TransitionStateE TransitionGetState(void) {
    return TRANSITION_STATE_NONE;
}
// No race viewports here: the HUD finds none to project into.
VptManagerStack_t* RaceRender::GetVptManagerFromType(VptManagerVptType) {
    return nullptr;
}
void RaceRender::CreateInstance() {
    RaceLog("RaceRender::CreateInstance()");
}
void RaceRender::DestroyInstance() {
    RaceLog("RaceRender::DestroyInstance()");
}
void LLVPTMGR_AddViewport(VptManagerVptType, const VptManagerParms_t*) {}
void LLVPTMGR_RemoveViewport(VptManagerStack_t*) {}
void LLVPTMGR_ParmSetup(VptViewportHdr_t*, VptManagerStack_t*, VptManagerVptType, u32) {}
void LLVPTMGR_ParmSetVpt(u32) {}
void LLVPTMGR_ParmUISSetup(VptViewportHdr_t*) {}
void CameraFlashTakePictures(void) {
    RaceLog("CameraFlashTakePictures()");
}
void CameraFlashReset(void) {
    RaceLog("CameraFlashReset()");
}
