// The flag and heap forms of operator new. `extra` is not used.
#include "Mem.h"

void* operator new(size_t size, u32 flags, u32 extra) noexcept {
    (void)extra;
    return MemAllocMem(u32(size), flags, 0);
}

void* operator new[](size_t size, u32 flags, u32 extra) noexcept {
    (void)extra;
    return MemAllocMem(u32(size), flags, 0);
}

void* operator new(size_t size, u32 heap, u32 flags, u32 extra) noexcept {
    (void)extra;
    return MemHAllocMem(heap, u32(size), flags, 0);
}

void* operator new[](size_t size, u32 heap, u32 flags, u32 extra) noexcept {
    (void)extra;
    return MemHAllocMem(heap, u32(size), flags, 0);
}
