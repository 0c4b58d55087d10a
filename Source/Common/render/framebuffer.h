// Copies of the frame into a texture: the whole 608 x 456 image, or a
// half-size 304 x 228 copy into one of four quarter buffers, bound as
// texture slot 0 by the screens that draw the previous image again.
#pragma once

#include "types.h"

enum LLFrameBufferTextureFilterTypeT : s32 {
    LLFRAMEBUFFER_FILTER_POINT = 0,
    LLFRAMEBUFFER_FILTER_LINEAR = 1
};

extern s32 _LLFrameBuffer_iBufferWidth;
extern s32 _LLFrameBuffer_iBufferHeight;
// One 32-byte-aligned block holding the full copy or the four quarters.
extern void* _LLFrameBuffer_pFrameBuffer;
extern void* _LLFrameBuffer_apQuarterBuffers[4];
extern u8 _LLFrameBuffer_bWantToUseQuarter; // the wanted mode
extern u8 _LLFrameBuffer_bUseQuarter;       // the mode of the last copy
extern s32 _LLFrameBuffer_iActiveQuarter;

void LLFrameBufferInit(void);
void LLFrameBufferShutdown(void);
// Takes effect at the next copy.
void LLFrameBufferSetQuarterBufferActive(u8 on);
// Copies the frame into the full-size or a quarter texture, optionally
// clearing it.
void LLFrameBufferCopyFrame(u8 clear);
// Binds the last copy as texture slot 0.
void LLFrameBufferBind(LLFrameBufferTextureFilterTypeT filter);
