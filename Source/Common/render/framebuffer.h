// Copies of the frame into textures.
#pragma once

#include "types.h"

// Copies the frame into the full-size or a quarter texture, optionally
// clearing it.
void LLFrameBufferCopyFrame(u8 clear);
