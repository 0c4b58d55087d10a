// The shadows of moving objects (see dmshadow.h).
#include "optics/dmshadow.h"

#include <cmath>
#include <cstring>

#include "Mem.h"
#include "lltrack/LLTrack.h"
#include "render/llsky.h"

// Filled by DMSdwInit; DMSdwShutdown clears only bInitialized, so the light and height values stay
// until the next set-up.
DMSdwInfo_t _DMSdw_Info = {};
DMSdwListObj_t* _DMSdw_pSdwObjArray = nullptr;

void DMSdwInit(void) {
    const u32 bytes = u32(DMSDW_MAX_OBJECTS * sizeof(DMSdwListObj_t));
    _DMSdw_pSdwObjArray = static_cast<DMSdwListObj_t*>(MemHAllocMem(MEM_HEAP_HI, bytes, MEM_FLAG_ALIGN16, 0));
    if (_DMSdw_pSdwObjArray) std::memset(static_cast<void*>(_DMSdw_pSdwObjArray), 0, bytes);
    f32 height = 0.0f;
    SdwCalcDayDBParms(&height);
    _DMSdw_Info.DBInfo.fDayLightHeight = height;
    // The light's ground direction raised by the daylight height; straight
    // down when both are nothing.
    Vec3_t d = {Light_CurParms[0].LightDir.vx, Light_CurParms[0].LightDir.vy, height};
    // A ground direction of (3, 0) with height 4 has length 5 and gives the unit vector (0.6, 0,
    // 0.8).
    const f32 len = std::sqrt(d.vx * d.vx + d.vy * d.vy + d.vz * d.vz);
    // A zero or non-finite length would put NaN or infinity into the stored direction.
    if (len > 0.0f && std::isfinite(len))
        d = {d.vx / len, d.vy / len, d.vz / len};
    else
        d = {0.0f, 0.0f, 1.0f};
    _DMSdw_Info.LightInfo.LightDir = d;
    _DMSdw_Info.uNumShadows = 1;
    // Started after the light direction and shadow count are in place.
    LLDMShadowInit();
    _DMSdw_Info.bInitialized = 1;
}

void DMSdwShutdown(void) {
    LLDMShadowShutdown();
    if (_DMSdw_pSdwObjArray) MemFree(_DMSdw_pSdwObjArray);
    // Cleared so that a second shutdown does not free the list twice.
    _DMSdw_pSdwObjArray = nullptr;
    _DMSdw_Info.bInitialized = 0;
}
