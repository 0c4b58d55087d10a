// Copies of the frame into textures.
#pragma once

#include "types.h"

// Copies the frame into the full-size or a quarter texture, optionally
// clearing it.
void LLFrameBufferCopyFrame(u8 clear);

enum LLFrameBufferTextureFilterTypeT : s32 {
    LLFRAMEBUFFER_FILTER_POINT = 0,
    LLFRAMEBUFFER_FILTER_LINEAR = 1
};
// Waits for pixel operations, then binds the last copy as texture slot 0.
void LLFrameBufferBind(LLFrameBufferTextureFilterTypeT filter);
