// Graphics engine: video output, frame loop and the error screen.
#pragma once

#include "gx.h"
#include "types.h"

struct Mat_t;

// A colour of four float components, each 0 to 1.
struct GlibColor4f_t {
    f32 r, g, b, a;
};

enum Glib_VideoModeE { GLIB_VIDEOMODE_NTSC = 0, GLIB_VIDEOMODE_PAL = 1 };

// Status codes (module 0x0E).
enum : u32 { GLIB_ERR_ALREADY_ACTIVE = 0xE0001, GLIB_ERR_NOT_ACTIVE = 0xE0002 };

// Start-up parameters: output mode 0 to 3 (interlaced or progressive, each 4:3
// or 16:9), the erase colour (r, g, b, a) and the command FIFO's size.
struct GlibLLInitBlock_t {
    u32 OutputMode;
    u8 EraseColor[4];
    u32 FifoSize;
};
struct GlibInitBlock_t {
    GlibLLInitBlock_t LLGlibInfo;
};

struct GlibLLFifoObj_t {
    u32 GXFifoSize;
    GXFifoObj* pGXFifoObj;
    void* pGXFifoMem;
};
// The single render object: active mode, FIFO, the two external frame
// buffers and the screen size.
struct GlibLLRenderObj_t {
    GXRenderModeObj RenderModeObj;
    GlibLLFifoObj_t FifoObj;
    void* pFrameBuffer[2];
    s16 ScreenWidth, ScreenHeight;
    s16 ScrnWidLog2, ScrnHgtLog2;
    u8 iFrame;
    u8 bDbgStat;
};
extern GlibLLRenderObj_t _Glib_LLRenderObj;
// The library's progressive 480-line render mode.
extern GXRenderModeObj _Glib_GXNtsc480ProgFilt;

u32 GlibInit(GlibInitBlock_t* pInit);
u32 GlibShutdown(void);
bool GlibIsActive(void);

// Frame protocol (main thread): swap, set up, draw, finish.
void GlibSetUpRender(s32 fps);
void GlibFinishRender(void);
void GlibFlushGraphics(void);
void GlibSwapBuffers(void);
u32 GlibVsync(u32 unused);
u8 GlibGetFrame(void);
void* GlibGetFrameBufferAddr(u8 n);

// Clear and state.
void GlibSetClear(u8 on);
void GlibSetClearToDefault(void);
void GlibSetEraseColor(u32 rgba); // red in bits 31-24 ... alpha in 7-0
void GlibSetEraseColorToDefault(void);
void GlibClearZBuffer(void);
void GlibSetZBufferEnable(u8 on);
void GlibSetCopyFilter(u8 on);
void GlibResetGPUState(void);
s32 GlibGetScreenLetterBoxWidth(void);
s32 GlibGetScreenLetterBoxHeight(void);
void GlibSetProjectionForHomeMenu(void);

// Render bins: set up by the game, never drawn through on this platform.
struct DmaList_T {
    u32 nQwords;
    void* pTag;
    void* pBase[2];
    void* pMemPool[2];
};
struct GlibRenderBin_T {
    const char* pName;
    u32 pad;
    u32 Flags;
    void* pMicroCode;
    void (*pBeginFunc)(GlibRenderBin_T*);
    void (*pEndFunc)(GlibRenderBin_T*);
    u8 VramHeapList[8];
    s32 uCodeAddr;
    u8 bVisible;
    u32 CycleTime, CycleBegin, CycleEnd;
    GlibRenderBin_T* pNextBin;
    void* pVIF1Base;
    void* pGIF3Base;
    void* pVIF1Tag;
    void* pGIF3Tag;
    void* pAsyncGIF3Tag;
    DmaList_T VIF1List;
    DmaList_T GIF3List;
};
u32 GlibRenderInit(void);
u32 GlibRenderShutdown(void);
void GlibBinAllocList(GlibRenderBin_T* bins, u32 n);
void GlibBinFreeList(GlibRenderBin_T* bins);
void GlibRenderSetBinList(GlibRenderBin_T* bins, u32 n);
GlibRenderBin_T* GlibRenderGetBin(u32 i);
void GlibRenderSetDefaultBin(GlibRenderBin_T* bin);
void GlibRenderFreeList(void);

Glib_VideoModeE GlibGetVideoMode(void);
s32 GlibGetWidescreenMode(void);
// Installs (true) or removes the post-retrace handler, which counts vertical
// retraces and runs the hook set below; returns the previous setting.
bool GlibEnableVIRetraceCallback(bool enable);
void GlibSetVsyncCallback(void (*callback)(void));
void GlibRemoveVsyncCallback(void);
u32 GlibGetZDepthBits(void);
void GlibSetProjection(const Mat_t* pMat);
// Note the argument order: x, width, y, height.
void GlibSetScissor(u32 uPosX, u32 uSizeX, u32 uPosY, u32 uSizeY);
void GlibSyncFrame(void);

// The error screen (disc errors, fatal save errors).
void LLErrorMessageInit(void);
void LLErrorMessageRenderSetup(void);
void LLErrorMessageRender(const char* const* lines);
void LLErrorMessageRenderTeardown(void);
void LLErrorMessageShutdown(void);
// A fatal error: the lines drawn field by field until the console is turned
// off (on the host also when the input script has been played or --frames
// is spent), then the game's own shut-down with exit status 1.
void LLErrorMessageShowUntilPowerOff(const char* const* lines);
