// The game database routines against the sample database and small fixtures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "db/dbconst.h"
#include "db/dbuserfile.h"
#include "input/rumble.h"
#include "mkdisclib.h"
#include "season/SeasonSchedule.h"
#include "championship/championship.h"
#include "support.h"
#include "terflib.h"

namespace {

using doubles::g;
using gametest::GameDb;

// The same four letters reach the code in two orders. DbUtilRefFromCode puts the first character
// in the highest byte, so TSNC is 0x54534E43; DbUtilRefFromStoredName puts the first in the lowest
// byte, so the stored name CNST gives the same number.
TEST(DbRefs, BothByteOrders) {
    struct Case {
        const char* stored;
        u32 ref;
    };
    // Short names leave the high bytes 0: AB is 0x41 plus 0x42 shifted by 8, or 0x4241. Characters
    // after the fourth are ignored, so ABCDE gives the same as ABCD.
    const Case cases[] = {
        {"CNST", DbUtilRefFromCode("TSNC")},
        {"GINF", DbUtilRefFromCode("FNIG")},
        {"AB", 0x00004241},
        {"", 0},
        {"ABCDE", DbUtilRefFromCode("DCBA")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DbUtilRefFromStoredName(c.stored), c.ref) << c.stored;
    EXPECT_EQ(DbUtilRefFromCode("TSNC"), 0x54534E43u);
    EXPECT_EQ(DbUtilRefFromCode("KCRT"), 0x4B435254u);
    EXPECT_EQ(mkdisc::RefFromStoredName("CNST"), DbUtilRefFromCode("TSNC"));
}

class DbUtil : public GameDb {};

TEST_F(DbUtil, PrimaryDatabaseHoldsEverySampleTable) {
    u32 tables = 0;
    ASSERT_EQ(VDbTblEnum(DB_GAME, nullptr, &tables), VDB_ERROR_NONE);
    EXPECT_EQ(tables, gametest::SampleGame().tables.size());
    EXPECT_EQ(Count(DbUtilRefFromCode("RVRD")), 32u); // 28 racers and the 4 custom cars' drivers
}

TEST_F(DbUtil, ConstantsBufferFollowsTheDataFiles) {
    std::vector<u32> values;
    std::vector<bool> isFloat;
    std::string err;
    // The expected values come from the disc tool's reading of the description, so the run-time
    // order of tables, rows and columns is checked against a separate calculation.
    ASSERT_TRUE(mkdisc::ConstantsLayout(gametest::SampleGame(), &values, &isFloat, &err)) << err;
    DBCInit();
    ASSERT_NE(DBC_Buffer, nullptr);
    ASSERT_EQ(DBCGetValueCount(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(DBC_Buffer[i], values[i]) << "value " << i;
    f32 threshold;
    // Each slot is a u32 and a float is kept there as its bit pattern, so the bytes are copied; a
    // plain conversion would turn 0.35 into a number above a thousand million.
    std::memcpy(&threshold, &DBC_Buffer[30], 4);
    EXPECT_FLOAT_EQ(threshold, 0.35f);
    // A refresh keeps the allocation and writes from the start.
    u32* before = DBC_Buffer;
    // The count staying the same shows that a refresh overwrites the values; appending would
    // double it.
    DBCRefresh();
    EXPECT_EQ(DBC_Buffer, before);
    EXPECT_EQ(DBCGetValueCount(), values.size());
    DBCShutdown();
    EXPECT_EQ(DBC_Buffer, nullptr);
}

// Constants tables of a crafted database: the buffer stops at 176 values, and
// a name column wider than the 8-byte buffer is not walked.
TEST_F(DbUtil, ConstantsBufferBounds) {
    std::string text =
        "table 'TSNC' rows 4\n  column 'MANT' string 56\n  column 'BDRO' string 56\n"
        "  row \"BIGA\" \"\"\n  row \"BIGB\" \"\"\n"
        "table 'AGIB' rows 100\n  column 'ONEV' int 32\n  column 'TWOV' float\n  column 'TEXT' string 64\n";
    // AGIB offers 100 rows of two numbers, 200 values, as the string column is skipped. The limit
    // of 176 is reached after 88 rows, leaving no room for BGIB. Slot 2 holding 1 confirms two
    // values a row.
    for (int i = 0; i < 100; ++i)
        text += "  row " + std::to_string(i) + " 1.5 \"x\"\n";
    text += "table 'BGIB' rows 10\n  column 'ONEV' int 32\n";
    for (int i = 0; i < 10; ++i)
        text += "  row 7\n";
    LoadText(text);
    DBCInit();
    EXPECT_EQ(DBCGetValueCount(), 176u);
    EXPECT_EQ(DBC_Buffer[0], 0u);
    EXPECT_EQ(DBC_Buffer[2], 1u);
    DBCShutdown();

    LoadText(
        "table 'TSNC' rows 4\n  column 'MANT' string 64\n  column 'BDRO' string 56\n  row \"BIGA\" \"\"\n"
        "table 'AGIB' rows 4\n  column 'ONEV' int 32\n  row 5\n");
    // No names are read from the wide column, so the buffer ends up with no values even though
    // AGIB has a row.
    u32 tables[4], orders[4];
    EXPECT_EQ(_GetTableAndOrderList(tables, orders, 4), 0u);
    DBCInit();
    EXPECT_EQ(DBCGetValueCount(), 0u);
    DBCShutdown();
}

TEST_F(DbUtil, SecondaryDatabaseBringsTheCredits) {
    // Count answers 0xFFFFFFFF for a table that does not exist, which keeps it apart from an empty
    // one.
    EXPECT_EQ(Count(DbUtilRefFromCode("SDRC")), 0xFFFFFFFFu); // not in the shipped database
    ASSERT_EQ(DbUtilLoadSecondaryDB(0), VDB_ERROR_NONE);
    EXPECT_EQ(Count(DbUtilRefFromCode("SDRC")), 17u);
    char line[49] = {};
    ASSERT_EQ(
        VDbCompilePerformOp(nullptr, "select 'L1RC' into \x88 from 'SDRC' where 'ROID' = \x82\n", line, 0),
        VDB_ERROR_NONE);
    EXPECT_STREQ(line, "TORVIK RACING");
    // Loading it again replaces the rows.
    ASSERT_EQ(DbUtilLoadSecondaryDB(0), VDB_ERROR_NONE);
    EXPECT_EQ(Count(DbUtilRefFromCode("SDRC")), 17u);
    EXPECT_NE(DbUtilLoadSecondaryDB(1), VDB_ERROR_NONE);
}

// Resets reload from the disc's "torvik.db": these run over a fixture disc.
class Resets : public GameDb {
  protected:
    void SetUp() override {
        GameDb::SetUp();
        // The process id keeps test processes that run side by side out of each other's folder.
        m_dir = std::filesystem::temp_directory_path() / ("game_resets_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }
    // The order matters: the database goes down first, then the host is pointed back at the usual
    // disc for later tests, and only then is the fixture folder deleted.
    void TearDown() override {
        GameDb::TearDown();
        gametest::HostUp(gametest::DiscDir());
        std::filesystem::remove_all(m_dir);
    }
    // Writes the fixture as the disc's "torvik.db" and loads it.
    void Disc(const std::string& text) {
        // The text is parsed, built into an image and written out before HostUp and the load,
        // because the resets read that same file again later. The function returns nothing, as the
        // ASSERT_ macros require.
        vdbtool::Database desc;
        std::string err;
        ASSERT_TRUE(vdbtool::ParseText(text, &desc, &err)) << err;
        vdbtool::Bytes image;
        ASSERT_TRUE(vdbtool::BuildImage(desc, &image, &err)) << err;
        ASSERT_TRUE(terf::WriteFile((m_dir / "torvik.db").string(), image));
        gametest::HostUp(m_dir.string());
        ASSERT_EQ(DbUtilLoadPrimaryDB(), VDB_ERROR_NONE);
    }
    // Ends after the column lines, so callers can add further columns and the rows. SRDC alone
    // gets the TLED column, which carries the action of each row.
    static std::string Tables(const char* control) {
        std::string t = std::string("table '") + control + "' rows 8\n  column 'MANT' string 56\n";
        if (std::strcmp(control, "SRDC") == 0) t += "  column 'TLED' uint 32\n";
        return t;
    }
    std::filesystem::path m_dir;
};

// The four letter-run table names read the same in both directions, so the control rows can use
// them without reversing. Freshly loaded, AAAA has 2 rows and the other tables have 1.
const char kData[] = "table 'AAAA' rows 8\n  column 'VALU' int 32\n  row 1\n  row 2\n"
                     "table 'BBBB' rows 8\n  column 'VALU' int 32\n  row 3\n"
                     "table 'CCCC' rows 8\n  column 'VALU' int 32\n  row 4\n"
                     "table 'DDDD' rows 8\n  column 'VALU' int 32\n  row 5\n"
                     "table 'DOMG' rows 2\n  column 'RTSC' uint 8\n  row 2\n";

// One extra row in each of the four tables tells the outcomes apart: AAAA has 3 rows when left
// alone and 2 when reloaded, the others 2 and 1.
void Spoil() {
    for (const char* s : {"insert into 'AAAA' set 'VALU' = 9\n", "insert into 'BBBB' set 'VALU' = 9\n",
                          "insert into 'CCCC' set 'VALU' = 9\n", "insert into 'DDDD' set 'VALU' = 9\n"})
        ASSERT_EQ(VDbCompilePerformOp(nullptr, s), VDB_ERROR_NONE);
}

TEST_F(Resets, FullResetByAction) {
    Disc(Tables("SRDC") + "  row \"AAAA\" 1\n  row \"BBBB\" 2\n  row \"CCCC\" 0\n  row \"DDDD\" 3\n" + kData);
    Spoil();
    g.musicProcess = 0;
    DbUtilResetDB();
    EXPECT_EQ(Count(DbUtilRefFromCode("AAAA")), 2u);          // emptied and reloaded
    EXPECT_EQ(Count(DbUtilRefFromCode("BBBB")), 0xFFFFFFFFu); // destroyed
    EXPECT_EQ(Count(DbUtilRefFromCode("CCCC")), 2u);          // untouched
    EXPECT_EQ(Count(DbUtilRefFromCode("DDDD")), 2u);
    // Four rows and the fetch that finds no more make 5 calls, and the one after the walk makes 6.
    EXPECT_EQ(g.musicProcess, 6); // before each fetch, the failing one too, and after the walk
}

TEST_F(Resets, FailingDeleteEndsTheWalkButListedTablesReload) {
    // ZZZZ does not exist, so its delete fails after AAAA was emptied; AAAA must still be filled
    // again, while CCCC keeps its 2 spoiled rows.
    Disc(Tables("SRDC") + "  row \"AAAA\" 1\n  row \"ZZZZ\" 1\n  row \"CCCC\" 1\n" + kData);
    Spoil();
    DbUtilResetDB();
    EXPECT_EQ(Count(DbUtilRefFromCode("AAAA")), 2u);
    EXPECT_EQ(Count(DbUtilRefFromCode("CCCC")), 2u); // not reached
}

TEST_F(Resets, StoryResetClearsTheSlotAndUpgrades) {
    std::string upgrades = "table 'PUCC' rows 40\n  column 'CVUC' int 8\n  column 'MLUC' int 8\n"
                           "  column 'SRES' int 8\n  column 'TUUC' int 8\n";
    // Five series of six upgrades give 30 rows at level 3. The reset clears 4 times 6, which is
    // 24, and leaves the 6 of series 4.
    for (int series = 0; series < 5; ++series)
        for (int upgrade = 0; upgrade < 6; ++upgrade)
            upgrades += "  row 3 5 " + std::to_string(series) + " " + std::to_string(upgrade) + "\n";
    Disc(Tables("TRDC") + "  row \"AAAA\"\n  row \"BBBB\"\n" + kData + upgrades);
    Spoil();
    DbUserFileInit();
    DbUserFileGetFile()->uSlot = 1;
    DbUtilResetStoryDB();
    EXPECT_EQ(Count(DbUtilRefFromCode("AAAA")), 2u);
    EXPECT_EQ(Count(DbUtilRefFromCode("BBBB")), 1u);
    EXPECT_EQ(Count(DbUtilRefFromCode("CCCC")), 2u);
    // The mode value 2 in DOMG is what lets the reset drop the slot; the next test removes that
    // row and the slot stays.
    EXPECT_FALSE(DbUserFileValidSlot()); // RTSC 2
    // Series 0-3, all six upgrades back at level 0; series 4 keeps its level.
    EXPECT_EQ(Int("select count(*) into \x82 from 'PUCC' where 'CVUC' = \x82\n", 0), 24);
    EXPECT_EQ(Int("select count(*) into \x82 from 'PUCC' where 'CVUC' = \x82\n", 3), 6);
}

// Without a game-mode row the slot stays (the mode is taken as 0).
TEST_F(Resets, StoryResetWithoutModeRowKeepsTheSlot) {
    Disc(Tables("TRDC") + "  row \"AAAA\"\n" + kData);
    Exec("delete from 'DOMG'\n");
    DbUserFileInit();
    DbUserFileGetFile()->uSlot = 1;
    DbUtilResetStoryDB();
    EXPECT_TRUE(DbUserFileValidSlot());
}

TEST_F(Resets, SaveTablesResetWithoutMusic) {
    // CCCC is reloaded to 1 row while the unlisted AAAA keeps its 3. Unlike the full reset, this
    // one makes no music calls on the way.
    Disc(Tables("BATS") + "  column 'CRCI' int 32\n  row \"CCCC\" 1\n" + kData);
    Spoil();
    g.musicProcess = 0;
    DbUtilResetSaveTables();
    EXPECT_EQ(Count(DbUtilRefFromCode("CCCC")), 1u);
    EXPECT_EQ(Count(DbUtilRefFromCode("AAAA")), 3u);
    EXPECT_EQ(g.musicProcess, 0);
}

TEST_F(Resets, WideNameColumnIsNotWalked) {
    // The row asks for AAAA to be destroyed, so finding it still there shows that the list was not
    // walked.
    Disc("table 'SRDC' rows 8\n  column 'MANT' string 64\n  column 'TLED' uint 32\n  row \"AAAA\" 2\n" +
         std::string(kData));
    DbUtilResetDB();
    EXPECT_EQ(Count(DbUtilRefFromCode("AAAA")), 2u);
}

TEST_F(DbUtil, BackupAndRestoreInListOrder) {
    // Backing up the quick race copies nothing and touches no other group.
    Exec("update 'PMRC' set 'NTSC' = 3\n");
    DbUtilBackupData(FLOW_GROUP_QUICKRACE, 0);
    EXPECT_EQ(Count(DbUtilRefFromCode("SMRC")), 0u);
    EXPECT_EQ(Count(DbUtilRefFromCode("CMRC")), 0u);

    DbUtilBackupData(FLOW_GROUP_CAREER, 0);
    for (const BackupTableSet_T* p = aCareerTables; p->BackupTable; ++p)
        EXPECT_EQ(Count(p->BackupTable), Count(p->WorkingTable));
    EXPECT_EQ(Count(DbUtilRefFromCode("SMRC")), 0u);

    // The working tables are changed in two ways after the backup, a new value and a lost row, so
    // the restore has to bring back both.
    Exec("update 'PMRC' set 'NTSC' = 4\n");
    Exec("delete from 'FNIG'\n");
    // The value 5 stands for a cached result; without invalidation the caches would go on holding
    // numbers from before the restore.
    SeasonScheduleC::s_uCachedPctComplete = 5;
    SeasonScheduleC::s_uCachedTotalNumAppointmentsArray[4] = 5;
    DbUtilRestoreData(FLOW_GROUP_CAREER, 0);
    EXPECT_EQ(Count(DbUtilRefFromCode("FNIG")), 1u);
    EXPECT_EQ(Int("select 'NTSC' into \x80 from 'PMRC' where 'DIRC' = \x82\n", 5) & 0xFF, 3);
    // The gameplay settings made current, the season caches invalidated.
    EXPECT_EQ(Count(DbUtilRefFromCode("SIAC")), 1u);
    EXPECT_EQ(SeasonScheduleC::s_uCachedPctComplete, 0xFF);
    EXPECT_EQ(SeasonScheduleC::s_uCachedTotalNumAppointmentsArray[4], 0xFFFFFFFFu);

    // Restoring the quick race copies nothing but still makes the settings current.
    Exec("delete from 'SIAC'\n");
    SeasonScheduleC::s_uCachedPctComplete = 5;
    DbUtilRestoreData(FLOW_GROUP_QUICKRACE, 0);
    EXPECT_EQ(Count(DbUtilRefFromCode("SIAC")), 1u);
    EXPECT_EQ(SeasonScheduleC::s_uCachedPctComplete, 0xFF);
}

TEST_F(DbUtil, BestScoreTiesAndComputerOnly) {
    // The sample's own records are removed so that each look-up sees just the rows inserted here.
    // SHLB and CSLC hold the computer's records, MTLB and LPSC the player's.
    Exec("delete from 'SHLB'\n");
    Exec("delete from 'MTLB'\n");
    Exec("delete from 'CSLC'\n");
    Exec("delete from 'LPSC'\n");
    // Lap times: lower is better; scores: higher is better.
    Exec("insert into 'SHLB' set 'DIRD' = 1 and 'FIDS' = 0 and 'DHPT' = 3 and 'SRVR' = 0 and 'TPAL' = "
         "50000\n");
    Exec("insert into 'MTLB' set 'DIRD' = 7 and 'FIDS' = 0 and 'DHPT' = 3 and 'SRVR' = 0 and 'TPAL' = "
         "50000\n");
    Exec("insert into 'SHLB' set 'DIRD' = 2 and 'FIDS' = 0 and 'DHPT' = 3 and 'SRVR' = 1 and 'TPAL' = "
         "51000\n");
    Exec("insert into 'MTLB' set 'DIRD' = 8 and 'FIDS' = 0 and 'DHPT' = 3 and 'SRVR' = 1 and 'TPAL' = "
         "49000\n");
    Exec("insert into 'CSLC' set 'DIRD' = 3 and 'FIDS' = 1 and 'DHPT' = 4 and 'SRVR' = 0 and 'ERCS' = 40\n");
    Exec("insert into 'LPSC' set 'DIRD' = 9 and 'FIDS' = 1 and 'DHPT' = 4 and 'SRVR' = 0 and 'ERCS' = 40\n");
    struct Case {
        SkillLevelE skill;
        EventTypeE type;
        s32 track;
        bool cpuOnly;
        s32 driver, score;
    };
    const Case cases[] = {
        {SKILLLEVEL_ROOKIE, EVENTTYPE_BESTLAP, 3, false, 1, 50000},         // tie: the computer's lap
        {SKILLLEVEL_ROOKIE, EVENTTYPE_BESTLAP_REVERSE, 3, false, 8, 49000}, // the player's faster lap
        {SKILLLEVEL_ROOKIE, EVENTTYPE_BESTLAP_REVERSE, 3, true, 2, 51000},  // computer only
        {SKILLLEVEL_VETERAN, EVENTTYPE_COLLECTION, 4, false, 9, 40},        // tie: the player's score
        {SKILLLEVEL_VETERAN, EVENTTYPE_COLLECTION, 4, true, 3, 40},
        {SKILLLEVEL_LEGEND, EVENTTYPE_COLLECTION, 4, false, -1, -1}, // no records
        {SKILLLEVEL_ROOKIE, EVENTTYPE_RACE, 3, false, -1, -1},       // no record tables
    };
    for (const Case& c : cases) {
        // The odd start value shows that a look-up without records writes -1 to the score.
        s32 score = 12345;
        EXPECT_EQ(DbUtilGetHighestScoreForEvent(c.skill, c.type, c.track, c.cpuOnly, &score), c.driver)
            << c.type << " " << c.cpuOnly;
        EXPECT_EQ(score, c.score);
    }
    EXPECT_EQ(DbUtilGetHighestScoreForEvent(SKILLLEVEL_ROOKIE, EVENTTYPE_BESTLAP, 3, false, nullptr), 1);
}

TEST_F(DbUtil, OwnersByEventType) {
    Exec("delete from 'SHBT'\n");
    Exec("delete from 'TLBT'\n");
    Exec("delete from 'SHLB'\n");
    Exec("delete from 'MTLB'\n");
    // Record look-ups for owners use the skill set here, so the records below are filed under the
    // same 2.
    Exec("update 'PPGS' set 'FIDS' = 2\n");
    Exec("insert into 'SHLB' set 'DIRD' = 6 and 'FIDS' = 2 and 'DHPT' = 5 and 'SRVR' = 0 and 'TPAL' = "
         "50000\n");
    Exec("insert into 'SHBT' set 'DIRD' = 10 and 'FIDS' = 2 and 'DHPT' = 5 and 'SRVR' = 0 and 'TPAL' = "
         "50000\n");
    Exec("delete from 'NWOT' where 'DIRT' = 11\n");
    struct Case {
        EventTypeE type;
        s32 track;
        s32 primary, secondary;
    };
    const Case cases[] = {
        {EVENTTYPE_RACE, 5, 10, 11},          // the owners table
        {EVENTTYPE_RACE_REVERSE, 11, -5, -6}, // no row: untouched
        {EVENTTYPE_BESTLAP, 5, 6, 6},         // the record holder owns both
        {EVENTTYPE_TEAMBESTLAP, 5, 10, 11},   // the record holder and team-mate
        {EVENTTYPE_SHOWDOWN, 5, -5, -6},
    };
    for (const Case& c : cases) {
        doubles::SetEvent(c.type, PC_FULLFIELD);
        // Different start values show both that nothing was written and that the two outputs are
        // not mixed up.
        s32 primary = -5, secondary = -6;
        DbUtilGetOwnersForTrack(c.track, primary, secondary);
        EXPECT_EQ(primary, c.primary) << c.type;
        EXPECT_EQ(secondary, c.secondary) << c.type;
    }
    // In the championship the rival team owns every track.
    doubles::SetGroupStarted(FLOW_GROUP_CHAMPIONSHIP, true);
    ChampionshipSetSeries(CHAMPIONSHIP_XTREME); // rival team 3
    s32 primary = -5, secondary = -6;
    DbUtilGetOwnersForTrack(0, primary, secondary);
    EXPECT_EQ(primary, 6);
    EXPECT_EQ(secondary, 7);
    // The group has to end here, or the rival team would still answer for the track set below.
    doubles::SetGroupStarted(FLOW_GROUP_CHAMPIONSHIP, false);

    // The low byte of the track number is what counts: 0x105 is found again as track 5.
    DbUtilSetOwnersForTrack(0x105, 20, 21);
    doubles::SetEvent(EVENTTYPE_RACE, PC_FULLFIELD);
    DbUtilGetOwnersForTrack(5, primary, secondary);
    EXPECT_EQ(primary, 20);
    EXPECT_EQ(secondary, 21);
}

TEST_F(DbUtil, SharedLookUps) {
    char text[51];
    EXPECT_EQ(DbGetEnumDisplay(DbUtilRefFromCode("TVEE"), 2, text), VDB_ERROR_NONE);
    EXPECT_STREQ(text, "Best Lap");
    // The buffer still holds Best Lap from the call above, so the empty string shows that a failed
    // look-up clears it.
    EXPECT_EQ(DbGetEnumDisplay(DbUtilRefFromCode("TVEE"), 99, text), VDB_ERROR_NOROWRESOLVE);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(DbUtilTrackOfRace(7), 1);
    EXPECT_EQ(DbUtilTrackOfRace(9999), -1);
    EXPECT_EQ(DbUtilGetDefaultTeammate(4), 5);
    EXPECT_EQ(DbUtilGetDefaultTeammate(5), 4);
    EXPECT_EQ(DbUtilGetDefaultTeammate(999), -1);
}

TEST_F(DbUtil, ControllerSettings) {
    std::vector<u8> rumble;
    DbUtilsRefreshControllerSettings();
    rumble.push_back(sbRumbleWiredPadEnabled);
    Exec("update 'NOCC' set 'BIVS' = 0\n");
    DbUtilsRefreshControllerSettings();
    rumble.push_back(sbRumbleWiredPadEnabled);
    // The row is deleted while rumble is off, so the 1 that follows is the default being written
    // and not a leftover.
    Exec("delete from 'NOCC'\n");
    DbUtilsRefreshControllerSettings(); // no row: rumble on, the rumble module's start value
    rumble.push_back(sbRumbleWiredPadEnabled);
    EXPECT_EQ(rumble, (std::vector<u8>{1, 0, 1}));
}

} // namespace
