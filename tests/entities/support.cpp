/*
 * Builds the world each entity test runs in. SetUp starts the host, resets the doubles, zeroes the
 * car records and brings up the event queue. One process-wide observer turns car-particle events
 * into strings, which TakeParticles hands over. BuildModel turns model text into a relocated
 * resource that stays in its holder's memory.
 */
#include "support.h"

#include <cstring>

#include "TMModel.h"
#include "gametime/gametime.h"
#include "mathbasic/random.h"
#include "support.h"
#include "../race/support.h"

namespace enttest {

namespace {

// The car-particle records, observed as they are queued.
EQEventType_e s_particleTypes[] = {RACEEVENT_CARPARTICLES};
class ParticleWatch : public CEventObserver {
  public:
    ParticleWatch() : CEventObserver(s_particleTypes, 1) {}
    void Notify(_TorvikEvent_t* ev) override {
        RaceEventCarParticles_T p;
        std::memcpy(&p, EQEventData(ev), sizeof(p));
        // With CarArg giving 2, TurnOn set and Type 5, the entry reads "2 on 5".
        seen.push_back(std::to_string(CarArg(p.pCar)) + " " + (p.TurnOn ? "on " : "off ") +
                       std::to_string(s32(p.Type)));
    }
    std::vector<std::string> seen;
};
ParticleWatch s_watch;

} // namespace

void EntityTest::SetUp() {
    racetest::HostUp();
    // The model chunk types, as the graphics module registers them.
    static const bool s_types = [] {
        // The static's initialiser runs once per process, so later tests reuse this registration.
        TMModelInit(19);
        TMModelResAddChunkType(TMChunkId("Anim"), nullptr, 0);
        TMModelResAddChunkType(TMChunkId("Acam"), nullptr, 0);
        return true;
    }();
    (void)s_types;
    RaceDoublesReset();
    std::memset(cars, 0, sizeof(cars));
    std::memset(&gameData, 0, sizeof(gameData));
    InitRand(1);
    EQInitEventQueueSystem();
    ASSERT_TRUE(EQObserverRegister(&s_watch, 1));
    // The watch outlives each test, so strings left untaken by the last one are dropped here.
    s_watch.seen.clear();
}

void EntityTest::TearDown() {
    EQObserverUnRegister(&s_watch);
    EQKillEventQueueSystem();
    DeInitRand();
    GameEntityManager::DestroyInstance();
}

Car_t* EntityTest::MakeCar(s32 i, s8 player) {
    // The car only borrows these parts: a second call with the same index frees the old ones.
    parts[i] = std::make_unique<CarParts>();
    CarParts& p = *parts[i];
    Car_t* car = &cars[i];
    car->carIndex = u32(i);
    car->db.playerId = player;
    car->db.owner = CAR_OWNER_LOCAL;
    car->pPhysObj = &p.obj;
    car->pPhysBB = &p.bb;
    car->pPhysics = &p.physics;
    car->pItems = &p.items;
    car->pPlayerInfo = &p.player;
    car->pParticle = &p.particle;
    car->pInfo = &p.info;
    car->pTallyPoints = &p.points;
    p.obj.ObjPositionCopy = Vec4_t{0, 0, 0, 1};
    p.obj.ForwardDirCopy = Vec4_t{0, 1, 0, 0};
    p.obj.LateralDirCopy = Vec4_t{1, 0, 0, 0};
    return car;
}

void EntityTest::At(u32 ms) {
    // Both clocks must agree; the float is exact up to 16777216 ms.
    gameData.uGameMilliseconds = ms;
    gameData.fGameMilliseconds = f32(ms);
}

std::vector<std::string> EntityTest::TakeParticles() {
    std::vector<std::string> v;
    v.swap(s_watch.seen);
    return v;
}

std::vector<std::string> LogOf(const std::string& prefix) {
    std::vector<std::string> v;
    for (const std::string& l : RaceDoubleLog())
        if (l.compare(0, prefix.size(), prefix) == 0) v.push_back(l);
    return v;
}

bool BuildModel(const std::string& text, ModelHolder* out, std::string* why) {
    mkmodel::Model m;
    std::vector<u8> bytes;
    if (!mkmodel::Parse(text, &m, why) || !mkmodel::Build(m, &bytes, why)) return false;
    // Rounds up to whole u64 words, which keeps the header aligned: 13 bytes take 2 words, with a
    // zeroed tail.
    out->block.assign((bytes.size() + 7) / 8, 0);
    std::memcpy(out->block.data(), bytes.data(), bytes.size());
    out->hdr = reinterpret_cast<TMHeader_t*>(out->block.data());
    // On refusal hdr is already set, so callers must go by the return value.
    if (!TMModelResRelocate(out->hdr, u32(bytes.size()))) return *why = "refused by relocation", false;
    return true;
}

} // namespace enttest
