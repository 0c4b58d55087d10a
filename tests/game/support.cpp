/*
 * Brings up what the game tests run on: the host, the sort and maths modules and the sample
 * database. GameDb raises the host, resets the doubles and starts the database before a test, and
 * stops the database after it. In between, tests change data through Exec or LoadText and read it
 * back through Int, Count and Entries.
 */
#include "support.h"
#include "sampledb.h"

#include "Maths.h"
#include "Matrix.h"
#include "Sort.h"
#include "VDbExt.h"
#include "VDbIO.h"
#include "mkdisclib.h"
#include "terflib.h"

namespace gametest {

std::string DiscDir() {
    return GAME_DISC_DIR;
}

std::string DataDir() {
    return GAME_DATA_DIR;
}

void HostUp(const std::string& discRoot) {
    ASSERT_TRUE(terf::HostInit(discRoot));
    // The host is initialised on every call, but the modules below are started once per process.
    // The matrix stack is created before it is made current.
    static bool s_bUp = false;
    if (!s_bUp) {
        SortInit();
        MathInit();
        MatInit(2);
        MatNewStack(0, 16);
        MatSetStack(0);
        s_bUp = true;
    }
}

const vdbtool::Database& SampleGame() {
    static vdbtool::Database s_game;
    static bool s_bRead = false;
    // Read from disk on the first call and then shared by all callers.
    if (!s_bRead) {
        std::vector<vdbtool::Database> modes;
        std::string err;
        EXPECT_TRUE(mkdisc::ReadData(DataDir(), &s_game, &modes, &err)) << err;
        s_bRead = true;
    }
    return s_game;
}

void GameDb::SetUp() {
    HostUp(DiscDir());
    doubles::Reset();
    ASSERT_EQ(StartSampleDb(), VDB_ERROR_NONE);
    // As the database module's start: nobody is anybody's friend yet.
    Exec("update 'PMRC' set 'IAMT' = -1\n");
}

void GameDb::TearDown() {
    StopSampleDb();
}

void GameDb::LoadText(const std::string& text) {
    vdbtool::Database desc;
    std::string err;
    ASSERT_TRUE(vdbtool::ParseText(text, &desc, &err)) << err;
    vdbtool::Bytes image;
    ASSERT_TRUE(vdbtool::BuildImage(desc, &image, &err)) << err;
    ASSERT_EQ(VDbExtLoadFromMemory(DB_GAME, image.data(), u32(image.size()), VDB_LOADTYPE_REPLACE),
              VDB_ERROR_NONE);
}

s32 GameDb::Int(const char* statement, s32 arg) {
    s32 value = -99;
    VDbCompilePerformOp(nullptr, statement, &value, arg);
    return value;
}

u32 GameDb::Count(u32 table) {
    u16 rows = 0;
    // A row count is 16 bits wide, so this value can't be mistaken for one, nor a failure for an
    // empty table.
    if (VDbTblGetCount(DB_GAME, table, nullptr, &rows) != VDB_ERROR_NONE) return 0xFFFFFFFF;
    return rows;
}

void GameDb::Exec(const char* statement) {
    ASSERT_EQ(VDbCompilePerformOp(nullptr, statement), VDB_ERROR_NONE) << statement;
}

std::vector<GameDb::Entry> GameDb::Entries() {
    std::vector<Entry> out;
    VDbExprCursor_t cursor = {};
    VDbCompilePerformOp(
        nullptr, "declare \x8a cursor for select 'DIRC' and 'DILP' and 'IAMT' and 'NTSC' from 'PMRC'\n",
        &cursor);
    // Each fetch moves the cursor on by one row. Any status other than success ends the list,
    // whether the rows ran out or the fetch failed.
    for (;;) {
        Entry e = {};
        // This column is fetched into a byte-sized variable and widened afterwards.
        s8 skin = 0;
        if (VDbCompilePerformOp(nullptr,
                                "fetch from \x8a 'DIRC' into \x82 and 'DILP' into \x82 and 'IAMT' into \x82 "
                                "and 'NTSC' into \x80\n",
                                &cursor, &e.car, &e.player, &e.mate, &skin) != VDB_ERROR_NONE)
            break;
        e.skin = skin;
        out.push_back(e);
    }
    VDbSQLDestroyCursor(&cursor);
    return out;
}

} // namespace gametest
