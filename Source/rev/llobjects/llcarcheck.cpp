// The car model's shape check, shared by the race renderer (which logs a
// level that fails it) and the disc writer (which refuses it).
#include "llobjects/llcarcheck.h"

#include <cstring>

// Tests a bound model against fixed tables and stops at the first mismatch, handing back a static
// reason when why is not null. The order here matters, since definition i must carry name i.
const char* const _LLCarObj_MatDefNames[LLCAR_NUM_MATDEFS] = {
    "Universal", "UniversalTire", "UniversalTireBlur", "UniversalWindow",
    "DecalHi",   "DecalLo",       "Suit_MAT",          "Helmet_MAT"};

bool LLCarObjCheckModel(const TMModel_T* m, const char** why) {
    auto refuse = [why](const char* t) {
        if (why) *why = t;
        return false;
    };
    if (!m || !m->pGeometry) return refuse("no geometry");
    if (!m->pSGHeader) return refuse("no swap nodes");
    static const s32 kNodes[] = {0, 1, 2, 3, 4, 5, 6, 7, 9};
    for (s32 n : kNodes) {
        // Only state 0 of each node is looked at, and node 8 may be empty.
        TMSGState_t* s = TMSwapGetState(m->pSGHeader, n, 0);
        if (!s || u32(s->nGeomRefs) == 0) return refuse("a drawn node (0-7, 9) has no geometry");
    }
    // Extra definitions after the first eight are accepted and not compared.
    if (!m->pMatDefList || u32(m->pMatDefList->nMaterialDefs) < LLCAR_NUM_MATDEFS)
        return refuse("fewer than the eight material definitions");
    const TMMaterialDef_T* defs = m->pMatDefList->pMaterialDefs.Get<TMMaterialDef_T>();
    for (u32 i = 0; i < LLCAR_NUM_MATDEFS; i++) {
        const char* name = defs[i].pName.Get<const char>();
        if (!name || std::strcmp(name, _LLCarObj_MatDefNames[i]) != 0)
            return refuse("a material definition is missing or out of order");
    }
    return true;
}
