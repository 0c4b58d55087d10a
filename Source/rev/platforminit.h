// The console's start-up steps around the engine's, and the heaps: MEM1, a
// general allocator that takes core from the system, and MEM2, one over 52
// MB of the MEM2 arena; each behind a small-block allocator, registered with
// the heap manager as heaps 0 and 1.
#pragma once

#include "types.h"

namespace Zo::Allocator {
class GeneralAllocator;
}
namespace Zo::KQ {
class GenSOAAlloc;
}

// OS, disc and video.
void PlatformInitPreLLAPI(void);
// The two heaps; false, with a message, when MEM2 or a heap cannot be built.
bool PlatformInitMemHeaps(void);
// The game's title for the disc-error screen.
void PlatformInitPostLLAPI(void);
void PlatformShutdown(void);
// Resets into the console's data-management screen; does not return.
void PlatformGoToMemoryManager(void);

// The MEM1 general allocator, built on first use.
Zo::Allocator::GeneralAllocator* PlatformMem1Allocator(void);
extern Zo::KQ::GenSOAAlloc& _heapLoMem;
extern Zo::KQ::GenSOAAlloc& _heapHiMem;
extern Zo::Allocator::GeneralAllocator& _heap;

enum : u32 { PLATFORM_MEM2_HEAP_SIZE = 0x3400000 };
