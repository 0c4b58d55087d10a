// Pit-banner materials: made when the track objects start, destroyed when
// they stop. The banners' patch and custom set-up have nothing to do here.
#include "Mem.h"
#include "lllight.h"
#include "lltrack/LLTrack.h"

#include <cstring>

// Owns the materials of the pit banners: two single ones and two arrays of PITBNR_MATERIALS, made
// together by LLPitBnrInit and released together by LLPitBnrShutdown. The pair of helpers that
// make and destroy a material also serves the sky dome.
TMMaterial_t* _PitBnr_pGenMat;
TMMaterial_t* _PitBnr_pGenBoxMat;
TMMaterial_t* _PitBnr_pMats[PITBNR_MATERIALS];
TMMaterial_t* _PitBnr_pBoxMats[PITBNR_MATERIALS];
void* _PitBnr_resFile;

TMMaterial_t* LLMaterialNew(void) {
    // Out of memory gives null and leaves the slot empty, so a user of a material must test it.
    auto* m = static_cast<TMMaterial_t*>(MemAllocMem(sizeof(TMMaterial_t), 0, 0));
    if (!m) return nullptr;
    std::memset(m, 0, sizeof(*m));
    TMMaterialReset(m);
    return m;
}
void LLMaterialDelete(TMMaterial_t** m) {
    // An empty slot is skipped and a freed one is nulled, so a repeated shutdown frees nothing
    // twice.
    if (!*m) return;
    TMMaterialReset(*m);
    MemFree(*m);
    *m = nullptr;
}

void LLPitBnrInit(void) {
    _PitBnr_pGenMat = LLMaterialNew();
    _PitBnr_pGenBoxMat = LLMaterialNew();
    for (u32 i = 0; i < PITBNR_MATERIALS; i++) {
        _PitBnr_pMats[i] = LLMaterialNew();
        _PitBnr_pBoxMats[i] = LLMaterialNew();
    }
}

void LLPitBnrShutdown(void) {
    LLMaterialDelete(&_PitBnr_pGenMat);
    LLMaterialDelete(&_PitBnr_pGenBoxMat);
    for (u32 i = 0; i < PITBNR_MATERIALS; i++) {
        LLMaterialDelete(&_PitBnr_pMats[i]);
        LLMaterialDelete(&_PitBnr_pBoxMats[i]);
    }
}

void LLPitBnrPatch(PitBnrParm_t*, s32) {}
void LLPitBnrSetupCustomBanners(PitBnrParm_t*, s32) {}
