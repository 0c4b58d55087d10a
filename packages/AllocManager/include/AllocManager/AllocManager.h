// Heap registry: maps the low and high heap slots to installed allocators.
#pragma once

#include "coreallocator/icoreallocator.h"

namespace Zo {
namespace KQ {

class AllocManagerC {
  public:
    enum Heaps { kLo = 0, kHi = 1, kMaxHeaps = 2 };
    enum AllocatorTypes { kCoreAllocatorGeneral = 0, kGenSOAAlloc = 1, kMaxTypes = 2, kUnknown = 2 };

    static const char* const CoreAllocatorGeneralString;
    static const char* const GenSOAAllocString;

    struct Allocators {
        Zo::Allocator::ICoreAllocator* pAllocator;
        AllocatorTypes Type;
    };

    static AllocManagerC* GetInstance();
    static AllocatorTypes GetTypeIDFromString(const char* stringType);

    void Init(Zo::Allocator::ICoreAllocator* lo, AllocatorTypes loType, Zo::Allocator::ICoreAllocator* hi,
              AllocatorTypes hiType);
    AllocatorTypes GetType(s32 heap) const;
    Zo::Allocator::ICoreAllocator* GetAllocator(s32 heap) const;
    // The heap's allocator only when it is registered with that type.
    Zo::Allocator::ICoreAllocator* AsClass(AllocatorTypes type, s32 heap) const;

  private:
    bool m_bInitCalled = false;
    Allocators m_Allocators[kMaxHeaps] = {{nullptr, kUnknown}, {nullptr, kUnknown}};
};

} // namespace KQ
} // namespace Zo
