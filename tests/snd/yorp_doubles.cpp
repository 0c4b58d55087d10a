// The event-stream tests' surroundings: the engine's file and resource
// modules over a disc folder of our own, and a double of the sound module
// (not built yet) whose stream slots "YORP00".."YORP03" name stream files.
#include "Sound.h"
#include "terflib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {
std::string s_Root;
StreamFile_t s_Slots[4];
std::function<void()> s_Hook;

class Environment : public ::testing::Environment {
  public:
    void SetUp() override {
        char tmpl[] = "/tmp/snd-yorp-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        s_Root = tmpl;
        ASSERT_TRUE(terf::HostInit(s_Root));
        StreamInit();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(s_Root, ec);
    }
};

const auto* s_Env = ::testing::AddGlobalTestEnvironment(new Environment);
} // namespace

// The hook runs as a queue call names its file: outside the engine lock.
StreamFile_t* SndYorpDerefrenceFileDesc(const char* pName) {
    if (s_Hook) s_Hook();
    u32 n = u32(pName[4] - '0') * 10 + u32(pName[5] - '0');
    return n < 4 ? &s_Slots[n] : nullptr;
}

StreamFile_t& TestYorpSlot(s32 n) {
    return s_Slots[n];
}

std::function<void()>& TestYorpHook() {
    return s_Hook;
}

std::string SndDiscRoot() {
    return s_Root;
}
