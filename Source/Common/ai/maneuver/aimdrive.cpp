// The race maneuvers: drive (the racing line with a random offset and the
// team behaviours that keep AI team-mates near the players), avoid (steer
// through the gaps between obstacles ahead), side-swipe (ram a player
// alongside) and slingshot (pass the team-mate and fire the team boost).
#include <cmath>

#include "ai/aiprivate.h"
#include "ai/maneuver/aimprivate.h"
#include "cars/carmodifymomentum.h"
#include "cars/carphysics.h"
#include "gamemanager/GameManager.h"
#include "interface/HEGameEvents.h"
#include "interface/HUDManager.h"
#include "race/EventManager.h"
#include "race/racelogic.h"
#include "race/teammanager.h"
#include "race/track.h"
#include "race/zonemanager.h"
#include "track/ptrack.h"

// A car regaining control below this share of its target speed drives off
// the racing surface until it is up to speed.
f32 fApronDrivingSpeedThreshold = 0.7f;

namespace {

constexpr f32 SLAVE_CATCHUP_MULTIPLIER[3] = {1.2f, 1.2f, 1.3f};
constexpr f32 SLAVE_SLOWDOWN_MULTIPLIER[3] = {0.8f, 0.85f, 0.9f};
constexpr f32 RIVAL_CHEAT_MULTIPLIER[3] = {1.1f, 1.15f, 1.25f};
constexpr f32 kBaseMultiplier[3] = {0.95f, 1.0f, 1.02f};
constexpr f32 kWallMargin = kAIMHalfCar + 4.92126f;
constexpr f32 kSpread = 700.0f;

s32 Difficulty() {
    const s32 k = GameGetDifficultySetting();
    return k >= 0 && k < 3 ? k : -1;
}

bool Boosting(const Car_t* car) {
    return car->carStatusFlags & CAR_STATUS_BOOSTING;
}

f32 RaceFeet(Car_t* car) {
    return 3.28084f * PtkGetCarRaceDistanceTravelled(car);
}

} // namespace

// ---------------------------------------------------------------- drive

u8 AIMDriveManeuverEval(Car_t* car, AIManeuver_t* m) {
    AIManeuverDataInit(m);
    m->eType = AI_MANEUVER_DRIVE;
    m->data.drive.uNumInsideFlankers = RMOTrafficGetNumInsideFlankers(AICarIndex(car));
    m->data.drive.uNumOutsideFlankers = RMOTrafficGetNumOutsideFlankers(AICarIndex(car));
    return 1;
}

void AIMDriveSetSteeringUrgency(Car_t* car) {
    car->ai.turnUrgency = URGENCY_IMMEDIATE;
}

// The wanted lateral position as the car's target, held at 0 through the
// start hold, kept inside the curbs unless the line runs over them, and
// always clear of the walls.
void AIMDriveCalcTargetInOut(Car_t* car, f32 w) {
    AICar_t& ai = car->ai;
    const s32 idx = AICarIndex(car);
    ai.turnUrgency = URGENCY_NORMAL;
    if (AICarState(car) == AI_STATE_RACING && ai.stateData.data.race.uTimeOkToLeaveLine > TIMEGetTimeLast()) {
        ai.targetInOut = 0.0f;
        return;
    }
    const f32 lo = ai.insideWallInOut + kWallMargin, hi = ai.outsideWallInOut - kWallMargin;
    const f32 cIn = RMOGetCarInnerCurbInOut(idx) + kAIMHalfCar,
              cOut = RMOGetCarOuterCurbInOut(idx) - kAIMHalfCar;
    if (!ai.bRegainingControl && ai.maneuver.eType != AI_MANEUVER_AVOID) {
        const f32 c = AIMCurInOut(car);
        if (c + kAIMHalfCar >= cIn && w < cIn) w = cIn;
        if (c - kAIMHalfCar <= cOut && w > cOut) w = cOut;
    }
    if (w < lo)
        w = lo;
    else if (w > hi)
        w = hi;
    ai.targetInOut = w;
}

namespace {

// Ask for the pace line when the car has no target line, and change back
// when the new line would put a car that is on the road off it.
void _AIMDriveSelectLine(Car_t* car) {
    const s32 idx = AICarIndex(car);
    const PtkAILineT t0 = AIMLineType(car);
    const u32 i0 = AIMLineIndex(car);
    const bool onRoad = RMOGetCarIsOnRoad(idx);
    const AIBehaviourE b = car->pTeamInfo ? car->pTeamInfo->eBehavior : AI_BEHAVIOR_INVALID;
    if (car->ai.targetLine.eLineType == PTK_AILINE_CACHED && b >= AI_BEHAVIOR_WINNER &&
        b <= AI_BEHAVIOR_PLAYER)
        AILineAttemptLineChange(car, PTK_AILINE_PACE, 0);
    const auto refresh = [car, idx] {
        PtkGetAIReferenceInOuts(car);
        RMOComputeCarExtents(idx);
    };
    refresh();
    const bool between = RMOGetCarOutExtent(idx) > RMOGetCarInnerCurbInOut(idx) &&
                         RMOGetCarInExtent(idx) < RMOGetCarOuterCurbInOut(idx);
    if (AIMLineType(car) != t0 && onRoad != between) {
        AILineAttemptLineChange(car, t0, u8(i0));
        refresh();
    }
}

// A special target while the car regains control: off the racing surface
// while it is slow; 0 (none) otherwise, and the flag cleared once the car
// is steady on its line.
f32 _AIMDriveCalcOptimumTargetInOut(Car_t* car) {
    AICar_t& ai = car->ai;
    if (!ai.bRegainingControl || !(ai.targetSpeed > 0.0f)) return 0.0f;
    const s32 idx = AICarIndex(car);
    if (CARGetSpeed(car) < fApronDrivingSpeedThreshold * ai.targetSpeed) {
        const Car_t* in = RMOTrafficGetInsideFlank(idx);
        const Car_t* out = RMOTrafficGetOutsideFlank(idx);
        f32 w;
        if (!in && !out)
            w = AIMCurInOut(car) > 0.0f ? ai.targetOuterCurbInOut + kWallMargin
                                        : ai.targetInnerCurbInOut - kWallMargin;
        else if (!in)
            w = ai.targetInnerCurbInOut - 8.2021f;
        else if (!out)
            w = ai.targetOuterCurbInOut + 8.2021f;
        else
            return 0.0f;
        return w < ai.targetInnerApronInOut + 4.92126f ? ai.targetInnerApronInOut + 4.92126f
                                                       : std::fmin(w, ai.targetOuterApronInOut - 4.92126f);
    }
    if (AICarYawIsStable(car) && AILineIsCarOnLine(u32(idx), 1.0f, 10.0f)) ai.bRegainingControl = 0;
    return 0.0f;
}

// The leading and last of the local players' cars, by race position.
void PlayerSpread(Car_t** lead, Car_t** last) {
    *lead = *last = nullptr;
    const s32 n = GameGetNumPlayersLocal();
    for (s32 i = 0; i < n && i < CAR_MAX_CARS; i++) {
        Car_t* c = &cars[i];
        const s32 p = RMOGetPositionByCarIdx(i);
        if (!*lead || p < RMOGetPositionByCarIdx(AICarIndex(*lead))) *lead = c;
        if (!*last || p > RMOGetPositionByCarIdx(AICarIndex(*last))) *last = c;
    }
}

// Within 45 degrees of its line's heading: a boost pushes along the heading
// it starts on, so one taken while a car turns round (its heading crossing
// its line's for an update) would throw it the wrong way for its whole hold.
bool FacesAlongLine(const Car_t* car) {
    if (!car->pPhysObj || !car->ai.pCurLine) return false;
    const Vec4_t& f = car->pPhysObj->ForwardDirCopy;
    const Vec2_t& l = car->ai.pCurLine->fwdVec;
    return f.vx * l.vx + f.vy * l.vy >= 0.70710678f * std::sqrt(f.vx * f.vx + f.vy * f.vy);
}

} // namespace

// Boosts when steering is calm, the team slingshot is charged, no boost
// runs yet, the car faces along its line and is not held on the bumper of a
// slower car. A boost holds the throttle open over the brake the output
// gives such a car, so it would shove the car ahead along: a supporting car
// (always charged) boosting every second pushes a spun-out car ahead of it
// for good, since a spun-out car leaves its spin only once nearly stopped.
u8 AIMMayBoost(Car_t* car) {
    if (car->ai.turnUrgency > URGENCY_NORMAL || !ZoneManager::IsSlingshotCharged(car) || CarIsBoosting(car) ||
        !FacesAlongLine(car))
        return 0;
    bool onBumper = false;
    return !(_AIMMaxRacingSpeedToAvoid(car, &onBumper) < car->ai.targetSpeed && onBumper);
}

namespace {

void MaybeBoost(Car_t* car) {
    if (AIMMayBoost(car)) CarDoBoost(car, 1, 0);
}

void _DoFillerBehavior(Car_t* car, s32 k) {
    Car_t *lead, *last;
    PlayerSpread(&lead, &last);
    const f32 me = RaceFeet(car);
    if (lead && me - RaceFeet(lead) > kSpread) {
        car->pTeamInfo->fBehaviorMultiplier = SLAVE_SLOWDOWN_MULTIPLIER[k];
        return;
    }
    if (last && RaceFeet(last) - me > kSpread)
        car->pTeamInfo->fBehaviorMultiplier = SLAVE_CATCHUP_MULTIPLIER[k];
    MaybeBoost(car);
}

void _DoWinnerBehavior(Car_t* car, s32 k) {
    Car_t *lead, *last;
    PlayerSpread(&lead, &last);
    const f32 me = RaceFeet(car);
    if (lead && me - RaceFeet(lead) > kSpread) {
        car->pTeamInfo->fBehaviorMultiplier = SLAVE_SLOWDOWN_MULTIPLIER[k];
        return;
    }
    MaybeBoost(car);
    // A winner without a team-mate judges only its own position.
    const Car_t* mate = TeamManager::GetInstance()->GetTeammate(car);
    const bool meLeads = RMOGetRacePosition(AICarIndex(car)) == 0;
    const bool mateLeads = mate && RMOGetRacePosition(AICarIndex(mate)) == 0;
    if (meLeads || mateLeads) return;
    Car_t* leader = RMOGetCarByPosition(0);
    if (leader && AIIsLocalHuman(leader)) {
        ZoneManager* z = ZoneManager::GetInstance();
        const f32 allyZone = z ? z->GetZoneDistance(TEAM_RELATION_ALLIES) : 0.0f;
        if (RaceFeet(leader) - me <= allyZone - 13.12336f) return;
    }
    car->pTeamInfo->fBehaviorMultiplier = RIVAL_CHEAT_MULTIPLIER[k];
}

// Whether the team-mate is alongside: in a current flanker list and not in
// the ahead list, each list read to its own count.
bool MateAlongside(const Car_t* car, const Car_t* mate) {
    const s32 idx = AICarIndex(car);
    RMOTrafficFlankers_t *in = nullptr, *out = nullptr, *ahead = nullptr, *behind = nullptr;
    RMOTrafficGetCurFlankers(idx, &in, &out);
    RMOTrafficGetCurAheadOrBehind(idx, &ahead, &behind);
    const auto has = [mate](const RMOTrafficFlankers_t* l) {
        if (!l) return false;
        for (u32 i = 0; i < l->uCount && i < RMO_MAX_CARS; i++)
            if (l->hCars[i] == mate) return true;
        return false;
    };
    if (!(has(in) || has(out)) || has(ahead)) return false;
    if (!car->ai.pCurLine || !mate->ai.pCurLine) return false;
    const Vec4_t& a = car->ai.pCurLine->bezierPos;
    const Vec4_t& b = mate->ai.pCurLine->bezierPos;
    const f32 dx = a.vx - b.vx, dy = a.vy - b.vy, dz = a.vz - b.vz;
    return dx * dx + dy * dy + dz * dz <= 258.33386f;
}

void _DoSlaveBehavior(Car_t* car, s32 k) {
    Car_t* mate = TeamManager::GetInstance()->GetTeammate(car);
    if (!mate) return;
    const f32 d = RaceFeet(car) - RaceFeet(mate);
    const bool matePlayer = mate->pTeamInfo && mate->pTeamInfo->eBehavior == AI_BEHAVIOR_PLAYER;
    const f32 fast = matePlayer ? 1.2f : SLAVE_CATCHUP_MULTIPLIER[k];
    const f32 slow = matePlayer ? 0.8f : SLAVE_SLOWDOWN_MULTIPLIER[k];
    f32& mult = car->pTeamInfo->fBehaviorMultiplier;
    if (d < -98.4252f) {
        mult = fast;
        MaybeBoost(car);
    } else if (d < -26.24672f) {
        mult = fast;
    } else if (d < 0.0f) {
        mult = slow;
    } else if (d > 39.37008f) {
        mult = slow;
    } else if (MateAlongside(car, mate)) {
        mult = slow;
    }
}

bool TeamConfiguration() {
    const BaseEvent* ev = EventManager::CurrentEvent();
    if (!ev) return false;
    const u32 c = ev->mCurrentPlayerConfiguration;
    return c == PC_FULLFIELD || c == PC_1_PLAYER_1_AI || c == PC_2_PLAYER_2_AI || c == PC_3_PLAYER_3_AI ||
           c == PC_3_PLAYER_1_AI || c == PC_4_PLAYER_4_AI || c == PC_4_PLAYER_2_AI;
}

void TeamBehaviours(Car_t* car) {
    if (!car->pTeamInfo || !TeamConfiguration()) return;
    const s32 k = Difficulty();
    const Car_t* mate = TeamManager::GetInstance()->GetTeammate(car);
    if (car->pTeamInfo->eBehavior == AI_BEHAVIOR_SLAVE && mate && mate->pTeamInfo &&
        mate->pTeamInfo->eBehavior == AI_BEHAVIOR_PLAYER)
        car->pTeamInfo->fBehaviorMultiplier = 1.0f;
    else if (k >= 0)
        car->pTeamInfo->fBehaviorMultiplier = kBaseMultiplier[k];
    if (k < 0) return;
    switch (car->pTeamInfo->eBehavior) {
    case AI_BEHAVIOR_WINNER:
    case AI_BEHAVIOR_PLAYER:
        _DoWinnerBehavior(car, k);
        break;
    case AI_BEHAVIOR_FILLER:
        _DoFillerBehavior(car, k);
        break;
    case AI_BEHAVIOR_SLAVE:
        _DoSlaveBehavior(car, k);
        break;
    default:
        break;
    }
}

// Two cars grinding share the local player's multiplier.
void Grinding(Car_t* car) {
    Car_t* g = car->pPlayerInfo ? car->pPlayerInfo->pCarGrindingWith : nullptr;
    if (!g || !g->pTeamInfo || !car->pTeamInfo) return;
    if (AIIsLocalHuman(g))
        car->pTeamInfo->fBehaviorMultiplier = g->pTeamInfo->fBehaviorMultiplier;
    else if (AIIsLocalHuman(car))
        g->pTeamInfo->fBehaviorMultiplier = car->pTeamInfo->fBehaviorMultiplier;
}

} // namespace

void AIMDriveManeuverExecute(Car_t* car) {
    _AIMDriveSelectLine(car);
    AICarCalcTargetBezierPos(car);
    f32 w = _AIMDriveCalcOptimumTargetInOut(car);
    if (w == 0.0f) {
        AIManeuverComputeRandomLineOffset(car);
        w = car->ai.randLineOffset.fCurrent;
    }
    AIMDriveCalcTargetInOut(car, w);
    AICarCalcAimPoint(car);
    TeamBehaviours(car);
    Grinding(car);
    AICarProcessItems(car);
}

// ---------------------------------------------------------------- avoid

u8 AIMAvoidManeuverEval(Car_t* car, AIManeuver_t* m) {
    if (!AIOBProcess(car)) return 0;
    m->eType = AI_MANEUVER_AVOID;
    return 1;
}

namespace {

void AvoidTarget(Car_t* car) {
    AIOBPath_t& path = car->ai.maneuver.data.avoid.path;
    AIOBFindPath(car, &path);
    AIMDriveCalcTargetInOut(car, path.eStatus == AIOB_PATH_OPEN ? path.fInOut : AIMCurInOut(car));
}

void AvoidUrgency(Car_t* car) {
    const f32 t = AIOBGetWorstTimeToImpact(car);
    car->ai.turnUrgency = t < 1.5f ? URGENCY_IMMEDIATE : t < 3.0f ? URGENCY_CRITICAL : URGENCY_HIGH;
}

} // namespace

void AIMAvoidManeuverExecute(Car_t* car) {
    AICarCalcTargetBezierPos(car);
    AvoidTarget(car);
    AvoidUrgency(car);
    AICarCalcAimPoint(car);
}

// The avoid steps as passes over the list: every path is found before any
// car's urgency or aim point.
void AIMAvoidManeuverExecuteMulti(Car_t** list) {
    for (s32 k = 0; k < 13 && list[k]; k++)
        AICarCalcTargetBezierPos(list[k]);
    for (s32 k = 0; k < 13 && list[k]; k++)
        AvoidTarget(list[k]);
    for (s32 k = 0; k < 13 && list[k]; k++)
        AvoidUrgency(list[k]);
    for (s32 k = 0; k < 13 && list[k]; k++)
        AICarCalcAimPoint(list[k]);
}

// ---------------------------------------------------------------- side-swipe

namespace {

typedef u8 (*AIMSSRule)(const Car_t*, const Car_t*);

u8 _AIMSSFlankingRule(const Car_t* car, const Car_t* target) {
    const s32 idx = AICarIndex(car);
    return RMOTrafficGetInsideFlank(idx) == target || RMOTrafficGetOutsideFlank(idx) == target;
}
u8 _AIMSSBoostRule(const Car_t* car, const Car_t* target) {
    return !Boosting(car) && !Boosting(target);
}
u8 _AIMSSDistanceRule(const Car_t* car, const Car_t* target) {
    const Vec4_t& a = car->pPhysObj->ObjPositionCopy;
    const Vec4_t& b = target->pPhysObj->ObjPositionCopy;
    const f32 dx = a.vx - b.vx, dy = a.vy - b.vy, dz = a.vz - b.vz;
    return dx * dx + dy * dy + dz * dz < 688.89026f;
}
u8 _AIMSSRivalRule(const Car_t* car, const Car_t* target) {
    return TeamManager::GetInstance()->GetRelationship(AICarIndex(target), AICarIndex(car)) ==
           TEAM_RELATION_RIVALS;
}

const AIMSSRule _AIMSS_aRules[] = {_AIMSSFlankingRule, _AIMSSBoostRule, _AIMSSDistanceRule, _AIMSSRivalRule};

} // namespace

u8 AIMSideSwipeManeuverEval(Car_t* car, AIManeuver_t* m) {
    AIManeuver_t& last = car->ai.lastManeuver;
    const bool continuing = last.eType == AI_MANEUVER_SIDE_SWIPE;
    const s32 idx = AICarIndex(car);
    Car_t* target = nullptr;
    if (continuing) {
        target = last.data.sideSwipe.pTarget;
        if (target && !last.data.sideSwipe.bHitTarget && car->pPlayerInfo &&
            car->pPlayerInfo->pCarGrindingWith == target)
            last.data.sideSwipe.bHitTarget = 1;
    } else {
        Car_t* in = RMOTrafficGetInsideFlank(idx);
        Car_t* out = RMOTrafficGetOutsideFlank(idx);
        if (in && AIIsLocalHuman(in))
            target = in;
        else if (out && AIIsLocalHuman(out))
            target = out;
    }
    if (!target || !target->pPhysObj || !car->pPhysObj) return 0;
    for (AIMSSRule rule : _AIMSS_aRules)
        if (!rule(car, target)) return 0;
    m->eType = AI_MANEUVER_SIDE_SWIPE;
    m->data.sideSwipe.pTarget = target;
    m->data.sideSwipe.bHitTarget = continuing ? last.data.sideSwipe.bHitTarget : 0;
    return 1;
}

// Steers a car width beside the target's line, so the two touch.
void AIMSideSwipeManeuverExecute(Car_t* car) {
    const Car_t* target = car->ai.maneuver.data.sideSwipe.pTarget;
    car->ai.fLastTimeRetaliated = 0.001f * f32(gameData.uGameMilliseconds);
    AICarCalcTargetBezierPos(car);
    if (target) {
        const f32 t = AIMCurInOut(target);
        car->ai.targetInOut = AIMCurInOut(car) > t ? t + 5.249344f : t - 5.249344f;
    }
    car->ai.turnUrgency = URGENCY_IMMEDIATE;
    AICarCalcAimPoint(car);
}

// ---------------------------------------------------------------- slingshot

// Too little room between the car's flankers and the target: bit 1 shuts
// the inside, bit 2 the outside.
u8 AIMElbowRoomRefuses(const Car_t* car, const Car_t* t) {
    const s32 me = AICarIndex(car), ti = AICarIndex(t);
    u8 shut = 0;
    if (RMOTrafficGetInsideFlankInOut(me) + 13.28084f > RMOGetCarInExtent(ti) - 13.28084f) shut |= 1;
    if (RMOTrafficGetOutsideFlankInOut(me) - 13.28084f < RMOGetCarOutExtent(ti) + 13.28084f) shut |= 2;
    return shut;
}

namespace {

// A flanker behind the target that runs faster than it and further below
// its line speed closes the side.
bool FlankerFaster(const Car_t* t, const Car_t* r) {
    if (!r) return false;
    const s32 ti = AICarIndex(t), ri = AICarIndex(r);
    return RMOGetCarIsOnRoad(ri) &&
           t->ai.speed.fOptimal - t->ai.speed.fModified > r->ai.speed.fOptimal - r->ai.speed.fModified &&
           RMOGetCarTrackSpeed(ti) > RMOGetCarTrackSpeed(ri);
}

} // namespace

u8 AIMFlankerSpeedRefuses(const Car_t* t) {
    const s32 ti = AICarIndex(t);
    return u8((FlankerFaster(t, RMOTrafficGetRearInsideFlanker(ti)) ? 1 : 0) |
              (FlankerFaster(t, RMOTrafficGetRearOutsideFlanker(ti)) ? 2 : 0));
}

struct AIMSPermit_t {
    u8 bInside;
    u8 bOutside;
    s32 cause;
};

namespace {

typedef void (*AIMSRule)(const Car_t*, const Car_t*, AIMSPermit_t*);

void _AIMSEndOfRaceRule(const Car_t* car, const Car_t* t, AIMSPermit_t* p) {
    p->cause |= 0x1;
    if (car->pTeamInfo && car->pTeamInfo->eBehavior == AI_BEHAVIOR_SLAVE &&
        RMOGetAmtRaceCompleted(AICarIndex(t)) > 2.9f) {
        p->bInside = p->bOutside = 0;
        p->cause |= 0x2;
    }
}
void _AIMSAntiScissoringRule(const Car_t*, const Car_t* t, AIMSPermit_t* p) {
    p->cause |= 0x4;
    if (AIMCurInOut(t) <= 0.0f) {
        p->bInside = 0;
        p->cause |= 0x8;
    } else {
        p->bOutside = 0;
        p->cause |= 0x10;
    }
}
void _AIMSTargetToCurbDistanceRule(const Car_t*, const Car_t* t, AIMSPermit_t* p) {
    const s32 ti = AICarIndex(t);
    p->cause |= 0x20;
    if (AIMCurInOut(t) - RMOGetCarInnerCurbInOut(ti) < 9.84252f) {
        p->bInside = 0;
        p->cause |= 0x40;
    }
    if (RMOGetCarOuterCurbInOut(ti) - AIMCurInOut(t) < 9.84252f) {
        p->bOutside = 0;
        p->cause |= 0x80;
    }
}
void _AIMSElbowRoomRule(const Car_t* car, const Car_t* t, AIMSPermit_t* p) {
    const u8 shut = AIMElbowRoomRefuses(car, t);
    p->cause |= 0x100;
    if (shut & 1) {
        p->bInside = 0;
        p->cause |= 0x200;
    }
    if (shut & 2) {
        p->bOutside = 0;
        p->cause |= 0x400;
    }
}
void _AIMSFlankerSpeedRule(const Car_t*, const Car_t* t, AIMSPermit_t* p) {
    const u8 shut = AIMFlankerSpeedRefuses(t);
    p->cause |= 0x800;
    if (shut & 1) {
        p->bInside = 0;
        p->cause |= 0x1000;
    }
    if (shut & 2) {
        p->bOutside = 0;
        p->cause |= 0x2000;
    }
}

const AIMSRule _AIMS_aRules[] = {_AIMSEndOfRaceRule, _AIMSAntiScissoringRule, _AIMSTargetToCurbDistanceRule,
                                 _AIMSElbowRoomRule, _AIMSFlankerSpeedRule};

void _AIMSSetData(AIManeuver_t* m, const Car_t* car, Car_t* target, u32 side) {
    AIMSlingshotData_t& d = m->data.slingshot;
    const AIManeuver_t& last = car->ai.lastManeuver;
    d.mState = SLINGSHOT_PREPARING;
    d.mOffset = AIMCurInOut(target) + (side == 2 ? 19.68504f : -19.68504f);
    if (last.eType == AI_MANEUVER_SLINGSHOT) {
        const AIMSlingshotData_t& l = last.data.slingshot;
        if (l.mState == SLINGSHOT_BOOSTING) {
            d.mTextDisplayed = l.mTextDisplayed;
            d.mState = Boosting(car) ? SLINGSHOT_BOOSTING : SLINGSHOT_DONE;
        } else if (l.mState == SLINGSHOT_PREPARING) {
            const f32 c = AIMCurInOut(car);
            if (side == 2 ? c >= d.mOffset : c <= d.mOffset) d.mState = SLINGSHOT_BOOSTING;
            d.mTextDisplayed = 0;
        }
    }
    d.mTarget = target;
    m->eType = AI_MANEUVER_SLINGSHOT;
    d.mSide = side;
}

} // namespace

u8 AIMSlingshotManeuverEval(Car_t* car, AIManeuver_t* m) {
    AIMSPermit_t permit = {1, 1, 0};
    Car_t* mate = TeamManager::GetInstance()->GetTeammate(car);
    ZoneManager* z = ZoneManager::GetInstance();
    Car_t* target = nullptr;
    const AIManeuver_t& last = car->ai.lastManeuver;
    if (mate && z && z->IsCarAInCarBZone(car, mate) && ZoneManager::IsSlingshotCharged(car) &&
        !Boosting(mate))
        target = mate;
    else if (last.eType == AI_MANEUVER_SLINGSHOT && last.data.slingshot.mState != SLINGSHOT_DONE)
        target = last.data.slingshot.mTarget;
    if (!target) return 0;
    for (AIMSRule rule : _AIMS_aRules) {
        rule(car, target, &permit);
        if (!permit.bInside && !permit.bOutside) return 0;
    }
    _AIMSSetData(m, car, target, permit.bOutside ? 2 : 1);
    return 1;
}

void AIMSlingshotManeuverExecute(Car_t* car) {
    AIMSlingshotData_t& d = car->ai.maneuver.data.slingshot;
    Car_t* mate = TeamManager::GetInstance()->GetTeammate(car);
    if (d.mState == SLINGSHOT_BOOSTING) {
        if (!Boosting(car)) {
            CarDoBoost(car, 1, mate && mate->pTeamInfo && mate->pTeamInfo->eBehavior == AI_BEHAVIOR_PLAYER);
        } else if (mate && AIIsLocalHuman(mate) && !d.mTextDisplayed &&
                   RMOGetAmtRaceCompleted(AICarIndex(car)) > RMOGetAmtRaceCompleted(AICarIndex(mate))) {
            HUDManager* hud = HUDManager::GetInstance();
            const s32 player = mate->db.playerId;
            if (hud && hud->mGameEvents[player] && mate->pPhysObj) {
                Vec4_t at = mate->pPhysObj->ObjPositionCopy;
                hud->mGameEvents[player]->TriggerEvent(PlayerIdE(player), HUD_GAME_EVENT_BOOST, at);
            }
            d.mTextDisplayed = 1;
        }
    }
    car->ai.randLineOffset.fBase = car->ai.randLineOffset.fCurrent = d.mOffset;
    // The slingshot keeps the target speed the maneuver before it left: a
    // turn-around's reverse leg or a stop would have the car back into the
    // wall it turned at, or stand, for as long as it is in its mate's zone.
    if (car->ai.targetSpeed <= 0.0f) AIMRacingSpeedSelection(car);
    AICarCalcTargetBezierPos(car);
    AIMDriveCalcTargetInOut(car, d.mOffset);
    AICarCalcAimPoint(car);
}
