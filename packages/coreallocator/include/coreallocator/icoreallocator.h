// The allocator interface handed to every memory user.
#pragma once

#include "types.h"

namespace Zo {
namespace Allocator {

class ICoreAllocator {
  public:
    struct DebugParams {
        const char* mName;
        const char* mFileName;
        s32 mLineNum;
    };

    // Interface flag bits.
    enum : u32 {
        kFlagHigh = 0x001,         // general allocator: take from the high end
        kFlagNoSmallBlock = 0x400, // GenSOAAlloc: do not use the small-block pools
    };

    virtual ~ICoreAllocator() {}
    virtual void* Alloc(u32 size, const char* name, u32 flags) = 0;
    virtual void* Alloc(u32 size, const char* name, u32 flags, u32 align, u32 alignOffset = 0) = 0;
    virtual void Free(void* block, u32 size = 0) = 0;
    virtual void* AllocDebug(u32 size, const DebugParams& debugParams, u32 flags) {
        return Alloc(size, debugParams.mName, flags);
    }
    virtual void* AllocDebug(u32 size, const DebugParams& debugParams, u32 flags, u32 align,
                             u32 alignOffset = 0) {
        return Alloc(size, debugParams.mName, flags, align, alignOffset);
    }
};

} // namespace Allocator
} // namespace Zo
