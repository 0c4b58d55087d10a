// The drive test: the built disc's tracks loaded as a race loads them, the
// physics world up, one player car, one AI car and the pace car created by
// CarInit, and ticks run in the race tick's order (car update, support
// cleared, world step, entities' read-back) with the autopilot driving.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AllocManager/AllocManager.h"
#include "V3DbStmt.h"
#include "ai/aicar.h"
#include "autopilot.h"
#include "cars/car.h"
#include "cars/carinit.h"
#include "cars/carmodifymomentum.h"
#include "cars/carphysics.h"
#include "cars/carphysparams.h"
#include "cars/physobj.h"
#include "entities/gameentity.h"
#include "game/sampledb.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "mathbasic/random.h"
#include "physics/PhysRep.h"
#include "physics/PhysicsManager.h"
#include "racedoubles.h"
#include "race/EventManager.h"
#include "racemon/racemon.h"
#include "resourceman/resourceman.h"
#include "support.h"
#include "track/ptrack.h"

namespace {

EventManager s_events;

void Exec(const std::string& statement) {
    ASSERT_EQ(VDbCompilePerformOp(nullptr, statement.c_str()), VDB_ERROR_NONE) << statement;
}

bool Finite(const Vec4_t& v) {
    return std::isfinite(v.vx) && std::isfinite(v.vy) && std::isfinite(v.vz);
}

class DiscDrive : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { racetest::HostUp(); }

    // Track `track` loaded, the world up, a player in car 1, an AI car in
    // car 10 and the pace car created and on the grid.
    void Begin(s32 track) {
        up = true;
        ticks = 0;
        ASSERT_EQ(StartSampleDb(), VDB_ERROR_NONE);
        dbUp = true;
        RaceDoublesReset();
        std::memset(cars, 0, sizeof(cars));
        std::memset(&gameData, 0, sizeof(gameData));
        InitRand(7);
        s_events.mEventType = EVENTTYPE_RACE;
        EventManager::sEventManagerInstance = &s_events;
        PhysicsManager::CreateInstance(Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(1));
        ASSERT_NE(PhysicsManager::GetInstance(), nullptr);
        PhysicsManager::GetInstance()->InitializePhysicsObjects();
        ResManOpenResource(RESFILE_CARDAT);
        ResManOpenResource(RESFILE_TK_COLLISION);
        Exec("update 'FNIG' set 'DIRT' = " + std::to_string(track) + "\n");
        Exec("update 'FNIG' set 'LPMN' = 1 and 'LLPN' = 1\n");
        Exec("update 'PMRC' set 'DILP' = -2\n");
        Exec("update 'PMRC' set 'DILP' = 0 where 'DIRC' = 1\n");
        Exec("update 'PMRC' set 'DILP' = -1 where 'DIRC' = 10\n");
        _gmData.numPlayers = 1;
        _gmData.numPlayersLocal = 1;
        _gmData.numAI = 1;
        _gmData.numRacers = 2;
        _gmData.numCars = 3;
        _gmData.difficulty = SKILLLEVEL_VETERAN;
        ASSERT_EQ(PTrackLoad(), 1);
        trackUp = true;
        RMOInit();
        ASSERT_EQ(CarInit(), 1);
        // What the item manager's start leaves: no freeze, no lightning.
        for (s32 i = 0; i < 3; i++) {
            cars[i].pItems->fZoneFreezeEffect = 1.0f;
            cars[i].pItems->fLightningBoltEffect = 1.0f;
        }
        _RMO_pCars[0].CurrentState = AI_STATE_LOCAL_PLAYER_CONTROL;
        _RMO_pCars[1].CurrentState = AI_STATE_RACING;
        for (s32 i = 0; i < 2; i++) {
            pilot[i].targetSpeed = 0.0f;
            lines[i] = {};
        }
    }
    void TearDown() override { End(); }
    void End() {
        if (!up) return;
        up = false;
        for (s32 i = 0; i < 2; i++)
            cars[i].ai.pCurLine = cars[i].ai.pRefLine = nullptr;
        AI_Globals.fAICarLapLength = 0.0f;
        if (_CarInit) CarShutdown();
        RMOShutdown();
        if (trackUp) PTrackUnload();
        ResManCloseResource(RESFILE_TK_COLLISION);
        ResManCloseResource(RESFILE_CARDAT);
        if (PhysicsManager::GetInstance()) PhysicsManager::DestroyInstance();
        EventManager::sEventManagerInstance = nullptr;
        DeInitRand();
        if (dbUp) StopSampleDb();
        trackUp = dbUp = false;
    }

    // Where the two racers are in traffic, as the AI's step leaves it for the
    // car entities: each one's nearest point on pace line 0 as its current
    // and reference line, its lap fraction, and the neighbour lists.
    void Traffic() {
        const f32 length = PtkGetTrackLength();
        AI_Globals.fAICarLapLength = 13.12336f * 1.25f / length; // as the AI sets it
        const ptrack_AI_table_t* line = PtkGetLine(PTK_AILINE_PACE, 0);
        for (s32 i = 0; i < 2; i++) {
            AILineCalcNearestPoint(i, PTK_AILINE_PACE, 0, &lines[i], &cars[i].pPhysObj->ObjPositionCopy);
            cars[i].ai.pCurLine = cars[i].ai.pRefLine = &lines[i];
            RMOCar_t& r = _RMO_pCars[i];
            r.bIsActive = 1;
            r.bIsOnRoad = 1;
            r.fAILap = r.fAmtRaceCompleted =
                (f32(lines[i].locId.segId.uSegIndex) + lines[i].locId.fT) / f32(line->NumSegs);
        }
        Car_t* racers[] = {&cars[0], &cars[1], nullptr};
        RMOTrafficUpdate(racers);
    }

    // One race tick: the entities' behaviour step, the traffic when asked
    // for, the drivers, the car update, support cleared, the world step, the
    // bodies read back; the game clock moves one field.
    void Tick() {
        GameEntityManager::GetInstance()->ProcessAll(1, GameEntity::PROCESS_BEHAVIOR);
        if (traffic) Traffic();
        for (s32 i = 0; i < 2; i++)
            if (drive[i]) autopilot::Drive(&cars[i], pilot[i]);
        UpdateCars(1);
        for (s32 i = 0; i < 2; i++)
            if (cars[i].pEntity) cars[i].pEntity->GetPhysRep()->SetIsSupported(0);
        PhysicsManager::GetInstance()->UpdateFrame();
        GameEntityManager::GetInstance()->ProcessAll(1, GameEntity::PROCESS_PHYSICS);
        gameData.uGameVsync += 1;
        gameData.fGameMilliseconds += 1000.0f / 60.0f;
        gameData.uGameMilliseconds = u32(gameData.fGameMilliseconds);
        ++ticks;
    }
    static bool Supported(s32 i) { return cars[i].pEntity->GetPhysRep()->IsSupported() != 0; }
    static f32 Speed(s32 i) { return cars[i].pPhysics->forwardSpeed; }

    autopilot::Settings pilot[2];
    AILine_t lines[2] = {};
    bool drive[2] = {true, true};
    bool traffic = false;
    u32 ticks = 0;
    bool up = false, dbUp = false, trackUp = false;
};

// On the grid with no throttle both cars stay where they are, held up: the
// sample oval and a road course.
TEST_F(DiscDrive, CarsRestOnTheGrid) {
    for (s32 track : {0, 4}) {
        SCOPED_TRACE("track " + std::to_string(track));
        Begin(track);
        const f32 z0 = cars[0].pPhysObj->ObjPositionCopy.vz, z1 = cars[1].pPhysObj->ObjPositionCopy.vz;
        for (s32 t = 0; t < 60; t++) {
            Tick();
            EXPECT_NEAR(cars[0].pPhysObj->ObjPositionCopy.vz, z0, 0.01f) << t;
            EXPECT_NEAR(cars[1].pPhysObj->ObjPositionCopy.vz, z1, 0.01f) << t;
            if (t > 2) {
                EXPECT_TRUE(Supported(0)) << t;
                EXPECT_TRUE(Supported(1)) << t;
            }
        }
        End();
    }
}

} // namespace

namespace {

// Full throttle from rest: the veteran top speed after 102 +- 2 ticks, then
// held.
TEST_F(DiscDrive, FullThrottleReachesTopSpeed) {
    Begin(0);
    CarPhysicsParameters p;
    GetCarPhysicsParameters(&p, SKILLLEVEL_VETERAN, NORMAL);
    const f32 top = p.mMaxForward * GAMETICKS_PER_SECOND_FLOAT; // feet per second
    pilot[0].targetSpeed = 10.0f * top;
    drive[1] = false;
    s32 reached = -1;
    for (s32 t = 1; t <= 200; t++) {
        Tick();
        if (reached < 0 && Speed(0) >= top * 0.999f) reached = t;
        if (reached > 0) {
            EXPECT_NEAR(Speed(0), top, top * 0.01f) << t;
        }
    }
    RecordProperty("ticks_to_top_speed", reached);
    EXPECT_NEAR(reached, 102, 2);
    EXPECT_NEAR(Speed(0), top, top * 0.01f);
}

// Both cars driven round for 10,000 ticks: nothing goes to NaN, and they
// keep going, on the road.
TEST_F(DiscDrive, NoNaNOverTenThousandTicks) {
    Begin(0);
    pilot[0].targetSpeed = 150.0f;
    pilot[1].targetSpeed = 140.0f;
    pilot[1].inOut = 10.0f;
    f32 travelled[2] = {0.0f, 0.0f};
    s32 unsupported[2] = {0, 0};
    for (s32 t = 0; t < 10000; t++) {
        Tick();
        for (s32 i = 0; i < 3; i++) {
            const PhysObj_t* o = cars[i].pPhysObj;
            ASSERT_TRUE(Finite(o->ObjPositionCopy) && Finite(o->linear_velocity) &&
                        Finite(o->linear_momentum) && std::isfinite(cars[i].pPhysics->forwardSpeed))
                << "car " << i << " tick " << t;
        }
        for (s32 i = 0; i < 2; i++) {
            travelled[i] += std::fabs(Speed(i)) / GAMETICKS_PER_SECOND_FLOAT;
            if (!Supported(i)) ++unsupported[i];
        }
    }
    // They drove round, on the road all the way (about 27,000 and 25,000 ft).
    for (s32 i = 0; i < 2; i++) {
        EXPECT_GT(travelled[i], 20000.0f) << i;
        EXPECT_EQ(unsupported[i], 0) << i;
    }
}

// A lap's length on the oval with the widest turns at full throttle: the
// autopilot never lifts, so the time is the length over the top speed plus
// the acceleration time. The lap is the distance the car covers, by its
// forward speed.
TEST_F(DiscDrive, LapOfTheWideOvalAtTopSpeed) {
    Begin(3); // "Red Mesa": 3,000 ft straights, 1,000 ft turns
    CarPhysicsParameters p;
    GetCarPhysicsParameters(&p, SKILLLEVEL_VETERAN, NORMAL);
    const f32 top = p.mMaxForward * GAMETICKS_PER_SECOND_FLOAT;
    const f32 accelTicks = p.mMaxForward / p.mMaxAcceleration;
    const f32 length = PtkGetTrackLength();
    ASSERT_GT(length, 0.0f);
    pilot[0].targetSpeed = 10.0f * top;
    drive[1] = false;
    f32 travelled = 0.0f;
    s32 t = 0, airborne = 0;
    for (; t < 20000 && travelled < length; t++) {
        Tick();
        travelled += std::fabs(Speed(0)) / GAMETICKS_PER_SECOND_FLOAT;
        if (!Supported(0)) ++airborne;
    }
    const f32 expected = length / top * GAMETICKS_PER_SECOND_FLOAT + accelTicks;
    RecordProperty("lap_ticks", t);
    RecordProperty("expected_ticks", s32(expected));
    // Measured: 3615 ticks against 3691, the car off the ground for 336 of
    // them, all on the first and last segment of each turn, where the
    // banking twists from flat to 31 degrees: the orientation follows the
    // ground's turn at 5 % a tick, and a car whose heading is pitched above
    // the road leaves it, its momentum held to the heading for 20 ticks.
    RecordProperty("airborne_ticks", airborne);
    EXPECT_NEAR(f32(t), expected, expected * 0.03f) << "length " << length;
}

// Two cars drawn alongside on lines 4 ft apart touch, and both stay on the
// ground. Level across the road, the faster one coming up from behind
// nudges the other's momentum forward at the first touch: the bump holds
// for 8 updates and ends in the 9th.
TEST_F(DiscDrive, CarsSideBySideBumpAndStayDown) {
    Begin(0);
    traffic = true;
    pilot[0].targetSpeed = 100.0f;
    pilot[0].inOut = -2.0f;
    pilot[1].targetSpeed = 120.0f;
    pilot[1].inOut = 2.0f;
    s32 touches = 0, unsupported[2] = {0, 0}, firstTouch = -1;
    s32 bumped = -1, bumpStart = -1, bumpEnd = -1;
    Vec4_t change = {};
    for (s32 t = 0; t < 1200; t++) {
        Tick();
        // The car entity's table of touches during this tick's step.
        if (cars[0].pEntity->perFrameCollisionTable[1]) {
            ++touches;
            if (firstTouch < 0) firstTouch = t;
        }
        for (s32 i = 0; i < 2; i++)
            if (!Supported(i)) ++unsupported[i];
        // Follow the first bump from the tick it is set to its end.
        for (s32 i = 0; i < 2 && bumped < 0; i++) {
            const CarModifyMomentum_t& m = cars[i].pPhysics->mModList[MOMENTUM_MODIFIER_BUMP];
            if (m.bActive) {
                bumped = i;
                bumpStart = t;
                change = m.vMomentumChange;
                EXPECT_EQ(m.fTimer, 0.0f);
            }
        }
        if (bumped >= 0 && bumpEnd < 0 && t > bumpStart) {
            const CarModifyMomentum_t& m = cars[bumped].pPhysics->mModList[MOMENTUM_MODIFIER_BUMP];
            if (!m.bActive) {
                bumpEnd = t;
            } else {
                EXPECT_EQ(m.vCurAppliedChange.vx, change.vx) << t;
                EXPECT_EQ(m.vCurAppliedChange.vy, change.vy) << t;
            }
        }
    }
    // Near contacts (0.02 ft or more apart) are reported from tick 78; the
    // first real touch, at tick 90, is the nudge, and each later meeting
    // nudges again.
    RecordProperty("touching_ticks", touches);
    RecordProperty("first_touch", firstTouch);
    RecordProperty("bump_tick", bumpStart);
    EXPECT_GT(touches, 0);
    // The car behind (the AI car, 20 ft/s faster) nudges the player's car:
    // its forward direction times 2.
    ASSERT_EQ(bumped, 0);
    const Vec4_t& fwd = cars[0].pPhysObj->ForwardDirCopy;
    EXPECT_NEAR(std::sqrt(change.vx * change.vx + change.vy * change.vy + change.vz * change.vz), 2.0f,
                1e-4f);
    EXPECT_GT(change.vx * fwd.vx + change.vy * fwd.vy, 0.0f);
    EXPECT_EQ(bumpEnd - bumpStart, 9);
    EXPECT_EQ(unsupported[0], 0);
    EXPECT_EQ(unsupported[1], 0);
}

// Steered across the road into the wall, the car scrapes along it held up by
// the road alone: the wall's contacts never count as support.
TEST_F(DiscDrive, SteeredIntoTheWallStaysOnTheRoad) {
    Begin(0);
    drive[1] = false;
    pilot[0].targetSpeed = 80.0f;
    pilot[0].inOut = 60.0f; // past the edge of a 50 ft road
    const f32 z0 = cars[0].pPhysObj->ObjPositionCopy.vz;
    s32 wallTicks = 0, unsupported = 0;
    f32 zMax = z0;
    for (s32 t = 0; t < 1200; t++) {
        Tick();
        wallTicks += cars[0].pEntity->perFrameWallCollision != 0;
        if (!Supported(0)) ++unsupported;
        zMax = std::fmax(zMax, cars[0].pPhysObj->ObjPositionCopy.vz);
    }
    RecordProperty("wall_ticks", wallTicks); // 1149 of 1200
    EXPECT_GT(wallTicks, 0);
    EXPECT_EQ(unsupported, 0);
    // Never up the wall: a wall contact's push may lift the box by a few
    // millimetres, no more.
    EXPECT_NEAR(zMax, z0, 0.05f);
}

// The oval's boost patch at full throttle: the speed rises to 1.3 times the
// top speed, and once the boost has run out it falls back by the slowdown a
// tick.
TEST_F(DiscDrive, BoostPatchLiftsTheSpeedAndItFallsBack) {
    Begin(0);
    CarPhysicsParameters p;
    GetCarPhysicsParameters(&p, SKILLLEVEL_VETERAN, NORMAL);
    const f32 top = p.mMaxForward * GAMETICKS_PER_SECOND_FLOAT;
    const f32 slowdown = p.mSlowdown * GAMETICKS_PER_SECOND_FLOAT;
    pilot[0].targetSpeed = 10.0f * top;
    drive[1] = false;
    bool onPatch = false;
    f32 peak = 0.0f, last = 0.0f;
    s32 falls = 0;
    for (s32 t = 0; t < 1000; t++) {
        Tick();
        const f32 v = Speed(0);
        onPatch |= cars[0].pPhysics->mSurfaceType == SURFACE_TYPE_BOOST;
        peak = std::fmax(peak, v);
        // The last stretch of the fall, past the boost's own release.
        if (onPatch && v < last && v > top * 1.02f && v < top * 1.19f) {
            EXPECT_NEAR(last - v, slowdown, slowdown * 0.05f) << t;
            ++falls;
        }
        last = v;
    }
    ASSERT_TRUE(onPatch);
    EXPECT_NEAR(peak, 1.3f * top, top * 0.001f);
    EXPECT_GT(falls, 10);
}

} // namespace
