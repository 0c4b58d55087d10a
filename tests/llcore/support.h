// Shared by the llcore tests: recording heaps behind the allocator
// interface, and the fixture that brings the system module up.
#pragma once

#include "AllocManager/AllocManager.h"
#include "System.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

// Serves requests from malloc with the asked alignment and records them.
// Frees whatever is still held when it goes.
class RecordingHeap : public Zo::Allocator::ICoreAllocator {
  public:
    struct Call {
        u32 size, flags, align, alignOffset;
    };

    ~RecordingHeap() override;
    void* Alloc(u32 size, const char* name, u32 flags) override;
    void* Alloc(u32 size, const char* name, u32 flags, u32 align, u32 alignOffset = 0) override;
    void Free(void* block, u32 size = 0) override;

    bool Owns(const void* block) const { return m_Blocks.count(const_cast<void*>(block)) != 0; }
    size_t Live() const { return m_Blocks.size(); }

    std::vector<Call> calls;
    bool fail = false;

  private:
    std::map<void*, void*> m_Blocks; // block -> what malloc gave
};

// The two recording heaps every test allocates from, registered as the low
// and high heap of the heap registry.
RecordingHeap& TestLoHeap();
RecordingHeap& TestHiHeap();
void InstallTestHeaps();

// Test doubles of neighbouring modules.
void TestSetVideoModePAL(bool pal);
int TestFileCheckCalls();

// Containers and the system module up (one timer, no callbacks, one thread
// slot, as the start-up does) for the length of a test.
class SystemTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};
