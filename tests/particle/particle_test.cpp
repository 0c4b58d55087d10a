// The particle library with a fixed random seed: pools, emission, self
// control, forces, orientation and the lives check.
#include "support.h"

#include "Maths.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The fixture does not empty this between tests, so a test that reads it clears it first.
std::vector<ObjHdr_t*> g_drawn;
s32 RecordDraw(ObjHdr_t* obj, s32) {
    g_drawn.push_back(obj);
    return 0;
}

// The text goes through mkpsys::Parse and Build to the bytes that ParticleParmLoad reads. The
// checks are EXPECT because ASSERT can't be used in a function that returns a value, so a bad body
// marks the test failed and still hands back a set.
ParticleSysParm_t* LoadSet(const std::string& body) {
    mkpsys::Desc d;
    std::string why;
    EXPECT_TRUE(mkpsys::Parse("psys\n" + body, &d, &why)) << why;
    mkpsys::Bytes b;
    EXPECT_TRUE(mkpsys::Build(d, false, &b, &why)) << why;
    static ParticleSysParm_t sets[8];
    // Counts over the whole test program. The ninth call reuses the first set, so a returned
    // pointer is good for seven further calls.
    static u32 next = 0;
    ParticleSysParm_t* set = &sets[next++ % 8];
    EXPECT_TRUE(ParticleParmLoad(set, b.data(), u32(b.size()), 1));
    return set;
}

// Each test gets a freshly started library in Z-up space, with four pool slots, forty system
// records and a tick of 1/60 second. The numbers expected below rest on these settings.
class ParticleTest : public testing::Test {
  protected:
    void SetUp() override { Start(0); }
    void TearDown() override { ParticleLibShutdown(); }
    void Start(u8 poolHeap, partLibOrientT orient = PLIB_SPACE_Z_UP) {
        ParticleSysInitParms p = {};
        p.ObjTypeID = 3;
        p.maxNumSystems = 40;
        p.maxNumPariclesPerSys = 64;
        p.updatesPerSecond = 60;
        p.accGrav = 32.0f;
        p.usePoolHeap = poolHeap;
        p.poolHeapSize = 0x3C280;
        p.iMaxNumPools = 4;
        p.orientType = orient;
        p.pDrawFunc = RecordDraw;
        ASSERT_TRUE(ParticleLibInit(&p));
        // Swaps in a stream with a fixed seed so that each run draws the same numbers. The old
        // stream is deleted first, while its pointer is still at hand.
        MathDelRandomStream(partLibState.pRandStream);
        partLibState.pRandStream = MathNewRandomStream(MATH_RAND_FASTLINEAR, 12345);
    }
    // Every call makes a new pool of one system and so uses up one of the four slots. A refused
    // pool marks the test failed and gives nullptr, which callers assert on before use.
    ParticleSysObjT* Borrow(const std::string& body) {
        const s32 pool = ParticlePoolCreate(1, LoadSet(body));
        EXPECT_GE(pool, 0);
        return pool < 0 ? nullptr : ParticlePoolBorrow(u16(pool), 0);
    }
    // n is passed on as one update of n ticks, not as n updates: Tick(s, 2) is a single step of
    // 2/60 second.
    static void Tick(ParticleSysObjT* s, s32 n = 1) { ParticleObjUpdate(&s->header, n); }
};

// 600 outlasts the few ticks these tests run, so no particle dies unless a test forces it.
const char* kLong = "mass 1\nlifespanMin 600\nlifespanMax 600\nsizeBase 1\n";

TEST_F(ParticleTest, ABatchLargerThanTheRoomEmitsNoneAndCarriesOnlyTheFraction) {
    ParticleSysObjT* s =
        Borrow(std::string(kLong) + "useParticleLimit 1\nparticleLimit 10\nparticlesPerSec 375\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->maxNumParticles, 10u);
    // 375 / 60 = 6.25: six particles are born and 0.25 is carried over.
    Tick(s); // 6.25
    EXPECT_EQ(s->numParticles, 6u);
    EXPECT_NEAR(s->xtraEmitAmt, 0.25f, 1e-5f);
    // The carried 0.25 plus 6.25 makes 6.5. With 10 - 6 = 4 places left the six are dropped whole,
    // not cut to four, and are not owed later: just the 0.5 stays.
    Tick(s); // 6.5: six do not fit in four
    EXPECT_EQ(s->numParticles, 6u);
    EXPECT_NEAR(s->xtraEmitAmt, 0.5f, 1e-5f);
}

TEST_F(ParticleTest, ExpiringOldParticlesTakesThoseNearestToTheEndOfLifeFirst) {
    ParticleSysObjT* s = Borrow("mass 1\nlifespanMin 60\nlifespanMax 6000\nuseParticleLimit 1\nparticleLimit "
                                "10\nparticlesPerSec 375\n"
                                "texName x!\n");
    ASSERT_NE(s, nullptr);
    // With this texName the flags hold PSYS_FLAG_EXPIRE_OLD and nothing else.
    EXPECT_EQ(s->uUserFlags, PSYS_FLAG_EXPIRE_OLD);
    Tick(s);
    ASSERT_EQ(s->numParticles, 6u);
    // Lifespans serve to tell the particles apart. All six were born in the same tick and have the
    // same age, so the shortest lifespan is also the one nearest to its end.
    std::vector<f32> lives;
    for (u32 i = 0; i < 6; i++)
        lives.push_back(s->pArray[i]->fLifespan);
    std::sort(lives.begin(), lives.end());
    Tick(s); // two of the six make room for six new ones
    ASSERT_EQ(s->numParticles, 10u);
    std::vector<f32> kept;
    // Particles born in this tick still have age zero, which leaves just the survivors of the
    // first batch.
    for (u32 i = 0; i < 10; i++)
        if (s->pArray[i]->fAgeTime > 0.0f) kept.push_back(s->pArray[i]->fLifespan);
    std::sort(kept.begin(), kept.end());
    // The two shortest of the sorted six must be gone. Exact comparison works because the
    // lifespans are read back unchanged, not computed again.
    EXPECT_EQ(kept, std::vector<f32>(lives.begin() + 2, lives.end()));
}

TEST_F(ParticleTest, ATimedSystemStopsAfterItsTicksAndReturnsItselfWhenItsLastParticleDies) {
    const s32 pool = ParticlePoolCreate(
        2, LoadSet("mass 1\ntermCond timed\ntermVal 5\nparticlesPerSec 60\nlifespanMin 3\nlifespanMax 3\n"));
    ASSERT_GE(pool, 0);
    ParticleSysObjT* s = ParticlePoolBorrow(u16(pool), 0);
    ASSERT_NE(s, nullptr);
    // A reference, so the counts read after the loop are the pool's current ones.
    const ParticlePoolT& p = worldPoolMan.pPoolArray[pool];
    EXPECT_EQ(p.numBorrowed, 1);
    u32 emitted = 0, ticks = 0;
    // The limit of 100 ends the loop if the system never goes inactive.
    while (s->active && ticks < 100) {
        Tick(s);
        ticks++;
        // The system goes back to its pool inside the update that kills its last particle, so its
        // array is not read after that.
        if (!s->active) break;
        // Age is zero just in the tick of birth, so each particle is counted once. At 60 per
        // second one is born per tick, which makes six for ticks 0 to 5.
        for (u32 i = 0; i < s->numParticles; i++)
            emitted += s->pArray[i]->fAgeTime == 0.0f; // born this tick
        if (ticks > 6) {
            EXPECT_EQ(s->particlesPerSec, 0.0f);
        }
    }
    EXPECT_EQ(emitted, 6u); // ticks 0 to 5
    EXPECT_FALSE(s->active);
    EXPECT_LT(ticks, 12u);
    EXPECT_EQ(p.numBorrowed, 0);
    EXPECT_EQ(p.numAvailable, 2);
}

TEST_F(ParticleTest, CapacityIsTheLibraryDefaultUnlessTheSetLimitsIt) {
    ParticleSysObjT* a = Borrow(kLong);
    ParticleSysObjT* b = Borrow(std::string(kLong) + "useParticleLimit 1\nparticleLimit 7\n");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->maxNumParticles, 64u);
    EXPECT_EQ(b->maxNumParticles, 7u);
}

TEST_F(ParticleTest, ASystemTakesItsSettingsButNotTheStoredPlaneConstantOrBreakUp) {
    ParticleSysObjT* s = Borrow(std::string(kLong) + "collisionType plane\ncollider 0 0 1 0 0 -2 99\n"
                                                     "emitterType cone\nemitter 1 2 3 0.5 7 7\n");
    ASSERT_NE(s, nullptr);
    // The constant is worked out from the normal (0, 0, 1) and the point (0, 0, -2) as minus their
    // dot product, 2. The 99 in the file plays no part.
    EXPECT_FLOAT_EQ(s->collisionData.plane.planeConst, 2.0f);
    EXPECT_EQ(s->emitterData.cone.spread, 0.5f);
    EXPECT_EQ(s->emitterData.raw[16], 0); // only the cone's record is copied
    // The ramp is not copied: the system points into the parameters held by its pool.
    EXPECT_EQ(s->pColorRamp, &worldPoolMan.pPoolArray[s->poolID].poolParm.colorRamp);
    EXPECT_EQ(s->breakageParticlesSizeFrac, 1.0f);
    EXPECT_EQ(s->breakOnImpactChance, 0.0f);
    EXPECT_FLOAT_EQ(s->oneOverMass, 1.0f);
}

// The library is set up for Z-up while the set gives its emitter direction as (0, 1, 0). Gravity
// of 32 must come out along -Z, and a particle of speed 10 must leave along +Z. Small tolerances
// allow for rounding in the turn.
TEST_F(ParticleTest, ZUpTurnsGravityDirectionsAndTheGround) {
    EXPECT_FLOAT_EQ(partLibState.gravVec.vx, 0.0f);
    EXPECT_NEAR(partLibState.gravVec.vy, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(partLibState.gravVec.vz, -32.0f);
    ParticleSysObjT* s = Borrow(std::string(kLong) +
                                "particlesPerSec 60\nspeed 10\nemitterType directed\nemitter 0 0 0 0 1 0\n"
                                "collisionType ground\ncollider -1\nelasticity 1\n");
    ASSERT_NE(s, nullptr);
    Tick(s);
    ASSERT_EQ(s->numParticles, 1u);
    Particle* p = s->pArray[0];
    EXPECT_NEAR(p->vel.vx, 0.0f, 1e-5f);
    EXPECT_NEAR(p->vel.vy, 0.0f, 1e-4f);
    EXPECT_NEAR(p->vel.vz, 10.0f, 1e-4f);
    // The ground tests Z: below -1 the particle is put back and bounces.
    s->pausedEmission = 1;
    // Y is below -1 as well, so a ground test on the wrong axis would move it and flip the Y
    // velocity too.
    p->pos[1] = {5.0f, -7.0f, -3.0f};
    p->vel = {1.0f, 2.0f, -4.0f};
    // Called directly and not through Tick, so that gravity and motion don't change the numbers.
    // Elasticity 1 turns -4 into 4 without loss.
    PsysColCalcCollision(s, p);
    EXPECT_FLOAT_EQ(p->pos[1].vz, -1.0f);
    EXPECT_FLOAT_EQ(p->pos[1].vy, -7.0f);
    EXPECT_FLOAT_EQ(p->vel.vz, 4.0f);
    EXPECT_FLOAT_EQ(p->vel.vy, 2.0f);
}

TEST_F(ParticleTest, SolidParticlesFallAndGasParticlesRiseAgainstDrag) {
    // Solid: 32 x 0.5 / 60 gives -0.2667 in Z, and mass cancels out. Gas: the lift is 32 x 2 x 0.5
    // = 32, over mass 2 and 60 ticks 0.2667 upwards, while drag takes 4.5 / 2 / 60 = 0.0375 from
    // the 10 in X.
    struct Case {
        const char* body;
        Vec3_t vel;
    } cases[] = {
        // vel += gravVec x gravMul x mass / mass x dt
        {"motionType solid\nmass 2\ngravMul 0.5\n", {10.0f, 0.0f, -16.0f / 60.0f}},
        // vel += (-gravVec x mass x bouyancy - 0.45 vel) / mass x dt
        {"motionType gas\nmass 2\nbouyancy 0.5\n", {10.0f - 4.5f / 2 / 60, 0.0f, 32.0f / 2 / 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ParticleSysObjT* s =
            Borrow(std::string(c.body) + "particlesPerSec 60\nlifespanMin 600\nlifespanMax 600\n");
        ASSERT_NE(s, nullptr);
        // The first tick only gives birth to the particle. Its velocity is then overwritten and
        // emission paused, so the second tick shows the effect of the forces alone.
        Tick(s);
        ASSERT_EQ(s->numParticles, 1u);
        s->pausedEmission = 1;
        s->pArray[0]->vel = {10.0f, 0.0f, 0.0f};
        Tick(s);
        EXPECT_NEAR(s->pArray[0]->vel.vx, c.vel.vx, 1e-5f);
        EXPECT_NEAR(s->pArray[0]->vel.vy, c.vel.vy, 1e-5f);
        EXPECT_NEAR(s->pArray[0]->vel.vz, c.vel.vz, 1e-5f);
    }
}

TEST_F(ParticleTest, SpreadEmissionPlacesABatchAlongTheEmittersPath) {
    ParticleSysObjT* s = Borrow(std::string(kLong) + "particlesPerSec 240\n");
    ASSERT_NE(s, nullptr);
    Mat_t parent;
    MatMakeUnitMatrix(&parent);
    parent.m[3] = 10.0f; // the emitter moved from the origin to x = 10
    // The system keeps this pointer and reads the matrix during the update, so parent has to
    // outlive the Tick.
    s->pParentXform = &parent;
    s->hasParentXform = 1;
    s->bSpreadEmission = 1;
    Tick(s);
    ASSERT_EQ(s->numParticles, 4u);
    // 240 / 60 = 4 particles, spaced 10 / 4 = 2.5 apart: 0, 2.5, 5 and 7.5. The first sits at the
    // old position and none at the new one.
    for (u32 k = 0; k < 4; k++)
        EXPECT_NEAR(s->pArray[k]->pos[1].vx, 2.5f * f32(k), 1e-4f) << k;
    EXPECT_FLOAT_EQ(s->LastEmitterPos.vx, 10.0f);
}

TEST_F(ParticleTest, DrawnScaleIsTheDiffusedScaleOnlyForDiffusingSystems) {
    ParticleSysObjT* s = Borrow(std::string(kLong) + "particlesPerSec 60\ndiffusion 1\ndiffusionGrowth 2\n");
    ASSERT_NE(s, nullptr);
    Tick(s); // born
    Tick(s); // grown by its age before the step: none yet
    Particle* p = s->pArray[0];
    EXPECT_FLOAT_EQ(p->diffuseScale, p->size);
    // The age before this step is 1/60, so the scale is size x (2/60 + 1), about 1.033 times the
    // size.
    Tick(s);
    EXPECT_FLOAT_EQ(p->diffuseScale, p->size * (1.0f / 60.0f * 2.0f + 1.0f));
    EXPECT_FLOAT_EQ(PSysRenderCalcParticleScale(s, p), p->diffuseScale);
    // The stored diffuseScale is still the grown one, which shows that the flag decides what is
    // drawn.
    s->diffusion = 0;
    EXPECT_FLOAT_EQ(PSysRenderCalcParticleScale(s, p), p->size);
}

TEST_F(ParticleTest, TheForcedLivesCheckEnds) {
    ParticleSysObjT* s = Borrow(std::string(kLong) + "particlesPerSec 300\n");
    ASSERT_NE(s, nullptr);
    Tick(s);
    ASSERT_EQ(s->numParticles, 5u);
    // The second argument is how many particles have to die. With a step of zero no age advances,
    // so the call must give up instead of waiting for three deaths.
    ParticleCheckLives(s, 3, 0.0f); // nothing can die with a zero step
    EXPECT_EQ(s->numParticles, 5u);
    s->pArray[1]->fLifespan = 1e6f; // far away: passes that kill nothing are skipped
    s->pArray[3]->fLifespan = 1e7f;
    // Four of five must go: the three ordinary ones, then the one at 1e6. The one at 1e7 is left
    // and has moved to the front of the array.
    ParticleCheckLives(s, 4, 1.0f / 60);
    ASSERT_EQ(s->numParticles, 1u);
    EXPECT_EQ(s->pArray[0]->fLifespan, 1e7f);
    ParticleCheckLives(s, 0, 0.0f);
    EXPECT_EQ(s->numParticles, 1u);
    s->pArray[0]->fLifespan = INFINITY; // a lifespan divided by a zero speed factor never ends
    ParticleCheckLives(s, 1, 1.0f / 60);
    EXPECT_EQ(s->numParticles, 1u);
}

TEST_F(ParticleTest, PoolTablesRefuseWhatTheyCannotHold) {
    ParticleSysParm_t* set = LoadSet(kLong);
    // 33 is one above the largest accepted size, as the next test makes a pool of 32. Refused
    // calls take no slot, so the loop below still starts at index 0.
    EXPECT_EQ(ParticlePoolCreate(33, set), -1);
    EXPECT_EQ(ParticlePoolCreate(0, set), -1);
    for (s32 i = 0; i < 4; i++)
        EXPECT_EQ(ParticlePoolCreate(2, set), i);
    EXPECT_EQ(ParticlePoolCreate(1, set), -1); // every slot in use
    EXPECT_EQ(ParticlePoolBorrow(4, 0), nullptr);
    ParticleSysObjT* a = ParticlePoolBorrow(0, 0);
    ParticleSysObjT* b = ParticlePoolBorrow(0, 0);
    ASSERT_TRUE(a && b && a != b);
    EXPECT_EQ(ParticlePoolBorrow(0, 0), nullptr);
    // Returning a system closes the gap: b moves to the front of the list and a goes behind it, so
    // the next borrow finds a again.
    ParticlePoolReturn(a);
    EXPECT_FALSE(a->active);
    EXPECT_EQ(worldPoolMan.pPoolArray[0].psysList[0], b);
    EXPECT_EQ(ParticlePoolBorrow(0, 0), a);
    // Takes back both borrowed systems at once, without a return call for either.
    ParticlePoolResetAll(0);
    EXPECT_EQ(worldPoolMan.pPoolArray[0].numBorrowed, 0);
    EXPECT_EQ(worldPoolMan.pPoolArray[0].numAvailable, 2);
}

TEST_F(ParticleTest, APoolThatCannotMakeAllItsSystemsMakesNone) {
    ParticleSysParm_t* set = LoadSet(kLong);
    ASSERT_EQ(ParticlePoolCreate(32, set), 0);
    // Eight records of the type's forty are left.
    EXPECT_EQ(ParticlePoolCreate(9, set), -1);
    // The failed pool must leave its slot free and give back the records it had taken. Otherwise
    // the pool of eight below, which needs every one left, could not be made.
    EXPECT_EQ(worldPoolMan.pPoolReg[1], 0);
    EXPECT_EQ(ParticlePoolCreate(8, set), 1);
}

TEST_F(ParticleTest, TheListDrawsThroughTheOwnersFunctionAndUpdatesEverySystem) {
    ParticleSysObjT* s = Borrow(std::string(kLong) + "particlesPerSec 60\n");
    ASSERT_NE(s, nullptr);
    ObjListHdr_t* list = ParticleLibGetSysList();
    g_drawn.clear();
    const u32 type = partLibState.ObjTypeID;
    // Each type has two entries in ProcFuncList, update at type x 2 and draw at type x 2 + 1: 6
    // and 7 for type 3.
    EXPECT_EQ(list->ProcFuncList[type * 2 + 1](s, 0), 0);
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0], &s->header);
    list->ProcFuncList[type * 2](s, 1);
    EXPECT_EQ(s->numParticles, 1u);
}

TEST_F(ParticleTest, CustomCallbacksTakeOverEmissionAndUpdateForTheirPool) {
    // Static, because only lambdas without captures convert to plain function pointers, and these
    // can still reach static variables. They outlive a repeated run, hence the clearing.
    static std::vector<f32> gen, upd;
    gen.clear();
    upd.clear();
    // Room for two entries, indices 0 and 1. The system borrowed below comes from pool 0, whose
    // callbacks are set here.
    ParticleLibInitCustomBehavior(2);
    ParticleLibCustomSetGenNewFunc([](ParticleSysObjT*, f32 dt) { gen.push_back(dt); }, 0);
    ParticleLibCustomSetUpdateFunc([](ParticleSysObjT*, f32 dt) { upd.push_back(dt); }, 0);
    ParticleLibCustomSetUpdateFunc([](ParticleSysObjT*, f32) { FAIL(); }, 2); // ignored: past the table
    ParticleSysObjT* s = Borrow(std::string(kLong) + "particlesPerSec 60\n");
    ASSERT_NE(s, nullptr);
    Tick(s, 2);
    EXPECT_EQ(gen, std::vector<f32>{2.0f / 60});
    EXPECT_EQ(upd, std::vector<f32>{2.0f / 60});
    EXPECT_EQ(s->numParticles, 0u);
    ParticleLibShutdownCustomBehavior();
}

// Starts and stops the library itself, since the fixture starts it without a pool heap.
TEST(ParticlePoolHeap, BorrowingTakesParticlesWithBasisVectorsFromThePoolHeap) {
    ParticleSysInitParms p = {};
    p.ObjTypeID = 3;
    p.maxNumSystems = 4;
    p.maxNumPariclesPerSys = 8;
    p.updatesPerSecond = 60;
    p.accGrav = 32.0f;
    p.usePoolHeap = 1;
    p.poolHeapSize = 100;
    p.iMaxNumPools = 2;
    p.orientType = PLIB_SPACE_Y_UP;
    ASSERT_TRUE(ParticleLibInit(&p));
    // The size of 100 is rounded up to a multiple of 16: 7 x 16 = 112.
    EXPECT_EQ(partLibState.poolHeapSize, 112u);
    EXPECT_FLOAT_EQ(partLibState.gravVec.vy, -32.0f);
    const s32 pool = ParticlePoolCreate(1, LoadSet(std::string(kLong) + "particlesPerSec 60\ntexName !\n"));
    ASSERT_EQ(pool, 0);
    // Taken from the pool's list before any borrow, to see the idle state. The pool has one
    // system, so the borrow must give this same one.
    ParticleSysObjT* s = worldPoolMan.pPoolArray[0].psysList[0];
    EXPECT_EQ(s->pArrayMemBlock, nullptr); // idle: no particles
    ASSERT_EQ(ParticlePoolBorrow(0, 0), s);
    ASSERT_NE(s->pArrayMemBlock, nullptr);
    ASSERT_NE(s->pArray[0]->BasisVectors, nullptr);
    ParticleObjUpdate(&s->header, 1);
    ASSERT_EQ(s->numParticles, 1u);
    // A newborn particle has the identity as its basis.
    const Vec3_t* basis = s->pArray[0]->BasisVectors;
    EXPECT_FLOAT_EQ(basis[0].vx, 1.0f);
    EXPECT_FLOAT_EQ(basis[1].vy, 1.0f);
    EXPECT_FLOAT_EQ(basis[2].vz, 1.0f);
    ParticlePoolReturn(s);
    EXPECT_EQ(s->pArrayMemBlock, nullptr);
    EXPECT_EQ(s->pArray[0], nullptr);
    // A file's capacity whose particles the pool heap could never hold makes
    // no pool (nothing is allocated for it).
    EXPECT_EQ(
        ParticlePoolCreate(1, LoadSet(std::string(kLong) + "useParticleLimit 1\nparticleLimit 1000000\n")),
        -1);
    ParticleLibShutdown();
}

} // namespace
