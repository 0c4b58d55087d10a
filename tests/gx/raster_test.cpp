// Rasteriser and pixel engine as (state, input) -> pixel tables.
#include "gxtest.h"

#include <cmath>

namespace {

const GXColor kRed{255, 0, 0, 255}, kBlack{0, 0, 0, 0}, kWhite{255, 255, 255, 255};

class Raster : public GXTest {};

TEST_F(Raster, RectCoversExactlyItsPixelsAndSharedEdgesDrawOnce) {
    // Additive blending would show a pixel drawn twice along the diagonal.
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_NOOP);
    Rect(4, 4, 12, 10, -0.5f, GXColor{100, 100, 100, 100});
    EXPECT_EQ(CountNot(kBlack), 8u * 6u);
    for (u32 y = 4; y < 10; y++)
        for (u32 x = 4; x < 12; x++)
            EXPECT_EQ(Peek(x, y), (GXColor{Q6(100), Q6(100), Q6(100), Q6(100)}));
    // Edges through pixel centres: the top-left rule takes left and top.
    Rect(20.5f, 20.5f, 22.5f, 22.5f, -0.5f, kWhite);
    EXPECT_EQ(Peek(20, 20), kWhite);
    EXPECT_EQ(Peek(21, 21), kWhite);
    EXPECT_EQ(Peek(22, 20), kBlack);
    EXPECT_EQ(Peek(20, 22), kBlack);
}

TEST_F(Raster, DepthFunctions) {
    struct Case {
        GXCompare func;
        bool less, equal, greater; // drawn when the new depth is less / equal / greater
    } cases[] = {
        {GX_NEVER, false, false, false}, {GX_LESS, true, false, false},    {GX_EQUAL, false, true, false},
        {GX_LEQUAL, true, true, false},  {GX_GREATER, false, false, true}, {GX_NEQUAL, true, false, true},
        {GX_GEQUAL, false, true, true},  {GX_ALWAYS, true, true, true},
    };
    for (const Case& c : cases) {
        SetUp();
        // Three columns already at depth -0.5; draw over them nearer, equal, farther.
        GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
        Rect(0, 0, 3, 1, -0.5f, kBlack);
        GXSetZMode(GX_TRUE, c.func, GX_TRUE);
        Rect(0, 0, 1, 1, -0.75f, kRed);
        Rect(1, 0, 2, 1, -0.5f, kRed);
        Rect(2, 0, 3, 1, -0.25f, kRed);
        EXPECT_EQ(Peek(0, 0) == kRed, c.less) << int(c.func);
        EXPECT_EQ(Peek(1, 0) == kRed, c.equal) << int(c.func);
        EXPECT_EQ(Peek(2, 0) == kRed, c.greater) << int(c.func);
    }
}

TEST_F(Raster, DepthUpdateOffKeepsDepthAndCompareOffDrawsEverything) {
    GXSetZMode(GX_FALSE, GX_NEVER, GX_FALSE);
    Rect(0, 0, 4, 4, -0.5f, kRed);
    EXPECT_EQ(Peek(1, 1), kRed);
    EXPECT_EQ(PeekZ(1, 1), 0xFFFFFFu);
}

TEST_F(Raster, DepthRangeOfTheViewport) {
    GXSetViewport(0, 0, kW, kH, 0.25f, 0.75f);
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    Rect(0, 0, 1, 1, -1.0f, kRed); // the near plane
    Rect(1, 0, 2, 1, 0.0f, kRed);  // the far plane
    EXPECT_EQ(PeekZ(0, 0), u32(std::lround(0.25 * 0xFFFFFF)));
    EXPECT_EQ(PeekZ(1, 0), u32(std::lround(0.75 * 0xFFFFFF)));
}

// Expected blend of one channel: (s x sf + d x df) / 255, rounded, capped.
u8 BlendChan(u32 s, u32 sf, u32 d, u32 df) {
    u32 v = (s * sf + d * df + 127) / 255;
    return u8(v > 255 ? 255 : v);
}

TEST_F(Raster, BlendFactors) {
    const GXColor src{200, 100, 40, 120}, dst{60, 180, 240, 200};
    // Destination as stored (6 bits a channel).
    GXColor d{Q6(dst.r), Q6(dst.g), Q6(dst.b), Q6(dst.a)};
    struct Case {
        GXBlendFactor s, d;
    } cases[] = {
        {GX_BL_ZERO, GX_BL_ONE},
        {GX_BL_ONE, GX_BL_ZERO},
        {GX_BL_ONE, GX_BL_ONE},
        {GX_BL_SRCALPHA, GX_BL_INVSRCALPHA}, // alpha blend
        {GX_BL_ZERO, GX_BL_SRCCLR},          // colour multiply: destination x source colour
        {GX_BL_DSTCLR, GX_BL_ZERO},          // the same from the source side
        {GX_BL_INVDSTCLR, GX_BL_INVSRCCLR},
        {GX_BL_DSTALPHA, GX_BL_INVDSTALPHA},
        {GX_BL_ZERO, GX_BL_SRCALPHA}, // alpha multiply
        {GX_BL_SRCALPHA, GX_BL_ONE},  // add alpha
    };
    for (const Case& c : cases) {
        SetUp();
        GXHostPokeColor(0, 0, dst);
        GXSetBlendMode(GX_BM_BLEND, c.s, c.d, GX_LO_NOOP);
        Rect(0, 0, 1, 1, -0.5f, src);
        u8 sv[4] = {src.r, src.g, src.b, src.a}, dv[4] = {d.r, d.g, d.b, d.a}, out[4];
        for (u32 i = 0; i < 4; i++) {
            auto factor = [&](GXBlendFactor f, bool isSrc) -> u32 {
                switch (f) {
                case GX_BL_ZERO:
                    return 0;
                case GX_BL_ONE:
                    return 255;
                case GX_BL_SRCCLR:
                    return isSrc ? dv[i] : sv[i];
                case GX_BL_INVSRCCLR:
                    return 255 - (isSrc ? dv[i] : sv[i]);
                case GX_BL_SRCALPHA:
                    return sv[3];
                case GX_BL_INVSRCALPHA:
                    return 255 - sv[3];
                case GX_BL_DSTALPHA:
                    return dv[3];
                default:
                    return 255 - dv[3];
                }
            };
            out[i] = Q6(BlendChan(sv[i], factor(c.s, true), dv[i], factor(c.d, false)));
        }
        EXPECT_EQ(Peek(0, 0), (GXColor{out[0], out[1], out[2], out[3]})) << int(c.s) << " " << int(c.d);
    }
}

// The usual alpha blend behind an alpha compare (the pixel engine a pixel
// at a time): every source alpha, over channels across 0..255, as the
// per-channel sums give it.
TEST_F(Raster, AlphaBlendBehindAnAlphaCompareTakesEveryAlpha) {
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_OR, GX_ALWAYS, 0); // compared; every pixel passes
    for (u32 a = 0; a < 256; a++) {
        const u32 x = a % kW, y = a / kW;
        const GXColor dst{u8(a * 7), u8(255 - a), u8(a * 13 + 5), 255};
        const GXColor src{u8(a * 3 + 1), u8(a * 11), u8(255 - a * 5), u8(a)};
        GXHostPokeColor(x, y, dst);
        Rect(f32(x), f32(y), f32(x + 1), f32(y + 1), -0.5f, src);
        const GXColor got = Peek(x, y);
        EXPECT_EQ(got.r, BlendChan(src.r, a, dst.r, 255 - a)) << "alpha " << a;
        EXPECT_EQ(got.g, BlendChan(src.g, a, dst.g, 255 - a)) << "alpha " << a;
        EXPECT_EQ(got.b, BlendChan(src.b, a, dst.b, 255 - a)) << "alpha " << a;
    }
}

TEST_F(Raster, SubtractLogicAndNone) {
    const GXColor src{200, 100, 40, 120}, dst{60, 180, 240, 200};
    GXHostPokeColor(0, 0, dst);
    GXHostPokeColor(1, 0, dst);
    GXHostPokeColor(2, 0, dst);
    GXSetBlendMode(GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_NOOP);
    Rect(0, 0, 1, 1, -0.5f, src);
    EXPECT_EQ(Peek(0, 0), (GXColor{0, Q6(Q6(180) - 100), Q6(Q6(240) - 40), Q6(Q6(200) - 120)}));
    GXSetBlendMode(GX_BM_LOGIC, GX_BL_ONE, GX_BL_ONE, GX_LO_XOR);
    Rect(1, 0, 2, 1, -0.5f, src);
    EXPECT_EQ(Peek(1, 0),
              (GXColor{Q6(Q6(60) ^ 200), Q6(Q6(180) ^ 100), Q6(Q6(240) ^ 40), Q6(Q6(200) ^ 120)}));
    GXSetBlendMode(GX_BM_NONE, GX_BL_ZERO, GX_BL_ZERO, GX_LO_CLEAR);
    Rect(2, 0, 3, 1, -0.5f, src);
    EXPECT_EQ(Peek(2, 0), (GXColor{Q6(200), Q6(100), Q6(40), Q6(120)}));
}

TEST_F(Raster, ColourAndAlphaUpdateFlags) {
    const GXColor dst{60, 180, 240, 200};
    GXHostPokeColor(0, 0, dst);
    GXHostPokeColor(1, 0, dst);
    GXSetColorUpdate(GX_FALSE);
    Rect(0, 0, 1, 1, -0.5f, kWhite);
    EXPECT_EQ(Peek(0, 0), (GXColor{Q6(60), Q6(180), Q6(240), 255}));
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_FALSE);
    Rect(1, 0, 2, 1, -0.5f, kWhite);
    EXPECT_EQ(Peek(1, 0), (GXColor{255, 255, 255, Q6(200)}));
}

TEST_F(Raster, Culling) {
    // On screen (y down) a -> b -> c runs clockwise: a front face.
    TestVtx a{2, 2, -0.5f, kRed}, b{10, 2, -0.5f, kRed}, c{2, 10, -0.5f, kRed};
    struct Case {
        GXCullMode mode;
        bool front, back;
    } cases[] = {{GX_CULL_NONE, true, true},
                 {GX_CULL_FRONT, false, true},
                 {GX_CULL_BACK, true, false},
                 {GX_CULL_ALL, false, false}};
    for (const Case& k : cases) {
        SetUp();
        GXSetCullMode(k.mode);
        Tri(a, b, c);
        EXPECT_EQ(Peek(3, 3) == kRed, k.front) << int(k.mode);
        SetUp();
        GXSetCullMode(k.mode);
        Tri(a, c, b);
        EXPECT_EQ(Peek(3, 3) == kRed, k.back) << int(k.mode);
    }
}

TEST_F(Raster, NotANumberAndHugeVerticesDrawWithoutFault) {
    // Vertices a damaged model can hand in: the rasteriser must stay defined
    // (the sanitizers check), and a sound triangle drawn after still draws.
    const f32 nan = std::nanf(""), huge = 3.0e38f;
    const TestVtx bad[][3] = {
        {{nan, 2, -0.5f, kRed}, {10, 2, -0.5f, kRed}, {2, 10, -0.5f, kRed}},
        {{2, 2, nan, kRed}, {10, 2, -0.5f, kRed}, {2, 10, -0.5f, kRed}},
        {{2, 2, -0.5f, kRed}, {huge, 2, -0.5f, kRed}, {2, -huge, -0.5f, kRed}},
        {{2, 2, -huge, kRed}, {10, 2, huge, kRed}, {2, 10, -0.5f, kRed}},
    };
    for (const auto& t : bad)
        Tri(t[0], t[1], t[2]);
    SetUp();
    Tri({2, 2, -0.5f, kRed}, {10, 2, -0.5f, kRed}, {2, 10, -0.5f, kRed});
    EXPECT_EQ(Peek(3, 3), kRed);
}

TEST_F(Raster, ScissorLimitsDrawing) {
    GXSetScissor(10, 20, 5, 3);
    Rect(0, 0, kW, kH, -0.5f, kRed);
    EXPECT_EQ(CountNot(kBlack), 15u);
    EXPECT_EQ(Peek(10, 20), kRed);
    EXPECT_EQ(Peek(14, 22), kRed);
    EXPECT_EQ(Peek(15, 22), kBlack);
    EXPECT_EQ(Peek(14, 23), kBlack);
}

TEST_F(Raster, AlphaCompareWithEarlyAndLateDepth) {
    GXSetAlphaCompare(GX_GREATER, 128, GX_AOP_AND, GX_ALWAYS, 0);
    Rect(0, 0, 1, 1, -0.5f, GXColor{255, 0, 0, 100}); // fails the test
    Rect(1, 0, 2, 1, -0.5f, GXColor{255, 0, 0, 200});
    EXPECT_EQ(Peek(0, 0), kBlack);
    EXPECT_EQ(Peek(1, 0), (GXColor{255, 0, 0, Q6(200)}));
    // Depth compared before texturing writes depth even for a failed alpha.
    EXPECT_NE(PeekZ(0, 0), 0xFFFFFFu);
    GXSetZCompLoc(GX_FALSE);
    Rect(2, 0, 3, 1, -0.5f, GXColor{255, 0, 0, 100});
    EXPECT_EQ(PeekZ(2, 0), 0xFFFFFFu);
}

TEST_F(Raster, Rgba6StoresSixBitsAndAStoredValueReadsBackUnchanged) {
    GXHostPokeColor(0, 0, GXColor{0x81, 0x42, 0xFF, 0x03});
    GXColor c = Peek(0, 0);
    EXPECT_EQ(c, (GXColor{0x82, 0x41, 0xFF, 0x00}));
    GXHostPokeColor(0, 0, c);
    EXPECT_EQ(Peek(0, 0), c);
    GXSetPixelFmt(GX_PF_RGB565_Z16, GX_ZC_LINEAR);
    GXHostPokeColor(1, 0, GXColor{0x81, 0x42, 0xFF, 0x03});
    EXPECT_EQ(Peek(1, 0), (GXColor{0x84, 0x41, 0xFF, 0xFF})); // 5-6-5, alpha 255
}

// Perspective: a camera at the origin looking down -Z, near 1, far 100.
class Perspective : public GXTest {
  protected:
    void SetUp() override {
        GXTest::SetUp();
        Mtx44 p;
        C_MTXFrustum(p, 1, -1, -1, 1, 1, 100);
        GXSetProjection(p, GX_PERSPECTIVE);
    }
};

TEST_F(Perspective, VerticesOnTheNearPlaneAreKept) {
    Rect(-1, -1, 1, 1, -1.0f, kRed); // exactly z = -w
    EXPECT_EQ(CountNot(kBlack), kW * kH);
    EXPECT_LE(PeekZ(16, 16), 1u); // depth 0 at the near plane, within float rounding
}

TEST_F(Perspective, TriangleCrossingTheNearPlaneIsClipped) {
    // From behind the camera (z = +1) to in front of it (z = -3).
    TestVtx a{-4, -1, 1.0f, kRed}, b{4, -1, 1.0f, kRed}, c{0, -1, -3.0f, kRed};
    Tri(a, b, c);
    u32 drawn = CountNot(kBlack);
    EXPECT_GT(drawn, 0u);
    // Only the lower half (y = -1 is below the eye) gets pixels, none above.
    for (u32 y = 0; y < kH / 2; y++)
        for (u32 x = 0; x < kW; x++)
            EXPECT_EQ(Peek(x, y), kBlack) << x << "," << y;
    // Every drawn pixel has a depth inside the range.
    for (u32 y = 0; y < kH; y++)
        for (u32 x = 0; x < kW; x++)
            if (Peek(x, y) == kRed) {
                EXPECT_LE(PeekZ(x, y), 0xFFFFFFu);
            }
}

TEST_F(Perspective, ColoursInterpolatePerspectiveCorrect) {
    // A floor quad from near (black) to far (white): halfway down the screen
    // in depth the colour is not halfway in screen space.
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(-1, -1, -1), GXColor4u8(0, 0, 0, 255);
    GXPosition3f32(1, -1, -1), GXColor4u8(0, 0, 0, 255);
    GXPosition3f32(1, -1, -3), GXColor4u8(255, 255, 255, 255);
    GXPosition3f32(-1, -1, -3), GXColor4u8(255, 255, 255, 255);
    GXEnd();
    // Row 24's centre (ndc y -0.53125) sees the floor at eye depth 1.882,
    // 0.441 of the way from near to far: 112.5, where screen-space
    // interpolation would give about 180.
    GXColor mid = Peek(16, 24);
    EXPECT_NEAR(mid.r, 113, 3);
}

} // namespace
