// Recording doubles of the front end's glue and services that the interface
// group and modules call (the interface library is not linked here): each
// call appends "name(args)" to the race doubles' ordered log. The movie
// player the group installs the video codec into plays no sound here.
#include "support.h"

#include "Adapt/AdaptProject.h"
#include "Sound.h"
#include "interface/CarPartsResMgr.h"
#include "interface/FECarSkinMgr.h"
#include "interface/HUDManager.h"
#include "interface/UIListener.h"
#include "interface/flash.h"
#include "interface/loading.h"
#include "interface/transition.h"
#include "racedoubles.h"
#include "sound/music.h"
#include "sound/nsnd.h"

using gf::D;

void FlashStart(FlashModeE eMode) {
    RaceLog(RaceCall("FlashStart", {eMode}));
}
void FlashStop(FlashModeE eMode) {
    RaceLog(RaceCall("FlashStop", {eMode}));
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
void HUDManager::Init() {
    RaceLog("HUDManager::Init()");
}
void HUDManager::Shutdown() {
    RaceLog("HUDManager::Shutdown()");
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
