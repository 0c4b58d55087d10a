// Heap allocator: small-block pools in front of a general allocator.
#pragma once

#include "coreallocator/icoreallocator.h"
#include "KWMalloc/ZoSmallBlockAllocator.h"
#include "MemoryMan/CoreAllocatorGeneral.h"

namespace Zo {
namespace KQ {

// Built empty; the start-up attaches the general allocator (SetGeneralAllocator)
// and later the small-block allocator (SetSmallBlockAllocator). Requests try
// the small-block pools first unless flags hold 0x400; the general allocator
// always gets high-end (flags 1) requests.
class GenSOAAlloc : public Zo::Allocator::ICoreAllocator {
  public:
    GenSOAAlloc();
    ~GenSOAAlloc() override;
    GenSOAAlloc(const GenSOAAlloc&) = delete;
    GenSOAAlloc& operator=(const GenSOAAlloc&) = delete;

    void* Alloc(u32 size, const char* name, u32 flags) override;
    void* Alloc(u32 size, const char* name, u32 flags, u32 align, u32 alignOffset = 0) override;
    void Free(void* block, u32 size = 0) override;
    void* AllocDebug(u32 size, const DebugParams& debugParams, u32 flags) override;
    void* AllocDebug(u32 size, const DebugParams& debugParams, u32 flags, u32 align,
                     u32 alignOffset = 0) override;

    // Frees the block if this heap owns it; false (and nothing done) otherwise.
    // Inline: the memory front end frees every block by address through it.
    // Pools shut down or never made own no address; a null block is taken
    // by pools that are up and refused by the general allocator.
    bool FreeSafe(void* block, u32) {
        if (m_pSBA && m_pSBA->FreeSafe(block, 0)) return block || m_pSBA->GetPoolCount();
        return m_Allocator.FreeIfOwned(block);
    }

    void SetGeneralAllocator(Zo::Allocator::GeneralAllocator* pGeneralAllocator, bool bShouldFreeGA = false,
                             Zo::Allocator::CoreAllocatorGeneral::GAFreeFunction pGAFreeFunction = nullptr,
                             void* pGAFreeFunctionContext = nullptr) {
        m_Allocator.SetGeneralAllocator(pGeneralAllocator, bShouldFreeGA, pGAFreeFunction,
                                        pGAFreeFunctionContext);
    }
    void SetSmallBlockAllocator(Zo::Allocator::SmallBlockAllocator* pSBA) { m_pSBA = pSBA; }

    Zo::Allocator::GeneralAllocator* GetGeneralAllocator() const { return m_Allocator.GetGeneralAllocator(); }
    Zo::Allocator::SmallBlockAllocator* GetSmallBlockAllocator() const { return m_pSBA; }
    Zo::Allocator::CoreAllocatorGeneral& GetCoreAllocator() { return m_Allocator; }

  private:
    bool UseSmallBlocks(u32 flags) const;
    void* AllocFromPool(Zo::Allocator::SmallBlockAllocator::PoolChoice c, u32 size, const char* name,
                        u32 align);

    Zo::Allocator::CoreAllocatorGeneral m_Allocator;
    Zo::Allocator::SmallBlockAllocator* m_pSBA;
};

} // namespace KQ
} // namespace Zo
