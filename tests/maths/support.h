// Shared by the maths tests: a heap that counts requests and can refuse
// them, and the services every suite expects to be running.
#pragma once

#include "types.h"

struct TestHeapStats {
    u32 allocs = 0;     // requests seen
    bool fail = false;  // refuse every request
    s32 failAfter = -1; // requests still served before every later one is refused; -1: no limit
};

// Both heaps of the registry; requests above 64 MB are refused as a real
// heap of the console would.
TestHeapStats& TestHeap();
