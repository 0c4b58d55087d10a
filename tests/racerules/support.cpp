/*
 * Puts a standing field of cars on the scripted harness and turns the race events it queues into
 * text lines that a test can compare. Start brings up the host, seeds the random stream, begins
 * the scripts and sets the race globals, and only then registers the one shared observer; TearDown
 * unregisters it before the harness ends. The observer appends to the list behind Events(), which
 * Start empties together with the doubles' log, so a test reads only its own lines.
 */
#include "support.h"

#include <cstdio>
#include <cstring>

#include "V3DbStmt.h"
#include "cars/car.h"
#include "eventqueue/eventqueue.h"
#include "gametime/gametime.h"
#include "mathbasic/random.h"
#include "nflowman/gsflowman.h"
#include "race/racelogic.h"
#include "race/racestate.h"
#include "racedoubles.h"
#include "racedoubles_objects.h"
#include "racemon/racemon.h"

namespace rr {
namespace {

s64 Car(const Car_t* car) {
    return car ? s64(car->carIndex) : -1;
}

class EventLog : public CEventObserver {
  public:
    // The count must follow the length of s_types.
    EventLog() : CEventObserver(s_types, 4) {}
    void Notify(_TorvikEvent_t* ev) override {
        // The payload lies behind the event's header in the same block; copying it out with memcpy
        // avoids assuming its alignment.
        const u8* data = reinterpret_cast<u8*>(ev) + EQ_EVENT_DATA_OFFSET;
        char line[128];
        switch (ev->type) {
        case RACEEVENT_FLAG: {
            RaceEventFlag f;
            std::memcpy(&f, data, sizeof(f));
            std::snprintf(line, sizeof(line), "flag %lld %d lap %d cause %d", (long long)Car(f.car), f.flag,
                          f.lapNum, f.cause);
            break;
        }
        case RACEEVENT_CROSS_LINE: {
            RaceEventCrossLine c;
            std::memcpy(&c, data, sizeof(c));
            std::snprintf(line, sizeof(line), "cross %lld %d %.3f %.3f", (long long)Car(c.pCar), c.lapNum,
                          double(c.lapTime), double(c.raceTime));
            break;
        }
        case RACEEVENT_CROSS_TENTH: {
            RaceEventCrossTenth t;
            std::memcpy(&t, data, sizeof(t));
            std::snprintf(line, sizeof(line), "tenth %lld %d %d", (long long)Car(t.pCar), t.lapNum, t.tenth);
            break;
        }
        // Three of the four types in s_types have a case above, so a place change lands here; a
        // type added to the list needs its own case or it is read as one.
        default: {
            RaceEventChangePlace p;
            std::memcpy(&p, data, sizeof(p));
            std::snprintf(line, sizeof(line), "place %lld %d %d %d", (long long)Car(p.pCar), p.lapNum,
                          p.oldPlace, p.newPlace);
            break;
        }
        }
        Events().push_back(line);
    }
    static EQEventType_e s_types[4];
};
EQEventType_e EventLog::s_types[4] = {RACEEVENT_FLAG, RACEEVENT_CROSS_LINE, RACEEVENT_CROSS_TENTH,
                                      RACEEVENT_CHANGE_PLACE};
EventLog s_log;

} // namespace

std::vector<std::string>& Events() {
    static std::vector<std::string> e;
    return e;
}

std::vector<std::string> LogOf(const std::string& prefix) {
    std::vector<std::string> out;
    // Searching backwards from index 0 can match only at the start, so this is a prefix test; an
    // empty prefix returns the whole log.
    for (const std::string& l : RaceDoubleLog())
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

void Field::Start(s32 n, const std::vector<s8>& playerIds, RSRaceTypeE type, RSRaceStageE stage, s32 laps) {
    std::vector<rmh::Script> scripts;
    // Steps of 0.01 keep the cars apart: three cars get 0.50, 0.49 and 0.48.
    for (s32 i = 0; i < n; i++)
        scripts.push_back({0.5f - 0.01f * f32(i), 1, {}});
    rmh::HostUp();
    Seed(1);
    rmh::Options o;
    o.laps = laps;
    o.raceType = type;
    o.stage = stage;
    o.playerIds = playerIds;
    rmh::Begin(scripts, o);
    RaceDoublesSetGroup(FLOW_GROUP_RACE, true, FLOW_STAGE_RACE_RACE);
    RaceDoublesSetQueuedTransitions(0);
    _rsRaceState.Flag = RS_FLAG_GREEN;
    _rsRaceState.EndedOnCaution = 0;
    _RL_raceEndTimeoutActive = 0;
    CarPace = nullptr;
    EQObserverRegister(&s_log, 1);
    Events().clear();
    RaceDoubleLog().clear();
    started = true;
}

void Field::TearDown() {
    if (!started) return;
    // Tests also call TearDown themselves between cases; clearing the mark makes the framework's
    // own later call do nothing.
    started = false;
    EQObserverUnRegister(&s_log);
    RaceDoublesSetQueuedTransitions(0);
    RaceDoublesSetGroup(FLOW_GROUP_RACE, false);
    CarPace = nullptr;
    rmh::End();
    DeInitRand();
}

void Field::Fractions(s32 car, f32 prev, f32 cur) {
    RMOSetPrevLapPctComplete(car, prev);
    RMOSetLapPctComplete(car, cur);
}

void Field::Seed(u32 seed) {
    DeInitRand();
    InitRand(seed);
}

void Field::SetNow(f32 seconds) {
    // The whole-number clock drops fractions of a millisecond, and seconds must not be negative.
    gameData.uGameMilliseconds = u32(seconds * 1000.0f);
    gameData.fGameMilliseconds = seconds * 1000.0f;
}

} // namespace rr
