// The allocator interface's shared members, the default-allocator registry
// and the system allocator.
#include "qk/core/memory/qkmemory.h"
#include "qk/core/resource/resourceallocator.h"

namespace qk {

// The single-block Alloc and Free calls are turned into descriptors and resources that use block
// 0, so a derived allocator only has to supply DoAllocate and DoFree. The registry hands out one
// shared default pointer, and its fallback takes each block from the aligned memory hooks.
void* IResourceAllocator::Alloc(u32 size, const char* name, u32) {
    return DoAllocate(ResourceDescriptor(size, 1), name).m_baseResources[0];
}

void* IResourceAllocator::Alloc(u32 size, const char* name, u32, u32 align, u32) {
    return DoAllocate(ResourceDescriptor(size, align), name).m_baseResources[0];
}

void IResourceAllocator::Free(void* block, u32) {
    DoFree(Resource(block));
}

// The two blocks move into a temporary resource so that one DoFree releases them alone. With the
// caller's entries nulled, a later DoFree of that resource does not free them twice.
void IResourceAllocator::DoFreeDisposable(Resource& resource) {
    Resource disposable;
    disposable.m_baseResources[1] = resource.m_baseResources[1];
    disposable.m_baseResources[3] = resource.m_baseResources[3];
    resource.m_baseResources[1] = nullptr;
    resource.m_baseResources[3] = nullptr;
    DoFree(disposable);
}

IResourceAllocator* ResourceAllocatorRegistry::s_defaultAllocator = nullptr;

IResourceAllocator* ResourceAllocatorRegistry::GetDefaultAllocator() {
    static SystemAllocatorGeneric defaultSystemAllocator;
    // A default set before the first call stays the default.
    static const bool fellBack = [] {
        // Runs once, on the first call. A null set as default after that is returned as null,
        // because the fallback is not tried again.
        if (s_defaultAllocator) return false;
        s_defaultAllocator = &defaultSystemAllocator;
        return true;
    }();
    (void)fellBack;
    return s_defaultAllocator;
}

Resource SystemAllocatorGeneric::DoAllocate(const ResourceDescriptor& descriptor, const char*) {
    Resource resource;
    for (u32 i = 0; i < NUM_MEMORY_TYPES; ++i) {
        const BaseResourceDescriptor& block = descriptor.m_baseResourceDescriptors[i];
        // A type of size 0 gets no block and its entry stays as Resource initialised it.
        if (block.m_size != 0)
            resource.m_baseResources[i] =
                qkMemoryAlignedFunctions.qkMallocAligned(block.m_size, block.m_alignment);
    }
    return resource;
}

void SystemAllocatorGeneric::DoFree(const Resource& resource) {
    for (u32 i = 0; i < NUM_MEMORY_TYPES; ++i)
        qkMemoryAlignedFunctions.qkFreeAligned(resource.m_baseResources[i]);
}

} // namespace qk
