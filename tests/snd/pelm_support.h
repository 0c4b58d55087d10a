// The registry's allocator in the sound tests: the host heap, counting what
// is live, and an optional failure for the next allocation.
#pragma once

#include "coreallocator/icoreallocator.h"
#include "pelm.h"

#include <cstdlib>

class CountingAllocator : public Zo::Allocator::ICoreAllocator {
  public:
    void* Alloc(u32 size, const char*, u32) override {
        if (m_FailNext) {
            m_FailNext = false;
            return nullptr;
        }
        m_Live++;
        return std::malloc(size ? size : 1);
    }
    void* Alloc(u32 size, const char* name, u32 flags, u32, u32) override { return Alloc(size, name, flags); }
    void Free(void* block, u32) override {
        if (!block) return;
        m_Live--;
        std::free(block);
    }
    int m_Live = 0;
    bool m_FailNext = false;
};

// Restarts the registry over the process's counting allocator.
inline CountingAllocator* PelmStart() {
    static CountingAllocator s_Alloc;
    Pelm::System::Restore();
    Pelm::System::SetAllocator(&s_Alloc);
    Pelm::System::Init();
    return &s_Alloc;
}
