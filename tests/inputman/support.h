// A controller manager over the scripted host layer, stepped field by field.
#pragma once

#include "InputMan/InputMan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Blocks from the C library; a flag refuses every request.
class MallocHeap : public Zo::Allocator::ICoreAllocator {
  public:
    void* Alloc(u32 size, const char* name, u32 flags) override { return Alloc(size, name, flags, 16, 0); }
    void* Alloc(u32 size, const char*, u32, u32 align, u32) override;
    void Free(void* block, u32) override;
    bool fail = false;
    s32 live = 0;
};

class ManagerTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Loads a script (must parse) and initialises the manager.
    void Start(const std::string& script);
    // One field step and one poll.
    void Frame();
    void Frames(u32 n) {
        for (u32 i = 0; i < n; i++)
            Frame();
    }
    Zo::Input::Controller& C(u32 i) { return man->mController[i]; }

    MallocHeap heap;
    Zo::Input::InputMan* man = nullptr;
};
