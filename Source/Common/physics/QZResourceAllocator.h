// The middleware's resource allocator over a game heap: every block of a
// descriptor comes from the heap its id names, with the middleware's
// alignment turned into the heap's alignment flag.
#pragma once

#include "qk/core/resource/resourceallocator.h"

class QZResourceAllocator : public qk::IResourceAllocator {
  public:
    explicit QZResourceAllocator(u32 heapId) : m_heapId(heapId) {}
    ~QZResourceAllocator() override {}

    // The heap flag for a middleware alignment: 0 for 1, 0x10 up to 16,
    // 0x20/0x40/0x80 for 32/64/128, 0x100 for anything else.
    static u32 AlignmentFlag(u32 alignment);

    // One heap block per non-empty entry; a block the heap cannot give stays
    // null and the other entries are still tried.
    qk::Resource DoAllocate(const qk::ResourceDescriptor& descriptor, const char* name) override;
    void DoFree(const qk::Resource& resource) override;

    u32 GetHeapId() const { return m_heapId; }

    u32 m_heapId;
};
