// Recording double of the heap manager's two entry points the middleware
// calls, so the tests see which objects are handed back to it.
#include "test_doubles.h"

#include <cstdlib>

#include "Mem.h"

namespace physicstest {
HeapLog g_heap;
} // namespace physicstest

using physicstest::g_heap;

void* MemAllocMem(u32 iSize, u32 uFlags, u32) {
    g_heap.allocFlags = uFlags;
    void* p = std::aligned_alloc(16, (std::size_t(iSize) + 15) & ~std::size_t(15));
    g_heap.allocated.push_back(p);
    return p;
}

s32 MemFree(void* pAddr) {
    g_heap.freed.push_back(pAddr);
    std::free(pAddr);
    return 0;
}
