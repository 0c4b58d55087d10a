// What the chunk streams need around them in these tests: the engine's
// memory, system, file and resource modules over a disc folder of our own,
// and a double of the sound module (not built yet) that they call.
#include "Sound.h"
#include "terflib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// No "YORP" slot is registered in these tests.
StreamFile_t* SndYorpDerefrenceFileDesc(const char*) {
    return nullptr;
}

namespace {
std::string s_Root;

class Environment : public ::testing::Environment {
  public:
    void SetUp() override {
        char tmpl[] = "/tmp/snd-disc-XXXXXX";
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

std::string SndDiscRoot() {
    return s_Root;
}
