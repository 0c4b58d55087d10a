// ICoreAllocator over a general heap allocator.
#pragma once

#include "coreallocator/icoreallocator.h"
#include "KWMalloc/ZoGeneralAllocator.h"
#include "types.h"

namespace Zo {
namespace Allocator {

class GeneralAllocatorDebug;

class CoreAllocatorGeneral : public ICoreAllocator {
  public:
    // Destroys the general allocator in place of the default delete.
    typedef void (*GAFreeFunction)(CoreAllocatorGeneral* pCoreAllocator, GeneralAllocator* pGeneralAllocator,
                                   void* pContext);

    // Id under which a general allocator answers for its debug layer.
    static constexpr u32 kDebugInterfaceId = 0x8843221A;

    CoreAllocatorGeneral();
    explicit CoreAllocatorGeneral(GeneralAllocator* pGeneralAllocator, bool bShouldFreeGA = false,
                                  GAFreeFunction pGAFreeFunction = nullptr,
                                  void* pGAFreeFunctionContext = nullptr);
    ~CoreAllocatorGeneral() override;
    CoreAllocatorGeneral(const CoreAllocatorGeneral&) = delete;
    CoreAllocatorGeneral& operator=(const CoreAllocatorGeneral&) = delete;

    void* Alloc(u32 size, const char* name, u32 flags) override;
    // Inline over a plain general allocator: the heaps in front call it for
    // every request their pools refuse.
    void* Alloc(u32 size, const char* name, u32 flags, u32 align, u32 alignOffset = 0) override {
        if (mbPlain) return mpGeneralAllocator->MallocAligned(size, align, alignOffset, flags);
        return AllocOther(size, name, flags, align, alignOffset);
    }
    void Free(void* block, u32 size = 0) override;
    void* AllocDebug(u32 size, const DebugParams& debugParams, u32 flags) override;
    void* AllocDebug(u32 size, const DebugParams& debugParams, u32 flags, u32 align,
                     u32 alignOffset = 0) override;

    // Frees the block when the general allocator owns its address (any
    // address inside its cores); answers whether it did.
    bool FreeIfOwned(void* block) {
        if (mbPlain) return mpGeneralAllocator->FreeIfOwned(block);
        return FreeIfOwnedOther(block);
    }

    // Attaches the general allocator (replacing none: the caller attaches once).
    void SetGeneralAllocator(GeneralAllocator* pGeneralAllocator, bool bShouldFreeGA = false,
                             GAFreeFunction pGAFreeFunction = nullptr,
                             void* pGAFreeFunctionContext = nullptr);
    GeneralAllocator* GetGeneralAllocator() const { return mpGeneralAllocator; }

  protected:
    // The debug layer's paths, and no allocator at all.
    void* AllocOther(u32 size, const char* name, u32 flags, u32 align, u32 alignOffset);
    bool FreeIfOwnedOther(void* block);

    GeneralAllocator* mpGeneralAllocator;
    // Its answer for the debug interface, asked once when it is attached:
    // an allocator's answer follows from its type alone.
    GeneralAllocatorDebug* mpDebug;
    bool mbShouldFreeGA;
    // An allocator is attached and has no debug layer: the one test the
    // inline paths make (kept in the room after mbShouldFreeGA, so the
    // heaps keep their size).
    bool mbPlain;
    GAFreeFunction mpGAFreeFunction;
    void* mpGAFreeFunctionContext;
};

} // namespace Allocator
} // namespace Zo
