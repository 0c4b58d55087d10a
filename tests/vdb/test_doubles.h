// A recording double of the heap manager the database allocates through.
#pragma once

#include "V3DbInt.h"

namespace vdbtest {

struct MemLog {
    u32 lastHeap = 0;
    u32 lastFlags = 0;
    u32 allocs = 0;
    s32 live = 0;
    // Allocations still allowed before every later one fails; -1: no limit.
    s32 failAfter = -1;
};
extern MemLog g_mem;

inline void ResetDoubles() {
    g_mem = MemLog{};
}

} // namespace vdbtest
