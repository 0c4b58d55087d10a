// The console drawing back end of render units and of the controls' quad:
// vertices straight to the graphics FIFO, one primitive per style.
#include <cstring>

#include "Adapt/AdaptControls.h"
#include "Adapt/AdaptRenderUnit.h"
#include "GLib.h"
#include "Matrix.h"
#include "TMRender.h"
#include "gx.h"

namespace {

// The engine's current matrix as GX position matrix 0, made current.
void LoadCurrentPosMtx() {
    Mtx m;
    if (_Mat_pCurStack && _Mat_pCurStack->pStack) {
        const Mat_t& c = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
        std::memcpy(m, c.m, sizeof m);
    } else {
        std::memset(m, 0, sizeof m);
        m[0][0] = m[1][1] = m[2][2] = 1.0f;
    }
    GXLoadPosMtxImm(m, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
}

} // namespace

void AdaptRenderUnitConsole::ConsoleSetColorState() {
    GXSetNumChans(1);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
}

void AdaptRenderUnitConsole::ConsoleSetUseTexture(bool bUse) {
    if (bUse) {
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
        GXSetNumTexGens(1);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    } else {
        GXSetVtxDesc(GX_VA_TEX0, GX_NONE);
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        GXSetNumTexGens(0);
    }
}

void AdaptRenderUnitConsole::OnDraw(ClipTransform_t* pTransform, u8 bMask) {
    LoadCurrentPosMtx();
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetZCompLoc(GX_TRUE);
    // Blends of the interface's own: the render state learns its cache no
    // longer holds, so the next pass's named blend is set again.
    TMRenderSetBlendMode(TMRENDER_BLEND_CUSTOM);
    if (bMask) {
        GXSetBlendMode(GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
        GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    } else {
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
        GXSetZMode(GX_TRUE, s_bMaskOn ? GX_GEQUAL : GX_ALWAYS, GX_FALSE);
    }
    ConsoleSetColorState();
    DrawGeometry(pTransform, bMask);
}

void AdaptRenderUnitConsole::DrawGeometry(ClipTransform_t* pTransform, u8 bMask) {
    // The mask lies nearer the camera, so masked content drawn with
    // greater-or-equal passes only where the mask wrote depth.
    const f32 z = bMask ? -0.001f : 0.0f;
    for (u32 c = 0; c < m_uNumChunks; ++c) {
        for (u32 s = 0; s < m_pChunks[c].m_uNumStyles; ++s) {
            Style& st = m_pChunks[c].m_pStyles[s];
            // Line styles bound the shape but are never drawn.
            if (st.m_eType == STYLE_TYPE_LINE || st.m_uNumTris == 0) continue;
            AdaptTexture* tex = st.m_pTexture && st.m_pTexture->Width() ? st.m_pTexture : nullptr;
            const bool wrap = st.m_eType == STYLE_TYPE_TEXTURE_WRAPPED;
            ConsoleSetUseTexture(tex != nullptr);
            if (tex)
                tex->Bind(wrap);
            else
                TMRenderBindTexture(0, nullptr, nullptr);
            u8 col[4];
            TransformColor(st.Color, pTransform->vColorMul4, pTransform->vColorAdd4, col);
            GXBegin(GX_TRIANGLES, GX_VTXFMT0, u16(st.m_uNumTris * 3));
            for (u32 t = 0; t < st.m_uNumTris; ++t)
                for (const TriPoint& pt : st.m_pTris[t].m_aPoints) {
                    GXPosition3f32(pt.m_Pos.vx, pt.m_Pos.vy, z);
                    GXColor4u8(col[0], col[1], col[2], col[3]);
                    if (tex) GXTexCoord2f32(pt.m_Uv.vx, pt.m_Uv.vy);
                }
            GXEnd();
            if (tex && wrap) tex->Bind(false);
        }
    }
    GXSetCullMode(GX_CULL_NONE);
}

void AdaptRenderUnitConsole::OnClearMask() {
    GlibClearZBuffer();
}

void _LLDraw(AdaptRenderUnit* pUnit, const u8 color[4], const AdaptUV uvs[4], const TMTexture_t* pImage,
             const TMClut_t* pClut, bool bBindImage) {
    LoadCurrentPosMtx();
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    TMRenderSetBlendMode(TMRENDER_BLEND_CUSTOM);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetZCompLoc(GX_FALSE);
    GXSetAlphaCompare(GX_GREATER, 0, GX_AOP_AND, GX_ALWAYS, 0);
    AdaptRenderUnitConsole::ConsoleSetColorState();
    AdaptRenderUnitConsole::ConsoleSetUseTexture(true);
    if (bBindImage) TMRenderBindTexture(0, pImage, pClut);
    const AdaptRenderUnitBounds& b = pUnit->m_LocalBounds;
    const f32 xs[4] = {b.m_fLeft, b.m_fRight, b.m_fLeft, b.m_fRight};
    const f32 ys[4] = {b.m_fTop, b.m_fTop, b.m_fBottom, b.m_fBottom};
    // The corners come in strip order (top-left, top-right, bottom-left,
    // bottom-right), which as a strip covers the whole rectangle.
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
    for (int i = 0; i < 4; ++i) {
        GXPosition3f32(xs[i], ys[i], 0.0f);
        GXColor4u8(color[0], color[1], color[2], color[3]);
        GXTexCoord2f32(uvs[i].u, uvs[i].v);
    }
    GXEnd();
}
