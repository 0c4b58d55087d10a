// Collection and timed collection events: the time limit, the comparators,
// the score to beat and top scores, the end of a run, the leading car and
// the winner, the leaderboard and the stored high scores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <string>
#include <vector>

#include "interface/HUDManager.h"
#include "interface/HudElements/HEEventTypes.h"
#include "V3DbStmt.h"
#include "cars/car.h"
#include "championship/championship.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "nflowman/gsflowman.h"
#include "race/CollectionEvent.h"
#include "race/TimedCollectionEvent.h"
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

std::string Num(s64 v) {
    return std::to_string(v);
}

void Insert(const char* table, s32 track, s32 reverse, s32 difficulty, s32 score, s32 driver) {
    evtest::InsertScore(table, "ERCS", track, reverse, difficulty, score, driver);
}

std::vector<s32> Stored(const char* table, s32 track, s32 reverse, s32 difficulty) {
    return evtest::StoredScores(table, "ERCS", track, reverse, difficulty);
}

class CollectionTest : public testing::Test {
  protected:
    // n cars, the first `players` of them local players, in an event of the
    // type on a track at veteran.
    void Begin(s32 type, s32 players, s32 n = 4, s32 track = kBare) {
        std::vector<s8> ids;
        for (s32 p = 0; p < players; p++)
            ids.push_back(s8(p));
        evtest::BeginField(n, ids);
        begun = true;
        RaceDoublesSetEventType(type);
        _trackInfo.trackId = _trackInfo.trackPhysicalId = u8(track);
        _gmData.difficulty = SKILLLEVEL_VETERAN;
        _gmData.numLaps = 1;
        _rsRaceState.EndedOnCaution = 0;
        _rsRaceState.uRaceStartTime = 0;
        gameData._TIME_useFPSHack = 0;
        for (u8& f : CollectionEvent::bPlayerFinished)
            f = 0;
        event = static_cast<CollectionEvent*>(EventManager::CurrentEvent());
        event->bLeaderboardGenerated = 0;
    }
    void End() {
        RaceDoublesSetGroup(FLOW_GROUP_CHAMPIONSHIP, false);
        StylePointsManagerC::Destroy();
        if (begun) rmh::End();
        begun = false;
    }
    void TearDown() override { End(); }
    static void Stars(s32 car, s32 n) {
        for (s32 i = 0; i < n; i++)
            RMOIncrementNumberOfItemsCollected(car);
    }
    // The shown rows: "player/driver score", unqualified rows marked '-'.
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        for (s32 i = 0; i < event->GetNumLeaderboardRows(); i++)
            out.push_back(Num(CollectionEvent::GetDriverPlayerInPlace(i)) + "/" +
                          Num(CollectionEvent::GetDriverIdInPlace(i)) + " " +
                          Num(CollectionEvent::GetDriverScoreInPlace(i)) +
                          (CollectionEvent::GetDriverQualifiedInPlace(i) ? "" : "-"));
        return out;
    }
    CollectionEvent* event = nullptr;
    bool begun = false;
};

// The stored CPU lap of the track (minutes and whole seconds) with a margin
// by difficulty; no stored lap, no limit.
TEST_F(CollectionTest, TimeLimit) {
    struct Case {
        s32 track, lap, difficulty, reverse;
        f32 want;
    } cases[] = {
        // 1:05.250 stored for the reverse direction only; 0:52.000 the sample's.
        {0, 105250, 0, 1, 84.5f}, {0, 105250, 1, 1, 78.0f}, {0, 105250, 2, 1, 71.5f},
        {0, 105250, 3, 1, 65.0f}, {0, 105250, 0, 0, 67.6f}, {kBare, -1, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "track " << c.track << " lap " << c.lap << " difficulty "
                                        << c.difficulty << " reverse " << c.reverse);
        Begin(EVENTTYPE_COLLECTION + c.reverse, 1);
        Exec("update 'PPGS' set 'DIRT' = " + Num(c.track) + "\n");
        if (c.lap >= 0)
            Exec("update 'SHLB' set 'TPAL' = " + Num(c.lap) + " where 'DHPT' = 0 and 'SRVR' = 1\n");
        _gmData.difficulty = SkillLevelE(c.difficulty);
        event->InitUI();
        EXPECT_NEAR(event->GetTimeLimit(), c.want, 1e-4f);
        EXPECT_EQ(evtest::PlayersWith<HECollection>(), std::vector<s32>{0});
        HUDManager::GetInstance()->Shutdown();
        End();
    }
    Begin(EVENTTYPE_TIMEDCOLLECTION, 2);
    event->InitUI();
    EXPECT_EQ(event->GetTimeLimit(), 90.0f);
    EXPECT_EQ(evtest::PlayersWith<HETimedCollection>(), (std::vector<s32>{0, 1}));
    HUDManager::GetInstance()->Shutdown();
}

TEST(CollectionCompare, Cars) {
    struct Case {
        f32 doneA;
        s32 starsA;
        f32 doneB;
        s32 starsB;
        s32 want;
    } cases[] = {
        {0.5f, 0, 0.0f, 9, 1}, {0.0f, 9, 0.5f, 0, -1}, {0.0f, 3, 0.0f, 9, 0},
        {0.5f, 4, 0.9f, 3, 1}, {0.9f, 3, 0.5f, 4, -1}, {0.5f, 3, 0.9f, 3, 0},
    };
    for (const Case& c : cases) {
        CarPlaceT a{}, b{};
        a.raceCompleted = c.doneA, a.numberOfItemsCollected = c.starsA;
        b.raceCompleted = c.doneB, b.numberOfItemsCollected = c.starsB;
        const CarPlaceT *pa = &a, *pb = &b;
        EXPECT_EQ(_CarPlaceCompareCollectionEvent(&pa, &pb), c.want) << c.doneA << " " << c.starsA;
        EXPECT_EQ(_CarPlaceCompareTimedCollectionEvent(&pa, &pb), c.want);
    }
}

TEST(CollectionCompare, RowsNeverEqual) {
    struct Case {
        const char* name;
        CollectionPlace a, b;
        s32 want;
    } cases[] = {
        // driver, score, player, finished, qualified
        {"finished at 0 stars ahead of unfinished with more", {1, 0, 0, 1, 1}, {2, 9, 1, 0, 0}, 1},
        {"unfinished behind finished", {2, 9, 1, 0, 0}, {1, 0, 0, 1, 1}, -1},
        {"unfinished: empty a behind", {-1, -1, -2, 0, 0}, {2, 3, 1, 0, 0}, -1},
        {"unfinished: empty b behind", {2, 3, 1, 0, 0}, {-1, -1, -2, 0, 0}, 1},
        {"unfinished: both empty, a behind", {-1, -1, -2, 0, 0}, {-1, -1, -2, 0, 0}, -1},
        {"unfinished: smaller player id ahead", {2, 0, 1, 0, 0}, {3, 9, 2, 0, 0}, 1},
        {"unfinished: equal ids, a behind", {2, 0, 1, 0, 0}, {3, 9, 1, 0, 0}, -1},
        {"finished: more stars", {2, 7, 5, 1, 1}, {3, 6, 0, 1, 1}, 1},
        {"finished: fewer stars", {2, 6, 0, 1, 1}, {3, 7, 5, 1, 1}, -1},
        {"finished: equal, smaller id ahead", {2, 7, 0, 1, 1}, {3, 7, 4, 1, 1}, 1},
        {"finished: equal, equal ids, a behind", {2, 7, 4, 1, 1}, {3, 7, 4, 1, 1}, -1},
    };
    for (const Case& c : cases) {
        const CollectionPlace *pa = &c.a, *pb = &c.b;
        EXPECT_EQ(_CollectionPlaceCompareCollectionEvent(&pa, &pb), c.want) << c.name;
        EXPECT_EQ(_CollectionPlaceCompareTimedCollectionEvent(&pa, &pb), c.want) << c.name;
    }
}

// Out of a championship the best stored score of the key (CPU, then player
// table); in one the event's target. Top scores by type, ties to the later table.
TEST_F(CollectionTest, ScoreToBeatAndTopScores) {
    Begin(EVENTTYPE_COLLECTION, 1, 4, 0);
    event->Reset();
    EXPECT_EQ(CollectionEvent::mScoreToBeat, 38); // veteran, track 0, sample CPU row
    Insert("LPSC", 0, 0, 1, 40, 7);
    Insert("LPSC", 0, 0, 1, 38, 9);
    event->bLeaderboardGenerated = 1;
    event->Reset();
    EXPECT_EQ(CollectionEvent::mScoreToBeat, 40);
    EXPECT_EQ(event->bLeaderboardGenerated, 0);
    _trackInfo.trackId = kBare;
    event->Reset();
    EXPECT_EQ(CollectionEvent::mScoreToBeat, 0);
    struct Case {
        ScoreTypeE type;
        s32 track, preset, score, driver;
    } cases[] = {
        {SCORETYPE_CPU, 0, 0, 38, 1},   {SCORETYPE_PLAYER, 0, 0, 40, 7},  {SCORETYPE_ALL, 0, 0, 40, 7},
        {SCORETYPE_CPU, 0, 50, 50, -5}, {SCORETYPE_ALL, kBare, 0, 0, -1}, {SCORETYPE_ALL, kBare, 1, 1, -5},
    };
    for (const Case& c : cases) {
        s32 score = c.preset, driver = -5;
        CollectionEvent::GetTopScoreByType(c.type, c.track, 0, SKILLLEVEL_VETERAN, score, driver);
        EXPECT_EQ(score, c.score) << c.type << " " << c.track;
        EXPECT_EQ(driver, c.driver) << c.type << " " << c.track;
    }
    // Equal scores: the player table's holder.
    Insert("LPSC", 0, 0, 1, 38, 3);
    Exec("delete from 'LPSC' where 'ERCS' = 40\n");
    s32 score = 0, driver = -5;
    CollectionEvent::GetTopScoreByType(SCORETYPE_ALL, 0, 0, SKILLLEVEL_VETERAN, score, driver);
    EXPECT_EQ(score, 38);
    EXPECT_EQ(driver, 3);
    // The timed tables (the computer's record there is 22050 feet).
    Insert("PCDT", 0, 1, 2, 30000, 8);
    score = 0, driver = -5;
    TimedCollectionEvent::GetTopScoreByType(SCORETYPE_ALL, 0, 1, SKILLLEVEL_LEGEND, score, driver);
    EXPECT_EQ(score, 30000);
    EXPECT_EQ(driver, 8);
    End();
    // In a championship: the active event's target.
    Begin(EVENTTYPE_TIMEDCOLLECTION, 1, 4, 0);
    RaceDoublesSetGroup(FLOW_GROUP_CHAMPIONSHIP, true);
    ChampionshipSetSeries(CHAMPIONSHIP_DIRT);
    ChampionshipSelectEvent(2);
    event->Reset();
    EXPECT_EQ(CollectionEvent::mScoreToBeat, ChampionshipGetEventTargetScore(2));
}

// A run ends by its lap (collection) or its time, at the race start plus the
// limit; the timed score is frozen then, and a timed run is finished either way.
TEST_F(CollectionTest, RunsEndByLapOrTime) {
    struct Case {
        const char* name;
        s32 type;
        bool byLap; // else by time
        u32 nowMs;  // game clock at the check; the race started at 10 s
        bool ends;
        u8 finished;
    } cases[] = {
        {"collection lap", EVENTTYPE_COLLECTION, true, 20000, true, 1},
        {"collection before the limit", EVENTTYPE_COLLECTION, false, 69999, false, 0},
        {"collection at the limit", EVENTTYPE_COLLECTION, false, 70000, true, 0},
        {"timed lap", EVENTTYPE_TIMEDCOLLECTION, true, 20000, false, 0},
        {"timed before the limit", EVENTTYPE_TIMEDCOLLECTION, false, 99999, false, 0},
        {"timed at the limit", EVENTTYPE_TIMEDCOLLECTION, false, 100000, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin(c.type, 1);
        event->mTimeLimit = 60.0f;
        _rsRaceState.uRaceStartTime = 600;
        cars[0].ai.pCurLine->inOut = 4.0f;
        RMOSetLapNum(0, 1);
        RMOSetLapPctComplete(0, 0.5f);
        gameData.uGameMilliseconds = c.nowMs;
        if (c.byLap) {
            RMOSetLapNum(0, 2);
            event->PerLapProcess(&cars[0]);
        } else {
            event->PerFrameProcess(&cars[0]);
        }
        EXPECT_EQ(cars[0].pPlayerInfo->finished, c.ends);
        EXPECT_EQ(CollectionEvent::bPlayerFinished[0], c.finished);
        EXPECT_EQ(RMOGetCarRaceState(0), c.ends ? 6 : 4);
        if (c.ends) {
            EXPECT_EQ(RMOGetAmtRaceCompleted(0), 1.0f);
        }
        EXPECT_FLOAT_EQ(RMOGetRaceFinishTime(0), c.ends ? 0.001f * f32(c.nowMs) - 10.0f : 0.0f);
        EXPECT_EQ(cars[0].db.control, c.ends ? CAR_CONTROL_AI : CAR_CONTROL_PLAYER);
        const bool timed = c.type == EVENTTYPE_TIMEDCOLLECTION;
        EXPECT_EQ(cars[0].ai.randLineOffset.fBase, c.ends && timed ? 4.0f : 0.0f);
        const f32 d = RMOGetTotalDistanceTraveled(0);
        EXPECT_FLOAT_EQ(d, timed && c.ends ? 0.5f * PtkGetTrackLength() : FLT_MAX);
        End();
    }
    // Before the race starts the clock is not read; AI cars end with no finish time.
    Begin(EVENTTYPE_COLLECTION, 1);
    event->mTimeLimit = 60.0f;
    gameData.uGameMilliseconds = 500000;
    event->PerFrameProcess(&cars[1]);
    EXPECT_EQ(RMOGetCarRaceState(1), 4);
    _rsRaceState.uRaceStartTime = 600;
    event->PerFrameProcess(&cars[1]);
    EXPECT_EQ(RMOGetCarRaceState(1), 6);
    EXPECT_EQ(RMOGetRaceFinishTime(1), 0.0f);
    // Under caution the player keeps the car.
    _rsRaceState.EndedOnCaution = 1;
    event->EndRace(&cars[0]);
    EXPECT_EQ(cars[0].pPlayerInfo->finished, 1);
    EXPECT_EQ(cars[0].db.control, CAR_CONTROL_PLAYER);
}

// The leading car is the players' best score (timed: the smaller of the
// distance and the lap distance), lower index on ties. The winner reaches
// the score to beat before the leaderboard, is first on it after.
TEST_F(CollectionTest, LeadingCarAndWinner) {
    Begin(EVENTTYPE_COLLECTION, 2);
    Stars(1, 2);
    Stars(2, 9); // not a player's car
    EXPECT_EQ(event->GetLeadingCar(), &cars[1]);
    Stars(0, 2);
    EXPECT_EQ(event->GetLeadingCar(), &cars[0]);
    CollectionEvent::mScoreToBeat = 2;
    EXPECT_EQ(event->IsWinner(&cars[0]), 0); // not finished
    CollectionEvent::bPlayerFinished[0] = CollectionEvent::bPlayerFinished[1] = 1;
    EXPECT_EQ(event->IsWinner(&cars[0]), 1);
    CollectionEvent::mScoreToBeat = 3;
    EXPECT_EQ(event->IsWinner(&cars[0]), 0);
    EXPECT_EQ(event->IsWinner(&cars[2]), 0); // an AI car
    Stars(1, 3);
    event->GenerateLeaderboard(); // no stored rows: the players alone
    EXPECT_EQ(event->IsWinner(&cars[1]), 1);
    EXPECT_EQ(event->IsWinner(&cars[0]), 0);
    char buf[EVENT_RESULT_STRING_SIZE];
    event->GetPostRaceResultString(&cars[1], buf);
    EXPECT_STREQ(buf, "5 stars");
    End();

    Begin(EVENTTYPE_TIMEDCOLLECTION, 2);
    RMOSetLapNum(0, 2);
    RMOSetLapNum(1, 2);
    RMOSetLapPctComplete(0, 0.3f);
    RMOSetLapPctComplete(1, 0.2f);
    EXPECT_EQ(event->GetLeadingCar(), &cars[0]); // both runs on: lap distances
    RMOSetTotalDistanceTraveled(0, 10.0f);
    EXPECT_EQ(event->GetLeadingCar(), &cars[1]);
    CollectionEvent::mScoreToBeat = 10;
    EXPECT_EQ(event->IsWinner(&cars[0]), 1);
    EXPECT_EQ(event->IsWinner(&cars[1]), 0); // still running: the largest float
    CollectionEvent::mScoreToBeat = 11;
    EXPECT_EQ(event->IsWinner(&cars[0]), 0);
}

// The leaderboard: stored rows (CPU, then the player table), then the
// players; sorted; at most 12 shown, players below moved up unqualified.
TEST_F(CollectionTest, Leaderboard) {
    struct Case {
        const char* name;
        s32 stored; // player-table rows, scores 100, 99, ...
        s32 players;
        s32 rows;
        std::vector<std::string> top;  // the first rows
        std::vector<std::string> tail; // the last rows
    } cases[] = {
        {"no stored rows, one player", 0, 1, 1, {"0/100 50"}, {}},
        {"no stored rows, four players", 0, 4, 4, {"0/100 50", "1/101 49", "2/102 48", "3/103 47"}, {}},
        {"11 rows, one player", 11, 1, 12, {"5/200 100"}, {"5/210 90", "0/100 50"}},
        // Each player below place 12 takes the last shown row not a player's.
        {"11 rows, four players",
         11,
         4,
         12,
         {"5/200 100"},
         {"1/101 49-", "2/102 48-", "3/103 47-", "0/100 50"}},
        {"20 rows, one player", 20, 1, 12, {"5/200 100"}, {"5/210 90", "0/100 50-"}},
        // 19 rows fetched, so the four players' rows fit the 23 places.
        {"20 rows, four players",
         20,
         4,
         12,
         {"5/200 100"},
         {"0/100 50-", "1/101 49-", "2/102 48-", "3/103 47-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin(EVENTTYPE_COLLECTION, c.players, 4);
        for (s32 i = 0; i < c.stored; i++)
            Insert("LPSC", kBare, 0, 1, 100 - i, 200 + i);
        for (s32 p = 0; p < c.players; p++) {
            Stars(p, 50 - p);
            CollectionEvent::bPlayerFinished[p] = 1;
        }
        event->GenerateLeaderboard();
        const std::vector<std::string> rows = Rows();
        ASSERT_EQ(s32(rows.size()), c.rows);
        EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + s32(c.top.size())), c.top);
        EXPECT_EQ(std::vector<std::string>(rows.end() - s32(c.tail.size()), rows.end()), c.tail);
        // Done once: a second call changes nothing.
        Stars(0, 5);
        event->GenerateLeaderboard();
        EXPECT_EQ(Rows(), rows);
        End();
    }
    // An overfull table: fetching stops where the players' rows still fit.
    Begin(EVENTTYPE_TIMEDCOLLECTION, 4, 4);
    for (s32 i = 0; i < 25; i++)
        Insert("PCDT", kBare, 0, 1, 1000 - i, 200 + i);
    event->GenerateLeaderboard();
    EXPECT_EQ(event->GetNumLeaderboardRows(), 12);
    EXPECT_EQ(CollectionEvent::sCarPositions[19].playerId, 0); // 19 stored rows read
    // Unfinished players rank by id, each moved into the last shown rows.
    for (s32 p = 0; p < 4; p++)
        EXPECT_EQ(CollectionEvent::GetDriverPlayerInPlace(8 + p), p);
    // A run still going scores the largest float's integer, saturated.
    EXPECT_EQ(CollectionEvent::GetDriverScoreInPlace(8), INT_MAX);
    EXPECT_EQ(CollectionEvent::GetDriverPlayerInPlace(23), -2); // out of range: an empty row
    EXPECT_EQ(CollectionEvent::GetDriverScoreInPlace(-1), -1);
}

// A finished player first earns the achievement by difficulty and
// direction; in a championship only the rival row and the players appear,
// and nothing is awarded or stored.
TEST_F(CollectionTest, AchievementsAndChampionship) {
    struct Case {
        s32 type, difficulty;
        s32 want; // -1 none
    } cases[] = {
        {EVENTTYPE_COLLECTION, 0, ACHIEVEMENT_PRECISION_ROOKIE},
        {EVENTTYPE_COLLECTION, 2, ACHIEVEMENT_PRECISION_LEGEND},
        {EVENTTYPE_COLLECTION_REVERSE, 1, ACHIEVEMENT_PRECISION_VETERAN_REVERSE},
        {EVENTTYPE_TIMEDCOLLECTION, 1, ACHIEVEMENT_FUEL_VETERAN},
        {EVENTTYPE_TIMEDCOLLECTION_REVERSE, 2, ACHIEVEMENT_FUEL_LEGEND_REVERSE},
        {EVENTTYPE_COLLECTION, 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.difficulty);
        Begin(c.type, 1);
        StylePointsManagerC::Create();
        _gmData.difficulty = SkillLevelE(c.difficulty);
        Stars(0, 1);
        CollectionEvent::bPlayerFinished[0] = 1;
        RMOSetTotalDistanceTraveled(0, 10.0f);
        event->GenerateLeaderboard();
        StylePointsManagerC* spm = StylePointsManagerC::s_pInstance;
        ASSERT_EQ(spm->m_iNumNewAchievements, c.want < 0 ? 0 : 1);
        if (c.want >= 0) {
            EXPECT_EQ(spm->m_aiNewAchievementIDs[0], c.want);
        }
        StylePointsManagerC::Destroy();
        End();
    }
    // An unfinished player first earns nothing.
    Begin(EVENTTYPE_COLLECTION, 1);
    StylePointsManagerC::Create();
    event->GenerateLeaderboard();
    EXPECT_EQ(StylePointsManagerC::s_pInstance->m_iNumNewAchievements, 0);
    StylePointsManagerC::Destroy();
    End();

    Begin(EVENTTYPE_COLLECTION, 2, 4, 0);
    StylePointsManagerC::Create();
    RaceDoublesSetGroup(FLOW_GROUP_CHAMPIONSHIP, true);
    ChampionshipSetSeries(CHAMPIONSHIP_DIRT);
    ChampionshipSelectEvent(1);
    Stars(0, 99);
    CollectionEvent::bPlayerFinished[0] = CollectionEvent::bPlayerFinished[1] = 1;
    event->GenerateLeaderboard();
    ASSERT_EQ(event->GetNumLeaderboardRows(), 3);
    s32 rival = -1;
    for (s32 i = 0; i < 3; i++)
        if (CollectionEvent::GetDriverPlayerInPlace(i) == 4) rival = i;
    ASSERT_GE(rival, 0);
    EXPECT_EQ(CollectionEvent::GetDriverScoreInPlace(rival), ChampionshipGetEventTargetScore(1));
    s32 rivalDriver = -1;
    VDbCompilePerformOp(nullptr, "select 'DIRD' into \x82 from 'MAET' where 'DIMT' = \x82\n", &rivalDriver,
                        ChampionshipGetRivalTeam());
    EXPECT_EQ(CollectionEvent::GetDriverIdInPlace(rival), rivalDriver);
    EXPECT_EQ(StylePointsManagerC::s_pInstance->m_iNumNewAchievements, 0);
    EXPECT_TRUE(Stored("LPSC", 0, 0, 1).empty());
}

// Finished players' scores are stored; a full key (11 rows) gives up every
// row of its lowest score to a higher one, and keeps an equal one out.
TEST_F(CollectionTest, StoresHighScores) {
    struct Case {
        const char* name;
        s32 type;
        std::vector<s32> stored;
        f32 result; // stars, or the timed distance
        bool finished;
        std::vector<s32> want;
    } cases[] = {
        {"10 rows",
         EVENTTYPE_COLLECTION,
         {9, 9, 9, 9, 9, 9, 9, 9, 9, 3},
         2,
         true,
         {9, 9, 9, 9, 9, 9, 9, 9, 9, 3, 2}},
        {"11 rows, equal to the lowest",
         EVENTTYPE_COLLECTION,
         {9, 9, 9, 9, 9, 9, 9, 9, 9, 3, 3},
         3,
         true,
         {9, 9, 9, 9, 9, 9, 9, 9, 9, 3, 3}},
        {"11 rows, above the lowest",
         EVENTTYPE_COLLECTION,
         {9, 9, 9, 9, 9, 9, 9, 9, 9, 3, 3},
         4,
         true,
         {9, 9, 9, 9, 9, 9, 9, 9, 9, 4}},
        {"not finished", EVENTTYPE_COLLECTION, {}, 4, false, {}},
        {"timed, a fraction above the lowest",
         EVENTTYPE_TIMEDCOLLECTION,
         {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 3},
         3.5f,
         true,
         {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin(c.type, 1);
        const bool timed = c.type == EVENTTYPE_TIMEDCOLLECTION;
        const char* table = timed ? "PCDT" : "LPSC";
        for (s32 s : c.stored)
            Insert(table, kBare, 0, 1, s, 300);
        Stars(0, s32(c.result));
        RMOSetTotalDistanceTraveled(0, c.result);
        CollectionEvent::bPlayerFinished[0] = c.finished;
        event->UpdateDatabase();
        std::vector<s32> got = Stored(table, kBare, 0, 1);
        std::sort(got.rbegin(), got.rend());
        EXPECT_EQ(got, c.want);
        End();
    }
}

} // namespace
