// The maneuvers that have rows in the table but stand in no selection
// order: the request bookkeeping (the requests a car holds are rescinded on
// every change of its AI state), the rule tables, and the decisions and
// executors of drop back, hold position, block, share-draft and follow
// with their limited target position. No state asks them, so no car ever
// holds one.
#include <cmath>

#include "ai/AIRespect.h"
#include "ai/aiprivate.h"
#include "ai/maneuver/aimprivate.h"
#include "ai/state/aistates.h"
#include "interface/RespectPortrait.h"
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

f32 FeetAhead(const Car_t* car, const Car_t* target) {
    return AIMFeetAhead(car, target);
}

} // namespace

f32 AIMFeetAhead(const Car_t* car, const Car_t* target) {
    return RMOTrafficGetRelativeDist(u8(target->carIndex), u8(car->carIndex)) * 5280.0f *
           TrackGetTrackLength();
}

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

// The car on a fast line within its curbs, the target on the road.
u8 AIMLocationRule(const Car_t* car, const Car_t* target) {
    const s32 i = AICarIndex(car);
    return OnFastLine(car) && RMOGetCarOutExtent(i) > RMOGetCarInnerCurbInOut(i) &&
           RMOGetCarInExtent(i) < RMOGetCarOuterCurbInOut(i) && RMOGetCarIsOnRoad(AICarIndex(target));
}

namespace {

// The requested car, when the request names a racer.
Car_t* Requester(const s32* requests, const Car_t* car) {
    const s32 r = requests[AICarIndex(car)];
    return r >= 0 && r < GameGetNumCars() && r < CAR_MAX_CARS ? &cars[r] : nullptr;
}

f32 LineSpeed(const Car_t* car) {
    return car->ai.pCurLine ? AILineGetOptimalSpeed(&car->ai.pCurLine->locId) : 0.0f;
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
// ---------------------------------------------------------------- advanced rules

namespace {

// No AI car on the road between the two drives on the car's line or on a
// fast line that merges into it.
u8 TrafficBetween(Car_t* car, Car_t* target) {
    if (AIMLineType(car) != PTK_AILINE_FAST) return 1;
    Car_t* front = AIMFeetAhead(car, target) >= 0.0f ? car : target;
    Car_t* back = front == car ? target : car;
    PtkTrackSectionInfo_t section{};
    RMOGetCarTrackSectionInfo(AICarIndex(car), &section);
    const AILFastLineIndex_e mine = AILFastLineIndex_e(AIMLineIndex(car));
    Car_t* c = front;
    for (s32 step = 0; step < GameGetNumCars(); step++) {
        c = RMOTrafficGetCarBehind(AICarIndex(c));
        if (!c || c == back || c == front) break;
        if (AIIsPlayerId(c) || !RMOGetCarIsOnRoad(AICarIndex(c)) || AIMLineType(c) != PTK_AILINE_FAST)
            continue;
        const AILFastLineIndex_e theirs = AILFastLineIndex_e(AIMLineIndex(c));
        if (theirs == mine || AILDoFastLinesMerge(&section, theirs, mine)) return 0;
    }
    return 1;
}

u8 BlockRespect(Car_t* car, Car_t* target) {
    Car_t* leader = RMOGetCarByPosition(0);
    const s32 i = AICarIndex(car), t = AICarIndex(target);
    if (AIRPGetRating(car, target) < 80 || (target != leader && RMOGetLapNum(i) >= RMOGetLapNum(t))) return 1;
    if (AIIsLocalHuman(target)) RespectPortraitRegisterNoBlock(target, car);
    return 0;
}
u8 NotFlankCar(Car_t* car, Car_t* target) {
    const s32 i = AICarIndex(car);
    return RMOTrafficGetInsideFlank(i) != target && RMOTrafficGetOutsideFlank(i) != target;
}
template <AIManeuverE M> u8 LateralDistance(Car_t* car, Car_t* target) {
    return _AIMLateralDistanceRule(car, target, M);
}
u8 FollowLateralDistance(Car_t* car, Car_t* target) {
    return AIMFeetAhead(car, target) < 0.0f || _AIMLateralDistanceRule(car, target, AI_MANEUVER_FOLLOW);
}
u8 LocationRule(Car_t* car, Car_t* target) {
    return AIMLocationRule(car, target);
}
u8 ShareDraftRequested(Car_t* car, Car_t* target) {
    return _AIMSD_aRequest[AICarIndex(car)] == AICarIndex(target);
}
u8 FollowRequested(Car_t* car, Car_t* target) {
    return _AIMF_aRequest[AICarIndex(car)] == AICarIndex(target);
}
u8 ShareDraftInRange(Car_t* car, Car_t* target) {
    return _AIMInRangeRule(car, target, &car->ai.staticManeuver.shareDraft.potentialTarget, 3.9370081f,
                           62.33596f);
}
u8 FollowInRange(Car_t* car, Car_t* target) {
    return _AIMInRangeRule(car, target, &car->ai.staticManeuver.follow.potentialTarget, -62.33596f,
                           62.33596f);
}

void SetTargetFlank(AIManeuver_t* m, AIManeuverE e, const Car_t* car, Car_t* target) {
    const s32 i = AICarIndex(car);
    m->eType = e;
    m->data.block.pTarget = target;
    m->data.block.uNumInsideFlankers = RMOTrafficGetNumInsideFlankers(i);
    m->data.block.uNumOutsideFlankers = RMOTrafficGetNumOutsideFlankers(i);
}

// The local player's car of a player, if any.
Car_t* PlayerCar(s32 player) {
    for (s32 k = 0; k < GameGetNumCars() && k < CAR_MAX_CARS; k++)
        if (cars[k].db.playerId == player) return &cars[k];
    return nullptr;
}

} // namespace

const AIMPairRule _AIMB_aAdvancedRules[5] = {BlockRespect, NotFlankCar, LateralDistance<AI_MANEUVER_BLOCK>,
                                             TrafficBetween, LocationRule};
const AIMPairRule _AIMSD_aAdvancedRules[6] = {NotFlankCar,         LateralDistance<AI_MANEUVER_SHAREDRAFT>,
                                              TrafficBetween,      LocationRule,
                                              ShareDraftRequested, ShareDraftInRange};
const AIMPairRule _AIMF_aAdvancedRules[4] = {FollowLateralDistance, LocationRule, FollowRequested,
                                             FollowInRange};

s32 AIMFirstFailingPairRule(const AIMPairRule* rules, u32 count, Car_t* car, Car_t* target) {
    for (u32 k = 0; k < count; k++)
        if (!rules[k](car, target)) return s32(k);
    return -1;
}

// ---------------------------------------------------------------- block, share-draft, follow

// Block the last chosen player's car that passes the rules, or the car that
// asked for it.
u8 AIMBlockManeuverEval(Car_t* car, AIManeuver_t* m) {
    const s32 i = AICarIndex(car);
    if (AIMFirstFailingRule(_AIMB_aBasicRules, 9, car) >= 0) {
        _AIMB_aRequest[i] = -1;
        return 0;
    }
    Car_t* target = nullptr;
    for (s32 p = 0; p < 4; p++) {
        if (!car->ai.staticManeuver.block.potentialTargets[p].bChosen) continue;
        Car_t* other = PlayerCar(p);
        if (other && other != car && AIMFirstFailingPairRule(_AIMB_aAdvancedRules, 5, car, other) < 0 &&
            AIRPGetRating(car, other) <= 100)
            target = other;
    }
    if (Car_t* by = Requester(_AIMB_aRequest, car)) target = by;
    if (!target || target == car) {
        _AIMB_aRequest[i] = -1;
        return 0;
    }
    SetTargetFlank(m, AI_MANEUVER_BLOCK, car, target);
    if (AIIsLocalHuman(target) && AIRPIsRivalOrAlly(AIRPGetRating(car, target)) == 2)
        RespectPortraitRegisterBlocking(target, car);
    return 1;
}

// Share the draft with the car that asked for it.
u8 AIMShareDraftManeuverEval(Car_t* car, AIManeuver_t* m) {
    if (AIMFirstFailingRule(_AIMSD_aBasicRules, 8, car) >= 0) return 0;
    Car_t* target = Requester(_AIMSD_aRequest, car);
    if (!target || target == car || AIMFirstFailingPairRule(_AIMSD_aAdvancedRules, 6, car, target) >= 0)
        return 0;
    SetTargetFlank(m, AI_MANEUVER_SHAREDRAFT, car, target);
    return 1;
}

// Asked to follow a car: the basic rules, then the target's lane close
// enough (always while it runs ahead), both placed, the request naming it
// and the target kept within range.
u8 AIMFollowManeuverEval(Car_t* car, AIManeuver_t* m) {
    if (AIMFirstFailingRule(_AIMF_aBasicRules, 8, car) >= 0) return 0;
    Car_t* target = Requester(_AIMF_aRequest, car);
    if (!target || target == car || AIMFirstFailingPairRule(_AIMF_aAdvancedRules, 4, car, target) >= 0)
        return 0;
    SetTargetFlank(m, AI_MANEUVER_FOLLOW, car, target);
    return 1;
}

namespace {

bool Within(f32 v, f32 r) {
    return std::fabs(v) <= r;
}

// The line beside the target: the fast line that makes room when flankers
// arrived, else the fast line on the target's side.
void TargetSideLine(Car_t* car, const Car_t* target) {
    u32 line;
    const f32 t = AIMCurInOut(target);
    if (AIMNeedToMakeRoom(car, car->ai.maneuver.eType))
        line = AISSelectFastLine(car);
    else if (AI_Globals.uWidth >= 3)
        line = Within(t, 13.12336f) ? AIL_FASTLINEINDEX_MIDDLE_3WIDE
               : t < 0.0f           ? AIL_FASTLINEINDEX_INSIDE_3WIDE
                                    : AIL_FASTLINEINDEX_OUTSIDE_3WIDE;
    else if (AI_Globals.uWidth == 2)
        line = t < 0.0f ? AIL_FASTLINEINDEX_INSIDE_2WIDE : AIL_FASTLINEINDEX_OUTSIDE_2WIDE;
    else
        line = AIL_FASTLINEINDEX_1WIDE;
    if (line < PtkGetNumLines(PTK_AILINE_FAST)) AILineAttemptLineChange(car, PTK_AILINE_FAST, u8(line));
}

void DriveAt(Car_t* car, f32 w) {
    AICarCalcTargetBezierPos(car);
    AIMDriveCalcTargetInOut(car, w);
    car->ai.turnUrgency = URGENCY_IMMEDIATE;
    AICarCalcAimPoint(car);
}

void BesideTarget(Car_t* car) {
    const Car_t* target = car->ai.maneuver.data.block.pTarget;
    if (!target) {
        AIMDriveManeuverExecute(car);
        return;
    }
    TargetSideLine(car, target);
    AIManeuverComputeRandomLineOffset(car);
    DriveAt(car, AIMLimitedTargetInOut(car, target));
}

} // namespace

// Where the car goes beside the target: a half car across from it, never
// across a line the curve forbids or into a flank car, eased from the line
// and kept off the curbs.
f32 AIMLimitedTargetInOut(const Car_t* car, const Car_t* target) {
    const s32 i = AICarIndex(car);
    const f32 t = AIMCurInOut(target), c = AIMCurInOut(car);
    const f32 cur = car->ai.randLineOffset.fCurrent;
    f32 w = t + kAIMHalfCar < c ? t + kAIMHalfCar : std::fmax(t - kAIMHalfCar, c);
    bool inward = true, outward = true;
    if (AIMLineType(car) == PTK_AILINE_FAST) {
        PtkTrackSectionInfo_t info{};
        RMOGetCarTrackSectionInfo(i, &info);
        const PtkTrackSectionE sec = info.currentSection, next = info.nextSection;
        const s32 li = s32(AIMLineIndex(car));
        const bool straight = sec == PTK_TRACK_SECTION_STRAIGHTAWAY;
        if (Is(li,
               {AIL_FASTLINEINDEX_1WIDE, AIL_FASTLINEINDEX_INSIDE_2WIDE, AIL_FASTLINEINDEX_INSIDE_3WIDE}) &&
            (Is(sec, {PTK_TRACK_SECTION_CURVE_LEFT, PTK_TRACK_SECTION_ENTER_CURVE_LEFT,
                      PTK_TRACK_SECTION_EXIT_CURVE_RIGHT}) ||
             (straight && next == PTK_TRACK_SECTION_ENTER_CURVE_RIGHT)))
            inward = false;
        if (Is(li,
               {AIL_FASTLINEINDEX_1WIDE, AIL_FASTLINEINDEX_OUTSIDE_2WIDE, AIL_FASTLINEINDEX_OUTSIDE_3WIDE}) &&
            (Is(sec, {PTK_TRACK_SECTION_CURVE_RIGHT, PTK_TRACK_SECTION_ENTER_CURVE_RIGHT,
                      PTK_TRACK_SECTION_EXIT_CURVE_LEFT}) ||
             (straight && next == PTK_TRACK_SECTION_ENTER_CURVE_LEFT)))
            outward = false;
    }
    const auto closes = [](const Car_t* flank) {
        return flank && RMOGetCarIsOnRoad(AICarIndex(flank)) &&
               (AI_Globals.uWidth < 3 || Within(AIMCurInOut(flank), 13.12336f));
    };
    if (closes(RMOTrafficGetInsideFlank(i)))
        inward = false;
    else if (closes(RMOTrafficGetOutsideFlank(i)))
        outward = false;
    const f32 cap = c > cur && c - 2.0f > cur ? c - 2.0f : cur;
    const f32 floor = c < cur && c + 2.0f < cur ? c + 2.0f : cur;
    if (!inward && w < floor)
        w = floor;
    else if (!outward && w > cap)
        w = cap;
    f32 r = AIMSmoothOptimumInOut(car, w);
    if (c < cur)
        r = std::fmax(r, std::fmin(cur, RMOGetCarInnerCurbInOut(i) + 9.84252f));
    else if (c > cur)
        r = std::fmin(r, std::fmax(cur, RMOGetCarOuterCurbInOut(i) - 9.84252f));
    return r;
}

void AIMBlockManeuverExecute(Car_t* car) {
    BesideTarget(car);
}
void AIMShareDraftManeuverExecute(Car_t* car) {
    BesideTarget(car);
}
// Behind the target the car closes up beside it; level or ahead it eases
// off and keeps its place.
void AIMFollowManeuverExecute(Car_t* car) {
    AIMRacingSpeedSelection(car);
    const Car_t* target = car->ai.maneuver.data.follow.pTarget;
    if (target && AIMFeetAhead(car, target) < 0.0f)
        BesideTarget(car);
    else
        car->ai.targetSpeed = 0.96f * car->ai.speed.fModified;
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
