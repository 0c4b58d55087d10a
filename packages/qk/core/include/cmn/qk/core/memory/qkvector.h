// The growable array of the middleware's start-up objects: its storage comes
// from the plain memory hooks.
#pragma once

#include <cstdlib>
#include <vector>

#include "qk/core/memory/heapobject.h"
#include "qk/core/memory/qkmemory.h"

namespace qk {

template <typename T> struct QkVectorAllocator {
    typedef T value_type;
    QkVectorAllocator() = default;
    template <typename U> QkVectorAllocator(const QkVectorAllocator<U>&) {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        void* p = bytes <= 0xFFFFFFFFu ? qkMemoryFunctions.qkmalloc(u32(bytes)) : nullptr;
        // The container cannot report a failure to its caller.
        if (!p) std::abort();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { qkMemoryFunctions.qkfree(p); }

    template <typename U> bool operator==(const QkVectorAllocator<U>&) const { return true; }
};

template <typename T> class QkVector : public std::vector<T, QkVectorAllocator<T>>, public HeapObject {};

} // namespace qk
