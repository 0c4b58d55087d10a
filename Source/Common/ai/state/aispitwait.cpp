// The states after the racing: pit wait in the stall, pit driving out of
// it, post-race driving on race weekends, and cool-down behind a cooling or
// pacing car.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "ai/aidriver.h"
#include "ai/aiprivate.h"
#include "ai/state/aistates.h"
#include "cars/cardamage.h"
#include "eventqueue/eventqueue.h"
#include "gamemanager/GameManager.h"
#include "race/racemanager.h"
#include "track/ptrack.h"

namespace {

// The first maneuver of the list whose evaluator claims the car, or -1.
AIManeuverE FirstClaim(Car_t* car, std::initializer_list<AIManeuverE> order) {
    for (AIManeuverE m : order) {
        AIManeuver_t rec;
        AIManeuverDataInit(&rec);
        if (AI_ManeuverTable[m].evaluator(car, &rec)) {
            car->ai.maneuver = rec;
            return m;
        }
    }
    return AI_MANEUVER_INVALID;
}

bool EvaluateInto(Car_t* car, AIManeuverE m) {
    AIManeuver_t rec;
    AIManeuverDataInit(&rec);
    if (!AI_ManeuverTable[m].evaluator(car, &rec)) return false;
    car->ai.maneuver = rec;
    return true;
}

// Another car ahead in traffic order within one car length.
bool CarWithinLength(const Car_t* car) {
    const s32 n = GameGetNumCars();
    const Car_t* ahead = car;
    for (s32 k = 0; k < n - 1; k++) {
        ahead = RMOTrafficGetCarAhead(s32(ahead->carIndex));
        if (!ahead || ahead == car) break;
        if (ahead->pInfo && ahead->pInfo->carType == CARTYPE_PACE) continue;
        if (std::fabs(RMOTrafficGetRelativeDist(u8(car->carIndex), u8(ahead->carIndex))) <
            AI_Globals.fAICarLapLength)
            return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- pit wait

void AISPitWaitStateEnter(Car_t* car, AICarStateE old) {
    AICar_t& ai = car->ai;
    const s32 i = AICarIndex(car);
    if (car->pInfo) car->pInfo->bCanApplyImpulse = 0;
    ai.pit.bEnteringStall = 0;
    ai.pit.bEndEvent = 0;
    AICarSettleTires(car);
    if (ai.Teleported.bOutOfGame) {
        ai.moModel = AI_MOTION_SPLINE;
        RMOSetCarRaceState(i, -1);
        if (RMOGetRaceFinishTime(i) == 0.0f) {
            RMOSetRaceFinishTime(i, AIGameSeconds());
            if (!AIIsPlayerId(car)) {
                RaceEventDriverExpunged ev;
                std::memset(static_cast<void*>(&ev), 0, sizeof(ev));
                ev.pCar = car;
                ev.type = EXPUNGE_TYPE_GENERIC;
                ev.cause = EXPUNGE_CAUSE_GENERIC;
                ev.uTime = _RM_uActualTicks;
                EQEnqueueEvent(u16(sizeof(ev)), RACEEVENT_DRIVER_EXPUNGED, &ev, 0);
            }
        }
    } else {
        const s16 raceState = RMOGetCarRaceState(i);
        if (raceState != 6 && raceState != -1 && old != AI_STATE_NONE) {
            RaceEventPitStart ev;
            std::memset(static_cast<void*>(&ev), 0, sizeof(ev));
            ev.car = car;
            EQEnqueueEvent(u16(sizeof(ev)), RACEEVENT_PIT_START, &ev, 0);
            return;
        }
    }
    ai.pit.bWantToPit = 0;
}

void AISPitWaitStateTransition(Car_t* car) {
    const s16 raceState = RMOGetCarRaceState(AICarIndex(car));
    if (raceState == -1 || raceState == 6 || AIBDIsActive(car) || !car->ai.pit.bEndEvent) return;
    car->ai.pit.bEndEvent = 0;
    AIStateChange(car, AI_STATE_PIT_DRIVING);
    AIInitDriverData(car);
}

void AISPitWaitStateExecute(Car_t* car) {
    RMOSetNextStuckCheckTime(AICarIndex(car), AIGameSeconds() + 5.0f);
}

// ---------------------------------------------------------------- pit driving

// Out of the stall: the car is carried along its line at the line's speed
// and the driving model takes it at the line's end. A line that loops has
// no end (a track without a pit road, where the stall stands on the road
// itself), so the car is handed over where it stands.
void AISPitDrivingStateExecute(Car_t* car) {
    AICar_t& ai = car->ai;
    if (ai.moModel != AI_MOTION_SPLINE || !ai.pCurLine) return;
    const LineId_t& line = ai.pCurLine->locId.segId.lineId;
    if (PtkLineLoops(line.eLineType, line.uLineIndex)) {
        CarTurnOffFakeTireSmoke(car);
        ai.moModel = AI_MOTION_PHYSICS;
        ai.targetSpeed = 0.0f;
        AICarSetSpeed(car);
        return;
    }
    ai.targetSpeed = AILineGetOptimalSpeed(&ai.pCurLine->locId);
}

// Once the driving model has the car it has left the pits: a local
// player's car goes back to its player, any other races.
void AISPitDrivingStateTransition(Car_t* car) {
    if (car->ai.moModel != AI_MOTION_PHYSICS) return;
    const s32 i = AICarIndex(car);
    RMOSetCarIsInPits(i, 0);
    RMOSetCarIsOnRoad(i, 1);
    AIStateChange(car, AIIsLocalHuman(car) ? AI_STATE_LOCAL_PLAYER_CONTROL : AI_STATE_RACING);
}

// ---------------------------------------------------------------- post-race

void AISPostRaceStateExecute(Car_t* car) {
    car->ai.pit.bWantToPit = 1;
    car->ai.lastManeuver = car->ai.maneuver;
    if (FirstClaim(car, {AI_MANEUVER_STOP_OR_DIE, AI_MANEUVER_TURN_AROUND, AI_MANEUVER_RECOVER,
                         AI_MANEUVER_AVOID}) == AI_MANEUVER_INVALID) {
        // Drive is evaluated; it becomes the maneuver whatever it answers.
        AIManeuver_t rec;
        AIManeuverDataInit(&rec);
        AI_ManeuverTable[AI_MANEUVER_DRIVE].evaluator(car, &rec);
        rec.eType = AI_MANEUVER_DRIVE;
        car->ai.maneuver = rec;
    }
    AICarExecuteManeuver(car);
}

void AISPostRaceStateTransition(Car_t*) {}

// ---------------------------------------------------------------- cool-down

void AISCoolDownStateTransition(Car_t* car) {
    const s32 i = AICarIndex(car);
    if (car->pDamage && car->pDamage->fuel == 1.0f && car->pPhysics &&
        std::fabs(car->pPhysics->forwardSpeed) < 1.0f) {
        if (!AIIsLocalHuman(car) || GameGetNumPlayersLocal() > 1) AICarTeleportOutOfGame(car, 0);
        return;
    }
    const RSFlagE flag = RSGetRaceFlag();
    if (flag == RS_FLAG_GREEN) {
        if (AIIsLocalHuman(car)) AIStateChange(car, AI_STATE_LOCAL_PLAYER_CONTROL);
        return;
    }
    const s16 raceState = RMOGetCarRaceState(i);
    if (raceState == 4 && flag != RS_FLAG_YELLOW)
        AIStateChange(car, AI_STATE_RACING);
    else if (raceState == 6)
        AIStateChange(car, AI_STATE_POSTRACE);
}

void AISCoolDownStateExecute(Car_t* car) {
    AICar_t& ai = car->ai;
    ai.lastManeuver = ai.maneuver;
    if (EvaluateInto(car, AI_MANEUVER_STOP_OR_DIE) || EvaluateInto(car, AI_MANEUVER_TURN_AROUND)) {
        AICarExecuteManeuver(car);
        return;
    }
    if (EvaluateInto(car, AI_MANEUVER_RECOVER)) {
        if (ai.maneuver.data.recover.count > 15 * GAMETICKS_PER_SECOND && car->db.playerId == -1) {
            if (CarWithinLength(car)) {
                AICarTeleportOutOfGame(car, 0);
            } else if (car->pPhysObj) {
                const Orient3_t o = {car->pPhysObj->ang.vx, car->pPhysObj->ang.vy, ai.pCurLine->angle};
                CARSetOrientation(car, &o);
            }
            return;
        }
        AICarExecuteManeuver(car);
        return;
    }
    EvaluateInto(car, AI_MANEUVER_DRIVE);
    if (ai.targetLine.eLineType != PTK_AILINE_CACHED) {
        AILineAttemptLineChange(car, ai.targetLine.eLineType, u8(ai.targetLine.uLineIndex));
    } else {
        const u32 fast = PtkGetNumLines(PTK_AILINE_FAST);
        AILineAttemptLineChange(car, PTK_AILINE_FAST, u8(fast > 4 ? 4 : fast > 2 ? 2 : 0));
    }
    AICarCalcTargetBezierPos(car);
    AIMDriveSetSteeringUrgency(car);
    f32 offset = 0.0f;
    if (ai.pCurLine->locId.segId.lineId.eLineType == PTK_AILINE_FAST) {
        const f32 x = ai.pCurLine->inOut;
        offset = x > 6.56168f ? x - 6.56168f : x < -6.56168f ? x + 6.56168f : 0.0f;
    }
    AIMDriveCalcTargetInOut(car, offset);
    AICarCalcAimPoint(car, false);
    AIManeuverUpdateSpeed(car);
    ai.speed.fOptimal = ai.speed.fModified = ai.targetSpeed = 0.0f;
    const f32 cap = AIMMaxRacingSpeedToAvoid(car);
    ai.targetSpeed = cap < 0.0f ? cap : 0.0f;
}
