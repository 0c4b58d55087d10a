/*
 * Replaces the heap manager with the C library's, counting live blocks and failing allocations on
 * demand.
 */
#include "test_doubles.h"

#include <cstdlib>

#include "Mem.h"

namespace vdbtest {
MemLog g_mem;
} // namespace vdbtest

using vdbtest::g_mem;

void* MemHAllocMem(u32 Ident, u32 iSize, u32 uFlags, u32 /*uAlignOffset*/) {
    g_mem.lastHeap = Ident;
    g_mem.lastFlags = uFlags;
    g_mem.allocs++;
    if (g_mem.failAfter == 0) return nullptr;
    if (g_mem.failAfter > 0) g_mem.failAfter--;
    // aligned_alloc expects a multiple of the alignment, so a request for 20 bytes takes 32.
    void* p = std::aligned_alloc(16, (size_t(iSize) + 15) & ~size_t(15));
    if (p) g_mem.live++;
    return p;
}

s32 MemFree(void* pAddr) {
    if (pAddr) {
        g_mem.live--;
        std::free(pAddr);
    }
    return 0;
}

void* MemReallocMem(void*, u32, u32, u32) {
    return nullptr;
}
