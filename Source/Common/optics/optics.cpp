// The optics pools and effect descriptions (see optics.h).
#include "optics/optics.h"

#include <cstring>

#include "Mem.h"
#include "render/lloptics.h"

// ---------------------------------------------------------------- descriptions

OpticalEffectParmBlock OPTICS_PARM_EFFECT_SUN = {OPTICS_RES_SUNGLOW1,
                                                 300.0f,
                                                 300.0f,
                                                 {1.0f, 1.0f, 1.0f, 1.0f},
                                                 OPTICS_GLOW_OMNI,
                                                 OPTICS_DRAW_2D,
                                                 OPTICS_OCCLUDE_POINTSAMPLE,
                                                 {-550.0f, -2000.0f, 900.0f},
                                                 {0.0f, 0.0f, 0.0f},
                                                 0.042f,
                                                 4,
                                                 0,
                                                 0.1f,
                                                 OPTICS_EFFECT_SUN};
// SkyObjAddObjType picks this block for every day stage but day, night included. Against the noon
// sun it has a warmer tint, its own texture and a lower position. Position and colour are only
// starting values, since SkyObjProcessObj overwrites both while it is not night.
OpticalEffectParmBlock OPTICS_PARM_EFFECT_SUN_DUSK = {OPTICS_RES_SUNGLOW_DUSK,
                                                      300.0f,
                                                      300.0f,
                                                      {1.2f, 0.84f, 0.72f, 1.0f},
                                                      OPTICS_GLOW_OMNI,
                                                      OPTICS_DRAW_2D,
                                                      OPTICS_OCCLUDE_POINTSAMPLE,
                                                      {-700.0f, -2000.0f, 400.0f},
                                                      {0.0f, 0.0f, 0.0f},
                                                      0.042f,
                                                      4,
                                                      0,
                                                      0.1f,
                                                      OPTICS_EFFECT_SUN};
// The initialisers are positional and must follow the field order of OpticalEffectParmBlock: after
// the direction come flicker value 0.033, flicker rate 2, Z bias 0 and occlusion delta 0.25.
OpticalEffectParmBlock OPTICS_PARM_EFFECT_LIGHT = {OPTICS_RES_LIGHTGLOW1,
                                                   15.0f,
                                                   15.0f,
                                                   {1.0f, 1.0f, 1.0f, 1.0f},
                                                   OPTICS_GLOW_OMNI,
                                                   OPTICS_DRAW_3D,
                                                   OPTICS_OCCLUDE_ZTEST,
                                                   {108.0f, -22.0f, 70.0f},
                                                   {1.0f, 0.0f, 0.0f},
                                                   0.033f,
                                                   2,
                                                   0,
                                                   0.25f,
                                                   OPTICS_EFFECT_TRACKLIGHT};
// Unlike the track light above, this glow has no occlusion test, and both its flicker value and
// its flicker rate are 0.
OpticalEffectParmBlock OPTICS_PARM_EFFECT_VOLUMETRIC = {OPTICS_RES_LIGHTGLOW2,
                                                        100.0f,
                                                        100.0f,
                                                        {1.0f, 1.0f, 1.0f, 1.0f},
                                                        OPTICS_GLOW_VOLUMETRIC,
                                                        OPTICS_DRAW_3D,
                                                        OPTICS_OCCLUDE_NONE,
                                                        {108.0f, -22.0f, 70.0f},
                                                        {1.0f, 0.0f, 0.0f},
                                                        0.0f,
                                                        0,
                                                        0,
                                                        0.25f,
                                                        OPTICS_EFFECT_TRACKLIGHT};
// SkyObjAddObjType attaches all ten to the sun in this order, which fits the limit of 16 per
// effect and takes ten elements besides the sun's own. Each row is texture, size, colour and
// position; there is no width, as OpticsAddSecondary uses the size for both. The length is
// repeated in the header's extern declaration and must match it.
OpticsSecondaryParmBlock OPTICS_PARM_SECONDARY_FLARES[10] = {
    {OPTICS_RES_FLARE1, 76.0f, {0.04f, 0.023f, 0.04f, 1.0f}, 1.71f},
    {OPTICS_RES_FLARE3, 37.0f, {0.046f, 0.08f, 0.08f, 1.0f}, 1.49f},
    {OPTICS_RES_FLARE1, 11.0f, {0.13f, 0.06f, 0.13f, 1.0f}, 0.62f},
    {OPTICS_RES_FLARE3, 40.0f, {0.092f, 0.031f, 0.085f, 1.0f}, 0.52f},
    {OPTICS_RES_FLARE2, 36.0f, {0.03f, 0.082f, 0.046f, 1.0f}, 0.42f},
    {OPTICS_RES_FLARE3, 30.0f, {0.164f, 0.12f, 0.12f, 1.0f}, 0.30f},
    {OPTICS_RES_FLARE2, 20.0f, {0.082f, 0.04f, 0.036f, 1.0f}, 0.20f},
    {OPTICS_RES_FLARE1, 60.0f, {0.092f, 0.04f, 0.04f, 1.0f}, -0.17f},
    {OPTICS_RES_FLARE2, 16.0f, {0.08f, 0.046f, 0.092f, 1.0f}, -0.32f},
    {OPTICS_RES_FLARE4, 150.0f, {0.125f, 0.125f, 0.125f, 1.0f}, -0.48f},
};

// ---------------------------------------------------------------- pools

namespace {
// Both blocks are owned here from OpticsInit to OpticsShutdown. Callers hold pointers straight
// into them, so an effect pointer is dead once the optics stop.
OpticalEffect_T* s_effectBlock = nullptr;
OpticsElement_T* s_elementBlock = nullptr;
// Counts slots taken for the first time, not effects in use: it rises to OPTICS_MAX_EFFECTS and
// does not fall until shutdown.
u32 s_numEffects = 0;
u32 s_numElements = 0;
u8 s_init = 0;
OpticsResource_T s_res[OPTICS_NUM_RESOURCES];

// The next never-used effect, else the first free one; null when none.
OpticalEffect_T* TakeEffect() {
    if (!s_init) return nullptr;
    if (s_numEffects < OPTICS_MAX_EFFECTS) return &s_effectBlock[s_numEffects++];
    // Reached only after all 800 slots have been handed out once. The slot is not marked here, so
    // the caller must set bIsUsed or the next scan would return the same one.
    for (u32 i = 0; i < OPTICS_MAX_EFFECTS; i++)
        if (!s_effectBlock[i].bIsUsed) return &s_effectBlock[i];
    return nullptr;
}

// There are 816 elements for 800 effects: with one main element each, 16 are left over for
// secondary flares when every effect is taken.
OpticsElement_T* TakeElement() {
    if (!s_init) return nullptr;
    if (s_numElements < OPTICS_MAX_ELEMENTS) return &s_elementBlock[s_numElements++];
    // A free element is marked by Res -1, not by 0, which is a real texture. The zeroed block
    // therefore looks occupied to this scan, which does no harm because the counter hands out
    // every fresh element before the scan begins.
    for (u32 i = 0; i < OPTICS_MAX_ELEMENTS; i++)
        if (s_elementBlock[i].Res == OPTICS_RES_INVALID) return &s_elementBlock[i];
    return nullptr;
}

// A texture is loaded for its first user.
void Reference(OpticsResTypeT res) {
    // Keeps the markers -1 and OPTICS_NUM_RESOURCES from being used as an index into s_res.
    if (res < 0 || res >= OPTICS_NUM_RESOURCES) return;
    if (s_res[res].iRefCount == 0) LLOpticsLoadTexture(&s_res[res]);
    s_res[res].iRefCount++;
}
} // namespace

void OpticsInit(void* resFile) {
    // A second start without a shutdown between is ignored, and the first resource file stays in
    // use.
    if (s_init) return;
    s_effectBlock = static_cast<OpticalEffect_T*>(
        MemHAllocMem(MEM_HEAP_HI, u32(OPTICS_MAX_EFFECTS * sizeof(OpticalEffect_T)), MEM_FLAG_ALIGN16, 0));
    s_elementBlock = static_cast<OpticsElement_T*>(
        MemHAllocMem(MEM_HEAP_HI, u32(OPTICS_MAX_ELEMENTS * sizeof(OpticsElement_T)), MEM_FLAG_ALIGN16, 0));
    // The pools come as a pair. If either allocation fails, the other is given back and s_init
    // stays 0, so later requests for an effect return null.
    if (!s_effectBlock || !s_elementBlock) {
        if (s_effectBlock) MemFree(s_effectBlock);
        if (s_elementBlock) MemFree(s_elementBlock);
        s_effectBlock = nullptr;
        s_elementBlock = nullptr;
        return;
    }
    // Zeroing leaves bIsUsed 0 in each effect, which is how the scan in TakeEffect recognises a
    // free one.
    std::memset(static_cast<void*>(s_effectBlock), 0, OPTICS_MAX_EFFECTS * sizeof(OpticalEffect_T));
    std::memset(static_cast<void*>(s_elementBlock), 0, OPTICS_MAX_ELEMENTS * sizeof(OpticsElement_T));
    for (s32 r = 0; r < OPTICS_NUM_RESOURCES; r++) {
        // The textures sit in a row in the file: texture 8 is resource 87 + 8 = 95. The count
        // starts at 0, so loading waits for the first Reference.
        s_res[r] = OpticsResource_T{resFile, OPTICS_FIRST_RESOURCE + r, nullptr, 0, nullptr};
        LLOpticsInitRes(&s_res[r]);
    }
    s_init = 1;
    s_numElements = 0;
    s_numEffects = 0;
    VisTestInit();
}

void OpticsShutdown(void) {
    if (!s_init) return;
    // A texture is released once, however many elements refer to it; one without users was not
    // loaded through Reference and is skipped.
    for (OpticsResource_T& r : s_res)
        if (r.iRefCount > 0) {
            LLOpticsReleaseTexture(&r);
            LLOpticsShutdown(&r);
            r.iRefCount = 0;
        }
    MemFree(s_effectBlock);
    MemFree(s_elementBlock);
    s_effectBlock = nullptr;
    s_elementBlock = nullptr;
    s_numEffects = 0;
    s_numElements = 0;
    // From here TakeEffect and TakeElement return null, so nothing touches the freed blocks, and
    // OpticsInit may run again.
    s_init = 0;
    VisTestShutdown();
}

void OpticsCopyEffectParmBlock(OpticalEffectParmBlock* dst, const OpticalEffectParmBlock* src) {
    *dst = *src;
}

// Takes both slots before it marks either, so an exhausted element pool leaves no half-built
// effect marked as used.
OpticalEffect_T* OpticsAddEffect(OpticalEffectParmBlock* parm) {
    OpticalEffect_T* e = TakeEffect();
    if (!e) return nullptr;
    OpticsElement_T* el = TakeElement();
    if (!el) return nullptr; // a never-used effect stays unused
    e->bIsUsed = 1;
    // Any value but -1 marks the element as taken; this one names no texture and stands until the
    // real one is set below.
    el->Res = OPTICS_NUM_RESOURCES;
    e->pEffect = el;
    e->GlowType = parm->GlowType;
    e->DrawType = parm->DrawType;
    e->OcclusionType = parm->OcclusionType;
    e->Pos = parm->Pos;
    e->Dir = parm->Dir;
    e->FlickerVal = parm->FlickerVal;
    e->FlickerRate = parm->FlickerRate;
    e->OcclusionDelta = parm->OcclusionDelta;
    e->EffectType = parm->EffectType;
    el->Res = parm->Res;
    el->Size = parm->Size;
    el->Width = parm->Width;
    el->Color = parm->Color;
    Reference(el->Res);
    // The renderer's converted values are derived from the element and the effect, so the fields
    // above are filled first.
    LLOpticsSetElementParms(el);
    LLOpticsSetEffectParms(e);
    // A reused slot may still hold an earlier effect's flares; with the count at 0 the old list
    // entries do not matter.
    e->NumSecondaryFlares = 0;
    e->FlickerTimer = 0;
    e->isActive = 1;
    e->ZBias = parm->ZBias;
    // Each of the four viewports starts out not visible and is announced to the renderer
    // separately.
    for (u32 v = 0; v < OPTICS_VIEWPORTS; v++) {
        e->isVisible[v] = 0;
        e->visibility[v] = 0.0f;
        e->lastPollActive[v] = 0;
        LLOpticsAddEffect(e, v);
    }
    return e;
}

void OpticsAddSecondary(OpticalEffect_T* effect, OpticsSecondaryParmBlock* parm) {
    // Checked before an element is taken, so a full effect does not use one up. A null effect is
    // accepted, which lets a failed OpticsAddEffect be passed on.
    if (!effect || effect->NumSecondaryFlares >= OPTICS_MAX_SECONDARIES) return;
    OpticsElement_T* el = TakeElement();
    if (!el) return;
    el->Res = parm->Res;
    el->Size = parm->Size;
    el->Width = parm->Size; // secondary flares are square
    el->Color = parm->Color;
    // The count is also the index of the next free entry, so it is raised only after the entry is
    // filled.
    effect->SecondaryFlareList[effect->NumSecondaryFlares] = OpticsSecondary{el, parm->Position};
    Reference(el->Res);
    LLOpticsSetElementParms(el);
    effect->NumSecondaryFlares++;
}

// Reusing a freed slot does not change this number, so it can exceed the effects now in use.
u32 OpticsNumEffects(void) {
    return s_numEffects;
}
u32 OpticsNumElements(void) {
    return s_numElements;
}
// Counts elements, not effects: the sun's flare table alone adds 3 users to OPTICS_RES_FLARE1. A
// value outside the nine textures gives 0.
s32 OpticsResRefCount(OpticsResTypeT res) {
    return res >= 0 && res < OPTICS_NUM_RESOURCES ? s_res[res].iRefCount : 0;
}
