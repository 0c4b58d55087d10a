// Heap allocator: small-block pools in front of a general allocator.
#include "GeneralPlusSOAAllocator/GenSOAAlloc.h"

#include "KWMalloc/ZoGeneralAllocator.h"

namespace Zo {
namespace KQ {

using Allocator::AllocInfo;
typedef Allocator::SmallBlockAllocator SBA;

GenSOAAlloc::GenSOAAlloc() : m_Allocator(), m_pSBA(nullptr) {}

GenSOAAlloc::~GenSOAAlloc() {
    m_pSBA = nullptr;
}

bool GenSOAAlloc::UseSmallBlocks(u32 flags) const {
    return m_pSBA && m_pSBA->GetPoolCount() && !(flags & kFlagNoSmallBlock);
}

// Through the aligned form, which a derived heap may take over.
void* GenSOAAlloc::Alloc(u32 size, const char* name, u32 flags) {
    return Alloc(size, name, flags, 0, 0);
}

// The pools refuse most requests, in no pattern: one branch decides, and
// both ways out are tail calls.
void* GenSOAAlloc::Alloc(u32 size, const char* name, u32 flags, u32 align, u32 alignOffset) {
    if (m_pSBA) {
        const SBA::PoolChoice c =
            m_pSBA->SelectPoolQuick(size, align, !((flags & kFlagNoSmallBlock) | alignOffset));
        if (c.mIndex != SBA::kPoolRefused) return AllocFromPool(c, size, name, align);
    }
    return m_Allocator.Alloc(size, name, kFlagHigh, align, alignOffset);
}

// A chunk of the chosen pool, or the general allocator when the pool has none.
[[gnu::noinline]] void* GenSOAAlloc::AllocFromPool(SBA::PoolChoice c, u32 size, const char* name, u32 align) {
    if (c.mIndex == SBA::kPoolSearch) c = m_pSBA->SelectPool(size, align);
    if (c.mIndex >= 0)
        if (void* p = m_pSBA->MallocFromPool(u32(c.mIndex), size, align, c.mbRoundUp)) return p;
    return m_Allocator.Alloc(size, name, kFlagHigh, align, 0);
}

void GenSOAAlloc::Free(void* block, u32 size) {
    FreeSafe(block, size);
}

void* GenSOAAlloc::AllocDebug(u32 size, const DebugParams& debugParams, u32 flags) {
    return AllocDebug(size, debugParams, flags, 0, 0);
}

void* GenSOAAlloc::AllocDebug(u32 size, const DebugParams& debugParams, u32 flags, u32 align,
                              u32 alignOffset) {
    if (UseSmallBlocks(flags))
        if (void* p = m_pSBA->Malloc(size, align, alignOffset, AllocInfo::NULLREF)) return p;
    return m_Allocator.AllocDebug(size, debugParams, kFlagHigh, align, alignOffset);
}

} // namespace KQ
} // namespace Zo
