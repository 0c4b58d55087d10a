// The loading screen drawn from the video retrace while the main thread
// loads: the last copied frame and one animated polygon over it, shown at
// every field. Headless, the retrace runs where the field steps, so the
// screen draws once per field the program steps.
#include "AnimTexLib.h"
#include "GLib.h"
#include "System.h"
#include "TMRender.h"
#include "interface/llscreenpass.h"
#include "interface/loading.h"
#include "render/framebuffer.h"
#include "render/llloading.h"
#include "vi.h"

LoadingPoly_t* _LLLoading_pAsyncPoly = nullptr;
void (*_LLLoading_pUpdateCallback)(void) = nullptr;

namespace {

TMShader_T* _LLLoading_pShader = nullptr;
f32 _LLLoading_MatOldProj[7];

constexpr f32 kW = 608.0f, kH = 456.0f, kZ = -1.5f;

void Vertex(f32 x, f32 y, const LoadingColorT& c, f32 u, f32 v) {
    GXPosition3f32(x, y, kZ);
    GXColor4u8(c.r, c.g, c.b, c.a);
    GXTexCoord2f32(u, v);
}

// Stage 0: texture times vertex colour; alpha from the vertex or the
// texture.
void Stage0(bool alphaFromTexture) {
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
    if (alphaFromTexture)
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
    else
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
}

void _LLLoadingVSyncCallback(void) {
    SysCheckReset();
    GlibSetUpRender(60);
    if (_LLLoading_pUpdateCallback) _LLLoading_pUpdateCallback();

    LLScreenPassBegin(_LLLoading_pShader);
    TMRenderSetBlendMode(TMRENDER_BLEND_NONE);

    // The last copied frame under everything.
    LLFrameBufferBind(LLFRAMEBUFFER_FILTER_LINEAR);
    Stage0(false);
    const LoadingColorT white = {255, 255, 255, 255};
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
    Vertex(0.0f, 0.0f, white, 0.0f, 0.0f);
    Vertex(kW, 0.0f, white, 1.0f, 0.0f);
    Vertex(0.0f, kH, white, 0.0f, 1.0f);
    Vertex(kW, kH, white, 1.0f, 1.0f);
    GXEnd();

    if (const LoadingPoly_t* p = _LLLoading_pAsyncPoly) {
        TMRenderSetBlendMode(TMRENDER_BLEND_ALPHA);
        if (AnimTexObj_t* a = p->pAnimTexObj) {
            if (a->texture.pPaletteData) GXLoadTlut(&a->LLTexBindInfo.tlutObj, GX_TLUT0);
            GXLoadTexObj(&a->LLTexBindInfo.texObj, GX_TEXMAP0);
        } else {
            // A raw picture has no texture object of its own: the polygon
            // draws in its colour.
            TMRenderBindTexture(0, nullptr, nullptr);
        }
        Stage0(true);
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (s32 i = 0; i < 4; i++)
            Vertex(f32(p->Verts[i].vx), f32(p->Verts[i].vy), p->Color, p->TexCoords[i].vx,
                   p->TexCoords[i].vy);
        GXEnd();
    }

    GlibFlushGraphics();
    GlibFinishRender();
    GlibSetCopyFilter(1);
    GXCopyDisp(GlibGetFrameBufferAddr(GlibGetFrame()), GX_FALSE);
    GXPixModeSync();
}

} // namespace

void LLLoadingInit(void) {
    _LLLoading_pShader = TMShaderLibGetShader("ComOnePassNL");
}

void LLLoadingShutdown(void) {
    _LLLoading_pShader = nullptr;
}

void LLLoadingBeginLoadingBar(LoadingPoly_t* poly) {
    _LLLoading_pAsyncPoly = poly;
    _LLLoading_pUpdateCallback = LoadingUpdateLoadingBar;
    GXGetProjectionv(_LLLoading_MatOldProj);
    GlibSetVsyncCallback(_LLLoadingVSyncCallback);
}

void LLLoadingEndLoadingBar(void) {
    // The retrace in progress finishes before the callback goes.
    VIWaitForRetrace();
    GlibRemoveVsyncCallback();
    GXSetProjectionv(_LLLoading_MatOldProj);
    TMRenderBindTexture(0, nullptr, nullptr);
    TMRenderSetZMode(1, GX_LEQUAL, 1);
    TMRenderSetBlendMode(TMRENDER_BLEND_NONE);
    _LLLoading_pAsyncPoly = nullptr;
    _LLLoading_pUpdateCallback = nullptr;
}
