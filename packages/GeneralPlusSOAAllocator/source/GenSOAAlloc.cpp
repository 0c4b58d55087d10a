// Heap allocator: small-block pools in front of a general allocator.
#include "GeneralPlusSOAAllocator/GenSOAAlloc.h"

#include "KWMalloc/ZoGeneralAllocator.h"
#include "KWMalloc/ZoSmallBlockAllocator.h"

namespace Zo {
namespace KQ {

using Allocator::AllocInfo;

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

void* GenSOAAlloc::Alloc(u32 size, const char* name, u32 flags, u32 align, u32 alignOffset) {
    if (m_pSBA && !(flags & kFlagNoSmallBlock))
        if (void* p = m_pSBA->Malloc(size, align, alignOffset, AllocInfo::NULLREF)) return p;
    return m_Allocator.Alloc(size, name, kFlagHigh, align, alignOffset);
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

bool GenSOAAlloc::FreeSafe(void* block, u32) {
    if (m_pSBA && m_pSBA->GetPoolCount() && m_pSBA->FreeSafe(block, 0)) return true;
    return m_Allocator.FreeIfOwned(block);
}

} // namespace KQ
} // namespace Zo
