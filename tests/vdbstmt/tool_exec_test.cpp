// vdb exec end to end: the command run on an image built from text, its
// rows, its saved image and its errors.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "vdbimage.h"

namespace {

// The rows are stored as 3, 1, 2, so the sorted outputs expected below cannot come from storage
// order.
const char* const kDesc = "table 'RACC' rows 8\n"
                          "  column 'DIRC' int 32\n"
                          "  column 'NAME' string 64\n"
                          "  row 3 \"Aa\"\n"
                          "  row 1 \"Bb\"\n"
                          "  row 2 \"Cc\"\n";

// A status of -1 means that the tool could not be started or did not exit normally.
struct ToolRun {
    int status;
    std::string out; // stdout and stderr
};

ToolRun RunTool(const std::string& args) {
    ToolRun r{-1, {}};
    // The line goes through the shell, so statements need their double quotes. Inside these the
    // shell leaves \x88 as four characters, and the tool itself turns them into the placeholder.
    FILE* p = popen((std::string(VDB_TOOL) + " " + args + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[256];
    // Reads to the end before pclose: closing the pipe early would lose output and could stop the
    // tool in mid-write.
    while (size_t n = fread(buf, 1, sizeof buf, p))
        r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// CTest runs the tests of this file at once, and other checkouts may run them
// too: each gets its own folder.
std::string OwnFolder() {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string dir = ::testing::TempDir() + "vdbexec_" + t->test_suite_name() + "_" + t->name() + "_" +
                            std::to_string(getpid()) + "/";
    std::filesystem::create_directories(dir);
    return dir;
}

class VdbExec : public ::testing::Test {
  protected:
    // Runs while the fixture is being built for a test, so OwnFolder finds a current test to name
    // the folder after. dir must stay declared before in and out, which are made from it.
    std::string dir = OwnFolder();
    std::string in = dir + "in.db", out = dir + "out.db";

    void TearDown() override { std::filesystem::remove_all(dir); }

    void SetUp() override {
        vdbtool::Database db;
        vdbtool::Bytes image;
        std::string err;
        ASSERT_TRUE(vdbtool::ParseText(kDesc, &db, &err)) << err;
        ASSERT_TRUE(vdbtool::BuildImage(db, &image, &err)) << err;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the tool opens it.
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
        std::remove(out.c_str());
    }
};

TEST_F(VdbExec, StatementsPrintTheirRowsOrFail) {
    // Arguments are given as words and converted to suit their placeholder: 0x1 becomes a number,
    // RACC a table reference. The cursor cases print whole rows, NAME included, even where the
    // select names DIRC alone.
    struct Case {
        const char* args; // after "exec IN"; placeholders as the game writes them
        int status;
        const char* out;
    } cases[] = {
        {R"("select 'NAME' into \x88 and 'DIRC' into \x80 from 'RACC' where 'DIRC' = \x82" 2)", 0,
         "\"Cc\" 2\n"},
        {R"("select 'DIRC' into \x84 from 'RACC' where 'NAME' = \x88" Aa)", 0, "3\n"},
        {R"("select count(*) into \x82 from 'RACC' where 'DIRC' > \x82" 0x1)", 0, "2\n"},
        {R"("declare \x8a cursor for select 'DIRC' from 'RACC' order by 'DIRC' desc")", 0,
         "3 \"Aa\"\n2 \"Cc\"\n1 \"Bb\"\n"},
        {R"("create \x8a cursor for select 'DIRC' from 'RACC' where 'DIRC' > 1 order by 'DIRC'")", 0,
         "2 \"Cc\"\n3 \"Aa\"\n"},
        {R"("use 'exec' declare \x8a cursor for select * from 'RACC' where 'NAME' = \x88" Bb)", 0,
         "1 \"Bb\"\n"},
        {R"("select 'DIRC' into \x82 from \x8c where 'DIRC' = 9" RACC)", 0, ""}, // no row: nothing printed
        {R"("selec 'DIRC' into \x82 from 'RACC'")", 1,
         "vdb: IN: statement failed: VDB_ERROR_BADARGUMENT (0x03)\n"},
        {R"("select 'DIRC' into \x82 from 'RACC' where 'DIRC' = \x82" two)", 1,
         "vdb: IN: argument 1 for \\x82: \"two\" does not fit\n"},
        {R"("select 'DIRC' into \x82 from 'RACC' where 'DIRC' = \x82")", 1,
         "vdb: IN: the statement asks for more arguments than given\n"},
        {R"("delete from 'RACC'" 5)", 1, "vdb: IN: 1 argument(s) left over\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = RunTool("exec " + in + " " + c.args);
        EXPECT_EQ(r.status, c.status);
        std::string want = c.out;
        // Error messages begin with the image's path, which differs from run to run; the IN in the
        // expected text is swapped for it and the colon stays.
        if (const size_t at = want.find("IN:"); at != std::string::npos) want.replace(at, 2, in);
        EXPECT_EQ(r.out, want);
    }
}

TEST_F(VdbExec, SavedImageHoldsTheChange) {
    ToolRun r =
        RunTool("exec " + in + R"( "update 'RACC' set 'NAME' = \x88 where 'DIRC' = \x82" Zed 1 -o )" + out);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    r = RunTool("verify " + out);
    EXPECT_EQ(r.status, 0) << r.out;
    // A separate run of the tool reads the new name back, so it must have come from the saved
    // file.
    r = RunTool("exec " + out + R"( "select 'NAME' into \x88 from 'RACC' where 'DIRC' = 1")");
    EXPECT_EQ(r.out, "\"Zed\"\n");
    // Without -o nothing is written.
    r = RunTool("exec " + in + R"( "delete from 'RACC'")");
    EXPECT_EQ(r.status, 0);
    r = RunTool("exec " + in + R"( "select count(*) into \x82 from 'RACC'")");
    // The delete succeeded in the tool's memory, yet a fresh run still finds all three rows in the
    // input image.
    EXPECT_EQ(r.out, "3\n");
}

} // namespace
