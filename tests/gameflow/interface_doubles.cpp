// Recording doubles of the interface library: the front end's glue and
// services that the flow groups and modules call, for the programs that do
// not link the library. Each call appends "name(args)" to the race doubles'
// ordered log; answers are set through gf::D().
#include "support.h"

#include <cstdio>

#include "Adapt/AdaptProject.h"
#include "Sound.h"
#include "interface/CarPartsResMgr.h"
#include "interface/FECarSkinMgr.h"
#include "interface/UISUtils.h"
#include "interface/UIListener.h"
#include "interface/flash.h"
#include "interface/loading.h"
#include "interface/transition.h"
#include "racedoubles.h"
#include "sound/music.h"
#include "sound/nsnd.h"

using gf::D;

namespace {
bool s_bFlashStarted = false;
} // namespace
void (*g_FlashStopFontsHook)() = nullptr;
bool FlashDoubleStarted() {
    return s_bFlashStarted;
}

void FlashStart(FlashModeE eMode) {
    RaceLog(RaceCall("FlashStart", {eMode}));
    s_bFlashStarted = true;
}
// The host's fonts, project and movies always load here.
u8 FlashHasFonts(void) {
    return 1;
}
u8 FlashHasProject(void) {
    return 1;
}
u8 FlashProjectMoviesOpen(void) {
    return 1;
}
// The screens' waits never run out here.
void FlashCountScreenWait(const char*, u8) {}
// The fonts lent while the interface ran go with it.
void FlashStop(FlashModeE eMode) {
    RaceLog(RaceCall("FlashStop", {eMode}));
    if (g_FlashStopFontsHook) g_FlashStopFontsHook();
    s_bFlashStarted = false;
}

void FlashLoad(const char* szMovie, const char* szTarget) {
    RaceLog(std::string("FlashLoad(") + szMovie + ", " + szTarget + ")");
}
void FlashUnload(const char* szTarget) {
    RaceLog(std::string("FlashUnload(") + szTarget + ")");
}
void FlashSetLibrary(u16 uNumber, const char* szFile, AdaptLibraryTypeE eType) {
    RaceLog(std::string("FlashSetLibrary(") + std::to_string(uNumber) + ", " + szFile + ", " +
            std::to_string(eType) + ")");
}
void FlashReleasePreloads(void) {
    RaceLog("FlashReleasePreloads()");
}
void TransitionInit(void) {
    RaceLog("TransitionInit()");
}
void UIListenerInit(void) {
    RaceLog("UIListenerInit()");
}
void UIListenerShutdown(void) {
    RaceLog("UIListenerShutdown()");
}
void CarPartsResMgrInit(void) {
    RaceLog("CarPartsResMgrInit()");
}
void CarPartsResMgrShutdown(void) {
    RaceLog("CarPartsResMgrShutdown()");
}
// The career's stop empties the front-end slots, which load nothing here.
void* CarPartsResMgrLoad(ResManFileT file, u32 item, u32 heap) {
    RaceLog(RaceCall("CarPartsResMgrLoad", {file, item, heap}));
    return nullptr;
}
void CarPartsResMgrUnLoad(ResManFileT file, u32 item) {
    RaceLog(RaceCall("CarPartsResMgrUnLoad", {file, item}));
}
void FECarSkinMgrC::Create() {
    RaceLog("FECarSkinMgrC::Create()");
}
void FECarSkinMgrC::Destroy() {
    RaceLog("FECarSkinMgrC::Destroy()");
}
void PlayMovie(u32 movieId, const char* dataFile, u8 abortable) {
    RaceLog(RaceCall("PlayMovie", {movieId, abortable}) + " " + dataFile);
}
void LoadingEndLoad(void) {
    RaceLog("LoadingEndLoad()");
    D().loadingComplete = 1;
}
u8 LoadingIsComplete(void) {
    return D().loadingComplete;
}
u8 LoadingIsLoading(void) {
    return 0;
}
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
void TransitionDraw(void) {
    RaceLog("TransitionDraw()");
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

void UISUtils_FormatPos(s32 pos, char* out, u32 size) {
    std::snprintf(out, size, "%d", pos);
}
void UISUtils_GetSeriesName(SeriesE series, char* out, u32 size) {
    std::snprintf(out, size, "series %d", s32(series));
}
