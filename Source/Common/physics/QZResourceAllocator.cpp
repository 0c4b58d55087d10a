// Middleware blocks from the game heaps.
#include "physics/QZResourceAllocator.h"

#include "Mem.h"

// Gives each non-empty entry of a middleware resource descriptor its own block from the heap
// m_heapId names, and frees those blocks one by one through the resource that carries them.
u32 QZResourceAllocator::AlignmentFlag(u32 alignment) {
    switch (alignment) {
    case 1:
        return 0;
    case 2:
    case 4:
    case 8:
    case 16:
        return MEM_FLAG_ALIGN16;
    case 32:
        return MEM_FLAG_ALIGN32;
    case 64:
        return MEM_FLAG_ALIGN64;
    case 128:
        return MEM_FLAG_ALIGN128;
    default:
        return MEM_FLAG_ALIGN256;
    }
}

qk::Resource QZResourceAllocator::DoAllocate(const qk::ResourceDescriptor& descriptor, const char*) {
    qk::Resource resource;
    for (u32 i = 0; i < qk::NUM_MEMORY_TYPES; ++i) {
        const qk::BaseResourceDescriptor& d = descriptor.m_baseResourceDescriptors[i];
        if (d.m_size != 0)
            resource.m_baseResources[i] =
                MemHAllocMem(m_heapId, d.m_size, 4 | AlignmentFlag(d.m_alignment), 0);
    }
    return resource;
}

void QZResourceAllocator::DoFree(const qk::Resource& resource) {
    // No descriptor is passed in here, so a null slot is the only sign that an entry has no block.
    for (u32 i = 0; i < qk::NUM_MEMORY_TYPES; ++i)
        if (resource.m_baseResources[i]) MemFree(resource.m_baseResources[i]);
}
