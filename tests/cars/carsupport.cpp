#include "carsupport.h"

#include "gamemanager/GameManager.h"

#include <cstring>

namespace carstest {

ParticleRecorder::ParticleRecorder() : CEventObserver(nullptr, 0) {
    m_NotifyEventList.pEventList = &m_Type;
    m_NotifyEventList.uNumEvents = 1;
}

void ParticleRecorder::Notify(_TorvikEvent_t* pEvent) {
    RaceEventCarParticles_T p;
    std::memset(&p, 0, sizeof(p));
    std::memcpy(&p, EQEventData(pEvent), pEvent->size < sizeof(p) ? pEvent->size : sizeof(p));
    sizes.push_back(pEvent->size);
    m_Log.push_back(std::to_string(CarArg(p.pCar)) + "/" + std::to_string(p.TireIdx) + "/" +
                    std::to_string(p.TurnOn) + "/" + std::to_string(s32(p.Type)));
}

std::vector<std::string> ParticleRecorder::Take() {
    std::vector<std::string> l = m_Log;
    m_Log.clear();
    return l;
}

void CarsTest::SetUp() {
    RaceDoublesReset();
    std::memset(cars, 0, sizeof(cars));
    _CarAlloc(13);
    ASSERT_NE(_CC_pCarInfo, nullptr);
    for (u32 i = 0; i < 13; i++)
        cars[i].carIndex = i;
    EQInitEventQueueSystem();
    ASSERT_TRUE(EQObserverRegister(&particles, 1));
    racetest::TakeLog();
}

void CarsTest::TearDown() {
    EQObserverUnRegister(&particles);
    EQKillEventQueueSystem();
    CarFree(13);
}

} // namespace carstest
