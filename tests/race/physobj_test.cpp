// Generic physics object: fresh objects, type constants and box corners,
// orthonormalised frames, masked angles and the derived velocities.
#include "cars/physobj.h"
#include "support.h"

#include <cstring>

namespace {

class PhysObjTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { racetest::HostUp(); }
    void SetUp() override {
        std::memset(&o, 0x5A, sizeof(o)); // whatever was there before
        std::memset(Physics_Constants, 0, sizeof(Physics_Constants));
    }
    PhysObj_t o;
};

void ExpectVec(const Vec4_t& v, f32 x, f32 y, f32 z, f32 eps = 1e-5f) {
    EXPECT_NEAR(v.vx, x, eps);
    EXPECT_NEAR(v.vy, y, eps);
    EXPECT_NEAR(v.vz, z, eps);
}

TEST_F(PhysObjTest, NewObjectHasUnitAxesAtTheOrigin) {
    o.centerOfMassOffset = Vec4_t{0.0f, 0.0f, 0.0f, 0.0f};
    NewPhysObj(&o, PHYSOBJ_TYPE_CAR, nullptr);
    EXPECT_EQ(o.type, PHYSOBJ_TYPE_CAR);
    EXPECT_EQ(o.ang.vx | o.ang.vy | o.ang.vz, 0);
    ExpectVec(o.LateralDirCopy, 1, 0, 0);
    ExpectVec(o.ForwardDirCopy, 0, 1, 0);
    ExpectVec(o.UpDirCopy, 0, 0, 1);
    ExpectVec(o.ObjPositionCopy, 0, 0, 0);
    EXPECT_EQ(o.ObjPositionCopy.vw, 0.0f);
    EXPECT_EQ(o.LateralDirCopy.vw, 0.0f);
    EXPECT_EQ(o.linear_velocity.vw, 0.0f);
    ExpectVec(o.center_of_mass_position, 0, 0, 0);
    EXPECT_EQ(o.OrientPos.m[15], 1.0f);
}

TEST_F(PhysObjTest, BoxConstantsOfMassAndDimensions) {
    NewPhysObj(&o, PHYSOBJ_TYPE_CAR, nullptr);
    InitPhysicsObject_Generic(&o, 2.0f, 6.0f, 2.0f, 3.0f);
    const PhysConst_t& k = Physics_Constants[0];
    EXPECT_FLOAT_EQ(k.mass, 2.0f);
    EXPECT_FLOAT_EQ(k.inv_mass, 0.5f);
    EXPECT_FLOAT_EQ(k.inertiaRotInv.vx, 12.0f / 90.0f);
    EXPECT_FLOAT_EQ(k.inertiaRotInv.vy, 12.0f / 26.0f);
    EXPECT_FLOAT_EQ(k.inertiaRotInv.vz, 12.0f / 80.0f);
    EXPECT_EQ(k.inertiaRotInv.vw, 0.0f);
    EXPECT_EQ(o.impulse_multiplier, 10);
    EXPECT_EQ(o.uFlags, 0);
    EXPECT_EQ(o.eSpecialStateFlags, PHYS_STATE_NOT_RESTING);
    ExpectVec(o.centerOfMassOffset, 0, 0, 0);
}

TEST_F(PhysObjTest, BoxCornersStandOnTheBase) {
    NewPhysObj(&o, PHYSOBJ_TYPE_CAR, nullptr);
    InitBoundingBox_Generic(&o, 6.0f, 2.0f, 1.0f);
    const f32 want[8][3] = {{1, -3, 1}, {1, -3, 0}, {-1, -3, 1}, {-1, -3, 0},
                            {1, 3, 1},  {1, 3, 0},  {-1, 3, 1},  {-1, 3, 0}};
    for (s32 i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        ExpectVec(Physics_Constants[0].oobbLocal[i], want[i][0], want[i][1], want[i][2], 0.0f);
    }
}

// A forward vector off the frame is rebuilt as up x lateral; the angles and
// the centre of mass follow the new frame.
TEST_F(PhysObjTest, SkewedForwardIsRebuiltFromUpAndLateral) {
    NewPhysObj(&o, PHYSOBJ_TYPE_CAR, nullptr);
    o.centerOfMassOffset = Vec4_t{0.0f, 1.0f, 0.0f, 0.0f};
    const Vec3_t lateral = {0.0f, 2.0f, 0.0f}, forward = {-1.0f, 0.3f, 0.6f}, up = {0.0f, 0.0f, 5.0f};
    const Vec3_t pos = {10.0f, 20.0f, 30.0f};
    PhysSetOrientationAndPosFromVectors(&o, &lateral, &forward, &up, &pos);
    ExpectVec(o.LateralDirCopy, 0, 1, 0, 1e-3f);
    ExpectVec(o.ForwardDirCopy, -1, 0, 0, 1e-3f);
    ExpectVec(o.UpDirCopy, 0, 0, 1, 1e-3f);
    ExpectVec(o.ObjPositionCopy, 10, 20, 30);
    EXPECT_NEAR(f32(o.ang.vz), f32(0x400000), 0x400000 * 1e-3f); // a quarter turn about z
    ExpectVec(o.center_of_mass_position, 9, 20, 30, 1e-3f);      // R (0,1,0) + p
}

// The top byte of each angle is dropped; the position and the centre of
// mass stay.
TEST_F(PhysObjTest, OrientationKeeps24BitAnglesAndThePosition) {
    NewPhysObj(&o, PHYSOBJ_TYPE_CAR, nullptr);
    const Vec3_t pos = {1.0f, 2.0f, 3.0f};
    PhysSetPositionVector(&o, &pos);
    o.center_of_mass_position = Vec4_t{7.0f, 7.0f, 7.0f, 7.0f};
    const Orient3_t wide = {s32(0x7F000000), s32(0x12000000), s32(0x01400000)};
    PhysSetOrientation(&o, &wide);
    EXPECT_EQ(o.ang.vx, 0);
    EXPECT_EQ(o.ang.vy, 0);
    EXPECT_EQ(o.ang.vz, 0x400000);
    ExpectVec(o.LateralDirCopy, 0, 1, 0, 1e-5f);
    ExpectVec(o.ForwardDirCopy, -1, 0, 0, 1e-5f);
    ExpectVec(o.ObjPositionCopy, 1, 2, 3);
    ExpectVec(o.center_of_mass_position, 7, 7, 7);
    EXPECT_EQ(o.OrientPos.m[15], 1.0f);
    EXPECT_EQ(o.OrientPos.m[12], 0.0f);
}

TEST_F(PhysObjTest, PositionMovesTheCentreOfMass) {
    NewPhysObj(&o, PHYSOBJ_TYPE_CAR, nullptr);
    o.centerOfMassOffset = Vec4_t{0.0f, 0.0f, 2.0f, 0.0f};
    const Vec3_t pos = {4.0f, 5.0f, 6.0f};
    PhysSetPositionVector(&o, &pos);
    ExpectVec(o.ObjPositionCopy, 4, 5, 6);
    ExpectVec(o.center_of_mass_position, 4, 5, 8);
}

// On a frame turned a quarter about z: v = p / m and w = R (I^-1 (R^T L)),
// worked by hand.
TEST_F(PhysObjTest, VelocitiesOfARotatedObject) {
    NewPhysObj(&o, PHYSOBJ_TYPE_CAR, nullptr);
    InitPhysicsObject_Generic(&o, 2.0f, 6.0f, 2.0f, 3.0f);
    const Vec3_t lateral = {0, 1, 0}, forward = {-1, 0, 0}, up = {0, 0, 1}, pos = {0, 0, 0};
    PhysSetOrientationAndPosFromVectors(&o, &lateral, &forward, &up, &pos);
    o.linear_momentum = Vec4_t{4.0f, 6.0f, 8.0f, 0.0f};
    o.angular_momentum = Vec4_t{1.0f, 2.0f, 3.0f, 0.0f};
    ComputeAuxVariables_Generic(&o);
    ExpectVec(o.linear_velocity, 2, 3, 4);
    // R^T L = (2, -1, 3); scaled (24/90, -12/26, 36/80); back: lateral a + forward b + up c.
    ExpectVec(o.angular_velocity, 12.0f / 26.0f, 24.0f / 90.0f, 36.0f / 80.0f, 1e-4f);
}

TEST_F(PhysObjTest, EveryCarIsACupCar) {
    EXPECT_EQ(SeriesDataC::FromCar(nullptr), SERIESDATA_CUP_CARS);
}

} // namespace
