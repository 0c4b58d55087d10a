// The post pass over the host graphics processor (bloom's threshold and
// scale, the edge blur's threshold and directions, the radial blur's two
// steps and their buffers), the heat shimmer's gate and mesh, and the
// crowd's camera flashes over a recording optics double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "camera/camgame.h"
#include "effects/bloom.h"
#include "effects/motionblur.h"
#include "effects/shimmer.h"
#include "gametime/gametime.h"
#include "TMRender.h"
#include "gx.h"
#include "optics/optics.h"
#include "race/racestate.h"
#include "render/framebuffer.h"
#include "render/shimmer.h"
#include "texel.h"

// The optics the flashes are made from: a pool of effects handed out active.
namespace {
OpticalEffect_T s_effects[64];
u32 s_numEffects;
OpticalEffectParmBlock s_lastParm;
} // namespace
void OpticsCopyEffectParmBlock(OpticalEffectParmBlock* dst, const OpticalEffectParmBlock* src) {
    *dst = *src;
}
// The race type the shimmer asks for.
namespace {
RSRaceTypeE s_raceType = RS_RACETYPE_PRACTICE;
}
RSRaceTypeE RSGetRaceType(void) {
    return s_raceType;
}
OpticalEffect_T* OpticsAddEffect(OpticalEffectParmBlock* parms) {
    s_lastParm = *parms;
    if (s_numEffects == 64) return nullptr;
    OpticalEffect_T* e = &s_effects[s_numEffects++];
    *e = OpticalEffect_T{};
    e->isActive = 1;
    e->EffectType = parms->EffectType;
    return e;
}

namespace {

constexpr u32 kScreenW = 608, kScreenH = 456;

class PostFX : public ::testing::Test {
  protected:
    void SetUp() override {
        fifo.assign(256 * 1024, 0);
        GXInit(fifo.data(), u32(fifo.size()));
        GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
        GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
        LLFrameBufferInit();
        LLBloomBufferInit();
        ASSERT_NE(Render_BloomBuffer, nullptr);
        ASSERT_NE(Render_MotionBlurBuffer, nullptr);
        Render_MotionBlurStrength = 0;
        Render_MotionBlurPauseFrames = 0;
        Render_MotionBlurEnable = 1;
        Render_BloomEnable = 1;
    }
    void TearDown() override {
        LLBloomBufferShutdown();
        LLFrameBufferShutdown();
        Render_BloomEnable = 1;
        Render_EdgeBlurRight = Render_EdgeBlurDown = Render_EdgeBlurUp = 1;
        Render_MotionBlurStrength = 0;
        Render_MotionBlurPauseFrames = 1;
    }
    // Columns [x0, x1) of the screen in one colour.
    static void Fill(GXColor c, u32 x0 = 0, u32 x1 = kScreenW, u32 y0 = 0, u32 y1 = kScreenH) {
        for (u32 y = y0; y < y1; y++)
            for (u32 x = x0; x < x1; x++)
                GXHostPokeColor(x, y, c);
    }
    static GXColor Peek(u32 x, u32 y) {
        GXColor c{};
        EXPECT_TRUE(GXHostPeekColor(x, y, &c));
        return c;
    }
    // Every pixel a different colour and alpha.
    static void Noise() {
        for (u32 y = 0; y < kScreenH; y++)
            for (u32 x = 0; x < kScreenW; x++)
                GXHostPokeColor(x, y, GXColor{u8(x * 7 + y), u8(y * 3), u8(x ^ y), u8(x + y * 5)});
    }
    // The screen's RGBA bytes, row by row.
    static std::vector<u8> Screen() {
        std::vector<u8> px;
        for (u32 y = 0; y < kScreenH; y++)
            for (u32 x = 0; x < kScreenW; x++) {
                const GXColor c = Peek(x, y);
                px.insert(px.end(), {c.r, c.g, c.b, c.a});
            }
        return px;
    }
    std::vector<u8> fifo;
};

// Bloom adds the part of the half-size intensity copy above the bias,
// scaled by 255/255: once for several viewports, as two halved quads for
// one. The copy's vertical filter weighs 61/64 in all, so a flat field
// copies a little darker. The blue channel (0 in the frame) shows what was
// added.
TEST_F(PostFX, BloomAddsTheIntensityAboveTheBias) {
    struct Case {
        u8 level; // red and green
        u32 viewports;
    } cases[] = {{186, 2}, {186, 1}, {255, 2}, {255, 4}, {255, 1}, {120, 1}};
    for (const Case& c : cases) {
        const u32 filtered = (u32(c.level) * 61 + 32) >> 6;
        const u32 intensity = TexelIntensity(filtered | filtered << 8 | 0xFF000000u);
        const s32 want = intensity > 165 ? s32(intensity) - 165 : 0;
        SCOPED_TRACE(testing::Message() << "intensity " << intensity << ", " << c.viewports << " viewports");
        Fill(GXColor{c.level, c.level, 0, 255});
        LLBloomBufferRender(c.viewports);
        for (u32 p : {0u, 200u, 607u}) {
            const GXColor got = Peek(p, p % kScreenH);
            EXPECT_NEAR(got.b, want, c.viewports == 1 ? 2 : 1) << p;
            EXPECT_EQ(got.r, std::min(255, c.level + got.b)) << p;
        }
    }
}

// With one viewport the edge blur adds half of what the neighbour one pixel
// away is brighter by, less the bias of 60; the leftward direction is off,
// and several viewports get no edge blur.
TEST_F(PostFX, EdgeBlurBrightensPastABrighterNeighbour) {
    struct Case {
        bool brightLeft; // the bright half left of column 300
        u8 level;
        u32 viewports;
        u32 column;
        s32 added;
    } cases[] = {
        {true, 160, 1, 300, 50}, // right of a brighter pixel: (160 - 60) / 2
        {true, 60, 1, 300, 0},   // brighter by no more than the bias
        {true, 160, 1, 310, 0},  // inside the dark half
        {false, 160, 1, 299, 0}, // left of a brighter pixel: that direction is off
        {true, 160, 2, 300, 0},  // two viewports: no edge blur
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.level << " at " << c.column << ", " << c.viewports << " viewports");
        Fill(GXColor{0, 0, 0, 255});
        if (c.brightLeft)
            Fill(GXColor{c.level, c.level, c.level, 255}, 0, 300);
        else
            Fill(GXColor{c.level, c.level, c.level, 255}, 300, kScreenW);
        const u8 before = Peek(c.column, 200).g;
        LLBloomBufferRender(c.viewports);
        EXPECT_NEAR(s32(Peek(c.column, 200).g) - before, c.added, 1);
    }
}

TEST(BloomCopyFilter, SevenTapsFromTheBlurWeight) {
    u8 taps[7];
    BloomCopyFilter(0.66f, taps);
    EXPECT_EQ(std::vector<u8>(taps, taps + 7), (std::vector<u8>{10, 10, 7, 7, 7, 10, 10}));
}

// The first step stretches the held frame into the top-left quarter and
// keeps that quarter (clearing it); the second blends it over the screen by
// the strength, strongest at the sides and bottom. Paused frames only copy.
TEST_F(PostFX, RadialBlurCarriesTheFrameIntoTheNext) {
    Fill(GXColor{0, 0, 0, 255});
    Fill(GXColor{255, 0, 0, 255}, 0, POSTFX_BUFFER_WIDTH, 0, POSTFX_BUFFER_HEIGHT);
    Render_MotionBlurPauseFrames = 1;
    LLMotionBlurRadialBlur(); // paused: the quarter is copied and cleared
    EXPECT_EQ(Render_MotionBlurPauseFrames, 0);
    EXPECT_EQ(Peek(10, 10).r, 0);
    LLMotionBlurRadialBlur(); // the held quarter drawn back, kept and cleared
    EXPECT_EQ(Peek(10, 10).r, 0);

    struct Case {
        u32 viewports;
        u8 strength;
        u32 x, y;
        s32 red; // blended over black
    } cases[] = {
        {1, 255, 304, 455, 176}, // bottom middle: the horizontal alpha
        {1, 255, 0, 228, 176},   // left middle
        {1, 128, 304, 455, 88},  {1, 0, 304, 455, 0}, {2, 255, 304, 455, 0}, // two viewports: no second step
    };
    Render_BloomEnable = 0;
    Render_EdgeBlurRight = Render_EdgeBlurDown = Render_EdgeBlurUp = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.strength) << " at " << c.x << "," << c.y);
        // The buffer holds red again for each case.
        Fill(GXColor{255, 0, 0, 255});
        GXSetTexCopySrc(0, 0, kScreenW, kScreenH);
        GXSetTexCopyDst(POSTFX_BUFFER_WIDTH, POSTFX_BUFFER_HEIGHT, GX_TF_RGB565, GX_TRUE);
        GXCopyTex(Render_MotionBlurBuffer, GX_FALSE);
        Fill(GXColor{0, 0, 0, 255});
        Render_MotionBlurStrength = c.strength;
        LLBloomBufferRender(c.viewports);
        EXPECT_NEAR(Peek(c.x, c.y).r, c.red, 3);
    }
}

// Without the buffers (never made, or shut down) neither step draws, copies
// or counts down its pause.
TEST_F(PostFX, NoBuffersNoBlurNoBloom) {
    LLBloomBufferShutdown();
    EXPECT_EQ(Render_BloomBuffer, nullptr);
    EXPECT_EQ(Render_MotionBlurBuffer, nullptr);
    Fill(GXColor{255, 255, 0, 255});
    Render_MotionBlurPauseFrames = 2;
    LLMotionBlurRadialBlur();
    LLBloomBufferRender(1);
    EXPECT_EQ(Render_MotionBlurPauseFrames, 2);
    for (u32 p : {10u, 300u}) {
        const GXColor c = Peek(p, p);
        EXPECT_EQ(c.r, 255);
        EXPECT_EQ(c.g, 255);
        EXPECT_EQ(c.b, 0);
    }
}

// ---------------------------------------------------------------- shimmer

class Shimmer : public ::testing::Test {
  protected:
    void TearDown() override {
        ShimmerShutdown();
        s_raceType = RS_RACETYPE_PRACTICE;
        LLFrameBufferSetQuarterBufferActive(0);
    }
};

// Only demo races on a track that asks for it; elsewhere switching it on
// does nothing, not even the quarter-size copy.
TEST_F(Shimmer, OnlyDemoRacesOnAShimmeringTrack) {
    for (RSRaceTypeE type : {RS_RACETYPE_PRACTICE, RS_RACETYPE_DEMO}) {
        const bool demo = type == RS_RACETYPE_DEMO;
        SCOPED_TRACE(demo ? "demo" : "race");
        s_raceType = type;
        ShimmerInit();
        EXPECT_EQ(_Shimmer_bShimmerAllowed, demo ? 1 : 0);
        ShimmerSetEnable(1);
        EXPECT_EQ(_LLShimmer_bEnabled, demo ? 1 : 0);
        EXPECT_EQ(_LLFrameBuffer_bWantToUseQuarter, demo ? 1 : 0);
        ShimmerSetEnable(0);
        EXPECT_EQ(_LLFrameBuffer_bWantToUseQuarter, 0);
        ShimmerShutdown();
        EXPECT_EQ(_Shimmer_bShimmerAllowed, 0);
        EXPECT_EQ(_Shimmer_pVertices, nullptr);
    }
}

TEST_F(Shimmer, TheMeshIsAGridOfStripsAtItsDistance) {
    s_raceType = RS_RACETYPE_DEMO;
    ShimmerInit();
    ASSERT_NE(_Shimmer_pVertices, nullptr);
    const ShimmerVertexT& last = _Shimmer_pVertices[32 * 31 + 31];
    EXPECT_EQ(last.position.vx, 1.0f);
    EXPECT_EQ(last.position.vy, 1.0f);
    EXPECT_EQ(last.position.vz, SHIMMER_DISTANCE);
    EXPECT_FLOAT_EQ(_Shimmer_pVertices[32 * 2 + 1].texCoord.vy, 2.0f / 31.0f);
    EXPECT_EQ(std::vector<u16>(_Shimmer_pIndices, _Shimmer_pIndices + 4), (std::vector<u16>{0, 32, 1, 33}));
    EXPECT_EQ(_Shimmer_pIndices[SHIMMER_INDICES - 1], 32 * 31 + 31);
}

// ---------------------------------------------------------------- camera flashes

// Forty effects from the flash block, all switched off and never lit; a
// reset switches off whatever was lit; after the stop the lights forget
// their effects, so a later reset touches nothing freed.
TEST(CameraFlash, FortyLightsMadeOffResetAndForgotten) {
    s_numEffects = 0;
    CameraFlashInit();
    EXPECT_EQ(s_numEffects, CAMERA_FLASH_LIGHTS);
    EXPECT_EQ(s_lastParm.EffectType, OPTICS_EFFECT_CAMFLASH);
    EXPECT_EQ(s_lastParm.Res, OPTICS_RES_LIGHTGLOW1);
    EXPECT_EQ(_CameraFlashFrequency, 1);
    for (const CameraFlashLightDef& l : _CameraFlash_Lights) {
        ASSERT_NE(l.light, nullptr);
        EXPECT_EQ(l.light->isActive, 0);
    }
    _CameraFlash_Lights[5].light->isActive = 1;
    _CameraFlash_Lights[5].timer = 9;
    _CameraFlash_NumActiveLights = 1;
    _CameraFlashFrequency = 4;
    CameraFlashReset();
    EXPECT_EQ(_CameraFlash_Lights[5].light->isActive, 0);
    EXPECT_EQ(_CameraFlash_Lights[5].timer, 0);
    EXPECT_EQ(_CameraFlash_NumActiveLights, 0);
    EXPECT_EQ(_CameraFlashFrequency, 1);

    gameData.uGameMilliseconds = 12345;
    CameraFlashTakePictures();
    EXPECT_EQ(_CameraFlashLastEvent, 12345u);

    CameraFlashShutdown();
    EXPECT_EQ(_CameraFlash_RandomStream, nullptr);
    for (const CameraFlashLightDef& l : _CameraFlash_Lights)
        EXPECT_EQ(l.light, nullptr);
    CameraFlashReset();
}

} // namespace

// The first step draws only the fifth stretch: with blending and depth off
// each pass replaces the one before it, so the kept quarter and the screen
// are the bytes the five passes give, with and without a stored alpha.
TEST_F(PostFX, RadialBlurFirstStepIsItsFifthPass) {
    const u32 size = GXGetTexBufferSize(POSTFX_BUFFER_WIDTH, POSTFX_BUFFER_HEIGHT, GX_TF_RGB565, GX_FALSE, 0);
    std::vector<u8> held(size);
    for (u32 i = 0; i < size; i++)
        held[i] = u8(i * 2654435761u >> 13);
    Render_MotionBlurStrength = 178;
    Render_RadialBlurStrechHorizontal = 4.0f * 0.7f / 1216.0f;
    Render_RadialBlurStrechVertical = 2.0f * 0.7f / 912.0f;
    for (GXPixelFmt fmt : {GX_PF_RGB8_Z24, GX_PF_RGBA6_Z24}) {
        GXSetPixelFmt(fmt, GX_ZC_LINEAR);
        std::vector<u8> out[2];
        for (u32 run = 0; run < 2; run++) {
            Noise();
            std::memcpy(Render_MotionBlurBuffer, held.data(), size);
            if (run == 0) {
                LLMotionBlurRadialBlur();
            } else { // all five passes, then the step's copy
                const f32 w = f32(POSTFX_BUFFER_WIDTH), h = f32(POSTFX_BUFFER_HEIGHT);
                _PostFXScreenSetup(w, h);
                _PostFXBindBuffer(Render_MotionBlurBuffer, GX_TF_RGB565);
                u8 strength = 255;
                for (u32 k = 1; k <= 5; k++) {
                    _RenderApplyRadialStretch(255, 255, 255, strength, 0.0f, w, 0.0f, h,
                                              f32(k) * Render_RadialBlurStrechHorizontal,
                                              f32(k) * Render_RadialBlurStrechVertical);
                    strength = u8(strength / 2 + strength / 4);
                }
                GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
                GXSetTexCopySrc(0, 0, POSTFX_BUFFER_WIDTH, POSTFX_BUFFER_HEIGHT);
                GXSetTexCopyDst(POSTFX_BUFFER_WIDTH, POSTFX_BUFFER_HEIGHT, GX_TF_RGB565, GX_FALSE);
                GXCopyTex(Render_MotionBlurBuffer, GX_TRUE);
            }
            const u8* kept = static_cast<const u8*>(Render_MotionBlurBuffer);
            out[run].assign(kept, kept + size);
            const std::vector<u8> screen = Screen();
            out[run].insert(out[run].end(), screen.begin(), screen.end());
        }
        EXPECT_NE(std::memcmp(out[0].data(), held.data(), size), 0); // the stretch drew
        EXPECT_TRUE(out[0] == out[1]) << "pixel format " << int(fmt);
    }
    Render_RadialBlurStrechHorizontal = 2.0f, Render_RadialBlurStrechVertical = 1.0f;
}

// The interface draws last with a blend of its own, which it declares to the
// render state: the first step's stretch still replaces the quarter, so the
// last frame's menus never reach the blur.
TEST_F(PostFX, RadialBlurFirstStepKeepsNoneOfTheLastFramesMenus) {
    const u32 size = GXGetTexBufferSize(POSTFX_BUFFER_WIDTH, POSTFX_BUFFER_HEIGHT, GX_TF_RGB565, GX_FALSE, 0);
    std::memset(Render_MotionBlurBuffer, 0, size); // the held frame: black
    Render_MotionBlurStrength = 178;
    TMRenderSetBlendMode(TMRENDER_BLEND_NONE);
    Fill(GXColor{255, 255, 255, 255}); // the last frame's menu
    TMRenderSetBlendMode(TMRENDER_BLEND_CUSTOM);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    LLMotionBlurRadialBlur();
    const u8* kept = static_cast<const u8*>(Render_MotionBlurBuffer);
    EXPECT_EQ(std::count(kept, kept + size, 0), std::ptrdiff_t(size));
}

// At blur strength 0 the stretch blends by alpha 0, which leaves every byte
// of the frame as it was, so the post pass leaves the mesh out: the frame
// and the buffer it keeps are those of the frame without the blur.
TEST_F(PostFX, RadialBlurAtStrengthZeroChangesNoByte) {
    Render_BloomEnable = 0;
    Render_EdgeBlurRight = Render_EdgeBlurDown = Render_EdgeBlurUp = 0;
    Render_MotionBlurStrength = 0;
    for (GXPixelFmt fmt : {GX_PF_RGB8_Z24, GX_PF_RGBA6_Z24}) {
        GXSetPixelFmt(fmt, GX_ZC_LINEAR);
        Noise();
        const std::vector<u8> before = Screen();
        // The mesh itself at strength 0, as the second step would draw it.
        _PostFXScreenSetup(608.0f, 456.0f);
        TMRenderSetBlendMode(TMRENDER_BLEND_ALPHA);
        _PostFXBindBuffer(Render_MotionBlurBuffer, GX_TF_RGB565);
        _RenderApplyRadialStretch(64, 16, 176, 0, 0.0f, 608.0f, 0.0f, 456.0f, 0.0f, 0.0f);
        EXPECT_TRUE(Screen() == before) << "pixel format " << int(fmt);
        // The pass: the frame unchanged, and the buffer its half-size copy.
        Noise();
        LLBloomBufferRender(1);
        EXPECT_TRUE(Screen() == before) << "pixel format " << int(fmt);
        const u32 size =
            GXGetTexBufferSize(POSTFX_BUFFER_WIDTH, POSTFX_BUFFER_HEIGHT, GX_TF_RGB565, GX_FALSE, 0);
        const std::vector<u8> kept(static_cast<const u8*>(Render_MotionBlurBuffer),
                                   static_cast<const u8*>(Render_MotionBlurBuffer) + size);
        GXSetTexCopySrc(0, 0, kScreenW, kScreenH);
        GXSetTexCopyDst(POSTFX_BUFFER_WIDTH, POSTFX_BUFFER_HEIGHT, GX_TF_RGB565, GX_TRUE);
        GXCopyTex(Render_MotionBlurBuffer, GX_FALSE);
        EXPECT_EQ(std::memcmp(kept.data(), Render_MotionBlurBuffer, size), 0);
    }
}
