// Ground placement: momentum for a speed, everything transient cleared, the
// coherent variant set onto the last ground plane (or kept upright when it
// has none), and the tyres' ground data for human and AI cars.
#include "carsupport.h"
#include "cars/carmodifymomentum.h"
#include "cars/carphysics.h"
#include "cars/carphysplace.h"

#include <cmath>

namespace {

using carstest::DriveTest;

class PlacementTest : public DriveTest {
  protected:
    // Car 0 at (10, 20, 5) facing -x (a quarter turn left).
    void SetUp() override {
        DriveTest::SetUp();
        const Orient3_t yaw = {0, 0, 1 << 22};
        PhysSetOrientation(car->pPhysObj, &yaw);
        const Vec3_t at = {10.0f, 20.0f, 5.0f};
        PhysSetPositionVector(car->pPhysObj, &at);
    }
};

TEST_F(PlacementTest, SpeedAlongTheHeadingAndTransientsCleared) {
    PhysObj_t* o = car->pPhysObj;
    CarDoBoost(car, 0, 0);
    CarModifyMomentum(car, MOMENTUM_MODIFIER_BUMP, Vec4_t{1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.15f, 0.0f);
    o->angular_momentum = Vec4_t{1.0f, 2.0f, 3.0f, 0.0f};
    o->force = o->torque = Vec4_t{1.0f, 1.0f, 1.0f, 0.0f};
    for (s32 k = 0; k < 4; k++) {
        CarTire_t& t = car->pTires[k];
        t.fLongForce = t.fLatForce = t.fRideHeight = t.traction_diff = 5.0f;
        t.skid_status = 7;
    }
    struct Case {
        f32 ftPerSec;
        f32 perTick;
        f32 angVel;
    } cases[] = {{88.0f, 1.4667f, 75.4264f}, {0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ftPerSec);
        CarPhysPutOnGroundAndSetPhysData(car, c.ftPerSec);
        EXPECT_NEAR(o->linear_velocity.vx, -c.perTick, 1e-4f);
        EXPECT_NEAR(o->linear_velocity.vy, 0.0f, 1e-5f);
        EXPECT_NEAR(car->pPhysics->forwardSpeed, c.ftPerSec, 1e-3f);
        EXPECT_NEAR(car->pPhysics->speed, c.perTick, 1e-4f);
        EXPECT_EQ(o->angular_momentum.vz, 0.0f);
        EXPECT_EQ(o->force.vx, 0.0f);
        EXPECT_EQ(o->torque.vz, 0.0f);
        for (s32 k = 0; k < 4; k++) {
            const CarTire_t& t = car->pTires[k];
            EXPECT_NEAR(t.fAngVel, c.angVel, 1e-3f);
            EXPECT_EQ(t.fLongForce + t.fLatForce + t.fRideHeight + t.traction_diff, 0.0f);
            EXPECT_EQ(t.skid_status, 0);
        }
        EXPECT_FALSE(car->pPhysics->mModList[0].bActive);
        EXPECT_FALSE(car->pPhysics->mModList[1].bActive);
        EXPECT_EQ(car->pPhysics->mModList[1].vMomentumChange.vx, 0.0f);
        EXPECT_EQ(car->pTrack->ObjLoc.PolyType, 5u);
        EXPECT_EQ(car->pTrack->ObjSurfLoc.PolyType, 5u);
        EXPECT_EQ(o->ObjPositionCopy.vz, 5.0f);
    }
    EXPECT_FALSE(CarIsBoosting(car)); // a revived car's flames and speed lines go out
    EXPECT_EQ(car->pZoneInfo->mSlingshotMaxForwardModifier, 0.0f);
}

// A car placed away from its last probe (on a banking of the race before)
// forgets that plane: carried along its line, it keeps the height it was
// placed at, where the old plane would sink it under the road.
TEST_F(PlacementTest, PlacementForgetsTheLastPlane) {
    const f32 len = std::sqrt(0.36f + 1.0f);
    car->surfPlane = Vec4_t{0.0f, 0.6f / len, 1.0f / len, 300.0f / len};
    CarPhysPutOnGroundAndSetPhysData(car, 0.0f);
    CarPhysCoherentLocPutOnGroundAndSetPhysData(car, 0.0f, 1);
    EXPECT_EQ(car->pPhysObj->ObjPositionCopy.vz, 5.0f);
    EXPECT_NEAR(car->pPhysObj->UpDirCopy.vz, 1.0f, 1e-5f);
}

// The coherent placement onto the last probed plane: position and heading
// kept without reorienting; with it, set onto the plane (a car in the air
// keeps its height) and turned to it; a plane it cannot stand on (never
// probed, or steep) keeps the height and stands the car upright.
TEST_F(PlacementTest, CoherentOntoThePlane) {
    const f32 len = std::sqrt(0.04f + 1.0f);
    const Vec4_t slope = {0.0f, -0.2f / len, 1.0f / len, -2.0f / len}; // through (0, 0, 2)
    struct Case {
        const char* name;
        Vec4_t plane;
        MotionState state;
        u8 reorient;
        f32 z;
        Vec3_t up;
    } cases[] = {
        {"kept", slope, NORMAL, 0, 5.0f, {0.0f, 0.0f, 1.0f}},
        {"set onto it", slope, NORMAL, 1, 2.0f + 0.2f * 20.0f, {slope.vx, slope.vy, slope.vz}},
        {"in the air", slope, INAIR, 1, 5.0f, {slope.vx, slope.vy, slope.vz}},
        {"never probed", {0.0f, 0.0f, 0.0f, 0.0f}, NORMAL, 1, 5.0f, {0.0f, 0.0f, 1.0f}},
        {"a wall", {1.0f, 0.0f, 0.0f, -3.0f}, NORMAL, 1, 5.0f, {0.0f, 0.0f, 1.0f}},
        {"not finite", {0.0f, 0.0f, NAN, 0.0f}, NORMAL, 1, 5.0f, {0.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Orient3_t yaw = {0, 0, 1 << 22};
        PhysSetOrientation(car->pPhysObj, &yaw);
        const Vec3_t at = {10.0f, 20.0f, 5.0f};
        PhysSetPositionVector(car->pPhysObj, &at);
        car->pPhysObj->angular_momentum = Vec4_t{0.0f, 0.0f, 3.0f, 0.0f};
        car->surfPlane = c.plane;
        car->pPhysics->mMotionState = c.state;
        CarPhysCoherentLocPutOnGroundAndSetPhysData(car, 30.0f, c.reorient);
        const PhysObj_t* o = car->pPhysObj;
        EXPECT_NEAR(o->ObjPositionCopy.vx, 10.0f, 1e-5f);
        EXPECT_NEAR(o->ObjPositionCopy.vz, c.z, 1e-4f);
        EXPECT_NEAR(o->UpDirCopy.vx, c.up.vx, 1e-5f);
        EXPECT_NEAR(o->UpDirCopy.vy, c.up.vy, 1e-5f);
        EXPECT_NEAR(o->UpDirCopy.vz, c.up.vz, 1e-5f);
        EXPECT_NEAR(o->ForwardDirCopy.vx, -1.0f, 1e-4f);
        EXPECT_NEAR(car->pPhysics->forwardSpeed, 30.0f, 1e-3f);
        EXPECT_EQ(o->angular_momentum.vz, 3.0f);
    }
}

// A local human's tyres report asphalt at 1.0; an AI car's the surface
// query's kind (dirt) at the plane's altitude under each tyre.
TEST_F(PlacementTest, TyreGround) {
    struct Case {
        const char* name;
        s8 playerId;
        CarOwnerE owner;
        PtkSurfT kind;
    } cases[] = {
        {"local human", 0, CAR_OWNER_LOCAL, PTK_SURF_ASPHALT},
        {"remote player", 0, CAR_OWNER_REMOTE, PTK_SURF_DIRT},
        {"AI", -1, CAR_OWNER_LOCAL, PTK_SURF_DIRT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        car->db.playerId = c.playerId;
        car->db.owner = c.owner;
        car->pTrack->surfacePlane = Vec4_t{};
        CarPhysPutOnGroundAndSetPhysData(car, 0.0f);
        for (s32 k = 0; k < 4; k++) {
            EXPECT_EQ(car->pTires[k].surface_type, c.kind);
            EXPECT_EQ(car->pTires[k].fRawSurfaceAlt, 1.0f);
        }
    }
}

// The AI tyre plane: replaced by the reported one, or smoothed toward it and
// written back so the smoothing accumulates; each tyre's altitude lies on it.
TEST_F(PlacementTest, AiTyrePlane) {
    NewPhysObj(car->pPhysObj, PHYSOBJ_TYPE_CAR, car); // at the origin facing +y
    _CarPhysPlaceTires(car);
    PtkSurfInfo_t info = {{1.0f, 0.0f, 0.0f}, 0.0f, 1.0f, PTK_SURF_GRASS};
    car->pTrack->surfacePlane = Vec4_t{0.0f, 0.0f, 1.0f, 0.0f};
    _CarPhysSetSurfaceAltsAndSurfaceTypesAI(car, &info, 1);
    const f32 r = 1.0f / std::sqrt(101.0f);
    const Vec4_t& p = car->pTrack->surfacePlane;
    EXPECT_NEAR(p.vx, r, 1e-4f);
    EXPECT_NEAR(p.vz, 10.0f * r, 1e-4f);
    // Front right tyre, 2.47 ft to the right: lower by 2.47 x 0.1.
    EXPECT_NEAR(car->pTires[1].fRawSurfaceAlt, 1.0f - 0.2470583f, 1e-4f);
    EXPECT_EQ(car->pTires[1].fSmoothedSurfaceAlt, car->pTires[1].fRawSurfaceAlt);
    EXPECT_EQ(car->pTires[1].surface_type, PTK_SURF_GRASS);
    _CarPhysSetSurfaceAltsAndSurfaceTypesAI(car, &info, 1);
    EXPECT_GT(car->pTrack->surfacePlane.vx, r); // accumulated
    info.normal = Vec3_t{0.0f, 0.0f, 1.0f};
    info.planeOffset = 9.0f;
    _CarPhysSetSurfaceAltsAndSurfaceTypesAI(car, &info, 0);
    EXPECT_EQ(car->pTrack->surfacePlane.vx, 0.0f);
    EXPECT_EQ(car->pTrack->surfacePlane.vw, -1.0f); // through the reported altitude
    EXPECT_EQ(car->pTires[3].fRawSurfaceAlt, 1.0f);
}

} // namespace
