// Best-lap and team best-lap events: lap times as stored, the time to beat,
// the comparators, the winner and leading car, the leaderboard and the
// stored laps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include "interface/HUDManager.h"
#include "interface/HudElements/HERaceStatus.h"
#include "interface/HudElements/HETeam.h"
#include "Sort.h"
#include "V3DbInt.h"
#include "V3DbStmt.h"
#include "cars/car.h"
#include "championship/championship.h"
#include "db/dbutil.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "nflowman/gsflowman.h"
#include "race/BestLapEvent.h"
#include "race/racelogic.h"
#include "race/racestate.h"
#include "racedoubles_objects.h"
#include "racemon/racemon.h"
#include "stylepoints/StylePointsManager.h"
#include "support.h"
#include "track/ptrack.h"

namespace {

using evtest::Exec;

constexpr s32 kBare = 40; // a track id without stored rows

void Insert(const char* table, s32 track, s32 reverse, s32 difficulty, s32 score, s32 driver) {
    evtest::InsertScore(table, "TPAL", track, reverse, difficulty, score, driver);
}

std::vector<s32> Stored(const char* table, s32 track, s32 reverse, s32 difficulty) {
    return evtest::StoredScores(table, "TPAL", track, reverse, difficulty);
}

TEST(BestLapTimes, StoredDigitsBothWays) {
    struct Case {
        s32 stored;
        f32 seconds;
    } cases[] = {{105250, 65.25f}, {52000, 52.0f}, {0, 0.0f}, {125500, 85.5f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(EvLapTimeToSeconds(c.stored), c.seconds) << c.stored;
        EXPECT_EQ(EvSecondsToLapTime(c.seconds), c.stored) << c.seconds;
    }
    // Beyond what the digits hold: saturated, never wrapped.
    EXPECT_EQ(EvSecondsToLapTime(FLT_MAX), 2147483647);
    EXPECT_EQ(EvSecondsToLapTime(0.0f / 0.0f), 0);
}

// Equal laps give 1 both ways; the engine's quick sort leaves such ties as
// below (three equal laps after a faster one).
TEST(BestLapCompare, SmallerLapAheadEqualBothWays) {
    struct Case {
        f32 a, b;
        s32 want;
    } cases[] = {{50.0f, 51.0f, 1}, {51.0f, 50.0f, -1}, {50.0f, 50.0f, 1}};
    for (const Case& c : cases) {
        CarPlaceT ca{}, cb{};
        ca.bestLap = c.a, cb.bestLap = c.b;
        const CarPlaceT *pa = &ca, *pb = &cb;
        EXPECT_EQ(_CarPlaceCompareBestLapEvent(&pa, &pb), c.want) << c.a << " " << c.b;
        BestLapPlace ra{1, 0, c.a, 1}, rb{2, 1, c.b, 1};
        const BestLapPlace *qa = &ra, *qb = &rb;
        EXPECT_EQ(_BestLapPlaceCompareBestLapEvent(&qa, &qb), c.want);
    }
    BestLapPlace rows[4] = {{0, 4, 50.0f, 1}, {1, 4, 50.0f, 1}, {2, 5, 49.0f, 1}, {3, 0, 50.0f, 1}};
    BestLapPlace* order[4] = {&rows[0], &rows[1], &rows[2], &rows[3]};
    SortInit();
    EvSortRows(reinterpret_cast<void**>(order), 4, _BestLapPlaceCompareBestLapEvent);
    std::vector<s32> drivers;
    for (BestLapPlace* r : order)
        drivers.push_back(r->driverId);
    EXPECT_EQ(drivers, (std::vector<s32>{2, 1, 0, 3}));
}

class BestLapTest : public testing::Test {
  protected:
    void Begin(s32 type, s32 players, s32 track = kBare) {
        std::vector<s8> ids;
        for (s32 p = 0; p < players; p++)
            ids.push_back(s8(p));
        evtest::BeginField(4, ids);
        begun = true;
        RaceDoublesSetEventType(type);
        _trackInfo.trackId = _trackInfo.trackPhysicalId = u8(track);
        _gmData.difficulty = SKILLLEVEL_VETERAN;
        _gmData.numLaps = 3;
        _rsRaceState.EndedOnCaution = 0;
        // Another current type: the best-lap object asked under it.
        const bool bestLap = type >= EVENTTYPE_BESTLAP && type <= EVENTTYPE_TEAMBESTLAP_REVERSE;
        event = static_cast<BestLapEvent*>(
            EventManager::sEventManagerInstance->mEvent[bestLap ? type : EVENTTYPE_BESTLAP]);
        event->bLeaderboardGenerated = 0;
        for (s32 i = 0; i < 4; i++)
            RMOSetFastestLapTime(i, RMO_NO_LAP_TIME);
    }
    void End() {
        RaceDoublesSetGroup(FLOW_GROUP_CHAMPIONSHIP, false);
        StylePointsManagerC::Destroy();
        if (begun) rmh::End();
        begun = false;
    }
    void TearDown() override { End(); }
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        for (s32 i = 0; i < event->GetNumLeaderboardRows(); i++) {
            char row[48];
            std::snprintf(row, sizeof(row), "%d/%d %.2f%s", BestLapEvent::GetDriverPlayerInPlace(i),
                          BestLapEvent::GetDriverIdInPlace(i), double(BestLapEvent::GetDriverScoreInPlace(i)),
                          BestLapEvent::GetDriverQualifiedInPlace(i) ? "" : "-");
            out.push_back(row);
        }
        return out;
    }
    BestLapEvent* event = nullptr;
    bool begun = false;
};

// The faster of the CPU's and the players' stored laps (the players' on
// equal times); no rows: the largest float, which any lap beats.
TEST_F(BestLapTest, TimeToBeat) {
    struct Case {
        const char* name;
        s32 type, track;
        std::vector<s32> player; // player-table laps of the key
        f32 time;
        s32 driver;
    } cases[] = {
        {"the CPU's", EVENTTYPE_BESTLAP, 0, {}, 49.5f, 1},
        {"a faster player", EVENTTYPE_BESTLAP, 0, {49000}, 49.0f, 7},
        {"equal: the player's", EVENTTYPE_BESTLAP, 0, {49500}, 49.5f, 7},
        {"team tables", EVENTTYPE_TEAMBESTLAP, 0, {}, 48.51f, 1},
        {"reverse", EVENTTYPE_BESTLAP_REVERSE, 0, {}, 50.3f, 1},
        {"no rows", EVENTTYPE_BESTLAP, kBare, {}, FLT_MAX, -1},
        {"not a best-lap type", EVENTTYPE_COLLECTION, 0, {}, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin(c.type, 1, c.track);
        for (s32 lap : c.player)
            Insert(c.type == EVENTTYPE_TEAMBESTLAP ? "TLBT" : "MTLB", c.track, 0, 1, lap, 7);
        event->bLeaderboardGenerated = 1;
        event->Reset();
        EXPECT_FLOAT_EQ(BestLapEvent::mTimeToBeat, c.time);
        EXPECT_EQ(BestLapEvent::mDriverToBeat, c.driver);
        EXPECT_EQ(event->bLeaderboardGenerated, 0);
        RMOSetFastestLapTime(0, 99999.0f);
        EXPECT_EQ(event->IsWinner(&cars[0]), c.time == FLT_MAX);
        End();
    }
    // In a championship: the event's target as a lap, the rival's driver.
    Begin(EVENTTYPE_BESTLAP, 1, 0);
    RaceDoublesSetGroup(FLOW_GROUP_CHAMPIONSHIP, true);
    ChampionshipSetSeries(CHAMPIONSHIP_DIRT);
    ChampionshipSelectEvent(3);
    event->Reset();
    EXPECT_FLOAT_EQ(BestLapEvent::mTimeToBeat, EvLapTimeToSeconds(ChampionshipGetEventTargetScore(3)));
    EXPECT_EQ(BestLapEvent::mDriverToBeat, EvChampionshipRivalDriver());
    // Top laps by type for the front end.
    End();
    Begin(EVENTTYPE_BESTLAP, 1, 0);
    Insert("MTLB", 0, 0, 1, 49500, 7);
    Insert("TLBT", 0, 0, 1, 40000, 8);
    struct Top {
        bool team;
        ScoreTypeE type;
        s32 track;
        u8 found;
        f32 time;
        s32 driver;
    } tops[] = {
        {false, SCORETYPE_CPU, 0, 1, 49.5f, 1},        {false, SCORETYPE_PLAYER, 0, 1, 49.5f, 7},
        {false, SCORETYPE_ALL, 0, 1, 49.5f, 7},        {true, SCORETYPE_ALL, 0, 1, 40.0f, 8},
        {false, SCORETYPE_ALL, kBare, 0, FLT_MAX, -5},
    };
    for (const Top& t : tops) {
        f32 time = 0.0f;
        s32 driver = -5;
        const u8 found =
            t.team ? BestLapEvent::GetTeamBestLapByType(t.type, t.track, 0, SKILLLEVEL_VETERAN, time, driver)
                   : BestLapEvent::GetBestLapByType(t.type, t.track, 0, SKILLLEVEL_VETERAN, time, driver);
        EXPECT_EQ(found, t.found) << t.team << " " << t.type;
        EXPECT_FLOAT_EQ(time, t.time) << t.team << " " << t.type;
        EXPECT_EQ(driver, t.driver) << t.team << " " << t.type;
    }
}

// The lap rules: the white flag's lap and the finish without a position
// term; the winner and the players' leading car.
TEST_F(BestLapTest, LapsWinnerAndLeader) {
    Begin(EVENTTYPE_BESTLAP, 2);
    gameData._TIME_useFPSHack = 0;
    gameData.uGameMilliseconds = 61000;
    cars[1].ai.pCurLine->inOut = 3.0f;
    RMOSetRacePosition(1, 2);
    RMOSetLapNum(1, 4);
    event->PerLapProcess(&cars[1]);
    EXPECT_FLOAT_EQ(RMOGetRaceFinishTime(1), 61.0f);
    EXPECT_EQ(RMOGetAmtRaceCompleted(1), 3.0f);
    EXPECT_EQ(RMOGetCarRaceState(1), 6);
    EXPECT_EQ(cars[1].pPlayerInfo->finished, 1);
    EXPECT_EQ(cars[1].ai.randLineOffset.fCurrent, 3.0f);
    // The leading car: the players' car furthest round, lower index on ties.
    RMOSetAmtRaceCompleted(0, 3.0f);
    RMOSetAmtRaceCompleted(2, 3.5f); // not a player's
    EXPECT_EQ(event->GetLeadingCar(), &cars[0]);
    RMOSetAmtRaceCompleted(0, 2.0f);
    EXPECT_EQ(event->GetLeadingCar(), &cars[1]);
    // The winner beats the time to beat; a timed-out player never wins.
    BestLapEvent::mTimeToBeat = 50.0f;
    RMOSetFastestLapTime(0, 50.0f);
    RMOSetFastestLapTime(1, 50.5f);
    EXPECT_EQ(event->IsWinner(&cars[0]), 1);
    EXPECT_EQ(event->IsWinner(&cars[1]), 0);
    cars[0].pPlayerInfo->bTimedOut = 1;
    EXPECT_EQ(event->IsWinner(&cars[0]), 0);
    cars[0].pPlayerInfo->bTimedOut = 0;
    // After the leaderboard: first place only.
    Insert("MTLB", kBare, 0, 1, 49000, 9);
    event->GenerateLeaderboard();
    EXPECT_EQ(event->IsWinner(&cars[0]), 0);
    char buf[EVENT_RESULT_STRING_SIZE];
    event->GetPostRaceResultString(&cars[0], buf);
    EXPECT_STREQ(buf, "50.00");
    event->InitUI();
    EXPECT_EQ(evtest::PlayersWith<HELapTime>(), (std::vector<s32>{0, 1}));
    EXPECT_EQ(evtest::PlayersWith<HEPlayerPortrait>(), std::vector<s32>{}); // not the race's layout
    HUDManager::GetInstance()->Shutdown();
}

// The leaderboard mixes the stored laps with the players' fastest; players
// below place 12 are moved up unqualified; the first player's achievement.
TEST_F(BestLapTest, LeaderboardAndAchievements) {
    struct Case {
        const char* name;
        s32 type, stored, players, difficulty;
        std::vector<std::string> tail;
        s32 achievement; // -1 none
    } cases[] = {
        {"no rows, a player first", EVENTTYPE_BESTLAP, 0, 1, 0, {"0/100 40.00"}, ACHIEVEMENT_BESTLAP_ROOKIE},
        {"20 rows, four players",
         EVENTTYPE_TEAMBESTLAP,
         20,
         4,
         1,
         {"0/100 70.00-", "1/101 71.00-", "2/102 72.00-", "3/103 73.00-"},
         -1},
        {"one row, reverse legend",
         EVENTTYPE_TEAMBESTLAP_REVERSE,
         1,
         1,
         2,
         {"5/200 50.00", "0/100 70.00"},
         -1},
        {"a player without a lap last",
         EVENTTYPE_BESTLAP_REVERSE,
         0,
         2,
         2,
         {"0/100 40.00", "1/101 99999.99"},
         ACHIEVEMENT_BESTLAP_LEGEND_REVERSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin(c.type, c.players);
        StylePointsManagerC::Create();
        _gmData.difficulty = SkillLevelE(c.difficulty);
        const bool team = c.type == EVENTTYPE_TEAMBESTLAP || c.type == EVENTTYPE_TEAMBESTLAP_REVERSE;
        for (s32 i = 0; i < c.stored; i++)
            Insert(team ? "TLBT" : "MTLB", kBare, c.type & 1, c.difficulty, 50000 + 1000 * i, 200 + i);
        const f32 first = c.achievement >= 0 ? 40.0f : 70.0f;
        for (s32 p = 0; p < c.players; p++)
            if (!(c.players == 2 && p == 1)) RMOSetFastestLapTime(p, first + f32(p));
        event->GenerateLeaderboard();
        const std::vector<std::string> rows = Rows();
        ASSERT_GE(rows.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(rows.end() - s32(c.tail.size()), rows.end()), c.tail);
        StylePointsManagerC* spm = StylePointsManagerC::s_pInstance;
        ASSERT_EQ(spm->m_iNumNewAchievements, c.achievement < 0 ? 0 : 1);
        if (c.achievement >= 0) {
            EXPECT_EQ(spm->m_aiNewAchievementIDs[0], c.achievement);
        }
        End();
    }
    // In a championship: the rival row and the players; nothing stored or awarded.
    Begin(EVENTTYPE_BESTLAP, 1, 0);
    StylePointsManagerC::Create();
    RaceDoublesSetGroup(FLOW_GROUP_CHAMPIONSHIP, true);
    ChampionshipSetSeries(CHAMPIONSHIP_DIRT);
    ChampionshipSelectEvent(0);
    RMOSetFastestLapTime(0, 1.0f);
    event->GenerateLeaderboard();
    ASSERT_EQ(event->GetNumLeaderboardRows(), 2);
    const s32 rival = BestLapEvent::GetDriverPlayerInPlace(0) == 4 ? 0 : 1;
    EXPECT_EQ(BestLapEvent::GetDriverPlayerInPlace(rival), 4);
    EXPECT_EQ(BestLapEvent::GetDriverIdInPlace(rival), EvChampionshipRivalDriver());
    EXPECT_FLOAT_EQ(BestLapEvent::GetDriverScoreInPlace(rival),
                    EvLapTimeToSeconds(ChampionshipGetEventTargetScore(0)));
    EXPECT_EQ(StylePointsManagerC::s_pInstance->m_iNumNewAchievements, 0);
    EXPECT_TRUE(Stored("MTLB", 0, 0, 1).empty());
}

// Reading a key's rows leaves no query open, whether rows were found or
// not (a cursor over no rows still exists and holds an index of its table):
// every race reads the leaderboard, and one left open a race would pile up.
TEST_F(BestLapTest, ReadingRowsLeavesNoQueryOpen) {
    const auto open = [] {
        s32 n = 0;
        for (const VDbQuery_t* q = _vDbQueries; q; q = q->pNextQuery)
            n++;
        return n;
    };
    Begin(EVENTTYPE_BESTLAP, 1);
    Insert("MTLB", kBare, 0, 1, 50000, 200);
    const u32 table = DbUtilRefFromCode("MTLB");
    struct Case {
        const char* name;
        EvKey key;
        s32 next;
    } cases[] = {{"one row", {kBare, 0, 1}, 1}, {"no rows", {kBare, 1, 1}, 0}};
    const s32 before = open();
    for (const Case& c : cases) {
        EXPECT_EQ(EvReadRows(
                      table, "TPAL", c.key, 0, [](s32, s32, s32, s32) {}, 0),
                  c.next)
            << c.name;
        EXPECT_EQ(open(), before) << c.name;
    }
}

// Players' laps are stored as digits under the track's physical id; a full
// key gives up every row of its slowest lap to a faster one; a player
// without a completed lap stores nothing.
TEST_F(BestLapTest, StoresLaps) {
    struct Case {
        const char* name;
        std::vector<s32> stored;
        f32 lap;
        std::vector<s32> want;
    } cases[] = {
        {"10 rows",
         {50000, 50000, 50000, 50000, 50000, 50000, 50000, 50000, 50000, 60000},
         65.25f,
         {50000, 50000, 50000, 50000, 50000, 50000, 50000, 50000, 50000, 60000, 105250}},
        {"11 rows, equal to the slowest",
         {50000, 50000, 50000, 50000, 50000, 50000, 50000, 50000, 50000, 60000, 60000},
         60.0f,
         {50000, 50000, 50000, 50000, 50000, 50000, 50000, 50000, 50000, 60000, 60000}},
        {"11 rows, faster than the slowest",
         {50000, 50000, 50000, 50000, 50000, 50000, 50000, 50000, 50000, 60000, 60000},
         55.5f,
         {50000, 50000, 50000, 50000, 50000, 50000, 50000, 50000, 50000, 55500}},
        {"no lap", {}, RMO_NO_LAP_TIME, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin(EVENTTYPE_BESTLAP, 1);
        _trackInfo.trackId = 3; // the physical id keys the table
        for (s32 t : c.stored)
            Insert("MTLB", kBare, 0, 1, t, 300);
        RMOSetFastestLapTime(0, c.lap);
        event->UpdateDatabase();
        EXPECT_EQ(Stored("MTLB", kBare, 0, 1), c.want);
        End();
    }
}

} // namespace
