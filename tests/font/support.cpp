/*
 * Makes a temporary disc root before the tests run and deletes it after them; each fixture starts
 * the font system and shuts it down.
 */
#include <cstdlib>
#include <filesystem>

#include "fonttest.h"
#include "terflib.h"

namespace {

std::string s_Root;

class Environment : public ::testing::Environment {
  public:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this must be a writable array.
        char tmpl[] = "/tmp/font-disc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        s_Root = tmpl;
        ASSERT_TRUE(terf::HostInit(s_Root));
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(s_Root, ec);
    }
};

const auto* s_Env = ::testing::AddGlobalTestEnvironment(new Environment);

} // namespace

std::string FontDiscRoot() {
    return s_Root;
}

void FontTest::SetUp() {
    FontInitParms_t p{10, 1, 1, 640, 480};
    ASSERT_EQ(FontInit(&p), 0u);
}

void FontTest::TearDown() {
    // Removing the head font moves the list on, until it is empty.
    while (_FontState.pFontList)
        FontRemoveFont(_FontState.pFontList->FontNum);
    FontShutdown();
}
