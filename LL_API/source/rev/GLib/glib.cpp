// Graphics library: opens the video output, owns the two external frame
// buffers and the command FIFO, and runs the frame protocol every screen
// uses (swap, set up, draw, finish) with draw-sync tokens and time-base
// pacing.
#include "GLib.h"
#include "Mem.h"
#include "System.h"
#include "TMRender.h"
#include "os.h"
#include "vi.h"

#include <cstring>

// Carries a picture from the embedded frame buffer to the screen through two external buffers used
// in turn. GlibInit must run first: it sets the video mode, gets the buffers and FIFO and clears
// both buffers behind a black screen. In each frame GlibSwapBuffers copies out what was drawn last
// and flips iFrame, GlibSetUpRender resets the state for new drawing, and GlibFinishRender queues
// the end of it. Numbered tokens sent down the FIFO show how far the graphics processor has got,
// and _Glib_uFrameCycles decides whether a swap waits for a retrace.
GlibLLRenderObj_t _Glib_LLRenderObj;

// GlibInit replaces the video width and origin given here. The seven filter weights add up to 64,
// which keeps the brightness unchanged.
GXRenderModeObj _Glib_GXNtsc480ProgFilt = {
    VI_TVMODE_NTSC_PROG,
    640,
    480,
    480,
    40,
    0,
    640,
    480,
    VI_XFBMODE_SF,
    0,
    0,
    {{6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}},
    {4, 8, 12, 16, 12, 8, 4},
};

namespace {

u8 _Glib_ModuleActive = 0;
Glib_VideoModeE _Glib_eVideoMode = GLIB_VIDEOMODE_NTSC;
u8 _Glib_Progressive = 0;
u8 _Glib_Widescreen = 0;
u8 _Glib_bClear = 1;
OSTime _Glib_LastTime = 0;
u32 _Glib_uDesiredFps = 60;
u32 _Glib_uFrameCycles = OS_CORE_CLOCK / 60;
u16 _Glib_uLastFifoToken = 0;
u16 _Glib_uNextFifoToken = 0;
u16 _Glib_uFrameFifoToken = 0;
s32 _Glib_LastFps = 0;
// Scratch target for the copy in GlibClearZBuffer; a display copy needs a destination aligned to
// 32 bytes.
u8 garbage[2560] __attribute__((aligned(32)));
GlibLLInitBlock_t _Glib_LLInitBlock;
u16 _Glib_viWidth = 670;
// What the buffers were allocated for, so a restart reuses them.
u32 _Glib_FrameBufferSize = 0;

void _Glib_EmptyDrawDone(void) {}

// Smallest n for which 2 to the n is at least v: 608 gives 10, 456 gives 9, and 0 or 1 gives 0. A
// v above 0x80000000 would push the shift out of range.
s16 CeilLog2(u32 v) {
    s16 n = 0;
    while ((1u << n) < v)
        n++;
    return n;
}

void SetCopyClearFromBlock() {
    const u8* c = _Glib_LLInitBlock.EraseColor;
    // The depth clear value is the largest 24-bit one, the far end, so that anything drawn later
    // passes the less-or-equal test.
    GXSetCopyClear(GXColor{c[0], c[1], c[2], c[3]}, 0xFFFFFF);
}

void CopyFilterFromMode(bool verticalFilter) {
    const GXRenderModeObj& rm = _Glib_LLRenderObj.RenderModeObj;
    GXSetCopyFilter(rm.aa, rm.sample_pattern, verticalFilter ? GX_TRUE : GX_FALSE, rm.vfilter);
}

// Elapsed processor cycles since the last swap, against the frame budget.
// The product is taken in 64 bits: in 32 it wraps after about six seconds
// of stall and the swap would wait for a retrace it does not need.
bool FrameTimeLeft() {
    // Unsigned subtraction keeps the difference right when the low 32 bits wrap once between
    // swaps.
    u32 ticks = u32(OSGetTime()) - u32(_Glib_LastTime);
    // Twice the clock ratio, halved again below, so that a ratio ending in a half is not cut: 4.5
    // would be held as 9.
    u64 factor2 = (2ull * OS_CORE_CLOCK) / OS_TIMER_CLOCK;
    u64 elapsed = u64(ticks) * factor2 / 2;
    return elapsed < _Glib_uFrameCycles;
}

// Invalidate caches and set the full-screen viewport (jittered by field
// when the mode renders fields).
void GlibRenderBegin() {
    const GXRenderModeObj& rm = _Glib_LLRenderObj.RenderModeObj;
    GXInvalidateTexAll();
    if (rm.field_rendering)
        GXSetViewportJitter(0, 0, rm.fbWidth, rm.efbHeight, 0, 1, VIGetNextField());
    else
        GXSetViewport(0, 0, rm.fbWidth, rm.efbHeight, 0, 1);
    GXInvalidateVtxCache();
}

// Holds the graphics processor at the current end of the FIFO. Commands written after this wait
// until the break point is moved or disabled.
void SetBreakPointAtWritePtr() {
    void* readPtr;
    void* writePtr;
    GXGetFifoPtrs(GXGetCPUFifo(), &readPtr, &writePtr);
    GXEnableBreakPt(writePtr);
}

// Allocates from MEM1 unless the block from an earlier start is there.
void* KeepOrAlloc(void* kept, u32 keptSize, u32 size) {
    if (kept && keptSize == size) return kept;
    // The old block goes before the new one is allocated, so nothing may still be using it when a
    // restart asks for another size.
    if (kept) MemFree(kept);
    return MemHAllocMem(MEM_HEAP_LO, size, MEM_FLAG_ALIGN32, 0);
}

} // namespace

// ---------------------------------------------------------------- module
u32 GlibInit(GlibInitBlock_t* pInit) {
    if (_Glib_ModuleActive) return SysSetLastErrorFunc(GLIB_ERR_ALREADY_ACTIVE);
    GlibLLRenderObj_t& ro = _Glib_LLRenderObj;

    _Glib_LLInitBlock = pInit->LLGlibInfo;
    _Glib_Progressive = 0;
    _Glib_Widescreen = 0;
    const GXRenderModeObj* mode = &GXNtsc480IntDf;
    // 1 is widescreen, 2 is progressive and 3 is both; any other value gives the interlaced mode
    // at normal width.
    switch (_Glib_LLInitBlock.OutputMode) {
    case 1:
        _Glib_Widescreen = 1, _Glib_viWidth = 686;
        break;
    case 2:
        mode = &_Glib_GXNtsc480ProgFilt, _Glib_Progressive = 1, _Glib_viWidth = 670;
        break;
    case 3:
        mode = &_Glib_GXNtsc480ProgFilt, _Glib_Progressive = 1, _Glib_Widescreen = 1, _Glib_viWidth = 686;
        break;
    default:
        _Glib_viWidth = 670;
        break;
    }
    _Glib_eVideoMode = GLIB_VIDEOMODE_NTSC;
    _Glib_uDesiredFps = 60;
    _Glib_uFrameCycles = OS_CORE_CLOCK / 60;

    std::memset(&ro.RenderModeObj, 0, sizeof ro.RenderModeObj);
    // Takes 16 pixels off each side and 12 lines off top and bottom, so a 640 by 480 mode becomes
    // 608 by 456.
    GXAdjustForOverscan(mode, &ro.RenderModeObj, 16, 12);
    GXRenderModeObj& rm = ro.RenderModeObj;
    rm.viWidth = _Glib_viWidth;
    // Centres the picture in the 720 units of a video line: a width of 670 starts at 25 and 686 at
    // 17.
    rm.viXOrigin = u16((720 - _Glib_viWidth) / 2);

    // The width is rounded up to a multiple of 16, with two bytes per pixel: 608 by 456 needs
    // 554496 bytes.
    u32 fbSize = ((rm.fbWidth + 15u) & ~15u) * rm.xfbHeight * 2u;
    ro.pFrameBuffer[0] = KeepOrAlloc(ro.pFrameBuffer[0], _Glib_FrameBufferSize, fbSize);
    ro.pFrameBuffer[1] = KeepOrAlloc(ro.pFrameBuffer[1], _Glib_FrameBufferSize, fbSize);
    // Updated only after both calls, because each compares its kept buffer with the old size.
    _Glib_FrameBufferSize = fbSize;
    ro.iFrame = 0;
    VIConfigure(&rm);
    VIFlush();
    VISetNextFrameBuffer(ro.pFrameBuffer[ro.iFrame]);

    ro.ScreenWidth = s16(rm.fbWidth);
    ro.ScreenHeight = s16(rm.xfbHeight);
    ro.ScrnWidLog2 = CeilLog2(rm.fbWidth);
    ro.ScrnHgtLog2 = CeilLog2(rm.xfbHeight);

    u32 fifoSize = _Glib_LLInitBlock.FifoSize;
    ro.FifoObj.pGXFifoMem = KeepOrAlloc(ro.FifoObj.pGXFifoMem, ro.FifoObj.GXFifoSize, fifoSize);
    ro.FifoObj.GXFifoSize = fifoSize;
    // Drops cached lines over this memory, so that old bytes are not written back on top of
    // commands.
    DCInvalidateRange(ro.FifoObj.pGXFifoMem, fifoSize);
    ro.FifoObj.pGXFifoObj = GXInit(ro.FifoObj.pGXFifoMem, fifoSize);

    GlibResetGPUState();
    SetCopyClearFromBlock();
    GXSetViewport(0, 0, rm.fbWidth, rm.efbHeight, 0, 1);
    GXSetScissor(0, 0, rm.fbWidth, rm.efbHeight);
    GXSetDispCopySrc(0, 0, rm.fbWidth, rm.efbHeight);
    GXSetDispCopyDst(rm.fbWidth, rm.xfbHeight);
    GXSetDispCopyYScale(GXGetYScaleFactor(rm.efbHeight, rm.xfbHeight));
    CopyFilterFromMode(true);
    GXSetPixelFmt(rm.aa ? GX_PF_RGB565_Z16 : GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    GXSetDispCopyGamma(GX_GM_1_0);

    VISetBlack(true);
    VIFlush();
    // What the embedded buffer holds at this point is unknown. This first copy serves to clear it,
    // and the next two then put the clear colour into both external buffers while the output is
    // black.
    GXCopyDisp(ro.pFrameBuffer[0], GX_TRUE);
    VIFlush();
    GXCopyDisp(ro.pFrameBuffer[0], GX_TRUE);
    VIFlush();
    GXCopyDisp(ro.pFrameBuffer[1], GX_TRUE);
    VIFlush();
    VIWaitForRetrace();
    if (rm.viTVmode & 1) VIWaitForRetrace();
    VISetBlack(false);
    VIFlush();

    GXSetDrawDoneCallback(_Glib_EmptyDrawDone);
    GlibRemoveVsyncCallback();
    GlibEnableVIRetraceCallback(true);

    // The whole screen: a screen that sets no scissor of its own draws its
    // last column and row too.
    GXSetScissor(0, 0, u32(ro.ScreenWidth), u32(ro.ScreenHeight));

    _Glib_bClear = 1;
    _Glib_LastTime = 0;
    _Glib_uLastFifoToken = 0;
    _Glib_uNextFifoToken = 1;
    GXSetDrawDone();
    // Token 0 is sent and also recorded as the last one, so the first swap has a token it can see
    // reached.
    GXSetDrawSync(_Glib_uLastFifoToken);
    GXFlush();
    _Glib_uFrameFifoToken = _Glib_uLastFifoToken;
    _Glib_LastFps = 0;
    _Glib_ModuleActive = 1;
    return SysSetLastErrorFunc(0);
}

u32 GlibShutdown(void) {
    if (!_Glib_ModuleActive) return SysSetLastErrorFunc(GLIB_ERR_NOT_ACTIVE);
    // Only the flag changes. The buffers and FIFO stay allocated, and KeepOrAlloc takes them over
    // at the next GlibInit.
    _Glib_ModuleActive = 0;
    return SysSetLastErrorFunc(0);
}

bool GlibIsActive(void) {
    return _Glib_ModuleActive != 0;
}

s32 GlibGetWidescreenMode(void) {
    return _Glib_Widescreen;
}

// ---------------------------------------------------------------- frame protocol
void GlibSetUpRender(s32 fps) {
    if (fps != _Glib_LastFps) {
        _Glib_LastFps = fps;
        _Glib_uDesiredFps = u32(fps);
        // A budget of 0 makes FrameTimeLeft false, so the swap then does not wait for a retrace.
        _Glib_uFrameCycles = fps > 0 ? OS_CORE_CLOCK / u32(fps) : 0;
    }
    GXFlush();
    SetBreakPointAtWritePtr();
    GlibRenderBegin();
    GlibResetGPUState();
    TMRenderBeginFrame();
}

void GlibFinishRender(void) {
    // With clearing switched off, the copy in GlibSwapBuffers leaves depth as it is. Depth is
    // therefore reset here, and the colour picture is kept.
    if (_Glib_bClear == 0) GlibClearZBuffer();
    TMRenderEndFrame();
    _Glib_uLastFifoToken = _Glib_uNextFifoToken++;
    GXSetDrawDone();
    GXSetDrawSync(_Glib_uLastFifoToken);
    GXFlush();
    // Removes the break point so that the graphics processor can run through to the end of the
    // frame.
    GXDisableBreakPt();
}

// Lets the graphics processor draw what has been written so far, then holds it again at the new
// end of the FIFO while the frame goes on.
void GlibFlushGraphics(void) {
    _Glib_uLastFifoToken = _Glib_uNextFifoToken++;
    GXSetDrawSync(_Glib_uLastFifoToken);
    GXFlush();
    GXDisableBreakPt();
    SetBreakPointAtWritePtr();
}

void GlibSwapBuffers(void) {
    GlibLLRenderObj_t& ro = _Glib_LLRenderObj;
    // Wait for the previous frame's copy; tokens wrap, so compare the
    // signed difference. The latest token reached means every earlier one
    // was, however far the frame token trails (a run that flushes frames
    // without showing them for 32768 tokens would otherwise wait forever).
    for (u16 reached = GXReadDrawSync();
         reached != _Glib_uLastFifoToken && s16(u16(reached - _Glib_uFrameFifoToken)) < 0;
         reached = GXReadDrawSync())
        OSSleepTicks(OSMicrosecondsToTicks(100));

    // iFrame names the buffer used last, so the copy goes into the other one.
    u8 next = ro.iFrame ^ 1;
    CopyFilterFromMode(true);
    GXCopyDisp(ro.pFrameBuffer[next], _Glib_bClear != 0 ? GX_TRUE : GX_FALSE);
    _Glib_uLastFifoToken = _Glib_uNextFifoToken++;
    GXSetDrawSync(_Glib_uLastFifoToken);
    GXFlush();
    // Marks this copy as the one the next swap must wait for.
    _Glib_uFrameFifoToken = _Glib_uLastFifoToken;

    // At 60 the new buffer is handed over before the wait, so it appears at the next retrace. At
    // 30 one retrace may pass first, then the buffer is handed over and a second wait follows if
    // the budget still has time left.
    if (_Glib_uDesiredFps == 60) {
        VISetNextFrameBuffer(ro.pFrameBuffer[next]);
        VIFlush();
    }
    if (FrameTimeLeft()) VIWaitForRetrace();
    if (_Glib_uDesiredFps == 30) {
        VISetNextFrameBuffer(ro.pFrameBuffer[next]);
        VIFlush();
        if (FrameTimeLeft()) VIWaitForRetrace();
    }
    // Taken after the waits, so the next frame's budget starts from here.
    _Glib_LastTime = OSGetTime();
    ro.iFrame = next;
}

u32 GlibVsync(u32) {
    VIWaitForRetrace();
    return 0;
}

void GlibSyncFrame(void) {}

u8 GlibGetFrame(void) {
    return _Glib_LLRenderObj.iFrame;
}

void* GlibGetFrameBufferAddr(u8 n) {
    return n < 2 ? _Glib_LLRenderObj.pFrameBuffer[n] : nullptr;
}

u32 GlibGetZDepthBits(void) {
    return 0;
}

// ---------------------------------------------------------------- clear and state
void GlibSetClear(u8 on) {
    _Glib_bClear = on;
}

void GlibSetClearToDefault(void) {
    _Glib_bClear = 1;
}

void GlibSetEraseColor(u32 rgba) {
    // Red is the top byte: 0x102030FF gives 16, 32, 48 and 255. The start-up block is not changed,
    // so GlibSetEraseColorToDefault can bring its colour back.
    GXSetCopyClear(GXColor{u8(rgba >> 24), u8(rgba >> 16), u8(rgba >> 8), u8(rgba)}, 0xFFFFFF);
}

void GlibSetEraseColorToDefault(void) {
    SetCopyClearFromBlock();
}

void GlibClearZBuffer(void) {
    const GXRenderModeObj& rm = _Glib_LLRenderObj.RenderModeObj;
    // A copy with clear resets colour and depth together; turning colour writes off leaves depth
    // as the only thing cleared.
    GXSetColorUpdate(GX_FALSE);
    GXSetZMode(GX_FALSE, GX_NEVER, GX_TRUE);
    GXSetDispCopyDst(0, 0);
    GXCopyDisp(garbage, GX_TRUE);
    GXSetColorUpdate(GX_TRUE);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    // The copy size was set to nothing for the scratch copy and must be restored before the next
    // swap copies a whole picture.
    GXSetDispCopyDst(rm.fbWidth, rm.xfbHeight);
}

void GlibSetZBufferEnable(u8 on) {
    GXSetZMode(on ? GX_TRUE : GX_FALSE, GX_LEQUAL, GX_TRUE);
}

void GlibSetProjection(const Mat_t* pMat) {
    // Takes the matrix as four rows of four. The type is fixed to perspective, so an orthographic
    // matrix cannot go through here.
    GXSetProjection(*reinterpret_cast<const Mtx44*>(pMat), GX_PERSPECTIVE);
}

void GlibSetCopyFilter(u8 on) {
    CopyFilterFromMode(on != 0);
}

void GlibSetScissor(u32 x, u32 uSizeX, u32 y, u32 uSizeY) {
    // The caller gives x, width, y, height, while the library wants both positions first.
    GXSetScissor(x, y, uSizeX, uSizeY);
}

// Base state for GlibInit and for the start of each frame, so changes made to these settings while
// drawing do not carry over.
void GlibResetGPUState(void) {
    GXSetCullMode(GX_CULL_NONE);
    GXSetClipMode(GX_CLIP_ENABLE);
    GXSetDither(GX_TRUE);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    GXSetZCompLoc(GX_TRUE);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetBlendMode(GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
    GXSetNumChans(0);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{0, 0, 0, 0});
    GXSetChanAmbColor(GX_COLOR1A1, GXColor{0, 0, 0, 0});
    GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
    GXSetChanMatColor(GX_COLOR1A1, GXColor{255, 255, 255, 255});
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetNumTexGens(1);
    // Every coordinate is given its matching source, although one is enabled, so raising the count
    // later finds the others already set.
    for (u32 i = 0; i < GX_MAX_TEXCOORD; i++)
        GXSetTexCoordGen2(GXTexCoordID(i), GX_TG_MTX2x4, GXTexGenSrc(GX_TG_TEX0 + i), GX_IDENTITY, GX_FALSE,
                          GX_PTIDENTITY);
    GXSetCurrentMtx(GX_PNMTX0);
}

s32 GlibGetScreenLetterBoxWidth(void) {
    return 608;
}

s32 GlibGetScreenLetterBoxHeight(void) {
    return 336;
}

void GlibSetProjectionForHomeMenu(void) {
    const GXRenderModeObj& rm = _Glib_LLRenderObj.RenderModeObj;
    // Both scales are 1 when the video size is 670 or 686 by 456, giving a space 608 or 832 units
    // wide and 456 high around the centre.
    f32 sx = f32(rm.viWidth) / (_Glib_Widescreen ? 686.0f : 670.0f);
    f32 sy = f32(rm.viHeight) / 456.0f;
    f32 t = 228.0f * sy, b = -228.0f * sy;
    f32 r = (_Glib_Widescreen ? 416.0f : 304.0f) * sx, l = -r;
    f32 n = 0.0f, f = 500.0f;
    Mtx44 m = {};
    m[0][0] = 2.0f / (r - l);
    m[0][3] = -(r + l) / (r - l);
    m[1][1] = 2.0f / (t - b);
    m[1][3] = -(t + b) / (t - b);
    // Maps depth to the range from -1 to 0: z 0 gives -1, and z -500 gives 1 - 1 = 0.
    m[2][2] = -1.0f / (f - n);
    m[2][3] = -f / (f - n);
    m[3][3] = 1.0f;
    GXSetProjection(m, GX_ORTHOGRAPHIC);
}
