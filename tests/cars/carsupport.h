// Car tests: a fixture with the 13 car records allocated over the race
// doubles, the event queue up, and a recorder of the car particle records
// queued.
#pragma once

#include "cars/car.h"
#include "eventqueue/eventqueue.h"
#include "support.h"

#include <string>
#include <vector>

namespace carstest {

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
    static void SetUpTestSuite() { racetest::HostUp(); }
    void SetUp() override;
    void TearDown() override;
    ParticleRecorder particles;
};

} // namespace carstest
