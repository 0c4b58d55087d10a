// The engine under every game-flow test: the host heaps, the disc's files,
// then the main group started on the built disc as start-up starts it (the
// game database loaded by its module), tracing the flow.
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "nand.h"
#include "nflowman/gsflowman.h"
#include "terflib.h"

namespace gf {

std::vector<std::string>& Trace() {
    static std::vector<std::string> s_trace;
    return s_trace;
}

std::vector<std::string> TraceOf(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : Trace())
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

const std::string& SaveDir() {
    static std::string s_dir = [] {
        std::string t = testing::TempDir() + "/gameflow_save_XXXXXX";
        return std::string(mkdtemp(t.data()));
    }();
    return s_dir;
}

} // namespace gf

namespace {

void Record(const char* line) {
    gf::Trace().push_back(line);
}

class Engine : public testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(terf::HostInit(GAME_DISC_DIR));
        ASSERT_TRUE(NANDHostSetRoot(gf::SaveDir().c_str()));
        GSFlowSetTrace(Record);
        flowManager.Init();
        ASSERT_EQ(flowManager.StartGroup(FLOW_GROUP_MAIN, -1), 1);
    }
    void TearDown() override {
        for (s32 id = FLOW_GROUP_COUNT - 1; id >= 0; id--)
            if (flowManager.IsGroupStarted(id)) flowManager.StopGroup(id);
        flowManager.Shutdown();
        GSFlowSetTrace(nullptr);
        std::filesystem::remove_all(gf::SaveDir());
    }
};

const testing::Environment* const s_engine = testing::AddGlobalTestEnvironment(new Engine);

} // namespace
