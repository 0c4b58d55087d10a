// ICoreAllocator over a general heap allocator.
#include "MemoryMan/CoreAllocatorGeneral.h"

#include "KWMalloc/ZoGeneralAllocator.h"
#include "KWMalloc/ZoGeneralAllocatorDebug.h"

namespace Zo {
namespace Allocator {

namespace {

// The debug variant when the general allocator is one; the plain allocator
// of the running system answers no.
GeneralAllocatorDebug* DebugOf(GeneralAllocator* ga) {
    // A null allocator is accepted, so the constructor and SetGeneralAllocator can ask without a
    // test of their own.
    return ga ? static_cast<GeneralAllocatorDebug*>(ga->AsInterface(CoreAllocatorGeneral::kDebugInterfaceId))
              : nullptr;
}

} // namespace

CoreAllocatorGeneral::CoreAllocatorGeneral()
    : mpGeneralAllocator(nullptr), mpDebug(nullptr), mbShouldFreeGA(false), mbPlain(false),
      mpGAFreeFunction(nullptr), mpGAFreeFunctionContext(nullptr) {}

// Members are initialized in declaration order, and mpDebug is declared before mbPlain, so mbPlain
// can test it here. Swapping the two in the class would make it read an unset pointer.
CoreAllocatorGeneral::CoreAllocatorGeneral(GeneralAllocator* pGeneralAllocator, bool bShouldFreeGA,
                                           GAFreeFunction pGAFreeFunction, void* pGAFreeFunctionContext)
    : mpGeneralAllocator(pGeneralAllocator), mpDebug(DebugOf(pGeneralAllocator)),
      mbShouldFreeGA(bShouldFreeGA), mbPlain(pGeneralAllocator && !mpDebug),
      mpGAFreeFunction(pGAFreeFunction), mpGAFreeFunctionContext(pGAFreeFunctionContext) {}

CoreAllocatorGeneral::~CoreAllocatorGeneral() {
    // Without bShouldFreeGA the allocator belongs to someone else and is left alone. A free
    // function, when given, replaces delete and also receives this object and its context.
    if (mbShouldFreeGA && mpGeneralAllocator) {
        if (mpGAFreeFunction)
            mpGAFreeFunction(this, mpGeneralAllocator, mpGAFreeFunctionContext);
        else
            delete mpGeneralAllocator;
    }
    mpGeneralAllocator = nullptr;
    mpDebug = nullptr;
    mbPlain = false;
}

void CoreAllocatorGeneral::SetGeneralAllocator(GeneralAllocator* pGeneralAllocator, bool bShouldFreeGA,
                                               GAFreeFunction pGAFreeFunction, void* pGAFreeFunctionContext) {
    // The previous allocator is dropped without being freed. mbPlain is worked out from mpDebug,
    // so it has to follow it.
    mpGeneralAllocator = pGeneralAllocator;
    mpDebug = DebugOf(pGeneralAllocator);
    mbPlain = pGeneralAllocator && !mpDebug;
    mbShouldFreeGA = bShouldFreeGA;
    mpGAFreeFunction = pGAFreeFunction;
    mpGAFreeFunctionContext = pGAFreeFunctionContext;
}

// The name reaches the debug layer alone; a plain allocator gets just size and flags. With no
// allocator attached the answer is null.
void* CoreAllocatorGeneral::Alloc(u32 size, const char* name, u32 flags) {
    if (!mpGeneralAllocator) return nullptr;
    if (GeneralAllocatorDebug* d = mpDebug) return d->MallocDebug(size, flags, 0, name, nullptr, 0);
    return mpGeneralAllocator->Malloc(size, flags);
}

// The inline aligned Alloc comes here when mbPlain is false: either nothing is attached or the
// debug layer must see the request.
void* CoreAllocatorGeneral::AllocOther(u32 size, const char* name, u32 flags, u32 align, u32 alignOffset) {
    if (!mpGeneralAllocator) return nullptr;
    if (GeneralAllocatorDebug* d = mpDebug)
        return d->MallocAlignedDebug(size, align, alignOffset, flags, 0, name, nullptr, 0);
    return mpGeneralAllocator->MallocAligned(size, align, alignOffset, flags);
}

// The size is ignored; the block address is enough for both allocators.
void CoreAllocatorGeneral::Free(void* block, u32) {
    if (!mpGeneralAllocator) return;
    if (GeneralAllocatorDebug* d = mpDebug)
        d->Free(block);
    else
        mpGeneralAllocator->Free(block);
}

bool CoreAllocatorGeneral::FreeIfOwnedOther(void* block) {
    if (!mpGeneralAllocator || !block) return false;
    if (GeneralAllocatorDebug* d = mpDebug) {
        // Ownership is asked before freeing, so a block from another heap is answered with false
        // and the caller can offer it elsewhere.
        if (!d->ValidateAddress(block, GeneralAllocator::kAddressTypeOwned)) return false;
        d->Free(block);
        return true;
    }
    return mpGeneralAllocator->FreeIfOwned(block);
}

void* CoreAllocatorGeneral::AllocDebug(u32 size, const DebugParams& debugParams, u32 flags) {
    // Just the name is passed on; file and line are dropped.
    return Alloc(size, debugParams.mName, flags);
}

void* CoreAllocatorGeneral::AllocDebug(u32 size, const DebugParams& debugParams, u32 flags, u32 align,
                                       u32 alignOffset) {
    // Goes through the inline aligned Alloc, so the mbPlain test picks the path here too.
    return Alloc(size, debugParams.mName, flags, align, alignOffset);
}

} // namespace Allocator
} // namespace Zo
