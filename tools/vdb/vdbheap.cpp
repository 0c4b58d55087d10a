// The heap manager under the engine in the vdb command, the statement tests,
// the statement fuzzer and the database benchmark: plain aligned blocks from
// the C library.
#include <cstdlib>

#include "Mem.h"

void* MemHAllocMem(u32 /*Ident*/, u32 iSize, u32 /*uFlags*/, u32 /*uAlignOffset*/) {
    return std::aligned_alloc(16, (size_t(iSize) + 15) & ~size_t(15));
}

s32 MemFree(void* pAddr) {
    std::free(pAddr);
    return 0;
}

void* MemReallocMem(void*, u32, u32, u32) {
    return nullptr;
}
