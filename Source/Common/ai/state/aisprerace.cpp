// The states before the green: pre-race cars driving onto the pace line,
// the two-wide pace formation behind the pace car, and the pace car
// leaving and pacing.
#include <cstring>

#include "ai/aiprivate.h"
#include "ai/state/aistates.h"
#include "cars/carphysplace.h"
#include "gamemanager/GameManager.h"
#include "track/ptrack.h"

// Brings the field from its pre-race places into two files on the pace line and sets up and drives
// the pace car ahead of it. A car waits in the pre-race state until it can change to the pace
// line, then passes to the pace state, or to pacing if it is the pace car. This table, indexed by
// car, holds each racer's place in the formation: AISPaceStateInitPreRaceLines must fill it before
// AISPaceStateGetPartner can name a partner. Once the race stage begins, cars in the pace state go
// to their player or to the racing state.
AISPaceInfoT _AISPaceInfo[13];

namespace {

// Lateral offset of each file from the pace line, so the two run 13.12336 apart.
constexpr f32 kPaceLane = 6.56168f;

// The start position before the race, the race position during it.
s32 PacePosition(s32 car) {
    const RSRaceStageE stage = AIRaceStage();
    if (stage == RS_STAGE_INTRO || stage == RS_STAGE_PREGREEN) return RMOGetRaceStartPosition(car);
    return RMOGetRacePosition(car);
}

// Null when no racer holds the position, as for the place beside the last car of an odd field.
Car_t* RacerAt(s32 position, s32 n) {
    for (s32 j = 0; j < n; j++)
        if (PacePosition(j) == position) return &cars[j];
    return nullptr;
}

// Each racer's other car of the same two-wide row.
void _AISPaceStatePreRaceUpdatePartners(s32 n) {
    for (s32 i = 0; i < n; i++) {
        const s32 pos = PacePosition(i);
        // Positions count from 0 and rows are the pairs 0-1, 2-3 and so on: 4 gets 5, and 5 gets
        // 4.
        _AISPaceInfo[i].pCarBeside = RacerAt(pos % 2 ? pos - 1 : pos + 1, n);
    }
}

// An even car keeps behind the car two places ahead (the pace car for the
// front row) on the long line.
void _AISPaceStatePreRaceUpdateInstLongLine(Car_t* car, s32 n, f32 sign) {
    AISPaceInfoT& info = _AISPaceInfo[car->carIndex];
    const s32 pos = PacePosition(AICarIndex(car));
    info.ePaceChoice = AISPACE_KEEP_BEHIND;
    if (pos == 0) {
        info.pCarAhead = CarPace;
    } else {
        Car_t* ahead = RacerAt(pos - 2, n);
        // With nobody two places ahead, the car follows the slot just after the racers, where
        // AISPaceStateInitPreRaceLines looks for the pace car.
        info.pCarAhead = ahead ? ahead : &cars[n];
    }
    info.fBaseInOut = -kPaceLane * sign;
}

} // namespace

// ---------------------------------------------------------------- pre-race

void AISPreRaceStateExecute(Car_t* car) {
    AICarCalcTargetBezierPos(car);
    AICarCalcAimPoint(car, false);
    AISPreraceDataT& pre = car->ai.stateData.data.prerace;
    // Tried at each call, even during the countdown, so a car may join the pace line before its
    // start delay is over.
    if (AILineAttemptLineChange(car, PTK_AILINE_PACE, 0)) {
        car->ai.speed.fOptimal = car->ai.targetSpeed = AILineGetOptimalSpeed(&car->ai.pCurLine->locId);
        AIStateChange(car, car == CarPace ? AI_STATE_PACE_CAR_PACING : AI_STATE_PACE);
    } else if (pre.iStartCountdown != 0) {
        // The delay counts calls: with 2, two calls count down and the third sets the speed.
        pre.iStartCountdown--;
    } else {
        car->ai.targetSpeed = pre.fPreraceTargetSpeed;
    }
}

void AISPreRaceStateTransition(Car_t*) {}

// ---------------------------------------------------------------- pace car

void AISPaceCarOutStateEnter(Car_t* car, AICarStateE) {
    AICar_t& ai = car->ai;
    const s32 i = AICarIndex(car);
    if (car->pPhysics) {
        car->pPhysics->gear = 1;
        car->pPhysics->fRpm = 2000.0f;
    }
    // Without a pace line or a physics object the car stays where it is, and none of the settings
    // below are made.
    if (PtkGetNumLineSegs(PTK_AILINE_PACE, 0) == 0 || !car->pPhysObj) return;
    const Vec3_t* cv = PtkGetFirstSegCVs(PTK_AILINE_PACE, 0);
    const s32 yaw = BezGetYaw(cv, 0.0f);
    const Orient3_t orient = {0, 0, yaw};
    CARSetOrientation(car, &orient);
    // Position and heading must both be set before the car is put on the ground there.
    PhysSetPositionVector(car->pPhysObj, &cv[0]);
    CarPhysPutOnGroundAndSetPhysData(car, 0.0f);
    if (ai.pCurLine) {
        // The line record is moved by hand to the start of the first segment, to agree with the
        // car's new place. The yaw and vectors are computed from this location, so it has to be
        // written first.
        ai.pCurLine->locId = {{{PTK_AILINE_PACE, 0}, 0}, 0.0f};
        ai.pCurLine->bezierPos = {cv[0].vx, cv[0].vy, cv[0].vz, 0.0f};
        ai.pCurLine->inOut = 0.0f;
        LineGetYawAndVectors(&ai.pCurLine->locId, &ai.pCurLine->angle, &ai.pCurLine->fwdVec,
                             &ai.pCurLine->latVec);
    }
    // Stands for no requested line; AISPaceCarPacingStateExecute then falls back to the pace line.
    ai.targetLine = {PTK_AILINE_CACHED, 0};
    ai.Teleported.bOutOfGame = 1;
    ai.targetSpeed = 0.0f;
    ai.pit.bWantToPit = 0;
    ai.moModel = AI_MOTION_PHYSICS;
    const Vec4_t pos = car->pPhysObj->ObjPositionCopy;
    const f32 lap = TrackGetLapPosition(i, &pos);
    RMOSetLapPctComplete(i, lap);
    // Present and previous lap position get the same value, so the jump to the line does not show
    // as distance covered.
    RMOSetPrevLapPctComplete(i, lap);
}

void AISPaceCarOutStateTransition(Car_t*) {}

void AISPaceCarOutStateExecute(Car_t*) {}

void AISPaceCarPacingStateTransition(Car_t*) {}

void AISPaceCarPacingStateExecute(Car_t* car) {
    AICar_t& ai = car->ai;
    if (ai.targetLine.eLineType != PTK_AILINE_CACHED)
        AILineAttemptLineChange(car, ai.targetLine.eLineType, u8(ai.targetLine.uLineIndex));
    else
        AILineAttemptLineChange(car, PTK_AILINE_PACE, 0);
    AICarCalcTargetBezierPos(car);
    AIMDriveSetSteeringUrgency(car);
    AIMDriveCalcTargetInOut(car, 0.0f);
    AICarCalcAimPoint(car, false);
    ai.speed.fOptimal = ai.targetSpeed = AILineGetOptimalSpeed(&ai.pCurLine->locId);
    const f32 cap = AIMMaxRacingSpeedToAvoid(car);
    // The cap can only lower the speed: an optimum of 100 with a cap of 60 gives 60, with a cap of
    // 120 it stays 100.
    if (cap < ai.targetSpeed) ai.targetSpeed = cap;
}

// ---------------------------------------------------------------- pace formation

void AISPaceStateInitPreRaceLines(void) {
    std::memset(static_cast<void*>(_AISPaceInfo), 0, sizeof(_AISPaceInfo));
    const f32 sign = TrackIsClockwise() ? -1.0f : 1.0f;
    s32 n = GameGetNumRacers();
    // Keeps one slot free after the racers, so that cars[n] is valid for the pace car test below.
    n = n < 0 ? 0 : n > CAR_MAX_CARS - 1 ? CAR_MAX_CARS - 1 : n;
    _AISPaceStatePreRaceUpdatePartners(n);
    for (s32 i = 0; i < n; i++) {
        Car_t* car = &cars[i];
        // Such a car keeps a cleared entry apart from its partner, which was set above.
        if (car->ai.Teleported.bOutOfGame) continue;
        if (PacePosition(i) % 2 == 0) {
            _AISPaceStatePreRaceUpdateInstLongLine(car, n, sign);
        } else {
            _AISPaceInfo[i].ePaceChoice = AISPACE_KEEP_BESIDE;
            // The odd car takes the opposite side from the even one, and a clockwise track swaps
            // the two. It has no car ahead in the table, only the one beside it.
            _AISPaceInfo[i].fBaseInOut = kPaceLane * sign;
        }
    }
    if (cars[n].pInfo && cars[n].pInfo->carType == CARTYPE_PACE && GameGetActiveSeries() == SERIES_MODIFIED)
        AICarTeleportOutOfGame(&cars[n], 0);
}

// Null for a car without a partner and before the table is filled.
Car_t* AISPaceStateGetPartner(const Car_t* car) {
    return _AISPaceInfo[car->carIndex].pCarBeside;
}

void AISPaceStateTransition(Car_t* car) {
    if (AIRaceStage() != RS_STAGE_RACE) return;
    AIStateChange(car, AIIsLocalHuman(car) ? AI_STATE_LOCAL_PLAYER_CONTROL : AI_STATE_RACING);
}

void AISPaceStateExecute(Car_t*) {}
