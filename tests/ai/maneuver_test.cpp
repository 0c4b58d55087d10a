// The maneuver layer over the pace-line harness with the real AI core: the
// output, the speed terms and traffic cap, target positions, obstacles and
// gaps, the recovery timelines and the event observer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ai/aicar.h"
#include "ai/maneuver/aimprivate.h"
#include "ai/maneuver/aiobserver.h"
#include "ai_support.h"
#include "cars/car.h"
#include "cars/carmodifymomentum.h"
#include "cars/carphysics.h"
#include "cars/physobj.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "items/item.h"
#include "items/itemmanager.h"
#include "racedoubles.h"
#include "racedoubles_objects.h"
#include "race/racelogic.h"
#include "race/racestate.h"
#include "race/teammanager.h"
#include "racemon/racemon.h"
#include "track/ptrack.h"

namespace {

// Aims the car at a point dist feet away, angle radians from its nose
// towards its lateral direction.
void AimAt(Car_t* car, f32 angle, f32 dist = 100.0f) {
    const Vec4_t& p = car->pPhysObj->ObjPositionCopy;
    const Vec4_t& f = car->pPhysObj->ForwardDirCopy;
    const Vec4_t& l = car->pPhysObj->LateralDirCopy;
    const f32 c = std::cos(angle) * dist, s = std::sin(angle) * dist;
    car->ai.aimPoint = {p.vx + c * f.vx + s * l.vx, p.vy + c * f.vy + s * l.vy, p.vz, 0.0f};
}

// The car's heading as unit forward and lateral vectors in the ground plane.
void Face(Car_t* car, f32 fx, f32 fy) {
    car->pPhysObj->ForwardDirCopy = {fx, fy, 0.0f, 0.0f};
    car->pPhysObj->LateralDirCopy = {fy, -fx, 0.0f, 0.0f};
}

} // namespace

TEST(AIManeuverOutput, PedalsAndGearFollowTheTargetSpeed) {
    aitest::Begin(1);
    Car_t* car = &cars[0];
    Face(car, 1.0f, 0.0f);
    AimAt(car, 0.0f);
    const struct {
        f32 target;
        s8 gearBefore;
        s8 gear;
        f32 braking;
        f32 acceleration;
    } cases[] = {{-10.0f, 3, 5, 1.0f, 0.0f},
                 {0.0f, 3, 3, 0.0f, 0.0f},
                 {50.0f, 5, 1, 0.0f, 1.0f},
                 {50.0f, 0, 1, 0.0f, 1.0f},
                 {50.0f, 2, 2, 0.0f, 1.0f}};
    for (const auto& c : cases) {
        car->ai.targetSpeed = c.target;
        car->ai.maxRacingSpeedToAvoidBackending = 366.6667f;
        car->pPhysics->gear = c.gearBefore;
        car->pInput->throttle = car->pInput->brake = 0.5f;
        AIOutput(car);
        EXPECT_EQ(car->pPhysics->gear, c.gear) << c.target;
        EXPECT_EQ(car->pPhysics->braking, c.braking) << c.target;
        EXPECT_EQ(car->pPhysics->acceleration, c.acceleration) << c.target;
        EXPECT_EQ(car->pInput->throttle, 0.0f);
        EXPECT_EQ(car->pInput->brake, 0.0f);
    }
    aitest::End();
}

TEST(AIManeuverOutput, SteeringIsProportionalInsideATenthOfARadianAndFullLockBeyond) {
    aitest::Begin(1);
    Car_t* car = &cars[0];
    Face(car, 0.6f, 0.8f);
    const struct {
        f32 angle;
        f32 steering;
    } cases[] = {{0.0f, 0.0f},   {0.05f, 0.05f},   {-0.08f, -0.08f}, {0.095f, 0.095f}, {-0.095f, -0.095f},
                 {0.105f, 1.0f}, {-0.105f, -1.0f}, {0.3f, 1.0f},     {-2.5f, -1.0f},   {3.0f, 1.0f}};
    for (const auto& c : cases) {
        AimAt(car, c.angle);
        AIOutputSteering(car);
        EXPECT_NEAR(car->pPhysics->steering, c.steering, 2e-3f) << c.angle;
    }
    // An aim point on the car itself steers straight, never NaN.
    car->ai.aimPoint = car->pPhysObj->ObjPositionCopy;
    AIOutputSteering(car);
    EXPECT_EQ(car->pPhysics->steering, 0.0f);
    // A local player's wheel follows the steering.
    car->db.playerId = 0;
    AimAt(car, 0.3f);
    AIOutputSteering(car);
    EXPECT_EQ(car->pInput->wheel, 1.0f);
    aitest::End();
}

// An aim just off dead astern reads almost as dead ahead to the lateral
// test: driving forwards the car turns round at full lock; reversing (the
// unstuck and recover legs aim behind the car) it keeps the small steer.
TEST(AIManeuverOutput, AnAimBehindTurnsACarDrivingForwardsAtFullLock) {
    aitest::Begin(1);
    Car_t* car = &cars[0];
    Face(car, 0.0f, -1.0f);
    const struct {
        f32 target;
        f32 angle;
        f32 steering;
    } cases[] = {{200.0f, 3.1f, 1.0f},           {200.0f, -3.1f, -1.0f}, {-29.333334f, 3.1f, 0.0416f},
                 {-29.333334f, -3.1f, -0.0416f}, {0.0f, 3.1f, 0.0416f},  {200.0f, 0.05f, 0.05f}};
    for (const auto& c : cases) {
        car->ai.targetSpeed = c.target;
        AimAt(car, c.angle);
        AIOutputSteering(car);
        EXPECT_NEAR(car->pPhysics->steering, c.steering, 2e-3f) << c.target << " " << c.angle;
    }
    aitest::End();
}

TEST(AIManeuverSpeed, DifficultyModifierAndItsRaisedStep) {
    aitest::Begin(2);
    const struct {
        s32 skill;
        bool leading;
        f32 mod;
    } cases[] = {{0, false, -8.0f}, {1, false, -5.0f}, {2, false, -3.0f}, {0, true, -5.0f},
                 {1, true, 0.0f},   {2, true, 0.0f},   {7, false, 0.0f}};
    for (const auto& c : cases) {
        _gmData.difficulty = SkillLevelE(c.skill);
        AI_Globals.pLeadPlayerCar = &cars[0];
        CarLeader = c.leading ? &cars[0] : &cars[1];
        EXPECT_EQ(_AIManeuverCalcSkillSpeedMod(), c.mod) << c.skill << c.leading;
    }
    _gmData.difficulty = SkillLevelE(0);
    CarLeader = nullptr;
    AI_Globals.pLeadPlayerCar = nullptr;
    aitest::End();
}

TEST(AIManeuverSpeed, StayingBehindACar) {
    aitest::Begin(2);
    cars[1].pPhysics->forwardSpeed = 100.0f;
    const struct {
        AICarStateE state;
        f32 dist;
        f32 diff;
        f32 cap;
    } cases[] = {{AI_STATE_RACING, 6.0f, 0.0f, 96.0f},
                 {AI_STATE_PIT_DRIVING, 13.0f, 0.0f, 92.0f},
                 {AI_STATE_PACE, 5.0f, 0.0f, 366.6667f},
                 {AI_STATE_RACING, 10.0f, 4.0f, 100.0f},
                 {AI_STATE_RACING, 20.0f, 4.0f, 366.6667f}};
    for (const auto& c : cases) {
        RMOSetCarState(0, c.state);
        EXPECT_FLOAT_EQ(AIMMaxSpeedToAvoidCar(&cars[0], &cars[1], c.dist, c.diff), c.cap) << c.dist;
    }
    aitest::End();
}

TEST(AIManeuverSpeed, TrafficCapOfACarAlone) {
    aitest::Begin(1);
    rmh::Frame();
    EXPECT_FLOAT_EQ(AIMMaxRacingSpeedToAvoid(&cars[0]), 366.6667f);
    aitest::End();
}

TEST(AIManeuverSpeed, CarsOnTheSameFastLineAlwaysMerge) {
    aitest::Begin(2);
    for (u32 line : {0u, 2u}) {
        AILineSetCarOnLine(&cars[0], PTK_AILINE_FAST, line);
        AILineSetCarOnLine(&cars[1], PTK_AILINE_FAST, line);
        EXPECT_EQ(_AIMWillCarAheadMerge(&cars[1], &cars[0]), 1) << line;
    }
    AILineSetCarOnLine(&cars[0], PTK_AILINE_PACE, 0);
    EXPECT_EQ(_AIMWillCarAheadMerge(&cars[1], &cars[0]), 0);
    aitest::End();
}

TEST(AIManeuverDrive, TargetPositionHeldDuringTheStartAndKeptOffTheWalls) {
    aitest::Begin(1);
    Car_t* car = &cars[0];
    AILineSetCarOnLine(car, PTK_AILINE_PACE, 0);
    RMOSetCarState(0, AI_STATE_RACING);
    car->ai.stateData.state = AI_STATE_RACING;
    car->ai.insideWallInOut = -40.0f;
    car->ai.outsideWallInOut = 40.0f;
    RMOSetCarInnerCurbInOut(0, -30.0f);
    RMOSetCarOuterCurbInOut(0, 30.0f);
    car->ai.pCurLine->inOut = 0.0f;
    car->ai.stateData.data.race.uTimeOkToLeaveLine = TIMEGetTimeLast() + 1000;
    AIMDriveCalcTargetInOut(car, 20.0f);
    EXPECT_EQ(car->ai.targetInOut, 0.0f);
    car->ai.stateData.data.race.uTimeOkToLeaveLine = 0;
    const struct {
        f32 wanted;
        bool regaining;
        f32 target;
    } cases[] = {{10.0f, false, 10.0f},
                 {35.0f, false, 30.0f - 3.28084f},
                 {30.0f, true, 30.0f},
                 {60.0f, true, 40.0f - 8.2021f},
                 {-60.0f, false, -30.0f + 3.28084f}};
    for (const auto& c : cases) {
        car->ai.bRegainingControl = c.regaining;
        AIMDriveCalcTargetInOut(car, c.wanted);
        EXPECT_NEAR(car->ai.targetInOut, c.target, 1e-4f) << c.wanted;
        EXPECT_EQ(car->ai.turnUrgency, URGENCY_NORMAL);
    }
    aitest::End();
}

// A car on a fast line that runs inside the reference line, its wheels on
// the apron past that line's own inner curb (but inside where the reference
// line's curb stands by the fast line's measure): it is found off the road,
// so no rule takes it for a car within its curbs, and it is steered back
// across the curb, where it is on the road again.
TEST(AIManeuverDrive, ACarOnTheApronBesideAnOffsetFastLineIsOffTheRoadUntilItComesBack) {
    aitest::Begin(2);
    Car_t* car = &cars[0];
    // The point of a fast line furthest inside the reference line.
    u32 k = 0, seg = 0;
    f32 offset = 0.0f;
    for (u32 i = 0; i < PtkGetNumLines(PTK_AILINE_FAST); i++)
        for (u32 s = 0; s < PtkGetNumLineSegs(PTK_AILINE_FAST, i); s++)
            if (const f32 o = PtkGetLineInOut(PTK_AILINE_FAST, i, s, 0.5f); o < offset)
                k = i, seg = s, offset = o;
    ASSERT_LT(offset, -8.0f) << "no fast line runs inside the reference line";
    AILineSetCarOnLine(car, PTK_AILINE_FAST, k);
    RMOSetCarState(0, AI_STATE_RACING);
    car->ai.stateData.state = AI_STATE_RACING;
    car->ai.stateData.data.race.uTimeOkToLeaveLine = 0;
    RMOSetCarIsOnRoad(1, 1);
    AILine_t& line = *car->ai.pCurLine;
    line.locId.segId.uSegIndex = seg;
    line.locId.fT = 0.5f;
    // Square to the line: the extents are the in-out less and plus a half width.
    line.latVec = {1.0f, 0.0f};
    f32* m = car->pPhysObj->OrientPos.m;
    m[0] = m[5] = 1.0f;
    m[1] = m[4] = 0.0f;
    auto at = [&](f32 inOut) {
        line.inOut = inOut;
        RMOComputeCarExtents(0);
    };
    at(0.0f);
    const f32 half = RMOGetCarOutExtent(0);
    const f32 inner = PtkGetInsideAICurbInOutRelativeToLine(PTK_AILINE_FAST, k, seg, 0.5f);
    EXPECT_EQ(RMOGetCarInnerCurbInOut(0), inner);
    EXPECT_TRUE(AIMLocationRule(car, &cars[1]));
    // On the apron: its outer side past the curb by half the line's offset.
    at(inner + 0.5f * offset - half);
    EXPECT_LT(RMOGetCarOutExtent(0), RMOGetCarInnerCurbInOut(0));
    EXPECT_FALSE(AIMLocationRule(car, &cars[1]));
    // Its target is on the road, the whole car inside the curb.
    AIMDriveCalcTargetInOut(car, 0.0f);
    EXPECT_GE(car->ai.targetInOut, RMOGetCarInnerCurbInOut(0) + kAIMHalfCar);
    // Back across the curb, beside it: on the road.
    at(inner + half + 1.0f);
    EXPECT_TRUE(AIMLocationRule(car, &cars[1]));
    aitest::End();
}

// ---------------------------------------------------------------- obstacles

namespace {

GameEntity* Entity(s32 n) {
    static char tokens[4];
    return reinterpret_cast<GameEntity*>(&tokens[n]);
}

struct Gap {
    f32 a, b, inOut;
    AIOBPathSurfE surface;
};

} // namespace

TEST(AIManeuverObstacles, GapsAndWhereToDriveInThem) {
    aitest::Begin(1);
    Car_t* car = &cars[0];
    AILineSetCarOnLine(car, PTK_AILINE_PACE, 0);
    car->ai.iUpdateIndex = 0;
    car->ai.targetBezierIndex = 0;
    AIObstacleList_t* list = AIOBGetList(car);
    ASSERT_NE(list, nullptr);
    struct Obstacle {
        s32 entity;
        f32 in, out;
    };
    const struct {
        const char* name;
        f32 line;
        std::vector<Obstacle> obstacles;
        Gap gap;
    } cases[] = {
        {"walls only", 0.0f, {}, {-40.0f, 40.0f, 0.0f, AIOB_PATHSURF_TRACK}},
        {"walls only, line near the outside",
         35.0f,
         {},
         {-40.0f, 40.0f, 40.0f - 13.12336f, AIOB_PATHSURF_TRACK}},
        // Touching intervals merge: the car inside them goes to the inner gap.
        {"touching",
         0.0f,
         {{0, -8.0f, 0.0f}, {1, 0.0f, 8.0f}},
         {-40.0f, -8.0f, -8.0f - 13.12336f, AIOB_PATHSURF_INFIELD}},
        // The band straddles two gaps at cost 0: the inner one wins.
        {"equal cost", 0.0f, {{0, -1.0f, 1.0f}}, {-40.0f, -1.0f, -1.0f - 13.12336f, AIOB_PATHSURF_INFIELD}},
        // A gap between two entities beyond the line on the outside: into it.
        {"outside gap",
         0.0f,
         {{0, -40.0f, 5.0f}, {1, 20.0f, 40.0f}},
         {5.0f, 20.0f, 5.0f + 13.12336f, AIOB_PATHSURF_TRACK}},
        // A gap narrower than the car is skipped.
        {"narrow gap",
         0.0f,
         {{0, -30.0f, 2.0f}, {1, 5.0f, 25.0f}},
         {25.0f, 40.0f, 25.0f + 13.12336f, AIOB_PATHSURF_INFIELD}},
    };
    for (const auto& c : cases) {
        car->ai.pCurLine->inOut = c.line;
        _AIOBListInit(list, -40.0f, nullptr, 40.0f, nullptr);
        for (const Obstacle& o : c.obstacles)
            _AIOBListAddEntity(list, Entity(o.entity), o.in, o.out, 2.0f, 50.0f);
        AIOBPath_t path{};
        path.eStatus = AIOB_PATH_BLOCKED;
        AIOBFindPath(car, &path);
        EXPECT_EQ(path.eStatus, AIOB_PATH_OPEN) << c.name;
        EXPECT_FLOAT_EQ(path.fInsideExtent, c.gap.a) << c.name;
        EXPECT_FLOAT_EQ(path.fOutsideExtent, c.gap.b) << c.name;
        EXPECT_NEAR(path.fInOut, c.gap.inOut, 1e-4f) << c.name;
        EXPECT_EQ(path.eSurface, c.gap.surface) << c.name;
    }
    // Nothing free across the track: the path keeps what it had.
    _AIOBListInit(list, -40.0f, nullptr, 40.0f, nullptr);
    _AIOBListAddEntity(list, Entity(0), -45.0f, 45.0f, 0.5f, 50.0f);
    AIOBPath_t path{};
    path.fInOut = 7.0f;
    AIOBFindPath(car, &path);
    EXPECT_EQ(path.fInOut, 7.0f);
    EXPECT_EQ(AIOBGetWorstTimeToImpact(car), 0.5f);
    aitest::End();
}

TEST(AIManeuverObstacles, ListsStayOrderedAndMergeToDisjointIntervals) {
    AIObstacleList_t list;
    _AIOBListInit(&list, -40.0f, nullptr, 40.0f, nullptr);
    EXPECT_EQ(list.fTimeToImpact, 3.4028235e38f);
    _AIOBListAddEntity(&list, Entity(0), 10.0f, 20.0f, 3.0f, 10.0f);
    _AIOBListAddEntity(&list, Entity(1), -5.0f, 12.0f, 1.0f, 30.0f);
    _AIOBListAddEntity(&list, Entity(2), 10.0f, 11.0f, 2.0f, 20.0f);
    EXPECT_EQ(list.uCount, 5u);
    EXPECT_EQ(list.fTimeToImpact, 1.0f);
    EXPECT_EQ(list.fSpeedDiff, 30.0f);
    // Equal inner bounds keep their order of arrival.
    EXPECT_EQ(list.pFirst->pNext->pEntity, Entity(1));
    EXPECT_EQ(list.pFirst->pNext->pNext->pEntity, Entity(0));
    EXPECT_EQ(list.pFirst->pNext->pNext->pNext->pEntity, Entity(2));
    _AIOBListMerge(&list);
    std::vector<std::pair<f32, f32>> got;
    for (const AIObstacle_t* o = list.pFirst; o; o = o->pNext)
        got.push_back({o->fInside, o->fOutside});
    const std::vector<std::pair<f32, f32>> want = {
        {-3.4028235e38f, -40.0f}, {-5.0f, 20.0f}, {40.0f, 3.4028235e38f}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(list.pLast->fInside, 40.0f);
}

// ---------------------------------------------------------------- recovery

namespace {

// One racing-state update of the car under a maneuver the test names.
void Update(Car_t* car, AIManeuverE m) {
    car->ai.lastManeuver = car->ai.maneuver;
    AIManeuver_t rec;
    AIManeuverDataInit(&rec);
    if (AI_ManeuverTable[m].evaluator(car, &rec)) {
        car->ai.maneuver = rec;
        AI_ManeuverTable[m].executor(car);
    } else {
        AIManeuverDataInit(&car->ai.maneuver);
    }
}

} // namespace

TEST(AIManeuverRecovery, UnstuckReversesSettlesChoosesAndCleansUp) {
    aitest::Begin(1);
    Car_t* car = &cars[0];
    AILineSetCarOnLine(car, PTK_AILINE_PACE, 0);
    car->ai.speed.fOptimal = 120.0f;
    car->ai.bIsStuck = 1;
    s32 updates = 0;
    std::vector<f32> speeds;
    UnstuckStrategy chosen = USTRAT_REVERSE;
    while (car->ai.bIsStuck && updates < 400) {
        Update(car, AI_MANEUVER_UNSTUCK);
        if (updates < 46) speeds.push_back(car->ai.targetSpeed);
        if (updates == 45) chosen = car->ai.maneuver.data.unstuck.eStrategy;
        updates++;
    }
    EXPECT_FLOAT_EQ(speeds[0], -29.333334f);
    EXPECT_FLOAT_EQ(speeds[14], -29.333334f);
    EXPECT_EQ(speeds[15], 0.0f);
    EXPECT_EQ(speeds[44], 0.0f);
    EXPECT_EQ(speeds[45], 120.0f);
    EXPECT_NE(chosen, USTRAT_REVERSE);
    // Choice at 45, 119 more updates on the new strategy, the switch, the
    // cleanup.
    EXPECT_EQ(updates, 46 + 119 + 1 + 1);
    EXPECT_EQ(AIMUnstuckEval(car, &car->ai.maneuver), 0);
    aitest::End();
}

TEST(AIManeuverRecovery, TurnAroundTakesALegEveryEleventhUpdate) {
    aitest::Begin(1);
    Car_t* car = &cars[0];
    AILineSetCarOnLine(car, PTK_AILINE_PACE, 0);
    const Vec2_t f = car->ai.pCurLine->fwdVec;
    Face(car, -f.vx, -f.vy);
    car->pPhysics->forwardSpeed = 0.0f;
    car->ai.insideWallInOut = -40.0f;
    car->ai.outsideWallInOut = 40.0f;
    std::vector<s32> legs;
    for (s32 u = 0; u < 34; u++) {
        car->ai.targetSpeed = 1.0f;
        Update(car, AI_MANEUVER_TURN_AROUND);
        ASSERT_EQ(car->ai.maneuver.eType, AI_MANEUVER_TURN_AROUND);
        EXPECT_EQ(car->ai.maneuver.bAimPointLocked, 1);
        if (std::fabs(car->ai.targetSpeed) == 29.333334f) legs.push_back(u);
    }
    EXPECT_EQ(legs, (std::vector<s32>{1, 12, 23}));
    // Still rolling forwards the wrong way: brake first.
    car->ai.lastManeuver.eType = AI_MANEUVER_DRIVE;
    car->pPhysics->forwardSpeed = 20.0f;
    AIManeuverDataInit(&car->ai.maneuver);
    Update(car, AI_MANEUVER_TURN_AROUND);
    EXPECT_EQ(car->ai.maneuver.data.turnAround.travellingWrongWay, 1);
    EXPECT_LT(car->ai.targetSpeed, 0.0f); // brakes: a zero target would coast on
    EXPECT_EQ(car->ai.turnUrgency, URGENCY_IMMEDIATE);
    aitest::End();
}

TEST(AIManeuverRecovery, StopOrDieTakesWreckedAndDryCars) {
    aitest::Begin(2, {.playerIds = {0}});
    const struct {
        s32 car;
        f32 fuel;
        bool claims;
        DamageE damage;
    } cases[] = {{1, 1.0f, true, DAMAGE_VISUALONLY},
                 {1, 0.5f, false, DAMAGE_NORMAL},
                 {0, 1.0f, false, DAMAGE_VISUALONLY},
                 {0, 1.0f, true, DAMAGE_NORMAL}};
    for (const auto& c : cases) {
        _gmData.damage = c.damage;
        cars[c.car].pDamage->fuel = c.fuel;
        RMOSetCarState(c.car, AI_STATE_RACING);
        AIManeuver_t rec;
        AIManeuverDataInit(&rec);
        EXPECT_EQ(AIMStopOrDieManeuverEval(&cars[c.car], &rec) != 0, c.claims) << c.car << " " << c.fuel;
    }
    _gmData.damage = DAMAGE_VISUALONLY;
    // A player's car under the player's control is left to the player.
    RMOSetCarState(0, AI_STATE_LOCAL_PLAYER_CONTROL);
    AIManeuver_t rec;
    AIManeuverDataInit(&rec);
    EXPECT_EQ(AIMStopOrDieManeuverEval(&cars[0], &rec), 0);
    aitest::End();
}

// Recover stops a car that still rolls or has a car right behind it;
// otherwise it reverses straight back along its line, slower in the pits.
TEST(AIManeuverRecovery, RecoverStopsOrReversesAlongTheLine) {
    const struct {
        const char* name;
        f32 rolling; // ft a tick along x
        u32 blocked;
        u8 inPits;
        f32 speed;
        UrgencyE urgency;
        f32 aim; // the aim point's step along the line's forward direction
    } cases[] = {
        {"still rolling", 1.1f, 1, 0, 0.0f, URGENCY_LOW, 1.0f},
        {"blocked behind", 0.0f, 3, 0, 0.0f, URGENCY_LOW, 1.0f},
        {"standing, blocked ahead", 0.0f, 1, 0, -29.333334f, URGENCY_IMMEDIATE, -1.0f},
        {"standing in the pits", 0.0f, 1, 1, -15.0f, URGENCY_IMMEDIATE, -1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        aitest::Begin(1);
        Car_t* car = &cars[0];
        AILineSetCarOnLine(car, PTK_AILINE_FAST, 0);
        RMOSetCarState(0, AI_STATE_RACING);
        RMOSetCarIsInPits(0, c.inPits);
        car->ai.insideWallInOut = -100.0f;
        car->ai.outsideWallInOut = 100.0f;
        car->pPhysObj->linear_velocity = {c.rolling, 0.0f, 0.0f, 0.0f};
        car->ai.maneuver.eType = AI_MANEUVER_RECOVER;
        car->ai.maneuver.data.recover.blocked = c.blocked;
        car->ai.maneuver.data.recover.count = 0;
        AIMRecoverManeuverExecute(car);
        EXPECT_FLOAT_EQ(car->ai.targetSpeed, c.speed);
        EXPECT_EQ(car->ai.turnUrgency, c.urgency);
        const Vec4_t& p = car->pPhysObj->ObjPositionCopy;
        const Vec2_t& f = car->ai.pCurLine->fwdVec;
        EXPECT_NEAR(car->ai.aimPoint.vx, p.vx + c.aim * f.vx, 1e-3f);
        EXPECT_NEAR(car->ai.aimPoint.vy, p.vy + c.aim * f.vy, 1e-3f);
        RMOSetCarIsInPits(0, 0);
        aitest::End();
    }
}

// Avoid steers into the gap its path finder chose and turns the harder the
// sooner it would hit: below 1.5 s at once, below 3 s critically.
TEST(AIManeuverObstacles, AvoidDrivesIntoTheGapWithUrgencyByTheTimeToImpact) {
    const struct {
        f32 impact; // seconds
        UrgencyE urgency;
    } cases[] = {{1.4f, URGENCY_IMMEDIATE},
                 {1.5f, URGENCY_CRITICAL},
                 {2.9f, URGENCY_CRITICAL},
                 {3.0f, URGENCY_HIGH},
                 {8.0f, URGENCY_HIGH}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.impact);
        aitest::Begin(1);
        Car_t* car = &cars[0];
        AILineSetCarOnLine(car, PTK_AILINE_PACE, 0);
        car->ai.iUpdateIndex = 0;
        car->ai.targetBezierIndex = 0;
        car->ai.pCurLine->inOut = 0.0f;
        car->ai.insideWallInOut = -60.0f;
        car->ai.outsideWallInOut = 60.0f;
        RMOSetCarInnerCurbInOut(0, -50.0f);
        RMOSetCarOuterCurbInOut(0, 50.0f);
        AIObstacleList_t* list = AIOBGetList(car);
        ASSERT_NE(list, nullptr);
        _AIOBListInit(list, -40.0f, nullptr, 40.0f, nullptr);
        _AIOBListAddEntity(list, Entity(0), -40.0f, 5.0f, c.impact, 50.0f);
        _AIOBListAddEntity(list, Entity(1), 20.0f, 40.0f, c.impact + 1.0f, 50.0f);
        AIManeuverDataInit(&car->ai.maneuver);
        car->ai.maneuver.eType = AI_MANEUVER_AVOID;
        // Headed at the aim point, so the aim's own urgency (by its angle
        // off the nose) adds nothing.
        for (s32 k = 0; k < 3; k++) {
            AIMAvoidManeuverExecute(car);
            const Vec4_t& p = car->pPhysObj->ObjPositionCopy;
            const f32 dx = car->ai.aimPoint.vx - p.vx, dy = car->ai.aimPoint.vy - p.vy;
            const f32 len = std::hypot(dx, dy);
            if (len > 0.0f) Face(car, dx / len, dy / len);
        }
        AIMAvoidManeuverExecute(car);
        EXPECT_EQ(car->ai.maneuver.data.avoid.path.eStatus, AIOB_PATH_OPEN);
        EXPECT_NEAR(car->ai.targetInOut, 5.0f + 13.12336f, 1e-4f) << "the outside gap's inner side";
        EXPECT_EQ(car->ai.turnUrgency, c.urgency);
        aitest::End();
    }
}

// ---------------------------------------------------------------- observer and items

TEST(AIManeuverObserver, AnAIRacerLosingControlIsRegainingIt) {
    aitest::Begin(2, {.playerIds = {0}});
    alignas(8) u8 buf[EQ_EVENT_DATA_OFFSET + sizeof(RaceEventDriverControl)] = {};
    auto* ev = reinterpret_cast<_TorvikEvent_t*>(buf);
    ev->type = RACEEVENT_DRIVER_CONTROL;
    ev->size = sizeof(RaceEventDriverControl);
    auto* payload = static_cast<RaceEventDriverControl*>(EQEventData(ev));
    const struct {
        s32 car;
        AICarStateE state;
        DriverControlE now;
        u8 regaining;
    } cases[] = {{1, AI_STATE_RACING, DRIVERCONTROL_LOSING, 1},
                 {1, AI_STATE_RACING, DRIVERCONTROL_NORMAL, 0},
                 {1, AI_STATE_PIT_DRIVING, DRIVERCONTROL_LOST, 0},
                 {0, AI_STATE_RACING, DRIVERCONTROL_LOST, 0}};
    for (const auto& c : cases) {
        cars[c.car].ai.bRegainingControl = 0;
        RMOSetCarState(c.car, c.state);
        *payload = {&cars[c.car], DRIVERCONTROL_NORMAL, c.now};
        AIEventObserverC::s_pInstance->Notify(ev);
        EXPECT_EQ(cars[c.car].ai.bRegainingControl, c.regaining) << c.car << " " << c.now;
    }
    aitest::End();
}

TEST(AIManeuverItems, AdvertisementSlowDownCompoundsAtEveryCall) {
    aitest::Begin(1);
    Car_t* car = &cars[0];
    _gmData.difficulty = SKILLLEVEL_ROOKIE;
    car->pTeamInfo->fBehaviorMultiplier = 1.0f;
    car->pItems->bAdsActiveEffect = 1;
    AICarProcessItems(car);
    AICarProcessItems(car);
    EXPECT_FLOAT_EQ(car->pTeamInfo->fBehaviorMultiplier, 0.85f * 0.85f);
    car->pItems->bAdsActiveEffect = 0;
    AICarProcessItems(car);
    EXPECT_FLOAT_EQ(car->pTeamInfo->fBehaviorMultiplier, 0.85f * 0.85f);
    aitest::End();
}

// An item a test hands a car.
class HeldItem : public Item {
  public:
    explicit HeldItem(CarItemTypeT type) { mItemType = type; }
    void Process() override {}
    void Start(Car_t*, u8) override {}
};

// Cars 0 and 1 team-mates, 2 and 3 rivals of both.
void MakeTeams(s32 n) {
    TeamManager* t = TeamManager::GetInstance();
    t->mNumCars = n;
    for (s32 a = 0; a < n; a++)
        for (s32 b = 0; b < n; b++)
            t->mRelationships[a][b] = a == b ? TEAM_RELATION_SELF : TEAM_RELATION_RIVALS;
    t->mRelationships[0][1] = t->mRelationships[1][0] = TEAM_RELATION_ALLIES;
}

TEST(AIManeuverItems, HeldItemIsUsedAfterTheDifficultysHesitation) {
    const struct {
        SkillLevelE level;
        u32 min, max;
    } cases[] = {{SKILLLEVEL_ROOKIE, 4000, 30000},
                 {SKILLLEVEL_VETERAN, 3000, 25000},
                 {SKILLLEVEL_LEGEND, 1000, 10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        aitest::Begin(2);
        MakeTeams(2);
        _gmData.difficulty = c.level;
        Car_t* car = &cars[0];
        HeldItem boost(ITEM_TYPE_BOOST);
        car->pItems->held = &boost;
        u32 lo = 0xFFFFFFFFu, hi = 0;
        for (s32 draw = 0; draw < 40; draw++) {
            gameData.uGameMilliseconds = 1000;
            AICarProcessItems(car);
            const u32 wait = car->ai.uAICarItemTimer - 1000;
            EXPECT_GE(wait, c.min);
            EXPECT_LT(wait, c.max);
            lo = std::min(lo, wait);
            hi = std::max(hi, wait);
            // Not before the timer has passed; then used once and the timer cleared.
            gameData.uGameMilliseconds = car->ai.uAICarItemTimer;
            aitest::ClearLog();
            AICarProcessItems(car);
            EXPECT_TRUE(aitest::LogOf("LeaveItem").empty());
            gameData.uGameMilliseconds++;
            AICarProcessItems(car);
            EXPECT_EQ(aitest::LogOf("LeaveItem").size(), 1u);
            EXPECT_EQ(car->ai.uAICarItemTimer, 0u);
        }
        EXPECT_GT(hi - lo, (c.max - c.min) / 4); // drawn across the window
        car->pItems->held = nullptr;
        aitest::End();
    }
}

TEST(AIManeuverItems, ShootOrLeaveByWhereTheTeamMateIs) {
    const std::string shoot = "ShootItem(0)", leave = "LeaveItem(0)", keep;
    const struct {
        const char* name;
        CarItemTypeT type;
        s16 p, q;         // the car's and its team-mate's race positions of 4
        u32 reach;        // cars the shockwave reaches
        bool mate = true; // the car has a team-mate
        AICarStateE state = AI_STATE_RACING;
        std::string used;
    } cases[] = {
        {"boomstick, mate behind", ITEM_TYPE_BOOMSTICK, 1, 2, 0, true, AI_STATE_RACING, shoot},
        {"boomstick, mate ahead", ITEM_TYPE_BOOMSTICK, 2, 1, 0, true, AI_STATE_RACING, leave},
        {"the leader never shoots", ITEM_TYPE_BOOMSTICK, 0, 1, 0, true, AI_STATE_RACING, keep},
        {"the last never leaves", ITEM_TYPE_BOTTLEROCKET, 3, 1, 0, true, AI_STATE_RACING, keep},
        {"rocket, mate behind", ITEM_TYPE_BOTTLEROCKET, 2, 3, 0, true, AI_STATE_RACING, shoot},
        {"leading slick shot forward", ITEM_TYPE_OILSLICK, 0, 2, 0, true, AI_STATE_RACING, shoot},
        {"slick, mate ahead", ITEM_TYPE_OILSLICK, 2, 1, 0, true, AI_STATE_RACING, leave},
        {"last car's slick", ITEM_TYPE_OILSLICK, 3, 1, 0, true, AI_STATE_RACING, shoot},
        {"shockwave, nobody near", ITEM_TYPE_SHOCKWAVE, 1, 2, 0, true, AI_STATE_RACING, keep},
        {"shockwave, only the ally near", ITEM_TYPE_SHOCKWAVE, 1, 2, 0x3, true, AI_STATE_RACING, keep},
        {"shockwave, a rival near", ITEM_TYPE_SHOCKWAVE, 1, 2, 0x8, true, AI_STATE_RACING, leave},
        {"anything else at once", ITEM_TYPE_BOOST, 0, 3, 0, true, AI_STATE_RACING, leave},
        {"no team-mate", ITEM_TYPE_BOOST, 1, 2, 0, false, AI_STATE_RACING, keep},
        {"after the race", ITEM_TYPE_BOOST, 1, 2, 0, true, AI_STATE_POSTRACE, keep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        aitest::Begin(4);
        MakeTeams(4);
        if (!c.mate) TeamManager::GetInstance()->mRelationships[0][1] = TEAM_RELATION_RIVALS;
        RMOSetRacePosition(0, c.p);
        RMOSetRacePosition(1, c.q);
        RMOSetCarState(0, c.state);
        RD().shockwaveReach = c.reach;
        HeldItem item(c.type);
        cars[0].pItems->held = &item;
        aitest::ClearLog();
        AICarUseItems(&cars[0]);
        std::vector<std::string> used = aitest::LogOf("ShootItem");
        for (const std::string& l : aitest::LogOf("LeaveItem"))
            used.push_back(l);
        EXPECT_EQ(used, c.used.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.used});
        cars[0].pItems->held = nullptr;
        RD().shockwaveReach = 0;
        aitest::End();
    }
}

// ---------------------------------------------------------------- framework

TEST(AIManeuverFramework, RescindsClearTheRequestsOfTheirAsker) {
    aitest::Begin(3);
    s32* lists[] = {_AIMDB_aRequest, _AIMF_aRequest, _AIMHP_aRequest, _AIMSD_aRequest};
    void (*rescind[])(Car_t*, const Car_t*) = {AIMDropBackRescind, AIMFollowRescind, AIMHoldPositionRescind,
                                               AIMShareDraftRescind};
    const struct {
        const Car_t* by;
        s32 after;
    } cases[] = {{nullptr, -1}, {&cars[2], -1}, {&cars[1], 2}};
    for (s32 k = 0; k < 4; k++)
        for (const auto& c : cases) {
            lists[k][0] = 2;
            rescind[k](&cars[0], c.by);
            EXPECT_EQ(lists[k][0], c.after) << k;
        }
    _AIMB_aRequest[0] = 2;
    AIMBlockRescind(&cars[0]);
    EXPECT_EQ(_AIMB_aRequest[0], -1);
    // A state change rescinds every request of the car.
    _AIMSD_aRequest[1] = _AIMDB_aRequest[1] = _AIMHP_aRequest[1] = _AIMF_aRequest[1] = _AIMB_aRequest[1] = 0;
    RMOSetCarState(1, AI_STATE_RACING);
    cars[1].ai.stateData.state = AI_STATE_RACING;
    AIStateChange(&cars[1], AI_STATE_PIT_WAIT);
    for (s32* l : {_AIMSD_aRequest, _AIMDB_aRequest, _AIMHP_aRequest, _AIMF_aRequest, _AIMB_aRequest})
        EXPECT_EQ(l[1], -1);
    aitest::End();
}

TEST(AIManeuverFramework, TableOnlyManeuversAreNeverClaimed) {
    aitest::Begin(2);
    for (s32* l : {_AIMSD_aRequest, _AIMDB_aRequest, _AIMHP_aRequest, _AIMF_aRequest, _AIMB_aRequest})
        l[0] = -1;
    for (AIManeuverE m : {AI_MANEUVER_PASS, AI_MANEUVER_MOVE_ASIDE, AI_MANEUVER_DROPBACK,
                          AI_MANEUVER_HOLDPOSITION, AI_MANEUVER_REAR_END, AI_MANEUVER_QUARTER_PANEL,
                          AI_MANEUVER_BLOCK, AI_MANEUVER_SHAREDRAFT, AI_MANEUVER_FOLLOW}) {
        AIManeuver_t rec;
        AIManeuverDataInit(&rec);
        EXPECT_EQ(AI_ManeuverTable[m].evaluator(&cars[0], &rec), 0) << m;
        EXPECT_EQ(rec.eType, AI_MANEUVER_INVALID);
    }
    for (s32 m = 0; m < AI_NUM_MANEUVERS; m++)
        EXPECT_EQ(AI_ManeuverTable[m].eType, m);
    aitest::End();
}

// ---------------------------------------------------------------- table-only maneuvers

// Two cars on the track, car 0 the given feet ahead of car 1, with the
// traffic's distances between them.
void TwoCarsApart(f32 feet, const rmh::Options& o = {}) {
    const f32 lap = rmh::TrackLength();
    aitest::BeginScripts({{0.3f + feet / lap, 1, {}}, {0.3f, 1, {}}}, o);
    _trackInfo.trackLength = lap / 5280.0f; // the harness loads no track properties
    _RMO_pCars[0].fAILap = 1.3f + feet / lap;
    _RMO_pCars[1].fAILap = 1.3f;
    _RMO_pCars[0].bIsActive = _RMO_pCars[1].bIsActive = 1;
    Car_t* list[3] = {&cars[0], &cars[1], nullptr};
    RMOTrafficUpdate(list);
}

void EndApart() {
    aitest::End();
    _trackInfo.trackLength = 0.0f;
}

// A car closer than the safe gap behind a slower car and faster than the
// cap brakes (lifts off where a brake would hold it still), so it cannot
// push that car along; a cap from a car still some way ahead, or a target
// below the cap, leaves the throttle full.
TEST(AIManeuverOutput, ACarOnTheBumperOfASlowerCarBrakes) {
    const struct {
        const char* name;
        f32 apart;   // feet, centre to centre
        f32 closing; // track speed of the car behind, the one ahead standing
        f32 aheadSpeed;
        f32 target;
        f32 speed; // forward speed of the car behind
        f32 cap;
        f32 acceleration, braking;
    } cases[] = {{"on the bumper, faster than the cap", 15.0f, 0.0f, 40.0f, 100.0f, 50.0f, 36.0f, 0.0f, 1.0f},
                 {"on the bumper, too slow to brake", 15.0f, 0.0f, 15.0f, 100.0f, 16.0f, 11.0f, 0.0f, 0.0f},
                 {"on the bumper, slower than the cap", 15.0f, 0.0f, 40.0f, 100.0f, 30.0f, 36.0f, 1.0f, 0.0f},
                 {"on the bumper, target below the cap", 15.0f, 0.0f, 40.0f, 20.0f, 50.0f, 36.0f, 1.0f, 0.0f},
                 {"closing from further back", 25.0f, 20.0f, 40.0f, 100.0f, 50.0f, 40.0f, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoCarsApart(c.apart);
        Car_t* behind = &cars[1];
        cars[0].pPhysics->forwardSpeed = c.aheadSpeed;
        _RMO_pCars[1].fTrackSpeed = c.closing;
        EXPECT_FLOAT_EQ(AIMMaxRacingSpeedToAvoid(behind), c.cap);
        behind->ai.targetSpeed = c.target;
        behind->ai.maxRacingSpeedToAvoidBackending = 7.5f;
        behind->pPhysics->gear = 2;
        behind->pPhysics->forwardSpeed = c.speed;
        AIOutput(behind);
        EXPECT_EQ(behind->pPhysics->acceleration, c.acceleration);
        EXPECT_EQ(behind->pPhysics->braking, c.braking);
        EXPECT_EQ(behind->pPhysics->gear, 2);
        EndApart();
    }
}

// Car 1, a charged filler on a rookie's team, the given feet behind car 0
// with the given target speed and no boost running.
Car_t* ChargedFillerBehind(f32 apart, f32 target) {
    TwoCarsApart(apart);
    RaceDoublesResetEvents();
    MakeTeams(2);
    _gmData.difficulty = SKILLLEVEL_ROOKIE;
    Car_t* car = &cars[1];
    car->pTeamInfo->eBehavior = AI_BEHAVIOR_FILLER;
    car->pZoneInfo->fSlingshotChargeFromZone = 1.0f;
    car->carStatusFlags &= ~u32(CAR_STATUS_BOOSTING);
    car->ai.targetSpeed = target;
    return car;
}

// A charged team car fires its boost on calm steering, but not while it is
// held on the bumper of a slower car: the boost would hold its throttle open
// over the output's brake and shove that car along (a spun-out one could
// then never slow enough to come out of its spin).
TEST(AIManeuverDrive, AChargedTeamCarBoostsUnlessHeldOnABumper) {
    const struct {
        const char* name;
        f32 apart;   // feet, centre to centre
        f32 closing; // track speed of the car behind, the one ahead standing
        f32 target;
        bool boosts;
    } cases[] = {{"on the bumper of a slower car", 15.0f, 0.0f, 100.0f, false},
                 {"on the bumper, target below the cap", 15.0f, 0.0f, 20.0f, true},
                 {"closing from further back", 25.0f, 20.0f, 100.0f, true},
                 {"the road ahead clear", 200.0f, 0.0f, 100.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Car_t* behind = ChargedFillerBehind(c.apart, c.target);
        cars[0].pPhysics->forwardSpeed = 40.0f;
        _RMO_pCars[1].fTrackSpeed = c.closing;
        AIMDriveManeuverExecute(behind);
        ASSERT_LE(behind->ai.turnUrgency, URGENCY_NORMAL);
        EXPECT_EQ(CarIsBoosting(behind) != 0, c.boosts);
        EndApart();
    }
    RaceDoublesNoEventManager();
}

// Nor does it boost turned more than 45 degrees off its line, whichever way:
// the boost pushes along the heading it starts on, and a car turning round,
// whose heading crossed its line's for an update of calm steering, was thrown
// the wrong way at full boost.
TEST(AIManeuverDrive, AChargedTeamCarBoostsOnlyFacingAlongItsLine) {
    const struct {
        const char* name;
        f32 yaw; // degrees off its line's heading
        UrgencyE urgency;
        bool boosts;
    } cases[] = {{"along its line", 0.0f, URGENCY_NORMAL, true},
                 {"40 degrees off", 40.0f, URGENCY_NORMAL, true},
                 {"44 degrees off the other way", -44.0f, URGENCY_NORMAL, true},
                 {"50 degrees off", 50.0f, URGENCY_NORMAL, false},
                 {"across its line", -90.0f, URGENCY_NORMAL, false},
                 {"the wrong way", 180.0f, URGENCY_NORMAL, false},
                 {"along its line, steering hard", 0.0f, URGENCY_HIGH, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Car_t* car = ChargedFillerBehind(200.0f, 100.0f);
        car->ai.turnUrgency = c.urgency;
        const Vec2_t& l = car->ai.pCurLine->fwdVec;
        const f32 a = c.yaw * 3.14159265f / 180.0f;
        Vec4_t& f = car->pPhysObj->ForwardDirCopy;
        f.vx = l.vx * std::cos(a) - l.vy * std::sin(a);
        f.vy = l.vx * std::sin(a) + l.vy * std::cos(a);
        f.vz = 0.0f;
        EXPECT_EQ(AIMMayBoost(car) != 0, c.boosts);
        EndApart();
    }
    RaceDoublesNoEventManager();
}

TEST(AIManeuverTableOnly, BasicRuleTablesStopAtTheirFirstFailingRule) {
    const struct {
        const AIMRule* rules;
        u32 n;
    } tables[] = {{_AIMB_aBasicRules, 9},  {_AIMDB_aBasicRules, 5}, {_AIMHP_aBasicRules, 5},
                  {_AIMMA_aBasicRules, 7}, {_AIMF_aBasicRules, 8},  {_AIMSD_aBasicRules, 8}};
    // Per case the first failing rule of block, drop back, hold position,
    // move aside, follow and share-draft.
    const struct {
        const char* name;
        void (*breakIt)(Car_t*);
        s32 first[6];
    } cases[] = {
        {"every rule holds", [](Car_t*) {}, {-1, -1, -1, -1, -1, -1}},
        {"regaining control", [](Car_t* c) { c->ai.bRegainingControl = 1; }, {0, 0, 0, 0, 0, 0}},
        {"start hold",
         [](Car_t* c) {
             RMOSetCarState(0, AI_STATE_RACING);
             c->ai.stateData.data.race.uTimeOkToLeaveLine = TIMEGetTimeLast() + 1000;
         },
         {1, -1, -1, -1, 1, 1}},
        {"passing", [](Car_t* c) { c->ai.lastManeuver.eType = AI_MANEUVER_PASS; }, {2, 1, 1, 1, -1, 2}},
        {"wants to pit", [](Car_t* c) { c->ai.pit.bWantToPit = 1; }, {4, 2, 2, 3, 3, 3}},
        {"off the fast lines",
         [](Car_t* c) { AILineSetCarOnLine(c, PTK_AILINE_PACE, 0); },
         {5, -1, -1, 4, 4, 4}},
        {"below its line's speed", [](Car_t* c) { c->ai.speed.fOptimal = 1.0e6f; }, {6, -1, -1, -1, 5, 5}},
        {"off the road", [](Car_t*) { RMOSetCarIsOnRoad(0, 0); }, {-1, 3, 3, 5, -1, -1}},
        {"yellow", [](Car_t*) { RSSetRaceFlag(RS_FLAG_YELLOW); }, {8, 4, 4, 6, 7, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        aitest::Begin(1);
        Car_t* car = &cars[0];
        AILineSetCarOnLine(car, PTK_AILINE_FAST, 0);
        RMOSetCarIsOnRoad(0, 1);
        car->ai.speed.fOptimal = -1.0f;                 // the standing car counts as up to speed
        car->ai.lastManeuver.eType = AI_MANEUVER_BLOCK; // a running block holds in turns too
        RSSetRaceFlag(RS_FLAG_GREEN);
        c.breakIt(car);
        for (s32 t = 0; t < 6; t++)
            EXPECT_EQ(AIMFirstFailingRule(tables[t].rules, tables[t].n, car), c.first[t]) << "table " << t;
        RSSetRaceFlag(RS_FLAG_GREEN);
        aitest::End();
    }
}

// Drop back answers only a local player's request from behind, 20 to 200
// feet back, at no more than the player's speed; a refused request goes.
TEST(AIManeuverTableOnly, DropBackLetsALocalPlayerByFromBehind) {
    const struct {
        const char* name;
        s8 askerId;
        f32 feetAhead;
        f32 speedOverAsker;
        bool drops;
    } cases[] = {{"the player 50 ft behind", 0, 50.0f, -5.0f, true},
                 {"asked by an AI car", -1, 50.0f, -5.0f, false},
                 {"the player too close", 0, 10.0f, -5.0f, false},
                 {"the player too far", 0, 260.0f, -5.0f, false},
                 {"faster than the player", 0, 50.0f, 5.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rmh::Options o;
        o.playerIds = {-1, c.askerId};
        TwoCarsApart(c.feetAhead, o);
        Car_t* car = &cars[0];
        RMOSetRacePosition(0, 0);
        RMOSetRacePosition(1, 1);
        RMOSetCarIsOnRoad(0, 1);
        const f32 line = AILineGetOptimalSpeed(&car->ai.pCurLine->locId);
        car->pPhysics->forwardSpeed = 0.95f * line;
        cars[1].pPhysics->forwardSpeed = 0.95f * line - c.speedOverAsker;
        _AIMDB_aRequest[0] = 1;
        AIManeuver_t rec;
        AIManeuverDataInit(&rec);
        EXPECT_EQ(AIMDropBackManeuverEval(car, &rec), c.drops);
        EXPECT_EQ(_AIMDB_aRequest[0], c.drops ? 1 : -1);
        if (c.drops) {
            EXPECT_EQ(rec.data.dropBack.pTargetCar, &cars[1]);
        }
        EndApart();
    }
}

// Hold position needs a car directly ahead and behind, both up to speed.
TEST(AIManeuverTableOnly, HoldPositionBehindTheCarAhead) {
    const struct {
        const char* name;
        s16 position;   // of 3
        f32 aheadShare; // the car ahead's speed as a share of the line speed
        bool holds;
    } cases[] = {{"in the middle", 1, 0.9f, true},
                 {"leading", 0, 0.9f, false},
                 {"last", 2, 0.9f, false},
                 {"the car ahead too slow", 1, 0.8f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        aitest::Begin(3);
        Car_t* car = &cars[0];
        const s32 order[3][3] = {{0, 1, 2}, {1, 0, 2}, {1, 2, 0}};
        for (s32 p = 0; p < 3; p++) {
            RMOSetRacePosition(order[c.position][p], s16(p));
            RMOUpdatePositionForLeaderboard(&cars[order[c.position][p]], u8(p));
        }
        RMOSetCarIsOnRoad(0, 1);
        const f32 line = AILineGetOptimalSpeed(&car->ai.pCurLine->locId);
        for (s32 i = 0; i < 3; i++)
            cars[i].pPhysics->forwardSpeed = 0.9f * line;
        Car_t* ahead = c.position > 0 ? RMOGetCarByPosition(u8(c.position - 1)) : nullptr;
        if (ahead) ahead->pPhysics->forwardSpeed = c.aheadShare * line;
        _AIMHP_aRequest[0] = 2;
        AIManeuver_t rec;
        AIManeuverDataInit(&rec);
        EXPECT_EQ(AIMHoldPositionManeuverEval(car, &rec), c.holds);
        EXPECT_EQ(_AIMHP_aRequest[0], c.holds ? 2 : -1);
        if (c.holds) {
            EXPECT_EQ(rec.data.holdPosition.pCarInFront, ahead);
        }
        aitest::End();
    }
}

// The lateral gap allowed beside a target: narrow and widening with the
// distance for a new maneuver, wider once it runs; the range window tracks
// a target taken up well inside it and lets it go outside it.
TEST(AIManeuverTableOnly, LateralGapAndRangeWindow) {
    const struct {
        f32 feetAhead;
        f32 across;
        bool running;
        bool holds;
    } cases[] = {{30.0f, 7.0f, false, true}, {30.0f, 13.0f, false, false}, {5.0f, 7.5f, false, true},
                 {5.0f, 8.5f, false, false}, {30.0f, 20.0f, true, true},   {70.0f, 29.0f, true, true},
                 {70.0f, 30.0f, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.feetAhead << " ahead, " << c.across << " across");
        TwoCarsApart(c.feetAhead);
        cars[0].ai.pCurLine->inOut = c.across;
        cars[1].ai.pCurLine->inOut = 0.0f;
        cars[0].ai.lastManeuver.eType = c.running ? AI_MANEUVER_FOLLOW : AI_MANEUVER_DRIVE;
        EXPECT_EQ(_AIMLateralDistanceRule(&cars[0], &cars[1], AI_MANEUVER_FOLLOW), c.holds);
        EndApart();
    }
    const struct {
        f32 feetAhead;
        bool tracked; // tracked before
        bool holds, trackedAfter;
    } range[] = {{30.0f, false, true, true},
                 {10.0f, false, true, false},
                 {60.0f, true, true, true},
                 {70.0f, true, false, false}};
    for (const auto& r : range) {
        SCOPED_TRACE(r.feetAhead);
        TwoCarsApart(r.feetAhead);
        AIMPotentialTarget_t t = {r.tracked ? 1 : -1, u8(r.tracked), 0};
        EXPECT_EQ(_AIMInRangeRule(&cars[0], &cars[1], &t, -62.33596f, 62.33596f), r.holds);
        EXPECT_EQ(t.bInRange != 0, r.trackedAfter);
        EndApart();
    }
}

TEST(AIManeuverFramework, RandomOffsetDriftsBoundedAndABoostingCarKeepsIt) {
    aitest::Begin(1);
    Car_t* car = &cars[0];
    AILineSetCarOnLine(car, PTK_AILINE_PACE, 0);
    RMOSetCarInnerCurbInOut(0, -30.0f);
    RMOSetCarOuterCurbInOut(0, 30.0f);
    AI_Globals.uActiveCarCount = 12;
    const f32 step = 15.0f * AISecondsBetweenUpdates();
    // Boosting: never a fresh random spot; the offset drifts to its base.
    car->carStatusFlags = CAR_STATUS_BOOSTING;
    car->ai.randLineOffset = {20.0f, 0.0f};
    for (s32 u = 0; u < 2000; u++) {
        const f32 before = car->ai.randLineOffset.fCurrent;
        AIManeuverComputeRandomLineOffset(car);
        ASSERT_LE(std::fabs(car->ai.randLineOffset.fCurrent - before), step + 1e-4f);
        ASSERT_EQ(car->ai.randLineOffset.fBase, 20.0f);
    }
    EXPECT_NEAR(car->ai.randLineOffset.fCurrent, 20.0f, 1e-3f);
    // A base beyond the curb is kept a half car inside it.
    car->ai.randLineOffset = {40.0f, 0.0f};
    AIManeuverComputeRandomLineOffset(car);
    EXPECT_NEAR(car->ai.randLineOffset.fBase, 30.0f - 3.28084f, 1e-4f);
    car->carStatusFlags = 0;
    aitest::End();
}

TEST(AIManeuverFramework, ExecutionListsRunEachRowsCarsAndAvoidOnceOverItsList) {
    aitest::Begin(2);
    Car_t* lists[AI_NUM_MANEUVERS][13] = {};
    // Empty lists run nothing.
    cars[0].ai.targetSpeed = 11.0f;
    AICarExecuteManeuverMulti(lists);
    EXPECT_EQ(cars[0].ai.targetSpeed, 11.0f);
    // The drop-back row runs its executor on its car.
    cars[0].ai.speed.fModified = 100.0f;
    lists[AI_MANEUVER_DROPBACK][0] = &cars[0];
    AICarExecuteManeuverMulti(lists);
    EXPECT_FLOAT_EQ(cars[0].ai.targetSpeed, 90.0f);
    aitest::End();
}

namespace {

// Car 1 on fast line 0 the given feet behind car 0, both on the road and up
// to speed, well clear of the curbs, the start hold and the first lap past,
// the game clock a hundred seconds in.
void Behind(f32 feet, const rmh::Options& o = {}) {
    TwoCarsApart(feet, o);
    gameData.uGameMilliseconds = 100000;
    gameData.fGameMilliseconds = 100000.0f;
    for (s32 i = 0; i < 2; i++) {
        Car_t* c = &cars[i];
        AILineSetCarOnLine(c, PTK_AILINE_FAST, 0);
        c->ai.pCurLine->inOut = 0.0f;
        c->ai.speed.fOptimal = -1.0f; // standing cars count as up to speed
        c->ai.driver.aggressiveness = 1.0f;
        RMOSetCarIsOnRoad(i, 1);
        RMOSetCarInnerCurbInOut(i, -40.0f);
        RMOSetCarOuterCurbInOut(i, 40.0f);
        _RMO_pCars[i].fInExtent = -3.0f;
        _RMO_pCars[i].fOutExtent = 3.0f;
        pCurTraffic->nodes[i]->iInsideFlankInOut = -100.0f;
        pCurTraffic->nodes[i]->iOutsideFlankInOut = 100.0f;
    }
    RMOSetLapNum(1, 2);
    AI_Globals.fPassingModifier = 1.0f;
    cars[1].ai.staticManeuver.pass.fLastDecisionTime = -1000.0f;
    RSSetRaceFlag(RS_FLAG_GREEN);
}

} // namespace

// The pass's rules close sides one by one; the evaluation ends at the rule
// that shuts the last one.
TEST(AIManeuverTableOnly, PassRulesCloseTheSides) {
    const struct {
        const char* name;
        void (*set)(Car_t* car, Car_t* target);
        s32 failing;
        u8 inside, outside;
    } cases[] = {
        {"every side open", [](Car_t*, Car_t*) {}, -1, 1, 1},
        {"an AI car regaining control", [](Car_t* c, Car_t*) { c->ai.bRegainingControl = 1; }, 0, 0, 0},
        {"on the first lap", [](Car_t* c, Car_t*) { _RMO_pCars[c->carIndex].fAILap = 1.0f; }, 1, 0, 0},
        {"on the lap of its last caution",
         [](Car_t* c, Car_t*) { _RMO_pCars[c->carIndex].iLastLapUnderCaution = 2; }, 1, 0, 0},
        {"the target off the road", [](Car_t*, Car_t* t) { RMOSetCarIsOnRoad(s32(t->carIndex), 0); }, 2, 0,
         0},
        {"outside the target: not inside", [](Car_t* c, Car_t*) { c->ai.pCurLine->inOut = 3.0f; }, -1, 0, 1},
        {"inside the target: not outside", [](Car_t* c, Car_t*) { c->ai.pCurLine->inOut = -3.0f; }, -1, 1, 0},
        {"decided 3 s ago, a bold driver waits 4",
         [](Car_t* c, Car_t*) { c->ai.staticManeuver.pass.fLastDecisionTime = 97.0f; }, 4, 0, 0},
        {"decided 5 s ago, a bold driver waits 4",
         [](Car_t* c, Car_t*) { c->ai.staticManeuver.pass.fLastDecisionTime = 95.0f; }, -1, 1, 1},
        {"decided 5 s ago, a timid driver waits 6",
         [](Car_t* c, Car_t*) {
             c->ai.staticManeuver.pass.fLastDecisionTime = 95.0f;
             c->ai.driver.aggressiveness = 0.5f;
         },
         4, 0, 0},
        // A bold driver needs 13.12 ft beside the target, a timid one 9.84.
        {"12 ft to the inner curb, bold",
         [](Car_t*, Car_t* t) { RMOSetCarInnerCurbInOut(s32(t->carIndex), -15.0f); }, -1, 0, 1},
        {"12 ft to the inner curb, timid",
         [](Car_t* c, Car_t* t) {
             RMOSetCarInnerCurbInOut(s32(t->carIndex), -15.0f);
             c->ai.driver.aggressiveness = 0.2f;
         },
         -1, 1, 1},
        {"no room on either side",
         [](Car_t*, Car_t* t) {
             RMOSetCarInnerCurbInOut(s32(t->carIndex), -10.0f);
             RMOSetCarOuterCurbInOut(s32(t->carIndex), 10.0f);
         },
         5, 0, 0},
        {"a flanker close outside",
         [](Car_t* c, Car_t*) { pCurTraffic->nodes[c->carIndex]->iOutsideFlankInOut = 20.0f; }, -1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Behind(20.0f);
        c.set(&cars[1], &cars[0]);
        AIMPPermit_t permit = {1, 1};
        EXPECT_EQ(AIMPassRules(&cars[1], &cars[0], &permit), c.failing);
        if (c.failing < 0) {
            EXPECT_EQ(permit.bInside, c.inside);
            EXPECT_EQ(permit.bOutside, c.outside);
        }
        EndApart();
    }
}

// Which car ahead is one to pass: within 26 ft (39 once passing it), not
// alongside, not an AI car pulling away with more in hand; a car beyond the
// window ends the search.
TEST(AIManeuverTableOnly, PassTargetsWithinTheWindow) {
    const struct {
        const char* name;
        f32 feet;
        bool passing, pullingAway, second;
        u8 valid, keepLooking;
    } cases[] = {{"20 ft ahead", 20.0f, false, false, false, 1, 1},
                 {"30 ft ahead", 30.0f, false, false, false, 0, 0},
                 {"30 ft ahead, already passing it", 30.0f, true, false, false, 1, 1},
                 {"50 ft ahead as the second target", 50.0f, false, false, true, 1, 1},
                 {"an AI car pulling away", 20.0f, false, true, false, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Behind(c.feet);
        if (c.passing) {
            cars[1].ai.lastManeuver.eType = AI_MANEUVER_PASS;
            cars[1].ai.lastManeuver.data.pass.pTarget = &cars[0];
        }
        if (c.pullingAway) {
            _RMO_pCars[0].fTrackSpeed = 101.0f;
            _RMO_pCars[1].fTrackSpeed = 100.0f;
            cars[1].ai.speed.fOptimal = 120.0f; // 20 in hand against the other's 0
            cars[1].ai.speed.fModified = 100.0f;
        }
        u8 keep = 7;
        EXPECT_EQ(_AIMPIsValidTarget(&cars[1], &cars[0], c.second, &keep), c.valid);
        EXPECT_EQ(keep, c.keepLooking);
        EndApart();
    }
}

// Move aside lets a car by that is ahead in the race or a faster driver,
// never for a line speed well below its own; a local player needs respect
// or a team-mate's request.
TEST(AIManeuverTableOnly, MoveAsideForTheRightCars) {
    const struct {
        const char* name;
        s8 otherPlayer;
        bool otherAhead;
        f32 driverGap, lineSpeedGap;
        u8 mate, allows;
    } cases[] = {{"ahead in the race", -1, true, 0.0f, 0.0f, 0, 1},
                 {"a faster driver", -1, false, 0.25f, 0.0f, 0, 1},
                 {"a slightly faster driver", -1, false, 0.1f, 0.0f, 0, 0},
                 {"its line 8 ft/s slower", -1, true, 0.0f, 8.0f, 0, 0},
                 {"a team-mate's request", -1, false, 0.0f, 0.0f, 1, 1},
                 {"a local player without respect", 0, true, 0.0f, 0.0f, 0, 0},
                 {"a local player, the team-mate asking", 0, true, 0.0f, 0.0f, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rmh::Options o;
        o.playerIds = {-1, c.otherPlayer};
        Behind(20.0f, o);
        Car_t* car = &cars[0];
        Car_t* other = &cars[1];
        RMOSetRacePosition(0, c.otherAhead ? 1 : 0);
        RMOSetRacePosition(1, c.otherAhead ? 0 : 1);
        car->ai.driver.speed = 0.5f;
        other->ai.driver.speed = 0.5f + c.driverGap;
        car->ai.speed.fOptimal = 150.0f;
        other->ai.speed.fOptimal = 150.0f - c.lineSpeedGap;
        EXPECT_EQ(_AIMMAShouldAllowPass(car, other, c.mate), c.allows);
        EndApart();
    }
}

// Beside its target the car goes a half car across from it, never in a
// direction the curve or a flank car forbids (held at the random offset, or
// 2 ft short of it from where the car is), and never nearer the curb than
// 9.84 ft when moving towards it.
TEST(AIManeuverTableOnly, LimitedTargetPosition) {
    const struct {
        const char* name;
        f32 car, target, offset;
        PtkTrackSectionE section, next;
        bool insideFlank;
        f32 want;
    } cases[] = {
        {"outside the car, free", 0.0f, 10.0f, 0.0f, PTK_TRACK_SECTION_STRAIGHTAWAY,
         PTK_TRACK_SECTION_STRAIGHTAWAY, false, 10.0f - 3.28084f},
        {"outward barred in a right curve", 0.0f, 10.0f, 2.0f, PTK_TRACK_SECTION_CURVE_RIGHT,
         PTK_TRACK_SECTION_CURVE_RIGHT, false, 2.0f},
        {"outward barred, 2 ft in from the car", 10.0f, 20.0f, 0.0f, PTK_TRACK_SECTION_CURVE_RIGHT,
         PTK_TRACK_SECTION_CURVE_RIGHT, false, 8.0f},
        {"inward barred in a left curve", 0.0f, -10.0f, -3.0f, PTK_TRACK_SECTION_CURVE_LEFT,
         PTK_TRACK_SECTION_CURVE_LEFT, false, -3.0f},
        {"inward barred before a right-curve entry", 0.0f, -10.0f, -3.0f, PTK_TRACK_SECTION_STRAIGHTAWAY,
         PTK_TRACK_SECTION_ENTER_CURVE_RIGHT, false, -3.0f},
        {"inward barred by an inside flank car", 0.0f, -10.0f, -3.0f, PTK_TRACK_SECTION_STRAIGHTAWAY,
         PTK_TRACK_SECTION_STRAIGHTAWAY, true, -3.0f},
        {"kept off the inner curb", -5.0f, -40.0f, 0.0f, PTK_TRACK_SECTION_STRAIGHTAWAY,
         PTK_TRACK_SECTION_STRAIGHTAWAY, false, -40.0f + 9.84252f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Behind(20.0f);
        Car_t* car = &cars[1];
        car->ai.bRegainingControl = 1; // no easing from the line: the limits alone
        car->ai.pCurLine->inOut = c.car;
        cars[0].ai.pCurLine->inOut = c.target;
        car->ai.randLineOffset = {c.offset, c.offset};
        _RMO_pCars[1].trackSectionInfo.currentSection = c.section;
        _RMO_pCars[1].trackSectionInfo.nextSection = c.next;
        pCurTraffic->nodes[1]->pInsideFlank = c.insideFlank ? &cars[0] : nullptr;
        EXPECT_NEAR(AIMLimitedTargetInOut(car, &cars[0]), c.want, 1e-4f);
        pCurTraffic->nodes[1]->pInsideFlank = nullptr;
        EndApart();
    }
}

// Quarter panel and rear end: each table stops at its first failing rule.
TEST(AIManeuverTableOnly, PaybackRuleTablesStopAtTheirFirstFailingRule) {
    const struct {
        const char* name;
        void (*breakIt)(Car_t* car, Car_t* target);
        s32 qp, re;
    } cases[] = {
        {"every rule holds", [](Car_t*, Car_t*) {}, -1, -1},
        {"the player already nudged",
         [](Car_t* c, Car_t*) { c->ai.staticManeuver.quarterPanel.uCount[0] = 1; }, 0, -1},
        {"on a straight",
         [](Car_t* c, Car_t*) {
             _RMO_pCars[c->carIndex].trackSectionInfo.currentSection = PTK_TRACK_SECTION_STRAIGHTAWAY;
         },
         -1, 1},
        {"regaining control", [](Car_t* c, Car_t*) { c->ai.bRegainingControl = 1; }, 1, 2},
        {"passing", [](Car_t* c, Car_t*) { c->ai.lastManeuver.eType = AI_MANEUVER_PASS; }, 2, 3},
        {"wants to pit", [](Car_t* c, Car_t*) { c->ai.pit.bWantToPit = 1; }, 3, 4},
        {"off the fast lines", [](Car_t* c, Car_t*) { AILineSetCarOnLine(c, PTK_AILINE_PACE, 0); }, 4, 5},
        {"below its line's speed", [](Car_t* c, Car_t*) { c->ai.speed.fOptimal = 1.0e6f; }, 5, 6},
        {"retaliated a second ago", [](Car_t* c, Car_t*) { c->ai.fLastTimeRetaliated = 99.0f; }, 6, 7},
        {"far across",
         [](Car_t*, Car_t* t) {
             t->ai.pCurLine->inOut = 30.0f;
             _RMO_pCars[t->carIndex].fInExtent = 30.0f;
         },
         7, 8},
        {"much faster", [](Car_t* c, Car_t*) { _RMO_pCars[c->carIndex].fTrackSpeed = 20.0f; }, 8, -1},
        {"the target off the road", [](Car_t*, Car_t* t) { RMOSetCarIsOnRoad(s32(t->carIndex), 0); }, 10, 10},
        {"the player just hit the wall",
         [](Car_t*, Car_t* t) {
             RMOSetCarState(s32(t->carIndex), AI_STATE_LOCAL_PLAYER_CONTROL);
             t->ai.stateData.data.playerControl.fTimeLastHitWall = 99.0f;
         },
         11, 11},
        {"yellow", [](Car_t*, Car_t*) { RSSetRaceFlag(RS_FLAG_YELLOW); }, 13, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (s32 table = 0; table < 2; table++) {
            Behind(table == 0 ? 6.0f : 20.0f);
            Car_t* car = &cars[1];
            _RMO_pCars[1].trackSectionInfo.currentSection = PTK_TRACK_SECTION_CURVE_LEFT;
            c.breakIt(car, &cars[0]);
            const s32 want = table == 0 ? c.qp : c.re;
            EXPECT_EQ(AIMFirstFailingPairRule(table == 0 ? _AIMQP_aRules : _AIMRE_aRules, 14, car, &cars[0]),
                      want)
                << (table == 0 ? "quarter panel" : "rear end");
            RSSetRaceFlag(RS_FLAG_GREEN);
            EndApart();
        }
    }
}

// Block takes the last chosen player's car that passes the rules, or the
// car that asked for it; failing, it drops the request.
TEST(AIManeuverTableOnly, BlockTakesAChosenPlayerOrItsAsker) {
    const struct {
        const char* name;
        bool chosen;
        s32 request;
        bool yellow;
        s32 target; // -1 none
    } cases[] = {{"nobody chosen", false, -1, false, -1},
                 {"the player chosen", true, -1, false, 1},
                 {"the player chosen, alongside across the road", true, -1, false, -1},
                 {"asked by car 1", false, 1, false, 1},
                 {"asked, under yellow", false, 1, true, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rmh::Options o;
        o.playerIds = {-1, 0};
        Behind(20.0f, o);
        Car_t* car = &cars[0];
        car->ai.staticManeuver.block.potentialTargets[0].bChosen = c.chosen;
        if (std::string(c.name).find("across") != std::string::npos) cars[1].ai.pCurLine->inOut = 20.0f;
        if (c.yellow) RSSetRaceFlag(RS_FLAG_YELLOW);
        _AIMB_aRequest[0] = c.request;
        AIManeuver_t rec;
        AIManeuverDataInit(&rec);
        EXPECT_EQ(AIMBlockManeuverEval(car, &rec), c.target >= 0);
        if (c.target >= 0) {
            EXPECT_EQ(rec.eType, AI_MANEUVER_BLOCK);
            EXPECT_EQ(rec.data.block.pTarget, &cars[c.target]);
        } else {
            EXPECT_EQ(_AIMB_aRequest[0], -1);
        }
        RSSetRaceFlag(RS_FLAG_GREEN);
        EndApart();
    }
}

// ---------------------------------------------------------------- side-swipe and slingshot

namespace {

// Car 1, an AI car, beside car 0, a local player and its rival, 10 ft
// across: car 0 its inside flank car, neither boosting.
void Beside() {
    rmh::Options o;
    o.playerIds = {0, -1};
    Behind(0.0f, o);
    MakeTeams(2);
    TeamManager::GetInstance()->mRelationships[0][1] = TEAM_RELATION_RIVALS;
    TeamManager::GetInstance()->mRelationships[1][0] = TEAM_RELATION_RIVALS;
    cars[1].pPhysObj->ObjPositionCopy = cars[0].pPhysObj->ObjPositionCopy;
    cars[1].pPhysObj->ObjPositionCopy.vx += 10.0f;
    for (s32 i = 0; i < 2; i++) {
        cars[i].carStatusFlags &= ~u32(CAR_STATUS_BOOSTING);
        pCurTraffic->nodes[i]->pInsideFlank = pCurTraffic->nodes[i]->pOutsideFlank = nullptr;
    }
    pCurTraffic->nodes[1]->pInsideFlank = &cars[0];
    cars[1].ai.lastManeuver.eType = AI_MANEUVER_DRIVE;
}

} // namespace

// Side-swipe takes a local player flanking the car, when neither boosts,
// they are within 26.25 ft and the player is a rival; the car then steers a
// car width beside the player's line at once.
TEST(AIManeuverSideSwipe, RamsALocalRivalBesideIt) {
    const struct {
        const char* name;
        void (*set)(Car_t* car, Car_t* target);
        u8 takes;
    } cases[] = {
        {"a rival inside", [](Car_t*, Car_t*) {}, 1},
        {"a rival outside",
         [](Car_t* c, Car_t* t) {
             pCurTraffic->nodes[c->carIndex]->pInsideFlank = nullptr;
             pCurTraffic->nodes[c->carIndex]->pOutsideFlank = t;
         },
         1},
        {"nobody beside", [](Car_t* c, Car_t*) { pCurTraffic->nodes[c->carIndex]->pInsideFlank = nullptr; },
         0},
        {"an AI car beside", [](Car_t*, Car_t* t) { t->db.playerId = PLAYER_ID_AICAR; }, 0},
        {"the car boosting", [](Car_t* c, Car_t*) { c->carStatusFlags |= CAR_STATUS_BOOSTING; }, 0},
        {"the player boosting", [](Car_t*, Car_t* t) { t->carStatusFlags |= CAR_STATUS_BOOSTING; }, 0},
        {"26.2 ft apart",
         [](Car_t* c, Car_t* t) {
             c->pPhysObj->ObjPositionCopy.vx = t->pPhysObj->ObjPositionCopy.vx + 26.2f;
         },
         1},
        {"26.3 ft apart",
         [](Car_t* c, Car_t* t) {
             c->pPhysObj->ObjPositionCopy.vx = t->pPhysObj->ObjPositionCopy.vx + 26.3f;
         },
         0},
        {"a team-mate",
         [](Car_t*, Car_t*) {
             TeamManager::GetInstance()->mRelationships[0][1] = TEAM_RELATION_ALLIES;
             TeamManager::GetInstance()->mRelationships[1][0] = TEAM_RELATION_ALLIES;
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Beside();
        Car_t* car = &cars[1];
        Car_t* player = &cars[0];
        c.set(car, player);
        AIManeuver_t rec;
        AIManeuverDataInit(&rec);
        EXPECT_EQ(AIMSideSwipeManeuverEval(car, &rec), c.takes);
        if (c.takes) {
            EXPECT_EQ(rec.eType, AI_MANEUVER_SIDE_SWIPE);
            EXPECT_EQ(rec.data.sideSwipe.pTarget, player);
            EXPECT_EQ(rec.data.sideSwipe.bHitTarget, 0);
        }
        EndApart();
    }
    // A running side-swipe keeps its target and notes the first touch.
    Beside();
    Car_t* car = &cars[1];
    car->ai.lastManeuver.eType = AI_MANEUVER_SIDE_SWIPE;
    car->ai.lastManeuver.data.sideSwipe.pTarget = &cars[0];
    car->ai.lastManeuver.data.sideSwipe.bHitTarget = 0;
    car->pPlayerInfo->pCarGrindingWith = &cars[0];
    AIManeuver_t rec;
    AIManeuverDataInit(&rec);
    EXPECT_EQ(AIMSideSwipeManeuverEval(car, &rec), 1);
    EXPECT_EQ(rec.data.sideSwipe.bHitTarget, 1);
    car->pPlayerInfo->pCarGrindingWith = nullptr;
    // Executed: a car width (5.25 ft) beside the target's line, on the
    // car's side of it, at once.
    for (const f32 side : {3.0f, -3.0f}) {
        car->ai.maneuver = rec;
        car->ai.pCurLine->inOut = side;
        cars[0].ai.pCurLine->inOut = 0.0f;
        AIMSideSwipeManeuverExecute(car);
        EXPECT_NEAR(car->ai.targetInOut, side > 0.0f ? 5.249344f : -5.249344f, 1e-4f) << side;
        EXPECT_EQ(car->ai.turnUrgency, URGENCY_IMMEDIATE);
        EXPECT_FLOAT_EQ(car->ai.fLastTimeRetaliated, 100.0f);
    }
    EndApart();
}

// The slingshot's rules close the sides; it passes outside while it may,
// else inside, 6 m (19.685 ft) beside the target's line. A running one is
// continued (outside its team-mate's zone) until it is done.
TEST(AIManeuverSlingshot, RulesCloseTheSidesAndTheCarGoesBesideItsTarget) {
    const struct {
        const char* name;
        f32 targetInOut;
        void (*set)(Car_t* car, Car_t* target);
        u8 takes;
        u32 side;
    } cases[] = {
        {"target inside of centre: outside", -5.0f, [](Car_t*, Car_t*) {}, 1, 2},
        {"target on the centre line: outside only", 0.0f, [](Car_t*, Car_t*) {}, 1, 2},
        {"target outside of centre: inside", 5.0f, [](Car_t*, Car_t*) {}, 1, 1},
        {"a slave near the end of the race", -5.0f,
         [](Car_t* c, Car_t* t) {
             c->pTeamInfo->eBehavior = AI_BEHAVIOR_SLAVE;
             RMOSetAmtRaceCompleted(s32(t->carIndex), 2.95f);
         },
         0, 0},
        {"a slave earlier in the race", -5.0f,
         [](Car_t* c, Car_t* t) {
             c->pTeamInfo->eBehavior = AI_BEHAVIOR_SLAVE;
             RMOSetAmtRaceCompleted(s32(t->carIndex), 2.85f);
         },
         1, 2},
        {"9.5 ft to the outer curb", -5.0f,
         [](Car_t*, Car_t* t) { RMOSetCarOuterCurbInOut(s32(t->carIndex), 4.5f); }, 0, 0},
        {"10 ft to the inner curb", 5.0f,
         [](Car_t*, Car_t* t) { RMOSetCarInnerCurbInOut(s32(t->carIndex), -5.0f); }, 1, 1},
        {"9.5 ft to the inner curb", 5.0f,
         [](Car_t*, Car_t* t) { RMOSetCarInnerCurbInOut(s32(t->carIndex), -4.5f); }, 0, 0},
        {"a flanker close outside", -5.0f,
         [](Car_t* c, Car_t*) { pCurTraffic->nodes[c->carIndex]->iOutsideFlankInOut = 20.0f; }, 0, 0},
        {"a flanker close inside", 5.0f,
         [](Car_t* c, Car_t*) { pCurTraffic->nodes[c->carIndex]->iInsideFlankInOut = -20.0f; }, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Behind(0.0f);
        MakeTeams(2);
        Car_t* car = &cars[1];
        Car_t* target = &cars[0];
        ASSERT_NE(car->pTeamInfo, nullptr);
        car->pTeamInfo->eBehavior = AI_BEHAVIOR_WINNER;
        car->carStatusFlags &= ~u32(CAR_STATUS_BOOSTING);
        target->ai.pCurLine->inOut = c.targetInOut;
        _RMO_pCars[0].fInExtent = c.targetInOut - 3.0f;
        _RMO_pCars[0].fOutExtent = c.targetInOut + 3.0f;
        car->ai.lastManeuver.eType = AI_MANEUVER_SLINGSHOT;
        car->ai.lastManeuver.data.slingshot.mTarget = target;
        car->ai.lastManeuver.data.slingshot.mState = SLINGSHOT_PREPARING;
        c.set(car, target);
        AIManeuver_t rec;
        AIManeuverDataInit(&rec);
        EXPECT_EQ(AIMSlingshotManeuverEval(car, &rec), c.takes);
        if (c.takes) {
            EXPECT_EQ(rec.eType, AI_MANEUVER_SLINGSHOT);
            EXPECT_EQ(rec.data.slingshot.mTarget, target);
            EXPECT_EQ(rec.data.slingshot.mSide, c.side);
            EXPECT_NEAR(rec.data.slingshot.mOffset, c.targetInOut + (c.side == 2 ? 19.68504f : -19.68504f),
                        1e-4f);
            EXPECT_EQ(rec.data.slingshot.mState, SLINGSHOT_PREPARING) << "not yet beside the target";
        }
        RMOSetAmtRaceCompleted(0, 0.0f);
        EndApart();
    }
}

// Preparing until the car's line reaches the offset, boosting while the
// boost lasts, then done; a done slingshot is not continued. The executor
// drives at the offset.
TEST(AIManeuverSlingshot, PreparesBoostsAndIsDone) {
    const struct {
        const char* name;
        SlingshotState last;
        f32 carInOut;
        bool boosting;
        u8 takes;
        SlingshotState now;
    } cases[] = {
        {"short of the offset", SLINGSHOT_PREPARING, 10.0f, false, 1, SLINGSHOT_PREPARING},
        {"at the offset", SLINGSHOT_PREPARING, 14.68504f, false, 1, SLINGSHOT_BOOSTING},
        {"boosting", SLINGSHOT_BOOSTING, 14.68504f, true, 1, SLINGSHOT_BOOSTING},
        {"the boost over", SLINGSHOT_BOOSTING, 14.68504f, false, 1, SLINGSHOT_DONE},
        {"done", SLINGSHOT_DONE, 14.68504f, false, 0, SLINGSHOT_DONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Behind(0.0f);
        MakeTeams(2);
        Car_t* car = &cars[1];
        Car_t* target = &cars[0];
        car->pTeamInfo->eBehavior = AI_BEHAVIOR_WINNER;
        target->ai.pCurLine->inOut = -5.0f; // passed outside, offset 14.685
        _RMO_pCars[0].fInExtent = -8.0f;
        _RMO_pCars[0].fOutExtent = -2.0f;
        car->ai.pCurLine->inOut = c.carInOut;
        if (c.boosting)
            car->carStatusFlags |= CAR_STATUS_BOOSTING;
        else
            car->carStatusFlags &= ~u32(CAR_STATUS_BOOSTING);
        car->ai.lastManeuver.eType = AI_MANEUVER_SLINGSHOT;
        car->ai.lastManeuver.data.slingshot.mTarget = target;
        car->ai.lastManeuver.data.slingshot.mState = c.last;
        AIManeuver_t rec;
        AIManeuverDataInit(&rec);
        ASSERT_EQ(AIMSlingshotManeuverEval(car, &rec), c.takes);
        if (c.takes) {
            EXPECT_EQ(rec.data.slingshot.mState, c.now);
            car->ai.maneuver = rec;
            AIMSlingshotManeuverExecute(car);
            EXPECT_FLOAT_EQ(car->ai.randLineOffset.fBase, rec.data.slingshot.mOffset);
            EXPECT_FLOAT_EQ(car->ai.randLineOffset.fCurrent, rec.data.slingshot.mOffset);
        }
        EndApart();
    }
}

// The slingshot drives at the target speed the maneuver before it left,
// unless that was a stop or a reverse (a turn-around's leg, taken up when
// the turned car lands in its mate's zone): then it takes the racing speed,
// or it would back into the wall it turned at with its mate held behind.
TEST(AIManeuverSlingshot, TakesTheRacingSpeedAfterAStopOrAReverse) {
    for (const f32 before : {97.5f, 0.0f, -29.333334f}) {
        SCOPED_TRACE(before);
        Behind(0.0f);
        MakeTeams(2);
        Car_t* car = &cars[1];
        car->ai.maneuver.eType = AI_MANEUVER_SLINGSHOT;
        car->ai.maneuver.data.slingshot.mState = SLINGSHOT_PREPARING;
        car->ai.maneuver.data.slingshot.mTarget = &cars[0];
        car->ai.targetSpeed = before;
        AIMSlingshotManeuverExecute(car);
        if (before > 0.0f)
            EXPECT_EQ(car->ai.targetSpeed, before);
        else
            EXPECT_GT(car->ai.targetSpeed, 50.0f);
        EndApart();
    }
}
