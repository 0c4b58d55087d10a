// The recovery maneuvers: unstuck (reverse, then another line or a short
// look-ahead), turn-around (brake, then a three-point turn), recover
// (reverse away from a car or wall in the way) and stop-or-die (a wrecked
// or dry car pulls off the racing surface and stops).
#include <cmath>

#include "Maths.h"
#include "ai/aiprivate.h"
#include "ai/maneuver/aimprivate.h"
#include "ai/state/aistates.h"
#include "cars/cardamage.h"
#include "cars/carphysics.h"
#include "gamemanager/GameManager.h"
#include "mathbasic/random.h"
#include "race/racestate.h"
#include "track/ptrack.h"

namespace {

// Ticks 0 to 14 reverse, ticks 15 to 44 stand on the brake, and tick 45 picks the strategy that
// follows.
constexpr s32 NUM_FRAMES_TO_REVERSE = 15;
constexpr s32 NUM_FRAMES_TO_COOLDOWN = 45;
// Negative, so that the forward direction scaled by it gives a point 20 ft behind the car.
constexpr f32 RELATIVE_GOAL_POSITION_DISTANCE = -20.0f;
// Counted afresh once a strategy is picked: it drives on ticks 1 to 119, and tick 120 moves on to
// the cleanup.
constexpr s32 NUM_FRAMES_TO_USE_TEMPORARY_LINE = 120;
constexpr f32 DISTINCT_LINE_DISTANCE_THRESHOLD = 1.0f;
constexpr f32 kReverse = -29.333334f; // 20 mph
constexpr f32 kPitReverse = -15.0f;

// Degrees of the 24-bit relative heading.
constexpr u32 kDeg200 = 9320677, kDeg340 = 15845148, kDeg210 = 9786710, kDeg330 = 15379115;
// A full turn is 0x1000000, about 46603 units a degree. The inside wall's ranges lie around 90
// degrees and the outside wall's around 270; the 30/140 and 210/330 pairs are the narrower ones
// used in the pits.
constexpr u32 kDeg20 = 932068, kDeg160 = 7456540, kDeg30 = 1398102, kDeg140 = 6524473;

bool InPitState(const Car_t* car) {
    const AICarStateE s = AICarState(car);
    return s == AI_STATE_PIT_DRIVING || s == AI_STATE_QC_PITTING;
}

// One drive step at the line with the normal or the short look-ahead.
void DriveStep(Car_t* car, bool bShort) {
    AICarCalcTargetBezierPos(car);
    AIMDriveCalcTargetInOut(car, 0.0f);
    AICarCalcAimPoint(car, bShort);
}

// Sets the aim point one fwdVec from the car, down the line for sign 1 and back up it for -1. The
// line's direction is flat, so the height comes from the car. The caller must have a current line
// and a physics object.
void AimAlongLine(Car_t* car, f32 sign) {
    const Vec4_t& p = car->pPhysObj->ObjPositionCopy;
    const Vec2_t& f = car->ai.pCurLine->fwdVec;
    car->ai.aimPoint.vx = p.vx + sign * f.vx;
    car->ai.aimPoint.vy = p.vy + sign * f.vy;
    car->ai.aimPoint.vz = p.vz;
}

} // namespace

// ---------------------------------------------------------------- unstuck

u8 AIMUnstuckEval(Car_t* car, AIManeuver_t* m) {
    // The flag stays set through every phase, so the maneuver is claimed again each update until
    // the cleanup in AIMUnstuckExecute clears it.
    if (!car->ai.bIsStuck) return 0;
    m->eType = AI_MANEUVER_UNSTUCK;
    return 1;
}

// After the reverse: another line when the car is on the nearer of two
// distinct lines, else the short look-ahead.
void AIMUnstuckDetermineStrategy(Car_t* car) {
    AIMUnstuckData_t& d = car->ai.maneuver.data.unstuck;
    const Vec4_t& pos = car->pPhysObj->ObjPositionCopy;
    // Scratch lines, so that measuring both leaves the car's own current line as it is until a
    // change is decided.
    AILine_t pace{}, fast{};
    pace.locId.segId.lineId = {PTK_AILINE_PACE, 0};
    fast.locId.segId.lineId = {PTK_AILINE_FAST, 0};
    AILineCalcNearestPoint(-1, PTK_AILINE_PACE, 0, &pace, &pos);
    AILineCalcNearestPoint(-1, PTK_AILINE_FAST, 0, &fast, &pos);
    const f32 dx = pace.bezierPos.vx - fast.bezierPos.vx, dy = pace.bezierPos.vy - fast.bezierPos.vy,
              dz = pace.bezierPos.vz - fast.bezierPos.vz;
    // Lines no more than a foot apart here count as one: changing between them would lead the car
    // back along the same path.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) <= DISTINCT_LINE_DISTANCE_THRESHOLD) {
        d.eStrategy = USTRAT_MIN_LOOKAHEAD;
        return;
    }
    // The comparison is strict, so a tie names the pace line.
    const PtkAILineT nearer =
        std::fabs(fast.inOut) < std::fabs(pace.inOut) ? PTK_AILINE_FAST : PTK_AILINE_PACE;
    if (AIMLineType(car) == nearer) {
        d.eStrategy = USTRAT_CHANGE_LINES;
        AILineAttemptLineChange(car, nearer == PTK_AILINE_FAST ? PTK_AILINE_PACE : PTK_AILINE_FAST, 0);
        // Aims along the line just chosen within this same update; the look-ahead strategy gets
        // its first drive step on the next one.
        DriveStep(car, false);
    } else {
        d.eStrategy = USTRAT_MIN_LOOKAHEAD;
    }
}

// Runs on the tick count AIMUnstuckExecute has already advanced: back up, brake to a stand, then
// hand over to a strategy.
void AIMUnstuckProcessReverseStrategy(Car_t* car) {
    AICar_t& ai = car->ai;
    AIMUnstuckData_t& d = ai.maneuver.data.unstuck;
    const s32 t = d.iTicksPerformingStrategy;
    if (t < NUM_FRAMES_TO_REVERSE) {
        ai.turnUrgency = URGENCY_IMMEDIATE;
        ai.targetSpeed = kReverse;
        const Vec4_t& p = car->pPhysObj->ObjPositionCopy;
        const Vec4_t& f = car->pPhysObj->ForwardDirCopy;
        // The goal lies straight behind the car's own nose direction, not the line's, so the car
        // backs out the way it is pointing.
        ai.aimPoint.vx = p.vx + f.vx * RELATIVE_GOAL_POSITION_DISTANCE;
        ai.aimPoint.vy = p.vy + f.vy * RELATIVE_GOAL_POSITION_DISTANCE;
        ai.aimPoint.vz = p.vz + f.vz * RELATIVE_GOAL_POSITION_DISTANCE;
        car->pPhysics->braking = 1.0f;
        ai.randLineOffset.fBase = 0.0f;
    } else if (t < NUM_FRAMES_TO_COOLDOWN) {
        // Thirty updates with the brake on and no throttle let the backward roll die before the
        // car is asked to drive forward.
        ai.targetSpeed = 0.0f;
        car->pPhysics->braking = 1.0f;
        car->pPhysics->acceleration = 0.0f;
    } else {
        ai.targetSpeed = ai.speed.fOptimal;
        car->pPhysics->braking = 0.0f;
        car->pPhysics->acceleration = 1.0f;
        // Gives the new strategy its own count. Without the reset it would go on from 46 and get
        // only 74 drive steps before tick 120 instead of 119.
        d.iTicksPerformingStrategy = 0;
        AIMUnstuckDetermineStrategy(car);
    }
}

// The phase lives in the maneuver data and is carried over from lastManeuver each update. If any
// other maneuver ran in between, the sequence starts again from the reverse.
void AIMUnstuckExecute(Car_t* car) {
    AIMUnstuckData_t& d = car->ai.maneuver.data.unstuck;
    const AIManeuver_t& last = car->ai.lastManeuver;
    if (last.eType == AI_MANEUVER_UNSTUCK) {
        d.iTicksPerformingStrategy = last.data.unstuck.iTicksPerformingStrategy + 1;
        d.eStrategy = last.data.unstuck.eStrategy;
    } else {
        d.iTicksPerformingStrategy = 0;
        d.eStrategy = USTRAT_REVERSE;
    }
    switch (d.eStrategy) {
    case USTRAT_REVERSE:
        AIMUnstuckProcessReverseStrategy(car);
        break;
    case USTRAT_CHANGE_LINES:
    case USTRAT_MIN_LOOKAHEAD:
        // On tick 120 only the strategy changes, with no drive step; the cleanup itself runs on
        // the next update.
        if (d.iTicksPerformingStrategy < NUM_FRAMES_TO_USE_TEMPORARY_LINE)
            DriveStep(car, d.eStrategy == USTRAT_MIN_LOOKAHEAD);
        else
            d.eStrategy = USTRAT_CLEANUP;
        break;
    case USTRAT_CLEANUP:
        // Ends the maneuver: with the flag down, AIMUnstuckEval refuses from the next evaluation
        // on, unless the car is found stuck again.
        car->ai.bIsStuck = 0;
        AICarResetDistanceTraveledTable(car);
        break;
    }
}

// ---------------------------------------------------------------- turn-around

u8 AIMTurnAroundManeuverEval(Car_t* car, AIManeuver_t* m) {
    // Claims the car for as long as it faces the wrong way, so the turn ends by itself once the
    // heading is right.
    if (!car->pPhysObj || !car->ai.pCurLine || !AICarIsFacingWrongWay(car)) return 0;
    const AIManeuver_t& last = car->ai.lastManeuver;
    const bool continuing = last.eType == AI_MANEUVER_TURN_AROUND;
    m->eType = AI_MANEUVER_TURN_AROUND;
    m->bAimPointLocked = 1;
    const Vec4_t& p = car->pPhysObj->ObjPositionCopy;
    const f32 dx = p.vx - car->ai.aimPoint.vx, dy = p.vy - car->ai.aimPoint.vy,
              dz = p.vz - car->ai.aimPoint.vz;
    // 400 is 20 ft squared. The countdown set here lasts only while the car still travels the
    // wrong way, since the execute step otherwise writes its own from lastManeuver.
    if (!continuing || dx * dx + dy * dy + dz * dz > 400.0f) m->data.turnAround.countdown = 10;
    // Once the car has been slowed the flag stays down for the rest of the turn-around. Otherwise
    // a forward leg, which is driven at 20 mph, would itself pass the 1 mph test below and be
    // braked again.
    if (continuing && !last.data.turnAround.travellingWrongWay)
        m->data.turnAround.travellingWrongWay = 0;
    else
        m->data.turnAround.travellingWrongWay = car->pPhysics->forwardSpeed > 1.4666667f;
    return 1;
}

// One leg of a three-point turn: forward or back, steering towards or
// away from the wall the car is near.
void _AIMTurnAroundManeuverClean(Car_t* car) {
    AICar_t& ai = car->ai;
    const s32 idx = AICarIndex(car);
    ai.turnUrgency = URGENCY_IMMEDIATE;
    const bool F = AICarIsFacingInside(car);
    const Vec4_t& l = car->pPhysObj->LateralDirCopy;
    f32 vx = l.vx * 10.0f, vy = l.vy * 10.0f, vz = l.vz * 10.0f;
    // Midpoint between the walls less the car's position: zero or more puts the car in the inside
    // half. With walls at -30 and 30 and the car at 10, m is -10, the outside half.
    const f32 m = 0.5f * (ai.insideWallInOut + ai.outsideWallInOut) - AIMCurInOut(car);
    bool forward, flip;
    if (m >= 0.0f) {
        // Near means the car's inner edge is within 3 ft of the wall or past it. Only then, and
        // with the nose turned away from that wall, does the car go forward; in every other case
        // it backs up.
        const bool near = RMOGetCarInExtent(idx) <= ai.insideWallInOut + 3.0f;
        forward = near && !F;
        flip = near;
    } else {
        // The mirror case, but the flip differs: here the side vector turns round only when the
        // car is clear of the wall and faces inside. With the wall at 30, an outer edge at 28 and
        // the nose inside, the car goes forward with no flip; at 20 it backs up with one.
        const bool near = RMOGetCarOutExtent(idx) >= ai.outsideWallInOut - 3.0f;
        forward = near && F;
        flip = !near && F;
    }
    if (flip) {
        vx = -vx;
        vy = -vy;
        vz = -vz;
    }
    const Vec4_t& p = car->pPhysObj->ObjPositionCopy;
    ai.aimPoint.vx = p.vx + vx;
    ai.aimPoint.vy = p.vy + vy;
    ai.aimPoint.vz = p.vz + vz;
    // kReverse is negative, so negating it gives 20 mph forward.
    ai.targetSpeed = forward ? -kReverse : kReverse;
}

void AIMTurnAroundManeuverExecute(Car_t* car) {
    AILineAttemptLineChange(car, PTK_AILINE_FAST, u8(AISSelectFastLine(car)));
    AIMTurnAroundData_t& d = car->ai.maneuver.data.turnAround;
    if (d.travellingWrongWay) {
        // Aims back up the line, the way the car is pointing, so it slows in a straight line
        // before any turning starts.
        AimAlongLine(car, -1.0f);
        car->ai.turnUrgency = URGENCY_IMMEDIATE;
        // A zero target only coasts, and a coasting car keeps rolling at
        // walking pace for ever: a negative target puts the brake on.
        car->ai.targetSpeed = kReverse;
        return;
    }
    // A fresh turn-around counts from 10: its first leg comes next update.
    const s32 last = car->ai.lastManeuver.eType == AI_MANEUVER_TURN_AROUND
                         ? car->ai.lastManeuver.data.turnAround.countdown
                         : 0;
    // The countdown runs 10, 9 and on down to 0, then 10 again, so a leg is worked out once in
    // eleven updates. In between, the aim point and target speed are left as they were and the car
    // can finish the leg.
    if (last == 10) {
        _AIMTurnAroundManeuverClean(car);
        d.countdown = 9;
    } else if (last >= 1 && last <= 9) {
        d.countdown = last - 1;
    } else {
        d.countdown = 10;
    }
}

// ---------------------------------------------------------------- recover

namespace {

u32 RelativeHeading(const Car_t* car) {
    const Vec2_t& f = car->ai.pCurLine->fwdVec;
    const s32 a = MathArcTan2(f.vy, f.vx);
    // The car's yaw is a quarter turn (0x400000) behind the arctangent's angle, so the result is 0
    // when the car points along its line. The mask wraps negative differences: 0x10 units short of
    // the line gives 0xFFFFF0.
    return u32(car->pPhysObj->ang.vz - (a - 0x400000)) & 0xFFFFFFu;
}

bool OutsideWallHeading(const Car_t* car) {
    const u32 h = RelativeHeading(car);
    return RMOGetCarIsInPits(AICarIndex(car)) ? h >= kDeg210 && h < kDeg330 : h >= kDeg200 && h < kDeg340;
}
bool InsideWallHeading(const Car_t* car) {
    const u32 h = RelativeHeading(car);
    return RMOGetCarIsInPits(AICarIndex(car)) ? h >= kDeg30 && h < kDeg140 : h >= kDeg20 && h < kDeg160;
}
bool PastOutsideWall(const Car_t* car) {
    // Reaching over the wall counts only while the nose is not turned inside, since a car facing
    // inside can simply drive off it. Cars in a pit state are exempt.
    return RMOGetCarOutExtent(AICarIndex(car)) > car->ai.outsideWallInOut && !InPitState(car) &&
           !AICarIsFacingInside(car);
}
bool PastInsideWall(const Car_t* car) {
    return RMOGetCarInExtent(AICarIndex(car)) < car->ai.insideWallInOut && !InPitState(car) &&
           AICarIsFacingInside(car);
}

u8 _AIMRecoverDoesBBoxBreakPlane(const Car_t* car, const Vec4_t* plane) {
    return AIManeuverDoesBBoxBreakPlane(car, plane, 0);
}

// Sorts a nearby car into the blocked bits: 1 for in front, 2 for behind. The wall tests add 4 for
// the outside wall and 8 for the inside, always together with bit 1, so bit 1 alone answers
// whether the way forward is shut.
void _AIMRecoverIsCarBlocking(const Car_t* car, Car_t* other, AIMRecoverData_t* d) {
    const PhysObj_t* o = car->pPhysObj;
    const Vec4_t& n = o->LateralDirCopy;
    const Vec4_t& p = o->ObjPositionCopy;
    const f32 np = n.vx * p.vx + n.vy * p.vy + n.vz * p.vz;
    // Two planes parallel to the car's side, half a car either side of its centre. With n along x
    // and the car at x = 100 they stand at about 96.7 and 103.3. The other car matters only if its
    // box breaks one of them.
    const Vec4_t a = {n.vx, n.vy, n.vz, -np + 3.28084f}, b = {n.vx, n.vy, n.vz, -np - 3.28084f};
    if (!_AIMRecoverDoesBBoxBreakPlane(other, &a) && !_AIMRecoverDoesBBoxBreakPlane(other, &b)) return;
    const Vec4_t& f = o->ForwardDirCopy;
    const Vec4_t& q = other->pPhysObj->ObjPositionCopy;
    // The sign of the forward component tells front from rear. A car in front that is pulling away
    // is no obstacle; one behind counts whatever its speed.
    if (f.vx * (q.vx - p.vx) + f.vy * (q.vy - p.vy) + f.vz * (q.vz - p.vz) > 0.0f) {
        if (RMOGetCarTrackSpeed(AICarIndex(other)) > RMOGetCarTrackSpeed(AICarIndex(car))) return;
        d->pBlockingCar = other;
        d->blocked |= 1;
    } else {
        d->pBlockingCar = other;
        d->blocked |= 2;
    }
}

bool LinesApart(const Car_t* a, const Car_t* b, f32 by) {
    return std::fabs(AIMCurInOut(a) - AIMCurInOut(b)) > by;
}

u8 _AIMRecoverIsCarBlockedByCar(Car_t* car, AIMRecoverData_t* d) {
    // Only the pointer is cleared. Bits that _AIMRecoverShouldCarContinue has already put in
    // blocked remain and count in the result.
    d->pBlockingCar = nullptr;
    const s32 me = AICarIndex(car);
    const bool inPits = RMOGetCarIsInPits(me);
    const s32 n = GameGetNumCars();
    Car_t* a = RMOTrafficGetCarAhead(me);
    // The chain of cars ahead runs on round the track, so cars just behind turn up in it too and
    // can set bit 2. The step limit ends the walk even if the chain never comes back to this car.
    for (s32 step = 0; a && a != car && step < n; step++, a = RMOTrafficGetCarAhead(AICarIndex(a))) {
        const s32 ai = AICarIndex(a);
        // The distance is a fraction of a lap, and its absolute value is taken to keep close cars
        // on both sides.
        if (std::fabs(RMOTrafficGetRelativeDist(u8(me), u8(ai))) > 1.25f * AI_Globals.fAICarLapLength)
            continue;
        if (LinesApart(car, a, 19.68504f)) continue;
        if ((a->pInfo && a->pInfo->carType == CARTYPE_PACE) || AICarIsOutOfRace(a) || !a->pPhysObj) continue;
        // In the pits a car that is itself recovering is passed over, unless it sits on spline
        // motion with a target speed of zero.
        if (inPits && !(a->ai.moModel == AI_MOTION_SPLINE && a->ai.targetSpeed == 0.0f) &&
            a->ai.maneuver.eType == AI_MANEUVER_RECOVER)
            continue;
        _AIMRecoverIsCarBlocking(car, a, d);
        // Front and rear are both shut, so no further car can add a bit.
        if ((d->blocked & 3) == 3) break;
    }
    // The walk above skips the pace car, so in the pits it is checked here by straight-line
    // distance, and only if nothing blocks the front yet.
    if (inPits && !(d->blocked & 1) && CarPace && CarPace != car && CarPace->pPhysObj) {
        const Vec2_t p = {car->pPhysObj->ObjPositionCopy.vx, car->pPhysObj->ObjPositionCopy.vy};
        const Vec2_t q = {CarPace->pPhysObj->ObjPositionCopy.vx, CarPace->pPhysObj->ObjPositionCopy.vy};
        if (Vec2Distance(&p, &q) < 19.68504f &&
            std::fabs(AIMCurInOut(car) - AIMCurInOut(CarPace)) < 19.68504f)
            _AIMRecoverIsCarBlocking(car, CarPace, d);
    }
    // A car behind is recorded for _AIMRecoverShouldStop but is no reason to recover.
    return d->blocked & 1;
}

u8 _AIMRecoverIsCarBlockedByWall(Car_t* car, AIMRecoverData_t* d) {
    const AICar_t& ai = car->ai;
    const f32 c = AIMCurInOut(car);
    // The inside wall is looked at only when the outside one is more than about 13 ft from the
    // car's position, so where both are close the outside decides.
    if (ai.outsideWallInOut < c + 13.12336f) {
        if (PastOutsideWall(car) || OutsideWallHeading(car)) d->blocked |= 5;
    } else if (ai.insideWallInOut > c - 13.12336f) {
        if (PastInsideWall(car) || InsideWallHeading(car)) d->blocked |= 9;
    }
    return d->blocked & 1;
}

// Tests again only what stopped the car last time. Heading into a wall or being blocked by the
// same car keeps the recovery going; hanging over a wall sets the bits but leaves the decision to
// the fresh tests in AIMRecoverManeuverEval.
u8 _AIMRecoverShouldCarContinue(Car_t* car, const AIMRecoverData_t* last, AIMRecoverData_t* now) {
    bool cont = false;
    if (last->blocked & 4) {
        if (PastOutsideWall(car)) {
            now->blocked |= 5;
        } else if (OutsideWallHeading(car)) {
            now->blocked |= 5;
            cont = true;
        }
    } else if (last->blocked & 8) {
        if (PastInsideWall(car)) {
            now->blocked |= 9;
        } else if (InsideWallHeading(car)) {
            now->blocked |= 9;
            cont = true;
        }
    } else if ((last->blocked & 1) && last->pBlockingCar && last->pBlockingCar->pPhysObj) {
        const Car_t* b = last->pBlockingCar;
        const Vec2_t p = {car->pPhysObj->ObjPositionCopy.vx, car->pPhysObj->ObjPositionCopy.vy};
        const Vec2_t q = {b->pPhysObj->ObjPositionCopy.vx, b->pPhysObj->ObjPositionCopy.vy};
        if (Vec2Distance(&p, &q) <= 26.24672f && std::fabs(AIMCurInOut(car) - AIMCurInOut(b)) < 19.68504f &&
            AIManeuverIsCarBlocked(car, b) == 1) {
            cont = true;
            now->blocked = 1;
        }
    }
    // After the claiming update, counts 0, 1 and 2 go on regardless, so a recovery lasts at least
    // three more updates and does not flicker on and off.
    return last->count < 3 ? 1 : cont;
}

// Whether a car coming from behind in the car's lane would hit it within
// 2.5 s; only a closing car can stop it.
u8 _AIMRecoverShouldStop(Car_t* car) {
    const Vec4_t& v = car->pPhysObj->linear_velocity;
    // A car moving at more than 1 ft/s in any direction is brought to rest first. The speed is
    // compared squared, which needs no root.
    if (v.vx * v.vx + v.vy * v.vy + v.vz * v.vz > 1.0f) return 1;
    const AIMRecoverData_t& d = car->ai.maneuver.data.recover;
    if (d.blocked & 2) return 1;
    const s32 me = AICarIndex(car);
    const f32 myIn = RMOGetCarInExtent(me), myOut = RMOGetCarOutExtent(me);
    const bool onRoad = RMOGetCarIsOnRoad(me), inPits = RMOGetCarIsInPits(me);
    const s32 n = GameGetNumCars();
    Car_t* b = RMOTrafficGetCarBehind(me);
    for (s32 step = 0; b && b != car && step < n; step++, b = RMOTrafficGetCarBehind(AICarIndex(b))) {
        const s32 bi = AICarIndex(b);
        const f32 rel = RMOTrafficGetRelativeDist(u8(me), u8(bi));
        // Wraps the difference to the nearer way round the lap: 0.02 against 0.98 gives -0.96,
        // which becomes 0.04, so the other car is just ahead across the line.
        f32 lap = std::fmod(RMOGetLapPctComplete(bi) - RMOGetLapPctComplete(me), 1.0f);
        if (lap > 0.5f) lap -= 1.0f;
        if (lap < -0.5f) lap += 1.0f;
        // Both measures put this car ahead, so the walk has run past the cars behind and none of
        // them was a threat.
        if (rel > 0.0f && lap > 0.0f) return 0;
        if (b->ai.stateData.state == AI_STATE_PIT_WAIT) continue;
        const f32 bIn = RMOGetCarInExtent(bi), bOut = RMOGetCarOutExtent(bi);
        // Backing away from a wall may swing the car out, so its lane is widened by about 13 ft on
        // the side away from that wall. Otherwise the two cars must overlap sideways.
        if (d.blocked & 4) {
            if (myIn - 13.12336f > bOut || myOut < bIn) continue;
        } else if (d.blocked & 8) {
            if (myOut + 13.12336f < bIn || myIn > bOut) continue;
        } else if (myOut < bIn || myIn > bOut) {
            continue;
        }
        if (onRoad) {
            if (!RMOGetCarIsOnRoad(bi)) continue;
        } else {
            // Off the road, a car on the other side of the zero line is not in the way.
            const f32 x = AIMCurInOut(car), y = AIMCurInOut(b);
            if ((x > 0.0f && y < 0.0f) || (x < 0.0f && y > 0.0f)) continue;
        }
        if (bool(RMOGetCarIsInPits(bi)) != inPits) continue;
        // Laps to feet, the track length being in miles: 0.002 of a lap behind on a 2.5 mile track
        // is 26.4 ft.
        const f32 dist = -rel * 5280.0f * TrackGetTrackLength();
        const f32 closing = RMOGetCarTrackSpeed(bi) - RMOGetCarTrackSpeed(me);
        // Also keeps the division below from a zero closing speed.
        if (!(closing > 0.0f)) continue;
        // Both limits must hold: 100 ft at a closing speed of 50 ft/s is 2 s and stops the car,
        // while 150 ft at the same speed does not.
        if (dist / closing <= 2.5f && dist <= 131.2336f) return 1;
    }
    return 0;
}

} // namespace

// Two ways in: a running recovery goes on through _AIMRecoverShouldCarContinue whatever the speed,
// and a new one needs a slow car with another car or a wall in front. blocked is rebuilt from zero
// each update; the other fields carry over.
u8 AIMRecoverManeuverEval(Car_t* car, AIManeuver_t* m) {
    if (car->ai.moModel == AI_MOTION_SPLINE || !car->pPhysObj || !car->ai.pCurLine) return 0;
    const AIManeuver_t& last = car->ai.lastManeuver;
    AIMRecoverData_t& d = m->data.recover;
    const AIMRecoverData_t& l = last.data.recover;
    d.blocked = 0;
    d.count = l.count;
    d.pBlockingCar = l.pBlockingCar;
    d.forceFreeWallRecover = l.forceFreeWallRecover;
    d.freeWallPos = l.freeWallPos;
    d.freeWallNormal = l.freeWallNormal;
    const auto claim = [m] {
        m->eType = AI_MANEUVER_RECOVER;
        m->bAimPointLocked = 1;
    };
    if (last.eType != AI_MANEUVER_RECOVER) {
        // The data copied above may belong to another maneuver, so the count starts again. The
        // blocking car is cleared by _AIMRecoverIsCarBlockedByCar before it is set.
        d.count = 0;
    } else if (_AIMRecoverShouldCarContinue(car, &l, &d)) {
        claim();
        d.count = l.count + 1;
        return 1;
    }
    const f32 v = CARGetSpeed(car);
    if (v > (InPitState(car) ? 5.0f : 25.0f)) return 0;
    const u8 ahead = _AIMRecoverIsCarBlockedByCar(car, &d);
    if (ahead) {
        claim();
        // Shut in front and behind by cars: the wall test could not change the answer and is
        // skipped.
        if (d.blocked == 3) return ahead;
    }
    if (_AIMRecoverIsCarBlockedByWall(car, &d)) {
        claim();
        return 1;
    }
    return ahead;
}

void AIMRecoverManeuverExecute(Car_t* car) {
    AICar_t& ai = car->ai;
    AIMRecoverData_t& d = ai.maneuver.data.recover;
    const s32 idx = AICarIndex(car);
    const bool pitState = InPitState(car);
    if (!pitState) AILineAttemptLineChange(car, PTK_AILINE_FAST, u8(AISSelectFastLine(car)));
    // Last resort after a long recovery, for pit states and for a player's car in cooldown only.
    // The nearest point is refreshed first so that the angle given to the car belongs to the line
    // where it now stands.
    if ((pitState || (AICarState(car) == AI_STATE_COOLDOWN && AIIsPlayerId(car))) && d.count >= 300) {
        AILineCalcNearestPoint(idx, AIMLineType(car), u8(AIMLineIndex(car)), ai.pCurLine,
                               &car->pPhysObj->ObjPositionCopy);
        const Orient3_t o = {0, 0, ai.pCurLine->angle};
        CARSetOrientation(car, &o);
        d.count = 0;
    }
    // Asked again each update, so backing up pauses for approaching traffic and resumes when it
    // has gone by. While waiting, the car aims down its line.
    if (_AIMRecoverShouldStop(car)) {
        ai.turnUrgency = URGENCY_LOW;
        ai.targetSpeed = 0.0f;
        AimAlongLine(car, 1.0f);
        return;
    }
    ai.targetSpeed = RMOGetCarIsInPits(idx) ? kPitReverse : kReverse;
    ai.turnUrgency = URGENCY_IMMEDIATE;
    // An edge over a wall: the car steers by the target point on its line rather than straight
    // back, which brings it in from the wall.
    if (!pitState &&
        (RMOGetCarInExtent(idx) < ai.insideWallInOut || RMOGetCarOutExtent(idx) > ai.outsideWallInOut)) {
        ai.aimPoint.vx = ai.targetBezierPos.vx;
        ai.aimPoint.vy = ai.targetBezierPos.vy;
        ai.aimPoint.vz = ai.targetBezierPos.vz;
    } else {
        AimAlongLine(car, -1.0f);
    }
}

// ---------------------------------------------------------------- stop-or-die

u8 AIMStopOrDieManeuverEval(Car_t* car, AIManeuver_t* m) {
    // A fuel damage of exactly 1 is a dry car.
    if (!(CarIsWrecked(car) || (car->pDamage && car->pDamage->fuel == 1.0f))) return 0;
    // A player's car is left alone while the player has control, and unless it is on fire it is
    // taken over only under the normal damage setting.
    if (car->db.playerId != -1) {
        if (AIIsPlayerControlState(AICarState(car))) return 0;
        if (!CarIsOnFire(car) && GameGetDamageSetting() != DAMAGE_NORMAL) return 0;
    }
    m->eType = AI_MANEUVER_STOP_OR_DIE;
    const AIManeuver_t& last = car->ai.lastManeuver;
    // The start time is kept from the first claim, so the ten seconds in the execute step run from
    // then and not from the latest update.
    m->data.stopOrDie.gameDurationAtStart = last.eType == AI_MANEUVER_STOP_OR_DIE
                                                ? last.data.stopOrDie.gameDurationAtStart
                                                : 0.001f * f32(gameData.uGameMilliseconds);
    return 1;
}

void AIMStopOrDieManeuverExecute(Car_t* car) {
    AICar_t& ai = car->ai;
    const s32 idx = AICarIndex(car);
    const f32 now = 0.001f * f32(gameData.uGameMilliseconds);
    // Under yellow, a computer car that has been at this for more than ten seconds and is out of
    // the player's sight is taken off the track instead of driving on.
    if (RSGetRaceFlag() == RS_FLAG_YELLOW && car->db.playerId == -1 && !RMOGetCarSeenByPlayer(idx) &&
        now - ai.maneuver.data.stopOrDie.gameDurationAtStart > 10.0f) {
        AICarTeleportOutOfGame(car, PosRandF() <= 0.3f);
        return;
    }
    const f32 in = RMOGetCarInExtent(idx), out = RMOGetCarOutExtent(idx);
    // The car has arrived: wholly on an apron, or within a foot of a wall. Until then each update
    // steers again, and this test is what finally stops it.
    if (out <= ai.innerApronInOut || in <= ai.insideWallInOut + 1.0f || in >= ai.outerApronInOut ||
        out >= ai.outsideWallInOut - 1.0f) {
        ai.targetSpeed = 0.0f;
        return;
    }
    AICarCalcTargetBezierPos(car);
    // 6.56 ft is two half cars, so a side has room when a whole car fits between the apron's edge
    // and the wall.
    const bool inRoom = ai.innerApronInOut >= ai.insideWallInOut + 6.56168f;
    const bool outRoom = ai.outerApronInOut <= ai.outsideWallInOut - 6.56168f;
    bool inside;
    if (inRoom != outRoom) {
        inside = inRoom;
    } else {
        // With room on both sides the curb nearer to the car wins: curbs at -20 and 25 and the car
        // at 10 give 30 against 15, so outside. With room on neither, the distances are taken from
        // 0 instead, which gives inside for the same curbs.
        const f32 at = inRoom ? AIMCurInOut(car) : 0.0f;
        inside = at - RMOGetCarInnerCurbInOut(idx) <= RMOGetCarOuterCurbInOut(idx) - at;
    }
    ai.targetInOut = inside ? ai.insideWallInOut + kAIMHalfCar : ai.outsideWallInOut - kAIMHalfCar;
    // Cars alongside limit how far over it may go. The outside limit is applied last, so it
    // prevails if the two conflict.
    if (const Car_t* f = RMOTrafficGetInsideFlank(idx))
        ai.targetInOut = std::fmax(ai.targetInOut, AIMCurInOut(f) + kAIMHalfCar);
    if (const Car_t* f = RMOTrafficGetOutsideFlank(idx))
        ai.targetInOut = std::fmin(ai.targetInOut, AIMCurInOut(f) - kAIMHalfCar);
    ai.turnUrgency = URGENCY_IMMEDIATE;
    // Keeps the car rolling, since it needs speed to get across to the edge.
    ai.targetSpeed = 100.0f;
    AICarCalcAimPoint(car);
}
