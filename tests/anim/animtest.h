// Fixtures of the animation tests: files made by the mkanim writer, an
// engine brought up over a disc folder for resource loads, and blocks that
// keep a file at a 16-byte aligned address as a load would.
#pragma once

#include "Anim.h"
#include "Char.h"
#include "mkanim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using mkanim::Bytes;

inline Bytes MakeAnim(const std::string& text) {
    mkanim::File f;
    Bytes out;
    std::string why;
    EXPECT_TRUE(mkanim::Parse(text, &f, &why)) << why;
    EXPECT_TRUE(mkanim::Build(f, &out, &why)) << why;
    return out;
}

inline AnimFileFormat_t* AsFile(Bytes& b) {
    return reinterpret_cast<AnimFileFormat_t*>(b.data());
}

// Sets up a resource file of the given blocks on the disc and returns it open.
void* OpenAnimResources(const std::string& name, const std::vector<Bytes>& blocks);
// Starts the engine's heaps and the disc once.
void AnimTestEnvUp();

// Three joints, two states, three sequences, four compressed frames.
extern const char* kThreeJoints;

// Records the user opcodes the sequence interpreter hands out.
struct OpcodeLog {
    std::vector<u16> ops;
    std::vector<u32> states;
    std::vector<void*> data;
};
extern OpcodeLog g_OpcodeLog;
u8 RecordOpcode(void* pUserData, u16 op, u32 state);
u8 RecordSkip(void* pUserData, u16 op, u32 state);

