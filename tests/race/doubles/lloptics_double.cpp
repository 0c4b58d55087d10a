// The race renderer's optics half, recorded.
#include "optics/optics.h"
#include "racedoubles.h"
#include "render/llsky.h"
#include "render/lloptics.h"

// Answers the optics and sky dome calls with lines in the shared race log and draws nothing. On
// the optics side only texture loads and releases are logged, by resource index; the other optics
// calls leave no trace in a compared log.
void LLOpticsInitRes(OpticsResource_T*) {}
void LLOpticsLoadTexture(OpticsResource_T* res) {
    RaceLog(RaceCall("LLOpticsLoadTexture", {res->ResIndex}));
}
void LLOpticsReleaseTexture(OpticsResource_T* res) {
    RaceLog(RaceCall("LLOpticsReleaseTexture", {res->ResIndex}));
}
void LLOpticsShutdown(OpticsResource_T*) {}
void LLOpticsSetElementParms(OpticsElement_T*) {}
void LLOpticsSetEffectParms(OpticalEffect_T*) {}
void LLOpticsAddEffect(OpticalEffect_T*, u32) {}

// The sky dome, recorded.
void LLSkyObjInit(void) {
    RaceLog("LLSkyObjInit()");
}
void LLSkyObjShutdown(void) {
    RaceLog("LLSkyObjShutdown()");
}
void LLSkyObjLoadDome(s32 iResID) {
    RaceLog(RaceCall("LLSkyObjLoadDome", {iResID}));
}
void LLSkyObjUnloadDome(void) {
    RaceLog("LLSkyObjUnloadDome()");
}
void LLSkyObjDomeColorBlend(f32 t) {
    // std::to_string prints six decimals, so a blend of 0.5 is logged as 0.500000.
    RaceLog("LLSkyObjDomeColorBlend(" + std::to_string(t) + ")");
}
