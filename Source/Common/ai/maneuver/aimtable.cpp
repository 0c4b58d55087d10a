// The maneuvers that have rows in the table but stand in no selection
// order (pass, move aside, drop back, hold position, rear end, quarter
// panel, block, share-draft, follow): their request bookkeeping (the
// requests a car holds are rescinded on every change of its AI state),
// their basic rule tables, and the decisions of drop back, hold position
// and follow. No state asks them, so no car ever holds one.
#include <cmath>

#include "ai/aiprivate.h"
#include "ai/maneuver/aimprivate.h"
#include "cars/carphysics.h"
#include "gametime/gametime.h"
#include "race/racestate.h"
#include "track/ptrack.h"

s32 _AIMB_aRequest[CAR_MAX_CARS];
s32 _AIMDB_aRequest[CAR_MAX_CARS];
s32 _AIMF_aRequest[CAR_MAX_CARS];
s32 _AIMHP_aRequest[CAR_MAX_CARS];
s32 _AIMSD_aRequest[CAR_MAX_CARS];

namespace {

// Clears the car's request unless it names another asker than pBy.
void Rescind(s32* requests, const Car_t* car, const Car_t* pBy) {
    const s32 i = AICarIndex(car);
    if (i < 0 || i >= CAR_MAX_CARS) return;
    if (!pBy || requests[i] == AICarIndex(pBy)) requests[i] = -1;
}

// ---------------------------------------------------------------- shared rules

// Each true to go on; the tables below name them in their order.
u8 NotRegainingControl(const Car_t* car) {
    return !car->ai.bRegainingControl;
}
u8 StartHoldOver(const Car_t* car) {
    return AICarState(car) != AI_STATE_RACING ||
           !(car->ai.stateData.data.race.uTimeOkToLeaveLine > TIMEGetTimeLast());
}
u8 NotPassing(const Car_t* car) {
    return car->ai.lastManeuver.eType != AI_MANEUVER_PASS;
}
u8 AnyPassing(const Car_t*) {
    return 1;
}
u8 NotPitting(const Car_t* car) {
    return !car->ai.pit.bWantToPit;
}
u8 OnFastLine(const Car_t* car) {
    return AIMLineType(car) == PTK_AILINE_FAST;
}
u8 OnRoad(const Car_t* car) {
    return RMOGetCarIsOnRoad(AICarIndex(car));
}
u8 FastEnough(const Car_t* car, f32 share) {
    return RMOGetCarTrackSpeed(AICarIndex(car)) > share * car->ai.speed.fOptimal;
}
u8 Speed75(const Car_t* car) {
    return FastEnough(car, 0.75f);
}
u8 Speed70(const Car_t* car) {
    return FastEnough(car, 0.7f);
}
u8 Narrow(const Car_t* car) {
    const s32 i = AICarIndex(car);
    return RMOTrafficGetNumInsideFlankers(i) + RMOTrafficGetNumOutsideFlankers(i) < 2;
}
u8 NotYellow(const Car_t*) {
    return RSGetRaceFlag() != RS_FLAG_YELLOW;
}
// A block goes on through a turn; a new one starts only on a straight part.
u8 BlockTrackSection(const Car_t* car) {
    return car->ai.lastManeuver.eType == AI_MANEUVER_BLOCK ||
           !RMOGetCarIsEnteringOrExitingTurn(AICarIndex(car));
}
// Nobody on the flank the car would move aside to (away from the racing side).
u8 MoveAsideFlanker(const Car_t* car) {
    const s32 i = AICarIndex(car);
    return TrackIsClockwise() ? RMOTrafficGetInsideFlank(i) == nullptr
                              : RMOTrafficGetOutsideFlank(i) == nullptr;
}

// How far the car runs ahead of the target along the track, feet.
f32 FeetAhead(const Car_t* car, const Car_t* target) {
    return RMOTrafficGetRelativeDist(u8(target->carIndex), u8(car->carIndex)) * 5280.0f *
           TrackGetTrackLength();
}

} // namespace

const AIMRule _AIMB_aBasicRules[9] = {
    NotRegainingControl, StartHoldOver, NotPassing, BlockTrackSection, NotPitting,
    OnFastLine,          Speed75,       Narrow,     NotYellow};
const AIMRule _AIMDB_aBasicRules[5] = {NotRegainingControl, NotPassing, NotPitting, OnRoad, NotYellow};
const AIMRule _AIMHP_aBasicRules[5] = {NotRegainingControl, NotPassing, NotPitting, OnRoad, NotYellow};
const AIMRule _AIMMA_aBasicRules[7] = {NotRegainingControl, NotPassing, MoveAsideFlanker, NotPitting,
                                       OnFastLine,          OnRoad,     NotYellow};
const AIMRule _AIMF_aBasicRules[8] = {NotRegainingControl, StartHoldOver, AnyPassing, NotPitting,
                                      OnFastLine,          Speed70,       Narrow,     NotYellow};
const AIMRule _AIMSD_aBasicRules[8] = {NotRegainingControl, StartHoldOver, NotPassing, NotPitting,
                                       OnFastLine,          Speed75,       Narrow,     NotYellow};

s32 AIMFirstFailingRule(const AIMRule* rules, u32 count, const Car_t* car) {
    for (u32 k = 0; k < count; k++)
        if (!rules[k](car)) return s32(k);
    return -1;
}

// The lateral gap the car may keep from the target: narrow for a new
// maneuver, wider once it runs, both widening with the distance ahead.
u8 _AIMLateralDistanceRule(const Car_t* car, const Car_t* target, AIManeuverE eSelf) {
    f32 d = FeetAhead(car, target);
    f32 gap;
    if (car->ai.lastManeuver.eType != eSelf) {
        d = std::fmin(std::fmax(d, 19.68504f), 52.49344f);
        gap = 7.8740163f + 13.12336f * (d - 19.68504f) / 32.8084f;
    } else {
        d = std::fmin(std::fmax(d, 3.9370081f), 62.33596f);
        gap = 15.748033f + 13.779527f * (d - 3.9370081f) / 58.398952f;
    }
    return std::fabs(AIMCurInOut(car) - AIMCurInOut(target)) <= gap;
}

// While the car tracks the target it must stay within the window; a target
// not tracked yet is taken up once it lies well inside it.
u8 _AIMInRangeRule(const Car_t* car, const Car_t* target, AIMPotentialTarget_t* tracking, f32 lo, f32 hi) {
    const f32 d = FeetAhead(car, target);
    if (tracking->iVehicle == s32(target->carIndex) && tracking->bInRange) {
        if (d >= lo && d <= hi) return 1;
        tracking->iVehicle = -1;
        tracking->bInRange = 0;
        return 0;
    }
    if (d > 19.68504f && d < 52.49344f) {
        tracking->iVehicle = s32(target->carIndex);
        tracking->bInRange = 1;
    }
    return 1;
}

namespace {

// The car on a fast line within its curbs, the target on the road.
u8 Location(const Car_t* car, const Car_t* target) {
    const s32 i = AICarIndex(car);
    return OnFastLine(car) && RMOGetCarOutExtent(i) > RMOGetCarInnerCurbInOut(i) &&
           RMOGetCarInExtent(i) < RMOGetCarOuterCurbInOut(i) && RMOGetCarIsOnRoad(AICarIndex(target));
}

// The requested car, when the request names a racer.
Car_t* Requester(const s32* requests, const Car_t* car) {
    const s32 r = requests[AICarIndex(car)];
    return r >= 0 && r < GameGetNumCars() && r < CAR_MAX_CARS ? &cars[r] : nullptr;
}

f32 LineSpeed(const Car_t* car) {
    return car->ai.pCurLine ? AILineGetOptimalSpeed(&car->ai.pCurLine->locId) : 0.0f;
}

// Nothing else claims these maneuvers either: no state asks them.
u8 NotSelected(Car_t*, AIManeuver_t*) {
    return 0;
}

} // namespace

void AIMBlockRescind(Car_t* car) {
    Rescind(_AIMB_aRequest, car, nullptr);
}
void AIMDropBackRescind(Car_t* car, const Car_t* pBy) {
    Rescind(_AIMDB_aRequest, car, pBy);
}
void AIMFollowRescind(Car_t* car, const Car_t* pBy) {
    Rescind(_AIMF_aRequest, car, pBy);
}
void AIMHoldPositionRescind(Car_t* car, const Car_t* pBy) {
    Rescind(_AIMHP_aRequest, car, pBy);
}
void AIMShareDraftRescind(Car_t* car, const Car_t* pBy) {
    Rescind(_AIMSD_aRequest, car, pBy);
}

u8 AIMPassManeuverEval(Car_t* car, AIManeuver_t* m) {
    return NotSelected(car, m);
}
u8 AIMMoveAsideManeuverEval(Car_t* car, AIManeuver_t* m) {
    return NotSelected(car, m);
}
// A local player asked the car to let it by: the car, ahead of it in the
// race and 20 to 200 feet up the road at no more than its speed, drops back.
u8 AIMDropBackManeuverEval(Car_t* car, AIManeuver_t* m) {
    const s32 i = AICarIndex(car);
    if (_AIMDB_aRequest[i] < 0) return 0;
    Car_t* by = Requester(_AIMDB_aRequest, car);
    bool ok = by && AIIsPlayerId(by) && RMOGetRacePosition(i) <= RMOGetRacePosition(AICarIndex(by)) &&
              AIMFirstFailingRule(_AIMDB_aBasicRules, 5, car) < 0;
    if (ok) {
        const f32 v = car->pPhysics->forwardSpeed, d = FeetAhead(car, by);
        ok = v >= 0.9f * LineSpeed(car) && v <= by->pPhysics->forwardSpeed && d >= 20.0f && d <= 200.0f;
    }
    if (!ok) {
        _AIMDB_aRequest[i] = -1;
        return 0;
    }
    m->eType = AI_MANEUVER_DROPBACK;
    m->data.dropBack.pTargetCar = by;
    return 1;
}

// Asked to hold its place: with a car directly ahead and behind it in the
// race, both up to speed, the car holds behind the one ahead.
u8 AIMHoldPositionManeuverEval(Car_t* car, AIManeuver_t* m) {
    const s32 i = AICarIndex(car);
    if (_AIMHP_aRequest[i] < 0) return 0;
    const s32 pos = RMOGetRacePosition(i);
    Car_t* ahead = pos > 0 ? RMOGetCarByPosition(u8(pos - 1)) : nullptr;
    Car_t* behind = pos + 1 < GameGetNumRacers() ? RMOGetCarByPosition(u8(pos + 1)) : nullptr;
    const f32 v = 0.85f * LineSpeed(car);
    if (!ahead || !behind || AIMFirstFailingRule(_AIMHP_aBasicRules, 5, car) >= 0 ||
        car->pPhysics->forwardSpeed < v || ahead->pPhysics->forwardSpeed < v) {
        _AIMHP_aRequest[i] = -1;
        return 0;
    }
    m->eType = AI_MANEUVER_HOLDPOSITION;
    m->data.holdPosition.pCarInFront = ahead;
    return 1;
}
u8 AIMRearEndManeuverEval(Car_t* car, AIManeuver_t* m) {
    return NotSelected(car, m);
}
u8 AIMQuarterPanelManeuverEval(Car_t* car, AIManeuver_t* m) {
    return NotSelected(car, m);
}
u8 AIMBlockManeuverEval(Car_t* car, AIManeuver_t* m) {
    return NotSelected(car, m);
}
u8 AIMShareDraftManeuverEval(Car_t* car, AIManeuver_t* m) {
    return NotSelected(car, m);
}
// Asked to follow a car: the basic rules, then the target's lane close
// enough (always while it runs ahead), both placed, the request naming it
// and the target kept within range.
u8 AIMFollowManeuverEval(Car_t* car, AIManeuver_t* m) {
    if (AIMFirstFailingRule(_AIMF_aBasicRules, 8, car) >= 0) return 0;
    Car_t* target = Requester(_AIMF_aRequest, car);
    if (!target || target == car) return 0;
    if (!(FeetAhead(car, target) < 0.0f || _AIMLateralDistanceRule(car, target, AI_MANEUVER_FOLLOW)))
        return 0;
    if (!Location(car, target)) return 0;
    if (!_AIMInRangeRule(car, target, &car->ai.staticManeuver.follow.potentialTarget, -62.33596f, 62.33596f))
        return 0;
    const s32 i = AICarIndex(car);
    m->eType = AI_MANEUVER_FOLLOW;
    m->data.follow.pTarget = target;
    m->data.follow.uNumInsideFlankers = RMOTrafficGetNumInsideFlankers(i);
    m->data.follow.uNumOutsideFlankers = RMOTrafficGetNumOutsideFlankers(i);
    return 1;
}

// Never claimed, so never run; a car that somehow held one drives on.
void AIMPassManeuverExecute(Car_t* car) {
    AIMDriveManeuverExecute(car);
}
void AIMMoveAsideManeuverExecute(Car_t* car) {
    AIMDriveManeuverExecute(car);
}
void AIMDropBackManeuverExecute(Car_t* car) {
    car->ai.targetSpeed = 0.9f * car->ai.speed.fModified;
}
void AIMHoldPositionManeuverExecute(Car_t* car) {
    const Car_t* front = car->ai.maneuver.data.holdPosition.pCarInFront;
    const f32 s = car->ai.speed.fModified;
    car->ai.targetSpeed =
        front && front->pPhysics && front->pPhysics->forwardSpeed < s ? front->pPhysics->forwardSpeed : s;
}
void AIMRearEndManeuverExecute(Car_t* car) {
    AIMDriveManeuverExecute(car);
}
void AIMQuarterPanelManeuverExecute(Car_t* car) {
    AIMDriveManeuverExecute(car);
}
void AIMBlockManeuverExecute(Car_t* car) {
    AIMDriveManeuverExecute(car);
}
void AIMShareDraftManeuverExecute(Car_t* car) {
    AIMDriveManeuverExecute(car);
}
void AIMFollowManeuverExecute(Car_t* car) {
    AIMDriveManeuverExecute(car);
}
