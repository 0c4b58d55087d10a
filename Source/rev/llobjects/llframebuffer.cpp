// Frame-buffer copies: the last image kept as a texture, full size or
// reduced by the copy's 2 x 2 box filter. The bound texture refers to the
// block, so a copy made after binding changes what is drawn with it.
#include "render/framebuffer.h"

#include <algorithm>

#include "Mem.h"
#include "gx.h"

s32 _LLFrameBuffer_iBufferWidth = 608;
s32 _LLFrameBuffer_iBufferHeight = 456;
void* _LLFrameBuffer_pFrameBuffer = nullptr;
void* _LLFrameBuffer_apQuarterBuffers[4] = {};
u8 _LLFrameBuffer_bWantToUseQuarter = 0;
u8 _LLFrameBuffer_bUseQuarter = 0;
s32 _LLFrameBuffer_iActiveQuarter = 0;

namespace {
GXTexObj s_TexObj;

u16 Width(bool quarter) {
    return u16(quarter ? _LLFrameBuffer_iBufferWidth / 2 : _LLFrameBuffer_iBufferWidth);
}
u16 Height(bool quarter) {
    return u16(quarter ? _LLFrameBuffer_iBufferHeight / 2 : _LLFrameBuffer_iBufferHeight);
}
void* Target(bool quarter) {
    return quarter ? _LLFrameBuffer_apQuarterBuffers[_LLFrameBuffer_iActiveQuarter]
                   : _LLFrameBuffer_pFrameBuffer;
}
} // namespace

// One block of max(full, 4 quarters) bytes on the high heap; a failed
// allocation leaves no block, and the copies and binds then do nothing.
void LLFrameBufferInit(void) {
    _LLFrameBuffer_bWantToUseQuarter = 0;
    _LLFrameBuffer_bUseQuarter = 0;
    _LLFrameBuffer_iActiveQuarter = 0;
    _LLFrameBuffer_iBufferWidth = 608;
    _LLFrameBuffer_iBufferHeight = 456;
    const u32 full = GXGetTexBufferSize(Width(false), Height(false), GX_TF_RGBA8, GX_FALSE, 0);
    const u32 quarter = GXGetTexBufferSize(Width(true), Height(true), GX_TF_RGBA8, GX_FALSE, 0);
    _LLFrameBuffer_pFrameBuffer = MemHAllocMem(MEM_HEAP_HI, std::max(full, 4 * quarter), MEM_FLAG_ALIGN32, 0);
    for (u32 i = 0; i < 4; i++)
        _LLFrameBuffer_apQuarterBuffers[i] = _LLFrameBuffer_pFrameBuffer
                                                 ? static_cast<u8*>(_LLFrameBuffer_pFrameBuffer) + i * quarter
                                                 : nullptr;
}

void LLFrameBufferShutdown(void) {
    if (_LLFrameBuffer_pFrameBuffer) MemFree(_LLFrameBuffer_pFrameBuffer);
    _LLFrameBuffer_pFrameBuffer = nullptr;
    for (void*& q : _LLFrameBuffer_apQuarterBuffers)
        q = nullptr;
}

void LLFrameBufferSetQuarterBufferActive(u8 on) {
    _LLFrameBuffer_bWantToUseQuarter = on;
}

void LLFrameBufferCopyFrame(u8 clear) {
    _LLFrameBuffer_bUseQuarter = _LLFrameBuffer_bWantToUseQuarter;
    const bool quarter = _LLFrameBuffer_bUseQuarter != 0;
    if (!Target(quarter)) return;
    GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
    GXSetTexCopySrc(0, 0, u16(_LLFrameBuffer_iBufferWidth), u16(_LLFrameBuffer_iBufferHeight));
    GXSetTexCopyDst(Width(quarter), Height(quarter), GX_TF_RGBA8, quarter ? GX_TRUE : GX_FALSE);
    GXCopyTex(Target(quarter), clear ? GX_TRUE : GX_FALSE);
}

void LLFrameBufferBind(LLFrameBufferTextureFilterTypeT filter) {
    const bool quarter = _LLFrameBuffer_bUseQuarter != 0;
    if (!Target(quarter)) return;
    GXPixModeSync();
    const GXTexFilter f = filter == LLFRAMEBUFFER_FILTER_LINEAR ? GX_LINEAR : GX_NEAR;
    GXInitTexObj(&s_TexObj, Target(quarter), Width(quarter), Height(quarter), GX_TF_RGBA8, GX_CLAMP, GX_CLAMP,
                 GX_FALSE);
    GXInitTexObjLOD(&s_TexObj, f, f, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&s_TexObj, GX_TEXMAP0);
}
