// The model renderer: one global state of what is bound, so that every bind
// is skipped when nothing changes, and the submission of a model's batches
// (vertex descriptions, arrays, display lists) to the graphics processor.
#include "Matrix.h"
#include "Mem.h"
#include "TMRender.h"

#include <cstring>

// Draws a model's batches through one global record of what is bound. A frame begins by forgetting
// all bindings; callers then bind a model, a material list and, for skinned batches, a cluster
// object, and ask for all batches, one node's or a single one. Each batch binds its material,
// which binds its shader and textures, then sends its arrays and display list. Binds compare
// against the record and return early on a match, so state changed directly on the graphics
// processor goes unnoticed until the record is cleared.
TMRenderState_T TMRender_State;
// Transform index last loaded for each texture slot. -1 means the material names no transform, and
// -2 means the contents are unknown and the next bind must load.
s32 _TMRender_TexXFormIdx[4];
TMTexture_t _TMRender_NullTexture;

namespace {
const TMTexture_t* s_DefaultTexture;
u8 s_Initialised;
// Remap palettes for palettes held as 32-bit textures: never filled.
alignas(32) u8 s_Remap16[16 * 2];
alignas(32) u8 s_Remap256[256 * 2];

// Forgets the bindings without undoing them: no unbind function runs, and the next bind of each
// kind finds nothing to match.
void ClearBindings(void) {
    TMRenderState_T& st = TMRender_State;
    st.pMaterialList = nullptr;
    st.pMaterial = nullptr;
    st.pPixelShader = nullptr;
    st.nVtxShaders = 0;
    std::memset(st.pVtxShader, 0, sizeof(st.pVtxShader));
    // Custom matches none of the named modes, so the next one set is sent to the graphics
    // processor.
    st.BlendMode = TMRENDER_BLEND_CUSTOM;
    st.pMaterialBindFnc = nullptr;
}

// The top byte is red and the lowest is alpha: 0x11223344 gives r 0x11, g 0x22, b 0x33, a 0x44.
GXColor WordColour(u32 w) {
    return GXColor{u8(w >> 24), u8(w >> 16), u8(w >> 8), u8(w)};
}
// Reinterprets the bits rather than converting the number: 0x3F800000 becomes 1.0.
f32 WordFloat(u32 w) {
    f32 f;
    std::memcpy(&f, &w, sizeof(f));
    return f;
}
// Gives u * su + ou and v * sv + ov. The third row is only filler, since a 2x4 load takes two
// rows.
void Load2x4(f32 su, f32 sv, f32 ou, f32 ov, u32 id) {
    Mtx m = {{su, 0, 0, ou}, {0, sv, 0, ov}, {0, 0, 1, 0}};
    GXLoadTexMtxImm(m, id, GX_MTX2x4);
}
} // namespace

// ---------------------------------------------------------------- module and frame
void TMRenderInit(void) {
    TMTextureMakeNullTexture(&_TMRender_NullTexture);
    s_DefaultTexture = &_TMRender_NullTexture;
    TMRenderBindModel(nullptr);
    ClearBindings();
    s_Initialised = 1;
}

void TMRenderShutdown(void) {
    TMTextureTexDelete(&_TMRender_NullTexture);
    s_DefaultTexture = nullptr;
    s_Initialised = 0;
}

void TMProfBeginFrame(void) {}
void TMProfEndFrame(void) {}

void TMRenderBeginFrame(void) {
    TMProfBeginFrame();
    TMRenderBindModel(nullptr);
    ClearBindings();
    // Must follow ClearBindings; with the old mode still recorded as none, this call would be
    // skipped.
    TMRenderSetBlendMode(TMRENDER_BLEND_NONE);
    // Swaps the matrix buffers, so it belongs once per frame: a second call would return to the
    // buffer the previous frame filled.
    TMClusterObjResetMatrices();
    TMRenderBindShader(nullptr);
}

void TMRenderEndFrame(void) {
    TMProfEndFrame();
}

void TMRenderBeginViewport(void) {
    // Keeps the current viewport so that TMRenderSetZRange can change the depth range without
    // knowing the rectangle.
    GXGetViewportv(TMRender_State.VptParm);
}

void TMRenderVptPrepare(u32, TMViewport_t*) {}

void TMRenderSetVptMask(u32 mask) {
    TMRender_State.iVptMask = mask;
}

void TMRenderBindCameraInfo(TMViewportCamInfo_t* info, u32 viewport) {
    if (viewport < TM_RENDER_VIEWPORTS) TMRender_State.pCamInfos[viewport] = info;
}

// ---------------------------------------------------------------- bindings
void TMRenderBindModel(const TMModel_T* model) {
    TMRenderState_T& st = TMRender_State;
    if (model) {
        // A format number only stands for a vertex description within one geometry, so a new
        // geometry must send its description again.
        if (model->pGeometry != st.pGeometry) st.GeomFmtAttribute = TM_FMT_NONE;
        st.pGeometry = model->pGeometry;
        st.pSGHeader = model->pSGHeader;
        st.ppChannelData = model->ppChannelData;
        st.pInstances = model->pInstances;
        st.pInstanceRegionHeader = model->pInstanceRegionHeader;
        st.pFadeInfoList = model->pFadeInfoList;
        st.pExtentsDefList = model->pExtentsDefList;
        st.pSkeleton = model->pSkeleton;
        st.pTexXFormDefList = model->pTexXFormDefList;
    } else {
        st.pGeometry = nullptr;
        st.pSGHeader = nullptr;
        st.ppChannelData = nullptr;
        st.pInstances = nullptr;
        st.pInstanceRegionHeader = nullptr;
        st.pFadeInfoList = nullptr;
        st.pExtentsDefList = nullptr;
        st.pSkeleton = nullptr;
        st.pTexXFormDefList = nullptr;
        st.GeomFmtAttribute = TM_FMT_NONE;
    }
    // The same index may name a different transform in the new model, so all four slots are forced
    // to reload.
    for (s32& i : _TMRender_TexXFormIdx)
        i = -2;
    st.uGeomBaseOffset = 0;
}

void TMRenderBindMaterialList(const TMMaterialList_t* list) {
    TMRender_State.pMaterialList = list;
}

void TMRenderBindMaterialIndex(s32 i) {
    if (!TMRender_State.pMaterialList) return;
    TMRenderBindMaterial(TMMaterialListGetMaterial(TMRender_State.pMaterialList, i));
}

void TMRenderBindShader(const TMShader_T* s) {
    TMRenderState_T& st = TMRender_State;
    // A null shader means the library's answer for a null name, so the comparison below is made
    // against that shader.
    if (!s) s = TMShaderLibGetShader(nullptr);
    if (s == st.pPixelShader) return;
    // The override belongs to the outgoing shader. It is cleared before the new bind function
    // runs, so an override installed there survives.
    st.pMaterialBindFnc = nullptr;
    if (const TMShader_T* cur = st.pPixelShader; cur && cur->pUnbindFunc)
        cur->pUnbindFunc(const_cast<TMShader_T*>(cur));
    if (s) {
        TMShaderCodeLoad(s->pShaderDef ? s->pShaderDef->pCode : nullptr);
        if (s->pBindFunc) s->pBindFunc(const_cast<TMShader_T*>(s));
    }
    // Recorded last: during the unbind and bind functions the state still names the previous
    // shader.
    st.pPixelShader = s;
}

void TMRenderBindMaterialBindFunc(TMRenderMaterialBindFunc_T fn) {
    TMRender_State.pMaterialBindFnc = fn;
}

void TMRenderBindMaterial(const TMMaterial_t* m) {
    TMRenderState_T& st = TMRender_State;
    // Compares pointers only, so edits to the bound material's contents are not sent until another
    // material or a new frame intervenes.
    if (m == st.pMaterial) return;
    if (!m) {
        TMRenderBindShader(nullptr);
        st.pMaterial = nullptr;
        return;
    }
    // Must come before the override test, because changing shader clears the override and may
    // install another.
    TMRenderBindShader(m->pShader);
    // The override binds the material itself; either way m is now current,
    // so the cache never keeps a material whose binding was replaced.
    if (st.pMaterialBindFnc) {
        st.pMaterialBindFnc(m);
        st.pMaterial = m;
        return;
    }
    const TMShader_T* s = st.pPixelShader;
    if (s) {
        // Counts the shader's texture states, not the material's. If the shader has three and the
        // material one, slots 1 and 2 get the default texture rather than keeping an earlier one.
        for (s32 i = 0; i < s->nTexStates; i++) {
            const TMTexState_T* ts = i < m->iNumTexStates && m->TexState ? &m->TexState[i] : nullptr;
            TMRenderBindTexture(i, ts ? ts->pTexture : nullptr, ts ? ts->pClut : nullptr);
        }
        const TMShaderParm_T* p = s->pConstParms;
        for (s32 i = 0; p && i < s->nConstParms; i++, p++) {
            const u32 a = p->Address;
            if (a >= 4) continue;
            const u32 w = m->ConstData[a];
            switch (p->ParmType) {
            case TMSHADERPARM_TEVREG: {
                // Register 0 in the graphics library is the previous-stage result, so iState 0 is
                // moved up to the first colour register.
                const GXColor c = WordColour(w);
                GXSetTevColor(GXTevRegID(p->iState + 1), c);
                break;
            }
            case TMSHADERPARM_TEVKCOLOR:
                GXSetTevKColor(GXTevKColorID(p->iState), WordColour(w));
                break;
            case TMSHADERPARM_MATCOLOR:
                GXSetChanMatColor(GXChannelID(p->iState), WordColour(w));
                break;
            case TMSHADERPARM_AMBCOLOR:
                GXSetChanAmbColor(GXChannelID(p->iState), WordColour(w));
                break;
            case TMSHADERPARM_TEXMTX:
                // Four words from the address on, and a material has four: only address 0
                // keeps them inside it, so 1-3 are refused rather than read past the end.
                if (a != 0) break;
                // Words 0 and 1 are the scales and words 2 and 3 the offsets, all stored as float
                // bits.
                Load2x4(WordFloat(m->ConstData[0]), WordFloat(m->ConstData[1]), WordFloat(m->ConstData[2]),
                        WordFloat(m->ConstData[3]), GX_TEXMTX0);
                GXSetTexCoordGen2(GXTexCoordID(p->iState), GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0, GX_FALSE,
                                  GX_PTIDENTITY);
                // Whichever coordinate iState names, the matrix is 0: it no longer holds
                // the model's transform, so slot 0's next transform bind loads it again.
                _TMRender_TexXFormIdx[0] = -2;
                break;
            default:
                break;
            }
        }
    }
    st.pMaterial = m;
}

void TMRenderBindTexture(s32 slot, const TMTexture_t* tex, const TMClut_t* clut) {
    if (slot < 0 || slot > 3) return;
    if (!tex) {
        tex = s_DefaultTexture ? s_DefaultTexture : &_TMRender_NullTexture;
        // The palette was meant for the missing texture, so it is dropped along with it.
        clut = nullptr;
    }
    // The texture object is copied: loading takes its settings, so the
    // resource's own object never changes.
    GXTexObj obj = tex->TexObj;
    const u32 s = u32(slot);
    if (clut) {
        switch (clut->Type) {
        case TM_CLUT_16:
            GXLoadTlut(&clut->Clut16Obj, s);
            GXInitTexObjTlut(&obj, s);
            break;
        case TM_CLUT_RG_BA:
            GXLoadTlut(&clut->ClutRG16Obj, s);
            // The second half of the palette sits eight slots higher and its texture map four
            // higher: slot 1 uses palettes 1 and 9 and maps 1 and 5.
            GXLoadTlut(&clut->ClutBA16Obj, s + 8);
            GXInitTexObjTlut(&obj, s);
            break;
        case TM_CLUT_32: {
            GXTlutObj remap;
            // A C4 texture indexes 16 entries; the other formats get the 256-entry palette.
            if (GXGetTexObjFmt(&obj) == GX_TF_C4)
                GXInitTlutObj(&remap, s_Remap16, GX_TL_IA8, 16);
            else
                GXInitTlutObj(&remap, s_Remap256, GX_TL_IA8, 256);
            GXLoadTlut(&remap, s);
            GXInitTexObjTlut(&obj, s);
            // The palette's colours are themselves a texture, placed four maps above the indexed
            // one.
            GXLoadTexObj(&clut->Clut32Obj, GXTexMapID(s + 4));
            break;
        }
        default:
            break;
        }
    }
    GXLoadTexObj(&obj, GXTexMapID(s));
    if (clut && clut->Type == TM_CLUT_RG_BA) {
        // The same texels again through the blue-alpha half.
        GXTexObj second = obj;
        GXInitTexObjTlut(&second, s + 8);
        GXLoadTexObj(&second, GXTexMapID(s + 4));
    }
}

void TMRenderBindTexXForm(const TMMaterial_t* m, s32 slot) {
    if (!m || slot < 0 || slot > 3) return;
    const s32 index = slot < m->iNumTexStates && m->TexState ? m->TexState[slot].TexMatRef : -1;
    if (index == _TMRender_TexXFormIdx[slot]) return;
    const TMTexXFormList_t* l = TMRender_State.pTexXFormDefList;
    // An index outside the bound model's transforms loads the identity.
    if (index >= 0 && l && u32(index) < l->nTextureXformsDefs) {
        const TMTextureXformsDef_t& x = l->pTextureXformsDefs[index];
        // Texture matrix ids are three apart, so slot 2 loads GX_TEXMTX0 + 6.
        Load2x4(x.Scale[0], x.Scale[1], x.Offset[0], x.Offset[1], GX_TEXMTX0 + 3 * u32(slot));
    } else {
        Load2x4(1, 1, 0, 0, GX_TEXMTX0 + 3 * u32(slot));
    }
    // The requested index is kept even when the identity was loaded for it, so repeating an
    // out-of-range index costs nothing until a model is bound.
    _TMRender_TexXFormIdx[slot] = index;
}

void TMRenderBindClusterObj(const TMClusterObj_t* obj) {
    TMRender_State.pClusterObj = obj;
    // Unbinding leaves the array pointers as they were; RenderGeom relies on the null object to
    // refuse skinned batches.
    if (!obj) return;
    GXSetArray(GX_POS_MTX_ARRAY, obj->pMatrices, TM_CLUSTER_MTX_SIZE);
    GXSetArray(GX_NRM_MTX_ARRAY, obj->pMatrices, 16);
}

void TMRenderSetBlendMode(TMRenderBlendTypeT mode) {
    if (u32(mode) == TMRender_State.BlendMode) return;
    switch (mode) {
    case TMRENDER_BLEND_NONE:
        GXSetBlendMode(GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
        break;
    case TMRENDER_BLEND_ALPHA:
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
        break;
    case TMRENDER_BLEND_COLORMULTIPLY:
        GXSetBlendMode(GX_BM_BLEND, GX_BL_ZERO, GX_BL_SRCCLR, GX_LO_NOOP);
        break;
    case TMRENDER_BLEND_ALPHAMULTIPLY:
        GXSetBlendMode(GX_BM_BLEND, GX_BL_ZERO, GX_BL_SRCALPHA, GX_LO_NOOP);
        break;
    case TMRENDER_BLEND_ADD:
        GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_NOOP);
        break;
    case TMRENDER_BLEND_ADDALPHA:
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_ONE, GX_LO_NOOP);
        break;
    // Sends nothing, but the mode is still recorded below, so the next named mode is not mistaken
    // for the current one.
    default: // custom and the caller's own blends
        break;
    }
    TMRender_State.BlendMode = u32(mode);
}

void TMRenderSetZRange(f32 nearz, f32 farz) {
    f32* v = TMRender_State.VptParm;
    // Entries 0-3 are the saved rectangle and 4-5 the depth range; only the depth pair is
    // replaced.
    v[4] = nearz;
    v[5] = farz;
    GXSetViewport(v[0], v[1], v[2], v[3], nearz, farz);
}

void TMRenderSetZMode(u8 enable, TMRenderZFuncE func, u8 update) {
    GXSetZMode(enable, func, update);
}

void TMXform(s32 slot, const Mat_t* m) {
    // There are ten position matrices of three rows each, so slot 9 loads at id 27.
    if (slot < 0 || slot > 9) return;
    Mat_t top;
    // A null matrix means the top of the current matrix stack; with no stack nothing is loaded and
    // the slot keeps its contents.
    if (!m) {
        if (!_Mat_pCurStack || !_Mat_pCurStack->pStack) return;
        top = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
        m = &top;
    }
    Mtx x;
    for (u32 r = 0; r < 3; r++)
        for (u32 c = 0; c < 4; c++)
            x[r][c] = m->m[4 * r + c];
    GXLoadPosMtxImm(x, u32(slot) * 3);
    GXLoadNrmMtxImm(x, u32(slot) * 3);
}

void TMTevSetTevOp(GXTevStageID stage, GXTevMode mode, GXTevScale scale) {
    if (mode > GX_PASSCLR) return;
    // The graphics processor's own operation, with the scale it leaves at 1.
    GXSetTevOp(stage, mode);
    // Must follow GXSetTevOp, which sets the whole operation and would put the scale back to 1.
    GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, scale, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, scale, GX_TRUE, GX_TEVPREV);
}

// ---------------------------------------------------------------- viewports
TMViewport_t* TMViewportNew(const TMViewportSetupT* setup) {
    auto* v = static_cast<TMViewport_t*>(MemHAllocMem(1, sizeof(TMViewport_t), 0, 0));
    if (!v) return nullptr;
    std::memset(v, 0, sizeof(*v));
    if (setup) v->Info = *setup;
    // Runs after the block is cleared and the setup copied, so the low-level hook receives a
    // filled-in viewport.
    TMViewportLLNew(v);
    return v;
}

void TMViewportDelete(TMViewport_t* vpt) {
    if (!vpt) return;
    // The low-level hook comes first because it still needs the viewport's memory.
    TMViewportLLDelete(vpt);
    MemFree(vpt);
}

void TMViewportMatrices(TMViewport_t* vpt) {
    Mat_t m;
    // Matrix slot 2 is taken as the projection and slot 3 as the camera, so both must be set
    // before this call; vpt must not be null.
    MatGetSlot(2, &m);
    std::memcpy(vpt->Projection, m.m, sizeof(vpt->Projection));
    MatGetSlot(3, &m);
    std::memcpy(vpt->Camera, m.m, sizeof(vpt->Camera));
    TMViewportLLMatrices(vpt);
}

void TMViewportLLNew(TMViewport_t*) {}
void TMViewportLLDelete(TMViewport_t*) {}
void TMViewportLLMatrices(TMViewport_t*) {}

// ---------------------------------------------------------------- geometry
namespace {

void Submit(const TMChannelList_T& cl, const TMGeom_T* g, bool descriptors) {
    if (descriptors) GXClearVtxDesc();
    for (u32 k = 0; k < cl.nChannels; k++) {
        const TMChannel_T* c = cl.pChannels[k];
        // 255 means no override, so the channel's own value is used; RenderGeom fills the three
        // arrays with it first.
        const u8 type = cl.Type[k] != 255 ? cl.Type[k] : c->Type;
        const u8 stride = cl.Stride[k] != 255 ? cl.Stride[k] : c->Stride;
        const u8 frac = cl.Frac[k] != 255 ? cl.Frac[k] : c->Frac;
        if (descriptors) {
            GXSetVtxDesc(GXAttr(c->Attr), GXAttrType(c->Descriptor & 15));
            GXSetVtxAttrFmt(GX_VTXFMT0, GXAttr(c->Attr), GXCompCnt(c->Cnt), GXCompType(type), frac);
        }
        // Arrays are sent even when the description is reused, since batches of one format can
        // point at different data.
        GXSetArray(c->Attr, cl.pData[k], stride);
    }
    // The matrix index is sent only with a full description, so batches sharing a format number
    // must agree on being skinned.
    if (descriptors && (g->Flags & TMGEOM_FLAG_SKINNED)) GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
}

void RenderGeom(const TMGeom_T* g) {
    TMRenderState_T& st = TMRender_State;
    const TMGeometry_t* geo = st.pGeometry;
    if (!g || !geo) return;
    const bool skinned = (g->Flags & TMGEOM_FLAG_SKINNED) != 0;
    // A skinned batch without matrices would read an array nobody filled.
    if (skinned && (!st.pClusterObj || !st.pClusterObj->pMatrices || st.pClusterObj->nMatrices <= 0)) return;
    TMRenderBindMaterialIndex(g->iMaterial);

    TMChannelList_T cl{};
    std::memset(cl.Type, 255, sizeof(cl.Type));
    std::memset(cl.Stride, 255, sizeof(cl.Stride));
    std::memset(cl.Frac, 255, sizeof(cl.Frac));
    const u32 first = g->iChannel;
    const u32 total = geo->nChannels;
    u32 n = g->nChannels;
    if (n > 8) n = 8;
    // Tested before the subtraction, which would wrap around in unsigned arithmetic. With 12
    // channels in total, a batch of 4 starting at 10 keeps 2, and one starting at 13 keeps none.
    if (first > total)
        n = 0;
    else if (n > total - first)
        n = total - first;
    cl.nChannels = n;
    const TMChannel_T* chans = geo->pChannels.Get<TMChannel_T>();
    for (u32 k = 0; k < n; k++) {
        const TMChannel_T* c = &chans[first + k];
        // Replacement data is indexed by the channel's number in the whole geometry, not within
        // the batch.
        const void* over = st.ppChannelData ? st.ppChannelData[first + k] : nullptr;
        cl.pChannels[k] = c;
        cl.pData[k] = over ? over : c->pData.Get();
        // Replacement positions of such batches are floats; the file's own
        // 16-bit array is never read as floats.
        if ((g->Flags & TMGEOM_FLAG_FLOATPOS) && over && c->Attr == GX_VA_POS && c->Type == GX_S16) {
            cl.Type[k] = GX_F32;
            // Three floats of four bytes each.
            cl.Stride[k] = 12;
        }
    }

    const u32 fmt = g->FmtAttribute;
    if (fmt != st.GeomFmtAttribute || fmt == 0) {
        Submit(cl, g, true);
        // Format 0 (one of more than 32) is never cached: the next batch,
        // whatever its number, sends its own description.
        st.GeomFmtAttribute = fmt != 0 ? fmt : TM_FMT_NONE;
    } else {
        Submit(cl, g, false);
    }
    // dlSize counts blocks of 32 bytes: 5 means 160 bytes.
    GXCallDisplayList(g->pDisplayList.Get(), u32(g->dlSize) * 32);
    // Skinned vertices choose their own matrices, so the current one is put back to 0 for the
    // rigid batches that follow.
    if (skinned) GXSetCurrentMtx(0);
}

} // namespace

void TMRenderGeomPtr(const TMGeom_T* g) {
    RenderGeom(g);
}

void TMRenderGeomAll(void) {
    const TMGeometry_t* geo = TMRender_State.pGeometry;
    if (!geo) return;
    const TMGeom_T* g = geo->pGeom.Get<TMGeom_T>();
    const u32 n = geo->nGeom;
    for (u32 i = 0; i < n; i++)
        RenderGeom(&g[i]);
}

void TMRenderGeomNode(s32 node, s32 state) {
    TMRenderState_T& st = TMRender_State;
    if (!st.pSGHeader || !st.pGeometry) return;
    const TMSGState_t* s = TMSwapGetState(st.pSGHeader, node, state);
    if (!s) return;
    const BEU16* refs = st.pSGHeader->pSGGeomRefs.Get<BEU16>();
    const TMGeom_T* g = st.pGeometry->pGeom.Get<TMGeom_T>();
    const u32 nGeom = st.pGeometry->nGeom;
    for (u32 k = 0; k < s->nGeomRefs; k++) {
        // References are a run in a shared table: iGeomRef 4 with nGeomRefs 3 reads entries 4, 5
        // and 6. An entry beyond the geometry's batches is skipped and the rest are still drawn.
        const u32 i = refs[u32(s->iGeomRef) + k];
        if (i < nGeom) RenderGeom(&g[i]);
    }
}
