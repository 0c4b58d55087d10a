// Season records: the date, the schedule, race points with their bonus and
// the standings with their tie-breaks, over the sample game database.
#include <gtest/gtest.h>

#include <string>

#include "db/dbutil.h"
#include "nflowman/gsflowman.h"
#include "season/SeasonDate.h"
#include "season/SeasonMgr.h"
#include "season/SeasonSchedule.h"
#include "season/SeasonStatMgr.h"
#include "support.h"

using doubles::g;

namespace {

// Fixture for the season tests. Each test starts from the sample database with the race results
// and standings emptied and all cars put in series 1, so the rows it reads back are the ones it
// wrote or had the game write.
class Season : public gametest::GameDb {
  protected:
    void SetUp() override {
        GameDb::SetUp();
        // The completion percentage sits in a static that outlives the database, so without this a
        // test could read the figure a previous test left there.
        SeasonScheduleC::InvalidateCaches();
        // Every car races in series 1 for these tests.
        Exec("update 'SRAC' set 'SRES' = 1\n");
        // RaceValue looks rows up by race and driver alone, so a sample row with the same pair
        // could be read in place of the one under test.
        Exec("delete from 'SRRD'\n");
        // The standings these tests write, without the sample's.
        Exec("delete from 'SSRD'\n");
    }
    void TearDown() override {
        // Some tests turn the season group on, and that changes both the year reported and whether
        // results reach the standings. It goes off again here so that it can't leak into the next
        // test.
        doubles::SetGroupStarted(FLOW_GROUP_SEASON, false);
        doubles::SetGroupStarted(FLOW_GROUP_CAREER, false);
        GameDb::TearDown();
    }
    // Positions count from 0, so an end of 0 is a win. The standings' sums and best finish count
    // from 1 instead.
    struct Result {
        s32 driver, end, start, led;
    };
    // Writes one row per driver, each with the same 10 laps and 1000 earnings, so season totals
    // are simply those figures times the races run. A failed ASSERT leaves only this helper; the
    // calling test goes on with the rows written so far.
    static void AddResults(u16 race, std::initializer_list<Result> results) {
        for (const Result& r : results)
            ASSERT_EQ(VDbCompilePerformOp(
                          nullptr,
                          "insert into 'SRRD' set 'DIAR' = \x84 and 'DIRD' = \x82 and 'SOPE' = \x83 and "
                          "'SOPS' = \x83 and 'DLLN' = \x82 and 'PALN' = 10 and 'NRAE' = 1000 and "
                          "'SRES' = 1\n",
                          u32(race), r.driver, u32(r.end), u32(r.start), r.led),
                      VDB_ERROR_NONE);
    }
    static s32 RaceValue(const char* column, u16 race, s32 driver) {
        // Starts at a value no test expects, so a query that matches nothing and leaves it alone
        // can't pass for a real result.
        s32 value = -99;
        // The column name is spliced into the text, while the result's address, the race and the
        // driver fill the markers in the order they appear.
        const std::string st = std::string("select '") + column +
                               "' into \x82 from 'SRRD' where 'DIAR' = \x84 and 'DIRD' = \x82\n";
        VDbCompilePerformOp(nullptr, st.c_str(), &value, u32(race), driver);
        return value;
    }
    static s32 Standing(const char* column, s32 driver, s32 year = 2008, s32 series = 1) {
        s32 value = -99;
        const std::string st =
            std::string("select '") + column +
            "' into \x82 from 'SSRD' where 'DIRD' = \x82 and 'RAEY' = \x81 and 'SRES' = \x82\n";
        VDbCompilePerformOp(nullptr, st.c_str(), &value, driver, year, series);
        return value;
    }
};

TEST_F(Season, DateAndDayNames) {
    // A year other than the default 2008, so the answer shows which of the two sources was used.
    Exec("update 'TDES' set 'RAEY' = 2011\n");
    EXPECT_EQ(SeasonDateC::GetCurYear(), 2008); // no season running: the table is not read
    doubles::SetGroupStarted(FLOW_GROUP_SEASON, true);
    EXPECT_EQ(SeasonDateC::GetCurYear(), 2011);
    SeasonDateC::SetCurWeek(12);
    SeasonDateC::SetCurDay(DAY_SATURDAY);
    EXPECT_EQ(SeasonDateC::GetCurWeek(), 12);
    EXPECT_EQ(SeasonDateC::GetCurDay(), DAY_SATURDAY);
    // The test itself leaves the season group on, so it is the shutdown that must bring back the
    // default year and week 0.
    SeasonMgrShutdown();
    EXPECT_EQ(SeasonDateC::GetCurYear(), 2008);
    EXPECT_EQ(SeasonDateC::GetCurWeek(), 0);
    // The statement has no second marker, so the 0 is there just to fill Int's parameter.
    EXPECT_EQ(Int("select 'BTOC' into \x82 from 'TDES'\n", 0), -1);
    // Zeroed first, so the 0xFFFF checked below must have been written by the call; it stands for
    // no race.
    SeasonAppointmentT appt = {};
    SeasonMgrGetCurrentAppt(&appt);
    EXPECT_EQ(appt.uRaceId, 0xFFFF);

    // Days run from 0 for Monday to 6 for Sunday. The last two cases sit just outside either end
    // and must give the fallback name.
    struct Case {
        s32 day;
        const char* name;
    } cases[] = {{0, "Monday"}, {3, "Thursday"}, {6, "Sunday"}, {7, "Unknown Day"}, {-1, "Unknown Day"}};
    for (const Case& c : cases)
        EXPECT_STREQ(SeasonDateC::GetDayName(DayE(c.day)), c.name) << c.day;
}

TEST_F(Season, PointsAndBonus) {
    // Bonus is 5 for leading at least a lap plus 5 for leading the most, and a tie for the most
    // pays everyone in it. With laps led of 50, 50, 3 and 0 that gives 10, 10, 5 and 0. When
    // nobody led, all four tie at 0 laps and each gets 5.
    struct Case {
        const char* what;
        u16 race; // race 1 is a points race, race 0 is not
        std::initializer_list<Result> results;
        s32 points[4], bonus[4];
    } cases[] = {
        {"two leaders on 50 laps, one on 3, one on none",
         1,
         {{0, 0, 3, 50}, {1, 1, 2, 50}, {2, 2, 1, 3}, {3, 3, 0, 0}},
         {25, 20, 16, 13},
         {10, 10, 5, 0}},
        {"nobody led",
         1,
         {{0, 0, 0, 0}, {1, 1, 1, 0}, {2, 2, 2, 0}, {3, 11, 3, 0}},
         {25, 20, 16, 4},
         {5, 5, 5, 5}},
        {"TPSI 0", 0, {{0, 0, 0, 50}, {1, 1, 1, 3}, {2, 2, 2, 0}, {3, 3, 3, 0}}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first two cases share race 1 and drivers 0 to 3, so the old rows must go before new
        // ones are added.
        Exec("delete from 'SRRD'\n");
        AddResults(c.race, c.results);
        SeasonStatMgrUpdateAllDriverStats(c.race, 2008, SeriesE(1));
        for (s32 d = 0; d < 4; ++d) {
            EXPECT_EQ(RaceValue("TNPC", c.race, d), c.points[d]) << d;
            EXPECT_EQ(RaceValue("UNOB", c.race, d), c.bonus[d]) << d;
        }
        // Outside a season nothing reaches the standings.
        EXPECT_EQ(Count(DbUtilRefFromCode("SSRD")), 0u);
    }
    SSMDriverRaceStats_t stats = {};
    // Only the last case's rows are left, so driver 3's latest race is race 0 with a finish of 3,
    // not the 11 of the case before. The laps and earnings are the constants from AddResults.
    SeasonStatMgrGetLastRaceStats(3, SeriesE(1), &stats);
    EXPECT_EQ(stats.uRaceEndPosition, 3);
    EXPECT_EQ(stats.raceNumLaps, 10);
    EXPECT_EQ(stats.raceEarnings, 1000);
}

// Ties on points go to the earlier first race of the year being ranked, then
// to the better finish in it; another year's rows have no say.
TEST_F(Season, TieBreaks) {
    // The 2007 rows are set to mislead: driver 1 has first race 0 there, against 99 for the
    // others, and would win the tie if the year were ignored.
    struct Row {
        s32 driver, year, points, firstRace, firstFinish;
    } rows[] = {
        {1, 2008, 50, 14, 0}, {2, 2008, 50, 7, 3},  {3, 2008, 50, 7, 1},  {4, 2008, 60, 21, 9},
        {1, 2007, 50, 0, 0},  {2, 2007, 50, 99, 0}, {3, 2007, 50, 99, 9},
    };
    for (const Row& r : rows)
        ASSERT_EQ(
            VDbCompilePerformOp(nullptr,
                                "insert into 'SSRD' set 'DIRD' = \x82 and 'RAEY' = \x81 and 'SRES' = 1 and "
                                "'TNPC' = \x84 and 'DIRF' = \x82 and 'SPRF' = \x82\n",
                                r.driver, r.year, u32(r.points), r.firstRace, r.firstFinish),
            VDB_ERROR_NONE);
    SeasonStatMgrArrangeDriverStats(2008, SeriesE(1), 30);
    // Driver 4 leads on 60 points despite the latest first race. Drivers 3 and 2 share first race
    // 7 and are split by finishes 1 and 3, and driver 1 comes last with first race 14.
    const s32 expected[][2] = {{4, 1}, {3, 2}, {2, 3}, {1, 4}};
    for (const auto& e : expected)
        EXPECT_EQ(Standing("KNRC", e[0]), e[1]) << "driver " << e[0];

    // The list itself: 14, 7, 7 becomes 7, 7, 14, then the finish decides.
    TieBreakList_t list[3] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    SeasonStatMgrBreakTie_Initial(3, list, 0, 30, 2008, SeriesE(1));
    EXPECT_EQ(list[0].driverID, 3);
    EXPECT_EQ(list[1].driverID, 2);
    EXPECT_EQ(list[2].driverID, 1);
    // The entry still carries the key that settled its place: driver 1's first race, 14.
    EXPECT_EQ(list[2].value, 14);
}

// Drivers tied on every key, through all the levels, keep their order.
TEST_F(Season, TiedOnEveryKeyKeepTheirOrder) {
    for (s32 d : {5, 6})
        ASSERT_EQ(
            VDbCompilePerformOp(nullptr,
                                "insert into 'SSRD' set 'DIRD' = \x82 and 'RAEY' = 2008 and 'SRES' = 1 and "
                                "'TNPC' = 9 and 'DIRF' = 7 and 'SPRF' = 2\n",
                                d),
            VDB_ERROR_NONE);
    // Runs with the list in both orders, since a sort that fell back on driver number or table
    // order would pass one of them and fail the other. 11 - first is the other driver, 6 for 5 and
    // 5 for 6.
    for (s32 first : {5, 6}) {
        TieBreakList_t list[2] = {{first, 0, 0}, {11 - first, 0, 0}};
        SeasonStatMgrBreakTie_Initial(2, list, 0, 40, 2008, SeriesE(1));
        EXPECT_EQ(list[0].driverID, first);
        EXPECT_EQ(list[1].driverID, 11 - first);
    }
}

// The standings list stops at 100 rows; the drivers past it are not ranked.
TEST_F(Season, StandingsStopAtOneHundredRows) {
    // Points fall by one per driver, so there are no ties and driver d belongs at rank d + 1.
    for (s32 d = 0; d < 110; ++d)
        ASSERT_EQ(
            VDbCompilePerformOp(nullptr,
                                "insert into 'SSRD' set 'DIRD' = \x82 and 'RAEY' = 2008 and 'SRES' = 1 and "
                                "'TNPC' = \x84 and 'DIRF' = 7\n",
                                d, u32(1000 - d)),
            VDB_ERROR_NONE);
    SeasonStatMgrArrangeDriverStats(2008, SeriesE(1), 7);
    EXPECT_EQ(Standing("KNRC", 0), 1);
    EXPECT_EQ(Standing("KNRC", 99), 100);
    // Driver 100 is the first one past the cut. Ranks begin at 1, so 0 means unranked.
    EXPECT_EQ(Standing("KNRC", 100), 0);
    EXPECT_EQ(Standing("KNRC", 109), 0);
}

TEST_F(Season, CompletionPercentage) {
    EXPECT_EQ(SeasonMgrGetPctComplete(), 0); // empty schedule
    // Drops whatever the empty schedule left in the cache, so the next call has to count the new
    // rows.
    SeasonScheduleC::InvalidateCaches();
    // States 2, 3 and 5 count as complete, while 0, 1 and 4 do not. State 2 appears twice, which
    // makes 4 of the 8 rows.
    for (s32 state : {0, 1, 2, 3, 4, 5, 2, 4})
        ASSERT_EQ(
            VDbCompilePerformOp(nullptr, "insert into 'DHCS' set 'DIAR' = 1 and 'ETTA' = \x82\n", state),
            VDB_ERROR_NONE);
    EXPECT_EQ(SeasonMgrGetPctComplete(), 50); // 2, 3, 5, 2 of 8
    // A row inserted by statement doesn't go through the schedule class, so the cached percentage
    // stays until it is invalidated.
    Exec("insert into 'DHCS' set 'DIAR' = 1 and 'ETTA' = 2\n");
    EXPECT_EQ(SeasonMgrGetPctComplete(), 50); // cached
    SeasonScheduleC::InvalidateCaches();
    EXPECT_EQ(SeasonMgrGetPctComplete(), 55); // 5 of 9, truncated
}

TEST_F(Season, UninvitedRacesSkipThoseSeenEarlier) {
    struct Entry {
        // Rows are out of date order on purpose: race 7's week 0 row comes after the week 2 ones.
        // Race 8 falls exactly on the starting day and must be included, and race 9 is only held
        // before it and must not be.
        s32 week, day, race;
    } calendar[] = {{1, 0, 5}, {2, 3, 5}, {2, 4, 6}, {0, 2, 7}, {3, 0, 7}, {2, 0, 8}, {1, 6, 9}};
    for (const Entry& e : calendar)
        ASSERT_EQ(VDbCompilePerformOp(
                      nullptr,
                      "insert into 'DTSS' set 'KEEW' = \x83 and 'YYAD' = \x83 and 'DIAR' = \x84 and "
                      "'SCAR' = 20\n",
                      u32(e.week), u32(e.day), u32(e.race)),
                  VDB_ERROR_NONE);
    // A planted figure that shows whether the cache was touched. 0xFF marks it as empty.
    SeasonScheduleC::s_uCachedPctComplete = 33;
    SeasonScheduleC::AddAllSeriesAsUninvited(2, DAY_MONDAY);
    // On or after week 2 Monday: race 5 (seen in week 1) and 7 (week 0) are skipped.
    EXPECT_EQ(Count(DbUtilRefFromCode("DHCS")), 2u);
    EXPECT_EQ(Int("select count(*) into \x82 from 'DHCS' where 'DIAR' = \x82 and 'ETTA' = 4\n", 6), 1);
    EXPECT_EQ(Int("select count(*) into \x82 from 'DHCS' where 'DIAR' = \x82 and 'ETTA' = 4\n", 8), 1);
    EXPECT_EQ(SeasonScheduleC::s_uCachedPctComplete, 0xFF);

    SeasonScheduleC::s_uCachedPctComplete = 33;
    SeasonScheduleC::AddAllSeriesAsUninvited(40, DAY_MONDAY); // nothing added, caches kept
    EXPECT_EQ(SeasonScheduleC::s_uCachedPctComplete, 33);
}

// Three races of series 1 folded into the standings, against a table made by hand.
TEST_F(Season, ThreeRacesFoldIntoStandings) {
    // Must be on before the updates, because outside a season the results never reach the
    // standings.
    doubles::SetGroupStarted(FLOW_GROUP_SEASON, true);
    SeasonStatMgrInit();
    struct Race {
        u16 race;
        s32 week;
        std::initializer_list<Result> results;
    } races[] = {
        {1, 1, {{0, 0, 2, 10}, {1, 1, 1, 0}, {2, 2, 0, 0}}},
        {6, 2, {{1, 0, 0, 5}, {2, 1, 1, 0}, {0, 2, 2, 0}, {3, 3, 3, 0}}},
        {11, 3, {{2, 0, 1, 8}, {0, 1, 0, 0}, {1, 2, 2, 0}, {3, 3, 3, 0}}},
    };
    for (const Race& r : races) {
        // The week has to be set before the update, which records a driver's first race from the
        // date and not from the race number: 7 for week 1, 14 for week 2.
        SeasonDateC::SetCurWeek(u8(r.week));
        AddResults(r.race, r.results);
        SeasonStatMgrUpdateAllDriverStats(r.race, 2008, SeriesE(1));
    }
    // Drivers 0-2 end on 71 points each, all first raced in week 1: the first race's finish decides.
    struct Want {
        // Driver 0 scores 25 + 10 for winning race 1 with the most laps led, then 16 and 20, which
        // makes 71. Its stored starts 2, 2 and 0 sum to 7 once each is counted from 1. The first
        // finish stays counted from 0. Driver 3 misses race 1, hence two races and a first race of
        // 14.
        s32 driver, points, rank, races, wins, top5, startSum, finishSum, best, lapsLed, firstRace,
            firstFinish;
    } want[] = {
        {0, 71, 1, 3, 1, 3, 7, 6, 1, 10, 7, 0},
        {1, 71, 2, 3, 1, 3, 6, 6, 1, 5, 7, 1},
        {2, 71, 3, 3, 1, 3, 5, 6, 1, 8, 7, 2},
        {3, 26, 4, 2, 0, 2, 8, 8, 4, 0, 14, 3},
    };
    for (const Want& w : want) {
        SCOPED_TRACE(w.driver);
        EXPECT_EQ(Standing("TNPC", w.driver), w.points);
        EXPECT_EQ(Standing("KNRC", w.driver), w.rank);
        EXPECT_EQ(Standing("RTSR", w.driver), w.races);
        EXPECT_EQ(Standing("NIFR", w.driver), w.races);
        EXPECT_EQ(Standing("NIWN", w.driver), w.wins);
        EXPECT_EQ(Standing("5POT", w.driver), w.top5);
        EXPECT_EQ(Standing("SPST", w.driver), w.startSum);
        EXPECT_EQ(Standing("SPFT", w.driver), w.finishSum);
        EXPECT_EQ(Standing("PNFB", w.driver), w.best);
        EXPECT_EQ(Standing("DLLN", w.driver), w.lapsLed);
        EXPECT_EQ(Standing("PALN", w.driver), 10 * w.races);
        EXPECT_EQ(Standing("NRAE", w.driver), 1000 * w.races);
        EXPECT_EQ(Standing("DIRF", w.driver), w.firstRace);
        EXPECT_EQ(Standing("SPRF", w.driver), w.firstFinish);
    }
    // After race 2 driver 1 led on 55: its previous rank is the rank it held then.
    EXPECT_EQ(Standing("KRCP", 1), 1);

    // Puts a row in the table first, so that finding it empty after the shutdown proves something.
    Exec("insert into 'SQRD' set 'TPAL' = 50000 and 'DIRD' = 1 and 'SRES' = 1\n");
    SeasonStatMgrShutdown();
    EXPECT_EQ(Count(DbUtilRefFromCode("SSRD")), 0u);
    EXPECT_EQ(Count(DbUtilRefFromCode("SQRD")), 0u); // the qualifying results go too
}

} // namespace
