// The allocator interface of the middleware, its default-allocator registry
// and the system allocator the registry falls back on.
#pragma once

#include "coreallocator/icoreallocator.h"
#include "qk/core/memory/heapobject.h"
#include "qk/core/resource/resource.h"

namespace qk {

class IResourceAllocator : public Zo::Allocator::ICoreAllocator {
  public:
    ~IResourceAllocator() override {}

    // Block 0 = {size, 1}; flags ignored.
    void* Alloc(u32 size, const char* name, u32 flags) override;
    // Block 0 = {size, align}; flags and alignment offset ignored.
    void* Alloc(u32 size, const char* name, u32 flags, u32 align, u32 alignOffset = 0) override;
    // Frees {block, null, null, null}; size ignored.
    void Free(void* block, u32 size = 0) override;

    virtual Resource DoAllocate(const ResourceDescriptor& descriptor, const char* name) = 0;
    virtual void DoFree(const Resource& resource) = 0;
    // Frees the disposable types 1 and 3, nulling them in the caller's resource.
    virtual void DoFreeDisposable(Resource& resource);
};

class ResourceAllocatorRegistry {
  public:
    // The first call falls back on the system allocator unless a default was
    // set before it.
    static IResourceAllocator* GetDefaultAllocator();
    static void SetDefaultAllocator(IResourceAllocator* allocator) { s_defaultAllocator = allocator; }

    static IResourceAllocator* s_defaultAllocator;
};

// Every block through the aligned memory hooks (the C library).
class SystemAllocatorGeneric : public IResourceAllocator, public HeapObject {
  public:
    ~SystemAllocatorGeneric() override {}

    Resource DoAllocate(const ResourceDescriptor& descriptor, const char* name) override;
    void DoFree(const Resource& resource) override;
};

} // namespace qk
