// Scripted pace-line harness (see harness.h).
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "../game/sampledb.h"
#include "Maths.h"
#include "Matrix.h"
#include "Sort.h"
#include "ai/AIRespect.h"
#include "ai/aicar.h"
#include "cars/car.h"
#include "eventqueue/eventqueue.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "mkdisclib.h"
#include "mktracklib.h"
#include "nflowman/gsflowman.h"
#include "race/qualify.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "racedoubles.h"
#include "racedoubles_objects.h"
#include "racemon/RTIntervalMgr.h"
#include "racemon/racemon.h"
#include "racemon/racemon_private.h"
#include "terflib.h"
#include "track/ptrack.h"
#include "vi.h"

// ---------------------------------------------------------------- harness state

namespace rmh {
namespace {

// Progress of one car through its script. The pace-line location says where it is, tick how far
// into the script it is, and inOut how far to the side of the line it drives.
struct CarRun {
    Script script;
    LineLocId_t loc{};
    u32 tick = 0;
    f32 travelled = 0.0f;
    f32 inOut = 0.0f;
    f32 lapStart = 0.0f;
    bool finished = false;
};

// The cars hold pointers into ref and cur, so this object must stay at one address while a field
// is running. Begin resets it by assignment, which keeps the address.
struct State {
    bool active = false;
    Options options;
    std::vector<CarRun> runs;
    std::vector<PassEvent> passes;
    std::vector<std::string> crossings;
    AILine_t ref[CAR_MAX_CARS]{};
    AILine_t cur[CAR_MAX_CARS]{};
};

State& S() {
    static State s;
    return s;
}

// Holds the decoded track for the whole run of the program, since PTrack_pHdr points into it.
mktrack::Decoded& Track() {
    static mktrack::Decoded d;
    return d;
}

class PassObserver : public CEventObserver {
  public:
    PassObserver() : CEventObserver(s_types, 1) {}
    void Notify(_TorvikEvent_t* ev) override {
        RaceEventPassing p;
        // The payload is copied out of the event's bytes rather than read through a cast pointer,
        // which does not depend on how the event is aligned.
        std::memcpy(&p, reinterpret_cast<u8*>(ev) + EQ_EVENT_DATA_OFFSET, sizeof(p));
        S().passes.push_back(
            {s32(p.pPasser->carIndex), s32(p.pPassed->carIndex), p.fRaceTime, p.fPassStartTime});
    }
    static EQEventType_e s_types[1];
};
EQEventType_e PassObserver::s_types[1] = {RACEEVENT_PASSING};
PassObserver s_observer;

class CrossObserver : public CEventObserver {
  public:
    CrossObserver() : CEventObserver(s_types, 1) {}
    void Notify(_TorvikEvent_t* ev) override {
        RaceEventCrossLine c;
        std::memcpy(&c, reinterpret_cast<u8*>(ev) + EQ_EVENT_DATA_OFFSET, sizeof(c));
        char line[64];
        // lapNum counts from 0 and the log from 1, so a car finishing its first lap is written as
        // lap 1.
        std::snprintf(line, sizeof(line), "car %u lap %d tick %u", c.pCar->carIndex, c.lapNum + 1,
                      _RM_uActualTicks);
        S().crossings.push_back(line);
    }
    static EQEventType_e s_types[1];
};
EQEventType_e CrossObserver::s_types[1] = {RACEEVENT_CROSS_LINE};
CrossObserver s_crossObserver;

// The line point of a run: position, vectors and yaw.
void LinePoint(const LineLocId_t& loc, Vec3_t* pos, Vec2_t* fwd, Vec2_t* lat, s32* yaw) {
    LineGetPos(&loc, pos);
    LineGetYawAndVectors(&loc, yaw, fwd, lat);
}

// Writes the car's pose into its physics object; velocity in feet per tick.
void Place(s32 i, const Vec3_t& prev, bool reversing, f32 turn) {
    // The pose comes from the line location moved sideways by inOut. The velocity is just the
    // difference to prev, so prev has to be the car's position one tick earlier.
    CarRun& r = S().runs[size_t(i)];
    Vec3_t p;
    Vec2_t fwd, lat;
    s32 yaw;
    LinePoint(r.loc, &p, &fwd, &lat, &yaw);
    p.vx += r.inOut * lat.vx;
    p.vy += r.inOut * lat.vy;
    if (turn != 0.0f) {
        // The nose turned towards the line's lateral side.
        const f32 a = turn * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
        const Vec2_t f{c * fwd.vx + s * lat.vx, c * fwd.vy + s * lat.vy};
        // The lateral vector is the forward one turned a quarter clockwise: forward (0, 1) gives
        // lateral (1, 0).
        lat = Vec2_t{f.vy, -f.vx};
        fwd = f;
        // A full circle is 16777216 units, so a turn of 90 degrees adds 4194304. The mask further
        // down brings the sum back into range.
        yaw += s32(turn / 360.0f * 16777216.0f);
    }
    PhysObj_t* o = cars[i].pPhysObj;
    o->ObjPositionCopy = Vec4_t{p.vx, p.vy, p.vz, 1.0f};
    o->linear_velocity = Vec4_t{p.vx - prev.vx, p.vy - prev.vy, p.vz - prev.vz, 0.0f};
    o->ForwardDirCopy = Vec4_t{fwd.vx, fwd.vy, 0.0f, 0.0f};
    o->LateralDirCopy = Vec4_t{lat.vx, lat.vy, 0.0f, 0.0f};
    o->UpDirCopy = Vec4_t{0.0f, 0.0f, 1.0f, 0.0f};
    o->ang.vz = yaw & PHYS_ANGLE_MASK;
    f32* m = o->OrientPos.m;
    std::memset(m, 0, sizeof(o->OrientPos.m));
    // Lateral, forward and up fill the first three columns of the matrix, and the position goes
    // into the fourth, at 3, 7 and 11.
    m[0] = lat.vx, m[4] = lat.vy;
    m[1] = fwd.vx, m[5] = fwd.vy;
    m[10] = 1.0f;
    m[3] = p.vx, m[7] = p.vy, m[11] = p.vz;
    m[15] = 1.0f;
    const Vec4_t& v = o->linear_velocity;
    cars[i].pPhysics->speed = std::sqrt(v.vx * v.vx + v.vy * v.vy + v.vz * v.vz);
    // speed stays in feet per tick, while this is feet per second along the nose: 4 feet a tick
    // gives 240. It is negative in reverse and smaller when the car is turned away from its path.
    cars[i].pPhysics->forwardSpeed = 60.0f * (v.vx * fwd.vx + v.vy * fwd.vy);
    cars[i].pPhysics->gear = reversing ? 5 : 1;
}

void StepCar(s32 i) {
    CarRun& r = S().runs[size_t(i)];
    u32 at = r.tick, k = 0;
    // Finds the segment for this tick by taking off the lengths of those already over. With
    // segments of 10 and 20 ticks, tick 15 is 5 ticks into the second, and tick 10 is its first.
    while (k < r.script.segments.size() && at >= r.script.segments[k].ticks)
        at -= r.script.segments[k++].ticks;
    const bool scripted = k < r.script.segments.size();
    const f32 speed = scripted ? r.script.segments[k].speed : 0.0f;
    const f32 turn = scripted ? r.script.segments[k].turn : 0.0f;
    // Kept from the last segment once the script has run out, so a finished car stops where it is
    // and does not jump back onto the line.
    if (scripted) r.inOut = r.script.segments[k].inOut;
    // Has to be read before Place overwrites it, or the velocity would come out as zero.
    Vec3_t prev{cars[i].pPhysObj->ObjPositionCopy.vx, cars[i].pPhysObj->ObjPositionCopy.vy,
                cars[i].pPhysObj->ObjPositionCopy.vz};
    const f32 dist = speed / f32(kTicksPerSecond);
    LineLocId_t to;
    f32 clamped;
    LineTravel(&r.loc, dist, &to, &clamped);
    r.loc = to;
    r.travelled += dist;
    r.tick++;
    Place(i, prev, speed < 0.0f, turn);
}

// Both lines describe the same point on the pace line. They differ only in inOut, which is 0 on
// the reference line and the car's own offset on the current one.
void FillLines(s32 i) {
    const CarRun& r = S().runs[size_t(i)];
    AILine_t& ref = S().ref[i];
    Vec3_t p;
    LinePoint(r.loc, &p, &ref.fwdVec, &ref.latVec, &ref.angle);
    ref.angle &= PHYS_ANGLE_MASK;
    ref.locId = r.loc;
    ref.bezierPos = Vec4_t{p.vx, p.vy, p.vz, 1.0f};
    ref.inOut = 0.0f;
    S().cur[i] = ref;
    S().cur[i].inOut = r.inOut;
}

} // namespace

s32 Racers() {
    return s32(S().runs.size());
}

// ---------------------------------------------------------------- set-up

void HostUp() {
    ASSERT_TRUE(terf::HostInit(GAME_DISC_DIR));
    static bool s_up = false;
    // The maths set-up and the track decoding are done once per program. The flag is set only
    // after all of it has worked, so a failed attempt is repeated on the next call.
    if (!s_up) {
        SortInit();
        MathInit();
        MatInit(2);
        MatNewStack(0, 16);
        MatSetStack(0);
        std::vector<mkdisc::Bytes> tracks;
        std::string err;
        ASSERT_TRUE(mkdisc::ReadTracks(DATA_DIR, &tracks, &err)) << err;
        ASSERT_TRUE(mktrack::Decode(tracks[0], false, &Track(), &err)) << err;
        s_up = true;
    }
    PTrack_pHdr = Track().hdr;
}

f32 TrackLength() {
    HostUp();
    return PtkGetTrackLength();
}

// Builds a complete race from the scripts, lowest layer first: track and database, cars, event
// queue and clock, poses on the line, then race logic. End must follow before the next Begin.
void Begin(const std::vector<Script>& scripts, const Options& options) {
    HostUp();
    ASSERT_EQ(StartSampleDb(), VDB_ERROR_NONE);
    State& s = S();
    s = State{};
    s.options = options;
    RaceDoublesReset();
    RaceDoublesResetTeams(s32(scripts.size()));
    RaceDoublesResetEvents();
    // All flow groups are switched off first, so the speed-zone option alone decides what is on.
    for (s32 g = 0; g < FLOW_GROUP_COUNT; g++)
        RaceDoublesSetGroup(g, false);
    RaceDoublesSetGroup(FLOW_GROUP_SPEEDZONE, options.speedZone);
    RaceDoublesSetQueuedTransitions(0);
    RaceDoublesSetPhysicsStarted(true);
    std::memset(cars, 0, sizeof(cars));
    _CarAlloc(CAR_MAX_CARS);
    const s32 n = s32(scripts.size());
    s32 players = 0;
    // Runs over every car slot, not just the n in the field, so code that looks at an unused car
    // still finds a driver, a control type and line pointers.
    for (s32 i = 0; i < CAR_MAX_CARS; i++) {
        cars[i].carIndex = u32(i);
        cars[i].pInfo->driverId = 100 + i;
        cars[i].pInfo->carType = CARTYPE_STOCK_CAR;
        const s8 id =
            size_t(i) < options.playerIds.size() ? options.playerIds[size_t(i)] : s8(PLAYER_ID_AICAR);
        cars[i].db.playerId = id;
        cars[i].db.owner = CAR_OWNER_LOCAL;
        cars[i].db.control = id >= 0 ? CAR_CONTROL_PLAYER : CAR_CONTROL_AI;
        if (i < n && id >= 0) players++;
        cars[i].ai.pRefLine = &s.ref[i];
        cars[i].ai.pCurLine = &s.cur[i];
        cars[i].pPhysics->mSurfaceType = SURFACE_TYPE_ROAD;
        cars[i].pDamage->fuelTank = 1;
    }
    _gmData.numRacers = s8(n);
    _gmData.numCars = s8(n);
    _gmData.numLaps = s16(options.laps);
    char stmt[80];
    // The player count goes into both fields and is at least 1, even for a field of computer cars.
    std::snprintf(stmt, sizeof(stmt), "update 'FNIG' set 'LPMN' = %d and 'LLPN' = %d\n",
                  players > 0 ? players : 1, players > 0 ? players : 1);
    VDbCompilePerformOp(nullptr, stmt);
    _rsRaceState.raceType = options.raceType;
    g_eCurrentRaceStage = options.stage;
    EQInitEventQueueSystem();
    TIMEInit();
    _RM_bTimeCritical = 0;
    AI_Globals.fAICarLapLength = 8.5f / PtkGetTrackLength();

    // Place and FillLines index the runs by car, so all of them must exist before the first car is
    // placed.
    s.runs.resize(scripts.size());
    LineLocId_t origin{};
    origin.segId.lineId.eLineType = PTK_AILINE_PACE;
    for (s32 i = 0; i < n; i++) {
        CarRun& r = s.runs[size_t(i)];
        r.script = scripts[size_t(i)];
        f32 clamped;
        // The start is measured from the beginning of the pace line: a fraction of 0.25 on a
        // 10,000-foot track puts the car at 2,500 feet.
        LineTravel(&origin, r.script.startFraction * PtkGetTrackLength(), &r.loc, &clamped);
        r.inOut = r.script.segments.empty() ? 0.0f : r.script.segments[0].inOut;
        Place(i, Vec3_t{0, 0, 0}, false, r.script.segments.empty() ? 0.0f : r.script.segments[0].turn);
        // Place was given the origin as the previous position, which would read as a huge jump in
        // one tick. The cars start at rest instead.
        cars[i].pPhysObj->linear_velocity = Vec4_t{0, 0, 0, 0};
        FillLines(i);
    }
    RMOInit();
    RTIntervalMgrC::Create();
    // A fresh program: no fastest lap from an earlier test's session.
    std::memset(_RMO_CarHist, 0, sizeof(_RMO_CarHist));
    std::memset(_RMO_CarHistDb, 0, sizeof(_RMO_CarHistDb));
    RMOInitLogicData();
    for (s32 i = 0; i < n; i++) {
        // The starting slot is the car's index, so the order of the scripts is the starting order.
        RMOSetRaceStartPosition(i, u8(i));
        RMOInitRaceLogicData(&cars[i], s8(i), 4);
        RMOSetLapNum(i, scripts[size_t(i)].startLap);
        RMOSetCarState(i, cars[i].db.playerId >= 0 ? AI_STATE_LOCAL_PLAYER_CONTROL : AI_STATE_RACING);
    }
    s.active = true;
    RaceManagerLogicInit();
    EQObserverRegister(&s_observer, 1);
    EQObserverRegister(&s_crossObserver, 1);
    // Calls logged during set-up are dropped, so a test sees only what its own frames cause.
    RaceDoubleLog().clear();
}

void End() {
    State& s = S();
    // The observers are static and outlive the queue, so they leave it before it is shut down.
    // Passes and crossings stay readable until the next Begin.
    EQObserverUnRegister(&s_observer);
    EQObserverUnRegister(&s_crossObserver);
    s.active = false;
    RTIntervalMgrC::Destroy();
    RMOShutdown();
    EQKillEventQueueSystem();
    CarFree(CAR_MAX_CARS);
    TIMEShutdown();
    StopSampleDb();
}

void Frame() {
    // The clock has to move on one field before the race manager runs, so that it finds a tick to
    // process.
    VIHostStepField();
    RaceManagerProcess();
}

void Run(u32 frames) {
    for (u32 f = 0; f < frames; f++)
        Frame();
}

std::vector<PassEvent>& Passes() {
    return S().passes;
}
u32 ScriptTick(s32 car) {
    return S().runs[size_t(car)].tick;
}
f32 Travelled(s32 car) {
    return S().runs[size_t(car)].travelled;
}
// The new script starts at its first tick from the car's present location. Its start fraction and
// start lap are not used, and the distance travelled runs on.
void SetScript(s32 car, const Script& script) {
    CarRun& r = S().runs[size_t(car)];
    r.script = script;
    r.tick = 0;
}
std::vector<std::string>& CrossingLog() {
    return S().crossings;
}

} // namespace rmh

// ---------------------------------------------------------------- stand-ins

// Cars: every scripted car moves one tick along its script.
void UpdateCars(u32 ticks) {
    // All cars take one tick before any takes the next, so with several ticks at once they still
    // move side by side.
    for (u32 t = 0; t < ticks; t++)
        for (s32 i = 0; i < rmh::Racers(); i++)
            rmh::StepCar(i);
}

// AI drivers.
AIDataT AI_Globals = {};
void AICarInit(s32) {}
void AICarShutdown(void) {}
void AILineAttemptLineChange(Car_t*, PtkAILineT, u8) {}
void AILineCalcNearestPointsOnReferenceLines(void) {
    for (s32 i = 0; i < rmh::Racers(); i++)
        rmh::FillLines(i);
}
u8 AICarIsOutOfRace(const Car_t* car) {
    return car->ai.Teleported.bOutOfGame;
}
void AICarInitData(Car_t*) {}
// Sets the state directly, with no check of the state the car was in, and logs the call so that
// tests can follow the order of changes.
void AIStateChange(Car_t* car, AICarStateE state) {
    RaceLog(RaceCall("AIStateChange", {CarArg(car), state}));
    car->ai.stateData.state = state;
}
// The AI runs traffic over the racers it processes.
void AIUpdate(void) {
    // One entry longer than the largest field and filled with nulls, so the list ends in a null
    // even when every car is racing.
    Car_t* list[CAR_MAX_CARS + 1] = {};
    const s32 n = rmh::Racers();
    for (s32 i = 0; i < n; i++)
        list[i] = &cars[i];
    RMOTrafficUpdate(list);
}

// Cars placed by the grid or the demo: the scripts placed them already.
void CarSetPreGreenPositions(void) {
    RaceLog("CarSetPreGreenPositions()");
}
void CarSetSpeedzoneDemoPositions(void) {
    RaceLog("CarSetSpeedzoneDemoPositions()");
}
// The scripted cars never leave the track, so none is put back on it.
void AICarTeleportRelativeToLine(Car_t*, PtkAILineT, u32, u32, f32, f32, f32) {}
// The car's script goes on running. Only the flag changes, and AICarIsOutOfRace reports it from
// then on.
void AICarTeleportOutOfGame(Car_t* car, u8 all) {
    RaceLog(RaceCall("AICarTeleportOutOfGame", {CarArg(car), all}));
    car->ai.Teleported.bOutOfGame = 1;
}
f32 g_AICatchup = 1.0f;
