// Unlocks, trophies, achievements and the championship over the sample
// game database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "championship/championship.h"
#include "db/dbutil.h"
#include "memorycard/ProfileManager.h"
#include "nflowman/gsflowman.h"
#include "stylepoints/StylePointsManager.h"
#include "track/ptrack.h"
#include "support.h"
#include "unlock/unlock.h"

using doubles::g;

namespace {

// Runs the unlock, trophy, achievement and championship code against the game database and reads
// the results back, partly through the game's own functions and partly through SQL on the tables.
// SetUp restarts the championship and selects profile 0, so trophy counts have a profile to go to.
// The tests then complete events or achievements, and the helpers here turn the tables into values
// that can be compared: a count, a yes or no, or a list in recorded order.
class Progression : public gametest::GameDb {
  protected:
    void SetUp() override {
        GameDb::SetUp();
        // The championship mode runs inside its flow group (rivals come from its team).
        doubles::SetGroupStarted(FLOW_GROUP_CHAMPIONSHIP, true);
        // TearDown does not shut the championship down, so state from an earlier test is dropped
        // here before Init starts it again.
        ChampionshipShutdown();
        ChampionshipInit();
        // Trophies are counted in the active profile (slot 0; no storage here,
        // so its save tables start as shipped).
        ProfileMan.Init();
        // Saving is enabled and slot 0 selected after Init; the tests that read
        // GetProfileNumTrophies(0) depend on that slot being the active one.
        ProfileMan.EnableSaving();
        ProfileMan.SelectProfile(0);
    }
    // Undoes what the tests may have left behind: the style points singleton that some of them
    // create, and both flow group flags, of which the interface one is set by a single test.
    // GameDb is torn down last, in the reverse of the SetUp order.
    void TearDown() override {
        StylePointsManagerC::Destroy();
        doubles::SetGroupStarted(FLOW_GROUP_INTERFACE, false);
        doubles::SetGroupStarted(FLOW_GROUP_CHAMPIONSHIP, false);
        GameDb::TearDown();
    }
    static u32 Trophies() { return Count(DbUtilRefFromCode("RERT")); }
    // A trophy counts as earned when the select finds its row. The fetched 'SMHS' value is
    // ignored, so a row holding 0 there would count as well.
    static bool HasTrophy(s32 id) {
        s32 shown = -1;
        return VDbCompilePerformOp(nullptr, "select 'SMHS' into \x82 from 'RERT' where 'DIIA' = \x81\n",
                                   &shown, id) == VDB_ERROR_NONE;
    }
    // Inserts n rows directly, without UnlockTrophy and so without its driver unlocks. Ids start
    // at 12, leaving 0 to 11, the trophies of the hidden drivers, free: EarnFirst(42) writes 12 to
    // 53.
    static void EarnFirst(s32 n) {
        for (s32 i = 0; i < n; ++i)
            VDbCompilePerformOp(nullptr, "insert into 'RERT' set 'DIIA' = \x81 and 'SMHS' = 1\n", 12 + i);
    }
    // The index of the event with a race id in the current series, -1 when none.
    static s32 EventOfRace(s32 race) {
        for (s32 i = 0; i < CHAMPIONSHIP_NUM_EVENTS; ++i)
            if (ChampionshipGetEventRaceID(i) == race) return i;
        return -1;
    }
    // The trophies each event type earns when its series is completed, in order.
    static std::vector<s32> TypeTrophies() {
        // Indexed by event type, so the entries must stay in the order of EventTypeE. A reverse
        // type lists 61 ahead of the trophy of its own kind.
        static const std::vector<s32> byType[EVENTTYPE_MAX] = {{},   {61},     {},   {61},     {20}, {61, 20},
                                                               {21}, {61, 21}, {22}, {61, 22}, {},   {}};
        std::vector<s32> out;
        // Walks the events in series order and keeps the first appearance of each trophy.
        // Showdown, race reverse, best lap reverse and team best lap reverse give {}, {61}, {61}
        // and {61, 20}, which become 61, 20.
        for (s32 i = 0; i < CHAMPIONSHIP_NUM_EVENTS; ++i)
            for (s32 t : byType[ChampionshipGetEventType(i)])
                if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
        return out;
    }
    // Reads how often an achievement was completed. This is a running count, unlike the trophy,
    // which is recorded once.
    static s32 Completed(s32 id) {
        return Int("select 'CATS' into \x82 from 'AKTS' where 'IITS' = \x81\n", id);
    }
    // The trophies in the order they were recorded (the table keeps insert order).
    static std::vector<s32> TrophyOrder() {
        std::vector<s32> out;
        VDbExprCursor_t cursor = {};
        // The space after \x8a is needed: a hex escape takes in all hex digits that follow it, so
        // the c of "cursor" would otherwise become part of it.
        VDbCompilePerformOp(nullptr, "declare \x8a cursor for select 'DIIA' from 'RERT'\n", &cursor);
        for (;;) {
            // The column is fetched into 16 bits to match \x81, then widened to s32 when it is
            // stored in the list.
            s16 id = -1;
            // The first fetch that does not succeed ends the list, so an empty table gives an
            // empty vector. The cursor is destroyed after the loop in either case.
            if (VDbCompilePerformOp(nullptr, "fetch from \x8a 'DIIA' into \x81\n", &cursor, &id) !=
                VDB_ERROR_NONE)
                break;
            out.push_back(id);
        }
        VDbSQLDestroyCursor(&cursor);
        return out;
    }
};

// --- Unlocks and trophies

TEST_F(Progression, StartingLocksOfTheSampleData) {
    struct Case {
        EventTypeE type;
        bool locked;
    } cases[] = {{EVENTTYPE_RACE, false},      {EVENTTYPE_RACE_REVERSE, true},
                 {EVENTTYPE_BESTLAP, false},   {EVENTTYPE_TEAMBESTLAP, true},
                 {EVENTTYPE_COLLECTION, true}, {EVENTTYPE_TIMEDCOLLECTION, true},
                 {EVENTTYPE_SHOWDOWN, false},  {EVENTTYPE_SHOWDOWN_REVERSE, true}};
    for (const Case& c : cases)
        EXPECT_EQ(UnlockIsEventLocked(c.type), c.locked) << c.type;
    EXPECT_TRUE(UnlockIsReverseLocked());
    // Drivers and tracks are checked on both sides of the edge: driver 11 is open and 12 locked,
    // track 3 is open and 4 locked.
    EXPECT_TRUE(UnlockIsDriverLocked(12));
    EXPECT_FALSE(UnlockIsDriverLocked(11));
    EXPECT_TRUE(UnlockIsTrackLocked(4));
    EXPECT_FALSE(UnlockIsTrackLocked(3));
    EXPECT_EQ(UnlockTrack(4), VDB_ERROR_NONE);
    EXPECT_FALSE(UnlockIsTrackLocked(4));
    EXPECT_EQ(UnlockDriver(12), VDB_ERROR_NONE);
    EXPECT_FALSE(UnlockIsDriverLocked(12));
}

TEST_F(Progression, LockQuestionAnswersLockedOnQueryError) {
    // With the lock table gone the query itself fails. Driver 3 is not one of the hidden drivers
    // 12 to 23, so the locked answer comes from the error and not from a lock row.
    ASSERT_EQ(VDbTblDestroy(DB_GAME, DbUtilRefFromCode("RDLU")), VDB_ERROR_NONE);
    EXPECT_TRUE(UnlockIsDriverLocked(3));
}

TEST_F(Progression, TrophyCountUnlocksHiddenDrivers) {
    // 42 rows plus this trophy make 43, which opens driver 23. That driver brings its own trophy,
    // 11 (23 - 12), so the total is 44 and the profile must show the same number.
    EarnFirst(42);
    UnlockTrophy(ACHIEVEMENT_ZEPO);
    EXPECT_EQ(Trophies(), 44u);
    EXPECT_FALSE(UnlockIsDriverLocked(23));
    EXPECT_TRUE(HasTrophy(11));
    EXPECT_TRUE(UnlockIsDriverLocked(22));
    EXPECT_EQ(ProfileMan.GetActiveProfile(), 0);
    EXPECT_EQ(ProfileMan.GetProfileNumTrophies(0), 44);

    // 44 -> 50 by hand, then the 51st.
    for (s32 id : {0, 1, 2, 3, 4, 5})
        VDbCompilePerformOp(nullptr, "insert into 'RERT' set 'DIIA' = \x81 and 'SMHS' = 1\n", id);
    ASSERT_EQ(Trophies(), 50u);
    // The 51st trophy opens driver 22, whose own trophy 10 (22 - 12) makes 52. The ids 0 to 5
    // inserted by hand avoid both 10 and 11, which would otherwise spoil the count.
    UnlockTrophy(ACHIEVEMENT_VASKEL);
    EXPECT_EQ(Trophies(), 52u);
    EXPECT_FALSE(UnlockIsDriverLocked(22));
    EXPECT_TRUE(HasTrophy(10));

    // A trophy already earned changes nothing, not even the profile's count.
    ProfileMan.SetProfileNumTrophies(0, 7);
    UnlockTrophy(ACHIEVEMENT_VASKEL);
    // 7 differs from the real total on purpose: if the repeated unlock refreshed the profile, it
    // would read 52.
    EXPECT_EQ(Trophies(), 52u);
    EXPECT_EQ(ProfileMan.GetProfileNumTrophies(0), 7);
}

TEST_F(Progression, ReverseModeAndEventUnlocks) {
    // Only the showdown's reverse open: the reverse mode stays locked.
    VDbCompilePerformOp(nullptr, "delete from 'VELU' where 'PTVE' = \x82\n", s32(EVENTTYPE_SHOWDOWN_REVERSE));
    // A row in 'VELU' is a lock, so deleting it opened the type. The reverse mode is judged by
    // other types than the showdown.
    EXPECT_TRUE(UnlockIsReverseLocked());

    // With no reverse type open, a forward type opens alone.
    UnlockEvent(EVENTTYPE_COLLECTION);
    EXPECT_FALSE(UnlockIsEventLocked(EVENTTYPE_COLLECTION));
    EXPECT_TRUE(UnlockIsEventLocked(EVENTTYPE_COLLECTION_REVERSE));

    // Once race-reverse is open, every open forward type opens its partner.
    UnlockEvent(EVENTTYPE_RACE_REVERSE);
    EXPECT_FALSE(UnlockIsReverseLocked());
    EXPECT_FALSE(UnlockIsEventLocked(EVENTTYPE_COLLECTION_REVERSE));
    // Best lap is open in the starting data, so its partner opens along with race reverse. Team
    // best lap is still locked forward, so its partner stays locked too.
    EXPECT_FALSE(UnlockIsEventLocked(EVENTTYPE_BESTLAP_REVERSE));
    EXPECT_TRUE(UnlockIsEventLocked(EVENTTYPE_TEAMBESTLAP_REVERSE));

    UnlockAllEvents();
    EXPECT_FALSE(UnlockIsReverseLocked());
    // No rows left means no locks left, whatever the type.
    EXPECT_EQ(Count(DbUtilRefFromCode("VELU")), 0u);
}

TEST_F(Progression, StatManagerEmptiesThePerRaceTables) {
    // The table needs a row first, or the zero count after StatMgrInit would prove nothing.
    Exec("insert into 'SRRD' set 'DIRD' = 3\n");
    StatMgrInit();
    EXPECT_TRUE(_StatMgrInit);
    EXPECT_EQ(Count(DbUtilRefFromCode("SRRD")), 0u);
    EXPECT_EQ(Count(DbUtilRefFromCode("TTSR")), 0u);
    StatMgrShutdown();
    EXPECT_FALSE(_StatMgrInit);
}

// --- Achievements

TEST_F(Progression, FrontEndAchievementsAreWrittenAtOnce) {
    // With the interface group started, a completion goes straight to the tables and the list of
    // new achievements stays empty. Completing the same one twice raises its count to 2 but
    // records one trophy.
    doubles::SetGroupStarted(FLOW_GROUP_INTERFACE, true);
    StylePointsManagerC* spm = StylePointsManagerC::Create();
    spm->SetAchievementCompleted(ACHIEVEMENT_BESTLAP_ROOKIE);
    spm->SetAchievementCompleted(ACHIEVEMENT_BESTLAP_ROOKIE);
    EXPECT_EQ(Completed(ACHIEVEMENT_BESTLAP_ROOKIE), 2);
    EXPECT_EQ(Trophies(), 1u);
    EXPECT_TRUE(spm->TrophyHasBeenAchieved(ACHIEVEMENT_BESTLAP_ROOKIE));
    EXPECT_FALSE(spm->TrophyHasBeenAchieved(ACHIEVEMENT_BESTLAP_VETERAN));
    EXPECT_EQ(spm->m_iNumNewAchievements, 0);
}

TEST_F(Progression, RaceAchievementsWaitAndKeepTheFirstSixty) {
    StylePointsManagerC* spm = StylePointsManagerC::Create();
    // Outside the interface group, completions are collected in the list, so it is emptied before
    // counting.
    spm->ResetAchievementsLog();
    // 61 completions with ids 0 to 60 against room for 60: the last one, id 60, is dropped and the
    // earlier ones are kept.
    for (s32 i = 0; i < 61; ++i)
        spm->SetAchievementCompleted(AchievementE(i));
    EXPECT_EQ(spm->m_iNumNewAchievements, 60);
    EXPECT_EQ(Trophies(), 0u);
    // Until this call the trophy table is untouched. Logging writes the waiting entries and
    // empties the list.
    spm->LogAchievements();
    EXPECT_EQ(spm->m_iNumNewAchievements, 0);
    EXPECT_EQ(Completed(59), 1);
    EXPECT_EQ(Completed(60), 0);
    EXPECT_FALSE(HasTrophy(60));
    // Drivers opened by the trophy count along the way cannot push the total past 60, because
    // their trophies, 10 and 11, are already among the ids 0 to 59.
    EXPECT_EQ(Trophies(), 60u);
    EXPECT_EQ(ProfileMan.GetProfileNumTrophies(0), 60);
}

TEST_F(Progression, TrackOwnershipNeedsAllFourGoals) {
    // Track 8: best laps beaten forward at rookie and in reverse only at legend.
    auto beatAll = [&](bool skipTeam) {
        VDbCompilePerformOp(
            nullptr, "insert into 'MTLB' set 'DHPT' = 8 and 'SRVR' = 0 and 'FIDS' = 0 and 'TPAL' = 1\n");
        VDbCompilePerformOp(
            nullptr, "insert into 'MTLB' set 'DHPT' = 8 and 'SRVR' = 1 and 'FIDS' = 2 and 'TPAL' = 1\n");
        // The two team best lap rows, forward and reverse, are the one goal held back in the first
        // pass, so the missing achievement can be put down to them.
        if (!skipTeam) {
            VDbCompilePerformOp(
                nullptr, "insert into 'TLBT' set 'DHPT' = 8 and 'SRVR' = 0 and 'FIDS' = 1 and 'TPAL' = 1\n");
            VDbCompilePerformOp(
                nullptr, "insert into 'TLBT' set 'DHPT' = 8 and 'SRVR' = 1 and 'FIDS' = 1 and 'TPAL' = 1\n");
        }
        // Collection: the computer's scores beaten; timed collection: no rows at all counts as beaten.
        VDbCompilePerformOp(nullptr, "delete from 'CSLC' where 'DHPT' = 8\n");
        VDbCompilePerformOp(nullptr, "delete from 'SCDT' where 'DHPT' = 8\n");
    };
    StylePointsManagerC* spm = StylePointsManagerC::Create();
    // The loaded track is global state shared with other tests, so it is remembered here and put
    // back below.
    const u8 loaded = _trackInfo.trackId;
    _trackInfo.trackId = 8;
    beatAll(true);
    spm->m_bPreRaceStatsValid = 1;
    spm->CheckForCompletedTasks();
    EXPECT_EQ(spm->m_iNumNewAchievements, 0);
    // The check uses up the flag. It is not set again before the second check, which still has to
    // find the finished track.
    EXPECT_EQ(spm->m_bPreRaceStatsValid, 0);
    beatAll(false);
    spm->CheckForCompletedTasks();
    // Restored ahead of the ASSERT, which leaves the test on failure and would skip anything after
    // it.
    _trackInfo.trackId = loaded;
    // An ASSERT, since the next line reads entry 0 of the list and needs it to be filled.
    ASSERT_EQ(spm->m_iNumNewAchievements, 1);
    EXPECT_EQ(spm->m_aiNewAchievementIDs[0], ACHIEVEMENT_OWN_QUANTEL);
}

TEST_F(Progression, SkillClassLevelsAtTheThresholdEdges) {
    struct Case {
        const char* column;
        s32 points;
        s32 level;
    } cases[] = {{"FPTS", 0, 0},       {"FPTS", 3599, 0},    {"FPTS", 3600, 1},    {"FPTS", 8399, 1},
                 {"FPTS", 8400, 2},    {"FPTS", 206099, 11}, {"FPTS", 206100, 12}, {"OPTS", 4320, 1},
                 {"OPTS", 247800, 12}, {"RPTS", 1079, 0},    {"RPTS", 61950, 12},  {"RPTS", 300000, 12},
                 {"PPTS", 15400, 3}};
    StylePointsManagerC* spm = StylePointsManagerC::Create();
    for (const Case& c : cases) {
        // The result is the highest level over the columns, so the six are set to zero before each
        // case; otherwise points from an earlier case could win.
        Exec("update 'AAPS' set 'FPTS' = 0 and 'OPTS' = 0 and 'RPTS' = 0 and 'EPTS' = 0 and 'CPTS' = 0 and "
             "'PPTS' = 0\n");
        // The column name is pasted into the statement text, while the points are passed as the
        // argument for \x82.
        const std::string st = std::string("update 'AAPS' set '") + c.column + "' = \x82\n";
        VDbCompilePerformOp(nullptr, st.c_str(), c.points);
        EXPECT_EQ(spm->GetMaxSkillClassLevel(), c.level) << c.column << " " << c.points;
    }
}

// --- Championship

TEST_F(Progression, SeriesNameAndTargets) {
    // Eight bytes hold seven characters and the terminator, so "INVALID SERIES" is cut to
    // "INVALID". The same buffer later turns "Dirt Devils" into "Dirt De".
    char name[8];
    ChampionshipGetSeriesName(name, sizeof(name));
    EXPECT_STREQ(name, "INVALID");
    char full[64];
    ChampionshipGetSeriesName(full, sizeof(full));
    EXPECT_STREQ(full, "INVALID SERIES");

    // Difficulties 0 to 2 have a target column each. Values on either side, -1 and 3, give
    // 0xFFFFFFFF in place of a column.
    struct Case {
        s32 difficulty;
        u32 column;
    } columns[] = {{0, DbUtilRefFromCode("RCST")},
                   {1, DbUtilRefFromCode("VCST")},
                   {2, DbUtilRefFromCode("LCST")},
                   {3, 0xFFFFFFFFu},
                   {-1, 0xFFFFFFFFu}};
    for (const Case& c : columns)
        EXPECT_EQ(ChampionshipTargetColumn(c.difficulty), c.column) << c.difficulty;

    // The difficulty is set before the series is loaded, so that the targets read below are those
    // of difficulty 2.
    Exec("update 'PPGS' set 'FIDS' = 2\n");
    ChampionshipSetSeries(CHAMPIONSHIP_DIRT);
    ChampionshipGetSeriesName(full, sizeof(full));
    EXPECT_STREQ(full, "Dirt Devils");
    ChampionshipGetSeriesName(name, sizeof(name));
    EXPECT_STREQ(name, "Dirt De");
    EXPECT_EQ(ChampionshipGetSeriesID(), CHAMPIONSHIP_DIRT);
    EXPECT_EQ(ChampionshipGetRivalTeam(), 0);
    // Legend targets; the final event (its sort key 1) comes last.
    ASSERT_GE(EventOfRace(25), 0);
    EXPECT_EQ(ChampionshipGetEventTargetScore(EventOfRace(25)), 46000);
    EXPECT_EQ(ChampionshipGetEventType(EventOfRace(25)), EVENTTYPE_BESTLAP);
    EXPECT_STREQ(ChampionshipGetEventName(EventOfRace(0)), "Dirt Devils Round 1");
    // Event indexes start at 0 and round names at 1, so index 3 is Round 4, the one flagged as
    // boss.
    EXPECT_EQ(ChampionshipGetEventRaceID(3), 20);
    EXPECT_STREQ(ChampionshipGetEventName(3), "Dirt Devils Round 4");
    EXPECT_TRUE(_championshipEventInfo[3].mIsBoss);
    EXPECT_FALSE(_championshipEventInfo[0].mIsBoss);
}

TEST_F(Progression, EventIndexOutsideTheSeriesIsEmpty) {
    ChampionshipSetSeries(CHAMPIONSHIP_DIRT);
    // One below the range, the first index past the four events, and one far outside. Getters
    // return an empty value, and selecting or completing such an index must leave the state alone.
    for (s32 i : {-1, 4, 1000}) {
        EXPECT_EQ(ChampionshipGetEventType(i), EVENTTYPE_INVALID);
        EXPECT_STREQ(ChampionshipGetEventName(i), "");
        EXPECT_EQ(ChampionshipGetEventRaceID(i), -1);
        EXPECT_EQ(ChampionshipGetEventTargetScore(i), 0);
        EXPECT_FALSE(ChampionshipIsEventComplete(i));
        ChampionshipSelectEvent(i);
        SetChampionshipEventComplete(i, true, 0, 0);
    }
    // None of the rejected selections became the active event.
    EXPECT_EQ(ChampionshipGetActiveEventIndex(), -1);
    EventManager* events = EventManager::sEventManagerInstance;
    EXPECT_EQ(events->mEventType, EVENTTYPE_RACE);

    const s32 i = EventOfRace(25); // track 5
    ChampionshipSelectEvent(i);
    EXPECT_EQ(ChampionshipGetActiveEventIndex(), i);
    // Selecting an event already stores its track in the settings and its type in the event
    // manager. The race id is checked after the event is started.
    EXPECT_EQ(Int("select 'DIRT' into \x82 from 'PPGS'\n", 0), 5);
    EXPECT_EQ(events->mEventType, EVENTTYPE_BESTLAP);
    // One player, no AI team-mate counted in best lap.
    EXPECT_EQ(events->GetCurrentEvent()->mCurrentPlayerConfiguration, PC_1_PLAYER_0_AI_NOTEAMMATE);
    ChampionshipStartEvent(i);
    EXPECT_EQ(GameGetRaceId(), 25);
}

TEST_F(Progression, FalseFlagNeverCompletes) {
    ChampionshipSetSeries(CHAMPIONSHIP_DIRT);
    // Three of the four events are completed and the last is reported with false, so the series
    // stays open and no trophy is recorded.
    for (s32 i = 0; i < 3; ++i)
        SetChampionshipEventComplete(i, true, 0, 0);
    SetChampionshipEventComplete(3, false, 0, 0);
    EXPECT_EQ(Int("select 'PCSI' into \x82 from 'RSHC' where 'DIMC' = \x82\n", 0), 0);
    EXPECT_EQ(Trophies(), 0u);
}

// Completion of the Dirt series: statements and trophies in order.
TEST_F(Progression, CompletingASeries) {
    doubles::SetGroupStarted(FLOW_GROUP_CHAMPIONSHIP, true);
    ChampionshipSetSeries(CHAMPIONSHIP_DIRT);
    UnlockDriver(0); // the rivals are drivers 0 and 1; give them hidden-driver achievements
    Exec("update 'RVRD' set 'DIIA' = 5 where 'DIRD' = 1\n");
    s32 rival = -1, mate = -1;
    GameManagerGetRivals(rival, mate);
    // The two rivals may come in either order, so the sum is compared: 0 + 1 and 1 + 0 both give
    // 1.
    ASSERT_EQ(rival + mate, 1);
    for (s32 i = 0; i < 4; ++i)
        SetChampionshipEventComplete(i, true, 7, 7);
    EXPECT_EQ(Int("select 'PCSI' into \x82 from 'RSHC' where 'DIMC' = \x82\n", 0), 1);
    // Finishing series 0 opens series 3 but leaves series 4 locked, so the unlock is selective.
    EXPECT_EQ(Int("select 'LUIT' into \x82 from 'RSHC' where 'DIMC' = \x82\n", 3), 1);
    EXPECT_EQ(Int("select 'LUIT' into \x82 from 'RSHC' where 'DIMC' = \x82\n", 4), 0);
    // The driver's 5, the final track's (track 4's 12), then by the types
    // race, best lap, team best lap, collection: 20 then 21.
    EXPECT_EQ(TrophyOrder(),
              (std::vector<s32>{5, ACHIEVEMENT_UNLOCK_DOWNTOWN, ACHIEVEMENT_UNLOCK_TEAM_BEST_LAPS,
                                ACHIEVEMENT_UNLOCK_PRECISION_DRIVING}));
    EXPECT_FALSE(UnlockIsTrackLocked(4));
    EXPECT_FALSE(UnlockIsEventLocked(EVENTTYPE_TEAMBESTLAP));
    EXPECT_FALSE(UnlockIsEventLocked(EVENTTYPE_COLLECTION));
    // The Dirt series has no reverse event, so finishing it leaves the reverse mode locked.
    EXPECT_TRUE(UnlockIsReverseLocked());
}

TEST_F(Progression, SpecialSeriesTrophies) {
    doubles::SetGroupStarted(FLOW_GROUP_CHAMPIONSHIP, true);
    struct Case {
        ChampionshipE series;
        std::vector<s32> typeTrophies; // as a set; the order follows the events
        s32 last;                      // the series' own trophy, -1 none
        bool driversUnlocked;
    } cases[] = {
        // Generations: best lap, team best lap, collection, timed collection; no drivers.
        {CHAMPIONSHIP_GENERATIONS, {20, 21, 22}, ACHIEVEMENT_VASKEL, false},
        // Xtreme: collection, timed collection, showdown, race reverse.
        {CHAMPIONSHIP_XTREME, {21, 22, 61}, ACHIEVEMENT_ZEPO, true},
        // Pelvaron: showdown, race reverse, best lap reverse, team best lap reverse: 61 before 20.
        {CHAMPIONSHIP_PELVARON, {61, 20}, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.series);
        // Clears what the previous case recorded and sets the trophy ids of drivers and tracks to
        // -1, so the list below holds just the trophies of the event types and of the series
        // itself.
        Exec("delete from 'RERT'\n");
        Exec("update 'RVRD' set 'DIIA' = -1\n");
        Exec("update 'KCRT' set 'DIIA' = -1\n");
        ChampionshipSetSeries(c.series);
        s32 rival = -1, mate = -1;
        GameManagerGetRivals(rival, mate);
        // Locks the rival again, since an earlier case may have opened it. The final check then
        // shows what this series did.
        VDbCompilePerformOp(nullptr, "insert into 'RDLU' set 'DIRD' = \x82\n", rival);
        for (s32 i = 0; i < 4; ++i)
            SetChampionshipEventComplete(i, true, 0, 0);
        // Two comparisons: sorted, the trophies must match the set written in the case; unsorted,
        // they must match the recorded order, with the series' own trophy at the end.
        std::vector<s32> expected = TypeTrophies();
        std::vector<s32> sorted = expected, want = c.typeTrophies;
        std::sort(sorted.begin(), sorted.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(sorted, want);
        if (c.last >= 0) expected.push_back(c.last);
        EXPECT_EQ(TrophyOrder(), expected);
        EXPECT_EQ(UnlockIsDriverLocked(rival), !c.driversUnlocked);
    }
}

// The series' events come sorted by their final-event flag, then by their
// round: rounds 1, 2, 3, then the final one (the sample Sprint Cup, series
// 14, too).
TEST_F(Progression, EverySeriesListsItsRoundsInOrder) {
    // The upper bound is inclusive because the Sprint Cup's id equals CHAMPIONSHIP_COUNT.
    for (s32 s = 0; s <= CHAMPIONSHIP_COUNT; ++s) {
        ChampionshipSetSeries(ChampionshipE(s));
        for (s32 i = 0; i < CHAMPIONSHIP_NUM_EVENTS; ++i) {
            const std::string name = ChampionshipGetEventName(i);
            const std::string round = "Round " + std::to_string(i + 1);
            // Tests that the name ends in its round, as "Dirt Devils Round 4" does for index 3.
            // The size is compared first: with a shorter name the unsigned subtraction would wrap
            // and compare would throw.
            EXPECT_TRUE(name.size() >= round.size() &&
                        name.compare(name.size() - round.size(), round.size(), round) == 0)
                << "series " << s << " event " << i << ": " << name;
            EXPECT_EQ(_championshipEventInfo[i].mIsBoss, i == CHAMPIONSHIP_NUM_EVENTS - 1) << s << " " << i;
        }
    }
}

// Completing the open series in turn, the sample Sprint Cup (series 14)
// among them, reaches every series.
TEST_F(Progression, EverySeriesOfTheSampleDataIsReachable) {
    const s32 count = CHAMPIONSHIP_COUNT + 1;
    std::vector<bool> done(count, false);
    // Each pass finishes one series, so count passes are enough to finish them all if one is open
    // every time.
    for (s32 round = 0; round < count; ++round) {
        s32 next = -1;
        // Picks the lowest open series not yet done; the next < 0 condition ends the search at the
        // first hit.
        for (s32 s = 0; s < count && next < 0; ++s)
            if (!done[s] && Int("select 'LUIT' into \x82 from 'RSHC' where 'DIMC' = \x82\n", s) == 1)
                next = s;
        // Must stop the test here, because next is used as an index into done below.
        ASSERT_GE(next, 0) << "no unlocked series left after " << round;
        ChampionshipSetSeries(ChampionshipE(next));
        for (s32 i = 0; i < 4; ++i)
            SetChampionshipEventComplete(i, true, 0, 0);
        done[next] = true;
    }
    for (s32 s = 0; s < count; ++s)
        EXPECT_EQ(Int("select 'PCSI' into \x82 from 'RSHC' where 'DIMC' = \x82\n", s), 1) << s;
    EXPECT_FALSE(UnlockIsReverseLocked());
    // What the series unlock reaches everything the save starts with locked:
    // every hidden driver, track and event type, with their trophies.
    for (s32 driver = 12; driver <= 23; ++driver) {
        EXPECT_FALSE(UnlockIsDriverLocked(driver)) << "driver " << driver;
        // Hidden drivers and their trophies run in step, 12 apart: driver 12 has trophy 0 and
        // driver 23 has trophy 11.
        EXPECT_TRUE(HasTrophy(driver - 12)) << "driver " << driver;
    }
    for (s32 track = 0; track < 12; ++track)
        EXPECT_FALSE(UnlockIsTrackLocked(track)) << "track " << track;
    for (s32 trophy = ACHIEVEMENT_UNLOCK_DOWNTOWN; trophy <= ACHIEVEMENT_UNLOCK_FUEL_CHALLENGE; ++trophy)
        EXPECT_TRUE(HasTrophy(trophy)) << "trophy " << trophy;
    for (s32 type = 0; type < EVENTTYPE_MAX; ++type)
        EXPECT_FALSE(UnlockIsEventLocked(EventTypeE(type))) << "event type " << type;
    // Called with every series already completed. Nothing is checked afterwards, so it just has to
    // return.
    ChampionshipUnlockAllSeries();
}

// The Sprint Cup (series 14), the one the championship session plays,
// unlocks a driver and a track a new profile has locked, each with its
// trophy, and the profile counts them.
TEST_F(Progression, TheSprintCupUnlocksItsRivalsAndFinalTrack) {
    // The starting locks are asserted first, as the later checks mean nothing if these were open
    // from the beginning.
    ASSERT_TRUE(UnlockIsDriverLocked(12));
    ASSERT_TRUE(UnlockIsDriverLocked(13));
    ASSERT_TRUE(UnlockIsTrackLocked(7));
    ChampionshipSetSeries(ChampionshipE(CHAMPIONSHIP_COUNT));
    for (s32 i = 0; i < 4; ++i)
        SetChampionshipEventComplete(i, true, 0, 0);
    EXPECT_FALSE(UnlockIsDriverLocked(12));
    EXPECT_FALSE(UnlockIsDriverLocked(13));
    EXPECT_FALSE(UnlockIsTrackLocked(7));
    // The trophy id of track 7 is read from the track table, so the test follows the data instead
    // of repeating a number.
    const s32 track7 = Int("select 'DIIA' into \x82 from 'KCRT' where 'DIRT' = \x82\n", 7);
    // Drivers 12 and 13 give trophies 0 and 1, then comes the track's. Nothing follows, so this
    // series earns no trophy for its event types, and the profile's count is 3.
    EXPECT_EQ(TrophyOrder(), (std::vector<s32>{0, 1, track7}));
    EXPECT_EQ(ProfileMan.GetProfileNumTrophies(0), 3);
}

} // namespace
