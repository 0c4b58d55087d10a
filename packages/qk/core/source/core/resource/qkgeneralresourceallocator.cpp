// The general resource allocator: a heap confined to the block it lives in.
#include <new>

#include "qk/core/resource/qkgeneralresourceallocator.h"

namespace qk {
namespace core {

namespace {

// The allocator object sits at the start of a block supplied by the caller, and its heap takes the
// space behind it. GetResourceDescriptor tells how big that block must be, Initialize builds
// object and heap in it, and DoAllocate and DoFree then work on that heap until Release. Pass the
// same capacity to the first two, since both derive the heap's offset from its alignment.
constexpr u32 kObjectSize = u32(sizeof(GeneralResourceAllocator));

} // namespace

ResourceDescriptor
GeneralResourceAllocator::GetResourceDescriptor(const ResourceDescriptor& resourcesRequired) {
    ResourceDescriptor merged = resourcesRequired;
    const u32 a = resourcesRequired.m_baseResourceDescriptors[0].m_alignment;
    ResourceDescriptor own;
    own.m_baseResourceDescriptors[0] = BaseResourceDescriptor(AlignOffset(kObjectSize, a), a);
    for (u32 i = 0; i < NUM_MEMORY_TYPES; ++i) {
        BaseResourceDescriptor& m = merged.m_baseResourceDescriptors[i];
        const BaseResourceDescriptor& o = own.m_baseResourceDescriptors[i];
        // With an object of 100 bytes, alignment 16 and 1000 bytes required, this gives 1008 + 112
        // = 1120.
        m.m_size = AlignOffset(m.m_size, o.m_alignment) + o.m_size;
        if (o.m_alignment > m.m_alignment) m.m_alignment = o.m_alignment;
    }
    return merged;
}

GeneralResourceAllocator*
GeneralResourceAllocator::Initialize(const Resource& resource,
                                     const ResourceDescriptor& heapCapacityRequired) {
    u8* p = static_cast<u8*>(resource.m_baseResources[0]);
    if (!p) return nullptr;
    GeneralResourceAllocator* self = new (p) GeneralResourceAllocator;
    const BaseResourceDescriptor& capacity = heapCapacityRequired.m_baseResourceDescriptors[0];
    // The heap stays inside the block: it may not ask the system for more.
    self->pAllocator.SetOption(Zo::Allocator::GeneralAllocator::kOptionEnableSystemAlloc, 0);
    self->pAllocator.Init(p + AlignOffset(kObjectSize, capacity.m_alignment), capacity.m_size, false, false,
                          nullptr, nullptr);
    return self;
}

void GeneralResourceAllocator::Release() {
    // Only the destructor runs; the block itself still belongs to whoever passed it to Initialize.
    this->~GeneralResourceAllocator();
}

Resource GeneralResourceAllocator::DoAllocate(const ResourceDescriptor& descriptor, const char*) {
    Resource resource;
    for (u32 i = 0; i < NUM_MEMORY_TYPES; ++i) {
        const BaseResourceDescriptor& d = descriptor.m_baseResourceDescriptors[i];
        if (d.m_size == 0) continue;
        // Types 1 and 3 are the disposable ones that DoFreeDisposable can release ahead of the
        // rest, so they alone carry the high flag.
        const u32 flags = (i == 1 || i == 3) ? u32(Zo::Allocator::GeneralAllocator::kAllocationFlagHigh) : 0u;
        resource.m_baseResources[i] = pAllocator.MallocAligned(d.m_size, d.m_alignment, 0, flags);
        if (!resource.m_baseResources[i]) {
            // All or nothing: if type 2 fails, the blocks already taken for types 0 and 1 go back
            // and the caller sees an empty resource.
            DoFree(resource);
            return Resource();
        }
    }
    return resource;
}

void GeneralResourceAllocator::DoFree(const Resource& resource) {
    // Frees in the reverse of the allocation order; testing before the decrement lets the unsigned
    // index reach 0 without wrapping.
    for (u32 i = NUM_MEMORY_TYPES; i-- > 0;)
        if (resource.m_baseResources[i]) pAllocator.Free(resource.m_baseResources[i]);
}

} // namespace core
} // namespace qk
