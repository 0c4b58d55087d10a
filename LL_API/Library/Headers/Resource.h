// Resource manager: resource files opened by name, resources loaded by index.
#pragma once

#include "types.h"

// Where an uncompressed resource lies in its file, for streaming it directly:
// its size, its offset in the file and the file module's stream; 0 or the error.
u32 ResGetStreamInfo(void* pResFile, s32 index, u32* pSize, u32* pOffset, s32* pStream);
