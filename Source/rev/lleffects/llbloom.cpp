// The post pass after a race frame's viewports: edge blur (one viewport),
// bloom from a half-size intensity copy (always) and the radial blur's
// second step (one viewport). Everything works on two half-size buffers that
// exist together or not at all; without them the pass draws nothing.
#include "effects/bloom.h"

#include "Mem.h"
#include "TMRender.h"
#include "effects/motionblur.h"
#include "gx.h"
#include "mtx.h"
#include "render/RaceRender.h"
#include "render/framebuffer.h"

// Draws the post effects over the finished frame by copying the screen into a texture and adding
// it back through full-screen strips. The render entry point sets one shared projection, viewport
// and depth state that the edge blur and bloom steps rely on, so they must not run without it. The
// edge blur comes first, so the bloom's copy of the screen already contains its light. The bias,
// scale and stretch globals are read at each draw, so a change shows in the next pass.
void* Render_BloomBuffer = nullptr;
void* Render_MotionBlurBuffer = nullptr;
u8 Render_BloomEnable = 1;
s16 Render_BloomBias = 165;
u8 Render_BloomScale = 255;
f32 Render_BloomBlurVertical = 0.66f;
f32 Render_BloomStretchHorizontal = 0.0049342103f; // 1.5 texels of 304
f32 Render_BloomStretchVertical = 0.0065789474f;   // 1.5 texels of 228
u8 Render_EdgeBlurRight = 1;
u8 Render_EdgeBlurLeft = 0;
u8 Render_EdgeBlurDown = 1;
u8 Render_EdgeBlurUp = 1;
u8 Render_EdgeBlurBias = 60;

namespace {
// Halfway between the near and far planes of the orthographic projection set below.
constexpr f32 kDepth = -1.5f;
// One texture object serves whichever buffer was bound last, so a new bind replaces the previous
// one.
GXTexObj s_BufferTex;

// Takes the pointer by reference and clears it, so the null tests elsewhere see the buffer as gone
// and a second call does nothing.
void FreeBuffer(void*& p) {
    if (p) MemFree(p);
    p = nullptr;
}
} // namespace

// ---------------------------------------------------------------- buffers

void LLBloomBufferInit(void) {
    const u32 i8 = GXGetTexBufferSize(POSTFX_BUFFER_WIDTH, POSTFX_BUFFER_HEIGHT, GX_TF_I8, GX_FALSE, 0);
    const u32 rgb = GXGetTexBufferSize(POSTFX_BUFFER_WIDTH, POSTFX_BUFFER_HEIGHT, GX_TF_RGB565, GX_FALSE, 0);
    // Copies from the frame buffer and texture loads both need 32-byte aligned memory.
    Render_BloomBuffer = MemHAllocMem(MEM_HEAP_HI, i8, MEM_FLAG_ALIGN32, 0);
    Render_MotionBlurBuffer = MemHAllocMem(MEM_HEAP_HI, rgb, MEM_FLAG_ALIGN32, 0);
    // If one allocation fails the other is released too, so later code never meets a lone buffer.
    if (!Render_BloomBuffer || !Render_MotionBlurBuffer) LLBloomBufferShutdown();
}

void LLBloomBufferShutdown(void) {
    FreeBuffer(Render_BloomBuffer);
    FreeBuffer(Render_MotionBlurBuffer);
}

// ---------------------------------------------------------------- shared state

void _PostFXScreenSetup(f32 w, f32 h) {
    // The reset comes first, so that it cannot undo the state set after it.
    RenderstReset();
    // Every pixel passes and depth is not written, so overlapping strips all reach the screen.
    TMRenderSetZMode(1, GX_ALWAYS, 0);
    GXSetClipMode(GX_CLIP_DISABLE);
    // Orthographic: left 0, right w, top 0, bottom h, near 1, far 2.
    Mtx44 p = {};
    p[0][0] = 2.0f / w;
    p[0][3] = -1.0f;
    p[1][1] = -2.0f / h;
    p[1][3] = 1.0f;
    // Maps z to -z - 2: -1 gives -1 and -2 gives 0, the depth range the graphics processor clips
    // to. The strips' -1.5 lands at -0.5.
    p[2][2] = -1.0f;
    p[2][3] = -2.0f;
    p[3][3] = 1.0f;
    GXSetProjection(p, GX_ORTHOGRAPHIC);
    GXSetViewport(0.0f, 0.0f, w, h, 0.0f, 1.0f);
    GXSetScissor(0, 0, u32(w), u32(h));
    Mtx id = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(id, GX_PNMTX0);
    GXLoadNrmMtxImm(id, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
}

// The format must be the one the buffer was last copied in, since the size is fixed but the texel
// layout is not. Clamping keeps the filter from wrapping in the opposite edge.
void _PostFXBindBuffer(void* buffer, u32 format) {
    GXInitTexObj(&s_BufferTex, buffer, POSTFX_BUFFER_WIDTH, POSTFX_BUFFER_HEIGHT, format, GX_CLAMP, GX_CLAMP,
                 GX_FALSE);
    GXInitTexObjLOD(&s_BufferTex, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&s_BufferTex, GX_TEXMAP0);
}

// {a, a, b, b, b, a, a} in 1/64 units: a the outer weight, b the inner.
void BloomCopyFilter(f32 blurVertical, u8 out[7]) {
    // The four outer taps share blurVertical of the total 64 and the three inner ones the rest. At
    // 0.66 that is 10.56 and 7.25, cut to 10 and 7, so the taps sum to 61 and the copy is slightly
    // darker than the screen.
    const f32 fa = 64.0f * blurVertical * 0.25f, fb = 64.0f * (1.0f - blurVertical) / 3.0f;
    // Limits the weight to 0..255 before the cast, because converting an out-of-range float to u8
    // is undefined.
    const u8 a = fa > 0.0f ? (fa < 255.0f ? u8(fa) : 255) : 0;
    const u8 b = fb > 0.0f ? (fb < 255.0f ? u8(fb) : 255) : 0;
    const u8 taps[7] = {a, a, b, b, b, a, a};
    for (u32 i = 0; i < 7; i++)
        out[i] = taps[i];
}

// ---------------------------------------------------------------- the pass

void LLBloomBufferRender(u32 n) {
    if (!Render_BloomBuffer || !Render_MotionBlurBuffer) return;
    _PostFXScreenSetup(608.0f, 456.0f);
    if (n == 1) _RenderEdgeBlurInternal();
    if (Render_BloomEnable) _RenderBloomInternal(n);
    if (n == 1 && Render_MotionBlurEnable) _LLMotionBlurSecondStep();
    // The bloom leaves its vertical filter switched on, and it would otherwise soften later
    // copies. It is still on when the radial blur step starts, as that step comes before this
    // line.
    GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
    GXSetNumTexGens(1);
    GXSetNumTevStages(1);
    GXSetNumChans(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    RenderstReset();
}

// Adds (T1 - T0 - bias) / 2 where the pixel one step away (T1) is brighter
// than the pixel (T0) by more than the bias, once per direction switched on.
void _RenderEdgeBlurInternal(void) {
    // With every direction off the frame copy is skipped as well.
    if (!Render_EdgeBlurRight && !Render_EdgeBlurLeft && !Render_EdgeBlurDown && !Render_EdgeBlurUp) return;
    LLFrameBufferSetQuarterBufferActive(0);
    LLFrameBufferCopyFrame(0);
    LLFrameBufferBind(LLFRAMEBUFFER_FILTER_POINT);
    TMRenderSetBlendMode(TMRENDER_BLEND_ADD);

    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxDesc(GXAttr(GX_VA_TEX0 + 1), GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GXAttr(GX_VA_TEX0 + 1), GX_TEX_ST, GX_F32, 0);
    GXSetNumTexGens(2);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GXTexGenSrc(GX_TG_TEX0 + 1), GX_IDENTITY);
    GXSetNumChans(0);
    GXSetNumTevStages(2);
    // Stage 0: P = T1 / 2.
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD1, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    // Halving here keeps T1 / 2 within 0..127, and stage 1 takes away halves to match.
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_DIVIDE_2, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    // Stage 1: P - (T0 / 2 + bias / 2), the bias the red of constant 0.
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevKColor(GX_KCOLOR0, GXColor{Render_EdgeBlurBias, 0, 0, 0});
    GXSetTevKColorSel(GX_TEVSTAGE1, 0x10); // K0's red
    // The combiner blends T0 and the constant evenly through the one-half input, then subtracts
    // the blend from stage 0's result. With T1 = 200, T0 = 100 and bias 60 this gives 100 - 80 =
    // 20. Negative results clamp to 0, which is how differences up to the bias add nothing.
    GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_TEXC, GX_CC_KONST, GX_CC_HALF, GX_CC_CPREV);
    GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
    GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);

    struct Offset {
        u8 on;
        f32 du, dv;
    };
    // The offset points against the direction named: for Right each pixel samples its left
    // neighbour, so bright edges spread to the right.
    const Offset dirs[4] = {{Render_EdgeBlurRight, -1.0f / 608.0f, 0.0f},
                            {Render_EdgeBlurLeft, 1.0f / 608.0f, 0.0f},
                            {Render_EdgeBlurDown, 0.0f, -1.0f / 456.0f},
                            {Render_EdgeBlurUp, 0.0f, 1.0f / 456.0f}};
    static const f32 kCorner[4][4] = {{0.0f, 0.0f, 0.0f, 0.0f},
                                      {608.0f, 0.0f, 1.0f, 0.0f},
                                      {0.0f, 456.0f, 0.0f, 1.0f},
                                      {608.0f, 456.0f, 1.0f, 1.0f}};
    // All strips sample the single copy taken above, so light added for one direction is not
    // picked up by the next.
    for (const Offset& d : dirs) {
        if (!d.on) continue;
        GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
        for (const auto& c : kCorner) {
            GXPosition3f32(c[0], c[1], kDepth);
            GXTexCoord2f32(c[2], c[3]);
            GXTexCoord2f32(c[2] + d.du, c[3] + d.dv);
        }
        GXEnd();
    }
}

// Adds T x scale / 255 - bias / 255 of the half-size intensity copy: one
// quad for several viewports, two halved and shifted by 1.5 texels for one.
void _RenderBloomInternal(u32 n) {
    u8 vf[7];
    BloomCopyFilter(Render_BloomBlurVertical, vf);
    GXSetCopyFilter(GX_FALSE, nullptr, GX_TRUE, vf);
    GXSetTexCopySrc(0, 0, 608, 456);
    // The last argument turns on the 2 x 2 box filter that halves the 608 x 456 source on its way
    // into the buffer.
    GXSetTexCopyDst(POSTFX_BUFFER_WIDTH, POSTFX_BUFFER_HEIGHT, GX_TF_I8, GX_TRUE);
    // The copy leaves the screen uncleared, since the bloom is added on top of it.
    GXCopyTex(Render_BloomBuffer, GX_FALSE);
    // Makes the graphics processor finish the copy before the strips below sample the buffer.
    GXPixModeSync();

    _PostFXBindBuffer(Render_BloomBuffer, GX_TF_I8);
    TMRenderSetBlendMode(TMRENDER_BLEND_ADD);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumChans(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    const s16 bias = Render_BloomBias;
    // The bias is loaded negative through the signed 10-bit form, because the 8-bit colour form
    // cannot hold values below 0.
    GXSetTevColorS10(GX_TEVREG2, GXColorS10{s16(-bias), s16(-bias), s16(-bias), 0});
    const u8 scale = Render_BloomScale;
    GXSetTevKColor(GX_KCOLOR0, GXColor{scale, scale, scale, 0});
    GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_C2);
    // Clamping turns texels at or below the bias to 0, so only bright areas glow: at full scale
    // with bias 165, a texel of 200 adds 35 and one of 150 adds nothing. For a single viewport two
    // strips are drawn, so each is halved to keep the sum about the same.
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, n > 1 ? GX_CS_SCALE_1 : GX_CS_DIVIDE_2, GX_TRUE,
                    GX_TEVPREV);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);

    auto strip = [](const f32 pos[4][2], const f32 tex[4][2]) {
        GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
        for (u32 i = 0; i < 4; i++) {
            GXPosition3f32(pos[i][0], pos[i][1], kDepth);
            GXTexCoord2f32(tex[i][0], tex[i][1]);
        }
        GXEnd();
    };
    static const f32 kScreen[4][2] = {{0.0f, 0.0f}, {608.0f, 0.0f}, {0.0f, 456.0f}, {608.0f, 456.0f}};
    static const f32 kUnit[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    if (n > 1) {
        strip(kScreen, kUnit);
        return;
    }
    const f32 hs = Render_BloomStretchHorizontal, vs = Render_BloomStretchVertical;
    // Sampling from hs to 1 - hs across the whole screen enlarges the copy by about 1 percent,
    // which pushes the glow outwards by about 3 pixels at the edges.
    const f32 inset[4][2] = {{hs, vs}, {1.0f - hs, vs}, {hs, 1.0f - vs}, {1.0f - hs, 1.0f - vs}};
    strip(kScreen, inset);
    const f32 moved[4][2] = {{hs, vs}, {608.0f - hs, vs}, {hs, 456.0f - vs}, {608.0f - hs, 456.0f - vs}};
    strip(moved, kUnit);
}
