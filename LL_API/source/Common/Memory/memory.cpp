// Memory front end: every allocation names a heap and flags; the heaps are
// the allocators the start-up registered with the heap registry.
#include "Mem.h"

#include "AllocManager/AllocManager.h"
#include "GeneralPlusSOAAllocator/GenSOAAlloc.h"
#include "System.h"

#include <cstring>

using Zo::KQ::AllocManagerC;
using Zo::KQ::GenSOAAlloc;

namespace {

// Zero state is unlocked: usable before anything is initialised.
SysCriticalSection_t _Mem_Crit;

// Only the two low identifiers lead to the low heap; every other value, known or not, gets the
// high one.
AllocManagerC::Heaps _MemHeapFromIdent(u32 Ident) {
    return Ident == MEM_HEAP_LO || Ident == MEM_HEAP_LO_ALT ? AllocManagerC::kLo : AllocManagerC::kHi;
}

// Returns the lowest alignment flag that is set, and the bit's own value is the alignment passed
// to the heap. With the 16 and 64 flags both set, 16 wins; 0 means no request.
u32 _MemAlignFromFlags(u32 uFlags) {
    for (u32 bit = MEM_FLAG_ALIGN16; bit <= MEM_FLAG_ALIGN256; bit <<= 1)
        if (uFlags & bit) return bit;
    return 0;
}

} // namespace

s32 MemInit(void* parms) {
    (void)parms;
    return 0;
}

void* MemAllocMem(u32 iSize, u32 uFlags, u32 uAlignOffset) {
    return MemHAllocMem(MEM_HEAP_HI_DEFAULT, iSize, uFlags, uAlignOffset);
}

void* MemHAllocMem(u32 Ident, u32 iSize, u32 uFlags, u32 uAlignOffset) {
    SysEnterCriticalSectionFunc(&_Mem_Crit);
    void* pBlock = nullptr;
    if (Zo::Allocator::ICoreAllocator* pHeap =
            AllocManagerC::GetInstance()->GetAllocator(_MemHeapFromIdent(Ident))) {
        // Blocks come from the high end of the heap unless the caller asks for the low end.
        u32 flags = (uFlags & MEM_FLAG_LOW_END) ? 0u : u32(Zo::Allocator::ICoreAllocator::kFlagHigh);
        flags |= uFlags & MEM_FLAG_NO_SMALL_BLOCK;
        pBlock = pHeap->Alloc(iSize, "", flags, _MemAlignFromFlags(uFlags), uAlignOffset);
        // Only the first byte is cleared, so callers must initialise the rest. A block of size 0
        // has no byte to write.
        if (pBlock && iSize != 0) *static_cast<u8*>(pBlock) = 0;
    }
    SysExitCriticalSectionFunc(&_Mem_Crit);
    return pBlock;
}

// The caller does not say which heap a block came from, so the high heap is offered it first and
// the low heap only if the high one did not take it. Null is accepted and does nothing.
s32 MemFree(void* pAddr) {
    if (!pAddr) return 0;
    SysEnterCriticalSectionFunc(&_Mem_Crit);
    AllocManagerC* pManager = AllocManagerC::GetInstance();
    auto* pHi = static_cast<GenSOAAlloc*>(pManager->AsClass(AllocManagerC::kGenSOAAlloc, AllocManagerC::kHi));
    auto* pLo = static_cast<GenSOAAlloc*>(pManager->AsClass(AllocManagerC::kGenSOAAlloc, AllocManagerC::kLo));
    if (!(pHi && pHi->FreeSafe(pAddr, 0)) && pLo) pLo->FreeSafe(pAddr, 0);
    SysExitCriticalSectionFunc(&_Mem_Crit);
    return 0;
}

void* MemReallocMem(void* p, u32 size, u32 flags, u32 alignOffset) {
    (void)p;
    (void)size;
    (void)flags;
    (void)alignOffset;
    return nullptr;
}

// Overlapping ranges are copied as if through a temporary buffer.
void MemCopy(void* dst, const void* src, u32 n) {
    std::memmove(dst, src, n);
}
