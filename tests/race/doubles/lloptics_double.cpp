// The race renderer's optics half, recorded.
#include "optics/optics.h"
#include "racedoubles.h"
#include "render/lloptics.h"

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
void VisTestInit(void) {
    RaceLog("VisTestInit()");
}
void VisTestShutdown(void) {
    RaceLog("VisTestShutdown()");
}
