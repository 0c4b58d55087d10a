// The sky dome: load, texture set-up and the per-viewport draw without depth
// test or writes, under a projection whose far plane holds the whole dome.
#include "llskyobj.h"

#include "GLib.h"
#include "Mem.h"
#include "Resource.h"
#include "Viewport.h"
#include "lllight.h"
#include "lltrackobj.h"
#include "resourceman/resourceman.h"

#include <cstdio>
#include <cstring>

// Keeps one sky dome, created by LLSkyObjInit, filled by LLSkyObjLoadDome and emptied by
// LLSkyObjUnloadDome. Loading reads the resource, then Bind relocates it and builds instance
// lists, matrices, textures and materials from it; a failure at any step unloads what was built.
// LLSkyObjDrawVpt clips and draws that model per viewport and puts back the depth mode and far
// plane afterwards. A null pHeader means no dome, and the draw then returns before touching any
// render state.
LLSkyObjRender_t* _LLSkyObj_pDomeInfo;
GeomInstLists_t _LLSkyObj_DefLists;
const f32 _LLSkyObj_fFarPlane = 200000.0f;

namespace {

constexpr u32 kMagic = TMChunkId("TMdl");

// The dome's own material definition, laid out as a model's: offsets count
// from their fields, within this record.
struct DomeMatDef_t {
    // The strings must follow def in the same record: their offsets are taken from the fields in
    // def and have to come out positive.
    TMMaterialDef_T def;
    char name[8];
    char shader[16];
};
DomeMatDef_t s_DomeMatDef;

TMMaterialDef_T* DomeMatDef(void) {
    DomeMatDef_t& d = s_DomeMatDef;
    // Filled on first use. A name offset of zero means not yet filled, and the offset set below is
    // never zero.
    if (!d.def.pName.Raw()) {
        std::memcpy(d.name, "skydome", 8);
        std::memcpy(d.shader, "ComOnePassNL", 13);
        d.def.pName.SetRaw(u32(d.name - reinterpret_cast<char*>(&d.def.pName)));
        d.def.pShaderName.SetRaw(u32(d.shader - reinterpret_cast<char*>(&d.def.pShaderName)));
    }
    return &d.def;
}

// Returns false so that Bind can print and fail in one statement. It reads iResID, so callers
// reset that to -1 only after the message.
bool Refuse(LLSkyObjRender_t* d, const char* why) {
    std::fprintf(stderr, "tk_sky.dat: dome %d %s; no sky is drawn\n", int(d->iResID), why);
    return false;
}

bool Bind(LLSkyObjRender_t* d, void* file) {
    const u32 size = ResGetSize(file, d->iResID);
    // The size is tested first, so that FileID is read only from a resource long enough to hold a
    // header.
    if (size < sizeof(TMHeader_t) || d->pHeader->FileID != kMagic)
        return Refuse(d, "is not a model resource");
    if (!TMModelResRelocate(d->pHeader, size)) return Refuse(d, "fails its checks");
    TMModelReset(&d->Model);
    TMModelBindModelRes(&d->Model, d->pHeader);
    // From here on a failure leaves lists or matrices behind; LLSkyObjLoadDome answers false with
    // LLSkyObjUnloadDome, which frees them.
    if (!GeomInstListsAlloc(&_LLSkyObj_DefLists, &d->Model)) return Refuse(d, "has a broken region tree");
    if (!GeomInstPatchXform(&_LLSkyObj_DefLists)) return Refuse(d, "leaves no memory for its instances");
    TMRenderBindModel(&d->Model);
    GeomInstQuarterTurnX(&d->LocalToWorld);
    d->pInstanceMtx = GeomInstCreateMatrices(&d->Model, &d->LocalToWorld, &d->uNumInstanceMtx);
    if (d->Material) {
        TMMaterialReset(d->Material);
        TMMaterialSelect(d->Material);
        TMMaterialSetMatDef(DomeMatDef());
        TMMaterialSelect(nullptr);
    }
    TMTexXformSelect(d->Model.pTexXFormDefList);
    TMTexLibRegistryReset();
    TMModelResChunkHdr_t* chunk = nullptr;
    auto* text = static_cast<TexMatTypeHdr_t*>(TMModelResGetChunk(d->pHeader, TMChunkId("Text"), &chunk));
    TMTexLibLoad(&d->TexLib, text, text ? u32(chunk->Length) : 0);
    // The material definitions look their textures up by library name, so the library is
    // registered before TMMaterialListAllocDefs and withdrawn once the materials are set up.
    TMTexLibRegister("Static", &d->TexLib);
    TMMaterialListAllocDefs(&d->MaterialList, d->Model.pMatDefList);
    LLTrackObjCollapseTexXforms(d->Model.pTexXFormDefList, &d->MaterialList);
    LLTrackObjSetTextureFilters(&d->TexLib, d->Model.pTexXFormDefList, nullptr);
    TMTexLibUnregister(&d->TexLib);
    TMTexXformSelect(nullptr);
    d->BlendTval = Vec4_t{0, 0, 0, 0};
    return true;
}

void Frustum(TMViewport_t* v, const VptViewportHdr_t* h, f32 farPlane) {
    Mat_t p;
    // The window edges and near plane stay the viewport's own; just the far plane differs. The
    // result goes both to the viewport record and to the hardware.
    VptFrustum(&p, h->Left, h->Right, h->Bottom, h->Top, h->NearPlane, farPlane);
    std::memcpy(v->Projection, p.m, sizeof(p.m));
    GlibSetProjection(&p);
}

} // namespace

void LLSkyObjInit(void) {
    auto* d = static_cast<LLSkyObjRender_t*>(MemAllocMem(sizeof(LLSkyObjRender_t), MEM_FLAG_ALIGN32, 0));
    if (!d) return;
    std::memset(d, 0, sizeof(*d));
    d->Material = LLMaterialNew();
    // Zero would be a valid resource index, so the cleared record needs -1 to say that no dome is
    // chosen.
    d->iResID = -1;
    _LLSkyObj_pDomeInfo = d;
}

void LLSkyObjShutdown(void) {
    LLSkyObjRender_t* d = _LLSkyObj_pDomeInfo;
    if (!d) return;
    if (d->pHeader) LLSkyObjUnloadDome();
    LLMaterialDelete(&d->Material);
    MemFree(d);
    _LLSkyObj_pDomeInfo = nullptr;
}

void LLSkyObjLoadDome(s32 iResID) {
    LLSkyObjRender_t* d = _LLSkyObj_pDomeInfo;
    if (!d) return;
    if (d->pHeader) LLSkyObjUnloadDome();
    void* file = ResManGetResource(RESFILE_TK_SKY);
    d->iResID = iResID;
    // The index is stored before this test so that the message can name it. With 5 resources, 4
    // passes while 5 and -1 are refused.
    if (!file || iResID < 0 || u32(iResID) >= ResGetNumResources(file)) {
        Refuse(d, "is not in the sky file");
        d->iResID = -1;
        return;
    }
    d->pHeader = static_cast<TMHeader_t*>(ResLoad(file, iResID, MEM_HEAP_HI));
    if (!d->pHeader) {
        Refuse(d, "cannot be read");
        d->iResID = -1;
        return;
    }
    if (!Bind(d, file)) LLSkyObjUnloadDome();
}

void LLSkyObjUnloadDome(void) {
    LLSkyObjRender_t* d = _LLSkyObj_pDomeInfo;
    if (!d) return;
    // The renderer may still have this geometry bound; it is unbound before the model's memory
    // goes.
    if (TMRender_State.pGeometry && TMRender_State.pGeometry == d->Model.pGeometry)
        TMRenderBindModel(nullptr);
    GeomInstListsFree(&_LLSkyObj_DefLists);
    GeomInstFreeMatrices(d->pInstanceMtx);
    d->pInstanceMtx = nullptr;
    d->uNumInstanceMtx = 0;
    void* file = ResManGetResource(RESFILE_TK_SKY);
    if (file && d->iResID >= 0 && ResIsLoaded(file, d->iResID)) ResUnLoad(file, d->iResID);
    TMTexLibUnload(&d->TexLib);
    std::memset(&d->TexLib, 0, sizeof(d->TexLib));
    TMMaterialListFree(&d->MaterialList);
    TMModelReset(&d->Model);
    d->pHeader = nullptr;
    d->iResID = -1;
    d->pVtxShader = nullptr;
}

void LLSkyObjDrawVpt(u32 vpt, u32 count) {
    LLSkyObjRender_t* d = _LLSkyObj_pDomeInfo;
    TMViewport_t* e = VptParmGetIdx(vpt);
    const VptViewportHdr_t* h = VptGetCurrentViewport();
    // SkyVpt has four entries, so a viewport index of 4 or more must not reach the copy below.
    if (!d || !d->pHeader || !e || !h || vpt >= 4) return;
    TMRenderSetZMode(0, GX_LEQUAL, 0);
    TMRenderSetBlendMode(TMRENDER_BLEND_NONE);
    TMViewport_t& v = d->SkyVpt[vpt];
    // A copy is changed, so the engine viewport keeps its own projection while the dome is drawn.
    v = *e;
    Frustum(&v, h, _LLSkyObj_fFarPlane);
    TMRenderBindModel(&d->Model);
    TMRenderBindMaterialList(&d->MaterialList);
    TMRenderBindMaterial(d->Material);
    Mat_t proj, cam, clip;
    std::memcpy(proj.m, v.Projection, sizeof(proj.m));
    std::memcpy(cam.m, v.Camera, sizeof(cam.m));
    TMClipProjection(&proj);
    MatMulMatrices4x4(&clip, &cam, &d->LocalToWorld);
    TMClipMatrix(&clip);
    GeomInstClipSetDefLists(&_LLSkyObj_DefLists);
    if (d->Model.pInstances) {
        GeomInstClearDefLists();
        GeomInstClipWalk();
    }
    GeomInstRenderSetDefLists(&_LLSkyObj_DefLists);
    GeomInstRenderByNode(0, d->pInstanceMtx, d->uNumInstanceMtx, vpt, count, nullptr);
    TMRenderBindMaterial(nullptr);
    TMRenderBindModel(nullptr);
    // Later drawing in this viewport needs the normal far plane again; left at 200000, its depth
    // values would not match the viewport's range.
    Frustum(&v, h, h->FarPlane);
    TMRenderVptPrepare(vpt, &v);
    TMRenderSetZMode(1, GX_LEQUAL, 1);
    TMRenderSetBlendMode(TMRENDER_BLEND_NONE);
}

void LLSkyObjDomeColorBlend(f32 t) {
    LLSkyObjRender_t* d = _LLSkyObj_pDomeInfo;
    if (!d) return;
    // Clamped to 0..1: 1.5 is stored as 1 and -0.2 as 0. Without bBlendColor the stored value is 0
    // whatever t is.
    const f32 c = !(t > 0.0f) ? 0.0f : (t > 1.0f ? 1.0f : t); // NaN gives 0
    d->BlendTval.vw = d->bBlendColor ? c : 0.0f;
}
