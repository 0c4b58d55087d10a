// Recording doubles of what the game flow calls in subsystems not built yet
// and the race doubles do not cover: each call appends "name(args)" to the
// race doubles' ordered log. Answers are set through gf::D().
#include "support.h"

#include <cstdio>

#include "camera/camgame.h"
#include "createacar/BakeableCar.h"
#include "createadriver/CreateADriver.h"
#include "entities/gameentity.h"
#include "interface/HUDManager.h"
#include "interface/HomeMenu.h"
#include "items/itemmanager.h"
#include "optics/skyobj.h"
#include "race/raceweekend.h"
#include "cars/car.h"
#include "racedoubles.h"
#include "render/RaceRender.h"
#include "render/framebuffer.h"
#include "render/llmotblur.h"
#include "render/shimmer.h"
#include "render/marks.h"
#include "render/particles.h"
#include "render/senseofspeed.h"
#include "sound/nsndfx.h"
#include "sound/nsndgame.h"
#include "vptmanager.h"
#include "ai/AIRespect.h"
#include "ai/aicar.h"

namespace gf {

Answers& D() {
    static Answers s_answers;
    return s_answers;
}

} // namespace gf

using gf::D;

namespace {
RaceRender s_render;
} // namespace

// ---------------------------------------------------------------- crowd flashes, blur and shimmer
void CameraFlashReset(void) {
    RaceLog("CameraFlashReset()");
}
void CameraFlashTakePictures(void) {
    RaceLog("CameraFlashTakePictures()");
}
void LLMotBlurSetParm(LLMotBlurParm_t*) {}
void LLMotionBlurSetEnable(bool enable) {
    RaceLog(RaceCall("LLMotionBlurSetEnable", {enable ? 1 : 0}));
}
void LLMotionBlurPauseFrames(s32 frames) {
    RaceLog(RaceCall("LLMotionBlurPauseFrames", {frames}));
}
void ShimmerSetEnable(const u8 enable) {
    RaceLog(RaceCall("ShimmerSetEnable", {enable}));
}

// ---------------------------------------------------------------- viewports (console half)
void LLVPTMGR_AddViewport(VptManagerVptType Type, const VptManagerParms_t* p) {
    RaceLog(RaceCall("LLVPTMGR_AddViewport", {Type, s64(p->PosX * 608), s64(p->PosY * 456),
                                              s64(p->SizeX * 608), s64(p->SizeY * 456)}));
}
void LLVPTMGR_RemoveViewport(VptManagerStack_t* stack) {
    RaceLog(RaceCall("LLVPTMGR_RemoveViewport", {stack->VptType}));
}
void LLVPTMGR_ParmSetup(VptViewportHdr_t*, VptManagerStack_t* stack, VptManagerVptType Type, u32 uVpt) {
    RaceLog(RaceCall("LLVPTMGR_ParmSetup", {stack ? 1 : 0, Type, uVpt}));
}
void LLVPTMGR_ParmSetVpt(u32 uVpt) {
    RaceLog(RaceCall("LLVPTMGR_ParmSetVpt", {uVpt}));
}
void LLVPTMGR_ParmUISSetup(VptViewportHdr_t*) {
    RaceLog("LLVPTMGR_ParmUISSetup()");
}

// ---------------------------------------------------------------- AI

// ---------------------------------------------------------------- HUD, home menu
void HUDManager::Run() {
    RaceLog("HUD::Run()");
}
void HUDManager::Restart() {
    RaceLog("HUD::Restart()");
}
void HUDManager::Init() {
    RaceLog("HUDManager::Init()");
}
void HUDManager::Shutdown() {
    RaceLog("HUDManager::Shutdown()");
}

// ---------------------------------------------------------------- render
// Always there: the race frame draws whether or not a viewport module made it.
RaceRender* RaceRender::GetInstance() {
    return &s_render;
}
void RaceRender::CreateInstance() {
    RaceLog("RaceRender::CreateInstance()");
}
void RaceRender::DestroyInstance() {
    RaceLog("RaceRender::DestroyInstance()");
}
void RaceRender::Render() {
    RaceLog("Render()");
    if (D().raceFrameLayer) D().raceFrameLayer(false);
}
u8 RenderstReset(void) {
    RaceLog("RenderstReset()");
    return 1;
}
void RaceRender::RenderEnd() {
    RaceLog("RenderEnd()");
    if (D().raceFrameLayer) D().raceFrameLayer(true);
}
void SkidClearSkids(void) {
    RaceLog("SkidClearSkids()");
}
void ScuffClearScuffs(void) {
    RaceLog("ScuffClearScuffs()");
}
void SenseOfSpeedEnable(void) {
    RaceLog("SenseOfSpeedEnable()");
}
void SenseOfSpeedUpdate(void) {
    RaceLog("SenseOfSpeedUpdate()");
}
void ParticlesResetAllDefault(void) {
    RaceLog("ParticlesResetAllDefault()");
}
void LLMotBlurSetEnable(u8 enable) {
    RaceLog(RaceCall("LLMotBlurSetEnable", {enable}));
}
void LLFrameBufferCopyFrame(u8 clear) {
    RaceLog(RaceCall("LLFrameBufferCopyFrame", {clear}));
}

// ---------------------------------------------------------------- progression's neighbours
