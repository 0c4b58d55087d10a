// A resource allocator that runs a general heap inside one block of its
// own: the allocator object at the start of the block, the heap's single
// core after it. The heap never asks the system for more, so everything it
// hands out stays inside the owner's block.
#pragma once

#include "KWMalloc/ZoGeneralAllocator.h"
#include "qk/core/resource/resourceallocator.h"

namespace qk {
namespace core {

class GeneralResourceAllocator : public IResourceAllocator {
  public:
    // The block that holds the allocator and a heap able to serve
    // resourcesRequired: its first entry grows by the object's size rounded
    // to the entry's alignment; the other entries are unchanged.
    static ResourceDescriptor GetResourceDescriptor(const ResourceDescriptor& resourcesRequired);
    // Lays the allocator out at the block's start with a heap of the
    // capacity's first size after it; null (touching nothing) for a null
    // block.
    static GeneralResourceAllocator* Initialize(const Resource& resource,
                                                const ResourceDescriptor& heapCapacityRequired);
    // Destroys the allocator in place; the block stays the owner's.
    void Release();

    ~GeneralResourceAllocator() override {}

    // One block per non-empty entry, the disposable entries 1 and 3 from the
    // heap's high end; all or nothing.
    Resource DoAllocate(const ResourceDescriptor& descriptor, const char* name) override;
    // Every non-null block back to the heap, from the fourth to the first.
    void DoFree(const Resource& resource) override;

    Zo::Allocator::GeneralAllocator& GetHeap() { return pAllocator; }

    Zo::Allocator::GeneralAllocator pAllocator;

  private:
    GeneralResourceAllocator() : pAllocator(nullptr, 0, false, false, nullptr, nullptr) {}
};

} // namespace core
} // namespace qk
