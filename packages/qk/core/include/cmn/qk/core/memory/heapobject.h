// Objects the middleware may delete: the deleting destructor hands the object
// back to the engine's heap manager, so it must also come from there.
#pragma once

#include <cstddef>
#include "Mem.h"

namespace qk {

struct HeapObject {
    static void* operator new(std::size_t size) noexcept { return MemAllocMem(u32(size), 0, 0); }
    static void operator delete(void* p) noexcept {
        if (p) MemFree(p);
    }
};

} // namespace qk
