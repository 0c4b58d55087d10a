// Entity tests: a fresh manager and doubles per test, car records with
// their parts, a game clock set by hand, the car-particle records queued,
// and model fixtures written by mkmodel.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TMModel.h"
#include "cars/car.h"
#include "cars/cardamage.h"
#include "cars/carphysics.h"
#include "cars/physobj.h"
#include "entities/gameentity.h"
#include "eventqueue/eventqueue.h"
#include "items/itemmanager.h"
#include "mkmodel.h"
#include "physics/PhysRep.h"
#include "racedoubles_objects.h"
#include "tallypoints/tallypoints.h"

namespace enttest {

// A representation whose pose, velocity and support the test sets, and
// which records what the entity writes.
class FakeRep : public PhysRep {
  public:
    void SetPos(const Vec4_t* p) override { pos = *p; }
    Vec4_t GetPos() override { return pos; }
    void SetOrient(const Orient3_t* o) override { orient = *o; }
    Orient3_t GetOrient() override { return orient; }
    Orient3_t GetOrientCar() override { return orient; }
    void SetLinearVel(const Vec4_t* v) override { vel = *v; }
    Vec4_t GetLinearVel() override { return vel; }
    u8 IsSupported() override { return supported; }
    u8 HandleCollision(PhysRep*, s32, float, Vec3_t) override { return 0; }
    Vec4_t pos = {0, 0, 0, 1};
    Orient3_t orient = {0, 0, 0};
    Vec4_t vel = {0, 0, 0, 0};
    u8 supported = 1;
};

// A car record with every part the car entity reads.
struct CarParts {
    PhysObj_t obj = {};
    PhysBB_t bb = {};
    CarPhysics_t physics = {};
    CarItem_t items = {};
    CarPlayerInfo_t player = {};
    CarParticle_t particle = {};
    CarInfo_t info = {};
    CarPoints_t points = {};
};

class EntityTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Car i with its parts, an AI car unless player >= 0 (a local human).
    Car_t* MakeCar(s32 i, s8 player = -1);
    // The game clock at ms milliseconds.
    static void At(u32 ms);
    // The car-particle records queued since the last call, as
    // "car on kind" strings.
    std::vector<std::string> TakeParticles();

    std::unique_ptr<CarParts> parts[CAR_MAX_CARS];
};

// A relocated model resource built from mkmodel text (kept alive by the
// returned holder).
struct ModelHolder {
    std::vector<u64> block;
    TMHeader_t* hdr = nullptr;
};
bool BuildModel(const std::string& text, ModelHolder* out, std::string* why);

// The doubles' log lines that start with the prefix.
std::vector<std::string> LogOf(const std::string& prefix);

} // namespace enttest
