// What the chunk streams need around them in these tests: the engine's
// memory and system modules, and a double of the sound module (not built
// yet) that they call.
#include "AllocManager/AllocManager.h"
#include "DS.h"
#include "Sound.h"
#include "System.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>

// No "YORP" slot is registered in these tests.
StreamFile_t* SndYorpDerefrenceFileDesc(const char*) {
    return nullptr;
}

namespace {
// Both heaps: malloc with the asked alignment.
class TestHeap : public Zo::Allocator::ICoreAllocator {
  public:
    void* Alloc(u32 size, const char* name, u32 flags) override { return Alloc(size, name, flags, 0, 0); }
    void* Alloc(u32 size, const char*, u32, u32 align, u32 alignOffset) override {
        uptr a = align ? align : 16;
        u8* raw = static_cast<u8*>(std::malloc(size + a + alignOffset + 16));
        uptr block = ((uptr(raw) + alignOffset + a - 1) / a * a) - alignOffset;
        if (block < uptr(raw)) block += a;
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Blocks[reinterpret_cast<void*>(block)] = raw;
        return reinterpret_cast<void*>(block);
    }
    void Free(void* block, u32) override {
        std::lock_guard<std::mutex> lock(m_Lock);
        auto it = m_Blocks.find(block);
        if (it == m_Blocks.end()) return;
        std::free(it->second);
        m_Blocks.erase(it);
    }

  private:
    std::mutex m_Lock;
    std::map<void*, void*> m_Blocks;
};

class Environment : public ::testing::Environment {
  public:
    void SetUp() override {
        static TestHeap* heap = new TestHeap;
        using Zo::KQ::AllocManagerC;
        AllocManagerC::GetInstance()->Init(heap, AllocManagerC::kCoreAllocatorGeneral, heap,
                                           AllocManagerC::kCoreAllocatorGeneral);
        OSInit();
        DSInit();
        SysInitParms_t sys = {1, 0, 1, 0, {0}};
        ASSERT_EQ(SysInit(&sys), 0u);
        StreamInit();
    }
};

const auto* s_Env = ::testing::AddGlobalTestEnvironment(new Environment);
} // namespace
