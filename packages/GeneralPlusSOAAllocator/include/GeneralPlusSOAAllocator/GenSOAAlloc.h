// Heap allocator: small-block pools in front of a general allocator.
#pragma once

#include "coreallocator/icoreallocator.h"

namespace Zo {
namespace KQ {

class GenSOAAlloc : public Zo::Allocator::ICoreAllocator {
public:
    // Frees the block if this heap owns it; false (and nothing done) otherwise.
    bool FreeSafe(void* block, u32 size);
};

} // namespace KQ
} // namespace Zo
