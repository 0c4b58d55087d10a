// The sky object (see skyobj.h).
#include "optics/skyobj.h"

#include <algorithm>
#include <cstring>

#include "Mem.h"
#include "V3DbStmt.h"
#include "optics/optics.h"
#include "render/llsky.h"
#include "resourceman/resourceman.h"

SkyObjDef_t* _pSkyObj = nullptr;
SkyObjColorBlend_t _SkyObj_ColorBlend = {};
s32 _SkyObj_iDomeResID = -1;
s32 _SkyObj_iCloudResID = -1;
u8 _SkyObj_Active = 0;
u8 _SkyObj_PrevMinute = 61;
Vec3_t LLSkyObj_SunPos = {};
Vec4_t LLSkyObj_SunColor = {};

namespace {

const Vec3_t kSunColorNoon = {1.0f, 1.05f, 1.1f};
const Vec3_t kSunColorLow = {1.3f, 0.91f, 0.78f};
// Ticks between two blends of the dome's colour.
constexpr u32 kBlendTicks = 120;

Vec3_t Lerp(const Vec3_t& a, const Vec3_t& b, f32 t) {
    return {a.vx + (b.vx - a.vx) * t, a.vy + (b.vy - a.vy) * t, a.vz + (b.vz - a.vz) * t};
}

// The blend starts over from the environment's starting time.
void BlendReset(u32 ticksElapsed) {
    const EnvSettings_t* env = EnvGetCurrent();
    if (!env) return;
    SkyObjColorBlend_t& b = _SkyObj_ColorBlend;
    f32 elapsed = 0.0f;
    b.eInitialDayStage = EnvCalcDayStage(env->uRealTimeStart, &elapsed);
    b.fInitialElapsed = elapsed;
    b.uEnvRealTime = env->EnvRealTime;
    b.fBlendTval = 0.0f;
    b.uTicksElapsed = ticksElapsed;
}

// About every two seconds, a race that started at dusk moves the dome's
// colour towards night: by the fraction of the rest of dusk gone, 1 at night.
void BlendUpdate(u32 ticks) {
    const EnvSettings_t* env = EnvGetCurrent();
    if (!env) return;
    SkyObjColorBlend_t& b = _SkyObj_ColorBlend;
    if (env->EnvRealTime < b.uEnvRealTime) BlendReset(kBlendTicks + 1);
    b.uTicksElapsed += ticks;
    if (b.uTicksElapsed > kBlendTicks) {
        if (b.eInitialDayStage == ENV_DAYSTAGE_DUSK && b.fBlendTval < 1.0f) {
            const f32 rest = 1.0f - b.fInitialElapsed;
            // Nothing of dusk left to go at the start: the blend is whole.
            const f32 t = env->DayStage == ENV_DAYSTAGE_NIGHT || !(rest > 0.0f)
                              ? 1.0f
                              : (env->DayStageElapsed - b.fInitialElapsed) / rest;
            LLSkyObjDomeColorBlend(t);
            b.fBlendTval = t;
        }
        b.uTicksElapsed = 0;
    }
    b.uEnvRealTime = env->EnvRealTime;
}

} // namespace

void SkyObjAddObjType(void) {
    if (_pSkyObj) return;
    _pSkyObj =
        static_cast<SkyObjDef_t*>(MemHAllocMem(MEM_HEAP_HI, u32(sizeof(SkyObjDef_t)), MEM_FLAG_ALIGN16, 0));
    if (!_pSkyObj) return;
    std::memset(static_cast<void*>(_pSkyObj), 0, sizeof(SkyObjDef_t));
    _SkyObj_PrevMinute = 61;
    const EnvSettings_t* env = EnvGetCurrent();
    const EnvDayStageType stage = env ? env->DayStage : ENV_DAYSTAGE_DAY;

    LLSkyObjInit();
    s32 dome = -1;
    VDbCompilePerformOp(nullptr,
                        "select 'KCRT'.'DHPT' into \x82 from 'KCRT' inner join 'FNIG' on 'KCRT'.'DIRT' = "
                        "'FNIG'.'DIRT'\n",
                        &dome);
    _SkyObj_iDomeResID = _SkyObj_iCloudResID = dome;
    ResManOpenResource(RESFILE_TK_SKY);
    // A track without a dome row has no dome to load.
    if (_SkyObj_iDomeResID >= 0) LLSkyObjLoadDome(_SkyObj_iDomeResID);

    BlendReset(0);
    BlendUpdate(kBlendTicks + 1);
    _SkyObj_Active = 1;

    _pSkyObj->pSun =
        OpticsAddEffect(stage == ENV_DAYSTAGE_DAY ? &OPTICS_PARM_EFFECT_SUN : &OPTICS_PARM_EFFECT_SUN_DUSK);
    if (_pSkyObj->pSun)
        for (OpticsSecondaryParmBlock& flare : OPTICS_PARM_SECONDARY_FLARES)
            OpticsAddSecondary(_pSkyObj->pSun, &flare);
}

void SkyObjDelObjType(void) {
    LLSkyObjUnloadDome();
    LLSkyObjShutdown();
    ResManCloseResource(RESFILE_TK_SKY);
    _SkyObj_iDomeResID = _SkyObj_iCloudResID = -1;
    if (_pSkyObj) {
        // The sun goes back to the optics pool only when the optics stop.
        _pSkyObj->pSun = nullptr;
        MemFree(_pSkyObj);
        _pSkyObj = nullptr;
        _SkyObj_Active = 0;
    }
}

void SkyObjProcessObj(u32 uTicks) {
    BlendUpdate(uTicks);
    const EnvSettings_t* env = EnvGetCurrent();
    if (!_pSkyObj || !_pSkyObj->pSun || !env) return;
    OpticalEffect_T* sun = _pSkyObj->pSun;
    if (env->DayStage == ENV_DAYSTAGE_NIGHT) {
        sun->isActive = 0;
        return;
    }
    sun->isActive = 1;
    sun->Pos = {env->SunVector.vx * 30000.0f, env->SunVector.vy * 30000.0f, env->SunVector.vz * 30000.0f};
    // Low-coloured at both ends of the sun's cycle, noon-coloured in its middle.
    const f32 s = env->SunCycleParm;
    const Vec3_t c = s > 0.5f ? Lerp(kSunColorNoon, kSunColorLow, 2.0f * (s - 0.5f))
                              : Lerp(kSunColorLow, kSunColorNoon, 2.0f * s);
    if (sun->pEffect) {
        sun->pEffect->Color.vx = c.vx;
        sun->pEffect->Color.vy = c.vy;
        sun->pEffect->Color.vz = c.vz;
    }
    LLSkyObj_SunPos = sun->Pos;
    LLSkyObj_SunColor = {std::min(c.vx, 1.0f), std::min(c.vy, 1.0f), std::min(c.vz, 1.0f), 1.0f};
}
