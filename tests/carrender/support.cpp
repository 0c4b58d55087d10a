/*
 * Brings up the heaps, maths and a matrix stack once before the tests run, and holds the physics
 * records that ResetCars links to the cars and PlaceCar moves. ResetCars returns those records to
 * unit matrices, so it has to come before PlaceCar.
 */
#include "support.h"

#include "DS.h"
#include "GCmp.h"
#include "Maths.h"
#include "terflib.h"

#include <cstring>

namespace {
class Environment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(terf::HostHeaps());
        DSInit();
        MathInit();
        MatInit(1);
        MatNewStack(0, 8);
        MatSetStack(0);
    }
};
const auto* s_Env = ::testing::AddGlobalTestEnvironment(new Environment);
} // namespace

PhysObj_t g_PhysObjs[CAR_MAX_CARS];

void ResetCars(s32 n) {
    g_NumCars = n;
    // Covers every slot, not just the first n, so nothing from an earlier test survives in the
    // others.
    for (s32 i = 0; i < CAR_MAX_CARS; i++) {
        std::memset(&cars[i].render, 0, sizeof cars[i].render);
        std::memset(&g_PhysObjs[i], 0, sizeof g_PhysObjs[i]);
        MatMakeUnitMatrix(&g_PhysObjs[i].OrientPos);
        cars[i].pPhysObj = &g_PhysObjs[i];
        cars[i].carIndex = u32(i);
        cars[i].render.flags = 0x20;
    }
}

void PlaceCar(s32 i, f32 x, f32 y, f32 z) {
    Mat_t& m = g_PhysObjs[i].OrientPos;
    MatMakeUnitMatrix(&m);
    m.m[3] = x, m.m[7] = y, m.m[11] = z;
}
