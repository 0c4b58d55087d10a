// The track's render model: load and bind, owner billboards, texture set-up,
// the boost pad scroll, the per-viewport clip and the four track passes.
//
// Each resource the database chooses (the track's model, the owners'
// billboards) loads whole or not at all: a missing or refused one prints why
// and leaves that part out (no model draws nothing; a missing billboard
// binds the null texture).
#include "lltrackobj.h"

#include "Mem.h"
#include "Resource.h"
#include "db/dbutil.h"
#include "lllight.h"
#include "lltrack/LLTrack.h"
#include "optics/optics.h"
#include "race/track.h"
#include "render/light.h"
#include "render/trackobj.h"
#include "resourceman/resourceman.h"
#include "sound/music.h"
#include "track/ptrack.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Turns the track's model resource into bound geometry, materials and textures, then clips and
// draws it per viewport. LLTrackObjInit loads and binds; LLTrackObjProcessVpt records the viewport
// and clips into the shared definition lists, which the passes then draw. LLTrackObjRenderBegin
// must precede the passes, since it selects those lists and stores the alpha vector that the
// opaque groups receive and LLTrackObjRenderAlpha draws. The bBound flag gates clipping and group
// drawing, so a refused model stays readable but is not drawn.
LLTrackObjModel_t _LLTrackObj_TrackModel;
GeomInstLists_t _LLTrack_DefLists;
Mat_t _LLTrackLocalToWorldMatrix;
u32 _LLTrackObj_Vpt, _LLTrackObj_VptCount;
AlphaGeometryVector_t* _LLTrackObj_pAlphaGeometry;
TMTexture_t* _LLTrackLight_pGlowTexture;

namespace {

constexpr s32 kDevice = 44;
constexpr u32 kMagic = TMChunkId("TMdl");
constexpr u32 kXformShareMax = 768;
constexpr s32 kGlowResource = 92;

Mat_t* s_pInstanceMtx;
u32 s_uNumInstanceMtx;
TMTexLib_t s_GlowLib;
bool s_bGlowLibLoaded;
Mat_t s_GlowMatrix;
TMShader_T* s_pGlowShader;

// Resource `index` of an open file copied into a 32-byte aligned block of
// its size; null (with a message) when it is missing or empty.
void* CopyResource(void* file, s32 index, u32* size, const char* fileName) {
    *size = 0;
    if (!file || index < 0 || u32(index) >= ResGetNumResources(file)) {
        std::fprintf(stderr, "%s: no resource %d\n", fileName, int(index));
        return nullptr;
    }
    // An empty resource skips the allocation, so the single null test below covers both an empty
    // resource and a full heap.
    const u32 n = ResGetSize(file, index);
    void* block = n ? MemHAllocMem(MEM_HEAP_HI, n, MEM_FLAG_ALIGN32 | MEM_FLAG_NO_SMALL_BLOCK, 0) : nullptr;
    if (!block) {
        std::fprintf(stderr, "%s: resource %d is empty or does not fit\n", fileName, int(index));
        return nullptr;
    }
    // A nonzero result is a failure. The block is freed here because the caller gets null and
    // could not free it; on success the caller owns it.
    if (ResCopyToBuffer(file, index, block) != 0) {
        std::fprintf(stderr, "%s: resource %d cannot be read\n", fileName, int(index));
        MemFree(block);
        return nullptr;
    }
    *size = n;
    return block;
}

// Owner -1 is no owner (a track without one, a driver with no team-mate):
// its billboard stays blank without a word.
void LoadOwner(void* file, s32 owner, void** res, TMTexLib_t* lib) {
    u32 size = 0;
    *res = owner == -1 ? nullptr : CopyResource(file, owner, &size, "driver_billboards.dat");
    // Cleared even without an owner, so that the library can still be registered and later
    // unloaded as an empty one.
    std::memset(lib, 0, sizeof(*lib));
    if (*res) TMTexLibLoad(lib, static_cast<TexMatTypeHdr_t*>(*res), size);
}

// The library is unloaded before the block it was loaded from is freed. Both are then cleared, so
// a second call finds nothing left to release.
void FreeOwner(void** res, TMTexLib_t* lib) {
    TMTexLibUnload(lib);
    std::memset(lib, 0, sizeof(*lib));
    MemFree(*res);
    *res = nullptr;
}

bool BillboardPrimary(const char* wanted, const char* name) {
    return LLTrackObjBillboardNameMatch(wanted, name);
}

// The billboard material's first texture becomes the owner's billboard,
// or the null texture when the owner's library has none.
void BindBillboard(TMMaterialList_t* list, TMMaterialDefList_T* defs, const char* matName,
                   const char* texName) {
    const s32 i = TMMaterialDefGetIndexByCallback(defs, matName, BillboardPrimary);
    TMMaterial_t* m = TMMaterialListGetMaterial(list, i);
    if (!m || !m->TexState) return;
    // With no library given, the part of the name before the slash picks a registered one, so this
    // must run while the owner libraries are registered.
    TMTexture_t* tex = TMTexLibGetTexture(nullptr, texName);
    m->TexState[0].pTexture = tex ? tex : &_TMRender_NullTexture;
    m->TexState[0].pClut = tex ? TMTexLibGetClut(nullptr, texName, 0) : nullptr;
    // The billboard uses no texture transform. The later collapse skips negative references, so -1
    // survives it.
    m->TexState[0].TexMatRef = -1;
}

void LightSetup(void) {
    LightBind(-1.0f);
}

void SetVptMask(void) {
    // One bit per viewport: 1 gives mask 1, 2 gives 3 and 4 gives 15. A larger count is held at 4.
    const u32 n = _LLTrackObj_VptCount > 4 ? 4 : _LLTrackObj_VptCount;
    TMRenderSetVptMask((1u << n) - 1u);
}

void DrawGroup(u32 group, AlphaGeometryVector_t* alpha) {
    // The group is checked against the table size before it indexes the on/off switches.
    if (!_LLTrackObj_TrackModel.bBound || group >= TRACK_OBJ_NUM_GROUPS || !TrackObj_bRIDGroupOn[group])
        return;
    GeomInstRenderByNode(s32(group), s_pInstanceMtx, s_uNumInstanceMtx, _LLTrackObj_Vpt, _LLTrackObj_VptCount,
                         alpha);
}

// Translucent groups: alpha blend, depth tested without writes, pulled
// slightly forward; restored afterwards whether or not the group drew.
void DrawTranslucent(u32 group) {
    TMRenderSetBlendMode(TMRENDER_BLEND_ALPHA);
    TMRenderSetZMode(1, GX_LEQUAL, 0);
    // Depth is scaled by 0.9998, so 0.5 becomes 0.4999 and a decal lying in the plane of an opaque
    // surface passes the less-or-equal test.
    TMRenderSetZRange(0.0f, 0.9998f);
    DrawGroup(group, nullptr);
    TMRenderSetZMode(1, GX_LEQUAL, 1);
    TMRenderSetZRange(0.0f, 1.0f);
    TMRenderSetBlendMode(TMRENDER_BLEND_NONE);
}

void BindTrack(void) {
    TMRenderBindModel(&_LLTrackObj_TrackModel.Model);
    TMRenderBindMaterialList(&_LLTrackObj_TrackModel.MaterialList);
}

// Also runs before a load, when nothing may be loaded yet. Materials point at textures, so the
// material list goes before the texture libraries, and the model resource goes last.
void Unload(void) {
    LLTrackObjModel_t& t = _LLTrackObj_TrackModel;
    GeomInstListsFree(&_LLTrack_DefLists);
    GeomInstFreeMatrices(s_pInstanceMtx);
    s_pInstanceMtx = nullptr;
    s_uNumInstanceMtx = 0;
    TMMaterialListFree(&t.MaterialList);
    FreeOwner(&t.pPrimaryOwnerTextureResource, &t.primaryOwnerTextureLibrary);
    FreeOwner(&t.pSecondaryOwnerTextureResource, &t.secondaryOwnerTextureLibrary);
    TMTexLibUnload(&t.TexLib);
    MemFree(t.pHeader);
    // Clearing the record also clears bBound, which stops the passes. The boost index needs its
    // own -1, as the cleared 0 would be a valid transform.
    t = LLTrackObjModel_t{};
    t.iBoostPadTextureXformIdx = -1;
}

// Everything but the resource itself: the model stays loaded, unbound.
bool Bind(void) {
    LLTrackObjModel_t& t = _LLTrackObj_TrackModel;
    TMHeader_t* hdr = t.pHeader;
    // A resource shorter than a header is refused before FileID is read from it.
    if (t.uSize < sizeof(TMHeader_t) || hdr->FileID != kMagic) {
        std::fprintf(stderr, "tk_rend.dat: the track model is not a model resource\n");
        return false;
    }
    if (!TMModelResRelocate(hdr, t.uSize)) {
        std::fprintf(stderr, "tk_rend.dat: the track model fails its checks\n");
        return false;
    }
    TMModelReset(&t.Model);
    TMModelBindModelRes(&t.Model, hdr);
    // These two failures print nothing. Like the others they return with bBound still 0, and
    // LLTrackObjInit releases the partial set-up.
    if (!GeomInstListsAlloc(&_LLTrack_DefLists, &t.Model)) return false;
    if (!GeomInstPatchXform(&_LLTrack_DefLists)) return false;

    TMTexXformSelect(t.Model.pTexXFormDefList);
    TMModelResChunkHdr_t* chunk = nullptr;
    auto* text = static_cast<TexMatTypeHdr_t*>(TMModelResGetChunk(hdr, TMChunkId("Text"), &chunk));
    TMTexLibLoad(&t.TexLib, text, text ? u32(chunk->Length) : 0);

    // Both start as -1, no owner, in case the lookup leaves one unset.
    s32 primary = -1, secondary = -1;
    DbUtilGetOwnersForTrack(TrackGetTrackID(), primary, secondary);
    void* file = ResOpenDevice("driver_billboards.dat", kDevice);
    if (!file) std::fprintf(stderr, "driver_billboards.dat: cannot be opened; the billboards are blank\n");
    if (file) ResSetFlags(file, 1);
    LoadOwner(file, primary, &t.pPrimaryOwnerTextureResource, &t.primaryOwnerTextureLibrary);
    LoadOwner(file, secondary, &t.pSecondaryOwnerTextureResource, &t.secondaryOwnerTextureLibrary);
    // The billboards were copied into blocks of their own, so the file can be closed before they
    // are used.
    if (file) ResClose(file);

    // Registration order matters: the registry is emptied, the three libraries are entered, and
    // only then do the materials and billboards look textures up by name. The libraries are
    // withdrawn afterwards, while the materials keep the pointers they found.
    TMTexLibRegistryReset();
    TMTexLibRegister("Static", &t.TexLib);
    TMTexLibRegister("PrimaryOwner", &t.primaryOwnerTextureLibrary);
    TMTexLibRegister("SecondaryOwner", &t.secondaryOwnerTextureLibrary);
    TMMaterialListAllocDefs(&t.MaterialList, t.Model.pMatDefList);
    BindBillboard(&t.MaterialList, t.Model.pMatDefList, "PRIMARY_OWNER_BILLBOARD_MAT",
                  "PrimaryOwner/Billboard_TEX");
    BindBillboard(&t.MaterialList, t.Model.pMatDefList, "SECONDARY_OWNER_BILLBOARD_MAT",
                  "SecondaryOwner/Billboard_TEX");
    TMTexLibUnregister(&t.TexLib);
    TMTexLibUnregister(&t.primaryOwnerTextureLibrary);
    TMTexLibUnregister(&t.secondaryOwnerTextureLibrary);

    LLTrackObjCollapseTexXforms(t.Model.pTexXFormDefList, &t.MaterialList);
    const auto* infos =
        static_cast<const TMTexInfoChunk_t*>(TMModelResGetChunk(hdr, TMChunkId("Tinf"), nullptr));
    const s32 boost = LLTrackObjSetTextureFilters(&t.TexLib, t.Model.pTexXFormDefList, infos);
    if (boost >= 0) {
        t.iBoostPadTextureXformIdx = boost;
        t.pBoostPadTextureXform = t.Model.pTexXFormDefList->pTextureXformsDefs + boost;
        for (u32 i = 0; i < t.MaterialList.nMaterials; i++) {
            TMMaterial_t* m = t.MaterialList.ppMaterials[i];
            const char* name = m && m->pMaterialDef ? m->pMaterialDef->pName.Get<const char>() : nullptr;
            if (!name || !std::strstr(name, "boost_MAT")) continue;
            // The collapse may have moved this material to an earlier equal transform. If boost is
            // 12 and equals 3, the reference became 3; it is set back to 12, the one
            // LLTrackObjProcess scrolls.
            if (m->TexState) m->TexState[0].TexMatRef = boost;
            break;
        }
    }
    TMTexXformSelect(nullptr);
    LightInit(static_cast<TMLightChunk_t*>(TMModelResGetChunk(hdr, TMChunkId("Lite"), nullptr)));

    GeomInstQuarterTurnX(&_LLTrackLocalToWorldMatrix);
    s_pInstanceMtx = GeomInstCreateMatrices(&t.Model, &_LLTrackLocalToWorldMatrix, &s_uNumInstanceMtx);
    // Set last, so that each earlier return leaves the model undrawn.
    t.bBound = 1;
    return true;
}

} // namespace

// ---------------------------------------------------------------- load

bool LLTrackObjBillboardNameMatch(const char* wanted, const char* name) {
    if (!wanted || !name) return false;
    // "12ROAD" matches "ROAD". Skipping stops at a digit equal to the first wanted character, so
    // "12A" matches "2A", but "22A" does not.
    while (*name >= '0' && *name <= '9' && *name != wanted[0])
        name++;
    return std::strcmp(name, wanted) == 0;
}

void LLTrackObjCollapseTexXforms(TMTexXFormList_t* xforms, TMMaterialList_t* list) {
    if (!xforms || !list) return;
    const u32 n = xforms->nTextureXformsDefs, m = n < kXformShareMax ? n : kXformShareMax;
    // The table outlives the call and holds old results, so the loop below must write every entry
    // under m before any is read.
    static s32 share[kXformShareMax];
    const TMTextureXformsDef_t* x = xforms->pTextureXformsDefs;
    for (u32 i = 0; i < m; i++) {
        const f32 su = x[i].Scale[0], sv = x[i].Scale[1], ou = x[i].Offset[0], ov = x[i].Offset[1];
        // The search starts at 0 and includes i itself, so the lowest equal index wins. Transforms
        // A, B, A, B give 0, 1, 0, 1, and an entry never points to one that points elsewhere.
        for (u32 j = 0; j <= i; j++)
            if (f32(x[j].Scale[0]) == su && f32(x[j].Scale[1]) == sv && f32(x[j].Offset[0]) == ou &&
                f32(x[j].Offset[1]) == ov && s16(x[j].iMipMapBias) == s16(x[i].iMipMapBias) &&
                x[j].uMaxAniso == x[i].uMaxAniso) {
                share[i] = s32(j);
                break;
            }
        // NaN fields equal nothing, themselves included.
        if (!(f32(x[i].Scale[0]) == su && f32(x[i].Scale[1]) == sv && f32(x[i].Offset[0]) == ou &&
              f32(x[i].Offset[1]) == ov))
            share[i] = s32(i);
    }
    for (u32 k = 0; k < list->nMaterials; k++) {
        TMMaterial_t* mat = list->ppMaterials ? list->ppMaterials[k] : nullptr;
        if (!mat || !mat->TexState) continue;
        for (s32 s = 0; s < mat->iNumTexStates; s++) {
            s32& r = mat->TexState[s].TexMatRef;
            // Negative references mean no transform and stay as they are, as do those at m or
            // above, which the table does not cover.
            if (r >= 0 && u32(r) < m) r = share[r];
        }
    }
}

s32 LLTrackObjSetTextureFilters(TMTexLib_t* lib, TMTexXFormList_t* xforms, const TMTexInfoChunk_t* infos) {
    s32 boost = -1;
    // The two arrays are bounded separately. With 10 textures, 8 transforms and 6 informations,
    // textures 6 and 7 get filters but no wraps, and 8 and 9 keep both defaults.
    const u32 nX = xforms ? u32(xforms->nTextureXformsDefs) : 0;
    const u32 nI = infos ? u32(infos->nTexInfos) : 0;
    for (s32 i = 0; lib && i < lib->nTextures; i++) {
        TMTexture_t* tex = &lib->pTextures[i];
        if (u32(i) < nX) {
            const TMTextureXformsDef_t& x = xforms->pTextureXformsDefs[i];
            const u8 aniso = x.uMaxAniso;
            TMTexFilter_t f{};
            f.MinFilter = GX_LIN_MIP_LIN;
            f.MagFilter = GX_LINEAR;
            // The signed bias counts in 1/1024 of a mip level: 512 gives 0.5 and -1024 gives -1.
            f.LodBias = f32(s16(x.iMipMapBias)) / 1024.0f;
            // Values above GX_ANISO_4 are held there, so 3 or 200 both select it. Zero means no
            // anisotropy and also leaves edge LOD off below.
            f.MaxAniso = aniso > GX_ANISO_4 ? GX_ANISO_4 : GXAnisotropy(aniso);
            f.bBiasClamp = 0;
            f.bEdgeLod = aniso != 0;
            TMTextureSetFilterParm(tex, &f);
            const char* name = x.Name.Get<const char>();
            if (name && std::strstr(name, "boost_TEX")) boost = i;
        }
        if (u32(i) < nI) {
            const TMTexInfo_t& info = infos->TexInfos[i];
            // Modes the hardware lacks keep the default.
            if (info.uWrapModeU <= GX_MIRROR && info.uWrapModeV <= GX_MIRROR)
                TMTextureSetWrap(tex, GXTexWrapMode(info.uWrapModeU), GXTexWrapMode(info.uWrapModeV));
        }
    }
    return boost;
}

void LLTrackObjInit(u16 resIndex) {
    LLTrackObjModel_t& t = _LLTrackObj_TrackModel;
    // Whatever an earlier track left is released first, so a failed open below leaves no model
    // rather than the old one.
    Unload();
    MusicProcess();
    void* file = ResOpenDevice("tk_rend.dat", kDevice);
    if (!file) {
        std::fprintf(stderr, "tk_rend.dat: cannot be opened; the track is not drawn\n");
        return;
    }
    t.pHeader = static_cast<TMHeader_t*>(CopyResource(file, resIndex, &t.uSize, "tk_rend.dat"));
    ResClose(file);
    if (!t.pHeader) return;
    if (Bind()) return;
    // Refused: the resource stays for its readers (camera curves, locators);
    // nothing of it is bound or drawn.
    TMHeader_t* keep = t.pHeader;
    // Unload frees pHeader and clears the whole record. The header is taken out first so that it
    // survives, and it goes back with its size once the rest is gone.
    const u32 size = t.uSize;
    t.pHeader = nullptr;
    Unload();
    t.pHeader = keep;
    t.uSize = size;
}

void LLTrackObjShutdown(void) {
    Unload();
}

// A header does not mean a drawable track: a refused model returns one too, with bBound 0.
TMHeader_t* LLTrackObjGetTrackHeader(void) {
    return _LLTrackObj_TrackModel.pHeader;
}

void LLTrackObjProcess(u32 ticks) {
    TMTextureXformsDef_t* x = _LLTrackObj_TrackModel.pBoostPadTextureXform;
    if (!x) return;
    // About 30 ticks scroll the texture once. From 0.98 one tick gives 1.0133, which wraps to
    // 0.0133; keeping the offset below 1 preserves its precision. The value is written into the
    // loaded model's own transform.
    const f32 v = std::fmod(f32(x->Offset[1]) + 0.0333333f * f32(ticks), 1.0f);
    x->Offset[1] = v;
}

void LLTrackObjProcessVpt(u32 vpt, u32 vptCount) {
    // Recorded before the early return, because the passes take their viewport mask and draw
    // arguments from these even when no model is bound.
    _LLTrackObj_Vpt = vpt;
    _LLTrackObj_VptCount = vptCount;
    LLTrackObjModel_t& t = _LLTrackObj_TrackModel;
    TMViewport_t* e = VptParmGetIdx(vpt);
    if (!e || !t.bBound) return;
    Mat_t proj, cam, clip;
    std::memcpy(proj.m, e->Projection, sizeof(proj.m));
    std::memcpy(cam.m, e->Camera, sizeof(cam.m));
    TMClipProjection(&proj);
    MatMulMatrices4x4(&clip, &cam, &_LLTrackLocalToWorldMatrix);
    TMClipMatrix(&clip);
    // The selected lists are shared state that the sky dome also switches, so the track selects
    // its own before clearing and walking them.
    GeomInstClipSetDefLists(&_LLTrack_DefLists);
    if (!t.Model.pInstances) return;
    GeomInstClearDefLists();
    GeomInstClipWalk();
}

// ---------------------------------------------------------------- passes

void LLTrackObjRenderBegin(AlphaGeometryVector_t* alpha) {
    // Bindings left by earlier drawing are dropped before the track's own are made.
    TMRenderBindModel(nullptr);
    TMRenderBindShader(nullptr);
    TMRenderBindMaterialList(nullptr);
    TMRenderBindMaterial(nullptr);
    for (s32 slot = 0; slot < 4; slot++)
        TMRenderBindTexture(slot, nullptr, nullptr);
    TMRenderBindModel(&_LLTrackObj_TrackModel.Model);
    GXSetCullMode(GX_CULL_FRONT);
    TMRenderSetBlendMode(TMRENDER_BLEND_NONE);
    // Coordinates 1 to 3 are generated from the first coordinate set as well, so further texture
    // stages sample with the same UVs.
    for (u32 c = GX_TEXCOORD1; c <= GX_TEXCOORD3; c++)
        GXSetTexCoordGen(GXTexCoordID(c), GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    TMRenderBindMaterialList(&_LLTrackObj_TrackModel.MaterialList);
    GeomInstRenderSetDefLists(&_LLTrack_DefLists);
    _LLTrackObj_pAlphaGeometry = alpha;
}

// This pass and the next bind no model, so they rely on the bindings made by
// LLTrackObjRenderBegin.
void LLTrackObjRenderSurface(void) {
    SetVptMask();
    LightSetup();
    DrawGroup(0, _LLTrackObj_pAlphaGeometry);
}

void LLTrackObjRenderSurfaceZBias(void) {
    SetVptMask();
    LightSetup();
    DrawTranslucent(1);
}

void LLTrackObjRenderObjects(void) {
    SetVptMask();
    // Bound again, so that this pass does not depend on what was drawn since the surface passes.
    BindTrack();
    LightSetup();
    DrawGroup(2, _LLTrackObj_pAlphaGeometry);
    DrawGroup(3, _LLTrackObj_pAlphaGeometry);
    DrawGroup(8, _LLTrackObj_pAlphaGeometry);
    // The translucent group comes last, so that it blends over the opaque objects already drawn.
    DrawTranslucent(4);
}

void LLTrackObjRenderAlphaKill(void) {
    SetVptMask();
    BindTrack();
    LightSetup();
    // Depth is compared after texturing here. Compared before, a texel that the alpha test rejects
    // would still write depth and hide what lies behind it.
    GXSetZCompLoc(GX_FALSE);
    // Alpha 81 is drawn and 80 is dropped; the second comparison always passes, so the first
    // decides.
    GXSetAlphaCompare(GX_GREATER, 80, GX_AOP_AND, GX_ALWAYS, 0);
    DrawGroup(6, nullptr);
    GXSetZCompLoc(GX_TRUE);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
}

// Draws what the opaque groups gathered in the alpha vector, so it belongs after those passes and
// before LLTrackObjRenderEnd clears the pointer.
void LLTrackObjRenderAlpha(void) {
    TMRenderSetBlendMode(TMRENDER_BLEND_ALPHA);
    GeomInstRenderAlphaGeometry(_LLTrackObj_pAlphaGeometry);
    TMRenderSetBlendMode(TMRENDER_BLEND_NONE);
}

void LLTrackObjRenderEnd(void) {
    _LLTrackObj_pAlphaGeometry = nullptr;
    TMRenderBindModel(nullptr);
    // Back to one generated texture coordinate and no culling, so that later drawing does not
    // inherit the track's set-up.
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetCullMode(GX_CULL_NONE);
    TMRenderSetBlendMode(TMRENDER_BLEND_NONE);
}

// ---------------------------------------------------------------- hooks this console leaves empty

void LLTrackObj_TurnOffPits_Range(u32, u32) {}
void LLTrackObj_TurnOnPits_Range(u32, u32) {}
void LLSwapObjInit(void) {}
void LLSwapObjLoad(SwapObjParm_t*, s32) {}
void LLSwapObjPatch(SwapObjParm_t*, s32) {}
void LLSwapObjShutdown(void) {}
void LLPtkInitSliceVis(void) {}
void LLPtkShutdownSliceVis(void) {}
void LLPtkUpdateSliceVisInfo(void) {}
void LLPtkProcessShadow(void) {}

// ---------------------------------------------------------------- track lights

void LLTracklightInstallTextures(void) {
    // Cleared first: when the flares hold their library, or there is no effect file, the pointer
    // stays null and uninstalling unloads nothing.
    _LLTrackLight_pGlowTexture = nullptr;
    s_bGlowLibLoaded = false;
    void* effects = ResManGetResource(RESFILE_EFFECT);
    // The lens flares' own glow library when they hold it; ours otherwise.
    if (OpticsResRefCount(OPTICS_RES_LIGHTGLOW1) < 1 && effects) {
        std::memset(&s_GlowLib, 0, sizeof(s_GlowLib));
        void* res = ResLoad(effects, kGlowResource, MEM_HEAP_HI);
        const u32 size = res ? ResGetSize(effects, kGlowResource) : 0;
        TMTexLibLoad(&s_GlowLib, static_cast<TexMatTypeHdr_t*>(res), size);
        s_bGlowLibLoaded = true;
        // A resource that did not load gives no textures and hence a null glow pointer.
        _LLTrackLight_pGlowTexture = s_GlowLib.nTextures > 0 ? &s_GlowLib.pTextures[0] : nullptr;
    }
    MatMakeUnitMatrix(&s_GlowMatrix);
    s_pGlowShader = TMShaderLibGetShader("ComOnePassNL");
}

void LLTracklightUninstallTextures(void) {
    // The flag is set only where the library above was loaded here, so the flares' own library is
    // never unloaded from this place.
    if (s_bGlowLibLoaded) TMTexLibUnload(&s_GlowLib);
    s_bGlowLibLoaded = false;
    _LLTrackLight_pGlowTexture = nullptr;
}
