// The global allocation forms: new takes the MEM1 general allocator
// directly, bypassing the heap manager and the small-block pools; delete
// goes through the heap manager, which finds the owning heap. Blocks are 16
// bytes aligned, as the host's new promises.
#include <cstddef>
#include <new>

#include "KWMalloc/ZoGeneralAllocator.h"
#include "Mem.h"
#include "platforminit.h"

namespace {

constexpr u32 kAlign = 16;

void* Mem1(std::size_t size, u32 flags) {
    if (size > 0xFFFFFFF0u) return nullptr;
    return PlatformMem1Allocator()->MallocAligned(u32(size ? size : 1), kAlign, 0, flags);
}

void* Mem1Aligned(std::size_t size, std::size_t align) {
    if (size > 0xFFFFFFF0u || align > 0x10000000u) return nullptr;
    return PlatformMem1Allocator()->MallocAligned(u32(size ? size : 1), u32(align < kAlign ? kAlign : align),
                                                  0, 0);
}

void* OrThrow(void* p) {
    if (!p) throw std::bad_alloc();
    return p;
}

// A block of MEM1 (every plain new) goes straight back to it: that is where
// the heap manager would find it, and it needs neither the manager nor the
// system module, so it also works before start-up and at exit. Other blocks
// (the heap forms of new) go through the heap manager.
void Release(void* p) {
    if (!p) return;
    if (!PlatformMem1Allocator()->FreeIfOwned(p)) MemFree(p);
}

} // namespace

void* operator new(std::size_t size) {
    return OrThrow(Mem1(size, 0));
}
void* operator new[](std::size_t size) {
    return OrThrow(Mem1(size, 0));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Mem1(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Mem1(size, 0);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return OrThrow(Mem1Aligned(size, std::size_t(align)));
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return OrThrow(Mem1Aligned(size, std::size_t(align)));
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return Mem1Aligned(size, std::size_t(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return Mem1Aligned(size, std::size_t(align));
}
// The debug form: name, debug flags, file and line are not kept.
void* operator new[](std::size_t size, const char*, int flags, unsigned, const char*, int) {
    return OrThrow(Mem1(size, u32(flags)));
}

void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    Release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    Release(p);
}
