// Materials: a shader paired with the texture states and constant words it
// reads. Materials and their texture-state blocks come from fixed pools
// sized at start-up; a list owns one reference to each of its materials.
#include "DS.h"
#include "TMRender.h"

#include <cstring>

namespace {
DSNodeHPriv_t* s_TexStatePools[TM_TEXSTATE_POOLS];
DSNodeHPriv_t* s_MaterialPool;
TMMaterial_t* s_Selected;

u32 PoolFree(DSNodeHPriv_t* pool) {
    return pool ? DSGetNodeHandlerStat(pool, 0) : 0;
}

// Fits m's texture-state block to n states: a block from the first pool at
// k >= n with one free (pool k's blocks hold k + 1 states, so a material
// keeps one spare), the old states copied over, the old block returned.
// False (m unchanged) when n > 0 and no pool has a free block.
bool FitTexStates(TMMaterial_t* m, s32 n) {
    if (n == m->iNumTexStates) return true;
    TMTexState_T* block = nullptr;
    s32 k = 0;
    if (n > 0) {
        for (k = n; k < s32(TM_TEXSTATE_POOLS); k++) {
            if (PoolFree(s_TexStatePools[k]) == 0) continue;
            block = static_cast<TMTexState_T*>(DSNewNode(s_TexStatePools[k]));
            if (block) break;
        }
        if (!block) return false;
        std::memset(block, 0, sizeof(TMTexState_T) * u32(k + 1));
        const s32 keep = n < m->iNumTexStates ? n : m->iNumTexStates;
        if (keep > 0 && m->TexState) std::memcpy(block, m->TexState, sizeof(TMTexState_T) * u32(keep));
    }
    if (m->iNumTexStates > 0 && m->TexState) DSDelNode(s_TexStatePools[m->iNumTexStates], m->TexState);
    m->iNumTexStates = k;
    m->TexState = block;
    return true;
}
} // namespace

void TMMaterialInit(const s32 counts[TM_TEXSTATE_POOLS]) {
    for (u32 k = 0; k < TM_TEXSTATE_POOLS; k++) {
        s_TexStatePools[k] = nullptr;
        if (counts[k] > 0)
            s_TexStatePools[k] = DSNewNodeHandler(0, u32(counts[k]), sizeof(TMTexState_T) * (k + 1), nullptr);
    }
}

void TMMaterialShutdown(void) {
    for (DSNodeHPriv_t*& p : s_TexStatePools) {
        if (p) DSDelNodeHandler(p);
        p = nullptr;
    }
}

void TMMaterialListInit(u32 count) {
    s_MaterialPool = count > 0 ? DSNewNodeHandler(0, count, sizeof(TMMaterial_t), nullptr) : nullptr;
    s_Selected = nullptr;
}

void TMMaterialListShutdown(void) {
    s_Selected = nullptr;
    if (s_MaterialPool) DSDelNodeHandler(s_MaterialPool);
    s_MaterialPool = nullptr;
}

u32 TMMaterialTexStatePoolFree(u32 k) {
    return k < TM_TEXSTATE_POOLS ? PoolFree(s_TexStatePools[k]) : 0;
}
u32 TMMaterialPoolFree(void) {
    return PoolFree(s_MaterialPool);
}

void TMMaterialReset(TMMaterial_t* m) {
    m->pMaterialDef = nullptr;
    m->pShader = TMShaderLibGetShader(nullptr);
    FitTexStates(m, m->pShader ? m->pShader->nTexStates : 0);
    for (s32 i = 0; i < m->iNumTexStates; i++) {
        m->TexState[i].pTexture = nullptr;
        m->TexState[i].pClut = nullptr;
    }
    std::memset(m->ConstData, 0, sizeof(m->ConstData));
}

TMMaterial_t* TMMaterialAlloc(void) {
    if (!s_MaterialPool) return nullptr;
    auto* m = static_cast<TMMaterial_t*>(DSNewNode(s_MaterialPool));
    if (!m) return nullptr;
    std::memset(m, 0, sizeof(*m));
    TMMaterialReset(m);
    return m;
}

void TMMaterialSelect(TMMaterial_t* m) {
    s_Selected = m;
}

void TMMaterialSetMatDef(TMMaterialDef_T* def) {
    TMMaterial_t* m = s_Selected;
    if (!m || !def) return;
    if (TMShader_T* s = TMShaderLibGetShader(def->pShaderName.Get<const char>())) {
        if (FitTexStates(m, s->nTexStates)) {
            m->pShader = s;
        } else {
            // No block left for its states: the null shader needs none.
            m->pShader = TMShaderLibGetShader(nullptr);
            FitTexStates(m, 0);
        }
    }
    s32 n = def->nTextureNames;
    if (n > s32(TM_MATDEF_MAX_TEXTURES)) n = TM_MATDEF_MAX_TEXTURES;
    // The block holds one state more than the shader names.
    const s32 room = m->TexState ? m->iNumTexStates + 1 : 0;
    if (n > room) n = room;
    for (s32 i = 0; i < n; i++) {
        const char* name = def->pTextureNames[i].Get<const char>();
        TMTexState_T& st = m->TexState[i];
        st.pTexture = name ? TMTexLibGetTexture(nullptr, name) : nullptr;
        st.pClut = name ? TMTexLibGetClut(nullptr, name, 0) : nullptr;
        st.TexMatRef = name ? TMTexXformFind(name) : -1;
    }
    m->pMaterialDef = def;
}

void TMMaterialStateBindTextureClut(u32 i, TMTexture_t* tex, TMClut_t* clut) {
    TMMaterial_t* m = s_Selected;
    if (!m || !m->TexState || s32(i) > m->iNumTexStates) return;
    m->TexState[i].pTexture = tex;
    m->TexState[i].pClut = clut;
}

void TMMaterialListAllocDefs(TMMaterialList_t* list, TMMaterialDefList_T* defs) {
    list->nMaterials = 0;
    list->ppMaterials = nullptr;
    if (!defs) return;
    const u32 n = defs->nMaterialDefs;
    auto** pp = static_cast<TMMaterial_t**>(TMMemAllocArray(s32(n), sizeof(TMMaterial_t*)));
    if (!pp) return;
    std::memset(pp, 0, sizeof(TMMaterial_t*) * n);
    list->nMaterials = n;
    list->ppMaterials = pp;
    TMMaterialDef_T* d = defs->pMaterialDefs.Get<TMMaterialDef_T>();
    for (u32 i = 0; i < n; i++) {
        TMMaterial_t* m = TMMaterialAlloc();
        if (!m) continue; // pool exhausted: the batch binds no material
        m->RefCount = 1;
        pp[i] = m;
        TMMaterialSelect(m);
        TMMaterialSetMatDef(&d[i]);
    }
    TMMaterialSelect(nullptr);
}

void TMMaterialListFree(TMMaterialList_t* list) {
    for (u32 i = 0; i < list->nMaterials; i++) {
        TMMaterial_t* m = list->ppMaterials ? list->ppMaterials[i] : nullptr;
        if (!m) continue;
        if (--m->RefCount <= 0) {
            TMMaterialReset(m);
            if (s_MaterialPool) DSDelNode(s_MaterialPool, m);
        }
    }
    TMMemFreeArray(list->ppMaterials);
    list->ppMaterials = nullptr;
    list->nMaterials = 0;
}

TMMaterial_t* TMMaterialListGetMaterial(const TMMaterialList_t* list, s32 i) {
    if (!list || !list->ppMaterials || i < 0 || u32(i) >= list->nMaterials) return nullptr;
    return list->ppMaterials[i];
}
