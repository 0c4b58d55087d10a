// The race renderer's state and objects over the host graphics processor and
// the model renderer: the default render state, the render bins, the
// frame-buffer copies, the console viewports, the render objects' clip
// states and levels of detail, and the zone renderer's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "GLib.h"
#include "Matrix.h"
#include "TMModel.h"
#include "TMRender.h"
#include "gxcapture.h"
#include "gxtest.h"
#include "llobjects/renderobjectfactory.h"
#include "llobjects/renderobjects.h"
#include "llvptmgr.h"
#include "cars/car.h"
#include "cars/physobj.h"
#include "mkmodel.h"
#include "support.h"
#include "mtx.h"
#include "render/RaceRender.h"
#include "render/ZoneRenderer.h"
#include "render/framebuffer.h"
#include "render/lloptics.h"
#include "vptmanager.h"

namespace {

// Shared set-up for the tests below: the model, render, material, texture-library and cluster
// modules are started once per test, so no pool entries or bindings carry over from one test to
// the next.
class RaceRenderTest : public GXTest {
  protected:
    void SetUp() override {
        GXTest::SetUp();
        MatResetStack();
        TMModelInit(19);
        TMRenderInit();
        const s32 counts[TM_TEXSTATE_POOLS] = {0, 64, 16, 16, 16, 0, 0, 0, 0};
        TMMaterialInit(counts);
        TMMaterialListInit(64);
        TMTexLibRegistryInit(8);
        TMTexLibRegistryReset();
        TMClusterObjInit(16, TMCLUSTEROBJ_DOUBLEBUFFERED);
    }
    // The model, cluster object and material list are unbound first, so the render module keeps no
    // pointer into a module that is about to shut down. The shutdowns then run in the reverse
    // order of SetUp; a module added there belongs at the mirrored place here.
    void TearDown() override {
        TMRenderBindModel(nullptr);
        TMRenderBindClusterObj(nullptr);
        TMRenderBindMaterialList(nullptr);
        TMClusterObjShutdown();
        TMTexLibRegistryShutdown();
        TMMaterialListShutdown();
        TMMaterialShutdown();
        TMRenderShutdown();
        TMModelShutdown();
    }
};

// ---------------------------------------------------------------- default state, bins

TEST_F(RaceRenderTest, RenderstResetPutsBackTheDefaultState) {
    // Each state checked below is first set to something other than its default, so a passing
    // check proves that RenderstReset wrote the value and did not merely find it there. A state
    // added to the checks needs a line here too.
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    TMRenderSetBlendMode(TMRENDER_BLEND_ALPHA);
    GXSetNumTexGens(3);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX2, GX_TRUE, GX_PTTEXMTX0);
    GXSetCullMode(GX_CULL_FRONT);
    GXSetCurrentMtx(GX_PNMTX3);
    GXSetZCompLoc(GX_FALSE);
    GXSetAlphaCompare(GX_GREATER, 80, GX_AOP_OR, GX_NEVER, 9);
    GXSetClipMode(GX_CLIP_DISABLE);
    GXSetDither(GX_FALSE);
    EXPECT_EQ(RenderstReset(), 1u);
    const GXHostState& s = *GXHostGetState();
    EXPECT_EQ(s.zCompare, 1);
    EXPECT_EQ(s.zFunc, GX_LEQUAL);
    EXPECT_EQ(s.zUpdate, 1);
    EXPECT_EQ(s.blendMode, GX_BM_NONE);
    EXPECT_EQ(s.numTexGens, 1);
    EXPECT_EQ(s.texGen[0].func, GX_TG_MTX2x4);
    EXPECT_EQ(s.texGen[0].src, GX_TG_TEX0);
    EXPECT_EQ(s.texGen[0].mtx, u32(GX_IDENTITY));
    EXPECT_EQ(s.texGen[0].normalize, 0);
    EXPECT_EQ(s.texGen[0].postMtx, u32(GX_PTIDENTITY));
    EXPECT_EQ(s.cullMode, GX_CULL_NONE);
    EXPECT_EQ(s.currentMtx, u32(GX_PNMTX0));
    EXPECT_EQ(s.zCompBeforeTex, 1);
    EXPECT_EQ(s.alphaComp[0], GX_ALWAYS);
    EXPECT_EQ(s.alphaComp[1], GX_ALWAYS);
    EXPECT_EQ(s.alphaRef[0], 0);
    EXPECT_EQ(s.alphaRef[1], 0);
    EXPECT_EQ(s.alphaOp, GX_AOP_AND);
    EXPECT_EQ(s.clipMode, GX_CLIP_ENABLE);
    EXPECT_EQ(s.dither, 1);
}

TEST_F(RaceRenderTest, TwelveBinsTheLastTheDefaultAndTheCopyBlock) {
    EXPECT_EQ(LLGlibRenderInit(123), 1u);
    const char* const names[3] = {"STATIC", "PITCREW", "UISTUDIO"};
    // The bins form one table and one list at once: each entry's pNextBin points at its neighbour
    // in the table, and the last one ends the list with null. GlibRenderGetBin must return the
    // table entry itself, since the addresses are compared.
    for (u32 i = 0; i < RENDERBIN_GAME_COUNT; i++) {
        const GlibRenderBin_T& b = RenderBin_GameDefs[i];
        SCOPED_TRACE(i);
        if (i < 3)
            EXPECT_STREQ(b.pName, names[i]);
        else
            EXPECT_EQ(b.pName, nullptr);
        EXPECT_EQ(b.pBeginFunc, nullptr);
        EXPECT_EQ(b.pEndFunc, nullptr);
        EXPECT_EQ(b.Flags, 0u);
        EXPECT_EQ(b.pNextBin, i + 1 < RENDERBIN_GAME_COUNT ? &RenderBin_GameDefs[i + 1] : nullptr);
        EXPECT_EQ(GlibRenderGetBin(i), &b);
    }
    ASSERT_NE(_LLFrameBuffer_pFrameBuffer, nullptr);
    // GX texture copies need a destination aligned to 32 bytes.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(_LLFrameBuffer_pFrameBuffer) % 32, 0u);
    // RGBA8 takes 64 bytes per 4 x 4 tile, so a quarter is 76 * 57 * 64 = 277248 bytes. Four of
    // them fill exactly what one 608 x 456 copy takes (152 * 114 * 64 = 1108992), which is why the
    // quarter buffers can lie end to end inside the full frame buffer.
    const u32 quarter = GXGetTexBufferSize(304, 228, GX_TF_RGBA8, GX_FALSE, 0);
    for (u32 i = 0; i < 4; i++)
        EXPECT_EQ(_LLFrameBuffer_apQuarterBuffers[i],
                  static_cast<u8*>(_LLFrameBuffer_pFrameBuffer) + i * quarter);
    EXPECT_EQ(LLGlibRenderShutdown(), 1u);
    EXPECT_EQ(_LLFrameBuffer_pFrameBuffer, nullptr);
}

// ---------------------------------------------------------------- frame-buffer copies

TEST_F(RaceRenderTest, HalfModeTakesEffectAtTheCopy) {
    LLFrameBufferInit();
    LLFrameBufferCopyFrame(0);
    // Only the mode changes here. The bind that follows must still describe the picture already in
    // memory, which is 608 x 456; a 304 x 228 texture object over it would read the tiles in the
    // wrong layout.
    LLFrameBufferSetQuarterBufferActive(1);
    LLFrameBufferBind(LLFRAMEBUFFER_FILTER_LINEAR);
    // This refers to the live state, not to a snapshot, so the same name shows the effect of the
    // later copy and bind as well.
    const GXHostState& s = *GXHostGetState();
    // Still the full copy until the next one.
    EXPECT_EQ(GXGetTexObjWidth(&s.texMaps[0]), 608);
    EXPECT_EQ(GXGetTexObjHeight(&s.texMaps[0]), 456);
    EXPECT_EQ(GXGetTexObjData(&s.texMaps[0]), _LLFrameBuffer_pFrameBuffer);
    LLFrameBufferCopyFrame(0);
    EXPECT_EQ(s.texCopyDst[0], 304);
    EXPECT_EQ(s.texCopyDst[1], 228);
    // The source stays the whole 608 x 456 frame. The mipmap flag makes the copy hardware average
    // each 2 x 2 block, and that is how the result comes down to 304 x 228.
    EXPECT_EQ(s.texCopyMipmap, 1);
    EXPECT_EQ(s.texCopySrc[2], 608);
    EXPECT_EQ(s.texCopySrc[3], 456);
    // The antialiasing and vertical filters of the copy are off, so the texture gets the frame's
    // pixels without the extra softening used for display copies.
    EXPECT_EQ(s.copyAA, 0);
    EXPECT_EQ(s.copyVf, 0);
    LLFrameBufferBind(LLFRAMEBUFFER_FILTER_POINT);
    EXPECT_EQ(GXGetTexObjWidth(&s.texMaps[0]), 304);
    // The first quarter buffer starts at offset 0 of the full buffer, so this address alone would
    // not tell a half copy from a full one; the width check above does.
    EXPECT_EQ(GXGetTexObjData(&s.texMaps[0]), _LLFrameBuffer_apQuarterBuffers[0]);
    EXPECT_EQ(GXGetTexObjFmt(&s.texMaps[0]), u32(GX_TF_RGBA8));
    LLFrameBufferShutdown();
}

TEST_F(RaceRenderTest, ACopyClearsTheFrameOnlyWhenAsked) {
    LLFrameBufferInit();
    GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
    // The quad is drawn again on each pass, so the second does not depend on what the first left.
    // Without the clear the copied frame stays red (255); with it the pixel takes the copy clear
    // colour, whose red is 0.
    for (u8 clear : {0, 1}) {
        SCOPED_TRACE(int(clear));
        Rect(0, 0, 16, 16, -0.5f, GXColor{255, 0, 0, 255});
        LLFrameBufferCopyFrame(clear);
        GXColor c;
        ASSERT_TRUE(GXHostPeekColor(4, 4, &c));
        EXPECT_EQ(c.r, clear ? 0 : 255);
    }
    LLFrameBufferShutdown();
}

TEST_F(RaceRenderTest, BindFiltersLinearOrNearest) {
    LLFrameBufferInit();
    LLFrameBufferCopyFrame(0);
    struct {
        LLFrameBufferTextureFilterTypeT filter;
        u8 want;
    } const kCases[] = {{LLFRAMEBUFFER_FILTER_LINEAR, GX_LINEAR}, {LLFRAMEBUFFER_FILTER_POINT, GX_NEAR}};
    for (const auto& c : kCases) {
        LLFrameBufferBind(c.filter);
        const GXTexObj& t = GXHostGetState()->texMaps[0];
        EXPECT_EQ(t.minFilter, c.want);
        EXPECT_EQ(t.magFilter, c.want);
        // Clamping goes with either filter, so coordinates at the edge of the screen do not pull
        // in texels from the opposite side.
        EXPECT_EQ(t.wrapS, GX_CLAMP);
        EXPECT_EQ(t.wrapT, GX_CLAMP);
    }
    LLFrameBufferShutdown();
}

// ---------------------------------------------------------------- console viewports

// The game half's rectangles, as screen fractions.
const VptManagerParms_t kParms[VIEWPORT_TYPE_MAX] = {
    {0.0f, 0.0f, 1.0f, 1.0f, 0.0f},  {0.0f, 0.0f, 1.0f, 0.5f, 25.0f}, {0.0f, 0.5f, 1.0f, 0.5f, 25.0f},
    {0.0f, 0.0f, 0.5f, 0.5f, 25.0f}, {0.5f, 0.0f, 0.5f, 0.5f, 25.0f}, {0.0f, 0.5f, 0.5f, 0.5f, 25.0f},
    {0.5f, 0.5f, 0.5f, 0.5f, 25.0f}};

// Each type's rectangle in pixels.
const struct {
    // Each row is the type's kParms entry times 608 x 456: the top right quarter {0.5, 0, 0.5,
    // 0.5} becomes x 304, y 0, w 304, h 228. kParms is indexed by the type's value, so its rows
    // must stay in enumerator order, while these rows name their type and may stand in any order.
    VptManagerVptType type;
    s32 x, y, w, h;
} kRects[] = {
    {VIEWPORT_TYPE_FULL, 0, 0, 608, 456},
    {VIEWPORT_TYPE_TOP, 0, 0, 608, 228},
    {VIEWPORT_TYPE_BOTTOM, 0, 228, 608, 228},
    {VIEWPORT_TYPE_TOP_LEFT, 0, 0, 304, 228},
    {VIEWPORT_TYPE_TOP_RIGHT, 304, 0, 304, 228},
    {VIEWPORT_TYPE_BOTTOM_LEFT, 0, 228, 304, 228},
    {VIEWPORT_TYPE_BOTTOM_RIGHT, 304, 228, 304, 228},
};

// The flares' placement follows the rectangle: its corner and its share of
// the screen; the full screen while the type has none.
TEST_F(RaceRenderTest, EachTypeGetsItsRectangle) {
    // Gathers the four outputs into one vector so that a single comparison covers them all.
    const auto flare = [](VptManagerVptType t) {
        f32 x, y, sx, sy;
        _LLOpticsSetupCoordAdjVars(t, &x, &y, &sx, &sy);
        return std::vector<f32>{x, y, sx, sy};
    };
    for (const auto& c : kRects) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(flare(c.type), (std::vector<f32>{0, 0, 1, 1}));
        LLVPTMGR_AddViewport(c.type, &kParms[c.type]);
        // Exact comparison works because each share is 1 or 0.5, which floats hold exactly: 304 /
        // 608 = 0.5 and 228 / 456 = 0.5.
        EXPECT_EQ(flare(c.type), (std::vector<f32>{f32(c.x), f32(c.y), f32(c.w) / 608, f32(c.h) / 456}));
        const TMViewport_t* v = _GameViewports[c.type];
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->Info.x, c.x);
        EXPECT_EQ(v->Info.y, c.y);
        EXPECT_EQ(v->Info.w, c.w);
        EXPECT_EQ(v->Info.h, c.h);
        EXPECT_EQ(v->Info.OffScreen, 0);
        EXPECT_EQ(v->Info.ZStart, 0.0f);
        EXPECT_EQ(v->Info.ZEnd, 1.0f);
        // Removal goes by the type in the stack entry; the rest can stay zero. Each type is
        // removed before the next is added, so only one viewport exists at a time and no rectangle
        // can be picked up from a neighbour.
        VptManagerStack_t stack = {};
        stack.VptType = c.type;
        LLVPTMGR_RemoveViewport(&stack);
        EXPECT_EQ(_GameViewports[c.type], nullptr);
    }
}

// A viewport's set-up bounds what it draws to its rectangle: a quad four
// times the view volume, drawn with clipping off as the instanced geometry
// draws, lands on every pixel of the rectangle and on none outside it.
TEST_F(RaceRenderTest, EachViewportDrawsOnlyInsideItsRectangle) {
    constexpr u32 kScreenW = 608, kScreenH = 456;
    const GXColor clear{0, 0, 255, 255}, red{255, 0, 0, 255};
    // The viewport module's matrix stack (0 without its start-up).
    if (!MatGetStackPtrFromIndex(0)->pStack) {
        ASSERT_EQ(MatNewStack(0, 4), 0u);
    }
    for (const auto& c : kRects) {
        SCOPED_TRACE(c.type);
        // Each rectangle starts from a wholly blue frame: the scissor is opened to the full
        // screen, and the display copy is made only for its clear, which wipes the red left by the
        // rectangle before.
        GXSetScissor(0, 0, kScreenW, kScreenH);
        GXSetCopyClear(clear, 0xFFFFFF);
        GXSetDispCopySrc(0, 0, kScreenW, kScreenH);
        GXCopyDisp(nullptr, GX_TRUE);

        // The position and size are in pixels, while Left to Bottom give the view window at the
        // near plane.
        VptViewportHdr_t hdr = {};
        hdr.PosX = f32(c.x), hdr.PosY = f32(c.y);
        hdr.SizeX = hdr.ScaleSizeX = f32(c.w);
        hdr.SizeY = hdr.ScaleSizeY = f32(c.h);
        hdr.Left = -1, hdr.Right = 1, hdr.Top = 1, hdr.Bottom = -1;
        hdr.NearPlane = 1, hdr.FarPlane = 1000;
        LLVPTMGR_ParmSetup(&hdr, nullptr, c.type, 0);

        // An identity projection replaces the one made by the set-up, so the view volume is -1 to
        // 1 in x and y and the quad from -4 to 4 overshoots it on each side. The set-up's viewport
        // and scissor remain in force, and they are what this test measures.
        Mtx44 ortho = {};
        ortho[0][0] = ortho[1][1] = ortho[2][2] = ortho[3][3] = 1.0f;
        GXSetProjection(ortho, GX_ORTHOGRAPHIC);
        Mtx unit = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        GXLoadPosMtxImm(unit, GX_PNMTX0);
        GXSetCurrentMtx(GX_PNMTX0);
        // With clipping off, the parts of the quad beyond the view volume are still rasterized, so
        // the viewport transform alone would let them spill over; the scissor has to hold them in.
        GXSetClipMode(GX_CLIP_DISABLE);
        // Depth testing and blending are off so that each pixel the quad reaches turns plain red,
        // whatever was there before.
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_NOOP);
        Rect(-4, -4, 4, 4, -0.5f, red);
        GXSetClipMode(GX_CLIP_ENABLE);

        u32 missed = 0, outside = 0;
        for (u32 y = 0; y < kScreenH; y++)
            for (u32 x = 0; x < kScreenW; x++) {
                // The rectangle is half open: for the top right quarter, column 303 is outside and
                // 304 inside. Neighbouring rectangles therefore share no pixel and leave no gap.
                const bool in = s32(x) >= c.x && s32(x) < c.x + c.w && s32(y) >= c.y && s32(y) < c.y + c.h;
                const GXColor got = Peek(x, y);
                // Wrong pixels are counted and checked once per rectangle, because an expectation
                // on each of the 277248 pixels could flood the output.
                if (in && !(got == red)) missed++;
                if (!in && !(got == clear)) outside++;
            }
        EXPECT_EQ(missed, 0u);
        EXPECT_EQ(outside, 0u);
    }
    MatSetStack(1);
}

TEST_F(RaceRenderTest, RemovedThenAddedGetsANewViewportAndIndexThreeRecordsTheFourthEntry) {
    // The list order differs from the type values, so an index mistaken for a type shows up: index
    // 3 holds the bottom left viewport, whereas the type with value 3 is the top left.
    const VptManagerVptType types[4] = {VIEWPORT_TYPE_TOP_LEFT, VIEWPORT_TYPE_BOTTOM_RIGHT,
                                        VIEWPORT_TYPE_TOP_RIGHT, VIEWPORT_TYPE_BOTTOM_LEFT};
    for (VptManagerVptType t : types)
        LLVPTMGR_AddViewport(t, &kParms[t]);
    // Null header and stack pointers are enough here: the call still records which type sits at
    // each index, and the index look-ups below rely on that record.
    for (u32 i = 0; i < 4; i++)
        LLVPTMGR_ParmSetup(nullptr, nullptr, types[i], i);
    EXPECT_EQ(VptManagerGetVptTypeIdx(3), VIEWPORT_TYPE_BOTTOM_LEFT);
    EXPECT_EQ(VptParmGetIdx(3), _GameViewports[VIEWPORT_TYPE_BOTTOM_LEFT]);
    LLVPTMGR_ParmSetVpt(3);
    // The current viewport is held through one more level of pointer, hence the dereference before
    // comparing.
    EXPECT_EQ(*_pVptTMParm, _GameViewports[VIEWPORT_TYPE_BOTTOM_LEFT]);
    // Indices past the table answer nothing rather than reading past it.
    EXPECT_EQ(VptParmGetIdx(5), nullptr);
    VptManagerStack_t stack = {};
    stack.VptType = VIEWPORT_TYPE_BOTTOM_LEFT;
    LLVPTMGR_RemoveViewport(&stack);
    EXPECT_EQ(_GameViewports[VIEWPORT_TYPE_BOTTOM_LEFT], nullptr);
    LLVPTMGR_AddViewport(VIEWPORT_TYPE_BOTTOM_LEFT, &kParms[VIEWPORT_TYPE_BOTTOM_LEFT]);
    EXPECT_NE(_GameViewports[VIEWPORT_TYPE_BOTTOM_LEFT], nullptr);
    // All four go, including the one added again. The viewport table is global, and the rectangle
    // test expects each type to be absent before it adds it.
    for (VptManagerVptType t : types) {
        stack.VptType = t;
        LLVPTMGR_RemoveViewport(&stack);
    }
}

// ---------------------------------------------------------------- render objects

// A viewport 608 wide looking down -z with a 90-degree horizontal view.
struct ClipViewport {
    VptViewportHdr_t hdr = {};
    VptManagerStack_t stack = {};
    ClipViewport() {
        hdr.SizeX = 608.0f;
        stack.pViewport = &hdr;
        MatMakeUnitMatrix(&stack.camMat);
        // A frustum 90 degrees wide and high, near 1, far 1000.
        Mtx44 p;
        // The arguments are top, bottom, left, right, near and far. With an edge of 1 at near
        // distance 1, the half-angle's tangent is 1 / 1, or 45 degrees, and the clip module's
        // values below must agree with it.
        C_MTXFrustum(p, 1, -1, -1, 1, 1, 1000);
        // Flattens the matrix row by row: element 11, for example, comes from row 2, column 3.
        for (u32 i = 0; i < 16; i++)
            stack.projMat.m[i] = p[i / 4][i % 4];
        _TMClip_TanHalfFovX = _TMClip_TanHalfFovY = 1;
        _TMClip_Near = 1;
        _TMClip_Far = 1000;
        // Registers the stack as viewport 0, the index that each ClipUpdate call in these tests
        // passes.
        RaceRender::VptStackList[0] = &stack;
    }
    // The list holds a pointer to a member of this object, so the entry must be cleared before the
    // object goes away.
    ~ClipViewport() { RaceRender::VptStackList[0] = nullptr; }
};

// A level that reports its sphere and records what reaches it.
class TestLevel : public IRenderObject {
  public:
    explicit TestLevel(bool withSphere) : hasSphere(withSphere) {
        MatMakeUnitMatrix(&m);
        sphere.Center[0] = 0.0f, sphere.Center[1] = 0.0f, sphere.Center[2] = 0.0f, sphere.Center[3] = 1.0f;
        sphere.Radius = 1.0f;
    }
    void SetTransform(IRenderObjectTransform&) override {}
    void Render(u32) const override { renders++; }
    void SetVisible(bool v) override { visible = v; }
    // A level always reports itself in view, so when the level-of-detail object returns 0 the
    // culling is its own decision and not a level's answer passed on.
    u32 ClipUpdate(u32) override { return 2; }
    void PreprocessPerViewport(u32) override { preprocesses++; }
    void SetClipStateForViewport(u32, u32 s) override { clip = s; }
    TMClipBBox_t* GetBoundingBox() const override { return nullptr; }
    TMClipBSphere_t* GetBoundingSphere() const override {
        // The interface hands out non-const pointers from const methods, hence the cast here and
        // for the matrix below.
        return hasSphere ? const_cast<TMClipBSphere_t*>(&sphere) : nullptr;
    }
    Mat_t* GetModelToWorldTransform() const override { return const_cast<Mat_t*>(&m); }
    // Places the sphere at distance z in front of the camera.
    void At(f32 z) { m.m[11] = -z; }

    bool hasSphere;
    TMClipBSphere_t sphere;
    Mat_t m;
    // Mutable because Render is const in the interface and still has to be counted.
    mutable u32 renders = 0;
    u32 preprocesses = 0;
    bool visible = false;
    // Starts at a value that no test expects, so a level that was never given a clip state cannot
    // pass for one that was.
    u32 clip = 99;
};

// Allocations of the test's levels: plain heap blocks.
class TestAllocator : public Zo::Allocator::ICoreAllocator {
  public:
    void* Alloc(u32 size, const char*, u32) override { return ::operator new(size); }
    void* Alloc(u32 size, const char*, u32, u32, u32) override { return ::operator new(size); }
    void Free(void* block, u32) override { ::operator delete(block); }
};

// The projected width of level 0's sphere at distance z, as the clip
// module measures it for this viewport.
f32 ProjectedWidth(const ClipViewport& v, TestLevel& level, f32 z) {
    // Moves the level and leaves it there, which DistanceFor relies on with its probe. The clip
    // module returns the sphere's width as a fraction of the viewport, and multiplying by SizeX
    // turns it into pixels: 100 pixels of 608 is a fraction of about 0.164.
    level.At(z);
    // The unit matrix is pushed so that whatever a test left on the matrix stack cannot enter the
    // measurement; the pop below restores it.
    MatPushUnit();
    TMClipProjection(&v.stack.projMat);
    TMClipMatrixWorld(&v.stack.camMat, nullptr, &level.m);
    f32 vertical = 0, horizontal = 0, centre = 0;
    TMClipBSphere(&level.sphere, &vertical, &horizontal, &centre);
    MatPop();
    return horizontal * v.hdr.SizeX;
}

// Three levels under one level-of-detail object, built in blocks from the allocator that the
// object is also given. Passing false leaves level 0 null.
struct LodWorld {
    TestAllocator alloc;
    TestLevel* levels[3];
    RenderModelLOD* lod;
    explicit LodWorld(bool level0 = true) {
        levels[0] = level0 ? new (alloc.Alloc(sizeof(TestLevel), "", 0)) TestLevel(true) : nullptr;
        levels[1] = new (alloc.Alloc(sizeof(TestLevel), "", 0)) TestLevel(true);
        levels[2] = new (alloc.Alloc(sizeof(TestLevel), "", 0)) TestLevel(true);
        IRenderObject* list[3] = {levels[0], levels[1], levels[2]};
        lod = new RenderModelLOD(&alloc, 3, list, kMaleDriverLodThresholds);
    }
    // The destructor body runs before the members are destroyed, so the allocator is still alive
    // while the object is deleted.
    ~LodWorld() { delete lod; }
};

// A distance whose projected width is the given size, by bisection.
f32 DistanceFor(const ClipViewport& v, TestLevel& probe, f32 size) {
    // The width shrinks with distance, so lo stays on the side where it is at least the wanted
    // size and hi on the side where it is smaller. The sphere has radius 1 and the near plane is
    // at 1, so at distance 2 it just touches that plane without crossing it. Sixty halvings of the
    // range go beyond float precision, and returning lo gives a width that is not below the size
    // asked for.
    f32 lo = 2.0f, hi = 900.0f;
    for (int i = 0; i < 60; i++) {
        const f32 mid = 0.5f * (lo + hi);
        (ProjectedWidth(v, probe, mid) >= size ? lo : hi) = mid;
    }
    return lo;
}

TEST_F(RaceRenderTest, LevelOfDetailByProjectedWidthThresholds100And75) {
    ClipViewport v;
    // A separate probe with the same sphere does the searching, so the bisection does not disturb
    // the levels under test.
    TestLevel probe(true);
    LodWorld w;
    // Just inside and just outside each compared threshold; 50 is never compared.
    struct {
        // A width of at least 100 selects level 0, at least 75 level 1, and anything less level 2.
        // So 99.5 already gives level 1 and 74.5 level 2, while 50.5 and 10 give the same level.
        f32 size;
        u32 level;
    } const kCases[] = {{300.0f, 0}, {100.5f, 0}, {99.5f, 1}, {75.5f, 1}, {74.5f, 2}, {50.5f, 2}, {10.0f, 2}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.size);
        // Only level 0 is moved, yet the selection follows: the object measures its finest level
        // and ignores where the others stand.
        w.levels[0]->At(DistanceFor(v, probe, c.size));
        EXPECT_EQ(w.lod->ClipUpdate(0), 2u);
        EXPECT_EQ(w.lod->mSelectedLOD[0], c.level);
        // The counters add up over the cases, so they are zeroed before each draw.
        for (TestLevel* l : w.levels)
            l->renders = 0;
        w.lod->Render(0);
        for (u32 i = 0; i < 3; i++)
            EXPECT_EQ(w.levels[i]->renders, i == c.level ? 1u : 0u);
        // Every level gets the state.
        for (TestLevel* l : w.levels)
            EXPECT_EQ(l->clip, 2u);
    }
}

TEST_F(RaceRenderTest, ForcedLevelAndCulledViewportsKeepTheirLevel) {
    ClipViewport v;
    TestLevel probe(true);
    LodWorld w;
    w.levels[0]->At(DistanceFor(v, probe, 300.0f));
    // At a width of 300 the size rule would choose level 0, so level 1 can only come from the
    // override. The variable is global and -1 returns the choice to the size rule; a test that
    // left it set would change the level tests that run after it.
    _forceLOD = 1;
    EXPECT_EQ(w.lod->ClipUpdate(0), 2u);
    EXPECT_EQ(w.lod->mSelectedLOD[0], 1u);
    _forceLOD = -1;
    EXPECT_EQ(w.lod->ClipUpdate(0), 2u);
    EXPECT_EQ(w.lod->mSelectedLOD[0], 0u);
    // Behind the camera: culled, the level stays.
    w.levels[0]->At(-50.0f);
    EXPECT_EQ(w.lod->ClipUpdate(0), 0u);
    // Culling returns before a level is chosen, so the viewport keeps the last selection instead
    // of getting one from a meaningless width.
    EXPECT_EQ(w.lod->mSelectedLOD[0], 0u);
    for (TestLevel* l : w.levels)
        EXPECT_EQ(l->clip, 0u);
    // Hiding reaches every level; the switch's own test ignores it.
    w.lod->SetVisible(false);
    for (TestLevel* l : w.levels)
        EXPECT_FALSE(l->visible);
    w.levels[0]->At(DistanceFor(v, probe, 300.0f));
    EXPECT_EQ(w.lod->ClipUpdate(0), 2u);
}

TEST_F(RaceRenderTest, ALevelOfDetailObjectWithoutItsFinestLevelIsCulled) {
    ClipViewport v;
    LodWorld w(false);
    // The clip test needs the sphere of level 0. Without that level the object reports itself
    // culled and does not fall back on a coarser one, and the Render that follows must cope with
    // the null level.
    EXPECT_EQ(w.lod->ClipUpdate(0), 0u);
    w.lod->Render(0);
    EXPECT_EQ(w.levels[1]->renders + w.levels[2]->renders, 0u);
}

// A model with or without extents, bound as a simple model.
std::vector<u8> BuildModel(bool extents) {
    std::string text = "model\nchunk Info\nname obj\n";
    if (extents) text += "chunk Extn\nextent -1 -1 -1 1 1 1 1 1 0 0 0 1 1.8\n";
    mkmodel::Model m;
    std::string why;
    EXPECT_TRUE(mkmodel::Parse(text, &m, &why)) << why;
    std::vector<u8> bytes;
    EXPECT_TRUE(mkmodel::Build(m, &bytes, &why)) << why;
    // Relocation works on the bytes in place, so the model is tied to this heap block. Returning
    // the vector keeps the block, as it is moved or built in the caller; a copy of the vector
    // would leave the addresses pointing at the old one. Callers must keep the vector alive as
    // long as the model is in use.
    EXPECT_TRUE(TMModelResRelocate(reinterpret_cast<TMHeader_t*>(bytes.data()), u32(bytes.size())));
    return bytes;
}

TEST_F(RaceRenderTest, SimpleObjectsClipByBoxVisibilityAndMissingExtents) {
    ClipViewport v;
    struct {
        bool extents, visible;
        f32 z;
        u32 want;
    } const kCases[] = {
        {true, true, 10.0f, 2},   // in front
        {true, true, -10.0f, 0},  // behind the camera
        {true, false, 10.0f, 0},  // hidden
        {false, true, -10.0f, 2}, // no extents: in view, never a null box tested
        {false, false, 10.0f, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.extents << c.visible << c.z);
        // Declared before the model and the object that point into it, so it is destroyed after
        // both.
        std::vector<u8> bytes = BuildModel(c.extents);
        SimpleModel model(reinterpret_cast<TMHeader_t*>(bytes.data()));
        EXPECT_EQ(model.mpBoundingBox != nullptr, c.extents);
        EXPECT_EQ(model.mpBoundingSphere != nullptr, c.extents);
        RenderSimpleObj obj(&model);
        RenderObjectTransform t;
        // The camera looks down -z, so a positive z in the table puts the object in front of it
        // and a negative one behind.
        t.m_modelToWorldTransform.m[11] = -c.z;
        obj.SetTransform(t);
        obj.SetVisible(c.visible);
        EXPECT_EQ(obj.ClipUpdate(0), c.want);
        // The result is also stored for the viewport, and the stored state must match the returned
        // one.
        EXPECT_EQ(obj.m_ClipState[0], c.want);
        // The material list and the texture library are released in each round, while the model's
        // bytes still exist.
        TMMaterialListFree(&model.mMataterialList);
        TMTexLibUnload(&model.mTexureLib);
    }
}

// A hidden skinned figure is culled but its cluster matrices are still made.
TEST_F(RaceRenderTest, HiddenSkinnedFigureIsCulledButStillPrepared) {
    ClipViewport v;
    std::vector<u8> bytes = BuildModel(true);
    RenderSkinnedDriver driver(reinterpret_cast<TMHeader_t*>(bytes.data()));
    EXPECT_TRUE(driver.m_bVisible);
    RenderObjectTransform t;
    t.m_modelToWorldTransform.m[11] = -10.0f;
    driver.SetTransform(t);
    EXPECT_EQ(driver.ClipUpdate(0), 2u);
    driver.SetVisible(false);
    EXPECT_EQ(driver.ClipUpdate(0), 0u);
    // The impossible count of -1 is a marker: finding 0 afterwards proves that the preparation ran
    // for a driver that was just culled.
    driver.m_clusterObjs[0].nMatrices = -1;
    driver.PreprocessPerViewport(0);
    EXPECT_EQ(driver.m_clusterObjs[0].nMatrices, 0); // the model has no clusters: sized to none
    EXPECT_EQ(driver.GetMaterialList(), nullptr);
}

// A kind whose resource does not load has no model, no animations and no
// instances: nothing of it is drawn.
TEST_F(RaceRenderTest, AFactoryWithoutItsModelMakesNothing) {
    RenderObjectFactory* f = new RenderObjectFactory(nullptr, 3);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->mpaModel, nullptr);
    EXPECT_EQ(f->mpaAnim[0], nullptr);
    EXPECT_EQ(f->mpaAnim[1], nullptr);
    EXPECT_EQ(f->mpTextureTransforms, nullptr);
    // NewInstance answers null when there is no model, so its callers have to check the result.
    EXPECT_EQ(f->NewInstance(), nullptr);
    delete f;
}

// ---------------------------------------------------------------- zone renderer

TEST_F(RaceRenderTest, ZoneDrawingStateAndNothingWithoutTextures) {
    ZoneRenderer zones; // no effects file here: no textures
    EXPECT_EQ(zones.mpaZoneTetherTexture, nullptr);
    zones.RenderBegin();
    const GXHostState& s = *GXHostGetState();
    EXPECT_EQ(s.blendMode, GX_BM_BLEND);
    EXPECT_EQ(s.zCompare, 1);
    EXPECT_EQ(s.zFunc, GX_LEQUAL);
    // The zone quads are blended, so they are tested against the scene's depth but do not write
    // their own; otherwise a translucent quad would hide what is drawn behind it later.
    EXPECT_EQ(s.zUpdate, 0);
    // Null cars are passed here and to the indicator: without a texture the draw calls must give
    // up before they read a car.
    zones.DrawZoneTether(nullptr, nullptr, 2.0f, 1, 1, 1, 1, 1, 0);
    zones.DrawZoneIndicator(nullptr, 2.0f, 1, 1, 1, 1, 0);
    zones.RenderEnd();
    EXPECT_EQ(s.zUpdate, 1);
    EXPECT_EQ(s.blendMode, GX_BM_NONE);
}

// Zone quads over two textures of their own: which one is bound tells which
// was drawn; a quad not drawn leaves the slot as it was.
class ZoneTest : public RaceRenderTest {
  protected:
    // The texture library starts after the base fixture, and TearDown shuts it down before calling
    // the base, so it lives wholly within the renderer's lifetime.
    void SetUp() override {
        RaceRenderTest::SetUp();
        AnimTexInitParms p = {4, 0, 0};
        AnimTexLibInit(&p);
        // The first sheet has 2 x 2 frames and the second 4 x 4, each frame being 4 x 4 pixels.
        // Both blocks are stored before any address is taken, and they stay in a member because
        // the texture objects are made from their bytes.
        blocks.push_back(AnimTexBlock("tether", 2, 2, 4, true, Raw1Image(8, 8, 5)));
        blocks.push_back(AnimTexBlock("partial", 4, 4, 16, true, Raw1Image(16, 16, 5)));
        for (u32 i = 0; i < 2; i++) {
            AnimExternRes ext = {};
            tex[i] = AnimTexObjAddExtern(reinterpret_cast<AnimTexParms*>(blocks[i].data()),
                                         u32(blocks[i].size()), &ext, 0);
            ASSERT_NE(tex[i], nullptr);
        }
        // The full tether and the indicator share texture 0, and the partial tether has texture 1,
        // so the bound image tells a full tether from a partial one.
        zones.mpaZoneTetherTexture = zones.mpaZoneIndicatorTexture = tex[0];
        zones.mpaZoneIncompleteTetherTexture = tex[1];
        for (u32 i = 0; i < 2; i++) {
            phys[i].UpDirCopy = Vec4_t{0, 0, 1, 0};
            phys[i].ForwardDirCopy = Vec4_t{1, 0, 0, 0};
            phys[i].LateralDirCopy = Vec4_t{0, 1, 0, 0};
            car[i].pPhysObj = &phys[i];
        }
        phys[1].ObjPositionCopy = Vec4_t{10, 0, 0, 1};
    }
    void TearDown() override {
        // The zone renderer only borrows these textures and is destroyed with the fixture, after
        // TearDown, so its pointers are cleared before the textures are deleted.
        zones.mpaZoneTetherTexture = zones.mpaZoneIndicatorTexture = zones.mpaZoneIncompleteTetherTexture =
            nullptr;
        for (AnimTexObj_t* t : tex)
            AnimTexObjDelete(t);
        AnimTexLibShutdown();
        RaceRenderTest::TearDown();
    }
    // The texture bound by the last draw; null when none was drawn.
    const void* Drawn() {
        // Reading the slot also resets it: a texture without an image is loaded afterwards, so the
        // next call returns null unless something was drawn in between.
        const void* image = GXGetTexObjData(&GXHostGetState()->texMaps[0]);
        GXTexObj none;
        GXInitTexObj(&none, nullptr, 4, 4, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXLoadTexObj(&none, GX_TEXMAP0);
        return image;
    }
    const void* Image(u32 i) { return tex[i]->LLTexBindInfo.texObj.image; }

    std::vector<mktex::Bytes> blocks;
    AnimTexObj_t* tex[2] = {};
    ZoneRenderer zones;
    PhysObj_t phys[2] = {};
    Car_t car[2] = {};
};

TEST_F(ZoneTest, FillPicksTheTetherTextureAndEmptyOrDegenerateTethersDrawNothing) {
    struct {
        // A fill of zero, or one too small to matter, draws nothing, and neither does NaN.
        // Anything from there up to just below 1 takes the partial texture, and only 1 takes the
        // full one. Two cars at the same place give a tether of no length and so no direction to
        // stretch a quad along.
        f32 fill;
        bool samePlace;
        s32 want; // texture index, -1 none
    } const kCases[] = {
        {0.0f, false, -1}, {0.00000001f, false, -1}, {0.5f, false, 1},           {0.9999f, false, 1},
        {1.0f, false, 0},  {1.0f, true, -1},         {std::nanf(""), false, -1},
    };
    // Empties the slot first, so the first case, which draws nothing, does not report an image
    // bound earlier.
    Drawn();
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.fill << (c.samePlace ? " same place" : ""));
        phys[1].ObjPositionCopy = c.samePlace ? phys[0].ObjPositionCopy : Vec4_t{10, 0, 0, 1};
        zones.RenderBegin();
        zones.DrawZoneTether(&car[0], &car[1], 2.0f, 1, 0.5f, 0, 1, c.fill, 3);
        zones.RenderEnd();
        EXPECT_EQ(Drawn(), c.want < 0 ? nullptr : Image(u32(c.want)));
    }
    zones.DrawZoneIndicator(&car[0], 2.0f, 1, 1, 1, 0.5f, 2);
    EXPECT_EQ(Drawn(), Image(0));
}

// A partial tether shows the frame of its fill out of 16 (0.5 gives frame 8,
// the third row of the 4 x 4 sheet); a full one the frame it is given (3:
// the second row and column of the 2 x 2 sheet).
TEST_F(ZoneTest, ATetherShowsTheFrameOfItsFill) {
    const struct {
        // Fill times 16, rounded down, is the frame; its column is the remainder by 4 and its row
        // the quotient. So 0.25 gives frame 4 at (0, 0.25), and 0.99 gives 15.84, hence frame 15
        // at (0.75, 0.75). The last row uses the given frame 3 on the 2 x 2 sheet, at (0.5, 0.5).
        f32 fill, u, v;
    } rows[] = {{0.25f, 0.0f, 0.25f}, {0.5f, 0.0f, 0.5f}, {0.99f, 0.75f, 0.75f}, {1.0f, 0.5f, 0.5f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.fill);
        GXHostCapture cap;
        GXHostCaptureBegin(&cap);
        zones.RenderBegin();
        zones.DrawZoneTether(&car[0], &car[1], 2.0f, 1, 1, 1, 1, r.fill, 3);
        zones.RenderEnd();
        GXHostCaptureEnd();
        const GXHostCapEvent* quad = nullptr;
        // The loop keeps the last draw event of the capture, which is the tether's quad.
        for (const GXHostCapEvent& e : cap.events)
            if (e.kind == GX_HOST_CAP_DRAW) quad = &e;
        ASSERT_NE(quad, nullptr);
        // The smallest u and v over the quad's corners give the frame's top left corner, whichever
        // corner is sent first. Starting from 1 works because coordinates within the sheet do not
        // exceed it.
        f32 u = 1.0f, v = 1.0f;
        for (u32 i = quad->first; i < quad->first + quad->count; i++) {
            u = std::min(u, cap.verts[i].tex[0][0]);
            v = std::min(v, cap.verts[i].tex[0][1]);
        }
        EXPECT_NEAR(u, r.u, 1e-6f);
        EXPECT_NEAR(v, r.v, 1e-6f);
    }
}

} // namespace
