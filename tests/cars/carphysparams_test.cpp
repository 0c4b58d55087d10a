// Car physics parameters: the tables, one car's limits for a tick, the top
// speed accessors and the rumble surfaces.
#include "cars/car.h"
#include "cars/carphysparams.h"
#include "mktracklib.h"
#include "gamemanager/GameManager.h"
#include "support.h"

#include <cstring>

namespace {

// Host set-up runs once for the suite, while each test gets freshly zeroed and allocated records.
// The difficulty is a global shared with other tests, so it is saved before a test changes it and
// put back afterwards.
class CarPhysParamsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { racetest::HostUp(); }
    void SetUp() override {
        RaceDoublesReset();
        // Clearing must come before the allocation, which fills in the pointers that the tests
        // follow, such as pPhysics and pItems. Clearing afterwards would wipe them.
        std::memset(cars, 0, sizeof(cars));
        _CarAlloc(13);
        // A fatal check: googletest skips the test body when it fails, so no test goes on to use a
        // null car.
        ASSERT_NE(_CC_pCarInfo, nullptr);
        car = &cars[0];
        car->db.control = CAR_CONTROL_PLAYER;
        savedSkill = _gmData.difficulty;
    }
    void TearDown() override {
        _gmData.difficulty = savedSkill;
        CarFree(13);
    }
    // Sets the three inputs that vary most, then computes the limits. Control, off-road wheels and
    // turn urgency are left alone, so a test sets them on the car before calling. The result
    // starts uninitialised and relies on the callee to fill each field.
    CarPhysicsParameters Tick(SkillLevelE skill, MotionState state, SurfaceType surface) {
        _gmData.difficulty = skill;
        car->pPhysics->mMotionState = state;
        car->pPhysics->mSurfaceType = surface;
        CarPhysicsParameters p;
        _CarPhysGetTickParameters(car, &p);
        return p;
    }
    Car_t* car = nullptr;
    SkillLevelE savedSkill = SKILLLEVEL_ROOKIE;
};

// A row's position has to equal the id stored in it, because the tables are indexed directly by
// difficulty, state, surface or urgency. A row inserted or moved out of order would otherwise hand
// one state the limits of another.
TEST_F(CarPhysParamsTest, RowsAreIndexedAsTheyNameThemselves) {
    for (s32 s = 0; s < CARPHYS_NUM_SKILLS; s++)
        for (s32 m = 0; m < NUM_MOTIONSTATE; m++)
            EXPECT_EQ(CarPhysicsParamsFromDifficultyAndMotionState[s][m].mMotionState, m);
    for (s32 i = 0; i < SURFACE_TYPE_COUNT; i++)
        EXPECT_EQ(CarPhysicsParamMultipliersFromSurfaceType[i].mSurfaceType, i);
    for (s32 i = 0; i < CARPHYS_NUM_URGENCIES; i++)
        EXPECT_EQ(CarPhysicsAISteeringValues[i].mUrgency, i);
}

// The stored floats the tuning relies on: the top speeds are 130, 140 and
// 150 mph in feet per tick, the rookie spin-out slowdown just below 0.09.
TEST_F(CarPhysParamsTest, StoredFloatsAreTheTunedOnes) {
    // Feet per mile over ticks per hour, at 60 ticks a second: 130 mph is 130 * 5280 / 216000 =
    // 3.17778 feet per tick.
    const f32 mph = 5280.0f / (3600.0f * 60.0f);
    struct Case {
        SkillLevelE skill;
        f32 top;
        f32 spinSlowdown;
    } cases[] = {{SKILLLEVEL_ROOKIE, 3.17778f, 0.089999996f},
                 {SKILLLEVEL_VETERAN, 3.4222221f, 0.06f},
                 {SKILLLEVEL_LEGEND, 3.6666667f, 0.06f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skill);
        CarPhysicsParameters p;
        // Takes difficulty and motion state directly, with no car or surface involved, so the
        // values compared are unscaled.
        GetCarPhysicsParameters(&p, c.skill, NORMAL);
        EXPECT_EQ(p.mMaxForward, c.top);
        // The stored literals are rounded decimals, so the formula needs a tolerance: 3.17778
        // differs from 130 mph by about 0.000002. Difficulties 0, 1 and 2 give 130, 140 and 150.
        EXPECT_NEAR(p.mMaxForward, (130.0f + 10.0f * f32(c.skill)) * mph, 1e-5f);
        EXPECT_EQ(p.mMaxReverse, 0.70889f);
        EXPECT_EQ(p.mMaxBrake, 0.08148f);
        GetCarPhysicsParameters(&p, c.skill, SPINOUT);
        EXPECT_EQ(p.mSlowdown, c.spinSlowdown);
        EXPECT_EQ(p.mMaxAcceleration, 0.0f);
    }
    // Shows that the two literals are different floats. If they rounded to the same value, the
    // exact comparison above could not tell the stored number from a plain 0.09.
    EXPECT_LT(0.089999996f, 0.09f);
}

// One player car's limits for a tick: state row, then the surface's factors
// unless in the air or on off-road wheels.
TEST_F(CarPhysParamsTest, PlayerCarLimitsPerStateAndSurface) {
    struct Case {
        const char* what;
        SkillLevelE skill;
        MotionState state;
        SurfaceType surface;
        bool offroadWheels;
        // Listed in field order: acceleration, brake, top speed, turn rate, slowdown, reverse
        // speed, slide tolerance. On grass just the third changes, 3.17778 * 0.55 = 1.74778. In
        // the death collidable case the zero acceleration comes from the spin-out row, and the
        // zero brake and slowdown from the surface.
        CarPhysicsParameters want;
    } cases[] = {
        {"rookie on road",
         SKILLLEVEL_ROOKIE,
         NORMAL,
         SURFACE_TYPE_ROAD,
         false,
         {0.0336f, 0.08148f, 3.17778f, 0.83f, 0.03f, 0.70889f, 1398101}},
        {"rookie on grass",
         SKILLLEVEL_ROOKIE,
         NORMAL,
         SURFACE_TYPE_OFFROAD_GRASS,
         false,
         {0.0336f, 0.08148f, 3.17778f * 0.55f, 0.83f, 0.03f, 0.70889f, 1398101}},
        {"rookie on grass, off-road wheels",
         SKILLLEVEL_ROOKIE,
         NORMAL,
         SURFACE_TYPE_OFFROAD_GRASS,
         true,
         {0.0336f, 0.08148f, 3.17778f, 0.83f, 0.03f, 0.70889f, 1398101}},
        {"in the air over sand",
         SKILLLEVEL_VETERAN,
         INAIR,
         SURFACE_TYPE_OFFROAD_SAND,
         false,
         {0.0336f, 0.08148f, 3.4222221f, 1.0f, 0.03f, 0.70889f, 1398101}},
        {"sliding on road",
         SKILLLEVEL_LEGEND,
         SLIDING,
         SURFACE_TYPE_ROAD,
         false,
         {0.0336f, 0.08148f, 3.6666667f, 1.0f, 0.03f, 0.70889f, 713021}},
        {"powersliding on the rumble strip",
         SKILLLEVEL_VETERAN,
         POWERSLIDING,
         SURFACE_TYPE_RUMBLE,
         false,
         {0.0336f, 0.08148f, 3.4222221f, 1.48f, 0.03f, 0.70889f, 1398101}},
        {"death instant: no brake, no slowdown",
         SKILLLEVEL_VETERAN,
         NORMAL,
         SURFACE_TYPE_DEATH_INSTANT,
         false,
         {0.0336f, 0.0f, 3.4222221f, 0.83f, 0.0f, 0.70889f, 1398101}},
        {"death collidable",
         SKILLLEVEL_ROOKIE,
         SPINOUT,
         SURFACE_TYPE_DEATH_COLLIDABLE,
         false,
         {0.0f, 0.0f, 3.17778f, 0.83f, 0.0f, 0.70889f, 1398101}},
        {"invalid surface scales nothing",
         SKILLLEVEL_ROOKIE,
         NORMAL,
         SURFACE_TYPE_INVALID,
         false,
         {0.0336f, 0.08148f, 3.17778f, 0.83f, 0.03f, 0.70889f, 1398101}},
        {"surface id past the table scales nothing",
         SKILLLEVEL_ROOKIE,
         NORMAL,
         SurfaceType(40),
         false,
         {0.0336f, 0.08148f, 3.17778f, 0.83f, 0.03f, 0.70889f, 1398101}},
        {"difficulty 7 reads as legend",
         SkillLevelE(7),
         NORMAL,
         SURFACE_TYPE_ROAD,
         false,
         {0.0336f, 0.08148f, 3.6666667f, 0.83f, 0.03f, 0.70889f, 1398101}},
        {"difficulty -1 reads as rookie",
         SkillLevelE(-1),
         SPINOUT,
         SURFACE_TYPE_ROAD,
         false,
         {0.0f, 0.08148f, 3.17778f, 0.83f, 0.089999996f, 0.70889f, 1398101}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written on each pass because all cases share one car; otherwise the off-road wheels of
        // one case would cancel the surface factors in the next.
        car->pItems->bOffroadWheelsPowerup = c.offroadWheels;
        CarPhysicsParameters p = Tick(c.skill, c.state, c.surface);
        EXPECT_EQ(p.mMaxAcceleration, c.want.mMaxAcceleration);
        EXPECT_EQ(p.mMaxBrake, c.want.mMaxBrake);
        // Exact equality works for the scaled case because the expected value is the same
        // single-precision product, not a rounded decimal.
        EXPECT_EQ(p.mMaxForward, c.want.mMaxForward);
        EXPECT_EQ(p.mTurnRate, c.want.mTurnRate);
        EXPECT_EQ(p.mSlowdown, c.want.mSlowdown);
        EXPECT_EQ(p.mMaxReverse, c.want.mMaxReverse);
        EXPECT_EQ(p.mSlideTolerance, c.want.mSlideTolerance);
    }
}

// An AI car turns by its urgency whatever its motion state; the surface still
// scales its other limits.
TEST_F(CarPhysParamsTest, AiTurnRateFollowsUrgencyInEveryState) {
    // Overrides the player control given by the fixture, which would take the turn rate from the
    // motion state's row.
    car->db.control = CAR_CONTROL_AI;
    // Indexed by urgency, so it needs an entry for each value below CARPHYS_NUM_URGENCIES.
    const f32 rates[] = {0.83f, 0.83f, 1.48f, 1.48f, 1.96f};
    for (s32 u = 0; u < CARPHYS_NUM_URGENCIES; u++)
        for (s32 m = 0; m < NUM_MOTIONSTATE; m++) {
            SCOPED_TRACE(testing::Message() << "urgency " << u << " state " << m);
            car->ai.turnUrgency = UrgencyE(u);
            CarPhysicsParameters p = Tick(SKILLLEVEL_VETERAN, MotionState(m), SURFACE_TYPE_OFFROAD_DIRT);
            EXPECT_EQ(p.mTurnRate, rates[u]);
            // Dirt cuts the top speed to 3.4222221 * 0.55 = 1.88222 in each state but INAIR, where
            // surface factors are skipped.
            EXPECT_EQ(p.mMaxForward, m == INAIR ? 3.4222221f : 3.4222221f * 0.55f);
        }
}

// The accessors take no car and read the global difficulty. Values outside the range use the
// nearest end: 7 gives the legend speed and -1 the rookie speed.
TEST_F(CarPhysParamsTest, TopSpeedAccessorsFollowTheDifficulty) {
    struct Case {
        s32 skill;
        f32 top;
    } cases[] = {{0, 3.17778f}, {1, 3.4222221f}, {2, 3.6666667f}, {7, 3.6666667f}, {-1, 3.17778f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skill);
        _gmData.difficulty = SkillLevelE(c.skill);
        EXPECT_EQ(CarGetMaxForward(), c.top);
        // Boost adds three tenths, so 3.17778 becomes about 4.13111. The sum is spelled out
        // because multiplying by 1.3f can round differently and fail the exact comparison.
        EXPECT_EQ(CarGetMaxForwardWithBoost(), c.top + 0.3f * c.top);
    }
}

TEST_F(CarPhysParamsTest, RumbleOnOffroadAndRumbleStripOnly) {
    // Runs one id past each end of the surface range, where the answer must be 0 as well.
    for (s32 s = -1; s < SURFACE_TYPE_COUNT + 1; s++) {
        SCOPED_TRACE(s);
        bool want = s == SURFACE_TYPE_OFFROAD_SAND || s == SURFACE_TYPE_OFFROAD_GRASS ||
                    s == SURFACE_TYPE_RUMBLE || s == SURFACE_TYPE_OFFROAD_DIRT ||
                    s == SURFACE_TYPE_OFFROAD_LEAF || s == SURFACE_TYPE_OFFROAD_ROCK ||
                    s == SURFACE_TYPE_OFFROAD_ROAD;
        EXPECT_EQ(CarPhysShouldRumbleOnSurface(SurfaceType(s)), want ? 1 : 0);
    }
}

} // namespace

// The limits the sample tracks' writer builds racing lines for are the
// driving model's own: the legend top speed and the powerslide's (and the
// AI's high urgency's) turn rate.
TEST_F(CarPhysParamsTest, TrackWriterUsesTheDrivingModelsLimits) {
    const CarPhysicsParameters& legend =
        CarPhysicsParamsFromDifficultyAndMotionState[SKILLLEVEL_LEGEND][NORMAL].mParams;
    // The cast brings the writer's constant to single precision before the exact comparison.
    // Changing the table's top speed without the writer's makes this fail.
    EXPECT_EQ(f32(mktrack::kTopSpeed), legend.mMaxForward);
    EXPECT_EQ(
        f32(mktrack::kTopTurnRate),
        CarPhysicsParamsFromDifficultyAndMotionState[SKILLLEVEL_LEGEND][POWERSLIDING].mParams.mTurnRate);
    // One constant has to match both tables, so the powerslide and high urgency turn rates can
    // only be changed together.
    EXPECT_EQ(f32(mktrack::kTopTurnRate), CarPhysicsAISteeringValues[URGENCY_HIGH].mTurnRate);
}
