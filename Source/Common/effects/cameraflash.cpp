// The crowd's camera flashes: forty optical effects made with the sky and
// kept switched off. The flag handler stamps the time of the last event,
// which nothing reads.
#include "Maths.h"
#include "camera/camgame.h"
#include "effects/shimmer.h"
#include "gametime/gametime.h"
#include "mathbasic/random.h"
#include "optics/optics.h"

CameraFlashLightDef _CameraFlash_Lights[CAMERA_FLASH_LIGHTS];
s32 _CameraFlash_NumActiveLights;
s32 _CameraFlashFrequency = 1;
void* _CameraFlash_RandomStream;
u32 _CameraFlashLastEvent;

OpticalEffectParmBlock OPTICS_PARM_EFFECT_CAMERA_FLASH = {OPTICS_RES_LIGHTGLOW1,
                                                          30.0f,
                                                          30.0f,
                                                          Vec4_t{1.0f, 1.0f, 1.0f, 1.9f},
                                                          OPTICS_GLOW_OMNI,
                                                          OPTICS_DRAW_3D,
                                                          OPTICS_OCCLUDE_ZTEST,
                                                          Vec3_t{108.0f, -22.0f, 70.0f},
                                                          Vec3_t{1.0f, 0.0f, 0.0f},
                                                          0.033f,
                                                          2,
                                                          2,
                                                          0.25f,
                                                          OPTICS_EFFECT_CAMFLASH};

namespace {
// Every light off, its timer and life 0; the count and frequency back to
// their start.
void AllOff() {
    _CameraFlash_NumActiveLights = 0;
    _CameraFlashFrequency = 1;
    for (CameraFlashLightDef& l : _CameraFlash_Lights) {
        if (l.light) l.light->isActive = 0;
        l.timer = 0;
        l.maxlife = 0;
    }
}
} // namespace

void CameraFlashInit(void) {
    _CameraFlash_RandomStream = MathNewRandomStream(MATH_RAND_FASTLINEAR, MathGetRandomSeed());
    for (CameraFlashLightDef& l : _CameraFlash_Lights) {
        OpticalEffectParmBlock parm;
        OpticsCopyEffectParmBlock(&parm, &OPTICS_PARM_EFFECT_CAMERA_FLASH);
        l.light = OpticsAddEffect(&parm);
    }
    AllOff();
}

// The effects stay with the optics, which free their pools at their own
// stop; the lights forget them, so a reset after this stop (the race group
// resets at every transition) writes through no freed effect.
void CameraFlashShutdown(void) {
    if (_CameraFlash_RandomStream) MathDelRandomStream(_CameraFlash_RandomStream);
    _CameraFlash_RandomStream = nullptr;
    AllOff();
    for (CameraFlashLightDef& l : _CameraFlash_Lights)
        l.light = nullptr;
}

void CameraFlashReset(void) {
    AllOff();
}

void CameraFlashTakePictures(void) {
    const f32 ms = gameData._TIME_useFPSHack ? gameData.fGameMilliseconds : f32(gameData.uGameMilliseconds);
    _CameraFlashLastEvent = ms > 0.0f && ms < 4294967040.0f ? u32(ms) : 0;
}
