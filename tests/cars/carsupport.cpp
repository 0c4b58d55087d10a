/*
 * Builds the world the car tests run in and takes it down again. The base fixture allocates the
 * car records and starts the event queue with the particle recorder listening; the driving fixture
 * then saves the globals it changes, gives each car a physics object and makes car 0 the local
 * player on flat ground. Each tick fetches fresh parameters, runs the physics and moves the clock.
 * Teardown undoes the layers in reverse order.
 */
#include "carsupport.h"

#include "cars/carphysics.h"
#include "cars/carphysparams.h"
#include "cars/carphysplace.h"
#include "gamemanager/GameManager.h"
#include "mkdisclib.h"
#include "trackdoubles.h"

#include <cstring>

namespace carstest {

mktrack::Decoded& SampleTrack() {
    static mktrack::Decoded d;
    return d;
}

bool LoadSampleTrack(std::string* err) {
    // A set header marks the track as decoded, so later calls reuse it without reading the data
    // again.
    if (SampleTrack().hdr) return true;
    std::vector<mkdisc::Bytes> tracks;
    if (!mkdisc::ReadTracks(DATA_DIR, &tracks, err)) return false;
    if (tracks.empty()) {
        *err = "the sample data set has no track";
        return false;
    }
    return mktrack::Decode(tracks[0], false, &SampleTrack(), err);
}

ParticleRecorder::ParticleRecorder() : CEventObserver(nullptr, 0) {
    // The list points into this object, so the recorder must not move while it is registered.
    m_NotifyEventList.pEventList = &m_Type;
    m_NotifyEventList.uNumEvents = 1;
}

void ParticleRecorder::Notify(_TorvikEvent_t* pEvent) {
    RaceEventCarParticles_T p;
    std::memset(&p, 0, sizeof(p));
    // Copies no more than the struct holds; a shorter record leaves the remaining fields zero.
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
    // SetState picks a car's race record by this index; left at zero, all cars would share the
    // first.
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

void DriveTest::SetUp() {
    CarsTest::SetUp();
    savedClock = gameData;
    savedSkill = _gmData.difficulty;
    savedRmo = _RMO_pCars;
    gameData._TIME_useFPSHack = 0;
    gameData.uGameMilliseconds = 100000;
    _gmData.difficulty = SKILLLEVEL_ROOKIE;
    _RMO_pCars = _RMO_Cars[0];
    for (Car_t& c : cars) {
        NewPhysObj(c.pPhysObj, PHYSOBJ_TYPE_CAR, &c);
        c.pItems->fZoneFreezeEffect = 1.0f;
        c.pItems->fLightningBoltEffect = 1.0f;
        c.pTeamInfo->fBehaviorMultiplier = 1.0f;
        c.db = CarDb_t{CAR_OWNER_LOCAL, CAR_CONTROL_AI, -1, 0, 0, 0, 0, 0};
        InitCarPhysics(&c);
        SetState(&c, AI_STATE_RACING);
    }
    TrackDoublesReset();
    Ground(0);
    car = &cars[0];
    car->db.control = CAR_CONTROL_PLAYER;
    car->db.playerId = 0;
    car->pEntity = &entity;
    car->ai.pCurLine = &line;
    rep.mIsSupported = 1;
    SetState(car, AI_STATE_LOCAL_PLAYER_CONTROL);
    racetest::TakeLog();
}

void DriveTest::TearDown() {
    // The car records are global and outlive the fixture, so pointers to its members are dropped
    // here.
    for (Car_t& c : cars) {
        c.pEntity = nullptr;
        c.ai.pCurLine = nullptr;
    }
    _RMO_pCars = savedRmo;
    _gmData.difficulty = savedSkill;
    gameData = savedClock;
    TrackDoublesReset();
    CarsTest::TearDown();
}

void DriveTest::Ground(u32 surfaceId, f32 z) {
    const f32 e = 5000.0f;
    // Two triangles sharing a diagonal, both counter-clockwise seen from above.
    TD().soup = {{{{-e, -e, z}, {e, -e, z}, {e, e, z}}, surfaceId},
                 {{{-e, -e, z}, {e, e, z}, {-e, e, z}}, surfaceId}};
}

void DriveTest::SetSpeed(Car_t* c, f32 ftPerTick) {
    CarPhysPutOnGroundAndSetPhysData(c, ftPerTick * 60.0f);
}

void DriveTest::Tick(Car_t* c, u32 n) {
    for (u32 i = 0; i < n; i++) {
        CarPhysicsParameters p;
        _CarPhysGetTickParameters(c, &p);
        _UpdatePhysics(c, 1, p);
        gameData.uGameMilliseconds += 17;
    }
}

f32 DriveTest::Speed(const Car_t* c) {
    const PhysObj_t* o = c->pPhysObj;
    // Projecting momentum onto the heading ignores sideways motion and makes reversing negative.
    const f32 along = o->ForwardDirCopy.vx * o->linear_momentum.vx +
                      o->ForwardDirCopy.vy * o->linear_momentum.vy +
                      o->ForwardDirCopy.vz * o->linear_momentum.vz;
    return along * Physics_Constants[o->type].inv_mass;
}

void DriveTest::SetState(const Car_t* c, AICarStateE state) {
    _RMO_pCars[c->carIndex].CurrentState = state;
}

} // namespace carstest
