/*
 * Gives the animation tests a scratch disc folder, resource containers inside it, opcode recorders
 * and a small animation description. The folder is created by the first AnimTestEnvUp call, shared
 * through s_Root for the whole process, and removed by a global environment after the last test.
 * OpenAnimResources packs byte blocks into one container there and opens it by name. The recorders
 * append to g_OpcodeLog, which nothing here empties.
 */
#include "animtest.h"
#include "FileIO.h"
#include "Resource.h"
#include "TMRender.h"
#include "terflib.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
std::string s_Root;
class Environment : public ::testing::Environment {
  public:
    void TearDown() override {
        // An empty root means no folder was made. The error_code form keeps a failed removal from
        // throwing during teardown.
        if (s_Root.empty()) return;
        std::error_code ec;
        fs::remove_all(s_Root, ec);
    }
};
// Registered during static initialisation, before main runs the tests; googletest takes ownership
// of the object.
const auto* s_Env = ::testing::AddGlobalTestEnvironment(new Environment);
} // namespace

void AnimTestEnvUp() {
    if (!s_Root.empty()) return;
    char tmpl[] = "/tmp/anim-disc-XXXXXX";
    // An ASSERT leaves only this function, not the test that called it. If no folder could be
    // made, s_Root stays empty and the next call tries again.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    s_Root = tmpl;
    ASSERT_TRUE(terf::HostInit(s_Root));
}

void* OpenAnimResources(const std::string& name, const std::vector<Bytes>& blocks) {
    AnimTestEnvUp();
    std::vector<terf::Entry> entries;
    for (const Bytes& b : blocks) {
        terf::Entry e;
        std::string why;
        EXPECT_TRUE(terf::MakeEntry("", b, 0, &e, &why)) << why;
        entries.push_back(e);
    }
    terf::Bytes out;
    std::string why;
    EXPECT_TRUE(terf::Build(entries, terf::PackOptions{}, &out, &why)) << why;
    std::ofstream f(fs::path(s_Root) / name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    // Closing flushes the container to disk before it is opened again by name.
    f.close();
    void* r = ResOpenDevice(name.c_str(), FILE_DEVICE_DEFAULT);
    EXPECT_NE(r, nullptr);
    return r;
}

OpcodeLog g_OpcodeLog;
u8 RecordOpcode(void* pUserData, u16 op, u32 state) {
    g_OpcodeLog.ops.push_back(op);
    g_OpcodeLog.states.push_back(state);
    g_OpcodeLog.data.push_back(pUserData);
    return 0;
}
u8 RecordSkip(void*, u16 op, u32) {
    // The low bit marks a skipped opcode. The states and data lists get no entry, so their indices
    // match those of ops only while nothing has been skipped.
    g_OpcodeLog.ops.push_back(u16(op | 0x0001));
    return 0;
}

const char* kThreeJoints = R"(anim
model 0
filenum 1
joints 3
mirror 0 2 1
compressed 12
state 1
anim 0
anim 1
trans 0x8001 2 0xFFFF 0 0xFFFF plugin trans 1 4 0.5 1 2
state 2
anim 2
seq 32 0 : 0 1 2 3 0x8001
seq 16 0 : 0x8002 3 2 0x8003 1 0x8000
seq 24 4 : 1 0xC000 2 0xD001 0x0042 3 0 0x8001
frame hip 0 root 0 0 0 : 0 0 0 1000 2000 3000 -4000 -5000 -6000
frame hip 256 root 4096 0 0 : 8000 -8000 16000 1200 2400 3600 -4800 -6000 -7200
frame hip 512 root 8192 0 2048 ext 0x88 : 16000 -16000 32000 1400 2800 4200 -5600 -7000 -8400
frame hip -256 root -4096 4096 0 : -16000 16000 -32000 800 1600 2400 -3200 -4000 -4800
)";
