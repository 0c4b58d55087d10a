// The screen-space pass the 2D flush and the loading screen share: position,
// colour and one texture coordinate sent directly, depth off, no culling,
// the 608 x 456 orthographic projection (top 0, bottom 456, near 1, far 2),
// identity position matrix 0, the shader bound and one vertex-colour
// channel, texture coordinate and combiner stage. Blending is the caller's.
#pragma once

#include "TMRender.h"
#include "gx.h"

// Position (x, y, z floats), colour (RGBA8) and one texture coordinate
// (floats), each sent directly in format 0.
inline void LLScreenVtxFormat() {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
}

inline void LLScreenPassBegin(const TMShader_T* shader) {
    LLScreenVtxFormat();
    TMRenderSetZMode(0, GX_ALWAYS, 0);
    GXSetCullMode(GX_CULL_NONE);
    const f32 ortho[7] = {f32(GX_ORTHOGRAPHIC), 2.0f / 608.0f, -1.0f, -2.0f / 456.0f, 1.0f, -1.0f, -2.0f};
    GXSetProjectionv(ortho);
    const Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    TMRenderBindShader(shader);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumIndStages(0);
    GXSetNumTevStages(1);
}
