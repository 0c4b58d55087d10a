// Car records and the car list: part arrays, the walk over the cars in use,
// teardown, the accessors and the shortcut test.
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "interface/HUDManager.h"
#include "items/item.h"
#include "racemon/racemon.h"
#include "support.h"
#include "track/ptrack.h"

#include <cmath>
#include <cstring>

namespace {

using racetest::Log;
using racetest::TakeLog;

// Gives each test 13 allocated car records with 8 of them counted as in use, and an empty call
// log. Tests set fields on the records, call the car functions and compare the results or the
// logged calls. The record arrays, car counts, init flag and log are globals, so they are set up
// afresh before every test.
class CarTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { racetest::HostUp(); }
    void SetUp() override {
        RaceDoublesReset();
        RaceDoublesResetTeams(12);
        std::memset(cars, 0, sizeof(cars));
        // Runs after the memset because it stores the part pointers in the car records; clearing
        // them later would lose the allocation.
        _CarAlloc(13);
        // A fatal failure here keeps the test body from running, and the bodies dereference these
        // records unchecked.
        ASSERT_NE(_CC_pCarInfo, nullptr);
        for (u32 i = 0; i < 13; i++)
            cars[i].carIndex = i;
        _gmData.numCars = 8;
        _NumCars = 8;
        _CarInit = 1;
        // Drops what the setup logged, so a test compares only the calls it causes itself.
        TakeLog();
    }
    // Frees all 13 cars whatever the test did. A test may already have called CarFree itself,
    // because a second call finds nothing left to free.
    void TearDown() override {
        _CarInit = 0;
        CarFree(13);
        for (Car_t& car : cars)
            car.pEntity = nullptr;
    }
};

TEST_F(CarTest, EveryCarPointsAtItsOwnZeroedRecords) {
    CarFree(13);
    // A nonzero pattern makes a field the allocation skips look different from one it sets to zero
    // or to a pointer.
    std::memset(cars, 0xEE, sizeof(cars));
    // Removes the AICarShutdown entry left by the CarFree above, so the log holds the allocation's
    // calls alone.
    RaceDoubleLog().clear();
    _CarAlloc(13);
    EXPECT_EQ(TakeLog(), (Log{"AICarInit(13)"}));
    for (s32 i = 0; i < 13; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cars[i].pInfo, &_CC_pCarInfo[i]);
        // Tires lie in one array, four to a car, so car 3 starts at element 12.
        EXPECT_EQ(cars[i].pTires, &_CC_pCarTires[4 * i]);
        EXPECT_EQ(cars[i].pTallyPoints, &_CC_pTallyPoints[i]);
        EXPECT_EQ(cars[i].pModMom, &_CC_pModMom[i]);
        EXPECT_EQ(cars[i].pPhysObj->linear_momentum.vx, 0.0f);
        EXPECT_EQ(cars[i].pItems->numItemsPickedUp, 0);
        // Not the allocation's to touch.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(cars[i].pEntity), uintptr_t(0xEEEEEEEEEEEEEEEEull));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(cars[i].pBodyDamage), uintptr_t(0xEEEEEEEEEEEEEEEEull));
        // Teardown's CarFree would otherwise take the fill pattern for an entity pointer. The
        // index was overwritten by the pattern too and is put back.
        cars[i].pEntity = nullptr;
        cars[i].carIndex = u32(i);
    }
    const u8* tires = reinterpret_cast<const u8*>(_CC_pCarTires);
    for (size_t b = 0; b < 13 * 4 * sizeof(CarTire_t); b++)
        ASSERT_EQ(tires[b], 0);
}

// The walk visits exactly the cars in use and never leaves the array.
TEST_F(CarTest, IterationCoversTheCarsInUse) {
    // The count is held between 1 and 13: 0 and -3 still visit one car, and 14 stops after the
    // thirteenth.
    struct Case {
        s8 count;
        s32 visited;
    } cases[] = {{8, 8}, {0, 1}, {1, 1}, {13, 13}, {14, 13}, {-3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        _gmData.numCars = c.count;
        s32 n = 0;
        for (Car_t* car = GetFirstCar(); car; car = GetNextCar(car)) {
            ASSERT_EQ(car, &cars[n]);
            n++;
            // Ends the test at once if the walk runs on, rather than looping forever.
            ASSERT_LE(n, 13);
        }
        EXPECT_EQ(n, c.visited);
    }
    _gmData.numCars = 8;
    EXPECT_EQ(GetNextCar(&cars[7]), nullptr);
    EXPECT_EQ(GetNextCar(&cars[6]), &cars[7]);
    // Car 12 exists in the array but lies past the count of 8, so the walk ends there as well.
    EXPECT_EQ(GetNextCar(&cars[12]), nullptr);
    EXPECT_EQ(GetNextCar(nullptr), nullptr);
    // With the init flag clear both functions return null, even though the records and the count
    // are still in place.
    _CarInit = 0;
    EXPECT_EQ(GetFirstCar(), nullptr);
    EXPECT_EQ(GetNextCar(&cars[0]), nullptr);
}

TEST_F(CarTest, AttributesSumWithTheTeammate) {
    cars[0].pInfo->powerslide = 2;
    cars[0].pInfo->draft = 4;
    cars[0].pInfo->grinding = -1;
    cars[3].pInfo->powerslide = 3;
    cars[3].pInfo->draft = 6;
    cars[3].pInfo->grinding = 5;
    EXPECT_FLOAT_EQ(CarGetPowerslideAttribute(&cars[0]), 2.0f);
    EXPECT_FLOAT_EQ(CarGetDraftAttribute(&cars[0]), 4.0f);
    EXPECT_FLOAT_EQ(CarGetGrindingAttribute(&cars[0]), -1.0f);
    EXPECT_FLOAT_EQ(GetMinimumDriverAttributeValue(&cars[0]), 1.0f);
    EXPECT_FLOAT_EQ(GetMaximumDriverAttributeValue(&cars[0]), 10.0f);
    // Once cars 0 and 3 are allies each attribute is the sum of both: 2 + 3 = 5, 4 + 6 = 10 and -1
    // + 5 = 4. The minimum rises from 1 to 2, while the maximum stays 10.
    RaceDoublesMakeAllies(0, 3);
    EXPECT_FLOAT_EQ(CarGetPowerslideAttribute(&cars[0]), 5.0f);
    EXPECT_FLOAT_EQ(CarGetDraftAttribute(&cars[0]), 10.0f);
    EXPECT_FLOAT_EQ(CarGetGrindingAttribute(&cars[0]), 4.0f);
    EXPECT_FLOAT_EQ(GetMinimumDriverAttributeValue(&cars[0]), 2.0f);
    EXPECT_FLOAT_EQ(GetMaximumDriverAttributeValue(&cars[0]), 10.0f);
}

TEST_F(CarTest, FireAndFuelFromTheDamageRecord) {
    // A car burns when either fuelTank or engine is zero, and negative zero counts as zero. It is
    // out of gas when fuel reaches 1.0, so 0.99 still drives and 0.0 is far from empty. None of
    // these states counts as wrecked.
    struct Case {
        u16 fuelTank;
        f32 engine, fuel;
        bool onFire, outOfGas;
    } cases[] = {
        {1, 0.0f, 0.0f, true, false},   {0, 1.0f, 0.5f, true, false}, {0, 0.0f, 1.0f, true, true},
        {1, 0.5f, 0.99f, false, false}, {1, 1.0f, 1.0f, false, true}, {1, -0.0f, 0.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fuelTank << " " << c.engine << " " << c.fuel);
        cars[1].pDamage->fuelTank = c.fuelTank;
        cars[1].pDamage->engine = c.engine;
        cars[1].pDamage->fuel = c.fuel;
        EXPECT_EQ(CarIsOnFire(&cars[1]), c.onFire);
        EXPECT_EQ(CarIsWreckedOrOutOfGas(&cars[1]), c.outOfGas);
        EXPECT_FALSE(CarIsWrecked(&cars[1]));
    }
}

// Off the band between the curbs (touching counts as off), measured on the
// pace line; the car goes back to its own line type, and its extents are
// recomputed on each.
TEST_F(CarTest, ShortcutAgainstTheCurbs) {
    racetest::BareTrack track; // no curb data: the curbs at -28.1 and 28.0
    track.PlaceCars();
    RMOInit();
    AILine_t& line = track.lines[2];
    line.latVec = {1.0f, 0.0f};
    // Square to the line, the car reaches its half width either side.
    f32* m = cars[2].pPhysObj->OrientPos.m;
    m[0] = m[5] = 1.0f;
    const f32 half = 3.28084f;
    // The in-out that puts the car's extent on one side exactly at `at`.
    auto touching = [half](f32 at, f32 side) {
        f32 x = at - side * half;
        while (x + side * half < at)
            x = std::nextafter(x, 1e9f);
        while (x + side * half > at)
            x = std::nextafter(x, -1e9f);
        return x;
    };
    struct Case {
        const char* name;
        f32 inOut;
        bool shortcut;
    } cases[] = {
        {"inside", 0.0f, false},
        {"touching the inner curb", touching(-28.1f, 1.0f), true},
        {"touching the outer curb", touching(28.0f, -1.0f), true},
        {"over the inner curb", -28.1f, false},
        {"outside", 40.0f, true},
        {"far inside", -40.0f, true},
    };
    f32 inBeforeChangeBack = 0.0f;
    // Acts on the change back to the car's own line type. It first saves the extent computed on
    // the pace line, then spoils both extents, so the values checked at the end must come from a
    // second computation.
    g_RaceLogHook = [&](const std::string& l) {
        if (l != "AILineAttemptLineChange(2, 1, 0)") return;
        inBeforeChangeBack = RMOGetCarInExtent(2);
        _RMO_pCars[2].fInExtent = _RMO_pCars[2].fOutExtent = 999.0f;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line.locId.segId.lineId = LineId_t{PTK_AILINE_FAST, 2};
        line.inOut = c.inOut;
        // Impossible extents going in show that the first computation really happens and does not
        // reuse old values.
        _RMO_pCars[2].fInExtent = _RMO_pCars[2].fOutExtent = 999.0f;
        EXPECT_EQ(CarIsOnShortcut(&cars[2]), c.shortcut);
        EXPECT_EQ(line.locId.segId.lineId.eLineType, PTK_AILINE_FAST);
        EXPECT_EQ(TakeLog(), (Log{"AILineAttemptLineChange(2, 0, 0)", "AILineAttemptLineChange(2, 1, 0)"}));
        EXPECT_EQ(inBeforeChangeBack, c.inOut - half);
        EXPECT_EQ(RMOGetCarInExtent(2), c.inOut - half);
        EXPECT_EQ(RMOGetCarOutExtent(2), c.inOut + half);
        EXPECT_FLOAT_EQ(RMOGetCarInnerCurbInOut(2), -28.1f);
        EXPECT_FLOAT_EQ(RMOGetCarOuterCurbInOut(2), 28.0f);
        EXPECT_FLOAT_EQ(cars[2].ai.innerApronInOut, -28.1f);
        EXPECT_FLOAT_EQ(cars[2].ai.outerApronInOut, 28.0f);
    }
    // The hook refers to a local of this test, so it must be gone before the test returns.
    g_RaceLogHook = nullptr;
    RMOShutdown();
}

// Entities go driver first, then the car's driver pictures; the pace car
// and cars beyond the count leave the driver pictures alone; a car without
// a driver or entity is skipped.
TEST_F(CarTest, FreeTearsDownEntitiesThenParts) {
    // Cars 0 to 2 are within the count. Car 4 has an entity but lies beyond it, which separates
    // freeing entities from unloading pictures.
    _NumCars = 3;
    // Car i drives driver 10 + i, whose pictures the display holds.
    HUDManager* hud = HUDManager::GetInstance();
    for (s32 i : {0, 1, 2, 4}) {
        cars[i].pInfo->driverId = 10 + i;
        hud->chosenAd[10 + i] = 1;
    }
    // The pictures each entity's end finds still held.
    std::vector<std::string> held;
    g_RaceLogHook = [&](const std::string& l) {
        // Matches only lines that begin with the car entity's destructor entry; other log lines
        // pass by.
        if (l.rfind("~CarEntity(", 0) != 0) return;
        std::string h = l + ":";
        for (s32 i : {0, 1, 2, 4})
            if (hud->chosenAd[10 + i] >= 0) h += " " + std::to_string(i);
        held.push_back(h);
    };
    auto* render = new RecRenderObj("r0");
    auto* driver0 = new RecDriverEntity("d0", render);
    auto* car0 = new RecCarEntity("c0");
    car0->m_pDriver = driver0;
    // Only car 0's driver and entity are put on the manager's list. The empty map checked later
    // shows that the teardown took them off.
    GameEntityManager::GetInstance()->AddEntityToList(driver0);
    GameEntityManager::GetInstance()->AddEntityToList(car0);
    auto* pace = new RecCarEntity("pace");
    cars[0].pEntity = car0;
    cars[1].pEntity = pace;
    cars[1].pInfo->carType = CARTYPE_PACE;
    auto* car4 = new RecCarEntity("c4", nullptr);
    car4->m_pDriver = new RecDriverEntity("d4");
    cars[4].pEntity = car4;
    CarFree(13);
    g_RaceLogHook = nullptr;
    // For each car the render object goes first if there is one, then the driver is detached and
    // destroyed, and the car entity goes last.
    EXPECT_EQ(TakeLog(), (Log{"AICarShutdown()", "~RenderObj(r0)", "SetDriverEntity(c0, null)",
                              "~DriverEntity(d0)", "~CarEntity(c0)", "~CarEntity(pace)",
                              "SetDriverEntity(c4, null)", "~DriverEntity(d4)", "~CarEntity(c4)"}));
    // Car 0's pictures are still held when its entity ends and gone by the time the pace entity
    // ends. Car 2 has no entity, yet its pictures go before car 4's entity ends. Car 1, the pace
    // car, and car 4, past the count, keep theirs.
    EXPECT_EQ(held, (std::vector<std::string>{"~CarEntity(c0): 0 1 2 4", "~CarEntity(pace): 1 2 4",
                                              "~CarEntity(c4): 1 4"}));
    // The display object outlives this test, so the entries are set back to hold nothing.
    for (s32 i : {0, 1, 2, 4})
        hud->chosenAd[10 + i] = -1;
    EXPECT_TRUE(GameEntityManager::GetInstance()->mEntityMap.empty());
    for (const Car_t& car : cars) {
        EXPECT_EQ(car.pEntity, nullptr);
        EXPECT_EQ(car.pInfo, nullptr);
        EXPECT_EQ(car.pTires, nullptr);
        EXPECT_EQ(car.pTallyPoints, nullptr);
        EXPECT_EQ(car.pPhysObj, nullptr);
    }
    EXPECT_EQ(_CC_pCarInfo, nullptr);
    EXPECT_EQ(_CC_pTallyPoints, nullptr);
    // Again, with nothing allocated: no parts, no pictures to unload.
    CarFree(13);
    EXPECT_EQ(TakeLog(), (Log{"AICarShutdown()"}));
}

// An item a car still holds when the cars are freed is released with it
// (races in a row would otherwise leave every unused item behind); cars
// holding nothing are left alone.
TEST_F(CarTest, FreeReleasesHeldItems) {
    alignas(Item) unsigned char held[2][sizeof(void*) * 8] = {};
    cars[3].pItems->held = reinterpret_cast<Item*>(held[0]);
    // Car 12 is past the count of 8, so this shows that held items are released for all 13 cars
    // and not just those in use.
    cars[12].pItems->held = reinterpret_cast<Item*>(held[1]);
    CarFree(13);
    EXPECT_EQ(TakeLog(), (Log{"AICarShutdown()", "InitItem(3)", "InitItem(12)"}));
}

// A quarter turn about z: lateral (0, 1, 0), forward (-1, 0, 0), up (0, 0, 1).
TEST_F(CarTest, WorldCornersAndPointsFollowTheCar) {
    PhysObj_t* o = cars[0].pPhysObj;
    NewPhysObj(o, PHYSOBJ_TYPE_CAR, &cars[0]);
    InitBoundingBox_Generic(o, 6.0f, 2.0f, 1.0f);
    const Vec3_t pos = {10.0f, 20.0f, 0.0f};
    PhysSetPositionVector(o, &pos);
    // A full turn is 1 << 24, so 0x400000 is a quarter of it.
    const Orient3_t quarter = {0, 0, 0x400000};
    CARSetOrientation(&cars[0], &quarter);
    // The box is 6 along forward, 2 across and 1 high, standing on the car's position. Forward is
    // -x, so the first four corners, at 10 + 3 = 13, are the rear ones. Across gives 20 plus and
    // minus 1, and z runs from 0 to 1.
    const f32 want[8][3] = {{13, 21, 1}, {13, 21, 0}, {13, 19, 1}, {13, 19, 0},
                            {7, 21, 1},  {7, 21, 0},  {7, 19, 1},  {7, 19, 0}};
    for (s32 i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(cars[0].pPhysBB->oobbWorld[i].vx, want[i][0], 1e-4f);
        EXPECT_NEAR(cars[0].pPhysBB->oobbWorld[i].vy, want[i][1], 1e-4f);
        EXPECT_NEAR(cars[0].pPhysBB->oobbWorld[i].vz, want[i][2], 1e-4f);
    }
    // One to the side, two forward and three up: x is 10 - 2 = 8, y is 20 + 1 = 21 and z is 3.
    Vec3_t p = {1.0f, 2.0f, 3.0f};
    CarPointFromLocalToWorldSpace(&p, &cars[0]);
    EXPECT_NEAR(p.vx, 8.0f, 1e-4f);
    EXPECT_NEAR(p.vy, 21.0f, 1e-4f);
    EXPECT_NEAR(p.vz, 3.0f, 1e-4f);
}

TEST_F(CarTest, SmallAccessors) {
    // Speed keeps its sign, so a car rolling backwards reads negative.
    cars[5].pPhysics->forwardSpeed = -12.5f;
    cars[5].db.owner = CAR_OWNER_REMOTE;
    cars[5].pInfo->driverId = 42;
    std::strcpy(cars[5].pInfo->driverFirstName, "Ada");
    EXPECT_EQ(CARGetSpeed(&cars[5]), -12.5f);
    EXPECT_FALSE(CarIsLocallyOwned(&cars[5]));
    cars[5].db.owner = CAR_OWNER_LOCAL;
    EXPECT_TRUE(CarIsLocallyOwned(&cars[5]));
    EXPECT_EQ(CarGetDriverID(&cars[5]), 42);
    EXPECT_STREQ(CarGetDriverFirstName(&cars[5]), "Ada");
    // Compares addresses: the accessor hands out the record's own name buffer, not a copy.
    EXPECT_EQ(CarGetDriverLastName(&cars[5]), cars[5].pInfo->driverLastName);
    EXPECT_EQ(CarGetPlayerByUniversalId(5), &cars[5]);
}

// Qualifying laps are stored in thousandths of a second.
class CarQualifyingTest : public racetest::SampleDb {};

TEST_F(CarQualifyingTest, StoredLapInSeconds) {
    static CarInfo_t info;
    info.driverId = 9001;
    Car_t car = {};
    car.pInfo = &info;
    // With no stored row for the driver the time is 0, not an error value.
    EXPECT_EQ(CarGetQualifyingTime(&car), 0.0f);
    const s32 series = GameGetActiveSeries();
    char stmt[160];
    std::snprintf(stmt, sizeof(stmt),
                  "insert into 'SQRD' set 'DIRD' = 9001 and 'SRES' = %d and 'TPAL' = 1500\n", series);
    Exec(stmt);
    // The stored 1500 thousandths come back as 1.5 seconds.
    EXPECT_FLOAT_EQ(CarGetQualifyingTime(&car), 1.5f);
    // Moves the same row to the next series, so the driver still matches and only the series
    // differs.
    std::snprintf(stmt, sizeof(stmt), "update 'SQRD' set 'SRES' = %d where 'DIRD' = 9001\n", series + 1);
    Exec(stmt);
    EXPECT_EQ(CarGetQualifyingTime(&car), 0.0f); // another series' row
}

} // namespace

namespace {

// Each attribute's lowest and highest upgrade effect, from the career tables.
TEST_F(CarQualifyingTest, UpgradeConstantsFromTheCareerTables) {
    for (s32 a = 0; a < 8; a++)
        g_fCARMinEffects[a] = g_fCARMaxEffects[a] = -7.0f;
    CARSetupCarUpgradeConstants();
    for (s32 a = CARATTRIBUTES_ENGINE; a <= CARATTRIBUTES_TIREWEAR; a++) {
        SCOPED_TRACE(a);
        EXPECT_EQ(g_fCARMinEffects[a], CareerUpgradeMgr_GetMinUpgradeEffect(CarAttributesE(a)));
        EXPECT_EQ(g_fCARMaxEffects[a], CareerUpgradeMgr_GetMaxUpgradeEffect(CarAttributesE(a)));
    }
}

} // namespace
