// What the heap manager's double saw.
#pragma once

#include <vector>

#include "types.h"

namespace physicstest {

struct HeapLog {
    std::vector<void*> allocated;
    std::vector<void*> freed;
    u32 allocFlags = 0;
    void Clear() { *this = HeapLog(); }
};
extern HeapLog g_heap;

} // namespace physicstest
