// A resource allocator over the C heap for tests that load archives without
// the game heaps; counts the blocks it has out.
#pragma once

#include <cstdlib>

#include "qk/core/resource/resourceallocator.h"

class MallocResourceAllocator : public qk::IResourceAllocator {
  public:
    qk::Resource DoAllocate(const qk::ResourceDescriptor& d, const char*) override {
        qk::Resource r;
        for (u32 t = 0; t < qk::NUM_MEMORY_TYPES; ++t) {
            const qk::BaseResourceDescriptor& b = d.m_baseResourceDescriptors[t];
            if (!b.m_size) continue;
            const u32 align = b.m_alignment < 16 ? 16 : b.m_alignment;
            r.m_baseResources[t] = std::aligned_alloc(align, (u64(b.m_size) + align - 1) / align * align);
            live += r.m_baseResources[t] != nullptr;
        }
        return r;
    }
    void DoFree(const qk::Resource& r) override {
        for (void* p : r.m_baseResources)
            if (p) {
                std::free(p);
                --live;
            }
    }
    int live = 0;
};
