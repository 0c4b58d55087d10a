// The console half of the lens flares: each flare texture's library, and
// the element and effect values converted for drawing (128 full intensity).
// The race frame has no lens-flare pass, so nothing draws them.
#include "Mem.h"
#include "Resource.h"
#include "lllight.h"
#include "optics/optics.h"
#include "render/lloptics.h"

#include <cstring>

namespace {
s32 Low8(f32 v) {
    // NaN and values past 32 bits give 0 rather than undefined conversions.
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
    return s32(v);
}
} // namespace

TMTexLib_t* LLOpticsGetTexLib(OpticsResource_T* res) {
    return res ? static_cast<TMTexLib_t*>(res->LLResParms) : nullptr;
}

void LLOpticsInitRes(OpticsResource_T*) {}

void LLOpticsLoadTexture(OpticsResource_T* res) {
    if (!res || !res->ResFile) return;
    res->pResData = ResLoad(res->ResFile, res->ResIndex, 0x40000000u);
    auto* lib = static_cast<TMTexLib_t*>(res->LLResParms);
    if (!lib) {
        lib = static_cast<TMTexLib_t*>(MemAllocMem(sizeof(TMTexLib_t), 0, 0));
        if (!lib) return;
        std::memset(lib, 0, sizeof(*lib));
        res->LLResParms = lib;
    }
    const u32 size = res->pResData ? ResGetSize(res->ResFile, res->ResIndex) : 0;
    TMTexLibLoad(lib, static_cast<TexMatTypeHdr_t*>(res->pResData), size);
}

void LLOpticsReleaseTexture(OpticsResource_T* res) {
    TMTexLib_t* lib = LLOpticsGetTexLib(res);
    if (!lib) return;
    TMTexLibUnload(lib);
    MemFree(lib);
    res->LLResParms = nullptr;
}

void LLOpticsShutdown(OpticsResource_T* res) {
    if (!res || !res->ResFile) return;
    if (ResIsLoaded(res->ResFile, res->ResIndex)) ResUnLoad(res->ResFile, res->ResIndex);
    res->pResData = nullptr;
}

void LLOpticsSetElementParms(OpticsElement_T* e) {
    e->LLElementParms[0] = u8(Low8(128.0f * e->Color.vx));
    e->LLElementParms[1] = u8(Low8(128.0f * e->Color.vy));
    e->LLElementParms[2] = u8(Low8(128.0f * e->Color.vz));
    e->LLElementParms[3] = 128;
}

void LLOpticsSetEffectParms(OpticalEffect_T* e) {
    const s32 k = Low8(128.0f * e->FlickerVal);
    e->LLOpticsParms[0] = u8(k);
    e->LLOpticsParms[1] = u8(2 * k);
    e->LLOpticsParms[2] = 128;
}

void LLOpticsAddEffect(OpticalEffect_T*, u32) {}
