// The front end's car model: the car model, its universal material, two
// fixed lights and eight texture slots the front-end car module fills.
// Nothing draws it.
#include "Mem.h"
#include "Resource.h"
#include "TMModel.h"
#include "TMRender.h"
#include "createacar/CustomCarMem.h"
#include "llobjects/llcarmat.h"
#include "llobjects/llcustomcar.h"
#include "lltrack/LLTrack.h"
#include "resourceman/resourceman.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Keeps the front-end car's model, shared texture library, material and lights in globals, and
// eight further texture libraries in slots with their own set-up and shutdown. Model set-up loads
// two resources and records their pointers in file statics; model shutdown uses those pointers to
// decide what to unload. Each slot has a flag that pairs one library load with one unload, so
// slots can be refilled in any order without touching the model.
struct UISCarObjRenderInfo_t {
    TMModel_T RaceModel;
    TMTexLib_t UnivTexLib;
    TMMaterial_t UniversalMat;
    u8 uSkinAlpha;
};
struct UISCarObjTexInfo_t {
    TMMaterial_t tMaterial;
    TMTexLib_t tTexLib;
};

UISCarObjRenderInfo_t _UISCarObj_RenderInfo;
UISCarObjTexInfo_t _UISCarObj_TexInfo[8];
LightParms_t _UISCarObj_CurLight[2];
const LightParms_t _UISCarObj_constLightParm[2] = {
    {{-100, -75, -150}, {0, 0, -1}, {30, 38, 42, 0}, {122, 119, 108, 255}, {150, 145, 135, 255}, 60},
    {{100, 0, -60}, {0, 0, -1}, {0, 0, 0, 0}, {132, 123, 118, 255}, {0, 0, 0, 255}, 200}};

namespace {

// Static storage, so the definition whose address the material is given in set-up still exists
// after that function returns.
LLCarOwnMatDef_t s_MatDefs[2]; // "Universal", "CarDecal"
void* s_pModelRes;
void* s_pUnivRes;
// Set by a slot's set-up even when the library was loaded empty, so shutdown handles both cases
// alike.
bool s_SlotLoaded[8];

} // namespace

// A resource that fails to load is reported and left null, and set-up carries on: the material and
// lights are still prepared.
void UISCarObjInitModel(void) {
    UISCarObjRenderInfo_t& r = _UISCarObj_RenderInfo;
    std::memset(&r, 0, sizeof r);
    TMModelReset(&r.RaceModel);
    void* file = ResManGetResource(RESFILE_CARDAT);
    s32 ids[2] = {9, 1};
    std::sort(ids, ids + 2); // disc order
    for (s32 id : ids) {
        // The index is checked against the count before the size is asked for, and an empty entry
        // counts as a failed load.
        void* p = file && u32(id) < ResGetNumResources(file) && ResGetSize(file, id) ? ResLoad(file, id, 1)
                                                                                     : nullptr;
        (id == 1 ? s_pModelRes : s_pUnivRes) = p;
        if (!p) std::fprintf(stderr, "cardata.dat: front-end car resource %d does not load\n", int(id));
    }
    if (s_pModelRes) {
        auto* hdr = static_cast<TMHeader_t*>(s_pModelRes);
        const u32 size = ResGetSize(file, 1);
        // The size test comes first, so relocation is not tried on a resource too short to hold
        // its header.
        if (size >= sizeof(TMHeader_t) && TMModelResRelocate(hdr, size))
            TMModelBindModelRes(&r.RaceModel, hdr);
        else
            std::fprintf(stderr, "cardata.dat: front-end car model fails its checks\n");
    }
    TMTexLibLoad(&r.UnivTexLib, static_cast<TexMatTypeHdr_t*>(s_pUnivRes),
                 s_pUnivRes ? ResGetSize(file, 9) : 0);
    LLCarOwnMatDefSet(&s_MatDefs[0], "Universal", "CarFEDecal3L", "UNIVERSAL", nullptr);
    LLCarOwnMatDefSet(&s_MatDefs[1], "CarDecal", "CarFEDecal3L", "DECAL", nullptr);
    // Registered under the name the first definition carries, and only while the material is set
    // up from it.
    TMTexLibRegister("Universal", &r.UnivTexLib);
    TMMaterialReset(&r.UniversalMat);
    TMMaterialSelect(&r.UniversalMat);
    TMMaterialSetMatDef(&s_MatDefs[0].def);
    TMMaterialSelect(nullptr);
    TMTexLibUnregister(&r.UnivTexLib);
    for (u32 i = 0; i < 2; i++) {
        _UISCarObj_CurLight[i] = _UISCarObj_constLightParm[i];
        Vec3_t& d = _UISCarObj_CurLight[i].LightDir;
        const f32 l = std::sqrt(d.vx * d.vx + d.vy * d.vy + d.vz * d.vz);
        // Scales the direction to length 1; a zero vector is left alone to avoid dividing by zero.
        if (l > 0.0f) d.vx /= l, d.vy /= l, d.vz /= l;
    }
    r.uSkinAlpha = 255;
}

void UISCarObjShutdownModel(void) {
    UISCarObjRenderInfo_t& r = _UISCarObj_RenderInfo;
    void* file = ResManGetResource(RESFILE_CARDAT);
    if (s_pModelRes && file && ResIsLoaded(file, 1)) ResUnLoad(file, 1);
    s_pModelRes = nullptr;
    TMModelReset(&r.RaceModel);
    TMMaterialReset(&r.UniversalMat);
    // The library goes before resource 9, which it was loaded from.
    TMTexLibUnload(&r.UnivTexLib);
    if (s_pUnivRes && file && ResIsLoaded(file, 9)) ResUnLoad(file, 9);
    s_pUnivRes = nullptr;
}

void UISCarObjInitTexture(TexMatTypeHdr_t* hdr, u8 slot) {
    if (slot >= 8) return;
    UISCarObjTexInfo_t& t = _UISCarObj_TexInfo[slot];
    if (s_SlotLoaded[slot]) UISCarObjShutdownTexture(slot);
    // The size of what the slot is given: the front-end car data's entry 0
    // or the custom car buffer; anything else stays empty.
    u32 size = 0;
    bool custom = false;
    for (TexMatTypeHdr_t* b : _CustomCarMemBuffer32)
        if (hdr && b == hdr) custom = true;
    void* fe = ResManGetResource(RESFILE_CARDATFE);
    if (custom)
        size = CustomCarMem_uTemplate32Size;
    else if (hdr && fe && ResGetNumResources(fe) > 0 && ResIsLoaded(fe, 0))
        size = ResGetSize(fe, 0);
    std::memset(&t.tTexLib, 0, sizeof t.tTexLib);
    // With size 0 the library is loaded from null, which covers a null header too.
    TMTexLibLoad(&t.tTexLib, size ? hdr : nullptr, size);
    s_SlotLoaded[slot] = true;
}

void UISCarObjShutdownTexture(u8 slot) {
    if (slot >= 8 || !s_SlotLoaded[slot]) return;
    TMTexLibUnload(&_UISCarObj_TexInfo[slot].tTexLib);
    s_SlotLoaded[slot] = false;
}
