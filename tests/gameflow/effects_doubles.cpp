// The crowd's camera flashes, the heat shimmer and the post effects the race
// stages start and stop, logged.
#include "racedoubles.h"

#include "camera/camgame.h"
#include "render/marks.h"
#include "render/particles.h"
#include "render/postfx.h"
#include "render/shimmer.h"

void CameraFlashInit(void) {
    RaceLog("CameraFlashInit()");
}
void CameraFlashShutdown(void) {
    RaceLog("CameraFlashShutdown()");
}
void CameraFlashReset(void) {
    RaceLog("CameraFlashReset()");
}
void CameraFlashTakePictures(void) {
    RaceLog("CameraFlashTakePictures()");
}
void ShimmerSetEnable(const u8 enable) {
    RaceLog(RaceCall("ShimmerSetEnable", {enable}));
}
void ShimmerInit(void) {
    RaceLog("ShimmerInit()");
}
void ShimmerShutdown(void) {
    RaceLog("ShimmerShutdown()");
}
void LLMotBlurInit(void) {
    RaceLog("LLMotBlurInit()");
}
void LLMotBlurShutdown(void) {
    RaceLog("LLMotBlurShutdown()");
}
void LLBloomBufferInit(void) {
    RaceLog("LLBloomBufferInit()");
}
void LLBloomBufferShutdown(void) {
    RaceLog("LLBloomBufferShutdown()");
}
void SenseOfSpeedInit(void) {
    RaceLog("SenseOfSpeedInit()");
}
void SenseOfSpeedShutdown(void) {
    RaceLog("SenseOfSpeedShutdown()");
}

// The particle manager and the marks the race stages start and stop.
void ParticlesInit(u32 numPlayersLocal) {
    RaceLog(RaceCall("ParticlesInit", {s32(numPlayersLocal)}));
}
void ParticlesShutdown(void) {
    RaceLog("ParticlesShutdown()");
}
void FlameTrailInit(void) {
    RaceLog("FlameTrailInit()");
}
void FlameTrailShutdown(void) {
    RaceLog("FlameTrailShutdown()");
}
void ParticleLimitsInit(void) {
    RaceLog("ParticleLimitsInit()");
}
void ParticleLimitsShutdown(void) {
    RaceLog("ParticleLimitsShutdown()");
}
void SkidInitSkids(void) {
    RaceLog("SkidInitSkids()");
}
void SkidDestroySkids(void) {
    RaceLog("SkidDestroySkids()");
}
void ScuffInitScuffs(void) {
    RaceLog("ScuffInitScuffs()");
}
void ScuffDestroyScuffs(void) {
    RaceLog("ScuffDestroyScuffs()");
}

// The race frame's effect rows, for programs that link the real frame.
void LLMotionBlurRadialBlur(void) {}
void LLFogEnable(u8) {}
void LLFogUpdatePerViewport(const VptViewportHdr_t*) {}
void LLBloomBufferRender(u32) {}
void SenseOfSpeedRender(s32) {}
void ParticlesDrawAll(s32) {}
