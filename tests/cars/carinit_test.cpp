// Car creation and placement on the sample database and the sample data
// set's first generated track: the records of players, AI cars and the pace
// car, their entities, the pit-stall draw, the user stalls, the pit line
// start, and CarInit's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "V3DbStmt.h"
#include "VDbExt.h"
#include "VDbIO.h"
#include "cars/car.h"
#include "cars/carinit.h"
#include "entities/gameentity.h"
#include "game/sampledb.h"
#include "gamemanager/GameManager.h"
#include "interface/HUDManager.h"
#include "mathbasic/random.h"
#include "mkdisclib.h"
#include "mktracklib.h"
#include "racemon/racemon.h"
#include "resourceman/resourceman.h"
#include "carsupport.h"
#include "support.h"
#include "terflib.h"
#include "trackdoubles.h"
#include "vdbimage.h"

namespace {

// The entity manager's entities in id order.
std::vector<GameEntity*> ListedEntities() {
    std::vector<GameEntity*> v;
    for (const auto& [id, e] : GameEntityManager::GetInstance()->mEntityMap)
        v.push_back(e);
    return v;
}

void Exec(const std::string& statement) {
    ASSERT_EQ(VDbCompilePerformOp(nullptr, statement.c_str()), VDB_ERROR_NONE) << statement;
}

class CarInitTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        racetest::HostUp();
        std::string err;
        ASSERT_TRUE(carstest::LoadSampleTrack(&err)) << err;
        ResManOpenResource(RESFILE_CARDAT);
    }
    void SetUp() override {
        ASSERT_EQ(StartSampleDb(), VDB_ERROR_NONE);
        dbUp = true;
        RaceDoublesReset();
        TrackDoublesReset();
        std::memset(cars, 0, sizeof(cars));
        CarPace = nullptr;
        PTrack_pHdr = carstest::SampleTrack().hdr;
        _trackInfo.numPitsOnFirstRow = 6;
        _trackInfo.firstUserPitStall = 9;
        GameSetGameMode(GAMEMODE_DEMO);
        InitRand(1234);
        RMOInit();
    }
    void TearDown() override {
        if (_CarInit) CarShutdown();
        RMOShutdown();
        DeInitRand();
        if (dbUp) StopSampleDb();
    }

    // The field: players p drive playerCars[p] (-1: no row), the first `ai`
    // cars from car 10 on are drawn for the AI, a pace car when asked.
    void Field(const std::vector<s32>& playerCars, s32 ai, bool pace) {
        Exec("update 'PMRC' set 'DILP' = -2\n");
        s32 players = 0;
        for (size_t p = 0; p < playerCars.size(); p++) {
            ++players;
            if (playerCars[p] >= 0)
                Exec("update 'PMRC' set 'DILP' = " + std::to_string(p) +
                     " where 'DIRC' = " + std::to_string(playerCars[p]) + "\n");
        }
        for (s32 a = 0; a < ai; a++)
            Exec("update 'PMRC' set 'DILP' = -1 where 'DIRC' = " + std::to_string(10 + a) + "\n");
        Exec("update 'FNIG' set 'LPMN' = " + std::to_string(players) +
             " and 'LLPN' = " + std::to_string(players) + "\n");
        _gmData.numPlayers = s8(players);
        _gmData.numPlayersLocal = s8(players);
        _gmData.numAI = s8(ai);
        _gmData.numRacers = s8(players + ai);
        _gmData.numCars = s8(players + ai + (pace ? 1 : 0));
    }

    static std::vector<s32> Stalls(s32 n) {
        std::vector<s32> s;
        for (s32 i = 0; i < n; i++)
            s.push_back(cars[i].pit.pitNum);
        return s;
    }

    bool dbUp = false;
};

TEST_F(CarInitTest, TwoPlayersSixAiAndThePaceCar) {
    Field({200, 5}, 6, true);
    ASSERT_EQ(CarInit(), 1);
    const racetest::Log log = racetest::TakeLog();

    // Players packed from record 0, the AI cars next, the pace car last.
    EXPECT_EQ(cars[0].pInfo->carId, 200);
    EXPECT_EQ(cars[1].pInfo->carId, 5);
    EXPECT_EQ(cars[0].db.playerId, 0);
    EXPECT_EQ(cars[1].db.playerId, 1);
    std::set<s32> aiCars;
    for (s32 i = 2; i < 8; i++) {
        EXPECT_EQ(cars[i].db.playerId, -1) << i;
        EXPECT_EQ(cars[i].db.control, CAR_CONTROL_AI) << i;
        aiCars.insert(cars[i].pInfo->carId);
    }
    EXPECT_EQ(aiCars, (std::set<s32>{10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(CarPace, &cars[8]);
    EXPECT_EQ(cars[8].pInfo->carType, CARTYPE_PACE);
    EXPECT_EQ(cars[8].pit.pitNum, 43);
    EXPECT_EQ(cars[8].pit.pitRowIndex, 0);
    EXPECT_EQ(cars[8].render.flags & CAROBJ_FLAG_VISIBLE, 0);
    EXPECT_EQ(cars[8].pInfo->bCanApplyImpulse, 0);
    EXPECT_EQ(cars[8].pEntity, nullptr);

    // Car 5 (skin 1) and its driver 5 from the sample rows.
    const CarInfo_t* p1 = cars[1].pInfo;
    EXPECT_STREQ(p1->driverFirstName, "Cole");
    EXPECT_STREQ(p1->driverLastName, "Brannigan");
    EXPECT_STREQ(p1->logoNumber, "05");
    EXPECT_STREQ(p1->carName, "Skin 5-1");
    EXPECT_STREQ(p1->sDriverPassText, "Catch me if you can.");
    EXPECT_EQ(p1->carType, CARTYPE_STOCK_CAR);
    EXPECT_EQ((std::vector<s32>{p1->paintRed, p1->paintGreen, p1->paintBlue, p1->secondRed, p1->secondGreen,
                                p1->secondBlue}),
              (std::vector<s32>{21, 147, 17, 145, 65, 7}));
    EXPECT_EQ((std::vector<s32>{p1->powerslide, p1->draft, p1->grinding, p1->boost}),
              (std::vector<s32>{6, 8, 1, 5}));
    EXPECT_EQ(cars[1].db.spchSponsorId, 305);
    EXPECT_EQ(cars[1].db.spchDriverNameId, 5);
    // The custom car's first two sponsors answer 190: the third's speech.
    EXPECT_EQ(cars[0].pInfo->carType, CARTYPE_CUSTOM);
    EXPECT_EQ(cars[0].db.spchSponsorId, 403);
    EXPECT_STREQ(cars[0].pInfo->driverFirstName, "Player");

    // Every racer has its entity and rigid body, and its driver when the
    // driver file is loaded, linked both ways and listed in id order; the
    // pace car's driver pictures are not loaded.
    std::vector<GameEntity*> expected;
    const bool drivers = cars[0].pEntity && cars[0].pEntity->GetDriverEntity();
    for (s32 i = 0; i < 8; i++) {
        CarEntity* e = cars[i].pEntity;
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->mCar, &cars[i]);
        EXPECT_NE(e->GetPhysRep(), nullptr);
        EXPECT_EQ(e->mIsPermanent, 1);
        expected.push_back(e);
        DriverEntity* d = e->GetDriverEntity();
        if (!drivers) {
            EXPECT_EQ(d, nullptr);
        } else {
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->m_pCar, e);
            EXPECT_EQ(d->mIsPermanent, 1);
            expected.push_back(d);
        }
    }
    EXPECT_EQ(ListedEntities(), expected);
    // Each racer with a pictured driver (0-23) drew one of its four ads; the
    // pace car's driver drew none. The in-game display, started after the
    // cars as the game starts it, loads those drivers' pictures from the disc.
    HUDManager* hud = HUDManager::GetInstance();
    std::set<s32> pictured;
    for (s32 i = 0; i < 8; i++) {
        const s32 d = CarGetDriverID(&cars[i]);
        if (d < 0 || d >= HUDManager::kDrivers) continue;
        pictured.insert(d);
        EXPECT_GE(hud->chosenAd[d], 0) << i;
        EXPECT_LT(hud->chosenAd[d], 4) << i;
    }
    ASSERT_TRUE(pictured.count(5)) << "car 5 drives driver 5";
    const s32 paceDriver = CarGetDriverID(&cars[8]);
    if (paceDriver >= 0 && paceDriver < HUDManager::kDrivers && !pictured.count(paceDriver)) {
        EXPECT_EQ(hud->chosenAd[paceDriver], -1);
    }
    hud->Init();
    for (s32 d = 0; d < HUDManager::kDrivers; d++) {
        SCOPED_TRACE(d);
        const bool held = pictured.count(d) != 0;
        EXPECT_EQ(hud->vDriverTexLibs[d].nTextures > 0, held);
        EXPECT_EQ(hud->vDriverHeadTexLibs[d].nTextures > 0, held);
        EXPECT_EQ(hud->vTrackMapHeadLibs[d].nTextures > 0, held);
        EXPECT_EQ(hud->vAdTexLibs[d].nTextures > 0, held);
    }
    hud->Shutdown();
    EXPECT_EQ(std::count(log.begin(), log.end(), "PhysRepRB(4)"), 8);

    // Each car set up and put on the ground; the race monitor has the grid.
    for (s32 i = 0; i < 9; i++) {
        EXPECT_EQ(cars[i].carIndex, u32(i));
        EXPECT_EQ(cars[i].pInput->gear, 1);
        EXPECT_EQ(cars[i].pTallyPoints->iLastAwardedPointType, -1);
    }
    EXPECT_EQ(RMOGetRaceStartPosition(3), 3);
    EXPECT_EQ(RMOGetRaceStartPosition(8), 0xFF);
    EXPECT_EQ(gPlayerCars[0], &cars[0]);
    EXPECT_EQ(gPlayerCars[1], &cars[1]);
    EXPECT_EQ(gPlayerCars[2], nullptr);

    // Shutdown takes every entity away and gives back the ads drawn.
    CarShutdown();
    EXPECT_TRUE(ListedEntities().empty());
    for (s32 d : pictured)
        EXPECT_EQ(hud->chosenAd[d], -1) << d;
    EXPECT_EQ(_CC_pCarInfo, nullptr);
}

TEST_F(CarInitTest, APlayerWithoutARowLeavesItsRecordToTheNext) {
    Field({-1, 5}, 3, false);
    ASSERT_EQ(CarInit(), 1);
    EXPECT_EQ(cars[0].db.playerId, 1);
    EXPECT_EQ(cars[0].pInfo->carId, 5);
    // The free record has no car and no entity; the AI cars start at record 2.
    EXPECT_EQ(cars[1].db.playerId, -2);
    EXPECT_EQ(cars[1].pEntity, nullptr);
    for (s32 i = 2; i < 5; i++) {
        EXPECT_EQ(cars[i].db.playerId, -1) << i;
        EXPECT_NE(cars[i].pEntity, nullptr) << i;
    }
    EXPECT_EQ(CarPace, nullptr);
}

// Each player in its custom car gets the car's driver row: names, gender,
// lines and attributes, and the custom type that the sponsor chain needs.
TEST_F(CarInitTest, CustomCarsGetTheirDriversRows) {
    struct Case {
        s32 car;
        const char* last;
        GenderE gender;
        const char* bump;
        s8 powerslide, draft, grinding, boost;
    } cases[] = {
        {200, "One", GENDER_MALE, "Trading paint.", 6, 7, 4, 5},
        {201, "Two", GENDER_FEMALE, "Sorry, not sorry.", 4, 5, 6, 7},
        {202, "Three", GENDER_MALE, "Hold your line!", 7, 6, 5, 4},
        {203, "Four", GENDER_FEMALE, "Close one.", 5, 4, 7, 6},
    };
    Field({200, 201, 202, 203}, 0, false);
    ASSERT_EQ(CarInit(), 1);
    for (s32 p = 0; p < 4; p++) {
        const Case& c = cases[p];
        SCOPED_TRACE(c.car);
        const CarInfo_t* info = cars[p].pInfo;
        EXPECT_EQ(info->carId, c.car);
        EXPECT_EQ(info->driverId, c.car);
        EXPECT_EQ(info->carType, CARTYPE_CUSTOM);
        EXPECT_STREQ(info->driverFirstName, "Player");
        EXPECT_STREQ(info->driverLastName, c.last);
        EXPECT_EQ(info->eGender, c.gender);
        EXPECT_STREQ(info->sDriverBumpText, c.bump);
        EXPECT_NE(info->sDriverPassText[0], 0);
        EXPECT_NE(info->sDriverPassedText[0], 0);
        EXPECT_EQ((std::vector<s32>{info->powerslide, info->draft, info->grinding, info->boost}),
                  (std::vector<s32>{c.powerslide, c.draft, c.grinding, c.boost}));
    }
}

TEST_F(CarInitTest, CustomSponsorSpeech) {
    struct Case {
        s32 first, second, third; // speech ids of sponsors 1, 2, 3
        s32 expected;
    };
    const Case cases[] = {
        {401, 190, 403, 401},
        {190, 402, 403, 402},
        {190, 190, 403, 403},
        {190, 190, 190, 190},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second) + " " +
                     std::to_string(c.third));
        Exec("update 'NIPS' set 'DISS' = " + std::to_string(c.first) + " where 'DIPS' = 1\n");
        Exec("update 'NIPS' set 'DISS' = " + std::to_string(c.second) + " where 'DIPS' = 2\n");
        Exec("update 'NIPS' set 'DISS' = " + std::to_string(c.third) + " where 'DIPS' = 3\n");
        Field({200}, 1, false);
        ASSERT_EQ(CarInit(), 1);
        EXPECT_EQ(cars[0].db.spchSponsorId, c.expected);
        CarShutdown();
    }
}

// The draw is a shuffle in which the last entry never moves; one car keeps
// stall 0. The first row holds six stalls.
TEST_F(CarInitTest, PitStallDraw) {
    for (u32 seed : {1u, 2u, 77u}) {
        SCOPED_TRACE(seed);
        DeInitRand();
        InitRand(seed);
        Field({}, 8, false);
        ASSERT_EQ(CarInit(), 1);
        std::vector<s32> s = Stalls(8);
        EXPECT_EQ(s[7], 7);
        std::vector<s32> sorted = s;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<s32>{0, 1, 2, 3, 4, 5, 6, 7}));
        for (s32 i = 0; i < 8; i++)
            EXPECT_EQ(cars[i].pit.pitRowIndex, s[size_t(i)] >= 6 ? 1 : 0) << i;
        CarShutdown();
    }
    // The draw follows the random stream.
    std::vector<std::vector<s32>> draws;
    for (s32 k = 0; k < 2; k++) {
        DeInitRand();
        InitRand(99);
        Field({}, 8, false);
        ASSERT_EQ(CarInit(), 1);
        draws.push_back(Stalls(8));
        CarShutdown();
    }
    EXPECT_EQ(draws[0], draws[1]);

    Field({}, 1, false);
    ASSERT_EQ(CarInit(), 1);
    EXPECT_EQ(Stalls(1), std::vector<s32>{0});
    EXPECT_EQ(cars[0].pit.pitRowIndex, 0);
}

TEST_F(CarInitTest, PlayersTakeTheUserStalls) {
    // All racers players: player i on the first user stall + i, no exchanges.
    Field({1, 2, 3, 4}, 0, false);
    _trackInfo.firstUserPitStall = 1;
    ASSERT_EQ(CarInit(), 1);
    EXPECT_EQ(Stalls(4), (std::vector<s32>{1, 2, 3, 4}));
    CarShutdown();

    // With AI cars the holder of the user stall exchanges stall and row with
    // the player.
    _trackInfo.firstUserPitStall = 3;
    Field({1}, 7, false);
    DeInitRand();
    InitRand(5);
    ASSERT_EQ(CarInit(), 1);
    EXPECT_EQ(cars[0].pit.pitNum, 3);
    EXPECT_EQ(cars[0].pit.pitRowIndex, 0);
    std::vector<s32> s = Stalls(8);
    std::sort(s.begin(), s.end());
    EXPECT_EQ(s, (std::vector<s32>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(CarInitTest, PitLineStart) {
    Field({1}, 1, false);
    ASSERT_EQ(CarInit(), 1);
    Vec3_t* cv = PtkGetFirstSegCVs(PTK_AILINE_PACE, 0);
    ASSERT_NE(cv, nullptr);
    const Vec3_t saved = cv[1];
    auto check = [&](const Vec3_t& towards) {
        _CarSetToStopToPitLine(&cars[0]);
        const PhysObj_t* o = cars[0].pPhysObj;
        Vec3_t f = {towards.vx - cv[0].vx, towards.vy - cv[0].vy, towards.vz - cv[0].vz};
        const f32 len = std::sqrt(f.vx * f.vx + f.vy * f.vy + f.vz * f.vz);
        EXPECT_NEAR(o->ObjPositionCopy.vx, cv[0].vx, 1e-3f);
        EXPECT_NEAR(o->ObjPositionCopy.vy, cv[0].vy, 1e-3f);
        EXPECT_NEAR(o->ObjPositionCopy.vz, cv[0].vz, 1e-3f);
        EXPECT_NEAR(o->ForwardDirCopy.vx, f.vx / len, 1e-4f);
        EXPECT_NEAR(o->ForwardDirCopy.vy, f.vy / len, 1e-4f);
        EXPECT_NEAR(o->ForwardDirCopy.vz, f.vz / len, 1e-4f);
    };
    check(cv[1]);
    // First two points coincide: the car faces the third.
    cv[1] = cv[0];
    check(cv[2]);
    cv[1] = saved;
}

// Practice: the AI cars wait in the pits, visible; the pace car is out of
// sight and out of the race; the player stands at the pit line start. The
// grid then takes every car out of the pits behind the pace car.
TEST_F(CarInitTest, PracticeThenPreGreen) {
    Field({1}, 3, true);
    ASSERT_EQ(CarInit(), 1);
    CarSetPracticePositions();
    for (s32 i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cars[i].ai.moModel, AI_MOTION_SPLINE);
        EXPECT_EQ(RMOGetCarIsInPits(i), 1);
        EXPECT_EQ(RMOGetCarIsOnRoad(i), 0);
        EXPECT_EQ(cars[i].ai.stateData.state, i == 4 ? AI_STATE_PACE_CAR_OUT : AI_STATE_PIT_WAIT);
    }
    for (s32 i = 1; i < 4; i++)
        EXPECT_EQ(cars[i].render.flags & (CAROBJ_FLAG_VISIBLE | CAROBJ_FLAG_GHOST), CAROBJ_FLAG_VISIBLE) << i;
    EXPECT_EQ(cars[4].render.flags & CAROBJ_FLAG_VISIBLE, 0);
    EXPECT_EQ(_RMO_pCars[4].bIsActive, 0);
    const Vec3_t* cv = PtkGetFirstSegCVs(PTK_AILINE_PACE, 0);
    EXPECT_NEAR(cars[0].pPhysObj->ObjPositionCopy.vx, cv[0].vx, 1e-3f);
    EXPECT_NEAR(cars[0].pPhysObj->ObjPositionCopy.vy, cv[0].vy, 1e-3f);

    racetest::TakeLog();
    CarSetPreGreenPositions();
    for (s32 i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cars[i].ai.stateData.state, i == 4 ? AI_STATE_PACE_CAR_OUT : AI_STATE_PACE);
        EXPECT_EQ(RMOGetCarIsInPits(i), 0);
        EXPECT_EQ(RMOGetCarIsOnRoad(i), 1);
        EXPECT_EQ(cars[i].pPhysics->speed, 0.0f);
    }
    const racetest::Log log = racetest::TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "AISPaceStateInitPreRaceLines()");
}

// A refused CarInit reports why, answers 0 and leaves nothing allocated (the
// leak checker sees the rest).
TEST_F(CarInitTest, Refusals) {
    struct Case {
        const char* name;
        bool factoryFails, assemblyFails;
        const char* message;
    };
    const Case cases[] = {
        {"factory allocation", true, false, "could not be allocated"},
        {"no car definition", false, true, "\"cardata.dat\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackDoublesReset();
        TD().factoryFails = c.factoryFails;
        TD().assemblyFails = c.assemblyFails;
        Field({1}, 2, true);
        testing::internal::CaptureStdout();
        EXPECT_EQ(CarInit(), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(_CarInit, 0);
        EXPECT_EQ(_CC_pCarInfo, nullptr);
        EXPECT_EQ(CarPace, nullptr);
        EXPECT_TRUE(ListedEntities().empty());
    }
}

// Texts from a database whose columns are wider than the record's fields are
// cut to the field and terminated.
TEST_F(CarInitTest, LongTextsAreCut) {
    StopSampleDb();
    dbUp = false;
    terf::Bytes text;
    ASSERT_TRUE(terf::ReadFile(std::string(DATA_DIR) + "/db/torvik.vdb", &text));
    std::string desc(text.begin(), text.end());
    auto widen = [&](const std::string& from, const std::string& to) {
        const size_t at = desc.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        desc.replace(at, from.size(), to);
    };
    widen("column 'MANF' string 112", "column 'MANF' string 800");
    widen("column 'TPPD' string 248", "column 'TPPD' string 2400");
    widen("column 'MANC' string 120", "column 'MANC' string 800");
    widen("column 'DMNC' string 32", "column 'DMNC' string 160");
    vdbtool::Database db;
    std::string err;
    ASSERT_TRUE(vdbtool::ParseText(desc, &db, &err)) << err;
    vdbtool::Bytes image;
    ASSERT_TRUE(vdbtool::BuildImage(db, &image, &err)) << err;
    dbUp = true;
    ASSERT_EQ(StartDbFromImage(image.data(), u32(image.size())), VDB_ERROR_NONE);

    const std::string longName(90, 'N'), longText(280, 'T'), longCar(90, 'C');
    ASSERT_EQ(VDbCompilePerformOp(nullptr,
                                  "update 'RVRD' set 'MANF' = \x88 and 'TPPD' = \x88 where 'DIRD' = 5\n",
                                  longName.c_str(), longText.c_str()),
              VDB_ERROR_NONE);
    ASSERT_EQ(
        VDbCompilePerformOp(nullptr, "update 'KSRC' set 'MANC' = \x88 where 'DIRC' = 5\n", longCar.c_str()),
        VDB_ERROR_NONE);
    ASSERT_EQ(VDbCompilePerformOp(nullptr, "update 'SRAC' set 'DMNC' = \x88 where 'DIRC' = 5\n", "123456789"),
              VDB_ERROR_NONE);
    Field({5}, 1, false);
    ASSERT_EQ(CarInit(), 1);
    const CarInfo_t* info = cars[0].pInfo;
    EXPECT_EQ(std::string(info->driverFirstName), longName.substr(0, 14));
    EXPECT_EQ(std::string(info->sDriverPassText), longText.substr(0, 127));
    EXPECT_EQ(std::string(info->carName), longCar.substr(0, 39));
    EXPECT_EQ(std::string(info->logoNumber), "1234");
    EXPECT_STREQ(info->driverLastName, "Brannigan");
}

} // namespace
