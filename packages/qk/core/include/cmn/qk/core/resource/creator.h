// Creating middleware objects through an allocator, and the shared holder in
// which a created object can be handed over with a reference count.
#pragma once

#include <new>

#include "qk/core/resource/resourceallocator.h"

namespace qk {

template <typename T> class AllocatedResource {
  public:
    T* m_ptr; // null when Initialize failed (the memory is already given back)
    Resource m_resource;
    ResourceDescriptor m_resourceDescriptor;
    IResourceAllocator* m_allocator;
};

template <typename T> class Creator {
  public:
    explicit Creator(IResourceAllocator* allocator) : m_allocator(allocator) {}

    // Descriptor for the limits, memory from the allocator, then Initialize.
    template <typename... Limits> AllocatedResource<T> New(const Limits&... limits) {
        AllocatedResource<T> result;
        result.m_resourceDescriptor = T::GetResourceDescriptor(limits...);
        result.m_resource = m_allocator->DoAllocate(result.m_resourceDescriptor, nullptr);
        result.m_ptr = T::Initialize(result.m_resource, limits...);
        result.m_allocator = m_allocator;
        if (!result.m_ptr) m_allocator->DoFree(result.m_resource);
        return result;
    }

    IResourceAllocator* m_allocator;
};

template <typename T> class SharedResourceRefCountImpl {
  public:
    // One block of the holder's size, alignment 1, whatever T is.
    static ResourceDescriptor GetResourceDescriptor() {
        return ResourceDescriptor(u32(sizeof(SharedResourceRefCountImpl)), 1);
    }

    // A holder with count 1 for a created object, from the object's own
    // allocator; null when that allocator gives no block (the object stays
    // the caller's).
    static SharedResourceRefCountImpl* Create(const AllocatedResource<T>& object) {
        IResourceAllocator* allocator = object.m_allocator;
        const Resource block = allocator->DoAllocate(GetResourceDescriptor(), nullptr);
        if (!block.m_baseResources[0]) return nullptr;
        auto* holder = new (block.m_baseResources[0]) SharedResourceRefCountImpl;
        holder->m_count = 1;
        holder->m_objectPtr = object.m_ptr;
        holder->m_objectResource = object.m_resource;
        holder->m_objectResourceDescriptor = object.m_resourceDescriptor;
        holder->m_allocator = allocator;
        return holder;
    }

    void AddReference() { ++m_count; }

    // The last reference releases the object, frees its memory, then the holder.
    void RemoveReference() {
        if (--m_count != 0) return;
        IResourceAllocator* allocator = m_allocator;
        if (m_objectPtr) m_objectPtr->Release();
        allocator->DoFree(m_objectResource);
        allocator->DoFree(Resource(this));
    }

    u32 m_count;
    T* m_objectPtr;
    Resource m_objectResource;
    ResourceDescriptor m_objectResourceDescriptor;
    IResourceAllocator* m_allocator;
};

} // namespace qk
