// The car entity: death and revival, contacts with the world and with other
// cars, and the body and driver poses and events of its physics pass.
#include <cmath>

#include "ParticleLib.h"
#include "TMModel.h"
#include "ai/aicar.h"
#include "gamemanager/GameManager.h"
#include "interface/HUDManager.h"
#include "race/teammanager.h"
#include "racemon/racemon.h"
#include "sound/nsndfx.h"
#include "support.h"
#include "track/ptrack.h"

namespace enttest {
namespace {

using Log = std::vector<std::string>;

// Slot i names the same car in cars, entities and reps, so a test can reach the car's data, the
// entity under test and the fake it rests on by one number.
class CarEntityTest : public EntityTest {
  protected:
    // Car i with its entity over a representation, registered.
    CarEntity* Make(s32 i, s8 player = -1) {
        Car_t* car = MakeCar(i, player);
        // Making a slot a second time, as the looping tests do, builds the new entity first and
        // destroys the old one in this assignment. pEntity is set afterwards, so the car ends up
        // pointing at the live entity.
        entities[i] = std::make_unique<CarEntity>(car);
        car->pEntity = entities[i].get();
        reps[i] = new FakeRep;
        entities[i]->SetPhysRep(reps[i]);
        GameEntityManager::GetInstance()->AddEntityToList(entities[i].get());
        return entities[i].get();
    }
    void TearDown() override {
        // Entities are destroyed before the base fixture's TearDown, so none of them outlives what
        // that call takes down.
        for (auto& e : entities)
            e.reset();
        EntityTest::TearDown();
    }
    std::unique_ptr<CarEntity> entities[CAR_MAX_CARS];
    // Raw pointers, kept so that a test can still change a fake after handing it to its entity, as
    // the first test does with supported.
    FakeRep* reps[CAR_MAX_CARS] = {};
};

// Contact point for tests where the place of the touch does not matter.
const Vec3_t kPoint = {0, 0, 0};

TEST_F(CarEntityTest, DiesHalfASecondUnsupportedOverADeathSurface) {
    for (bool supported : {false, true}) {
        SCOPED_TRACE(supported);
        At(1000);
        CarEntity* e = Make(0);
        cars[0].pPhysics->mSurfaceType = SURFACE_TYPE_DEATH;
        // Both runs share the surface and the times, so support alone decides whether the car
        // lives.
        reps[0]->supported = supported;
        // Nothing processes the entity between its making at 1000 and this point, so the time
        // without support runs from the making: 1499 is 499 ms and still alive, 1500 is the full
        // 500 and dead.
        At(1499);
        e->Process(1, GameEntity::PROCESS_BEHAVIOR);
        EXPECT_EQ(e->IsDead(), 0);
        At(1500);
        e->Process(1, GameEntity::PROCESS_BEHAVIOR);
        EXPECT_EQ(e->IsDead(), supported ? 0 : 1);
    }
}

// The answer column is what HandleCollision returns. The collidable death surface gives the same 0
// as plain road and yet kills, while the other two kill and return 1.
TEST_F(CarEntityTest, DeathSurfacesKillOnlyTheCollidableOneStillCollides) {
    const struct {
        SurfaceType surface;
        u8 answer;
        u8 dead;
    } rows[] = {{SURFACE_TYPE_DEATH, 1, 1},
                {SURFACE_TYPE_DEATH_INSTANT, 1, 1},
                {SURFACE_TYPE_DEATH_COLLIDABLE, 0, 1},
                {SURFACE_TYPE_ROAD, 0, 0}};
    // The fall shows the player's display fading out.
    HEFade fade;
    // The manager is a singleton and fade is a local, so the pointer has to be cleared again
    // before the test returns.
    HUDManager::GetInstance()->mFade[0] = &fade;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.surface);
        // Reset for each row, so that a mode of 2 can come only from this row's death.
        fade.iMode = 0;
        // The car belongs to player 0, whose display is the one at mFade[0]; a new car per row
        // also keeps an earlier death from carrying over.
        CarEntity* e = Make(0, 0);
        EXPECT_EQ(e->HandleCollision(nullptr, r.surface, 0.0f, kPoint), r.answer);
        EXPECT_EQ(e->IsDead(), r.dead);
        EXPECT_EQ(fade.iMode, r.dead ? 2 : 0);
    }
    HUDManager::GetInstance()->mFade[0] = nullptr;
}

// Cars 1 and 2 take up the offsets 0 and 7.217848 on the segment where car 0 died. The next step
// of the same size is free, so car 0 returns at 2 * 7.217848 = 14.435696.
TEST_F(CarEntityTest, ComesBackAfterTwoSecondsAtTheFirstFreeOffset) {
    AILine_t lines[3] = {};
    for (s32 i = 0; i < 3; i++) {
        Make(i);
        cars[i].ai.pCurLine = &lines[i];
        lines[i].locId.segId.uSegIndex = 4;
    }
    lines[1].inOut = 0.0f;
    lines[2].inOut = 7.217848f;
    _gmData.numRacers = 3;
    CarEntity* e = entities[0].get();
    cars[0].pPhysics->mLastTrackSeg = 4;
    At(10000);
    e->EnterDeathState();
    // Death began at 10000: 1999 ms later the car is still dead, and at 12000, after exactly 2000
    // ms, it is back.
    At(11999);
    e->Process(1, GameEntity::PROCESS_BEHAVIOR);
    EXPECT_EQ(e->IsDead(), 1);
    At(12000);
    e->Process(1, GameEntity::PROCESS_BEHAVIOR);
    EXPECT_EQ(e->IsDead(), 0);
    // The last argument is the segment stored in mLastTrackSeg above; the sideways offset is
    // checked separately through teleportInOut.
    EXPECT_EQ(LogOf("AICarTeleportRelativeToLine"), Log{"AICarTeleportRelativeToLine(0, 0, 0, 4)"});
    EXPECT_FLOAT_EQ(RD().teleportInOut, 14.435696f);
    EXPECT_FLOAT_EQ(cars[0].pPhysObj->ObjPositionCopy.vz, 10.0f);
}

TEST_F(CarEntityTest, AContactBeginsOnceAndEndsFiftyMillisecondsAfterTheLastTouch) {
    CarEntity* a = Make(0);
    Make(1);
    cars[1].pPhysObj->ObjPositionCopy = Vec4_t{0, 10, 0, 1}; // ahead: forward hit
    At(1000);
    // A distance of 0.02 is not yet a touch, so no contact is entered in the table.
    EXPECT_EQ(a->HandleCollision(entities[1].get(), -1, 0.02f, kPoint), 0);
    EXPECT_EQ(a->activeCollisionsTable[1], 0);
    a->HandleCollision(entities[1].get(), -1, 0.0f, kPoint);
    a->HandleCollision(entities[1].get(), -1, 0.0f, kPoint); // same tick: once
    a->Process(1, GameEntity::PROCESS_BEHAVIOR);
    At(1017);
    a->HandleCollision(entities[1].get(), -1, 0.0f, kPoint); // continuing
    EXPECT_EQ(LogOf("NSndCollisionCarCar").size(), 1u);
    a->Process(1, GameEntity::PROCESS_BEHAVIOR);
    // The last touch was at 1017. At 1067 exactly 50 ms have passed and the contact is still held;
    // at 1068 it is 51 ms and the contact ends.
    At(1067);
    a->Process(1, GameEntity::PROCESS_PHYSICS);
    EXPECT_EQ(a->activeCollisionsTable[1], 1);
    At(1068);
    a->Process(1, GameEntity::PROCESS_PHYSICS);
    EXPECT_EQ(a->activeCollisionsTable[1], 0);
    // With the old contact gone, the same touch counts as a new one and sounds a second crash.
    a->HandleCollision(entities[1].get(), -1, 0.0f, kPoint);
    EXPECT_EQ(LogOf("NSndCollisionCarCar").size(), 2u);
}

TEST_F(CarEntityTest, TheCarAheadIsBouncedOrNudgedByTheSpeedDifference) {
    RMOTrafficNode_t nodes[2] = {};
    RMOTraffic_t traffic = {};
    traffic.nodes[0] = &nodes[0];
    traffic.nodes[1] = &nodes[1];
    RMOTraffic_t* saved = pCurTraffic;
    // The global points at locals of this test, so the saved value must be put back at the end.
    pCurTraffic = &traffic;
    Make(0);
    Make(1);
    // The flanking row lists car 1 both ahead and beside, which shows that the flank entry wins
    // over the ahead entry. The limit between nudge and bounce lies somewhere between 40 and 60
    // mph.
    const struct {
        const char* what;
        f32 mph;
        bool ahead, flank;
        CollisionReactionE want;
    } rows[] = {{"60 mph faster", 60, true, false, COLLISION_BOUNCE},
                {"40 mph faster", 40, true, false, COLLISION_NUDGE},
                {"flanking", 60, true, true, COLLISION_NONE},
                {"elsewhere", 60, false, false, COLLISION_NONE}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Emptied for each row, since the lists would otherwise keep car 1 from the row before.
        nodes[0] = RMOTrafficNode_t{};
        if (r.ahead) nodes[0].Ahead.hCars[nodes[0].Ahead.uCount++] = &cars[1];
        if (r.flank) nodes[0].InsideFlankers.hCars[nodes[0].InsideFlankers.uCount++] = &cars[1];
        // The factor turns feet per second into miles per hour, so dividing by it goes the other
        // way: 60 mph is stored as about 88 ft/s.
        cars[0].pPhysics->forwardSpeed = r.mph / 0.6818182f;
        cars[1].pPhysics->forwardSpeed = 0.0f;
        EXPECT_EQ(_CarAShouldBumpCarB(&cars[0], &cars[1], kPoint), r.want);
    }
    // The last row left both lists empty and gave no reaction, so the bounce here comes from the
    // spin alone.
    cars[1].pPhysics->mIsSpinning = 1;
    EXPECT_EQ(_CarAShouldBumpCarB(&cars[0], &cars[1], kPoint), COLLISION_BOUNCE);
    pCurTraffic = saved;
}

// A car past the traffic's count (more local players than racers) has no
// traffic node: it lists nobody ahead, and nobody lists it either way.
TEST_F(CarEntityTest, ACarWithoutATrafficNodeNudgesNobody) {
    RMOTrafficNode_t node = {};
    RMOTraffic_t traffic = {};
    // Only slot 0 is filled. nodes[2] stays null, so a query made for car 2 must cope with having
    // no node at all.
    traffic.nodes[0] = &node;
    RMOTraffic_t* saved = pCurTraffic;
    pCurTraffic = &traffic;
    Make(0);
    Make(2);
    node.Ahead.hCars[node.Ahead.uCount++] = &cars[2];
    // Equal speeds make the difference zero, so a car listed ahead is nudged and not bounced.
    cars[0].pPhysics->forwardSpeed = cars[2].pPhysics->forwardSpeed = 60 / 0.6818182f;
    EXPECT_EQ(_CarAShouldBumpCarB(&cars[2], &cars[0], kPoint), COLLISION_NONE);
    EXPECT_EQ(_CarAShouldBumpCarB(&cars[0], &cars[2], kPoint), COLLISION_NUDGE);
    pCurTraffic = saved;
}

TEST_F(CarEntityTest, AFreePassOrASpinningPartnerIsFlippedAndAttacked) {
    CarEntity* a = Make(0, 0);
    Car_t* b = MakeCar(1);
    // A recording entity takes the place of car 1's own, so the attack shows up in the log by
    // name.
    RecCarEntity other("other");
    other.mCar = b;
    b->pEntity = &other;
    b->pPhysObj->ObjPositionCopy = Vec4_t{3, 0, 0, 1};
    cars[0].pItems->bFreePassPowerup = 1;
    a->HandleCollision(&other, -1, 0.0f, kPoint);
    EXPECT_EQ(b->pPhysics->mIsFlipping, 1);
    EXPECT_EQ(LogOf("AttackResponse"), Log{"AttackResponse(other, 0)"});
    // The recorder is a local and dies before TearDown runs, so the car must not keep pointing at
    // it.
    b->pEntity = nullptr;
}

TEST_F(CarEntityTest, ASideTouchStartsAGrindWithSparksUnlessAllied) {
    for (bool allies : {false, true}) {
        SCOPED_TRACE(allies);
        RaceDoublesResetTeams(2);
        if (allies) RaceDoublesMakeAllies(0, 1);
        CarEntity* a = Make(0);
        Make(1);
        cars[1].pPhysObj->ObjPositionCopy = Vec4_t{-3, 0, 0, 1}; // beside, on the left
        // Drops whatever was logged before the touch, so the comparison below sees the grind's
        // sparks alone.
        TakeParticles();
        a->HandleCollision(entities[1].get(), -1, 0.0f, kPoint);
        EXPECT_EQ(cars[0].pPlayerInfo->pCarGrindingWith, allies ? nullptr : &cars[1]);
        EXPECT_EQ(TakeParticles(), allies ? Log{} : Log{"0 on 18"});
    }
}

TEST_F(CarEntityTest, WallSparksGoOnAtATouchAndOffInTheFirstTickWithout) {
    CarEntity* e = Make(0, 0);
    ParticleSysObjT sparks = {};
    e->HandleCollision(nullptr, SURFACE_TYPE_WALL, 0.0f, Vec3_t{1, 2, 3});
    EXPECT_EQ(TakeParticles(), Log{"0 on 19"});
    EXPECT_EQ(LogOf("NSndCollisionCarWall").size(), 1u);
    // Puts a running system in place by hand, so the next touch finds sparks that it can move.
    cars[0].pParticle->pPartWallCollisionSparks = &sparks;
    e->Process(1, GameEntity::PROCESS_PHYSICS); // touched this tick: stays on
    // The behaviour pass starts the next tick and turns the touch of this one into the touch of
    // the last, which is why the contact that follows makes no second crash sound.
    e->Process(1, GameEntity::PROCESS_BEHAVIOR);
    e->HandleCollision(nullptr, SURFACE_TYPE_WALL, 0.0f, Vec3_t{4, 5, 6});
    EXPECT_EQ(sparks.localXform.m[3], 4.0f);             // moved, not started
    EXPECT_EQ(LogOf("NSndCollisionCarWall").size(), 1u); // touched last tick: no new crash
    TakeParticles();
    // This pass opens a tick in which nothing touches the wall, so the physics pass after it
    // switches the sparks off.
    e->Process(1, GameEntity::PROCESS_BEHAVIOR);
    e->Process(1, GameEntity::PROCESS_PHYSICS);
    EXPECT_EQ(TakeParticles(), Log{"0 off 19"});
}

TEST_F(CarEntityTest, TheCarSkeletonIsReadAtMostThirtyTwoJoints) {
    // 40 joints: "lift" past the 32 kept, "bodyJ" absent.
    std::string text = "model\nchunk Skel\n";
    // Each bone hangs from the one before it, the first having parent -1, and ends with its own
    // number, which the check on joint 31 reads back. Joint 31 is the last one kept, so "lift" at
    // 35 is treated like a name that is not there.
    for (s32 i = 0; i < 40; i++) {
        std::string name = i == 0    ? "main"
                           : i == 3  ? "driverPos"
                           : i == 35 ? "lift"
                                     : "j" + std::to_string(i);
        text += "bone " + name + " 0 0 1 " + std::to_string(i - 1) + " 0 0 0 " + std::to_string(i) + "\n";
    }
    ModelHolder m;
    std::string why;
    ASSERT_TRUE(BuildModel(text, &m, &why)) << why;
    // The skeleton lies inside the model held by m, so the shared pointer is cleared below before
    // m goes out of scope.
    RD().carSkeleton = static_cast<TMSkeleton_t*>(TMModelResGetChunk(m.hdr, TMChunkId("Skel"), nullptr));
    ASSERT_NE(RD().carSkeleton, nullptr);
    CarEntity* e = Make(0);
    EXPECT_EQ(e->m_carSkeletonJointIds[CarEntity::NODE_MAIN], 0);
    EXPECT_EQ(e->m_carSkeletonJointIds[CarEntity::NODE_DRIVERPOS], 3);
    EXPECT_EQ(e->m_carSkeletonJointIds[CarEntity::NODE_LIFT], CAR_JOINT_NONE);
    EXPECT_EQ(e->m_carSkeletonJointIds[CarEntity::NODE_BODY], CAR_JOINT_NONE);
    EXPECT_EQ(e->m_carAnimationData[31].vz, 31);
    // The driver sits at the chain's offsets: joints 0 to 3, 1 ft up each.
    EXPECT_FLOAT_EQ(e->m_carLocalToDriverLocalTransform.m[7], 4.0f);
    e->UpdateCarAnimation(); // skipped writes, no overrun
    RD().carSkeleton = nullptr;
    // With no skeleton at all, even the main joint gets the none marker.
    CarEntity* bare = Make(1);
    EXPECT_EQ(bare->m_carSkeletonJointIds[CarEntity::NODE_MAIN], CAR_JOINT_NONE);
}

// ---------------------------------------------------------------- presentation

TEST_F(CarEntityTest, EventsDriveTheDriverAnimationVoiceAndSpeech) {
    CarEntity* e = Make(0, 0);
    DriverEntity driver;
    // The driver is a local and is gone before the fixture destroys the entity, so it is detached
    // at the end of the test.
    e->SetDriverEntity(&driver);
    const struct {
        CarEntityEvent::EventTypeE type;
        u16 oneShot;
        u16 idle;
        NSndFXDriverVoiceoverE voice;
    } rows[] = {{CarEntityEvent::THROW_ITEM, 5, 0, NSNDFX_DRIVERVOICEOVER_NONE},
                {CarEntityEvent::HIT_BY_ITEM_PLAYER, 10, 0, NSNDFX_DRIVERVOICEOVER_HIT_BY_ITEM},
                {CarEntityEvent::FALL, 12, 0, NSNDFX_DRIVERVOICEOVER_FALL},
                {CarEntityEvent::WIN_RACE, 0, 8, NSNDFX_DRIVERVOICEOVER_NONE},
                {CarEntityEvent::USE_ITEM, 0, 0, NSNDFX_DRIVERVOICEOVER_USE_ITEM}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type);
        // The log, the driver's one-shot, the voice-over flag and the idle state all start fresh
        // for each row, since a voice-over still marked active would silence the next one.
        RaceDoubleLog().clear();
        driver.m_animOneShotState = 0;
        driver.m_bAnimOneShotStateActive = false;
        e->mIsDriverVoiceoverActive = false;
        e->m_idleAnimState = 0;
        e->TriggerEvent(CarEntityEvent{r.type, CarEntityEvent::DIRECTION_LEFT});
        EXPECT_EQ(driver.m_animOneShotState, r.oneShot);
        EXPECT_EQ(e->m_idleAnimState, r.idle);
        const Log voice = {"NSndFXPlayDriverVoiceover(0, " + std::to_string(r.voice) + ")"};
        EXPECT_EQ(LogOf("NSndFXPlayDriverVoiceover"), r.voice == NSNDFX_DRIVERVOICEOVER_NONE ? Log{} : voice);
    }
    // A voice-over is not started while one plays; BOOST speaks only for players.
    RaceDoubleLog().clear();
    // The USE_ITEM row has just started a voice-over and the flag was not cleared, so BOOST stays
    // silent here.
    e->TriggerEvent(CarEntityEvent{CarEntityEvent::BOOST, CarEntityEvent::DIRECTION_NONE});
    EXPECT_EQ(LogOf("NSndFXPlayDriverVoiceover"), Log{});
    // Now the flag is cleared, so only the missing player can be the reason for the silence.
    cars[0].db.playerId = -1;
    e->mIsDriverVoiceoverActive = false;
    e->TriggerEvent(CarEntityEvent{CarEntityEvent::BOOST, CarEntityEvent::DIRECTION_NONE});
    EXPECT_EQ(LogOf("NSndFXPlayDriverVoiceover"), Log{});
    e->SetDriverEntity(nullptr);
}

TEST_F(CarEntityTest, FlipSteeringRollAndLanding) {
    CarEntity* e = Make(0);
    CarPhysics_t& ph = *cars[0].pPhysics;
    ph.mIsFlipping = 1;
    ph.mFlipStartTime = 1000;
    ph.mFlipDoneTime = 2000;
    At(1500);
    // The position starts at zero, so the height read back is the flip's own lift: 10 at 1500,
    // halfway between 1000 and 2000.
    e->mPosition = Vec4_t{0, 0, 0, 1};
    e->UpdateCarAnimation();
    EXPECT_NEAR(e->mPosition.vz, 10.0f, 1e-4f);
    ph.mIsFlipping = 0;
    ph.steering = 1.0f;
    // Repeated updates let both angles settle at their full-steering values; the body leans to the
    // negative side when steering is positive.
    for (s32 i = 0; i < 200; i++)
        e->UpdateCarAnimation();
    EXPECT_NEAR(e->m_tireSteeringAngleInDegrees, 35.0f, 1e-3f);
    EXPECT_NEAR(e->m_bodyLeanLeftRightAngleInDegrees, -5.0f, 1e-3f);
    // Set once: the next update drops the body to -3 at once, and the one after it gives -3 * 0.98
    // = -2.94, so the landing is not started again.
    ph.mbDoLandAnimation = 1;
    TakeParticles();
    At(3000);
    e->UpdateCarAnimation();
    EXPECT_EQ(e->m_bodyLiftAngleInDegrees, -3.0f);
    EXPECT_EQ(TakeParticles(), Log{"0 on 28"});
    e->UpdateCarAnimation();
    EXPECT_FLOAT_EQ(e->m_bodyLiftAngleInDegrees, -3.0f * 0.98f);
    ParticleSysObjT bottom = {};
    cars[0].pParticle->pPartCarBottomOut = &bottom;
    // The particles came on at 3000. They still show at 3500, after exactly 500 ms, and go off one
    // millisecond later.
    At(3500);
    e->UpdateCarAnimation();
    EXPECT_TRUE(e->mShowBottomOutParticles);
    At(3501);
    e->UpdateCarAnimation();
    EXPECT_FALSE(e->mShowBottomOutParticles);
    EXPECT_EQ(TakeParticles(), Log{"0 off 28"});
}

TEST_F(CarEntityTest, LoopStateRulesAndTheWinHoldingState8) {
    CarEntity* e = Make(0);
    DriverEntity driver;
    e->SetDriverEntity(&driver);
    CarPhysics_t& ph = *cars[0].pPhysics;
    // Each row sets all four inputs, so nothing carries over. A steering value of 0.1 still counts
    // as driving straight, while 0.5 to either side picks a steering state.
    const struct {
        const char* what;
        f32 braking, speed, steering;
        MotionState motion;
        u16 want;
    } rows[] = {
        {"reversing", 0.2f, -1.0f, 0.0f, NORMAL, 16},      {"in the air", 0.0f, 10.0f, 0.0f, INAIR, 11},
        {"braking hard", 0.5f, 30.0f, 0.0f, NORMAL, 7},    {"steering left", 0.0f, 10.0f, -0.5f, NORMAL, 22},
        {"steering right", 0.0f, 10.0f, 0.5f, NORMAL, 23}, {"driving", 0.0f, 10.0f, 0.1f, NORMAL, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ph.braking = r.braking;
        ph.forwardSpeed = r.speed;
        ph.steering = r.steering;
        ph.mMotionState = r.motion;
        e->UpdateDriverAnimation();
        EXPECT_EQ(driver.m_animLoopState, r.want);
    }
    e->TriggerEvent(CarEntityEvent{CarEntityEvent::WIN_RACE, CarEntityEvent::DIRECTION_NONE});
    // In the air alone would give state 11, as in the table above; the win keeps 8 in its place.
    ph.mMotionState = INAIR;
    e->UpdateDriverAnimation();
    EXPECT_EQ(driver.m_animLoopState, 8);
    // The free pass outranks even the win, so the loop state changes from 8 to 6.
    cars[0].pItems->bFreePassPowerup = 1;
    e->UpdateDriverAnimation();
    EXPECT_EQ(driver.m_animLoopState, 6);
    e->SetDriverEntity(nullptr);
}

} // namespace
} // namespace enttest
