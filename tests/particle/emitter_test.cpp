// Emitter shapes, plane and ground collisions, external colliders and
// colour ramps.
#include "support.h"

#include "Maths.h"

#include <cmath>
#include <cstring>

namespace {

// Drives the emitter, collision, break-up and colour ramp code directly. The fixture starts the
// particle library for its shared state, but sys and part are its own zeroed members, so each test
// sets just the fields its case needs. Derived values are not refreshed by themselves: after a
// change to a line segment or a plane, the matching precalc call must run before directions or
// collisions are asked for. The ramp tests at the end need no fixture.
class EmitterTest : public testing::Test {
  protected:
    void SetUp() override {
        ParticleSysInitParms p = {};
        p.ObjTypeID = 3;
        p.maxNumSystems = 4;
        p.maxNumPariclesPerSys = 8;
        p.updatesPerSecond = 60;
        p.accGrav = 32.0f;
        p.iMaxNumPools = 1;
        p.orientType = PLIB_SPACE_Z_UP;
        ASSERT_TRUE(ParticleLibInit(&p));
        // The stream is replaced after ParticleLibInit, which made the first one. A fixed seed
        // gives the same draws on each run, so the statistical checks below cannot fail by chance
        // from one run to the next.
        MathDelRandomStream(partLibState.pRandStream);
        partLibState.pRandStream = MathNewRandomStream(MATH_RAND_FASTLINEAR, 777);
        // Zeroing gives the defaults the tests lean on, such as no external colliders and a line
        // segment with no turn about its axis.
        std::memset(static_cast<void*>(&sys), 0, sizeof sys);
        std::memset(static_cast<void*>(&part), 0, sizeof part);
    }
    void TearDown() override { ParticleLibShutdown(); }
    ParticleSysObjT sys;
    Particle part;
};

TEST_F(EmitterTest, AConeWithoutSpreadEmitsAlongZ) {
    sys.emitterType = PET_CONE;
    sys.emitterData.cone = {{1.0f, 2.0f, 3.0f}, 0.0f};
    for (int i = 0; i < 100; i++) {
        Vec3_t d = {}, p = {};
        EmitterGetNewDir(&d, &sys);
        EmitterGetNewPos(&p, &sys);
        // With spread 0 the random draw must have no effect on the direction, so all 100 draws
        // have to give (0, 0, 1).
        ASSERT_NEAR(d.vx, 0.0f, 1e-6f);
        ASSERT_NEAR(d.vy, 0.0f, 1e-6f);
        ASSERT_NEAR(d.vz, 1.0f, 1e-6f);
        ASSERT_EQ(p.vz, 3.0f);
    }
    // Spread 1 covers the upper hemisphere.
    sys.emitterData.cone.spread = 1.0f;
    // The lowest z shows that the cone really opens. The bound inside the loop alone would also
    // pass for a cone that stayed shut.
    f32 lowest = 1.0f;
    for (int i = 0; i < 2000; i++) {
        Vec3_t d = {};
        EmitterGetNewDir(&d, &sys);
        lowest = std::min(lowest, d.vz);
        // The small negative bound leaves room for rounding at the horizon.
        ASSERT_GE(d.vz, -1e-4f);
    }
    EXPECT_LT(lowest, 0.1f);
}

TEST_F(EmitterTest, PointDirectionsCoverTheSphereEvenly) {
    sys.emitterType = PET_POINT;
    int octants[8] = {};
    const int draws = 16000;
    for (int i = 0; i < draws; i++) {
        Vec3_t d = {};
        EmitterGetNewDir(&d, &sys);
        ASSERT_NEAR(d.vx * d.vx + d.vy * d.vy + d.vz * d.vz, 1.0f, 1e-3f);
        // Each sign gives one bit, as << binds tighter than |. A direction with x and z positive
        // and y negative counts in octant 1 | 0 | 4 = 5.
        octants[(d.vx > 0) | (d.vy > 0) << 1 | (d.vz > 0) << 2]++;
    }
    // 2000 expected in each; 200 is over four standard deviations.
    for (int o = 0; o < 8; o++) {
        // The deviation of one octant's count is sqrt(16000 * 1/8 * 7/8), about 42, so the band of
        // 200 is nearly five of them.
        EXPECT_GT(octants[o], 1800) << o;
        EXPECT_LT(octants[o], 2200) << o;
    }
}

TEST_F(EmitterTest, ALineSegmentEmitsOnTheSegmentAlongItsUnnormalisedUpVector) {
    sys.emitterType = PET_LINESEG;
    PEmitLinesegTypeT& e = sys.emitterData.lineseg;
    e.emitPoint1 = {0.0f, 0.0f, 0.0f};
    e.emitPoint2 = {2.0f, 0.0f, 0.0f};
    e.upVec = {0.0f, 0.0f, 1.0f};
    // Derives lineNorm and upNorm from the end points and upVec, so it has to follow any change to
    // them.
    EmitterPrecalcDependantVals(&sys);
    EXPECT_NEAR(e.lineNorm.vx, 1.0f, 1e-3f);
    EXPECT_NEAR(e.upNorm.vz, 2.0f, 2e-3f); // the segment's length
    for (int i = 0; i < 50; i++) {
        Vec3_t p = {}, d = {};
        EmitterGetNewPos(&p, &sys);
        EmitterGetNewDir(&d, &sys);
        ASSERT_GE(p.vx, 0.0f);
        ASSERT_LE(p.vx, 2.0f);
        // The emitted direction is upNorm as it stands. It carries the segment's length of 2, so a
        // longer segment gives longer direction vectors.
        ASSERT_NEAR(d.vz, 2.0f, 2e-3f);
    }
    // A quarter turn about the line.
    e.axisMin = e.axisMax = 0.25f;
    EmitterPrecalcDependantVals(&sys);
    Vec3_t d = {};
    EmitterGetNewDir(&d, &sys);
    EXPECT_NEAR(std::fabs(d.vy), 2.0f, 2e-3f);
    EXPECT_NEAR(d.vz, 0.0f, 2e-3f);
}

TEST_F(EmitterTest, UnknownShapesLeaveTheOutputAlone) {
    sys.emitterType = PEmitterTypeT(9);
    // The values 7 and 8 are markers: an unknown shape must return without writing, so a caller
    // has to set its output beforehand.
    Vec3_t p = {7, 7, 7}, d = {8, 8, 8};
    EmitterGetNewPos(&p, &sys);
    EmitterGetNewDir(&d, &sys);
    EXPECT_EQ(p.vx, 7.0f);
    EXPECT_EQ(d.vx, 8.0f);
}

TEST_F(EmitterTest, CollisionsBounceSlideAndPushBack) {
    // With elasticity 0.5 the ground turns (2, 3, -4) into (1, 1.5, 2), slowing the sideways
    // motion too. The plane at x = 5 changes only the part along its normal: -2 becomes 1 and the
    // 3 along the plane stays. In both, a particle that has got through is put back on the
    // surface.
    struct Case {
        const char* what;
        PCollisionTypeT type;
        Vec3_t pos, vel, wantPos, wantVel;
    } cases[] = {
        {"ground: the whole velocity scaled, up reversed",
         PCOL_GROUNDPLANE,
         {1, 2, -1},
         {2, 3, -4},
         {1, 2, 0},
         {1, 1.5f, 2}},
        {"ground: above it nothing happens", PCOL_GROUNDPLANE, {1, 2, 1}, {2, 3, -4}, {1, 2, 1}, {2, 3, -4}},
        {"plane: tangential part kept", PCOL_PLANE, {4, 0, 0}, {-2, 3, 0}, {5, 0, 0}, {1, 3, 0}},
        {"plane: inside and moving away, pushed back, velocity kept",
         PCOL_PLANE,
         {4, 0, 0},
         {2, 3, 0},
         {5, 0, 0},
         {2, 3, 0}},
    };
    sys.elasticity = 0.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sys.collisionType = c.type;
        sys.collisionData.ground.planeHeight = 0.0f;
        if (c.type == PCOL_PLANE) {
            sys.collisionData.plane.planeNorm = {1, 0, 0};
            sys.collisionData.plane.planePoint = {5, 9, 9};
            PsysColPrecalcDependantVals(&sys);
            // The constant is minus the dot product of normal and point: -(1*5 + 0*9 + 0*9) = -5.
            // The distance of a position is then normal · position - 5, which is -1 for x = 4.
            EXPECT_EQ(sys.collisionData.plane.planeConst, -5.0f);
        }
        part.pos[1] = c.pos;
        part.vel = c.vel;
        PsysColCalcCollision(&sys, &part);
        EXPECT_FLOAT_EQ(part.pos[1].vx, c.wantPos.vx);
        EXPECT_FLOAT_EQ(part.pos[1].vy, c.wantPos.vy);
        EXPECT_FLOAT_EQ(part.pos[1].vz, c.wantPos.vz);
        EXPECT_FLOAT_EQ(part.vel.vx, c.wantVel.vx);
        EXPECT_FLOAT_EQ(part.vel.vy, c.wantVel.vy);
        EXPECT_FLOAT_EQ(part.vel.vz, c.wantVel.vz);
    }
}

TEST_F(EmitterTest, ExternalCollidersAreAppliedInOrderAndANinthIsRefused) {
    sys.elasticity = 1.0f;
    PColExtNodeT plane = {PCOL_PLANE, {}};
    // The four numbers are the normal and the constant, so y = -5 has distance -5 + 2 = -3 and is
    // pushed up by 3 to -2.
    plane.colData.planeData.planeEq = {0, 1, 0, 2}; // y >= -2
    PColExtNodeT ground = {PCOL_GROUNDPLANE, {}};
    ground.colData.groundData.planeHeight = 3.0f;
    // The return value is the index of the new collider.
    EXPECT_EQ(PsysColExtAdd(&sys, &plane), 0);
    EXPECT_EQ(PsysColExtAdd(&sys, &ground), 1);
    part.pos[1] = {0, -5, 1};
    part.vel = {0, -1, -1};
    // One call applies both colliders: the plane corrects y and the ground corrects z. With
    // elasticity 1 the ground's scaling leaves the reversed y speed at 1.
    PsysColCalcCollision(&sys, &part);
    EXPECT_FLOAT_EQ(part.pos[1].vy, -2.0f);
    EXPECT_FLOAT_EQ(part.vel.vy, 1.0f);
    EXPECT_FLOAT_EQ(part.pos[1].vz, 3.0f);
    EXPECT_FLOAT_EQ(part.vel.vz, 1.0f);
    for (s32 i = 2; i < 8; i++)
        EXPECT_EQ(PsysColExtAdd(&sys, &ground), i);
    // Eight is the limit. A refused add returns -1 and leaves the count as it was.
    EXPECT_EQ(PsysColExtAdd(&sys, &ground), -1);
    EXPECT_EQ(sys.numExtColNodes, 8);
    PsysColExtClearAll(&sys);
    EXPECT_EQ(sys.numExtColNodes, 0);
}

TEST_F(EmitterTest, BreakUpScattersFragmentsAlongTheParentsWorldVelocity) {
    Particle slots[6] = {};
    Particle* ptrs[6];
    for (int i = 0; i < 6; i++)
        ptrs[i] = &slots[i];
    // The system reaches its particles through an array of pointers, so the pointers must be set
    // up before the break. Slot 0 is the parent and the other five are free.
    sys.pArray = ptrs;
    sys.maxNumParticles = 6;
    sys.numParticles = 1;
    sys.breakOnImpactChance = 1.0f;
    sys.breakageParticlesNumBase = 3;
    sys.breakageParticlesSizeFrac = 0.5f;
    slots[0].size = 2.0f;
    slots[0].vel = {0.0f, 0.0f, 5.0f};
    slots[0].pos[1] = {1, 1, 1};
    slots[0].active = 1;
    PSysBreakParticle(&slots[0], &sys);
    // The parent is switched off but stays in the count: 1 + 3 fragments = 4.
    EXPECT_EQ(sys.numParticles, 4u);
    EXPECT_EQ(slots[0].active, 0);
    for (int i = 1; i < 4; i++) {
        // A fragment's size is the parent's times the fraction, 2 * 0.5 = 1, and it starts from
        // the parent's pos[1] with the parent's velocity.
        EXPECT_FLOAT_EQ(slots[i].size, 1.0f);
        EXPECT_NEAR(slots[i].vel.vz, 5.0f, 1e-4f);
        EXPECT_EQ(slots[i].pos[1].vx, 1.0f);
    }
    // With the library's settings (chance 0) nothing breaks.
    sys.breakOnImpactChance = 0.0f;
    slots[1].active = 1;
    PSysBreakParticle(&slots[1], &sys);
    EXPECT_EQ(sys.numParticles, 4u);
    EXPECT_EQ(slots[1].active, 1);
}

// ---------------------------------------------------------------- colour ramps

ColorRampT Ramp(u32 interp, std::initializer_list<ColorNodeT> nodes) {
    ColorRampParmT p = {};
    p.interpType = ColorInterpTypeT(interp);
    for (const ColorNodeT& n : nodes)
        p.colorArray[p.numColors++] = n;
    ColorRampT r;
    ColorRampInitParms(&r, &p);
    return r;
}

const std::initializer_list<ColorNodeT> kRGB = {{0.0f, {1, 0, 0}}, {0.5f, {0, 1, 0}}, {1.0f, {0, 0, 1}}};

TEST(ColorRamp, EvaluatesByInterpolationAndEndsAtTheLastNode) {
    // The half cosine at a quarter of the way between two nodes: 0.5 - 0.5 * cos(45 degrees),
    // about 0.146. It serves t = 0.125, a quarter of the span from 0 to 0.5.
    const f32 smooth = 0.5f - 0.5f * MathCos(MATH_ANGLE_UNITS * 0.25f / 2);
    // The search begins at node start and returns the index of the first node beyond t, or 3 when
    // there is none. Linear t = 0.125 gives 0.75 red and 0.25 green. From start 2, t = 0.75 still
    // blends with node 1, so start limits the search and not the blend.
    struct Case {
        u32 interp;
        f32 t;
        u32 start;
        Vec3_t want;
        u32 index;
    } cases[] = {
        {COLOR_INTERP_NONE, 0.25f, 0, {1, 0, 0}, 1},
        {COLOR_INTERP_LINEAR, 0.25f, 0, {0.5f, 0.5f, 0}, 1},
        {COLOR_INTERP_SMOOTH, 0.25f, 0, {0.5f, 0.5f, 0}, 1},
        {COLOR_INTERP_LINEAR, 0.125f, 0, {0.75f, 0.25f, 0}, 1},
        {COLOR_INTERP_SMOOTH, 0.125f, 0, {1 - smooth, smooth, 0}, 1},
        {COLOR_INTERP_LINEAR, 1.0f, 0, {0, 0, 1}, 3},
        {COLOR_INTERP_LINEAR, -1.0f, 0, {1, 0, 0}, 0},
        {COLOR_INTERP_LINEAR, 0.75f, 2, {0, 0.5f, 0.5f}, 2},
        {COLOR_INTERP_LINEAR, 1.0f, 2, {0, 0, 1}, 3}, // past every node: the last examined
        {COLOR_INTERP_LINEAR, 0.1f, 3, {0, 0, 0}, 3}, // none examined: black
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interp << " at " << c.t << " from " << c.start);
        const ColorRampT r = Ramp(c.interp, kRGB);
        // The 9s show that the colour was written, which matters most for the black result.
        Vec3_t out = {9, 9, 9};
        EXPECT_EQ(ColorRampEval(&r, c.t, &out, c.start), c.index);
        EXPECT_NEAR(out.vx, c.want.vx, 1e-5f);
        EXPECT_NEAR(out.vy, c.want.vy, 1e-5f);
        EXPECT_NEAR(out.vz, c.want.vz, 1e-5f);
    }
    // An unknown interpolation leaves the output alone.
    const ColorRampT r = Ramp(7, kRGB);
    Vec3_t out = {9, 9, 9};
    ColorRampEval(&r, 0.25f, &out, 0);
    EXPECT_EQ(out.vx, 9.0f);
}

TEST(ColorRamp, DescendingInputIsSortedAndEqualPositionsKeepTheirOrder) {
    const ColorRampT r = Ramp(
        COLOR_INTERP_NONE, {{1.0f, {3, 0, 0}}, {0.5f, {2, 0, 0}}, {0.5f, {2.5f, 0, 0}}, {0.0f, {1, 0, 0}}});
    ASSERT_EQ(r.numColors, 4);
    // A plain reversal of the input would put 2.5 before 2. The sort must be stable, so 2 stays
    // first.
    const f32 want[4][2] = {{0.0f, 1}, {0.5f, 2}, {0.5f, 2.5f}, {1.0f, 3}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(r.pColorList[i]->parm, want[i][0]);
        EXPECT_EQ(r.pColorList[i]->color.vx, want[i][1]);
        // The sorted list holds pointers, and they must lie inside the ramp's own colorData.
        EXPECT_GE(r.pColorList[i], &r.colorData[0]);
        EXPECT_LE(r.pColorList[i], &r.colorData[3]);
    }
}

TEST(ColorRamp, ACopyPointsIntoItsOwnStorage) {
    const ColorRampT src = Ramp(COLOR_INTERP_LINEAR, {{1.0f, {3, 0, 0}}, {0.0f, {1, 0, 0}}});
    ColorRampT dst;
    // The fill pattern makes a count, type or pointer that the copy fails to set show up in the
    // checks.
    std::memset(static_cast<void*>(&dst), 0xAB, sizeof dst);
    EXPECT_EQ(ColorRampCopy(&src, &dst), &dst);
    EXPECT_EQ(dst.numColors, 2);
    EXPECT_EQ(dst.interpType, COLOR_INTERP_LINEAR);
    for (int i = 0; i < 2; i++) {
        // The copy stores its nodes in sorted order, so pointer i is simply entry i.
        EXPECT_EQ(dst.pColorList[i], &dst.colorData[i]);
        EXPECT_EQ(dst.pColorList[i]->parm, src.pColorList[i]->parm);
    }
    // A ramp copied over itself (a whole set copied byte for byte) is rebuilt in place.
    ColorRampT moved;
    // After the memcpy the pointers in moved still lead into src. Copying the ramp onto itself has
    // to redirect them to moved.colorData without losing nodes it has yet to read.
    std::memcpy(static_cast<void*>(&moved), &src, sizeof src);
    ColorRampCopy(&moved, &moved);
    EXPECT_EQ(moved.pColorList[0], &moved.colorData[0]);
    EXPECT_EQ(moved.colorData[0].parm, 0.0f);
    EXPECT_EQ(moved.colorData[1].parm, 1.0f);
}

} // namespace
