// The radial motion blur's switches and strength, and the camera blur quad's
// parameters (which nothing draws). A change of the radial blur's switch or
// of a camera pauses it for frames so a cut never smears.
#include "effects/motionblur.h"

#include "TMRender.h"
#include "effects/bloom.h"
#include "gx.h"
#include "interface/llscreenpass.h"
#include "render/RaceRender.h"
#include "render/llmotblur.h"

u8 Render_MotionBlurEnable = 1;
s32 Render_MotionBlurPauseFrames = 1;
u8 Render_MotionBlurStrength = 0;
f32 Render_MotionBlurStrechHorizontal = 0.0f;
f32 Render_MotionBlurStrechVertical = 0.0f;
f32 Render_RadialBlurStrechHorizontal = 2.0f;
f32 Render_RadialBlurStrechVertical = 1.0f;

u8 _LLMotBlur_bEnable;
s32 _LLMotBlur_PauseFrames;
u8 _LLMotBlur_Alpha[8];

void LLMotionBlurSetEnable(bool enable) {
    const u8 v = enable ? 1 : 0;
    if (v == Render_MotionBlurEnable) return;
    Render_MotionBlurPauseFrames = 2;
    Render_MotionBlurEnable = v;
}

void LLMotionBlurPauseFrames(s32 frames) {
    Render_MotionBlurPauseFrames = frames;
}

// 1216 = 4 x 304 and 912 = 4 x 228: stretches in texture units of the
// half-size buffer.
void LLMotionBlurSetStrength(f32 s) {
    const f32 b = 255.0f * s;
    Render_MotionBlurStrength = b > 0.0f ? (b >= 255.0f ? 255 : u8(b)) : 0;
    Render_MotionBlurStrechHorizontal = 3.0f * s / 1216.0f;
    Render_MotionBlurStrechVertical = 2.0f * s / 912.0f;
    Render_RadialBlurStrechHorizontal = 4.0f * s / 1216.0f;
    Render_RadialBlurStrechVertical = 2.0f * s / 912.0f;
}

void LLMotBlurSetEnable(u8 enable) {
    _LLMotBlur_bEnable = enable;
    _LLMotBlur_PauseFrames = 1;
}

// Value x 2 as alpha: 128 gives 255.
void LLMotBlurSetParm(LLMotBlurParm_t* parm) {
    if (!parm) return;
    for (u32 i = 0; i < 8; i++) {
        const u32 a = parm->Alpha[i] * 2;
        _LLMotBlur_Alpha[i] = u8(a > 255 ? 255 : a);
    }
}

u8 _LLMotBlur_bActive;
LLMotBlurVertex_t _LLMotBlur_Vertex[8];
TMShader_T* _LLMotBlur_pShader;

// The quad's ring in screen fractions (y down): the outer corners, then the
// inner ones a quarter of the way in. Its alphas fade from the edge to the
// inner ring, as the cameras' shake pulse sets them.
const f32 _LLMotBlur_VertexDef[8][2] = {{0.0f, 0.0f},   {1.0f, 0.0f},   {1.0f, 1.0f},   {0.0f, 1.0f},
                                        {0.25f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.75f}, {0.25f, 0.75f}};
const LLMotBlurParm_t _LLMotBlur_DefaultParm = {{64, 64, 64, 64, 0, 0, 0, 0}};

// Builds the camera blur quad (nothing draws it): the vertices with y
// flipped at the quad's depth, the default alphas, and its shader.
void LLMotBlurInit(void) {
    _LLMotBlur_bEnable = 0;
    _LLMotBlur_PauseFrames = 0;
    for (u32 i = 0; i < 8; i++)
        _LLMotBlur_Vertex[i] = {_LLMotBlur_VertexDef[i][0], 1.0f - _LLMotBlur_VertexDef[i][1], -1.5f};
    LLMotBlurParm_t parm = _LLMotBlur_DefaultParm;
    LLMotBlurSetParm(&parm);
    _LLMotBlur_pShader = TMShaderLibGetShader("ComOnePassNL");
    _LLMotBlur_bActive = 1;
}

void LLMotBlurShutdown(void) {
    _LLMotBlur_bActive = 0;
    _LLMotBlur_pShader = nullptr;
}

// ---------------------------------------------------------------- the radial blur

namespace {
constexpr f32 kDepth = -1.5f;

void Vertex(f32 x, f32 y, f32 u, f32 v, u8 alpha) {
    GXPosition3f32(x, y, kDepth);
    GXColor4u8(255, 255, 255, alpha);
    GXTexCoord2f32(u, v);
}

// The stretch's graphics state: one coordinate, the vertex colour, and a
// stage giving the texture's colour and the vertex alpha times strength.
void StretchState(u8 strength) {
    LLScreenVtxFormat();
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevKColor(GX_KCOLOR0, GXColor{strength, strength, strength, strength});
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_RASA, GX_CA_KONST, GX_CA_ZERO);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
}

// A fan from the centre to an inner ring and four strips out to the border;
// the outer texture coordinates are pulled in by the stretch, so the picture
// is drawn zoomed outward, fading by the alphas toward the centre.
void StretchMesh(u8 centerAlpha, u8 verticalAlpha, u8 horizAlpha, f32 left, f32 right, f32 top, f32 bottom,
                 f32 H, f32 V) {
    const f32 w = right - left, h = bottom - top;
    // Outer texture coordinates and the inner ring's, halfway to the centre.
    const f32 uL = H, uR = 1.0f - H, vT = V, vB = 1.0f - V;
    const f32 iuL = 0.25f + 0.5f * H, iuR = 0.75f - 0.5f * H, ivT = 0.25f + 0.5f * V, ivB = 0.75f - 0.5f * V;
    const f32 ax = 0.25f * w, bx = 0.25f * w, cx = 0.75f * w, dx = 0.75f * w;
    const f32 ay = 0.75f * h, by = 0.25f * h, cy = 0.25f * h, dy = 0.75f * h;
    auto A = [&] { Vertex(ax, ay, iuL, ivB, centerAlpha); };
    auto B = [&] { Vertex(bx, by, iuL, ivT, verticalAlpha); };
    auto C = [&] { Vertex(cx, cy, iuR, ivT, verticalAlpha); };
    auto D = [&] { Vertex(dx, dy, iuR, ivB, centerAlpha); };

    GXBegin(GX_TRIANGLEFAN, GX_VTXFMT0, 6);
    Vertex(0.5f * w, 0.5f * h, 0.5f, 0.5f, 0);
    A();
    B();
    C();
    D();
    A();
    GXEnd();

    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 5); // left
    Vertex(left, bottom, uL, vB, horizAlpha);
    A();
    Vertex(left, 0.5f * h, uL, 0.5f, horizAlpha);
    B();
    Vertex(left, top, uL, vT, verticalAlpha);
    GXEnd();
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 5); // top
    Vertex(left, top, uL, vT, verticalAlpha);
    B();
    Vertex(0.5f * w, top, 0.5f, vT, verticalAlpha);
    C();
    Vertex(right, top, uR, vT, verticalAlpha);
    GXEnd();
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 5); // right
    Vertex(right, top, uR, vT, verticalAlpha);
    C();
    Vertex(right, 0.5f * h, uR, 0.5f, horizAlpha);
    D();
    Vertex(right, bottom, uR, vB, horizAlpha);
    GXEnd();
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 5); // bottom
    Vertex(right, bottom, uR, vB, horizAlpha);
    D();
    Vertex(0.5f * w, bottom, 0.5f, vB, horizAlpha);
    A();
    Vertex(left, bottom, uL, vB, horizAlpha);
    GXEnd();
}
} // namespace

void _RenderApplyRadialStretch(u8 centerAlpha, u8 verticalAlpha, u8 horizAlpha, u8 strength, f32 left,
                               f32 right, f32 top, f32 bottom, f32 H, f32 V) {
    StretchState(strength);
    StretchMesh(centerAlpha, verticalAlpha, horizAlpha, left, right, top, bottom, H, V);
}

// Start of a one-viewport frame: the previous frame, held at half size, is
// stretched into the frame's top-left quarter, which is then copied back
// into the buffer (and cleared) for the second step. The stretch passes
// k = 1 .. 5 (strength 255 shrinking by three quarters a pass) cover the
// same pixels with blending and depth off, so each replaces the one before
// it whole: only the fifth is drawn, the same pixels as all five.
void LLMotionBlurRadialBlur(void) {
    if (!Render_BloomBuffer || !Render_MotionBlurBuffer) return;
    const f32 w = f32(POSTFX_BUFFER_WIDTH), h = f32(POSTFX_BUFFER_HEIGHT);
    if (Render_MotionBlurPauseFrames == 0) {
        _PostFXScreenSetup(w, h); // blending off through the render state
        _PostFXBindBuffer(Render_MotionBlurBuffer, GX_TF_RGB565);
        constexpr u32 kPasses = 5;
        u8 strength = 255;
        for (u32 k = 1; k < kPasses; k++)
            strength = u8(strength / 2 + strength / 4);
        // At blur strength 0 nothing shows this quarter: the second step
        // blends it by alpha 0 and its copy replaces the buffer (without the
        // second step, switching the blur on pauses it, whose copies replace
        // it first). The state is set, the mesh left out.
        StretchState(strength);
        if (Render_MotionBlurStrength != 0)
            StretchMesh(255, 255, 255, 0.0f, w, 0.0f, h, f32(kPasses) * Render_RadialBlurStrechHorizontal,
                        f32(kPasses) * Render_RadialBlurStrechVertical);
    } else {
        Render_MotionBlurPauseFrames -= 1;
    }
    GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
    GXSetTexCopySrc(0, 0, POSTFX_BUFFER_WIDTH, POSTFX_BUFFER_HEIGHT);
    GXSetTexCopyDst(POSTFX_BUFFER_WIDTH, POSTFX_BUFFER_HEIGHT, GX_TF_RGB565, GX_FALSE);
    GXCopyTex(Render_MotionBlurBuffer, GX_TRUE);
    RenderstReset();
    GXSetScissor(0, 0, 608, 456);
}

// Inside the post pass: the stretched previous frame blended over the whole
// screen by the strength, then the finished frame kept at half size.
void _LLMotionBlurSecondStep(void) {
    TMRenderSetBlendMode(TMRENDER_BLEND_ALPHA);
    _PostFXBindBuffer(Render_MotionBlurBuffer, GX_TF_RGB565);
    // Strength 0 gives alpha 0, which blends every pixel back to its own
    // bytes: the state is set, the mesh left out.
    StretchState(Render_MotionBlurStrength);
    if (Render_MotionBlurStrength != 0)
        StretchMesh(64, 16, 176, 0.0f, 608.0f, 0.0f, 456.0f, Render_MotionBlurStrechHorizontal,
                    Render_MotionBlurStrechVertical);
    GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
    GXSetTexCopySrc(0, 0, 608, 456);
    GXSetTexCopyDst(POSTFX_BUFFER_WIDTH, POSTFX_BUFFER_HEIGHT, GX_TF_RGB565, GX_TRUE);
    GXCopyTex(Render_MotionBlurBuffer, GX_FALSE);
}
