// The presentation side's track hooks, recorded.
#include "lltrack/LLTrack.h"
#include "racedoubles.h"

LightParms_t Light_CurParms = {{0.0f, 0.0f, -1.0f}};

void LLPtkProcessShadow(void) {
    RaceLog("LLPtkProcessShadow()");
}
void LLPtkInitSliceVis(void) {
    RaceLog("LLPtkInitSliceVis()");
}
void LLPtkShutdownSliceVis(void) {
    RaceLog("LLPtkShutdownSliceVis()");
}
void LLPtkUpdateSliceVisInfo(void) {
    RaceLog("LLPtkUpdateSliceVisInfo()");
}
void LLTrackObjInit(u16 id) {
    RaceLog(RaceCall("LLTrackObjInit", {id}));
}
void LLTrackObjShutdown(void) {
    RaceLog("LLTrackObjShutdown()");
}
void LLTrackObjProcess(u32 ticks) {
    RaceLog(RaceCall("LLTrackObjProcess", {ticks}));
}
void LLSwapObjInit(void) {
    RaceLog("LLSwapObjInit()");
}
void LLSwapObjLoad(SwapObjParm_t*, s32 count) {
    RaceLog(RaceCall("LLSwapObjLoad", {count}));
}
void LLSwapObjPatch(SwapObjParm_t*, s32 count) {
    RaceLog(RaceCall("LLSwapObjPatch", {count}));
}
void LLSwapObjShutdown(void) {
    RaceLog("LLSwapObjShutdown()");
}
void LLPitBnrInit(void) {
    RaceLog("LLPitBnrInit()");
}
void LLPitBnrShutdown(void) {
    RaceLog("LLPitBnrShutdown()");
}
void LLPitBnrPatch(PitBnrParm_t*, s32 count) {
    RaceLog(RaceCall("LLPitBnrPatch", {count}));
}
void LLPitBnrSetupCustomBanners(PitBnrParm_t*, s32 count) {
    RaceLog(RaceCall("LLPitBnrSetupCustomBanners", {count}));
}
void LLFogInit(u16 id) {
    RaceLog(RaceCall("LLFogInit", {id}));
}
