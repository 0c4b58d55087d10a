// Passing and lapping: per ordered pair of cars, where the other car was at
// the last traffic update and when a pass of it began; a car that was ahead,
// came alongside and then left the flank behind has been passed.
#include <cstring>

#include "FlowMan.h"
#include "Mem.h"
#include "cars/car.h"
#include "eventqueue/eventqueue.h"
#include "gamemanager/GameManager.h"
#include "nflowman/gsflowman.h"
#include "racemon/racemon.h"
#include "racemon/racemon_private.h"

// Detects when one car passes another and when an AI car laps the single player. Each update
// compares a car's current flank lists with the previous ones: a car that was ahead and comes
// alongside starts a pass, and its leaving the flank behind completes the pass and queues an
// event. The state for this is one record per ordered pair, holding a start time and location
// flags. RMOPInit must allocate the records first, and the traffic data must be current, before
// RMOPUpdate runs for a car. Flank tracking comes before the flags are refreshed, as it needs
// those of the last update.
RMOPassing_t* _RMOP_aPassing = nullptr;
RMOPassingConstants_t _RMOP_Constants = {0.5f};
u8 _RMOP_bAllowFullFieldPassing = 0;
u8 _RMOP_bAILappedPlayer[RMO_MAX_CARS];

namespace {

// Rows in _RMOP_aPassing. It stays 0 when there is no allocation, which makes RMOPGetPassing
// return null.
s32 s_numPassingCars = 0;

bool IsPlayerCar(const Car_t* car) {
    return car->db.playerId >= PLAYER_ID_ONE && car->db.playerId <= PLAYER_ID_FOUR;
}

bool InPlayerControl(AICarStateE s) {
    return s == AI_STATE_LOCAL_PLAYER_CONTROL || s == AI_STATE_REMOTE_PLAYER_CONTROL;
}

bool InList(const RMOTrafficFlankers_t& l, const Car_t* car) {
    for (u32 k = 0; k < l.uCount; k++)
        if (l.hCars[k] == car) return true;
    return false;
}

bool InProgress(const RMOPassing_t* p) {
    // An exact comparison works because the marker is only assigned, not calculated.
    return p->fPassStartTime != -RMO_FLOAT_MAX;
}

void Cancel(RMOPassing_t* p) {
    p->fPassStartTime = -RMO_FLOAT_MAX;
    p->uPassFlags = 0;
}

const RMOTrafficFlankers_t& Side(const RMOTrafficNode_t* node, bool inside) {
    return inside ? node->InsideFlankers : node->OutsideFlankers;
}

// Another car sits between: one of the car's side list is in f's other side.
bool Blocked(const RMOTrafficNode_t* cur, const Car_t* f, bool inside) {
    if (_RMOP_bAllowFullFieldPassing) return false;
    const RMOTrafficFlankers_t& mine = Side(cur, inside);
    // For a pass with f on the inside, a car on this car's inside that is also on f's outside lies
    // between them.
    const RMOTrafficFlankers_t& theirs = Side(pCurTraffic->nodes[f->carIndex], !inside);
    for (u32 k = 0; k < mine.uCount; k++)
        if (InList(theirs, mine.hCars[k])) return true;
    return false;
}

void TrackSide(const Car_t* car, bool inside) {
    const s32 i = s32(car->carIndex);
    const RMOTrafficNode_t* prev = pPrevTraffic->nodes[i];
    const RMOTrafficNode_t* cur = pCurTraffic->nodes[i];
    const RMOTrafficFlankers_t& was = Side(prev, inside);
    const RMOTrafficFlankers_t& now = Side(cur, inside);
    const RMOTrafficFlankers_t& other = Side(cur, !inside);
    for (u32 k = 0; k < was.uCount; k++) {
        Car_t* f = was.hCars[k];
        RMOPassing_t* p = RMOPGetPassing(i, s32(f->carIndex));
        // Still on the same flank: the pass goes on unless a third car has come in between.
        if (InList(now, f)) {
            if (InProgress(p) && Blocked(cur, f, inside)) Cancel(p);
            continue;
        }
        // A car that has moved to the opposite flank is still alongside, so its pass carries on
        // with the same start time.
        if (!InProgress(p) || InList(other, f)) continue;
        const f32 d = _RMO_pCars[i].fLapPctComplete - _RMO_pCars[f->carIndex].fLapPctComplete;
        // Own fraction minus the other's, allowing for the wrap at the line. Own 0.52 against 0.50
        // gives 0.02 and is a pass; own 0.02 against 0.98 gives -0.96 and is also one; own 0.98
        // against 0.02 gives 0.96 and is not.
        if (d < -0.5f || (d > 0.0f && d < 0.5f)) {
            RaceEventPassing ev{const_cast<Car_t*>(car), f, RMOGameSeconds(), p->fPassStartTime};
            EQEnqueueEvent(u16(sizeof(ev)), RACEEVENT_PASSING, &ev, 0);
        }
        // Leaving the flank ends the attempt whether or not it succeeded.
        Cancel(p);
    }
    for (u32 k = 0; k < now.uCount; k++) {
        Car_t* f = now.hCars[k];
        RMOPassing_t* p = RMOPGetPassing(i, s32(f->carIndex));
        if (InList(was, f) || InProgress(p)) continue;
        // The flags are still those of the last update, so only a car that was ahead before it
        // came alongside starts a pass; one coming up from behind does not.
        if (!Blocked(cur, f, inside) && (p->uPassFlags & RMOP_FLAG_AHEAD))
            p->fPassStartTime = RMOGameSeconds();
    }
}

void _RMOPUpdateLocationInfo(const Car_t* car) {
    // The flags are left as they are on an online client.
    if (GameIsOnlineClient()) return;
    const s32 i = s32(car->carIndex);
    const RMOTrafficNode_t* cur = pCurTraffic->nodes[i];
    for (s32 j = 0; j < s_numPassingCars; j++) {
        RMOPassing_t* p = RMOPGetPassing(i, j);
        u8 flags = 0;
        if (RMOShouldCheckFlank(i, j)) {
            if (InList(cur->InsideFlankers, &cars[j]) || InList(cur->OutsideFlankers, &cars[j]))
                flags = RMOP_FLAG_ALONGSIDE;
            const f32 r = RMOTrafficGetRelativeDist(u8(i), u8(j));
            if (r > 0.0f)
                flags |= RMOP_FLAG_AHEAD;
            else if (r < 0.0f)
                flags |= RMOP_FLAG_BEHIND;
        }
        // Replaces all flags, so a pair that is no longer checked loses its ahead mark and cannot
        // start a pass at the next update.
        p->uPassFlags = flags;
    }
}

// Marks an AI car once it has lapped the single local player.
void _RMOPCheckForAILappingPlayer(const Car_t* ai) {
    if (GameGetNumPlayers() != 1) return;
    Car_t* player = &cars[0];
    const s32 a = s32(ai->carIndex);
    if (!IsPlayerCar(player) || player->db.owner != CAR_OWNER_LOCAL || a >= RMO_MAX_CARS) return;
    if (_RMOP_bAILappedPlayer[a] || _RMO_pCars[0].bIsInPits || CarIsWrecked(player) ||
        !InPlayerControl(_RMO_pCars[0].CurrentState))
        return;
    // Needs both a higher lap fraction and a lead of more than one lap: 5.3 against 4.2 with
    // fractions 0.3 and 0.2 marks the car, 5.1 against 4.2 does not.
    if (_RMO_pCars[a].fLapPctComplete > _RMO_pCars[0].fLapPctComplete &&
        _RMO_pCars[a].fAILap - _RMO_pCars[0].fAILap > 1.0f)
        _RMOP_bAILappedPlayer[a] = 1;
}

} // namespace

void RMOPInit(void) {
    // Frees an earlier table first, so calling this for each race does not leak.
    RMOPFree();
    s32 n = GameGetNumCars();
    if (n < 0) n = 0;
    if (n > RMO_MAX_CARS) n = RMO_MAX_CARS;
    if (n > 0) {
        _RMOP_aPassing =
            static_cast<RMOPassing_t*>(MemAllocMem(u32(n * RMO_MAX_CARS * sizeof(RMOPassing_t)), 0, 0));
        if (_RMOP_aPassing) {
            s_numPassingCars = n;
            // Cleared memory would not do: a start time of 0 would read as a pass in progress.
            for (s32 k = 0; k < n * RMO_MAX_CARS; k++)
                Cancel(&_RMOP_aPassing[k]);
        }
    }
    _RMOP_Constants.fMinForwardDir = 0.5f;
    _RMOP_bAllowFullFieldPassing = flowManager.IsGroupStarted(FLOW_GROUP_SPEEDZONE) ? 1 : 0;
    std::memset(_RMOP_bAILappedPlayer, 0, sizeof(_RMOP_bAILappedPlayer));
}

void RMOPFree(void) {
    if (_RMOP_aPassing) MemFree(_RMOP_aPassing);
    _RMOP_aPassing = nullptr;
    s_numPassingCars = 0;
}

RMOPassing_t* RMOPGetPassing(s32 car, s32 other) {
    // The row is limited by the allocated car count, but the column by 13, the fixed row width.
    if (!_RMOP_aPassing || car < 0 || car >= s_numPassingCars || other < 0 || other >= RMO_MAX_CARS)
        return nullptr;
    // Row times 13 plus column: car 2 and other 5 give record 31.
    return &_RMOP_aPassing[car * RMO_MAX_CARS + other];
}

void RMOPUpdate(const Car_t* car) {
    const RSRaceTypeE type = RSGetRaceType();
    if (type != RS_RACETYPE_PRACTICE && type != RS_RACETYPE_QUELLMOOR && type != RS_RACETYPE_RACE &&
        type != RS_RACETYPE_SPEEDZONE)
        return;
    if (RMORaceStage() != RS_STAGE_RACE) return;
    const s32 i = s32(car->carIndex);
    if (!_RMOP_aPassing || !pCurTraffic || i >= s_numPassingCars) return;
    // Comes before the pit and direction tests, so an AI car can be marked even when its own
    // flanks are not tracked.
    if (!IsPlayerCar(car)) _RMOPCheckForAILappingPlayer(car);
    bool track = !_RMO_pCars[i].bIsInPits;
    if (track) {
        const Vec4_t& f = car->pPhysObj->ForwardDirCopy;
        const AILine_t* line = car->ai.pCurLine;
        // A car without a line, or turned too far from its line's direction, such as one in a
        // spin, is not tracked this time.
        track = line && f.vx * line->fwdVec.vx + f.vy * line->fwdVec.vy >= _RMOP_Constants.fMinForwardDir;
    }
    if (track && IsPlayerCar(car) && !InPlayerControl(_RMO_pCars[i].CurrentState)) track = false;
    if (track) {
        TrackSide(car, true);
        TrackSide(car, false);
    }
    // Must stay after both TrackSide calls, which read the old flags. It also runs when tracking
    // is off, so the flags are fresh when tracking resumes.
    _RMOPUpdateLocationInfo(car);
}
