// The particle manager, its custom behaviours and the particle colours over
// the real particle library: "effect.dat" written by mkdisc's particle
// entries, pool sizes from a small 'YSCP' table.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "AnimTexLib.h"
#include "Maths.h"
#include "Matrix.h"
#include "Mem.h"
#include "Object.h"
#include "Resource.h"
#include "Tex.h"
#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "VDbIO.h"
#include "effects/fog.h"
#include "effects/marks.h"
#include "effects/motionblur.h"
#include "effects/senseofspeed.h"
#include "interface/HUDManager.h"
#include "interface/ll2dprims.h"
#include "render/postfx.h"
#include "cars/car.h"
#include "cars/physobj.h"
#include "render/llmotblur.h"
#include "render/senseofspeed.h"
#include "camera/camgame.h"
#include "lltrack/LLTrack.h"
#include "effects/particlesys.h"
#include "eventqueue/eventqueue.h"
#include "gx.h"
#include "race/eventhandlers.h"
#include "render/marks.h"
#include "gametime/gametime.h"
#include "mathbasic/random.h"
#include "mkdisclib.h"
#include "resourceman/resourceman.h"
#include "terflib.h"
#include "vdbimage.h"

namespace fs = std::filesystem;

namespace {

constexpr u32 kDb = 0x626D6467; // "bdmg"

// Kinds 0-3 for one player (2, 3, 1, 4 systems) and for four (1 each); rows
// past the kinds named here leave the other kinds without a pool. Two
// players get one system of every kind.
std::string EveryKindForTwo() {
    // A row reads players, systems, kind, following the column order of 'YSCP'; k = 5 gives "row 2
    // 1 5".
    std::string rows;
    for (u32 k = 0; k < PARTICLETYPE_TOTAL; k++)
        rows += "  row 2 1 " + std::to_string(k) + "\n";
    return rows;
}
// Columns stand in alphabetical order, so a row is read against that list and not in a natural
// order. The first 'GOFT' row, 40 7 30 1.0 1 20 1500.0 300.0, is track 7 with fog on, red 20, end
// 1500 and start 300, the values the fog test expects. New rows for two players belong in
// EveryKindForTwo.
const std::string kSchema = R"(table 'YSCP' rows 64
  column 'LPMN' uint 32
  column 'RAPN' uint 32
  column 'YTRP' int 32
  row 1 2 0
  row 1 3 1
  row 1 1 2
  row 1 4 3
  row 4 1 0
  row 4 1 1
  row 4 1 2
  row 4 1 3
)" + EveryKindForTwo() + R"(table 'GOFT' rows 4
  column 'BCGF' uint 8
  column 'DIRT' uint 16
  column 'GCGF' uint 8
  column 'NDGF' float
  column 'NEGF' uint 8
  column 'RCGF' uint 8
  column 'ZEGF' float
  column 'ZSGF' float
  row 40 7 30 1.0 1 20 1500.0 300.0
  row 0 3 0 1.0 0 0 1.0 0.0
table 'KCRT' rows 4
  column 'DIRT' uint 16
  column 'MIHS' uint 8
  row 3 1
  row 4 0
table 'FNIG' rows 1
  column 'DIRT' uint 16
  row 3
)";

// Kept outside SetUp because TearDown needs the same path to remove the directory.
std::string s_root;
std::vector<u8> s_image;

// Brings up the libraries once for the whole program, so the tests share one set of them, one
// database and one open effect file. What a test changes in their globals stays changed for the
// tests after it unless it is put back.
class EffectsEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        // The process id keeps two runs at the same time out of each other's directory.
        s_root = (fs::temp_directory_path() / ("effects_tests." + std::to_string(getpid()))).string();
        fs::create_directories(s_root);
        // Each of the 110 entries first gets four zero bytes, so that every number up to 109
        // exists. The particle entries are then added over this list, before the file is built.
        std::vector<terf::Entry> entries(110);
        std::string err;
        for (u32 i = 0; i < entries.size(); i++)
            ASSERT_TRUE(
                terf::MakeEntry("e" + std::to_string(i), std::vector<u8>(4, 0), 0, &entries[i], &err));
        ASSERT_TRUE(mkdisc::AddEffectParticleEntries(&entries, &err)) << err;
        std::vector<u8> file;
        ASSERT_TRUE(terf::Build(entries, terf::PackOptions{}, &file, &err)) << err;
        ASSERT_TRUE(terf::WriteFile(s_root + "/effect.dat", file));
        ASSERT_TRUE(terf::HostInit(s_root));
        ASSERT_EQ(MathInit(), 0u);
        ASSERT_EQ(MatInit(3), 0u);
        ASSERT_EQ(MatNewStack(1, 16), 0u);
        MatSetStack(1);
        ASSERT_EQ(ObjInit(10), 0u);
        const u32 t = TexInit(MEM_HEAP_HI, 1, 1);
        // An already active texture library is accepted too, since either result leaves it usable.
        ASSERT_TRUE(t == 0 || t == TEX_ERR_ACTIVE);
        static AnimTexInitParms parms = {40, 0, 0};
        AnimTexLibInit(&parms);
        MemHeapDef_t heap{};
        VDbExtInit(&heap);
        VDbInitParms_t vp;
        VDbSetDefaultInitParms(&vp);
        ASSERT_EQ(VDbInit(&vp), VDB_ERROR_NONE);
        ASSERT_EQ(VDbSQLInit(5, 1270, 400, 30, 150), VDB_ERROR_NONE);
        ASSERT_EQ(VDbCreate(kDb, 65536), VDB_ERROR_NONE);
        ASSERT_EQ(VDbTblDefaultDbPush(kDb, nullptr, nullptr), VDB_ERROR_NONE);
        vdbtool::Database desc;
        ASSERT_TRUE(vdbtool::ParseText(kSchema, &desc, &err)) << err;
        ASSERT_TRUE(vdbtool::BuildImage(desc, &s_image, &err)) << err;
        ASSERT_EQ(VDbExtLoadFromMemory(kDb, s_image.data(), u32(s_image.size()), VDB_LOADTYPE_REPLACE),
                  VDB_ERROR_NONE);
        // The resource manager is emptied before the open, and the pointer is checked here so that
        // a file that did not open stops the setup instead of failing later in a test.
        ResManClear();
        ResManOpenResource(RESFILE_EFFECT);
        ASSERT_NE(ResManGetResource(RESFILE_EFFECT), nullptr);
    }
    // Shuts down in the exact reverse of SetUp, starting with the resource file that was opened
    // last.
    void TearDown() override {
        ResManCloseResource(RESFILE_EFFECT);
        VDbSQLShutdown();
        VDbShutdown();
        VDbExtShutdown();
        AnimTexLibShutdown();
        TexShutdown();
        ObjShutdown();
        MatShutdown();
        MathShutdown();
        // With an error code remove_all does not throw, so a directory that cannot be removed does
        // not fail the run.
        std::error_code ec;
        fs::remove_all(s_root, ec);
    }
};
// Registered during static initialization, before main runs the tests. The test framework takes
// ownership of the object and deletes it.
testing::Environment* const s_env = testing::AddGlobalTestEnvironment(new EffectsEnvironment);

Mat_t Unit() {
    Mat_t m;
    MatMakeUnitMatrix(&m);
    return m;
}
// The matrix has three rows of four, so the translation sits in elements 3, 7 and 11, the last of
// each row.
Mat_t At(f32 x, f32 y, f32 z) {
    Mat_t m = Unit();
    m.m[3] = x;
    m.m[7] = y;
    m.m[11] = z;
    return m;
}

// Each test starts the manager itself with the player count it needs, since that count picks the
// pool sizes; TearDown stops it again.
class ParticleManager : public testing::Test {
  protected:
    void Start(u32 players) {
        ParticlesInit(players);
        FlameTrailInit();
        ASSERT_TRUE(ParticleIsInit());
    }
    // Some tests shut the manager down themselves, and this then runs once more, so both shutdowns
    // have to accept a second call. The time scale is put back because one test leaves it at 0.
    void TearDown() override {
        FlameTrailShutdown();
        ParticlesShutdown();
        GameTime_fTimeScale = 1.0f;
    }
    // The cast lets tests pass numbers that are no valid kind. The 0 after the matrices is the
    // count of extra collision planes, and parent says whether the system follows world.
    ParticleSysObjT* Add(s32 kind, Mat_t* world = nullptr, Mat_t* local = nullptr, u8 parent = 1) {
        Particles_parm_t p = {ParticleTypeE(kind), world, local, 0, nullptr, nullptr, nullptr};
        return ParticleAdd(&p, 1, parent);
    }
};

// ---------------------------------------------------------------- manager

TEST_F(ParticleManager, PoolsAreSizedPerPlayerCountAndAFullPoolRefusesUntilOneReturns) {
    const struct {
        u32 players;
        s32 kind;
        u32 size;
    } cases[] = {{1, 0, 2}, {1, 1, 3}, {1, 3, 4}, {4, 0, 1}, {4, 3, 1}};
    // One player has 2 + 3 + 1 + 4 = 10 systems over the four kinds, four players have 4 times 1 =
    // 4.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.players << " players, kind " << c.kind);
        Start(c.players);
        EXPECT_EQ(_Particles_SysCache.uNumSys, c.players == 1 ? 10u : 4u);
        std::vector<ParticleSysObjT*> got;
        for (u32 i = 0; i < c.size; i++) {
            got.push_back(Add(c.kind));
            ASSERT_NE(got.back(), nullptr);
        }
        EXPECT_EQ(Add(c.kind), nullptr);
        ParticleDel(got[0]);
        // If a second delete returned the system again, the pool would have two to lend and the
        // last Add below would succeed.
        ParticleDel(got[0]); // no longer active: nothing
        EXPECT_NE(Add(c.kind), nullptr);
        EXPECT_EQ(Add(c.kind), nullptr);
        // Called by hand so that the next case can start with another player count.
        TearDown();
    }
}

TEST_F(ParticleManager, KindsWithoutAPoolOrOutsideTheTableGetNothing) {
    Start(1);
    // Kind 4 has no row for one player, while -1 and 1000 must be refused before they are used as
    // an index.
    for (s32 kind : {4, 49, 50, -1, 1000}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(Add(kind), nullptr);
    }
    ParticlesResetAllDefault(); // skips kinds without a pool
    ParticlesShutdown();
    // After a shutdown even kind 0, which had a pool, is refused.
    EXPECT_EQ(Add(0), nullptr);
}

TEST_F(ParticleManager, SetsTakeTheirAnimatedTextureFromTheFile) {
    Start(1);
    ParticleSysObjT* s = Add(PARTICLETYPE_ENGINE_FLAMES);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->pAnimDat, nullptr);
    EXPECT_STREQ(s->pAnimDat->name, "flame");
    EXPECT_EQ(s->useTexture, 1);
}

// Three ways to place a system: with nothing, with a world matrix, and with a world and a local
// one. The world position is stored as given, and only the local offset is turned, (x, y, z)
// becoming (x, z, -y).
TEST_F(ParticleManager, PlacementFromZUpCallersAndParents) {
    Start(1);
    Mat_t world = At(10, 20, 30);
    Mat_t local = At(1, 2, 3);
    const struct {
        Mat_t* world;
        Mat_t* local;
        u8 spread;
        Vec3_t last, localT; // the emitter's last position; the local transform's translation
    } cases[] = {
        {nullptr, nullptr, 0, {0, 0, 0}, {0, 0, 0}},
        {&world, nullptr, 1, {10, 20, 30}, {0, 0, 0}},
        // Z-up (1, 2, 3) is Y-up (1, 3, -2) once turned into the library's space.
        {&world, &local, 1, {10, 20, 30}, {1, 3, -2}},
    };
    for (const auto& c : cases) {
        ParticleSysObjT* s = Add(PARTICLETYPE_ENGINE_SMOKE, c.world, c.local);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->bSpreadEmission, c.spread);
        EXPECT_EQ(s->pParentXform, c.world);
        // The local transform is in use even when the caller passes none; only its translation is
        // then zero.
        EXPECT_EQ(s->useLocalXform, 1);
        EXPECT_NEAR(s->LastEmitterPos.vx, c.last.vx, 1e-4f);
        EXPECT_NEAR(s->LastEmitterPos.vz, c.last.vz, 1e-4f);
        EXPECT_NEAR(s->localXform.m[3], c.localT.vx, 1e-4f);
        EXPECT_NEAR(s->localXform.m[7], c.localT.vy, 1e-4f);
        EXPECT_NEAR(s->localXform.m[11], c.localT.vz, 1e-4f);
        // Returned after each case, so that the pool of two does not run out.
        ParticleDel(s);
    }
}

TEST_F(ParticleManager, ALineSegmentEmitterIsNeverSpread) {
    Start(1);
    Mat_t world = At(5, 5, 5);
    ParticleSysObjT* s = Add(PARTICLETYPE_TIRESMOKECORE, &world);
    ASSERT_NE(s, nullptr);
    ParticleDel(s);
    // The record is pool memory and stays readable and writable after the delete. The type is
    // changed in it and in the pool's definition, so the next Add meets a line segment from either
    // source. A world matrix alone would give a spread of 1, as the placement test shows, so a 0
    // comes from the type.
    s->emitterType = PET_LINESEG; // the pool's set keeps its own type: change the record the pool lends
    ParticlePoolT& pool = worldPoolMan.pPoolArray[s->poolID];
    pool.poolParm.SysDef.emitterType = PET_LINESEG;
    ParticleSysObjT* t = Add(PARTICLETYPE_TIRESMOKECORE, &world);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->bSpreadEmission, 0);
}

TEST_F(ParticleManager, CollisionPlanesFollowTheParentOrStayPut) {
    Start(1);
    // The plane is written into the pool of kind 0, and the test relies on
    // PARTICLETYPE_ENGINE_SMOKE drawing from that pool.
    ParticlePoolT& pool = worldPoolMan.pPoolArray[_PartPools[0]];
    pool.poolParm.SysDef.collisionType = PCOL_PLANE;
    pool.poolParm.SysDef.collisionData.plane.planeNorm = {0, 1, 0};
    pool.poolParm.SysDef.collisionData.plane.planePoint = {0, 2, 0};
    Mat_t world = At(0, 0, 7);
    const struct {
        u8 parent;
        f32 pointY, pointZ; // the refreshed plane point, Y-up
    } cases[] = {{0, 0, 2}, {1, 0, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.parent));
        Vec4_t ext[2] = {{0, 0, 1, 4}, {1, 0, 0, 2}};
        Particles_parm_t p = {PARTICLETYPE_ENGINE_SMOKE, &world, nullptr, 2, ext, nullptr, nullptr};
        ParticleSysObjT* s = ParticleAdd(&p, 1, c.parent);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->numExtColNodes, 2);
        // The set's Y-up plane turned a quarter about X: normal (0, 0, 1), point (0, 0, 2).
        EXPECT_NEAR(_Particles_pColPlaneArray[s->poolID].Normal.vz, 1.0f, 1e-5f);
        // The system's own plane is refreshed during an update, so its point is checked only after
        // one.
        ParticlesUpdateAll(1);
        EXPECT_NEAR(s->collisionData.plane.planePoint.vy, c.pointY, 1e-4f);
        EXPECT_NEAR(s->collisionData.plane.planePoint.vz, c.pointZ, 1e-4f);
        ParticleDel(s);
    }
}

TEST_F(ParticleManager, UpdatesFollowTheTimeScaleAndListWhatRan) {
    Start(1);
    const struct {
        f32 scale;
        u16 ups;
    } cases[] = {{1.0f, 60}, {0.5f, 120}, {0.0f, u16(u32(60.0f / 0.0001f))}};
    for (const auto& c : cases) {
        GameTime_fTimeScale = c.scale;
        ParticlesUpdateAll(1);
        EXPECT_EQ(ParticleLibGetUpdatesPerSec(), c.ups) << c.scale;
    }
    // The loop leaves the scale at 0, so the rest of this test also shows that active systems are
    // listed while time stands still.
    EXPECT_EQ(_Particles_SysCache.uNumActive, 0);
    ParticleSysObjT* a = Add(0);
    ParticleSysObjT* b = Add(1);
    ParticlesUpdateAll(1);
    ASSERT_EQ(_Particles_SysCache.uNumActive, 2);
    // The order within the list is not promised, so either one is accepted.
    EXPECT_TRUE((_Particles_SysCache.pList[0] == a && _Particles_SysCache.pList[1] == b) ||
                (_Particles_SysCache.pList[0] == b && _Particles_SysCache.pList[1] == a));
    ParticlesResetAllDefault();
    ParticlesUpdateAll(1);
    EXPECT_EQ(_Particles_SysCache.uNumActive, 0);
    // Kind 0 has two systems for one player, so two successful adds show that the reset gave back
    // the one lent above.
    EXPECT_NE(Add(0), nullptr);
    EXPECT_NE(Add(0), nullptr);
}

TEST_F(ParticleManager, AutoDeleteLetsASystemDieOut) {
    Start(1);
    Mat_t world = At(0, 0, 0);
    ParticleSysObjT* s = Add(PARTICLETYPE_ENGINE_SMOKE, &world);
    ASSERT_NE(s, nullptr);
    // At normal time scale an update is a sixtieth of a second; ten of them are enough to get some
    // particles out.
    for (int i = 0; i < 10; i++)
        ParticlesUpdateAll(1);
    EXPECT_GT(s->numParticles, 0u);
    ParticleAutoDelZeroEmit(s);
    // The loop allows ten seconds of updates but ends as soon as the system goes inactive, so a
    // system that never dies fails the check below instead of hanging the test.
    for (int i = 0; i < 600 && s->active; i++)
        ParticlesUpdateAll(1);
    EXPECT_EQ(s->active, 0);
}

// The sample's sets as the race starts them. Contact sparks run until the
// contact ends (the car deletes them then; a set that ended by itself would
// leave the car holding a system lent on to another) and carry a factor of
// the car's velocity, so they keep up with it. Boost flames, started on a
// rear tyre of a car facing +Y, stream back and up from it.
TEST_F(ParticleManager, SampleContactSparksLastAndBoostFlamesStreamBack) {
    // Two players, because that count has a system for every kind. There is only one of each.
    Start(2);
    for (const s32 kind : {PARTICLETYPE_CAR_COLLISION_SPARKS, PARTICLETYPE_COLLISION_CAR_TO_CAR}) {
        SCOPED_TRACE(kind);
        Mat_t at = At(1, 2, 3);
        ParticleSysObjT* s = Add(kind, nullptr, &at, 0);
        ASSERT_NE(s, nullptr);
        // Two seconds of updates, after which a set with a short life of its own would have ended.
        for (int i = 0; i < 120; i++)
            ParticlesUpdateAll(1);
        EXPECT_EQ(s->active, 1);
        EXPECT_GT(s->particlesPerSec, 0.0f);
        EXPECT_GT(s->numParticles, 0u);
        EXPECT_GT(s->motionBlurLength, 0.0f);
        ParticleDel(s);
    }
    Mat_t car = Unit();
    Mat_t tyre = At(2, -3.96f, 0);
    ParticleSysObjT* s = Add(PARTICLETYPE_BOOST, &car, &tyre, 1);
    ASSERT_NE(s, nullptr);
    s->bSpreadEmission = 0; // as the boost handler sets it
    for (int i = 0; i < 5; i++)
        ParticlesUpdateAll(1);
    ASSERT_GT(s->numParticles, 0u);
    // The car stands at the origin unturned, so positions can be compared with the tyre's
    // directly: behind means y at or below -3.96, up means z at or above 0, and x may stray 1 foot
    // from 2.
    for (u32 i = 0; i < s->numParticles; i++) {
        const Vec3_t& p = s->pArray[i]->pos[1];
        // The newest particle still sits on the tyre.
        EXPECT_LE(p.vy, -3.96f + 1e-4f) << i;
        EXPECT_GE(p.vz, 0.0f) << i;
        EXPECT_NEAR(p.vx, 2.0f, 1.0f) << i;
    }
}

// An effect that ends its emission outlives the entity it was started on:
// drawn in the owner's space (not following) or emitting from it
// (following), it keeps the owner's last pose once the owner is gone and
// never reads the freed matrix. A system lent again starts clean.
TEST_F(ParticleManager, SystemsOutliveTheirOwnerAtItsLastPose) {
    // ParticlesDrawAll issues graphics calls, so GX needs a FIFO buffer before the first draw. The
    // vector is declared first and outlives every draw in the test.
    std::vector<u8> fifo(64 * 1024);
    GXInit(fifo.data(), u32(fifo.size()));
    Start(1);
    for (u8 follows : {0, 1}) {
        SCOPED_TRACE(int(follows));
        // Allocated on the heap so that it can really be freed while the system still runs.
        auto* owner = new Mat_t(At(10, 20, 30));
        ParticleSysObjT* s = Add(PARTICLETYPE_ENGINE_SMOKE, owner, nullptr, follows);
        // A second system on the same owner, returned to its pool at once. It shows that systems
        // no longer in use also let go of the owner's matrix.
        ParticleSysObjT* idle = Add(PARTICLETYPE_ENGINE_SMOKE, owner, nullptr, follows);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(idle, nullptr);
        ParticleDel(idle);
        for (int i = 0; i < 10; i++)
            ParticlesUpdateAll(1);
        ASSERT_GT(s->numParticles, 0u);
        // Moved after the last update, so the 50 checked below can only come from the pose at the
        // moment ParticlesOwnerGone is called, not from an earlier update.
        owner->m[3] = 50.0f;
        ParticlesOwnerGone(owner);
        // Kept only to compare addresses after the delete; it is not read through.
        const Mat_t* gone = owner;
        delete owner;
        for (int i = 0; i < 5; i++) {
            ParticlesUpdateAll(1);
            ParticlesDrawAll(1);
        }
        // The system must still have a parent matrix, but one other than the freed one, holding
        // the copied pose.
        ASSERT_NE(s->pParentXform, nullptr);
        ASSERT_NE(s->pParentXform, gone);
        EXPECT_EQ(s->pParentXform->m[3], 50.0f);
        EXPECT_EQ(s->pParentXform->m[7], 20.0f);
        // Whether the system follows its parent is unchanged by the loss of the owner.
        EXPECT_EQ(s->hasParentXform, follows);
        EXPECT_EQ(idle->pParentXform, nullptr);
        ParticlesResetAllDefault();
        // After the reset a system lent without a world matrix must not show the pose kept for the
        // old owner.
        ParticleSysObjT* again = Add(PARTICLETYPE_ENGINE_SMOKE);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->pParentXform, nullptr);
        ParticleDel(again);
    }
    ParticlesOwnerGone(nullptr); // nothing
}

// A car freed while the manager runs on (the flow leaving the race for the
// next one): its systems, even one its throttle drove and nothing else would
// stop, keep its last pose, die out and go back to their pools; the flame
// trail lets go of it.
TEST_F(ParticleManager, AFreedCarsSystemsDieOutAtItsLastPose) {
    std::vector<u8> fifo(64 * 1024);
    GXInit(fifo.data(), u32(fifo.size()));
    Start(1);
    for (u8 follows : {0, 1}) {
        SCOPED_TRACE(int(follows));
        Car_t car{};
        car.pPhysObj = new PhysObj_t{};
        car.pPhysObj->OrientPos = At(10, 20, 30);
        ParticleSysObjT* s = Add(PARTICLETYPE_ENGINE_SMOKE, &car.pPhysObj->OrientPos, nullptr, follows);
        ASSERT_NE(s, nullptr);
        // Throttle control is set by hand with a steady rate, so emission would go on if losing
        // the car did not end it.
        s->controllerType = PCT_EXT_VEHICLE_THROTTLE;
        s->particlesPerSec = 30.0f;
        _FlameTrail_aCars[0].pCar = &car; // the car that burns
        for (int i = 0; i < 10; i++)
            ParticlesUpdateAll(1);
        // Called while the physics object still exists, because the last pose is read from it. The
        // delete has to come after.
        ParticlesCarGone(&car);
        delete car.pPhysObj;
        car.pPhysObj = nullptr;
        EXPECT_EQ(_FlameTrail_aCars[0].pCar, nullptr);
        // Up to twenty seconds of updates and draws. Both go on after the matrix is freed, so a
        // stale use of it would happen here.
        for (int i = 0; i < 1200 && s->active; i++) {
            ParticlesUpdateAll(1);
            ParticlesDrawAll(1);
        }
        EXPECT_EQ(s->active, 0);
    }
    ParticlesCarGone(nullptr); // nothing
}

// ---------------------------------------------------------------- custom behaviours

class Behaviours : public ParticleManager {
  protected:
    // Replaces an explicit Start in every test below; the shutdown is inherited.
    void SetUp() override { Start(1); }
    // A distance emitter following `world`, primed where it stands.
    ParticleSysObjT* Dist(Mat_t* world, f32 density, f32 minSpeed, u32 limit = 0, u8 flags = 0) {
        ParticleSysObjT* s = Add(PARTICLETYPE_TIRESMOKECLOUD, world);
        if (!s) return nullptr;
        s->particlesPerSec = density;
        s->minSpeed = minSpeed;
        s->uUserFlags = flags;
        if (limit) {
            s->useParticleLimit = 1;
            s->particleLimit = limit;
        }
        ParticlesInitDistEmit(s);
        return s;
    }
};

TEST_F(Behaviours, DistanceEmissionLaysParticlesAtItsSpacing) {
    const struct {
        f32 move; // in spacings, one tick
        u32 laid;
    } cases[] = {{0.5f, 0}, {1.0f, 1}, {2.5f, 3}};
    // Particles are laid from the new position backwards, one spacing apart, and the starting
    // point itself gets none. A move of 2.5 gives three, at 2.5, 1.5 and 0.5; a move of 1.0 gives
    // one, at 1.0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.move);
        Mat_t world = At(0, 0, 0);
        ParticleSysObjT* s = Dist(&world, 2.7f, -1.0f); // spacing 1 ft
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->emitterSpeed, 2.7f);
        world.m[3] = c.move;
        _ParticlesDistEmitGenNew(s, 1.0f / 60.0f);
        ASSERT_EQ(s->numParticles, c.laid);
        for (u32 i = 0; i < c.laid; i++)
            EXPECT_NEAR(s->pArray[i]->pos[1].vx, c.move - f32(i), 1e-4f);
        // The last position moves on even when the step was too short to lay a particle.
        EXPECT_NEAR(s->LastEmitterPos.vx, c.move, 1e-5f);
        ParticleDel(s);
    }
}

// An emitter speed of 0 is the stopped state and 2.7 the running one. Moving too slowly stops an
// emitter only once it is old enough, somewhere between 0.5 and 1.5 seconds, and a negative
// minimum speed turns that stop off. Being full stops it too, unless it recycles.
TEST_F(Behaviours, ASlowOrFullDistanceEmitterStopsOrRecycles) {
    const struct {
        const char* what;
        f32 minSpeed;
        f32 age;
        u32 limit;
        u8 flags;
        f32 move;
        f32 speedAfter; // emitterSpeed after the tick
        // Recycling frees ten particles at once. With a limit of 12, a move of 20 spacings fills
        // it, and 12 - 10 leaves 2; with a limit of 4 all four go and 0 are left.
        u32 left;
    } cases[] = {
        {"slow and young", 0.5f, 0.5f, 0, 0, 0.1f, 2.7f, 0},
        {"slow and old", 0.5f, 1.5f, 0, 0, 0.1f, 0.0f, 0},
        {"no stops", -1.0f, 1.5f, 0, 0, 0.1f, 2.7f, 0},
        {"full", 0.0f, 0.0f, 4, 0, 8.0f, 0.0f, 4},
        {"full, recycling", 0.0f, 0.0f, 12, PSYS_FLAG_EXPIRE_OLD, 20.0f, 2.7f, 2},
        // A limit below 10 frees only what it holds.
        {"small, recycling", -1.0f, 0.0f, 4, PSYS_FLAG_EXPIRE_OLD, 8.0f, 2.7f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Mat_t world = At(0, 0, 0);
        ParticleSysObjT* s = Dist(&world, 2.7f, c.minSpeed, c.limit, c.flags);
        ASSERT_NE(s, nullptr);
        // The age is written directly, so the case needs no second and a half of updates first.
        s->fAgeTime = c.age;
        world.m[3] = c.move;
        _ParticlesDistEmitGenNew(s, 1.0f / 60.0f);
        EXPECT_EQ(s->emitterSpeed, c.speedAfter);
        EXPECT_EQ(s->numParticles, c.left);
        ParticleDel(s);
    }
}

// This behaviour reads general fields in its own way: maxSpeed is the size limit, maxPPS the
// growth budget past that limit, and minPPS how strongly a particle at the limit ages.
TEST_F(Behaviours, GrowthStopsAtTheLimitApartFromTheBudget) {
    const struct {
        f32 budget;
        f32 stunt;
        f32 sizeAfter; // of a particle at the limit
        bool faster;
    } cases[] = {{0.0f, 0.0f, 4.0f, false}, {2.0f, 0.0f, 4.5f, false}, {0.0f, 1000.0f, 4.0f, true}};
    for (const auto& c : cases) {
        Mat_t world = At(0, 0, 0);
        ParticleSysObjT* s = Dist(&world, 2.7f, -1.0f);
        ASSERT_NE(s, nullptr);
        // At one foot of spacing, a 20 foot move lays at least 20 particles to pick from.
        world.m[3] = 20.0f;
        _ParticlesDistEmitGenNew(s, 1.0f / 60.0f);
        ASSERT_GE(s->numParticles, 20u);
        s->maxSpeed = 4.0f;
        s->maxPPS = c.budget;
        s->minPPS = c.stunt;
        // A growth of 30 per second is 0.5 in one tick. At the limit of 4.0 a particle stays at
        // 4.0 without a budget and reaches 4.5 with one.
        s->diffusionGrowth = 30.0f;
        s->emitterSpeed = 0.0f;
        // Particles are laid from the emitter backwards, so the last in the array is the one
        // furthest behind.
        Particle* p = s->pArray[s->numParticles - 1];
        p->size = p->diffuseScale = 4.0f;
        p->fAgeTime = 0.0f;
        _ParticlesGrowthStuntUpdate(s, 1.0f / 60.0f);
        EXPECT_NEAR(p->size, c.sizeAfter, 1e-4f);
        // A tick adds a sixtieth of a second to the age; with the stunt factor set, a particle at
        // its limit has to gain more than that and so ends sooner.
        if (c.faster)
            EXPECT_GT(p->fAgeTime, 1.0f / 60.0f);
        else
            EXPECT_NEAR(p->fAgeTime, 1.0f / 60.0f, 1e-6f);
        ParticleDel(s);
    }
}

// For flames, minSpeed is the trail setting going in, while maxPPS and minPPS are results that the
// generator writes back. With the setting at 8, going from 0.2 to 1.0 feet per tick shortens the
// trail from 6.0 to 5.5.
TEST_F(Behaviours, FlamesTrailShorterAndThinnerTheFasterTheCarGoes) {
    const struct {
        f32 move; // ft per tick
        f32 trail;
        f32 maxPPS, minPPS, sizeMinFactor;
        bool jitter;
    } cases[] = {{0.2f, 8.0f, 6.0f, 1.0f, 1.0f, false},
                 {1.0f, 8.0f, 5.5f, 1.5f, 1.0f, true},
                 {3.0f, 20.0f, 12.5f, 4.5f, 0.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.move);
        Mat_t world = At(0, 0, 0);
        ParticleSysObjT* s = Add(PARTICLETYPE_ENGINE_FLAMES, &world);
        ASSERT_NE(s, nullptr);
        // Records the starting position before world moves, so that the generator sees the
        // distance covered in this tick.
        ParticlesInitEmitPos(s);
        s->minSpeed = c.trail;
        // A base of 1 with no random range makes each particle's size equal to the size factor
        // under test.
        s->sizeBase = 1.0f;
        s->sizeRange = 0.0f;
        world.m[3] = c.move;
        _ParticlesFlamesGenNew(s, 1.0f / 60.0f);
        EXPECT_NEAR(s->maxPPS, c.maxPPS, 1e-4f);
        EXPECT_NEAR(s->minPPS, c.minPPS, 1e-4f);
        ASSERT_GT(s->numParticles, 0u);
        bool off = false;
        for (u32 i = 0; i < s->numParticles; i++) {
            const Particle* p = s->pArray[i];
            EXPECT_NEAR(p->size, c.sizeMinFactor, 1e-4f);
            // Set when a particle lies off the line in z or more than 0.2 feet from the emitter in
            // x. The slowest case moves just 0.2 feet, so its unscattered particles stay within
            // that bound.
            off |= std::fabs(p->pos[1].vz) > 1e-4f || std::fabs(p->pos[1].vx - c.move) > 0.2f + 1e-4f;
            // In the two faster cases new flames start at the end of their fade-in and so show at
            // full strength at once.
            if (c.move > 0.3f) {
                EXPECT_EQ(p->percentLife, s->fadeIn);
            }
        }
        EXPECT_EQ(off, c.jitter);
        ParticleDel(s);
    }
}

TEST_F(Behaviours, FlamesPastTheTrailGoOutAndTheRestCloseUp) {
    Mat_t world = At(0, 0, 0);
    ParticleSysObjT* s = Add(PARTICLETYPE_ENGINE_FLAMES, &world);
    ASSERT_NE(s, nullptr);
    ParticlesInitEmitPos(s);
    // 240 per second is 4 in one tick, enough for one to be removed from the middle with others on
    // both sides.
    s->particlesPerSec = 240.0f;
    _ParticlesFlamesGenNew(s, 1.0f / 60.0f);
    ASSERT_GE(s->numParticles, 4u);
    const u32 n = s->numParticles;
    // Sets a 6 foot trail, which the particle moved to 100 feet below is far beyond.
    s->maxPPS = 6.0f;
    // Without velocity, and with collisions off, distance is the one reason left for a flame to go
    // out.
    for (u32 i = 0; i < n; i++)
        s->pArray[i]->vel = {0, 0, 0};
    Particle* far = s->pArray[1];
    far->pos[1] = {0, 100, 0};
    s->collisionType = PCOL_NONE;
    _ParticlesFlamesUpdate(s, 1.0f / 60.0f);
    EXPECT_EQ(s->numParticles, n - 1);
    // The removed particle ends up in the slot just past the live ones, so the first n - 1 slots
    // hold active particles with no gap.
    EXPECT_EQ(s->pArray[n - 1], far);
    for (u32 i = 0; i + 1 < n; i++)
        EXPECT_EQ(s->pArray[i]->active, 1);
}

// ---------------------------------------------------------------- colours

TEST(ParticleColour, FadesOnAlphaOrColourAndTheSmoothRamp) {
    ParticleSysObjT s = {};
    s.color = {1.0f, 1.0f, 1.0f, 1.0f};
    s.useFade = 1;
    s.fadeIn = 0.2f;
    s.fadeOut = 0.8f;
    const struct {
        PBlendTypeT blend;
        f32 life;
        u8 rgb, a;
    } cases[] = {{PBT_ALPHA, 0.1f, 255, 127},   {PBT_ALPHA, 0.5f, 255, 255}, {PBT_ALPHA, 0.9f, 255, 127},
                 {PBT_BLEND, 0.1f, 127, 255},   {PBT_BLEND, 0.5f, 255, 255}, {PBT_BLEND, 0.9f, 127, 255},
                 {PBT_ADDITIVE, 0.9f, 255, 127}};
    for (const auto& c : cases) {
        s.blendType = c.blend;
        Particle p = {};
        p.percentLife = c.life;
        const GXColor col = LLParticlesColor(&s, &p, nullptr);
        EXPECT_NEAR(col.r, c.rgb, 1) << c.blend << " " << c.life;
        EXPECT_NEAR(col.a, c.a, 1) << c.blend << " " << c.life;
    }
    // A fade-out from 1.0 would divide by zero: none then.
    s.blendType = PBT_ALPHA;
    s.fadeOut = 1.0f;
    Particle end = {};
    end.percentLife = 1.0f;
    EXPECT_EQ(LLParticlesColor(&s, &end, nullptr).a, 255);
    // Three smooth colours at half life: a quarter, a half and a quarter.
    s.useFade = 0;
    const Vec3_t ramp[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Particle half = {};
    half.percentLife = 0.5f;
    // Passing a ramp selects the smooth blend. The weights 0.25, 0.5 and 0.25 times 255 are 63.75,
    // 127.5 and 63.75, and the conversion to a byte cuts off the fraction.
    const GXColor m = LLParticlesColor(&s, &half, ramp);
    EXPECT_EQ(m.r, 63);
    EXPECT_EQ(m.g, 127);
    EXPECT_EQ(m.b, 63);
}

TEST(ParticleColour, OtherRampsKeepTheirSegmentForTheNextSearch) {
    ColorRampParmT parm = {};
    parm.numColors = 3;
    parm.interpType = COLOR_INTERP_LINEAR;
    parm.colorArray[0] = {0.0f, {0, 0, 0}};
    parm.colorArray[1] = {0.5f, {1, 1, 1}};
    parm.colorArray[2] = {1.0f, {0, 0, 0}};
    static ColorRampT ramp;
    ColorRampInitParms(&ramp, &parm);
    ParticleSysObjT s = {};
    s.useColorRamp = 1;
    s.pColorRamp = &ramp;
    // The system's own colour is black, so any brightness in the result comes from the ramp.
    s.color = {0, 0, 0, 1};
    Particle p = {};
    // 0.75 is midway between white at 0.5 and black at 1.0, which gives a grey of 127.
    p.percentLife = 0.75f;
    Vec3_t want;
    // The expected segment is searched from 0, the same start the new particle has in uColorIndex.
    const u32 segment = ColorRampEval(&ramp, 0.75f, &want, 0);
    const GXColor c = LLParticlesColor(&s, &p, nullptr);
    EXPECT_NEAR(c.r, 127, 1);
    EXPECT_EQ(p.uColorIndex, segment);
    // The particle's index starts at 0, so a segment of 0 would match even if nothing had been
    // stored.
    EXPECT_NE(segment, 0u);
}

// ---------------------------------------------------------------- marks

s32 s_racers = 12;

// Builds an event the way the queue delivers one, with the payload directly behind the header. The
// handler gets only the header's address, so the two must stay together in this order.
void Skid(s8 car, s8 tire, s8 skidding) {
    struct {
        _TorvikEvent_t e;
        RaceEventSkidMark_t p;
    } ev = {{3, u16(sizeof(RaceEventSkidMark_t)), 0, -1, 0}, {car, tire, skidding, 0}};
    HandleRaceEventSkid(&ev.e);
}

// Each car has four bits and each word eight cars: the word is car / 8 and the bit is 4 * (car %
// 8) + tyre. Car 7, tyre 2 is bit 30 of word 0, and car 9, tyre 1 is bit 5 of word 1. Bits add up
// from case to case, so the order of the rows matters.
TEST(Marks, SkidEventsSwitchOneTyreBitEach) {
    SkidClearSkids();
    const struct {
        s8 car, tire, skidding;
        u32 word, bits; // the word's bits after the event
    } cases[] = {
        {0, 0, 1, 0, 0x1},         {0, 3, 1, 0, 0x9},        {0, 0, 0, 0, 0x8}, {7, 2, 1, 0, 0x40000008},
        {9, 1, 1, 1, 0x20},        {2, 4, 1, 0, 0x40000008}, // a tyre past 3 would be car 3's: nothing
        {2, -1, 1, 0, 0x40000008},                           // and before 0 car 1's
        {12, 0, 1, 1, 0x20},                                 // not a racer
        {-1, 0, 1, 0, 0x40000008},
    };
    for (const auto& c : cases) {
        Skid(c.car, c.tire, c.skidding);
        EXPECT_EQ(SkidFlags[c.word], c.bits) << int(c.car) << " " << int(c.tire);
    }
    SkidClearSkids();
    for (u32 w : SkidFlags)
        EXPECT_EQ(w, 0u);
}

// Scattered records are dirtied first, so the checks cannot pass on their initial contents. Empty
// is 255, -1 or 0xFFFF depending on the field, but a cleared paint mark holds its own index, here
// 9.
TEST(Marks, ClearsEmptyEveryRecord) {
    _apsChunks[5].uiTexType = 1;
    _apsChunks[5].iIndexInList = 3;
    _iNumChunks = 7;
    Scrape_apsChunks[2].iPaintMarkIndex = 4;
    PM_apsPaintMarks[9].iMarkArrayIndex = 0;
    PM_iNumPaintMarks = 3;
    SkidClearSkids();
    ScuffClearScuffs();
    EXPECT_EQ(_apsChunks[5].uiTexType, 255);
    EXPECT_EQ(_apsChunks[5].iIndexInList, -1);
    EXPECT_EQ(_apsChunks[5].uiStartSlice, 0xFFFF);
    EXPECT_EQ(_iNumChunks, 0);
    EXPECT_EQ(Scrape_apsChunks[2].iPaintMarkIndex, -1);
    EXPECT_EQ(PM_apsPaintMarks[9].iMarkArrayIndex, 9);
    EXPECT_EQ(PM_iNumPaintMarks, 0);
}

TEST(Marks, TexturesLoadFromTheEffectFileAndGo) {
    SkidInitSkids();
    ScuffInitScuffs();
    for (TMTexture_t* t : _LLSkid_pTextures)
        EXPECT_NE(t, nullptr);
    for (TMTexture_t* t : _LLScuff_pTextures)
        EXPECT_NE(t, nullptr);
    // Two of the scuff slots share one texture, so destroying them has to cope with the same
    // pointer appearing twice.
    EXPECT_EQ(_LLScuff_pTextures[1], _LLScuff_pTextures[2]);
    SkidDestroySkids();
    ScuffDestroyScuffs();
    for (TMTexture_t* t : _LLSkid_pTextures)
        EXPECT_EQ(t, nullptr);
    EXPECT_EQ(_LLScuff_pTextures[0], nullptr);
    // Clearing the pointers is not enough: entry 100 must also be unloaded from the effect file.
    EXPECT_FALSE(ResIsLoaded(ResManGetResource(RESFILE_EFFECT), 100));
}

// ---------------------------------------------------------------- fog

TEST(Fog, EachTrackGetsItsOwnFogOrNone) {
    const struct {
        u16 track;
        u8 has;
        f32 start, end;
        u8 red;
        u16 id; // the track the values belong to
    } cases[] = {
        {7, 1, 300.0f, 1500.0f, 20, 7}, {3, 0, 0.0f, 1.0f, 0, 3},
        {7, 1, 300.0f, 1500.0f, 20, 7}, {255, 1, 300.0f, 1500.0f, 20, 7}, // the previous track again
        {5, 0, 0.0f, 0.0f, 0, 5},                                         // no row: no fog, not track 7's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.track);
        LLFogInit(c.track);
        EXPECT_EQ(_fogOptions.bEnabled, c.has);
        EXPECT_EQ(_fogOptions.fStartZ, c.start);
        EXPECT_EQ(_fogOptions.fEndZ, c.end);
        EXPECT_EQ(_fogOptions.uColorRed, c.red);
        EXPECT_EQ(_fogOptions.uRenderTrackID, c.id);
        EXPECT_EQ(_fogOptions.bInitialized, 1);
        // Switching fog on takes effect only for a track that has it; switching it off works for
        // every track.
        LLFogEnable(1);
        EXPECT_EQ(_LLFog_bEnabled, c.has);
        LLFogEnable(0);
        EXPECT_EQ(_LLFog_bEnabled, 0);
    }
}

// ---------------------------------------------------------------- sense of speed

std::vector<f32> s_shakes;

// Strength is 0 up to 80 mph, then rises evenly to 1 at 150 and stays there. At 115 mph it is (115
// - 80) / (150 - 80) = 0.5, which gives a blur of 127.
TEST(SenseOfSpeed, StrengthSetsTheBlurFromEightyPercentToTheBoostedTop) {
    // Top speed 100 mph, boosted 150 (in feet per tick).
    const struct {
        f32 mph;
        f32 s;
        u8 blur;
    } cases[] = {
        {0.0f, 0.0f, 0}, {80.0f, 0.0f, 0}, {115.0f, 0.5f, 127}, {150.0f, 1.0f, 255}, {400.0f, 1.0f, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mph);
        // Dividing by 0.6818182 turns miles per hour into feet per second, so 115 mph goes in as
        // about 168.7. The car's top speeds are per tick instead.
        const f32 s = SenseOfSpeedStrength(c.mph / 0.6818182f);
        EXPECT_NEAR(s, c.s, 1e-4f);
        LLMotionBlurSetStrength(s);
        EXPECT_NEAR(Render_MotionBlurStrength, c.blur, 1);
        EXPECT_NEAR(Render_RadialBlurStrechHorizontal, 4.0f * c.s / 1216.0f, 1e-6f);
        EXPECT_NEAR(Render_RadialBlurStrechVertical, 2.0f * c.s / 912.0f, 1e-6f);
        EXPECT_NEAR(Render_MotionBlurStrechHorizontal, 3.0f * c.s / 1216.0f, 1e-6f);
    }
}

// Only a real change of the switch starts the pause; setting the value it already has leaves the
// count alone. A change also replaces a longer pause, so 5 becomes 2.
TEST(SenseOfSpeed, ASwitchChangePausesTheBlurForTwoFrames) {
    Render_MotionBlurEnable = 1;
    Render_MotionBlurPauseFrames = 0;
    LLMotionBlurSetEnable(true);
    EXPECT_EQ(Render_MotionBlurPauseFrames, 0);
    LLMotionBlurSetEnable(false);
    EXPECT_EQ(Render_MotionBlurPauseFrames, 2);
    EXPECT_EQ(Render_MotionBlurEnable, 0);
    LLMotionBlurPauseFrames(5);
    EXPECT_EQ(Render_MotionBlurPauseFrames, 5);
    LLMotionBlurSetEnable(true);
    EXPECT_EQ(Render_MotionBlurPauseFrames, 2);
}

TEST(SenseOfSpeed, TheCameraBlurQuadStartsFromItsDefaultsAndTakesTheCamerasAlphas) {
    LLMotBlurInit();
    EXPECT_EQ(_LLMotBlur_bActive, 1);
    // y flipped at the quad's depth: the outer corners, then the inner ring.
    const struct {
        u32 i;
        f32 x, y;
    } rows[] = {{0, 0.0f, 1.0f}, {2, 1.0f, 0.0f}, {4, 0.25f, 0.75f}, {6, 0.75f, 0.25f}};
    for (const auto& r : rows) {
        EXPECT_EQ(_LLMotBlur_Vertex[r.i].x, r.x) << r.i;
        EXPECT_EQ(_LLMotBlur_Vertex[r.i].y, r.y) << r.i;
        EXPECT_EQ(_LLMotBlur_Vertex[r.i].z, -1.5f) << r.i;
    }
    // By default the four outer corners have alpha 128 and the four inner ones 0, so the blur
    // fades out towards the middle.
    for (u32 i = 0; i < 8; i++)
        EXPECT_EQ(_LLMotBlur_Alpha[i], i < 4 ? 128 : 0) << i;
    // The camera's alphas are doubled and held at 255: 60 becomes 120, 127 becomes 254, and both
    // 128 and 200 become 255.
    LLMotBlurParm_t p = {{128, 200, 60, 0, 1, 127, 64, 100}};
    LLMotBlurSetParm(&p);
    const u8 want[8] = {255, 255, 120, 0, 2, 254, 128, 200};
    for (u32 i = 0; i < 8; i++)
        EXPECT_EQ(_LLMotBlur_Alpha[i], want[i]) << i;
    LLMotBlurShutdown();
    EXPECT_EQ(_LLMotBlur_bActive, 0);
}

TEST(SenseOfSpeed, ShakesStayUnderTheCamerasThresholdAndStopAtLowSpeed) {
    CarPlayerInfo_t info = {};
    Car_t car = {};
    car.pPlayerInfo = &info;
    car.db.playerId = 0;
    gameData._TIME_useFPSHack = 0;
    // A fixed seed gives the same shakes in every run.
    InitRand(1);
    s_shakes.clear();
    // Moves the game clock by hand in steps of 16 ms for 19 seconds, long enough for more than ten
    // shakes at full strength.
    for (u32 ms = 1000; ms < 20000; ms += 16) {
        gameData.uGameMilliseconds = ms;
        _SOSUpdateSpeedFXCamShake(&car, 1.0f);
    }
    ASSERT_GT(s_shakes.size(), 10u);
    for (f32 i : s_shakes)
        EXPECT_LE(i, 10.0f);
    // Zero strength also clears both shake times, so the next fast stretch starts its timing
    // afresh.
    _SOSUpdateSpeedFXCamShake(&car, 0.0f);
    EXPECT_EQ(info.speedFXInfo.lastCamShakeTime, 0.0f);
    EXPECT_EQ(info.speedFXInfo.lastCamShakeHardTime, 0.0f);
}

TEST(SenseOfSpeed, SpeedLinesRadiateFromTheScreenCentre) {
    SenseOfSpeedInit();
    for (s32 q = 0; q < 4; q++) {
        SOSQuad_t quad;
        _SOSMakeSpeedLineQuad(&quad, nullptr, SOSSpeedLineQuadrantE(q));
        const f32 dx = quad.vVertex1.vx - 304.0f, dy = quad.vVertex1.vy - 228.0f;
        // The far corner lies 380 out from the centre and 4 to the side, hence the root of 380
        // squared plus 16. The near corner below is 19 out and 1 to the side.
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), std::sqrt(380.0f * 380.0f + 16.0f), 1e-2f);
        // Quadrant q: the far end lies between q and q + 1 quarter turns.
        f32 a = std::atan2(dy, dx);
        // atan2 returns -pi to pi; a full turn is added to negative angles so that quadrants 2 and
        // 3 can be compared with their quarter turns.
        if (a < 0) a += 6.2831853f;
        // The corner sits 4 to the side at a distance of 380, about 0.0105 radians off the line
        // itself, so the bounds allow 0.02.
        EXPECT_GE(a + 0.02f, 1.5707963f * f32(q));
        EXPECT_LE(a, 1.5707963f * f32(q + 1) + 0.02f);
        const f32 nx = quad.vVertex0.vx - 304.0f, ny = quad.vVertex0.vy - 228.0f;
        EXPECT_NEAR(std::sqrt(nx * nx + ny * ny), std::sqrt(19.0f * 19.0f + 1.0f), 1e-2f);
    }
    SenseOfSpeedDisable();
    EXPECT_EQ(_speedFX_speedLinesEnabled, 0);
    SenseOfSpeedEnable();
    EXPECT_EQ(_speedFX_speedLinesEnabled, 1);
    SenseOfSpeedShutdown();
}

// The 2D quads the speed lines queue (recorded by the llPrim2D double).
struct QueuedLine {
    s8 pri;
    TMTexture_t* tex;
    u32 colour;
    f32 x[4], y[4], u[4], v[4];
    ll2DTexQuad* prim;
};
std::vector<QueuedLine> s_lines;
TMTexture_t s_hudTexture50;

// A flagged viewport gets 4 lines, or 12 with three a quadrant, each an
// additive grey quad of HUD texture 50 from near the centre outward; an
// unflagged viewport or disabled lines queue nothing.
TEST(SenseOfSpeed, SpeedLinesQueueForTheFlaggedViewportOnly) {
    SenseOfSpeedInit();
    const struct {
        s32 flagged, drawn;
        u8 perQuadrant;
        bool enabled;
        size_t lines;
    } cases[] = {{0, 0, 1, true, 4}, {0, 0, 3, true, 12}, {1, 2, 3, true, 0}, {4, 4, 1, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flagged " << c.flagged << ", drawn " << c.drawn);
        s_lines.clear();
        // Flags set by the previous case are cleared, so that one viewport at most is flagged.
        for (u8& f : _speedFX_speedLinesOnForThisViewport)
            f = 0;
        _speedFX_speedLinesOnForThisViewport[c.flagged] = 1;
        _uNumLinesPerQuadrant = c.perQuadrant;
        if (c.enabled)
            SenseOfSpeedEnable();
        else
            SenseOfSpeedDisable();
        SenseOfSpeedRender(c.drawn);
        ASSERT_EQ(s_lines.size(), c.lines);
        for (const QueuedLine& l : s_lines) {
            EXPECT_EQ(l.pri, 127);
            EXPECT_EQ(l.tex, &s_hudTexture50);
            EXPECT_EQ(l.colour, 0xFF6F6F6Fu);
            // A reset quad has alpha type 1, so the 3 was set by the speed line code on the quad
            // it got back.
            EXPECT_EQ(l.prim->m_alphaType, 3);
            EXPECT_EQ(std::vector<f32>(l.u, l.u + 4), (std::vector<f32>{0, 1, 1, 0}));
            EXPECT_EQ(std::vector<f32>(l.v, l.v + 4), (std::vector<f32>{0, 0, 1, 1}));
            // Corners 0 and 2 are opposite each other: the first is at the near end of the line,
            // the third at the far end.
            EXPECT_NEAR(std::hypot(l.x[0] - 304.0f, l.y[0] - 228.0f), std::hypot(19.0f, 1.0f), 1e-2f);
            EXPECT_NEAR(std::hypot(l.x[2] - 304.0f, l.y[2] - 228.0f), std::hypot(380.0f, 4.0f), 1e-2f);
        }
    }
    // The last case leaves the lines disabled, and the flag is a global.
    SenseOfSpeedEnable();
    SenseOfSpeedShutdown();
}

} // namespace

// The race's racers, for the skid events.
s32 GameGetNumRacers(void) {
    return s_racers;
}
f32 CamGameGetFarPlane(void) {
    return 10000.0f;
}

// The neighbours of the sense of speed.
Car_t cars[CAR_MAX_CARS];
// 100 mph in feet per tick of a sixtieth of a second, about 2.44. The strength test's 80 mph lower
// bound follows from this value.
f32 CarGetMaxForward(void) {
    return 100.0f * 5280.0f / (3600.0f * 60.0f);
}
// 150 mph per tick, about 3.67, the speed at which the strength reaches 1.
f32 CarGetMaxForwardWithBoost(void) {
    return 150.0f * 5280.0f / (3600.0f * 60.0f);
}
u8 CarIsBoosting(const Car_t*) {
    return 0;
}
CameraTypeE CamGameGetType(VptManagerVptType) {
    return CAMERATYPE_CHASE;
}
// Records the strength instead of moving a camera, which lets the shake test look at every
// request.
void CamMainJitterInstigate(s32, f32 intensity) {
    s_shakes.push_back(intensity);
}
VptManagerVptType VptManagerGetVptFromPlayerId(s32) {
    return VptManagerVptType(0);
}
s32 GameGetNumPlayersLocal(void) {
    return 1;
}

// The 2D queue and the heads-up display's textures the speed lines use.
namespace {
// Used as a ring. One render queues at most 12 lines in these tests, so 16 quads keep every
// recorded pointer distinct until it is checked.
ll2DTexQuad s_quads[16];
u32 s_nextQuad;
HUDManager s_hud;
} // namespace
// Gives each quad the same starting state, so values from an earlier use of the same slot do not
// show up in a later case.
void ll2DPrimitive::Reset() {
    m_bClip = 0, m_priority = 0, m_layer = 2, m_alphaType = 1, m_bVisible = 1, m_bInList = 0;
}
// Empty because queued quads are only recorded here and not drawn.
void ll2DTexQuad::render() {}
ll2DTexQuad* llPrim2D::quad(s8 pri, TMTexture_t* tex, TMClut_t*, u32 color, f32 x0, f32 y0, f32 x1, f32 y1,
                            f32 x2, f32 y2, f32 x3, f32 y3, f32 u0, f32 v0, f32 u1, f32 v1, f32 u2, f32 v2,
                            f32 u3, f32 v3) {
    // The counter is never reset; the remainder picks the slot, and since 16 divides the range of
    // u32 evenly the ring stays in step even when the counter wraps.
    ll2DTexQuad* q = &s_quads[s_nextQuad++ % 16];
    q->Reset();
    // Corners arrive as x, y pairs and are stored by axis, so that index i means the same corner
    // in all four arrays.
    s_lines.push_back(
        {pri, tex, color, {x0, x1, x2, x3}, {y0, y1, y2, y3}, {u0, u1, u2, u3}, {v0, v1, v2, v3}, q});
    return q;
}
HUDManager* HUDManager::GetInstance() {
    return &s_hud;
}
TMTexture_t* HUDManager::GetTexture(s32 id) {
    // Any id other than 50 gives null, so a line that asked for another texture would fail the
    // texture check.
    return id == 50 ? &s_hudTexture50 : nullptr;
}
TMClut_t* HUDManager::GetPalette(s32) {
    return nullptr;
}
