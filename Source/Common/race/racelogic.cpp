// Race logic: turns the race monitor's per-car track progress into laps,
// lap times, the running order, retirements, the race-end time-out and the
// way from the last finisher to the post-race screens. The current event
// decides who is ahead and who finishes; this module applies its rules.
#include "race/racelogic.h"

#include <cmath>
#include <cstring>

#include "Kyt/Kyt.h"
#include "Sort.h"
#include "ai/aicar.h"
#include "camera/camgame.h"
#include "cars/car.h"
#include "cars/cardamage.h"
#include "cars/carphysics.h"
#include "cars/physobj.h"
#include "entities/gameentity.h"
#include "eventqueue/eventqueue.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "input/rumble.h"
#include "interface/HUDManager.h"
#include "interface/flash.h"
#include "items/itemmanager.h"
#include "mathbasic/random.h"
#include "nflowgroups/fgrace.h"
#include "nflowman/gsflowman.h"
#include "race/EventManager.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "racemon/racemon.h"
#include "render/senseofspeed.h"
#include "sound/nsndfx.h"
#include "tallypoints/tallypoints.h"
#include "vptmanager.h"

// Runs once per race tick through RaceLogicUpdateRace: it applies the end time-out, counts laps
// car by car, retires players whose cars are done for, then sorts the places and acts on the race
// stage. Per-car results live in the race monitor, reached by car index; the race manager calls
// RMOProcess ahead of this module in the tick. Laps are counted before the sort, so lap logic sees
// the CarLeader left by the previous sort, or by RaceLogicInit at the start. A finish time of 0
// marks a car as still racing.
Car_t* CarLeader = nullptr;
u32 _RL_raceEndTimeout = 0;
u8 _RL_raceEndTimeoutActive = 0;
f32 RLExitTime = 0.0f;
u8 QuitTransition = 0;
u8 _RL_bResultsScreenLoaded = 0;
u8 bAdvanceToPostRace = 0;

namespace {

// 3600 seconds over 5280 feet reduces to 15/22, so 88 feet per second gives 60 mph.
constexpr f32 kMphPerFeetPerSecond = 15.0f / 22.0f;
// Stands for "no lap yet" and is so large that a real lap time falls below it.
constexpr f32 kNoFastestLap = 99999.99f;
constexpr f32 kStoppedFeetPerSecond = 2.0f;
constexpr f32 kStallSpeed = 5.0f;
// Together with the next constant: results open about 10 - 6 = 4 seconds into the post-race stage,
// and the wind-up follows at 10.
constexpr f32 kPostRaceSeconds = 10.0f;
constexpr f32 kResultsAfterSeconds = 6.0f; // results open when this much is left
constexpr NSndFXSoundE kWrongWaySound = NSndFXSoundE(16);

// Tests the player id alone and says nothing about ownership; IsLocalOwnedPlayer adds that test.
bool IsLocalPlayer(const Car_t* car) {
    return car->db.playerId >= PLAYER_ID_ONE && car->db.playerId <= PLAYER_ID_FOUR;
}
bool IsLocalOwnedPlayer(const Car_t* car) {
    return IsLocalPlayer(car) && car->db.owner == CAR_OWNER_LOCAL;
}
// The same index addresses cars[] and the race monitor's per-car data, so carIndex has to match
// the car's slot in cars[].
s32 Idx(const Car_t* car) {
    return s32(car->carIndex);
}
// May be null when no event is current, so callers test the result before using it.
BaseEvent* Event() {
    return EventManager::CurrentEvent();
}

template <typename T> void Send(EQEventType_e type, const T& payload) {
    EQEnqueueEvent(u16(sizeof(T)), u16(type), &payload, 0);
}

// The car may be null, as for the demo's green flag. The time stamp is in race ticks, not in
// seconds.
void SendFlag(Car_t* car, RSFlagE flag, s32 lap) {
    RaceEventFlag ev;
    // Clears fields not set below, and padding, so that no stack leftovers go out with the event.
    std::memset(&ev, 0, sizeof(ev));
    ev.car = car;
    ev.flag = flag;
    ev.lapNum = lap;
    ev.uTime = _RM_uActualTicks;
    ev.cause = RL_FLAG_CAUSE;
    Send(RACEEVENT_FLAG, ev);
}

// The comparator of the current event, behind the engine sort's signature.
CarPlaceCompareT s_compare = nullptr;
// The sorted elements are themselves pointers, so a and b are pointers to CarPlaceT pointers, as
// the event comparators expect. s_compare must be set before the sort starts.
s32 ComparePlaces(void* a, void* b) {
    return s_compare(a, b);
}
// Exchanges the pointers only; the records they point to stay where they are.
void SwapPlaces(void* a, void* b) {
    CarPlaceT** pa = static_cast<CarPlaceT**>(a);
    CarPlaceT** pb = static_cast<CarPlaceT**>(b);
    CarPlaceT* t = *pa;
    *pa = *pb;
    *pb = t;
}

// A whole, non-negative number of milliseconds; NaN and negatives give 0.
u32 ToMilliseconds(f32 ms) {
    // Written as a negated test because every comparison with NaN is false; "ms <= 0" would let
    // NaN through to the cast.
    if (!(ms > 0.0f)) return 0;
    // As a float this constant rounds to 2^32. Casting a value that large to u32 is undefined, so
    // it saturates instead.
    if (ms >= 4294967295.0f) return 0xFFFFFFFFu;
    return u32(ms);
}

} // namespace

f32 RLGameSeconds(void) {
    const f32 ms = gameData._TIME_useFPSHack ? gameData.fGameMilliseconds : f32(gameData.uGameMilliseconds);
    return 0.001f * ms;
}

u32 RLGameMillisecondsU32(void) {
    // Picks its clock by the same switch as RLGameSeconds, so the time-out and the race times
    // follow one clock.
    return gameData._TIME_useFPSHack ? ToMilliseconds(gameData.fGameMilliseconds)
                                     : gameData.uGameMilliseconds;
}

// A showdown gets the leaderboard's menu too: without a post-race menu its
// results would hold the player for good.
const char* RLPostRaceMovie(s32 eventType) {
    // The range tests depend on the order of the event type enumerators; a type inserted between
    // two bounds takes on that range's screen.
    if ((eventType >= EVENTTYPE_RACE && eventType <= EVENTTYPE_RACE_REVERSE) ||
        (eventType >= EVENTTYPE_COLLECTION && eventType <= EVENTTYPE_SHOWDOWN_REVERSE))
        return "scrleaderboard.kyt";
    if (eventType >= EVENTTYPE_BESTLAP && eventType <= EVENTTYPE_TEAMBESTLAP_REVERSE)
        return "scrbestlaps.kyt";
    // With null, WindUp queues no movie.
    return nullptr;
}

// ---------------------------------------------------------------- set-up

// Prepares a restart: the race clocks, the wind-up and every local player's lap.
void RaceLogicPartialInit(void) {
    _rsRaceState.uRaceStartTime = _rsRaceState.uGreenFlagTime = 0;
    QuitTransition = 0;
    RLExitTime = 0.0f;
    RumbleInit();
    // Only cars with a player id are reset; the grid, the places and CarLeader stay as they were.
    for (s32 i = 0; i < GameGetNumRacers(); i++) {
        Car_t* car = &cars[i];
        if (!IsLocalPlayer(car)) continue;
        car->pPlayerInfo->finished = 0;
        car->ai.pit.bEndEvent = 1;
        RMOSetLapTime(i, 0.0f);
    }
}

// A new race: flags and clocks cleared, the grid read, then per race type.
void RaceLogicInit(void) {
    _rsRaceState.uRaceStartTime = _rsRaceState.uGreenFlagTime = 0;
    _rsRaceState.Flag = RS_FLAG_INVALID;
    QuitTransition = 0;
    RMOInitLeaderboard();
    RMOSetStartingGrid(u8(GameGetNumRacers()));
    RMOInitScoringTowerLeaderboard();
    // Needs the starting grid set above. It gives lap logic a leader for the ticks before the
    // first sort.
    CarLeader = RMOGetCarByPosition(0);
    RLExitTime = 0.0f;
    bAdvanceToPostRace = 0;
    const s32 racers = GameGetNumRacers();
    switch (RSGetRaceType()) {
    case RS_RACETYPE_DEMO:
        CarSetPreGreenPositions();
        SendFlag(nullptr, RS_FLAG_GREEN, 0);
        RaceLogicDemoCameraStart();
        break;
    case RS_RACETYPE_RACE:
        for (s32 i = 0; i < racers; i++) {
            RMOSetFastestLapNum(i, 0);
            RMOSetFastestLapTime(i, kNoFastestLap);
        }
        CarSetPreGreenPositions();
        break;
    case RS_RACETYPE_PRACTICE:
    case RS_RACETYPE_QUELLMOOR:
        if (!FlashIsRaceWeekend())
            for (s32 i = 0; i < racers; i++)
                if (IsLocalPlayer(&cars[i])) cars[i].ai.pit.bEndEvent = 1;
        for (s32 i = 0; i < racers; i++) {
            RMOSetFastestLapNum(i, 0);
            RMOSetFastestLapTime(i, kNoFastestLap);
        }
        _RLSetPitExitTimes();
        TIMEUpdate();
        // The pace car is optional, so its pointer is tested here and in the race update.
        if (CarPace) RMOSetCarState(Idx(CarPace), AI_STATE_PACE_CAR_OUT);
        break;
    case RS_RACETYPE_SPEEDZONE:
        if (FlashIsRaceWeekend()) CarSetSpeedzoneDemoPositions();
        break;
    default:
        break;
    }
}

// The director films the car in first place. The race manager starts
// before the race's full-screen camera exists, so the race viewports call
// this again once they have made it.
void RaceLogicDemoCameraStart(void) {
    CamMain_t* camera = CamGameGetCamera(VIEWPORT_TYPE_FULL);
    if (!camera || RSGetRaceType() != RS_RACETYPE_DEMO) return;
    CamDemoDirectorForceTargets(camera, RMOGetCarByPosition(0), nullptr);
    CamDemoDirectorForceCamera(camera, CAMDEMO_NO_CAMERA);
    CamMainMsg(CamGameGetCamera(VIEWPORT_TYPE_FULL), CAMMAIN_MSG_PROCESS, nullptr);
}

// Clearing the flag is enough: RaceEndTimeout tests it before the stored time, so the old time can
// stay.
void RaceLogicCancelRaceEndTimeout(void) {
    _RL_raceEndTimeoutActive = 0;
}

// The AI cars leave the pits one by one, in random order, 15 to 30 s apart.
void _RLSetPitExitTimes(void) {
    const s32 racers = GameGetNumRacers();
    const s32 players = GameGetNumPlayers();
    for (s32 i = 0; i < racers; i++)
        cars[i].pRaceLogic->fInitialPitExitTime = -1.0f;
    // With no AI cars there is nothing to draw from, and the random range below would be empty.
    if (racers <= players) return;
    // The times accumulate: draws of 20, 25 and 18 seconds send cars out at 20, 45 and 63.
    f32 t = RangeRandF(15.0f, 30.0f);
    for (s32 k = 0; k < GameGetNumAI(); k++) {
        // Players hold the lowest indices, so the pick is offset past them. A taken slot moves on
        // to the next and wraps to the first AI car: with 2 players and 5 racers, a taken 4 leads
        // to 2.
        s32 c = players + s32(Rand32(racers - players));
        // Every AI car holds at most one time, so a free one is always found.
        for (s32 tries = 0; cars[c].pRaceLogic->fInitialPitExitTime != -1.0f && tries < racers; tries++)
            c = c + 1 >= racers ? players : c + 1;
        cars[c].pRaceLogic->fInitialPitExitTime = t;
        t += RangeRandF(15.0f, 30.0f);
    }
}

// ---------------------------------------------------------------- laps

NewLapE _RLCarStartsNewLap(Car_t* car) {
    if (car->ai.Teleported.bOutOfGame) return RL_NO_NEW_LAP;
    const s32 i = Idx(car);
    const f32 cur = RMOGetLapPctComplete(i), prev = RMOGetPrevLapPctComplete(i);
    // The lap fraction jumps from near 1 to near 0 at the line. Going from 0.98 to 0.01 is a new
    // lap, 0.01 to 0.98 a backward one, and 0.40 to 0.41 neither. The wide margins leave room for
    // a fast car's step in one tick.
    if (cur <= 0.25f && prev >= 0.75f) {
        // Under yellow, a leader with a caution order withholds the lap of whichever car crosses;
        // without one, only the leader's own crossing is withheld.
        if (RSGetRaceFlag() == RS_FLAG_YELLOW &&
            ((CarLeader && RMOGetCarCautionOrder(Idx(CarLeader))) || car == CarLeader))
            return RL_NEW_LAP_UNDER_CAUTION;
        return RL_NEW_LAP;
    }
    if (cur >= 0.75f && prev <= 0.25f) return RL_BACKWARD_LAP;
    return RL_NO_NEW_LAP;
}

// A local player's car facing against its line: the wrong-way flag and,
// once as it turns, the warning.
void RLUpdateWrongWay(Car_t* car) {
    if (!IsLocalOwnedPlayer(car)) return;
    const Vec4_t& f = car->pPhysObj->ForwardDirCopy;
    const Vec2_t& line = car->ai.pCurLine->fwdVec;
    // The dot product in the x-y plane is negative once the car points more than 90 degrees off
    // its line. With line (1, 0), a heading of (-0.5, 0.8) gives -0.5, the wrong way; exactly
    // sideways gives 0 and passes.
    if (f.vx * line.vx + f.vy * line.vy < 0.0f) {
        // Reads the flag before it is set below, which limits the sound to the moment of turning;
        // in the other order it would stay silent.
        if (!car->pPlayerInfo->isWrongWay) NSndFXPlayOneShot(kWrongWaySound);
        car->pPlayerInfo->isWrongWay = 1;
    } else {
        car->pPlayerInfo->isWrongWay = 0;
    }
}

void _RLProcessLapLogic(Car_t* car, f32 now) {
    const s32 i = Idx(car);
    RLUpdateWrongWay(car);
    // Finished cars keep their lap data from here on, though the wrong-way check above still runs
    // for them. The clock restarts at 1 ms, so a finish time taken from it differs from 0.
    if (RMOGetRaceFinishTime(i) != 0.0f) return;
    // Lap 0 is the stretch before the first crossing of the line; counted laps start at 1.
    if (RMOGetLapNum(i) < 0) RMOSetLapNum(i, 0);

    f32 lapTime = now - RMOGetLapStartTime(i);
    // Three cases: a caution shows 0, a car that has started shows its running time, and a car
    // that has yet to cross the line shows the no-lap value.
    if ((RSGetRaceFlag() == RS_FLAG_YELLOW && RMOGetCarCurrentCautionLap(i) > 0) || RMOGetWasUnderCaution(i))
        RMOSetLapTime(i, 0.0f);
    else if (RMOGetLapNum(i) != 0 || RMOGetRaceStartTime(i) != 0.0f)
        RMOSetLapTime(i, lapTime);
    else
        RMOSetLapTime(i, kNoFastestLap);

    const f32 cur = RMOGetLapPctComplete(i);
    switch (_RLCarStartsNewLap(car)) {
    case RL_NO_NEW_LAP: {
        if (BaseEvent* e = Event()) e->PerFrameProcess(car);
        // Truncation gives the tenth of the lap: moving from 0.29 to 0.31 goes from 2 to 3 and
        // sends tenth 3. A jump over several tenths sends one event with the latest, and moving
        // backwards sends none.
        const s32 a = s32(10.0f * RMOGetPrevLapPctComplete(i));
        const s32 b = s32(10.0f * cur);
        if (b > a && IsLocalPlayer(car)) {
            RaceEventCrossTenth ev;
            std::memset(&ev, 0, sizeof(ev));
            ev.pCar = car;
            ev.lapNum = RMOGetLapNum(i);
            ev.tenth = b;
            ev.raceTime = now;
            Send(RACEEVENT_CROSS_TENTH, ev);
        }
        break;
    }
    case RL_BACKWARD_LAP:
        // Remembered so that the next forward crossing is not counted; otherwise reversing over
        // the line and returning would earn a lap.
        RMOSetFinishedLapWrongWayOnce(i, 1);
        break;
    case RL_NEW_LAP_UNDER_CAUTION:
        break; // not counted here
    case RL_NEW_LAP: {
        RMOSetWasUnderCaution(i, 0);
        if (RMOGetFinishedLapWrongWayOnce(i)) {
            // This crossing only cancels the backward one.
            RMOSetFinishedLapWrongWayOnce(i, 0);
            break;
        }
        // L is the lap just ended, and 0 means the car has only now reached the line for the first
        // time.
        const s32 L = RMOGetLapNum(i);
        RMOSetLapNum(i, s16(L + 1));
        RMOSetCarAILap(i, f32(L + 1) + cur);
        // Equal lap times keep the running order.
        lapTime += 0.001f * f32(RMOGetRacePosition(i));
        // The first crossing ends no full lap, so it has no time, and the tie-breaking millisecond
        // per place is dropped too.
        if (L <= 0) lapTime = 0.0f;
        RMOSetLapTime(i, lapTime);
        const RSRaceTypeE type = RSGetRaceType();
        // True when the leader has completed the full distance: in a 10-lap race L is 10 here. The
        // flag carries the lap being entered, whereas the cross-line event below carries the lap
        // just ended.
        if (car == CarLeader && L + 1 == GameGetNumLaps() + 1 && type != RS_RACETYPE_PRACTICE &&
            type != RS_RACETYPE_QUELLMOOR)
            SendFlag(car, RS_FLAG_CHECKERED, L + 1);
        if (car->db.control != CAR_CONTROL_NETWORK && car->pInfo->carType != CARTYPE_PACE) {
            RaceEventCrossLine ev;
            std::memset(&ev, 0, sizeof(ev));
            ev.pCar = car;
            ev.lapNum = L;
            ev.lapTime = lapTime;
            ev.raceTime = now;
            Send(RACEEVENT_CROSS_LINE, ev);
            if (L != 0) {
                // A lap touched by caution stores the place but no lap result. The mark goes at
                // the first crossing made once the yellow is over, so that lap is still treated as
                // a caution lap.
                if (RMOGetCautionLapFlag(i)) {
                    if (L <= GameGetNumLaps()) RMOSetPositionOnLap(i, L, s8(RMOGetPositionByCarIdx(u32(i))));
                    if (RSGetRaceFlag() != RS_FLAG_YELLOW) RMOSetCautionLapFlag(0, i);
                } else {
                    RMOLapComplete(car, L, lapTime, now);
                }
            }
        }
        // Must follow the uses of lapTime above, which was measured from the old start time.
        RMOSetLapStartTime(i, now);
        if (L == 0 && RMOGetRaceStartTime(i) == 0.0f) {
            RMOSetRaceStartTime(i, now);
        } else if (L != 0) {
            // A car that first crossed at 5 s and completes lap 3 at 185 s averages 180 / 3 = 60
            // s. The branch excludes L = 0, which would divide by zero.
            RMOSetAvgLapTime(i, (now - RMOGetRaceStartTime(i)) / f32(L));
            RMOCompareLapTimes(i);
            RMOSetPrevLapTime(i, lapTime);
        }
        if (type == RS_RACETYPE_RACE) {
            if (BaseEvent* e = Event()) e->PerLapProcess(car);
        } else if (type == RS_RACETYPE_SPEEDZONE) {
            if (L + 1 == GameGetNumLaps() && car == CarLeader) SendFlag(car, RS_FLAG_WHITE, L + 1);
        }
        RMOSetFinishedLapWrongWayOnce(i, 0);
        break;
    }
    }
    // Tested again because the event calls above may finish the car; its completed amount is then
    // left alone.
    if (RMOGetRaceFinishTime(i) == 0.0f) {
        // Lap 3 at 0.25 gives 2.25, and a grid car on lap 0 at 0.95 gives -0.05, just short of the
        // line. After a backward crossing the fraction is left out, or slipping back from 0.01 to
        // 0.99 would look like almost a lap gained.
        const f32 laps = f32(RMOGetLapNum(i) - 1);
        RMOSetAmtRaceCompleted(i, RMOGetFinishedLapWrongWayOnce(i) ? laps : laps + RMOGetLapPctComplete(i));
    }
}

// ---------------------------------------------------------------- places

void RLSetCarPlace(f32 time) {
    if (_rsRaceState.EndedOnCaution) return; // the order is frozen
    BaseEvent* e = Event();
    if (!e) return;
    const s32 n = GameGetNumRacers();
    // Both arrays live on the stack for this call, and the racer count must not exceed
    // CAR_MAX_CARS.
    CarPlaceT places[CAR_MAX_CARS];
    CarPlaceT* order[CAR_MAX_CARS];
    for (s32 i = 0; i < n; i++) {
        CarPlaceT& p = places[i];
        p.car = &cars[i];
        p.prevPos = RMOGetRacePosition(i);
        p.raceCompleted = RMOGetAmtRaceCompleted(i);
        p.finishTime = RMOGetRaceFinishTime(i);
        p.lapPctComplete = RMOGetLapPctComplete(i);
        p.bestLap = RMOGetFastestLapTime(i);
        p.numberOfItemsCollected = RMOGetNumberOfItemsCollected(i);
        p.numberOfSpinouts = RMOGetNumberOfSpinouts(i);
        p.numberOfSpinoutsForced = RMOGetNumberOfSpinoutsForced(i);
        p.totalDistanceTraveled = RMOGetTotalDistanceTraveled(i);
        order[i] = &p;
    }
    // Must be set before SortArray, which reaches it through ComparePlaces. Quicksort does not
    // preserve the order of equal records, so a comparator that wants ties to hold has prevPos to
    // decide them.
    s_compare = e->GetComparator();
    SortArray(SORT_TYPE_QUICK, order, u32(n), sizeof(CarPlaceT*), ComparePlaces, SwapPlaces, nullptr, 0);
    for (s32 p = 0; p < n; p++) {
        Car_t* car = order[p]->car;
        const s32 i = Idx(car);
        // Places count from 0, so the leader is 0.
        RMOSetRacePosition(i, s16(p));
        if (p != order[p]->prevPos) {
            RaceEventChangePlace ev;
            std::memset(&ev, 0, sizeof(ev));
            ev.pCar = car;
            ev.lapNum = RMOGetLapNum(i);
            ev.oldPlace = order[p]->prevPos;
            ev.newPlace = p;
            ev.fTime = time;
            Send(RACEEVENT_CHANGE_PLACE, ev);
        }
        RMOUpdatePositionForLeaderboard(car, u8(p));
        if (p == 0) CarLeader = car;
    }
}

// ---------------------------------------------------------------- retirement

u8 RLCarShouldBeExpunged(const Car_t* car, ExpungementType* type, ExpungementCause* cause) {
    // This path returns without writing type or cause, so a caller may not read them merely
    // because the result is 1.
    if (GameGetDamageSetting() == DAMAGE_NORMAL && car->pPlayerInfo->showRepairMsg) return 1;
    if (car->ai.pit.bEnteringStall && car->pPhysics->forwardSpeed >= kStallSpeed) return 0;
    const s32 i = Idx(car);
    const Vec4_t& v = car->pPhysObj->linear_velocity;
    // Velocity is per tick, and 60 ticks make a second: 0.03 becomes 1.8 and counts as stopped,
    // 0.05 becomes 3.0 and does not.
    const f32 speed = 60.0f * std::sqrt(v.vx * v.vx + v.vy * v.vy + v.vz * v.vz);
    const bool inPits = RMOGetCarIsInPits(i) != 0;
    bool look = speed <= kStoppedFeetPerSecond && !inPits;
    // Under yellow, a car with a caution order is examined even while moving; cars in the pits are
    // passed over in both cases.
    if (!look) look = RSGetRaceFlag() == RS_FLAG_YELLOW && RMOGetCarCautionOrder(i) && !inPits;
    if (!look) return 0;
    if (car->pDamage->fuelTank == 0 && car->ai.moModel != AI_MOTION_SPLINE) {
        *type = EXPUNGE_TYPE_BREAKDOWN;
        *cause = EXPUNGE_CAUSE_FUELCELL;
        return 1;
    }
    if (car->pDamage->fuel == 1.0f && car->ai.moModel != AI_MOTION_SPLINE) {
        *type = EXPUNGE_TYPE_GENERIC;
        *cause = EXPUNGE_CAUSE_FUEL;
        return 1;
    }
    if (_RMO_pCars[i].CurrentState == AI_STATE_PIT_WAIT && car->ai.Teleported.bOutOfGame) {
        *type = EXPUNGE_TYPE_GENERIC;
        *cause = EXPUNGE_CAUSE_GENERIC;
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- one race tick

namespace {

// Every local player not yet finished is finished by force; repeats while armed.
void RaceEndTimeout(f32 now) {
    if (!_RL_raceEndTimeoutActive || RLGameMillisecondsU32() < _RL_raceEndTimeout) return;
    const s32 racers = GameGetNumRacers();
    // A separate pass marks the late players first, because the next loop sets finished and would
    // hide who was late.
    for (s32 i = 0; i < racers; i++)
        if (IsLocalPlayer(&cars[i]) && !cars[i].pPlayerInfo->finished) cars[i].pPlayerInfo->bTimedOut = 1;
    for (s32 i = 0; i < racers; i++) {
        Car_t* car = &cars[i];
        if (!IsLocalPlayer(car)) continue;
        // Results and the wind-up compare the winner's amount with the lap count for equality, so
        // a forced finish has to store exactly that number.
        RMOSetAmtRaceCompleted(i, f32(GameGetNumLaps()));
        RMOSetCarRaceState(i, RL_CARSTATE_FINISHED);
        // Players who finished earlier keep their own finish time and control.
        if (car->pPlayerInfo->finished) continue;
        car->pPlayerInfo->finished = 1;
        RMOSetRaceFinishTime(i, now);
        if (!_rsRaceState.EndedOnCaution) {
            car->db.control = CAR_CONTROL_AI;
            AIStateChange(car, AI_STATE_POSTRACE);
        }
    }
}

// The first tick after a local player's finish: post-race view and message.
void FirstTickAfterFinish(Car_t* car) {
    const s32 i = Idx(car);
    const PlayerIdE player = PlayerIdE(car->db.playerId);
    HUDManager* hud = HUDManager::GetInstance();
    hud->SetPostraceMode(player, true);
    const s16 place = RMOGetRacePosition(i);
    // This also ends the caller's condition, which runs this function while the two places differ;
    // a later change of place would run it again.
    RMOSetFinishRacePosition(i, place);
    car->pPlayerInfo->raceEndingWreckTimer = 3.4028235e38f;
    const VptManagerVptType vpt = VptManagerGetVptFromPlayerId(player);
    CamMain_t* camera = CamGameGetCamera(vpt);
    if (camera && camera->Type != CAMERATYPE_SCROLL && !_rsRaceState.EndedOnCaution) {
        // The change replaces the camera: the scroll shot is the slot's new one.
        CamGameChangeType(vpt, CAMERATYPE_SCROLL);
        if (CamMain_t* scroll = CamGameGetCamera(vpt)) CamMainFollow(scroll, 1, car, 0);
    }
    ItemManager::SetItemsToDefaults(car);
    car->carStatusFlags &= u8(~CAR_STATUS_BOOSTING);
    CarEntity::CarEntityEvent ev{CarEntity::LOSE_RACE, CarEntity::DIRECTION_NONE};
    BaseEvent* e = Event();
    // A winner gets the message only in the two race event types, while a loser gets it in every
    // type. Without a current event the car counts as a loser.
    if (e && e->IsWinner(car)) {
        ev.mType = CarEntity::WIN_RACE;
        const EventTypeE type = EventManager::sEventManagerInstance->mEventType;
        if (type == EVENTTYPE_RACE || type == EVENTTYPE_RACE_REVERSE)
            hud->DisplayWinMessage(player, s8(place));
    } else {
        hud->DisplayWinMessage(player, s8(place));
    }
    if (car->pEntity) car->pEntity->TriggerEvent(ev);
}

// Ten seconds after the last local player, or on continue: the wind-up, once.
void WindUp() {
    if (BaseEvent* e = Event()) e->GenerateLeaderboard();
    // The leaderboard is generated before this call, which simulates the rest of the race and
    // clears bAdvanceToPostRace.
    RaceManagerLogicExit();
    _RM_bTimeCritical = 0;
    FGRaceQueueTransition(FLOW_STAGE_RACE_POSTRACEMENU);
    TallyPoints::CalculateLeaderBoardPlaces();
    HUDManager::GetInstance()->bHideAll = 1;
    RumbleReset();
    SenseOfSpeedDisable();
    if (FlashIsStarted()) {
        const EventManager* m = EventManager::sEventManagerInstance;
        const char* movie = RLPostRaceMovie(m ? m->mEventType : EVENTTYPE_INVALID);
        if (movie) KytCallFunction("QueueScreen", nullptr, "_global.Flow", 2, movie, "4");
    }
    // QuitTransition keeps later ticks from winding up again, and the other flag keeps the results
    // from opening after the wind-up.
    _RL_bResultsScreenLoaded = QuitTransition = 1;
}

} // namespace

void RaceLogicUpdateRace(void) {
    // Read once so that all cars in this tick share one time.
    const f32 now = RLGameSeconds();
    // Runs ahead of the lap logic, so players it finishes are skipped there and get their
    // post-race view in this same tick.
    RaceEndTimeout(now);
    // A race without a pace car still runs: every racer is processed below.
    if (CarPace) _RLProcessLapLogic(CarPace, now);
    const s32 racers = GameGetNumRacers();
    const s32 locals = GameGetNumPlayersLocal();
    for (s32 i = 0; i < racers; i++) {
        Car_t* car = &cars[i];
        const f32 mph = car->pPhysics->forwardSpeed * kMphPerFeetPerSecond;
        if (mph > RMOGetTopSpeed(i)) RMOSetTopSpeed(i, mph);
        _RLProcessLapLogic(car, now);
        if (!IsLocalPlayer(car)) continue;
        ExpungementType type;
        ExpungementCause cause;
        // Retirement ends the race for the player with the current time as finish time; lap logic
        // then leaves the car's completed amount where it stands.
        if (!car->pPlayerInfo->finished && RLCarShouldBeExpunged(car, &type, &cause)) {
            car->pPlayerInfo->finished = 1;
            // With several local players the retired car is taken off the track while the others
            // race on; a lone player's car stays.
            if (locals > 1) AICarTeleportOutOfGame(car, 0);
            RMOSetRaceFinishTime(i, now);
        }
        if (RMOGetRaceFinishTime(i) != 0.0f && RMOGetRacePosition(i) != RMOGetFinishRacePosition(i))
            FirstTickAfterFinish(car);
    }
    // Sorted only after the loop, so that all racers are compared on progress from the same tick.
    RLSetCarPlace(now);

    // Stays true when there is no local player at all.
    bool allFinished = true;
    for (s32 i = 0; i < racers; i++)
        if (IsLocalPlayer(&cars[i]) && !cars[i].pPlayerInfo->finished) allFinished = false;

    const RSRaceStageE stage =
        g_eCurrentRaceStage != RS_STAGE_INVALID ? g_eCurrentRaceStage : RSGetRaceStageNotInline();
    if (stage == RS_STAGE_RACE) {
        if (allFinished) {
            // Queues the stage change only when nothing else is waiting, so repeated ticks do not
            // stack up transitions.
            if (flowManager.GetNumQueuedTransitions() <= 0) {
                _RL_bResultsScreenLoaded = 0;
                FGRaceQueueTransition(FLOW_STAGE_RACE_POSTRACE);
            }
            // Pushed forward on each race-stage tick with all players finished, so the ten seconds
            // run from the last of these.
            RLExitTime = now + kPostRaceSeconds;
        } else {
            // Releases cars still waiting in the pre-race or pace state: locally owned players get
            // control, the others start racing.
            for (s32 i = 0; i < GameGetNumCars(); i++) {
                const AICarStateE s = _RMO_pCars[i].CurrentState;
                if (s != AI_STATE_PRERACE && s != AI_STATE_PACE) continue;
                AIStateChange(&cars[i],
                              IsLocalOwnedPlayer(&cars[i]) ? AI_STATE_LOCAL_PLAYER_CONTROL : AI_STATE_RACING);
            }
        }
    } else if (stage == RS_STAGE_POSTRACE) {
        Car_t* first = RMOGetCarByPosition(0);
        // If the last race tick was at 300 s, RLExitTime is 310 and results may open from 304.
        // They also wait for the first car's amount to equal the lap count, and open once.
        if (first && RLExitTime - now <= kResultsAfterSeconds &&
            RMOGetAmtRaceCompleted(Idx(first)) == f32(GameGetNumLaps()) && !_RL_bResultsScreenLoaded) {
            if (FlashIsStarted()) KytCallFunction("_global.DisplayRaceResults", nullptr, nullptr, 0);
            _RL_bResultsScreenLoaded = 1;
        }
        if ((now > RLExitTime || bAdvanceToPostRace) && !QuitTransition) WindUp();
    }
}
