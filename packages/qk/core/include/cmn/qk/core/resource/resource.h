// The middleware's memory model: a class states its memory as a descriptor
// (up to four blocks, one per memory type), an allocator hands back a
// resource (four block pointers), and the class lays itself out inside it.
#pragma once

#include "types.h"

namespace qk {

// Memory types 0 to 3; every class of the middleware uses type 0 only.
// Types 1 and 3 are the disposable ones.
enum : u32 { NUM_MEMORY_TYPES = 4 };

// Offset o rounded up to alignment a (a power of two; 0 and 1 leave it).
constexpr u32 AlignOffset(u32 o, u32 a) {
    return a > 1 ? (o + a - 1) & ~(a - 1) : o;
}

class BaseResourceDescriptor {
  public:
    BaseResourceDescriptor() : m_size(0), m_alignment(1) {}
    BaseResourceDescriptor(u32 size, u32 alignment) : m_size(size), m_alignment(alignment) {}

    u32 m_size; // 0: no block
    u32 m_alignment;
};

class BaseResourceDescriptors {
  public:
    BaseResourceDescriptor m_baseResourceDescriptors[NUM_MEMORY_TYPES];
};

class ResourceDescriptor : public BaseResourceDescriptors {
  public:
    ResourceDescriptor() = default;
    // Block 0 only.
    ResourceDescriptor(u32 size, u32 alignment) { m_baseResourceDescriptors[0] = {size, alignment}; }
};

class BaseResources {
  public:
    void* m_baseResources[NUM_MEMORY_TYPES];
};

class Resource : public BaseResources {
  public:
    Resource() : BaseResources{{nullptr, nullptr, nullptr, nullptr}} {}
    // Block 0 only: how a class hands a sub-object its memory.
    explicit Resource(void* block) : BaseResources{{block, nullptr, nullptr, nullptr}} {}

    void* GetBlock(u32 type = 0) const { return m_baseResources[type]; }
};

} // namespace qk
