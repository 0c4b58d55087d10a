// The AI state machine: the per-state tables the update runs by bucket,
// the state change with its leaving and entering actions, the racing state
// (stuck detection, maneuver selection in a fixed order, hand-back to the
// players) and the player and remote states.
#include "ai/state/aistates.h"

#include <cmath>
#include <cstring>

#include "ai/aidriver.h"
#include "ai/aiprivate.h"
#include "cars/cardamage.h"
#include "gamemanager/GameManager.h"
#include "mathbasic/random.h"
#include "race/sharedraft.h"
#include "racemon/racemon.h"

u32 _AISPlayer_uNumPitEntries[4];

const AIManeuverE maneuverOrder[7] = {AI_MANEUVER_UNSTUCK,    AI_MANEUVER_TURN_AROUND, AI_MANEUVER_AVOID,
                                      AI_MANEUVER_SIDE_SWIPE, AI_MANEUVER_SLINGSHOT,   AI_MANEUVER_DRIVE,
                                      AI_MANEUVER_INVALID};

const AIStateFuncT statetransition[AI_STATE_TOTAL] = {
    nullptr,
    AISPreRaceStateTransition,
    AISRaceStateTransition,
    AISPlayerControlStateTransition,
    AISPlayerRemoteControlStateTransition,
    AISPitDrivingStateTransition,
    AISPitWaitStateTransition,
    AISPostRaceStateTransition,
    AISPaceCarOutStateTransition,
    AISPaceCarPacingStateTransition,
    AISPaceStateTransition,
    AISCoolDownStateTransition,
    nullptr,
    AISRemoteAIControlStateTransition,
};

const AIStateFuncT _RaceNormalStateExecute[AI_STATE_TOTAL] = {
    nullptr,
    AISPreRaceStateExecute,
    AISRaceStateExecuteAlias,
    AISPlayerControlStateExecute,
    AISPlayerRemoteControlStateExecute,
    AISPitDrivingStateExecute,
    AISPitWaitStateExecute,
    AISRaceStateExecuteAlias,
    AISPaceCarOutStateExecute,
    AISPaceCarPacingStateExecute,
    AISPaceStateExecute,
    AISCoolDownStateExecute,
    nullptr,
    AISRemoteAIControlStateExecute,
};

const AIStateFuncT _RaceWeekendStateExecute[AI_STATE_TOTAL] = {
    nullptr,
    AISRaceStateExecuteAlias,
    AISRaceStateExecuteAlias,
    AISPlayerControlStateExecute,
    AISPlayerRemoteControlStateExecute,
    AISPitDrivingStateExecute,
    AISPitWaitStateExecute,
    AISPostRaceStateExecute,
    AISPaceCarOutStateExecute,
    AISPaceCarPacingStateExecute,
    AISPaceStateExecute,
    nullptr,
    nullptr,
    AISRemoteAIControlStateExecute,
};

namespace {

void RescindRequests(Car_t* car) {
    AIMShareDraftRescind(car);
    AIMDropBackRescind(car);
    AIMHoldPositionRescind(car);
    AIMBlockRescind(car);
    AIMFollowRescind(car);
}

// Whether the car's body reaches a wall of its line (within a foot).
bool AgainstWall(const Car_t* car) {
    const AICar_t& ai = car->ai;
    if (!(ai.insideWallInOut < ai.outsideWallInOut)) return false;
    const s32 i = AICarIndex(car);
    return RMOGetCarInExtent(i) < ai.insideWallInOut + 1.0f ||
           RMOGetCarOutExtent(i) > ai.outsideWallInOut - 1.0f;
}

// Ten seconds of racing updates.
constexpr u32 kStuckUpdates = 600;

// Stuck: less than a foot over the last 60 of 120 recorded racing updates;
// or pinned: against a wall, over each half of the 120 and now short of 35%
// of its target speed and not gathering speed (a car getting off the wall
// is), yet faster than the recover maneuver takes on (25 feet a second). A car
// wedged at an angle between a wall and a car scrapes along at such a
// crawl and would never get free.
void DetectStuck(Car_t* car) {
    AICar_t& ai = car->ai;
    if (ai.maneuver.eType == AI_MANEUVER_UNSTUCK || !car->pPhysObj) return;
    if (car->pPhysics && car->pPhysics->mMotionState == SPINOUT) return;
    const Vec4_t& p = car->pPhysObj->ObjPositionCopy;
    const f32 dx = p.vx - ai.previousCarPosition.vx, dy = p.vy - ai.previousCarPosition.vy,
              dz = p.vz - ai.previousCarPosition.vz;
    ai.distanceTraveledTable[ai.currentFrame] = std::sqrt(dx * dx + dy * dy + dz * dz);
    ai.previousCarPosition = {p.vx, p.vy, p.vz};
    if (++ai.currentFrame >= AI_DISTANCE_TABLE_SIZE) {
        ai.currentFrame = 0;
        ai.validDistanceTraveledTable = true;
    }
    // A three-point turn with no room for its legs goes on for ever: ten
    // seconds of turning round is more than any clear turn takes.
    ai.turnAroundUpdates = ai.maneuver.eType == AI_MANEUVER_TURN_AROUND ? ai.turnAroundUpdates + 1 : 0;
    if (ai.turnAroundUpdates > kStuckUpdates) {
        ai.turnAroundUpdates = 0;
        ai.bIsStuck = 1;
    }
    if (!ai.validDistanceTraveledTable) return;
    const f32 recent = AICarGetDistanceTraveledOverNFrames(car, 60);
    if (recent < 1.0f) ai.bIsStuck = 1;
    const f32 crawl = 0.35f * ai.targetSpeed;
    const f32 older = AICarGetDistanceTraveledOverNFrames(car, 120) - recent;
    // A car blocked behind and ahead (by a car or a wall) rocks to and fro
    // on the spot, turning round and driving on in turn, over a foot a
    // second: ten seconds in a row short of 35% of its target (forward or back)
    // is stuck.
    ai.slowUpdates = recent < 0.35f * std::fabs(ai.targetSpeed) ? ai.slowUpdates + 1 : 0;
    if (ai.slowUpdates > kStuckUpdates) {
        ai.slowUpdates = 0;
        ai.bIsStuck = 1;
    }
    if (recent < crawl && older < crawl && older >= recent && AgainstWall(car) && car->pPhysics &&
        car->pPhysics->forwardSpeed > 25.0f && car->pPhysics->forwardSpeed < crawl)
        ai.bIsStuck = 1;
}

// Each maneuver of the order, in turn, claims the cars it answers for.
void _AISRaceSelectManeuver(Car_t** row, Car_t* (*lists)[AI_BUCKET_SIZE]) {
    Car_t* work[AI_BUCKET_SIZE] = {};
    s32 n = 0;
    for (s32 k = 0; k < AI_MAX_UPDATES && row[k]; k++) {
        row[k]->ai.lastManeuver = row[k]->ai.maneuver;
        work[n++] = row[k];
    }
    s32 filled[AI_NUM_MANEUVERS] = {};
    for (s32 o = 0; maneuverOrder[o] != AI_MANEUVER_INVALID; o++) {
        const AIManeuverE m = maneuverOrder[o];
        for (s32 k = 0; k < n;) {
            Car_t* car = work[k];
            if (car->db.control == CAR_CONTROL_NETWORK) {
                k++;
                continue;
            }
            AIManeuver_t rec;
            AIManeuverDataInit(&rec);
            if (!AI_ManeuverTable[m].evaluator(car, &rec)) {
                k++;
                continue;
            }
            lists[m][filled[m]++] = car;
            car->ai.maneuver = rec;
            if (m != AI_MANEUVER_DRIVE) car->ai.bRegainingControl = 0;
            for (s32 j = k; j + 1 < n; j++)
                work[j] = work[j + 1];
            work[--n] = nullptr;
        }
    }
}

} // namespace

// ---------------------------------------------------------------- the machine

void AIStateDataInit(AIStateData_t* data, AICarStateE state) {
    std::memset(static_cast<void*>(data), 0, sizeof(*data));
    data->state = state;
}

void AIStateProcesses(Car_t* buckets[AI_STATE_TOTAL][AI_BUCKET_SIZE]) {
    const AIStateFuncT* table =
        RSRaceTypeIsRaceWeekend() ? _RaceWeekendStateExecute : _RaceNormalStateExecute;
    for (s32 s = 0; s < AI_STATE_TOTAL; s++) {
        if (table[s] == AISRaceStateExecuteAlias) {
            AISRaceStateExecute(buckets[s]);
        } else if (table[s]) {
            for (s32 k = 0; k < AI_BUCKET_SIZE && buckets[s][k]; k++)
                table[s](buckets[s][k]);
        }
    }
}

void AIStateTransitions(Car_t* buckets[AI_STATE_TOTAL][AI_BUCKET_SIZE]) {
    // Rows are walked as they stood: a car that changes state is in its old
    // row only, so it is not visited again this tick.
    for (s32 s = 0; s < AI_STATE_TOTAL; s++) {
        if (!statetransition[s]) continue;
        for (s32 k = 0; k < AI_BUCKET_SIZE && buckets[s][k]; k++)
            statetransition[s](buckets[s][k]);
    }
}

void AIStateChange(Car_t* car, AICarStateE newState) {
    AICar_t& ai = car->ai;
    const s32 i = AICarIndex(car);
    const AICarStateE old = AICarState(car);
    if (old != newState) {
        AIManeuverDataInit(&ai.maneuver);
        AIManeuverDataInit(&ai.lastManeuver);
        AIManeuverStaticDataInit(&ai.staticManeuver);
        AIManeuverResetSpeedHandicap(car);
    }
    switch (old) {
    case AI_STATE_RACING:
        ai.bRegainingControl = 0;
        RescindRequests(car);
        break;
    case AI_STATE_LOCAL_PLAYER_CONTROL:
        ai.targetInOut = 0.0f;
        if (AIIsLocalHuman(car)) ShareDraftEnd(car->db.playerId);
        break;
    case AI_STATE_REMOTE_PLAYER_CONTROL:
    case AI_STATE_REMOTE_AI:
        ai.targetInOut = 0.0f;
        break;
    case AI_STATE_PIT_WAIT:
        ai.pit.bWantToPit = 0;
        car->pit.speedLimitExceeded = 0;
        ai.pit.bEndEvent = 0;
        if (car->pInfo) car->pInfo->bCanApplyImpulse = 1;
        break;
    default:
        break;
    }
    RMOSetCarState(i, newState);
    AIStateDataInit(&ai.stateData, newState);
    switch (newState) {
    case AI_STATE_PRERACE:
        ai.targetSpeed = 0.0f;
        AILineSetCarOnLine(car, PTK_AILINE_PACE, 0);
        ai.stateData.data.prerace.iStartCountdown = 0;
        ai.stateData.data.prerace.fPreraceTargetSpeed = 0.0f;
        break;
    case AI_STATE_RACING:
        // Game time, as the maneuvers compare it with game time.
        ai.stateData.data.race.uTimeOkToLeaveLine =
            TIMEGetTime() + (GameGetGameMode() == GAMEMODE_SPEEDZONE ? 4000u : 0u);
        AIManeuverUpdateSpeed(car);
        ai.bRegainingControl = 0;
        RescindRequests(car);
        break;
    case AI_STATE_LOCAL_PLAYER_CONTROL:
        AILineSetCarOnLine(car, PTK_AILINE_FAST, 0);
        ai.targetLine = {PTK_AILINE_CACHED, 0};
        ai.pit.bWantToPit = 0;
        AIManeuverDataInit(&ai.maneuver);
        AIManeuverDataInit(&ai.lastManeuver);
        ai.moModel = AI_MOTION_PHYSICS;
        if (car->pInfo) car->pInfo->bCanApplyImpulse = 1;
        CarTurnOffFakeTireSmoke(car);
        car->db.control = CAR_CONTROL_PLAYER;
        break;
    case AI_STATE_REMOTE_PLAYER_CONTROL:
        ai.targetInOut = 0.0f;
        break;
    case AI_STATE_PIT_WAIT:
        AISPitWaitStateEnter(car, old);
        break;
    case AI_STATE_POSTRACE:
        if (RMOGetCarIsInPits(i)) {
            ai.pit.bWantToPit = 0;
            AIStateChange(car, AI_STATE_RACING);
        }
        break;
    case AI_STATE_PACE_CAR_OUT:
        AISPaceCarOutStateEnter(car, old);
        break;
    case AI_STATE_PACE_CAR_PACING:
        if (old == AI_STATE_PIT_DRIVING) ai.moModel = AI_MOTION_PHYSICS;
        ai.Teleported.bOutOfGame = 0;
        break;
    case AI_STATE_PACE: {
        ai.targetSpeed = ai.speed.fOptimal;
        ai.targetInOut = _AISPaceInfo[i].fBaseInOut;
        AISPaceDataT& pace = ai.stateData.data.pace;
        const u32 tick = TIMEGetGameTick();
        pace.uiInOutOffsetUpdated = tick + Rand32(5 * GAMETICKS_PER_SECOND);
        pace.uiFollowOffsetUpdated = tick + Rand32(5 * GAMETICKS_PER_SECOND);
        pace.uiInOutUpdatePeriod = GAMETICKS_PER_SECOND + Rand32(4 * GAMETICKS_PER_SECOND);
        pace.uiFollowUpdatePeriod = GAMETICKS_PER_SECOND + Rand32(4 * GAMETICKS_PER_SECOND);
        ai.targetLine = {PTK_AILINE_CACHED, 0};
        AILineAttemptLineChange(car, PTK_AILINE_PACE, 0);
        break;
    }
    case AI_STATE_COOLDOWN:
        ai.targetLine.eLineType = PTK_AILINE_CACHED;
        if (old == AI_STATE_PIT_DRIVING) {
            AILineSetCarOnLine(car, PTK_AILINE_PACE, 0);
            AILineAttemptLineChange(car, PTK_AILINE_FAST, 0);
            ai.targetInOut = 0.0f;
        }
        break;
    case AI_STATE_REMOTE_AI:
        ai.stateData.data.remoteAI.bPitting = old == AI_STATE_PIT_DRIVING;
        if (old == AI_STATE_PIT_DRIVING) ai.pit.bWantToPit = 0;
        car->pit.pitSeqStarted = 0;
        car->pit.pitSeqMsgSent = 0;
        car->pit.bPitActionBegin = 0;
        car->pit.bPitActionForceBegin = 0;
        break;
    default:
        break;
    }
}

u32 AISSelectFastLine(const Car_t*) {
    return AIL_FASTLINEINDEX_1WIDE;
}

void AISPlayerResetPitEntries(void) {
    std::memset(_AISPlayer_uNumPitEntries, 0, sizeof(_AISPlayer_uNumPitEntries));
}

// ---------------------------------------------------------------- racing

void AISRaceStateExecuteAlias(Car_t*) {}

void AISRaceStateExecute(Car_t** row) {
    for (s32 k = 0; k < AI_MAX_UPDATES && row[k]; k++)
        AIPDMakePitDecision(row[k], 0);
    for (s32 k = 0; k < AI_MAX_UPDATES && row[k]; k++)
        DetectStuck(row[k]);
    Car_t* lists[AI_NUM_MANEUVERS][AI_BUCKET_SIZE] = {};
    _AISRaceSelectManeuver(row, lists);
    AICarExecuteManeuverMulti(lists);
}

void AISRaceStateTransition(Car_t* car) {
    const s32 i = AICarIndex(car);
    const RSFlagE flag = RSGetRaceFlag();
    if (RMOGetCarRaceState(i) == 6) {
        AIStateChange(car, AI_STATE_POSTRACE);
        return;
    }
    if (AIIsLocalHuman(car) && car->db.control != CAR_CONTROL_PLAYER &&
        car->ai.eSwapping == AI_CARSWAP_NONE && !RSRaceTypeIsDemo() && flag != RS_FLAG_YELLOW &&
        flag != RS_FLAG_BLACK && !CarIsWrecked(car) &&
        (RSGetRaceType() != RS_RACETYPE_SPEEDZONE ||
         (AIRaceStage() != RS_STAGE_PREGREEN && !RSRaceTypeIsRaceWeekend()))) {
        AIStateChange(car, AI_STATE_LOCAL_PLAYER_CONTROL);
        car->db.control = CAR_CONTROL_PLAYER;
        return;
    }
    if (AIIsPlayerId(car) && flag == RS_FLAG_YELLOW && RMOGetCarCautionOrder(i) == 0 &&
        AICarState(car) != AI_STATE_PIT_DRIVING && !CarIsWreckedOrOutOfGas(car)) {
        // Behind a cooling or pacing car the player's car cools down too,
        // once for each such car passed on the walk.
        const f32 own = RMOGetLapPctComplete(i);
        Car_t* ahead = car;
        for (s32 k = 0; k < GameGetNumCars() - 1; k++) {
            ahead = RMOTrafficGetCarAhead(s32(ahead->carIndex));
            if (!ahead || RMOGetLapPctComplete(s32(ahead->carIndex)) < own) break;
            const AICarStateE s = AICarState(ahead);
            if (s == AI_STATE_COOLDOWN || s == AI_STATE_PACE_CAR_PACING)
                AIStateChange(car, AI_STATE_COOLDOWN);
        }
    }
}

// ---------------------------------------------------------------- players and remote cars

void AISPlayerControlStateExecute(Car_t* car) {
    AIManeuverUpdateSpeed(car);
    AICarGenerateNeighborEvents(car);
    AICarGenerateTrackWarningEvents(car);
}

void AISPlayerControlStateTransition(Car_t* car) {
    const s32 i = AICarIndex(car);
    if (RMOGetCarIsInPits(i)) return;
    if (car->db.control != CAR_CONTROL_PLAYER) return;
    if (CarIsOnFire(car) && !GameIsOnline()) {
        // The AI takes a burning car over.
        AIStateChange(car, AI_STATE_RACING);
    } else if (RMOGetCarRaceState(i) == 6) {
        car->ai.targetLine = {PTK_AILINE_CACHED, 0};
        AILineSetCarOnLine(car, PTK_AILINE_FAST, 0);
        AIStateChange(car, AI_STATE_POSTRACE);
    }
}

void AISPlayerRemoteControlStateExecute(Car_t* car) {
    car->ai.targetInOut = 0.0f;
}

void AISPlayerRemoteControlStateTransition(Car_t* car) {
    car->ai.targetInOut = 0.0f;
}

void AISRemoteAIControlStateExecute(Car_t* car) {
    car->ai.targetInOut = 0.0f;
}

void AISRemoteAIControlStateTransition(Car_t* car) {
    car->ai.targetInOut = 0.0f;
}
