// Video output and the paced frame loop.
#include "GLib.h"
#include "AllocManager/AllocManager.h"
#include "System.h"
#include "TMRender.h"
#include "os.h"
#include "vi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Aligned malloc behind the heap interface, counting allocations.
class CountingHeap : public Zo::Allocator::ICoreAllocator {
  public:
    // Forwards to the overload below with 16-byte alignment, so each allocation is counted once
    // whichever signature the caller uses.
    void* Alloc(u32 size, const char* name, u32 flags) override { return Alloc(size, name, flags, 16, 0); }
    void* Alloc(u32 size, const char*, u32, u32 align, u32) override {
        allocs++;
        // std::aligned_alloc expects a size that is a multiple of the alignment. Rounding up to 64
        // gives that for alignments of 16, 32 and 64: a request of 100 bytes becomes 128.
        return std::aligned_alloc(align < 16 ? 16 : align, (size + 63) & ~63u);
    }
    void Free(void* block, u32) override {
        frees++;
        std::free(block);
    }
    int allocs = 0, frees = 0;
};
// Created on first use and never deleted, so blocks taken in one test stay valid in the next. The
// counters run on across tests too: compare them with an earlier reading, not with zero.
CountingHeap& LoHeap() {
    static CountingHeap* h = new CountingHeap();
    return *h;
}
CountingHeap& HiHeap() {
    static CountingHeap* h = new CountingHeap();
    return *h;
}

// Start-up settings shared by the tests. Fields not set here are zero, and the erase colour is 255
// in all four channels, which the later checks for 255 in cleared pixels rely on.
GlibInitBlock_t GameBlock(u32 mode = 0) {
    GlibInitBlock_t b{};
    b.LLGlibInfo.OutputMode = mode;
    std::memset(b.LLGlibInfo.EraseColor, 255, 4);
    b.LLGlibInfo.FifoSize = 0x200000;
    return b;
}

// Each test starts with the library active in output mode 0. A test that wants another mode has to
// shut down first, because GlibInit refuses to run while active.
class Glib : public ::testing::Test {
  protected:
    void SetUp() override {
        Zo::KQ::AllocManagerC::GetInstance()->Init(&LoHeap(), Zo::KQ::AllocManagerC::kCoreAllocatorGeneral,
                                                   &HiHeap(), Zo::KQ::AllocManagerC::kCoreAllocatorGeneral);
        VIInit();
        GlibInitBlock_t b = GameBlock();
        ASSERT_EQ(GlibInit(&b), 0u);
    }
    void TearDown() override {
        // The status is ignored on purpose: a test may already have shut the library down, and the
        // second call then only reports GLIB_ERR_NOT_ACTIVE.
        GlibShutdown();
        GlibEnableVIRetraceCallback(false);
    }
    // One frame of the protocol; returns the fields the swap waited.
    static u32 Frame(s32 fps) {
        // Only the swap is timed. It runs before GlibSetUpRender, so the rate passed to one call
        // can first affect the wait measured by the next call.
        u32 before = VIGetRetraceCount();
        GlibSwapBuffers();
        u32 waited = VIGetRetraceCount() - before;
        GlibSetUpRender(fps);
        GlibFinishRender();
        return waited;
    }
};

TEST_F(Glib, ScreenAndDefaultState) {
    const GlibLLRenderObj_t& ro = _Glib_LLRenderObj;
    EXPECT_EQ(ro.ScreenWidth, 608);
    EXPECT_EQ(ro.ScreenHeight, 456);
    // The exponent of the next power of two that holds the size: 608 fits in 1024 = 2^10 and 456
    // in 512 = 2^9.
    EXPECT_EQ(ro.ScrnWidLog2, 10);
    EXPECT_EQ(ro.ScrnHgtLog2, 9);
    EXPECT_EQ(ro.RenderModeObj.efbHeight, 456);
    EXPECT_EQ(ro.RenderModeObj.viXOrigin, 25);
    EXPECT_EQ(GlibGetFrame(), 0);
    EXPECT_EQ(VIGetCurrentFrameBuffer(), GlibGetFrameBufferAddr(0));
    EXPECT_FALSE(VIHostIsBlack());
    EXPECT_EQ(GlibGetScreenLetterBoxWidth(), 608);
    EXPECT_EQ(GlibGetScreenLetterBoxHeight(), 336);
    EXPECT_EQ(GlibGetZDepthBits(), 0u);

    const GXHostState& s = *GXHostGetState();
    u32 sc[4];
    GXGetScissor(&sc[0], &sc[1], &sc[2], &sc[3]);
    EXPECT_EQ(sc[2], 608u) << "the whole screen, last column included";
    EXPECT_EQ(sc[3], 456u);
    EXPECT_EQ(s.pixelFmt, GX_PF_RGBA6_Z24);
    EXPECT_EQ(s.copyClearColor.r, 255);
    // The largest 24-bit depth, so with the GX_LEQUAL compare checked below the first draw at any
    // pixel passes.
    EXPECT_EQ(s.copyClearZ, 0xFFFFFFu);
    EXPECT_EQ(s.cullMode, GX_CULL_NONE);
    EXPECT_EQ(s.clipMode, GX_CLIP_ENABLE);
    EXPECT_EQ(s.dither, 1);
    EXPECT_EQ(s.zCompare, 1);
    EXPECT_EQ(s.zFunc, GX_LEQUAL);
    EXPECT_EQ(s.zUpdate, 1);
    EXPECT_EQ(s.zCompBeforeTex, 1);
    EXPECT_EQ(s.alphaComp[0], GX_ALWAYS);
    EXPECT_EQ(s.alphaComp[1], GX_ALWAYS);
    EXPECT_EQ(s.alphaOp, GX_AOP_AND);
    EXPECT_EQ(s.blendMode, GX_BM_NONE);
    EXPECT_EQ(s.blendSrc, GX_BL_SRCALPHA);
    EXPECT_EQ(s.blendDst, GX_BL_INVSRCALPHA);
    EXPECT_EQ(s.logicOp, GX_LO_NOOP);
    EXPECT_EQ(s.numChans, 0);
    for (const GXHostChanCtrl& c : s.chanCtrl) {
        EXPECT_EQ(c.enable, 0);
        EXPECT_EQ(c.matSrc, GX_SRC_REG);
        EXPECT_EQ(c.lightMask, 0u);
    }
    EXPECT_EQ(s.chanMat[1].g, 255);
    EXPECT_EQ(s.chanAmb[0].a, 0);
    EXPECT_EQ(s.numTevStages, 1);
    EXPECT_EQ(s.tev[0].channel, GX_COLOR0A0);
    EXPECT_EQ(s.tev[0].texMap, GX_TEXMAP_NULL);
    EXPECT_EQ(s.tev[0].colorIn[3], GX_CC_RASC); // pass colour
    EXPECT_EQ(s.numTexGens, 1);
    // Only one generator is active, yet the last of the eight is checked as well, which shows that
    // the defaults reach the unused ones.
    EXPECT_EQ(s.texGen[7].src, GX_TG_TEX0 + 7);
    EXPECT_EQ(s.texGen[7].mtx, u32(GX_IDENTITY));
    EXPECT_EQ(s.currentMtx, 0u);
    EXPECT_EQ(s.dispCopyDst[0], 608);
    EXPECT_EQ(s.dispCopyDst[1], 456);
    EXPECT_EQ(s.gamma, GX_GM_1_0);
}

TEST_F(Glib, OutputModes) {
    struct Case {
        u32 mode;
        bool wide;
        // The origin centres the picture in 720 columns: (720 - 670) / 2 = 25 and (720 - 686) / 2
        // = 17.
        u16 viWidth, viXOrigin;
        u32 tvMode;
        u8 vfilter0;
    } cases[] = {{0, false, 670, 25, VI_TVMODE_NTSC_INT, 8},
                 {1, true, 686, 17, VI_TVMODE_NTSC_INT, 8},
                 {2, false, 670, 25, VI_TVMODE_NTSC_PROG, 4},
                 {3, true, 686, 17, VI_TVMODE_NTSC_PROG, 4}};
    for (const Case& c : cases) {
        GlibShutdown();
        GlibInitBlock_t b = GameBlock(c.mode);
        ASSERT_EQ(GlibInit(&b), 0u);
        const GXRenderModeObj& rm = _Glib_LLRenderObj.RenderModeObj;
        EXPECT_EQ(GlibGetWidescreenMode() != 0, c.wide) << c.mode;
        EXPECT_EQ(rm.viWidth, c.viWidth) << c.mode;
        EXPECT_EQ(rm.viXOrigin, c.viXOrigin) << c.mode;
        EXPECT_EQ(rm.viTVmode, c.tvMode) << c.mode;
        EXPECT_EQ(rm.fbWidth, 608) << c.mode;
        EXPECT_EQ(rm.xfbHeight, 456) << c.mode;
        // The first filter weight is enough to tell the interlaced modes (8) from the progressive
        // ones (4).
        EXPECT_EQ(GXHostGetState()->vfilter[0], c.vfilter0) << c.mode;
    }
}

TEST_F(Glib, StatusCodes) {
    GlibInitBlock_t b = GameBlock();
    EXPECT_EQ(GlibInit(&b), GLIB_ERR_ALREADY_ACTIVE);
    // A refused call both returns its code and leaves it as the last error, so the two are checked
    // in pairs.
    EXPECT_EQ(SysGetLastError(), GLIB_ERR_ALREADY_ACTIVE);
    EXPECT_TRUE(GlibIsActive());
    EXPECT_EQ(GlibShutdown(), 0u);
    EXPECT_FALSE(GlibIsActive());
    EXPECT_EQ(GlibShutdown(), GLIB_ERR_NOT_ACTIVE);
    EXPECT_EQ(SysGetLastError(), GLIB_ERR_NOT_ACTIVE);
}

TEST_F(Glib, RestartReusesItsBuffers) {
    void* fb0 = GlibGetFrameBufferAddr(0);
    void* fb1 = GlibGetFrameBufferAddr(1);
    void* fifo = _Glib_LLRenderObj.FifoObj.pGXFifoMem;
    // Read after SetUp has already initialised the library, so an equal count later means that the
    // restart took nothing new from this heap.
    int allocs = LoHeap().allocs;
    GlibShutdown();
    GlibInitBlock_t b = GameBlock();
    ASSERT_EQ(GlibInit(&b), 0u);
    EXPECT_EQ(GlibGetFrameBufferAddr(0), fb0);
    EXPECT_EQ(GlibGetFrameBufferAddr(1), fb1);
    EXPECT_EQ(_Glib_LLRenderObj.FifoObj.pGXFifoMem, fifo);
    EXPECT_EQ(LoHeap().allocs, allocs);
    EXPECT_EQ(uptr(fb0) % 32, 0u);
}

TEST_F(Glib, SwapWaitsOnlyWhileTheFrameTokenIsBehind) {
    // The argument is the number of polls that still find the token behind. The poll that finds it
    // reached is counted too, hence 0 gives 1, 3 gives 4 and 2 gives 3.
    GXHostHoldDrawSync(0);
    GlibSwapBuffers();
    EXPECT_EQ(GXHostGetDrawSyncPolls(), 1u) << "the first swap finds token 0 reached";
    GXHostHoldDrawSync(3);
    GlibSwapBuffers();
    EXPECT_EQ(GXHostGetDrawSyncPolls(), 4u);
    // Run the tokens up to the wrap from 65535 to 0 and swap across it.
    // (The comparison holds while the frame token trails by less than
    // 32768, so swap now and then on the way.)
    while (GXHostGetState()->drawSyncToken < 65530) {
        GlibFlushGraphics();
        if (GXHostGetState()->drawSyncToken % 16384 == 0) GlibSwapBuffers();
    }
    GlibSwapBuffers();
    // The swaps start a few tokens below 65536 and carry the 16-bit token past 0, so the poll
    // count must be the same on both sides of the wrap.
    for (u32 i = 0; i < 10; i++) {
        GXHostHoldDrawSync(2);
        GlibSwapBuffers();
        EXPECT_EQ(GXHostGetDrawSyncPolls(), 3u) << "token " << GXHostGetState()->drawSyncToken;
    }
    EXPECT_LT(GXHostGetState()->drawSyncToken, 100u) << "wrapped";
    // Frames flushed but never shown (an unwatched race) until the frame
    // token trails by more than half the range: the next swap still finds
    // the latest token reached and does not wait.
    for (u32 i = 0; i < 40000; i++)
        GlibFlushGraphics();
    GXHostHoldDrawSync(0);
    GlibSwapBuffers();
    EXPECT_EQ(GXHostGetDrawSyncPolls(), 1u);
}

TEST_F(Glib, PacingFieldsPerFrame) {
    // The wait in this call depends on what ran before it, so its result is not checked. The same
    // goes for the first call at 30, whose swap still follows a frame set up at 60.
    Frame(60);
    EXPECT_EQ(Frame(60), 1u);
    EXPECT_EQ(Frame(60), 1u);
    Frame(30);
    EXPECT_EQ(Frame(30), 2u);
    EXPECT_EQ(Frame(30), 2u);
    // Each frame starts the renderer afresh: blend NONE sent.
    EXPECT_EQ(TMRender_State.BlendMode, u32(TMRENDER_BLEND_NONE));
    EXPECT_EQ(GXHostGetState()->blendMode, GX_BM_NONE);
}

TEST_F(Glib, LateFrameAt30IsShownAtTheNextRetraceWithoutWaits) {
    Frame(30);
    Frame(30);
    GlibSetUpRender(30);
    for (int i = 0; i < 3; i++)
        VIHostStepField(); // a slow frame
    GlibFinishRender();
    u32 before = VIGetRetraceCount();
    // Flips between buffers 0 and 1. It is read before the swap, so it names the buffer about to
    // be shown whatever the swap does to the current index.
    u8 next = GlibGetFrame() ^ 1;
    GlibSwapBuffers();
    EXPECT_EQ(VIGetRetraceCount(), before);
    // The swap only queues the buffer; the display changes to it when the next field begins.
    EXPECT_NE(VIGetCurrentFrameBuffer(), GlibGetFrameBufferAddr(next));
    VIHostStepField();
    EXPECT_EQ(VIGetCurrentFrameBuffer(), GlibGetFrameBufferAddr(next));
}

TEST_F(Glib, LongStallDoesNotWaitAnExtraRetrace) {
    GlibSwapBuffers();
    // 354 fields: 358,425,000 ticks; times 12 wraps 32 bits to below one
    // frame's budget.
    for (int i = 0; i < 354; i++)
        VIHostStepField();
    // One field is 358,425,000 / 354 = 1,012,500 ticks. Times 12 the stall is 4,301,100,000, which
    // wraps to 6,132,704, below the 12,150,000 of a single field. A 32-bit product would therefore
    // take the long stall for a very short one and wait.
    u32 before = VIGetRetraceCount();
    GlibSwapBuffers();
    EXPECT_EQ(VIGetRetraceCount(), before);
}

TEST_F(Glib, ClearOffKeepsColourAndClearsDepth) {
    GXHostPokeColor(5, 5, GXColor{12, 200, 48, 255});
    GXHostPokeZ(5, 5, 1000);
    GXColor drawn;
    // Read back instead of using the poked values, because the RGBA6 frame buffer keeps 6 bits per
    // channel and may not return 200 exactly.
    ASSERT_TRUE(GXHostPeekColor(5, 5, &drawn));
    GlibSetClear(0);
    GlibSetUpRender(60);
    GlibFinishRender();
    GXColor c;
    u32 z;
    ASSERT_TRUE(GXHostPeekColor(5, 5, &c));
    ASSERT_TRUE(GXHostPeekZ(5, 5, &z));
    EXPECT_EQ(c.g, drawn.g);
    EXPECT_EQ(z, 0xFFFFFFu);
    GlibSwapBuffers();
    ASSERT_TRUE(GXHostPeekColor(5, 5, &c));
    EXPECT_EQ(c.g, drawn.g) << "the copy-out kept it";
    GlibSetClearToDefault();
    GlibSwapBuffers();
    ASSERT_TRUE(GXHostPeekColor(5, 5, &c));
    EXPECT_EQ(c.g, 255) << "cleared to the erase colour";
}

TEST_F(Glib, EraseColours) {
    struct Case {
        // Red is in the top byte and alpha in the lowest, so 0xFF is opaque black.
        u32 rgba;
        GXColor expect;
    } cases[] = {
        {0xFF, {0, 0, 0, 255}}, {0xFFFFFFFF, {255, 255, 255, 255}}, {0x11223344, {0x11, 0x22, 0x33, 0x44}}};
    for (const Case& k : cases) {
        GlibSetEraseColor(k.rgba);
        const GXColor& c = GXHostGetState()->copyClearColor;
        EXPECT_TRUE(c.r == k.expect.r && c.g == k.expect.g && c.b == k.expect.b && c.a == k.expect.a)
            << k.rgba;
        EXPECT_EQ(GXHostGetState()->copyClearZ, 0xFFFFFFu);
    }
    GlibSetEraseColor(0xFF);
    // Setting the colour changes only the clear state; pixels take it when the swap's copy clears
    // them.
    GlibSwapBuffers();
    GXColor px;
    ASSERT_TRUE(GXHostPeekColor(300, 200, &px));
    EXPECT_EQ(px.r, 0);
    EXPECT_EQ(px.a, 255);
    GlibSetEraseColorToDefault();
    EXPECT_EQ(GXHostGetState()->copyClearColor.r, 255);
}

TEST_F(Glib, ShownImageIsTheErasedScreen) {
    GlibSwapBuffers();
    // A copy reads the pixels before it clears them, so the first swap leaves an erased screen and
    // the second one copies that screen out. The field step then puts it on display.
    GlibSwapBuffers();
    VIHostStepField();
    std::vector<u8> rgb(608 * 456 * 3);
    u32 w, h;
    ASSERT_TRUE(VIHostShownRgb(rgb.data(), u32(rgb.size()), &w, &h));
    EXPECT_EQ(w, 608u);
    EXPECT_EQ(h, 456u);
    // The first and last bytes belong to opposite corners, so an image that falls short at either
    // end fails.
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[rgb.size() - 1], 255);
}

TEST_F(Glib, ScissorArgumentOrder) {
    // The order is x, width, y, height, unlike GXGetScissor's x, y, width, height. Four different
    // values make any mix-up visible.
    GlibSetScissor(10, 100, 20, 50);
    u32 x, y, w, h;
    GXGetScissor(&x, &y, &w, &h);
    EXPECT_EQ(x, 10u);
    EXPECT_EQ(y, 20u);
    EXPECT_EQ(w, 100u);
    EXPECT_EQ(h, 50u);
}

TEST_F(Glib, HomeMenuProjection) {
    GlibSetProjectionForHomeMenu();
    f32 p[7];
    GXGetProjectionv(p);
    EXPECT_EQ(p[0], f32(GX_ORTHOGRAPHIC));
    // Entry 0 is the projection type and entries 1, 3 and 5 are the x, y and z scales. An
    // orthographic scale is 2 over the extent, here 608 by 456, and -1 over the depth range, here
    // 500.
    EXPECT_FLOAT_EQ(p[1], 2.0f / 608.0f); // 670 / 670 wide
    EXPECT_FLOAT_EQ(p[3], 2.0f / 456.0f);
    EXPECT_FLOAT_EQ(p[5], -1.0f / 500.0f);
}

TEST(GlibBins, AllocListChainsBinsAndGetBinIndexes) {
    GlibRenderBin_T bins[12] = {};
    bins[0].pName = "STATIC";
    // A leftover value, planted to show that building the list resets the bin.
    bins[3].CycleTime = 99;
    GlibBinAllocList(bins, 12);
    GlibRenderSetBinList(bins, 12);
    for (u32 i = 0; i < 11; i++)
        EXPECT_EQ(bins[i].pNextBin, &bins[i + 1]);
    EXPECT_EQ(bins[11].pNextBin, nullptr);
    EXPECT_EQ(bins[3].CycleTime, 0u);
    EXPECT_EQ(bins[5].bVisible, 1);
    EXPECT_EQ(GlibRenderGetBin(11), &bins[11]);
    // The bins are a local array, so freeing the list must not release their memory.
    GlibBinFreeList(bins);
    EXPECT_EQ(GlibRenderInit(), 0u);
    EXPECT_EQ(GlibRenderShutdown(), 0u);
}

} // namespace
