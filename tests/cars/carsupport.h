// Car tests: a fixture with the 13 car records allocated over the race
// doubles, the event queue up, and a recorder of the car particle records
// queued.
#pragma once

#include "cars/car.h"
#include "entities/gameentity.h"
#include "eventqueue/eventqueue.h"
#include "gametime/gametime.h"
#include "racedoubles_objects.h"
#include "racemon/racemon.h"
#include "mktracklib.h"
#include "support.h"

#include <string>
#include <vector>

namespace carstest {

// The sample data set's first generated track, decoded by the first
// successful LoadSampleTrack (an empty record until then).
mktrack::Decoded& SampleTrack();
bool LoadSampleTrack(std::string* err);

// "car/tyre/on/type" of each car particle record, and the record sizes.
class ParticleRecorder : public CEventObserver {
  public:
    ParticleRecorder();
    void Notify(_TorvikEvent_t* pEvent) override;
    std::vector<std::string> Take();
    std::vector<u16> sizes;

  private:
    EQEventType_e m_Type = RACEEVENT_CARPARTICLES;
    std::vector<std::string> m_Log;
};

class CarsTest : public ::testing::Test {
  protected:
    // Entities made as fixture members take their ids from the manager.
    CarsTest() {
        if (!GameEntityManager::GetInstance()) GameEntityManager::CreateInstance();
    }
    static void SetUpTestSuite() { racetest::HostUp(); }
    void SetUp() override;
    void TearDown() override;
    ParticleRecorder particles;
};

// A car entity whose death is settable, over a representation whose
// support flag is.
class DriveEntity : public RecCarEntity {
  public:
    explicit DriveEntity(PhysRep* rep) : RecCarEntity("car", rep) {}
    u8 IsDead() override { return dead; }
    bool dead = false;
};

// Car 0, a local player's car, on a flat road at the origin facing +y and
// supported, every car's driving state initialised, items and team factors
// neutral, rookie limits, the game clock at 100 s and advancing 17 ms a tick.
class DriveTest : public CarsTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The ground: one large level square at height z of the surface id.
    void Ground(u32 surfaceId, f32 z = 0.0f);
    // Placed at a signed speed (feet per tick) along the heading.
    void SetSpeed(Car_t* c, f32 ftPerTick);
    // n ticks of the driving model with the car's parameters of each tick.
    void Tick(Car_t* c, u32 n = 1);
    // Signed speed along the heading, feet per tick, from the momentum.
    static f32 Speed(const Car_t* c);
    static void SetState(const Car_t* c, AICarStateE state);
    Car_t* car = nullptr;
    RecPhysRep rep{0};
    DriveEntity entity{&rep};
    AILine_t line = {};
    TorvikDataHolder savedClock = {};
    SkillLevelE savedSkill = SKILLLEVEL_ROOKIE;
    RMOCar_t* savedRmo = nullptr;
};

} // namespace carstest
