// The game manager: getters before and after the start, the AI field, skins,
// demo laps, the race id with its sessions and series, rivals.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "createacar/BakeableCar.h"
#include "gamemanager/GameManager.h"
#include "interface/HUDManager.h"
#include "interface/HudElements/HEShared.h"
#include "mathbasic/random.h"
#include "player/player.h"
#include "race/qualify.h"
#include "race/racestate.h"
#include "support.h"

namespace {

using doubles::g;
using gametest::GameDb;

class GameManager : public GameDb {
  protected:
    void SetUp() override {
        GameDb::SetUp();
        InitRand(2026);
        GameSetGameMode(GAMEMODE_QUICKRACE);
        _gmData = GameManagerData{};
    }
    void TearDown() override {
        if (GameIsStarted()) GameManagerShutdown();
        DeInitRand();
        GameDb::TearDown();
    }
    static std::map<s32, GameDb::Entry> ByCar() {
        std::map<s32, GameDb::Entry> m;
        for (const Entry& e : Entries())
            m[e.car] = e;
        return m;
    }
};

TEST_F(GameManager, GettersBeforeAndAfterTheStart) {
    Exec("update 'FNIG' set 'LPMN' = 2 and 'LLPN' = 2 and 'SRES' = 3\n");
    EXPECT_FALSE(GameIsStarted());
    EXPECT_EQ(GameGetNumPlayers(), 2);
    EXPECT_EQ(GameGetNumPlayersLocal(), 2);
    EXPECT_EQ(GameGetActiveSeries(), SERIES_MODIFIED);
    EXPECT_EQ(GameGetNumLaps(), 0); // the record as no race left it

    GameSetRaceId(2); // track 0, series 2, 100 laps
    doubles::SetEvent(EVENTTYPE_RACE, PC_2_PLAYER_2_AI);
    // The HUD's win messages of the race's two players are cleared, no other.
    HEWinMessage win;
    for (s8 p = 0; p < 4; ++p)
        win.mState[p] = p;
    HUDManager::GetInstance()->mWinState = &win;
    GameManagerInit();
    HUDManager::GetInstance()->mWinState = nullptr;
    EXPECT_TRUE(GameIsStarted());
    Exec("update 'FNIG' set 'LPMN' = 1 and 'LLPN' = 1\n");
    EXPECT_EQ(GameGetNumPlayers(), 2);
    EXPECT_EQ(GameGetNumPlayersLocal(), 2);
    EXPECT_EQ(GameGetActiveSeries(), SERIES_TOLMARKER);
    EXPECT_EQ(GameGetRaceId(), 2);
    EXPECT_EQ(GameGetNumLaps(), 20);
    EXPECT_EQ(GameGetDifficultySetting(), SKILLLEVEL_VETERAN);
    EXPECT_EQ(GameGetRaceLength(), 100);
    EXPECT_EQ(GameGetPitMode(), PIT_MODE_OFF);
    EXPECT_EQ(GameGetDamageSetting(), DAMAGE_VISUALONLY);
    EXPECT_EQ(GameGetNumCars(), 5);
    EXPECT_EQ(GameGetNumRacers(), 4);
    EXPECT_EQ(GameGetNumAI(), 2);
    EXPECT_FLOAT_EQ(_gmData.fGrimeModifier, 0.25f);
    EXPECT_FLOAT_EQ(_gmData.aiWearScale, 1.0f);
    EXPECT_EQ(std::vector<s8>(win.mState, win.mState + 4), (std::vector<s8>{-1, -1, 2, 3}));
    EXPECT_EQ(_Qualify_iNumSelectedCars, 5);
    EXPECT_EQ(_rsInit, 1);
    EXPECT_EQ(RSGetRaceType(), RS_RACETYPE_RACE);
    EXPECT_EQ(GameGetRaceSessions(), RACESESSION_RACE);
    GameManagerShutdown();
    EXPECT_FALSE(GameIsStarted());
    EXPECT_EQ(GameGetRaceSessions(), 0);
    EXPECT_EQ(_rsInit, 0);
    EXPECT_EQ(RSGetRaceType(), RS_RACETYPE_INVALID);
    EXPECT_EQ(GameGetNumPlayers(), 1);
}

TEST_F(GameManager, LimitsOfTheCounts) {
    _gmData.numPlayers = 4;
    _gmData.numAI = 10;
    _gmData.numRacers = 20;
    _gmData.numCars = 20;
    EXPECT_EQ(GameGetNumAI(), 8);
    EXPECT_EQ(GameGetNumRacers(), 12);
    EXPECT_EQ(GameGetNumCars(), 13);
    EXPECT_TRUE(GameManagerAICarsPresent());
    EXPECT_FALSE(GameIsOnline());
    EXPECT_FALSE(GameIsOnlineServer());
    EXPECT_FALSE(GameIsOnlineClient());
    EXPECT_EQ(GameGetAITireWearPerLap(), 0.0f);
}

// Every camera-shake entry takes player 0's row, as the game does.
TEST_F(GameManager, CameraShakeFromPlayerZero) {
    Exec("update 'SIDC' set 'SCDS' = 0 where 'DILP' = 1\n");
    doubles::SetEvent(EVENTTYPE_RACE, PC_1_PLAYER_0_AI_NOTEAMMATE);
    GameManagerInit();
    for (s8 p : {-1, 0, 1, 2, 3, 4})
        EXPECT_TRUE(GameIsCameraShakeEnabled(p)) << int(p);
    GameManagerShutdown();
    Exec("update 'SIDC' set 'SCDS' = 0 where 'DILP' = 0\n");
    GameManagerInit();
    EXPECT_FALSE(GameIsCameraShakeEnabled(2));
}

// A demo runs 5 % of the race's laps at veteran difficulty: 60 laps give 3, 19 give 0.
TEST_F(GameManager, DemoLaps) {
    struct Case {
        u16 race;
        s16 laps;
    };
    // A race under 20 laps still gives a demo of one lap.
    for (const Case& c : {Case{0, 3}, Case{15, 1}}) {
        Exec("update 'LPGC' set 'FIDS' = 2\n");
        GameSetGameMode(GAMEMODE_DEMO);
        GameSetRaceId(c.race);
        doubles::SetEvent(EVENTTYPE_RACE, PC_1_PLAYER_1_AI);
        GameManagerInit();
        EXPECT_EQ(GameGetNumLaps(), c.laps) << c.race;
        EXPECT_EQ(GameGetDifficultySetting(), SKILLLEVEL_VETERAN);
        EXPECT_EQ(RSGetRaceType(), RS_RACETYPE_DEMO);
        GameManagerShutdown();
    }
}

TEST_F(GameManager, NoAIConfigurationCountsItsCars) {
    Exec("update 'FNIG' set 'LPMN' = 2\n");
    doubles::SetEvent(EVENTTYPE_BESTLAP, PC_2_PLAYER_0_AI);
    GameManagerInit();
    EXPECT_EQ(_gmData.numSelectedCars, 3);
    EXPECT_EQ(GameGetNumRacers(), 2);
    for (const Entry& e : Entries())
        EXPECT_NE(e.player, PLAYER_ID_AICAR) << e.car;
}

TEST_F(GameManager, SeededFullFieldForOnePlayer) {
    GameSetRaceId(0); // track 0: owners 0 and 1
    DriverSelect(0, 2, 0);
    MakeDriversFriends(2, 3);
    doubles::SetEvent(EVENTTYPE_RACE, PC_FULLFIELD);
    GameManagerSelectRivals();
    s32 rival = -1, mate = -1;
    GameManagerGetRivals(rival, mate);
    EXPECT_EQ(rival, 0);
    EXPECT_EQ(mate, 1);

    GameManagerInit();
    EXPECT_EQ(_gmData.maxSelectedCars, 13);
    EXPECT_EQ(_gmData.numSelectedCars, 13);
    EXPECT_EQ(GameGetNumAI(), 11);
    std::map<s32, Entry> cars = ByCar();
    std::set<s32> ai;
    for (const auto& [car, e] : cars) {
        if (e.player == PLAYER_ID_AICAR) ai.insert(car);
        if (e.player == PLAYER_ID_AICAR) {
            EXPECT_EQ(e.skin == 1 || e.skin == 5 || e.skin == 6, true) << car;
            EXPECT_LT(car, 100); // never the pace car or a custom car
        }
    }
    EXPECT_EQ(ai.size(), 11u);
    EXPECT_TRUE(ai.count(3));                // the player's friend
    EXPECT_TRUE(ai.count(0) && ai.count(1)); // the rival pair
    for (s32 d = 12; d <= 23; ++d)
        EXPECT_FALSE(ai.count(d)) << d; // locked drivers stay out
    // Every AI driver is somebody's friend, both ways.
    for (s32 car : ai) {
        const s32 friendId = cars[car].mate;
        ASSERT_GE(friendId, 0) << car;
        EXPECT_EQ(cars[friendId].mate, car) << car;
    }
    EXPECT_EQ(cars[2].player, PLAYER_ID_ONE);

    GameManagerShutdown();
    for (const auto& [car, e] : ByCar()) {
        EXPECT_NE(e.player, PLAYER_ID_AICAR);
        if (ai.count(car)) {
            EXPECT_EQ(e.skin, 1) << car; // the standard skin back
        }
    }
}

// Every car the field counts has a driver, whoever the players' friends and
// the rivals are: a friend or rival that is missing or a player's leaves its
// slot to the draw instead of an empty car.
TEST_F(GameManager, FullFieldHasADriverInEveryCar) {
    struct Case {
        const char* name;
        s32 players;
        s32 firstDriver;        // players drive this driver's car and the next ones
        bool playersAreFriends; // the players' cars are two teams
        EventTypeE event;       // a best lap's rivals are the track's owners as they are
    };
    const Case cases[] = {
        {"one player, no friend", 1, 4, false, EVENTTYPE_RACE},
        {"two team-mates", 2, 4, true, EVENTTYPE_RACE},
        {"three players, no friends", 3, 4, false, EVENTTYPE_RACE},
        {"four players, two teams", 4, 4, true, EVENTTYPE_RACE},
        {"four players holding the rivals' cars", 4, 0, true, EVENTTYPE_BESTLAP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("update 'PMRC' set 'DILP' = -2 and 'IAMT' = -1\n");
        ASSERT_EQ(VDbCompilePerformOp(nullptr, "update 'FNIG' set 'LPMN' = \x80 and 'LLPN' = \x80\n",
                                      s8(c.players), s8(c.players)),
                  VDB_ERROR_NONE);
        for (s32 p = 0; p < c.players; p++)
            DriverSelect(s8(p), c.firstDriver + p, 0);
        if (c.playersAreFriends)
            for (s32 p = 0; p + 1 < c.players; p += 2)
                MakeDriversFriends(c.firstDriver + p, c.firstDriver + p + 1);
        GameSetRaceId(0); // track 0: owners 0 and 1
        doubles::SetEvent(c.event, PC_FULLFIELD);
        GameManagerSelectRivals();
        GameManagerInit();
        EXPECT_EQ(GameGetNumRacers(), 12);
        std::set<s32> ai, humans;
        for (const Entry& e : Entries()) {
            if (e.player == PLAYER_ID_AICAR) ai.insert(e.car);
            if (e.player >= 0 && e.player < 4) humans.insert(e.car);
        }
        EXPECT_EQ(s32(humans.size()), c.players);
        EXPECT_EQ(s32(ai.size()), GameGetNumAI());
        EXPECT_EQ(s32(ai.size()) + c.players, GameGetNumRacers());
        for (s32 d = 12; d <= 23; ++d)
            EXPECT_FALSE(ai.count(d)) << d;
        GameManagerShutdown();
    }
}

// The sample drivers the draw may take: the unlocked stock drivers, never a
// hidden one nor a player's custom-car driver (both locked).
TEST_F(GameManager, RandomUnselectedDriverOnlyTakesFreeStockDrivers) {
    std::set<s32> seen;
    for (int i = 0; i < 400; ++i)
        seen.insert(_GetRandomUnselectedDriver(-1));
    std::set<s32> free;
    for (s32 d = 0; d < 28; ++d)
        if (d < 12 || d > 23) free.insert(d);
    EXPECT_EQ(seen, free);
}

TEST_F(GameManager, RandomUnselectedDriverBounds) {
    // None eligible: -1.
    Exec("update 'PMRC' set 'DILP' = -1\n");
    EXPECT_EQ(_GetRandomUnselectedDriver(-1), -1);
    // More than 32 eligible: never past the 32 slots.
    Exec("update 'PMRC' set 'DILP' = -2\n");
    Exec("delete from 'RDLU'\n");
    for (s32 d = 40; d < 50; ++d) {
        ASSERT_EQ(VDbCompilePerformOp(nullptr, "insert into 'RVRD' set 'DIRD' = \x82\n", d), VDB_ERROR_NONE);
        ASSERT_EQ(
            VDbCompilePerformOp(
                nullptr, "insert into 'PMRC' set 'DIRD' = \x82 and 'DIRC' = \x82 and 'DILP' = -2\n", d, d),
            VDB_ERROR_NONE);
    }
    std::set<s32> seen;
    for (int i = 0; i < 400; ++i) {
        const s32 d = _GetRandomUnselectedDriver(5);
        EXPECT_NE(d, 5);
        EXPECT_GE(d, 0);
        seen.insert(d);
    }
    EXPECT_LE(seen.size(), 32u);
    EXPECT_GT(seen.size(), 20u);
}

TEST_F(GameManager, RaceIdSeriesAndSessions) {
    struct Case {
        GameModeE mode;
        u16 race;
        SeriesE series;
        bool newGen;
    };
    _SeasonMgr_CurAppt.uRaceSessions = 0x23;
    for (const Case& c : {Case{GAMEMODE_QUICKRACE, 0, SERIES_VELTRA, true},
                          Case{GAMEMODE_QUICKRACE, 9, SERIES_PRODUCTION, false},
                          Case{GAMEMODE_CAREER, 11, SERIES_HARLO, false}}) {
        GameSetGameMode(c.mode);
        GameSetRaceId(c.race);
        EXPECT_EQ(bUseNewGenCar, c.newGen);
        EXPECT_EQ(GameGetActiveSeries(), c.series);
        EXPECT_EQ(BakeableCarC::_m_eSeries, c.series);
        EXPECT_EQ(GameGetRaceSessions(), c.mode == GAMEMODE_QUICKRACE ? 0x20 : 0x23);
        EXPECT_EQ(Int("select 'DIRT' into \x82 from 'FNIG'\n", 0), c.race / 5);
    }
    EXPECT_EQ(GameGetSeriesFromRaceId(9999), SERIES_INVALID);
}

// The season clean-up deletes every qualifying row of the custom cars outside
// the race, all of them although they are deleted while the cursor walks.
TEST_F(GameManager, SeasonCleanUpOfQualifying) {
    GameSetGameMode(GAMEMODE_SEASON);
    _SeasonMgr_CurAppt.uRaceSessions = 0x23;
    Exec("delete from 'SQRD'\n");
    for (s32 d : {1, 5, 200, 201, 202, 203})
        for (s32 s = 0; s < 3; ++s)
            ASSERT_EQ(VDbCompilePerformOp(
                          nullptr,
                          "insert into 'SQRD' set 'DIRD' = \x82 and 'SRES' = \x82 and 'TPAL' = 60000\n", d,
                          s),
                      VDB_ERROR_NONE);
    DriverSelect(0, 1, 0); // player 0 has qualifying rows
    GameSetRaceId(0);
    EXPECT_EQ(GameGetRaceSessions(), 0x20);
    EXPECT_EQ(Count(DbUtilRefFromCode("SQRD")), 6u);
    EXPECT_EQ(Int("select count(*) into \x82 from 'SQRD' where 'DIRD' = \x82\n", 1), 3);
    EXPECT_EQ(Int("select count(*) into \x82 from 'SQRD' where 'DIRD' = \x82\n", 5), 3);

    // Without player rows the table is emptied and the sessions kept.
    DriverSelect(0, -1, 0);
    GameSetRaceId(0);
    EXPECT_EQ(GameGetRaceSessions(), 0x23);
    EXPECT_EQ(Count(DbUtilRefFromCode("SQRD")), 0u);
}

TEST_F(GameManager, QuickRaceStartAndGameplaySettings) {
    Exec("update 'FNIG' set 'LPMN' = 3 and 'LLPN' = 3\n");
    GameStartQuickRace(0, 1);
    EXPECT_EQ(GameGetNumPlayers(), 3);
    EXPECT_EQ(GameGetNumPlayersLocal(), 1);
    EXPECT_TRUE(flowManager.IsGroupStarted(FLOW_GROUP_QUICKRACE));
    GameStartQuickRace(2, 2);
    EXPECT_EQ(GameGetNumPlayers(), 2);
    EXPECT_TRUE(flowManager.IsGroupStarted(FLOW_GROUP_QUICKRACE));
    doubles::SetGroupStarted(FLOW_GROUP_QUICKRACE, false);

    Exec("update 'PPGS' set 'FIDS' = 2\n");
    GameManagerUseGameplaySettings();
    EXPECT_EQ(Int("select 'FIDS' into \x82 from 'LPGC'\n", 0), 2);
    EXPECT_EQ(Count(DbUtilRefFromCode("SIAC")), 1u);
    EXPECT_EQ(Int("select 'IAFW' into \x82 from 'SIAC'\n", 0), 60);
}

TEST_F(GameManager, FriendsAndPlayers) {
    EXPECT_FALSE(DriverHasFriend(4));
    MakeDriversFriends(4, 9);
    EXPECT_EQ(DriverGetFriend(4), 9);
    EXPECT_EQ(DriverGetFriend(9), 4);
    EXPECT_TRUE(DriverHasFriend(9));
    DriverSelect(0, 4, 0);
    EXPECT_TRUE(DriverIsPlayer(4));
    EXPECT_FALSE(DriverIsPlayer(9));
    GameManagerStopRace();
    EXPECT_EQ(g_eCurrentRaceStage, RS_RACESTAGE_INVALID);
}

} // namespace
