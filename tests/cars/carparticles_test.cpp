// Car surface particles: the requests queued per tick for boost flames, tyre
// smoke, the surface effect, the small shockwave and peel-out; the
// powerslide awards.
#include "carsupport.h"
#include "cars/carparticles.h"
#include "gametime/gametime.h"
#include "tallypoints/tallypoints.h"
#include "racedoubles_objects.h"

#include <cstring>

namespace {

using carstest::CarsTest;
using Log = std::vector<std::string>;

class TestCarEntity : public RecCarEntity {
  public:
    TestCarEntity() : RecCarEntity("car") {}
    u8 IsDead() override { return dead; }
    bool dead = false;
};

// Any non-null slot reads as a running system; the handler is not run.
ParticleSysObjT* const kShowing = reinterpret_cast<ParticleSysObjT*>(&cars[12]);

class CarParticlesTest : public CarsTest {
  protected:
    void SetUp() override {
        CarsTest::SetUp();
        savedClock = gameData;
        gameData._TIME_useFPSHack = 0;
        gameData.uGameMilliseconds = 100000;
        car = &cars[1];
        car->pEntity = &entity;
        car->db.control = CAR_CONTROL_PLAYER;
        car->pPhysics->mSurfaceType = SURFACE_TYPE_BOOST; // no surface effect
        car->pPhysics->mPrevSurfaceType = SURFACE_TYPE_BOOST;
        car->pPhysics->mSmallShockwaveParticlesStartTime = 100.0f;
    }
    void TearDown() override {
        car->pEntity = nullptr;
        gameData = savedClock;
        CarsTest::TearDown();
    }
    Log Tick() {
        particles.Take();
        _UpdateCarParticles(car);
        return particles.Take();
    }
    TestCarEntity entity;
    Car_t* car = nullptr;
    TorvikDataHolder savedClock = {};
};

constexpr f32 kMph = 5280.0f / (3600.0f * 60.0f);

TEST_F(CarParticlesTest, SurfaceEffectFollowsTheRearWheels) {
    // Road to grass at 40 mph: the road effect goes off on each rear tyre
    // showing it; once the handler has released them, grass comes on.
    CarPhysics_t* phys = car->pPhysics;
    phys->speed = 40.0f * kMph;
    phys->mPrevSurfaceType = SURFACE_TYPE_ROAD;
    phys->mSurfaceType = SURFACE_TYPE_OFFROAD_GRASS;
    car->pParticle->pPartSmokeCore[2] = kShowing;
    car->pParticle->pPartSmokeCore[3] = kShowing;
    EXPECT_EQ(Tick(), (Log{"1/2/0/39", "1/3/0/39"}));
    car->pParticle->pPartSmokeCore[2] = nullptr;
    car->pParticle->pPartSmokeCore[3] = nullptr;
    phys->mPrevSurfaceType = SURFACE_TYPE_OFFROAD_GRASS;
    EXPECT_EQ(Tick(), (Log{"1/2/1/10", "1/3/1/10"}));
    car->pParticle->pPartSmokeCore[2] = kShowing;
    car->pParticle->pPartSmokeCore[3] = kShowing;
    EXPECT_EQ(Tick(), Log{});

    struct Case {
        const char* what;
        SurfaceType surface;
        f32 mph;
        MotionState state;
        Log want;
    } cases[] = {
        {"below 30 mph", SURFACE_TYPE_OFFROAD_GRASS, 29.0f, NORMAL, {"1/2/0/10", "1/3/0/10"}},
        {"in the air", SURFACE_TYPE_OFFROAD_GRASS, 60.0f, INAIR, {"1/2/0/10", "1/3/0/10"}},
        {"at 30 mph", SURFACE_TYPE_OFFROAD_GRASS, 30.0f, NORMAL, {}},
        {"boost pad", SURFACE_TYPE_BOOST, 60.0f, NORMAL, {}},
        {"rumble strip", SURFACE_TYPE_RUMBLE, 60.0f, NORMAL, {}},
        {"invalid surface", SURFACE_TYPE_INVALID, 60.0f, NORMAL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        phys->mPrevSurfaceType = c.surface;
        phys->mSurfaceType = c.surface;
        phys->speed = c.mph * kMph;
        phys->mMotionState = c.state;
        EXPECT_EQ(Tick(), c.want);
    }
}

// A dead car, or one without an entity, has everything showing switched off.
TEST_F(CarParticlesTest, DeadCarSwitchesAllOff) {
    CarParticle_t* p = car->pParticle;
    p->pBoost[3] = kShowing;
    p->pPartWheelSmoke[2] = kShowing;
    p->pPartSmokeCore[2] = kShowing;
    p->pPartCarSmallShockwave = kShowing;
    p->pPartPeelOut[2] = kShowing;
    p->pPartPeelOut[3] = kShowing;
    car->carStatusFlags = CAR_STATUS_BOOSTING;
    const Log off = {"1/3/0/12", "1/2/0/2",  "1/2/0/39", "1/2/0/23", "1/2/0/29", "1/2/0/27",
                     "1/2/0/10", "1/2/0/23", "1/2/0/25", "1/2/0/24", "1/2/0/30", "1/2/0/23",
                     "1/2/0/25", "1/2/0/32", "1/0/0/40", "1/2/0/34", "1/3/0/34"};
    entity.dead = true;
    EXPECT_EQ(Tick(), off);
    entity.dead = false;
    car->pEntity = nullptr;
    EXPECT_EQ(Tick(), off);
}

TEST_F(CarParticlesTest, BoostFlamesAndShockwave) {
    CarPhysics_t* phys = car->pPhysics;
    car->carStatusFlags = CAR_STATUS_BOOSTING;
    EXPECT_EQ(Tick(), (Log{"1/2/1/12", "1/3/1/12"}));
    car->pParticle->pBoost[2] = kShowing;
    car->pParticle->pBoost[3] = kShowing;
    phys->mIsSpinning = 1;
    EXPECT_EQ(Tick(), (Log{"1/2/0/12", "1/3/0/12"}));
    // A free pass shows the flames even while spun out.
    car->pItems->bFreePassPowerup = 1;
    EXPECT_EQ(Tick(), Log{});
    car->pItems->bFreePassPowerup = 0;
    phys->mIsSpinning = 0;
    car->carStatusFlags = 0;
    car->pParticle->pBoost[2] = nullptr;
    car->pParticle->pBoost[3] = nullptr;

    // The small shockwave goes off at the first update more than 1 s after.
    car->pParticle->pPartCarSmallShockwave = kShowing;
    phys->mSmallShockwaveParticlesStartTime = 99.5f;
    EXPECT_EQ(Tick(), Log{});
    gameData.uGameMilliseconds = 100501;
    EXPECT_EQ(Tick(), (Log{"1/0/0/40"}));
}

TEST_F(CarParticlesTest, TyreSmoke) {
    struct Case {
        const char* what;
        CarControlE control;
        UrgencyE urgency;
        MotionState state;
        bool bump;
        bool smoke;
    } cases[] = {
        {"AI car turning hard, urgency high", CAR_CONTROL_AI, URGENCY_HIGH, NORMAL, false, true},
        {"AI car turning hard, normal urgency", CAR_CONTROL_AI, URGENCY_NORMAL, NORMAL, false, false},
        {"AI car sliding", CAR_CONTROL_AI, URGENCY_IMMEDIATE, SLIDING, false, false},
        {"player turning hard", CAR_CONTROL_PLAYER, URGENCY_HIGH, NORMAL, false, false},
        {"powersliding", CAR_CONTROL_PLAYER, URGENCY_LOW, POWERSLIDING, false, true},
        {"spun out", CAR_CONTROL_PLAYER, URGENCY_LOW, SPINOUT, false, true},
        {"bumped", CAR_CONTROL_PLAYER, URGENCY_LOW, NORMAL, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car->db.control = c.control;
        car->ai.turnUrgency = c.urgency;
        car->ai.maneuver.eType = AI_MANEUVER_DRIVE;
        car->pPhysics->mMotionState = c.state;
        car->pPhysics->steering = -0.5f;
        car->pPhysics->mModList[1].bActive = c.bump;
        car->pPhysObj->linear_velocity = {0.0f, 60.0f * kMph, 0.0f, 0.0f};
        car->pParticle->pPartWheelSmoke[2] = nullptr;
        car->pParticle->pPartWheelSmoke[3] = nullptr;
        EXPECT_EQ(Tick(), c.smoke ? (Log{"1/2/1/2", "1/3/1/2"}) : Log{});
    }
}

// Awards for a player car's powerslide: plain in one tick, the other in a
// later one, each once per press; a press long after the last slide awards
// at once.
TEST_F(CarParticlesTest, PowerslideAwards) {
    using TP = TallyPoints;
    TP::Reset();
    car->pTallyPoints->iPoints = 0;
    car->pTallyPoints->bPowerslideGood = 1;
    car->pTallyPoints->bPowerslideAwesome = 1;
    car->pPhysics->mPowerslideTimer = 10.0f; // long ago
    Tick();
    const s32 good = TP::GetPointsForAward(TP::TALLY_POINT_POWERSLIDE);
    EXPECT_EQ(car->pTallyPoints->iPoints, good);
    EXPECT_TRUE(TP::IsPlayerInAwardQueue(1, TP::TALLY_POINT_POWERSLIDE));
    EXPECT_FALSE(TP::IsPlayerInAwardQueue(1, TP::TALLY_POINT_POWERSLIDE_AWESOME));
    Tick();
    const s32 both = good + TP::GetPointsForAward(TP::TALLY_POINT_POWERSLIDE_AWESOME);
    EXPECT_EQ(car->pTallyPoints->iPoints, both);
    EXPECT_TRUE(TP::IsPlayerInAwardQueue(1, TP::TALLY_POINT_POWERSLIDE_AWESOME));
    Tick();
    EXPECT_EQ(car->pTallyPoints->iPoints, both);
    // An AI car gets none.
    car->db.control = CAR_CONTROL_AI;
    car->pTallyPoints->bPowerslideGood = 1;
    Tick();
    EXPECT_EQ(car->pTallyPoints->iPoints, both);
}

} // namespace
