// Recording doubles of what the game flow calls in subsystems not built yet
// and the race doubles do not cover: each call appends "name(args)" to the
// race doubles' ordered log. Answers are set through gf::D().
#include "support.h"

#include <cstdio>

#include "camera/camgame.h"
#include "createacar/BakeableCar.h"
#include "interface/UISUtils.h"
#include "createacar/CreateADriver.h"
#include "entities/gameentity.h"
#include "interface/HUDManager.h"
#include "interface/HomeMenu.h"
#include "interface/UIListener.h"
#include "interface/flash.h"
#include "interface/loading.h"
#include "interface/transition.h"
#include "items/itemmanager.h"
#include "optics/skyobj.h"
#include "race/raceweekend.h"
#include "cars/car.h"
#include "racedoubles.h"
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

// ---------------------------------------------------------------- sky, AI
void SkyObjProcessObj(u32 uTicks) {
    RaceLog(RaceCall("SkyObjProcessObj", {uTicks}));
}

// ---------------------------------------------------------------- HUD, home menu
void HUDManager::Run() {
    RaceLog("HUD::Run()");
}
void HUDManager::Restart() {
    RaceLog("HUD::Restart()");
}
void HomeMenu::DrawHomeMenu() {
    RaceLog("DrawHomeMenu()");
}
u8 HomeMenu::IsActive() {
    return D().homeMenuShowing;
}

// ---------------------------------------------------------------- render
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

// ---------------------------------------------------------------- front end
void FlashProcess(u32 ms) {
    RaceLog(RaceCall("FlashProcess", {ms}));
}
void FlashResetAllTimedInputs(void) {
    RaceLog("FlashResetAllTimedInputs()");
}
void LoadingBeginLoad(s32 kind) {
    RaceLog(RaceCall("LoadingBeginLoad", {kind}));
}
void LoadingFlashLoadProcess(void) {
    RaceLog("LoadingFlashLoadProcess()");
}
u8 QuickRaceProcessActive(void) {
    return D().quickRaceLoading;
}
u8 TransitionBegin(s32 type) {
    RaceLog(RaceCall("TransitionBegin", {type}));
    return 1;
}
// No screen transition runs in these programs.
TransitionStateE TransitionGetState(void) {
    return TRANSITION_STATE_NONE;
}
void CreateADriverGearClearSeries(SeriesE series) {
    RaceLog(RaceCall("CreateADriverGearClearSeries", {series}));
}
u8 UIListenerGetUserInput(UIListenerReplyE* reply) {
    if (D().reply == UILISTENER_NONE) return 0;
    *reply = D().reply;
    D().reply = UILISTENER_NONE;
    return 1;
}
u8 UIListenerIsInitialized(void) {
    return 1;
}
void UIListenerProcessQueue(void) {}
void UIListenerQueueMessageById(s32 iMsg, u8 bBlocking) {
    RaceLog(RaceCall("UIListenerQueueMessageById", {iMsg, bBlocking}));
}
void UIListenerStop(void) {
    RaceLog("UIListenerStop()");
}
bool UIListenerMinWaitTimeIsOver(void) {
    return 1;
}

// ---------------------------------------------------------------- progression's neighbours
void CustomCarMemFEUnLoadAllTexs(s32 player) {
    RaceLog(RaceCall("CustomCarMemFEUnLoadAllTexs", {player}));
}
void UISUtils_FormatPos(s32 pos, char* out, u32 size) {
    std::snprintf(out, size, "%d", pos);
}
void UISUtils_GetSeriesName(SeriesE series, char* out, u32 size) {
    std::snprintf(out, size, "series %d", s32(series));
}
