// AI car motion and support: the look-ahead point on the car's line, the
// steering aim point and urgency, spline motion (a car carried along its
// line instead of driven), setting a speed straight into the physics
// state, the teleports, pit repairs, the faked engine revving after a pit
// stop and the stuck-detection distance table.
#include <cmath>

#include "Maths.h"
#include "ai/aicar.h"
#include "ai/aiprivate.h"
#include "ai/state/aistates.h"
#include "cars/cardamage.h"
#include "cars/carphysplace.h"
#include "mathbasic/mathbasic.h"
#include "physics/PhysicsManager.h"
#include "render/carobj.h"
#include "track/ptrack.h"

namespace {

// Turns a car's place on its current line into something to steer at, or moves the car along that
// line directly. For driven cars the target and aim functions look ahead from pCurLine; for spline
// cars AICarDoSplineMotion advances pCurLine, puts the body on it and hands the car to physics at
// the line's end. Both teleports go through AICarTeleportRelativeToLine, which places the body
// before it rebuilds the line record, target and aim. They all work on the same physics object, so
// velocity and momentum are written as a pair. Headings are 24-bit, with 0x1000000 a full turn.
constexpr s32 kQuarterTurn = 0x400000;
constexpr f32 kTwoPi = 6.2831855f;
constexpr f32 kPi = 3.1415927f;

struct AICarFakeRPMInfo_t {
    // Seconds since the revving began; the three rows join without a gap.
    f32 fStartTime;
    f32 fEndTime;
    f32 fStartRev;
    // The speed at the end of the row, except in the first row, where it is the rise: 2000 + 6000
    // = 8000, which is where the second row starts.
    f32 fEndRev;
};
const AICarFakeRPMInfo_t _AICar_aRevInfo[3] = {
    {0.0f, 0.8f, 2000.0f, 6000.0f},
    {0.8f, 1.8f, 8000.0f, 8000.0f},
    {1.8f, 2.3f, 8000.0f, 2000.0f},
};

Vec4_t V4(const Vec3_t& v) {
    return {v.vx, v.vy, v.vz, 0.0f};
}

Vec3_t V3(const Vec4_t& v) {
    return {v.vx, v.vy, v.vz};
}

// Look-ahead along the line: 10 ft within 3.28 ft of the wanted offset,
// down to 1 ft at 25 ft or more away.
f32 LookAhead(const Car_t* car) {
    // The clamp keeps the result between 1 and 10 ft, linear in between: a difference of 14.14 ft
    // is halfway and gives 5.5 ft. pCurLine must not be null.
    f32 d = std::fabs(car->ai.pCurLine->inOut - car->ai.randLineOffset.fCurrent);
    d = d < 3.28084f ? 3.28084f : d > 25.0f ? 25.0f : d;
    return 10.0f - 9.0f * (d - 3.28084f) / 21.71916f;
}

// While eStopLineType is PTK_AILINE_CACHED, the invalid type, no real line matches.
bool OnStopLine(const Car_t* car) {
    const LineId_t& id = car->ai.pCurLine->locId.segId.lineId;
    return car->ai.pit.eStopLineType == id.eLineType && car->ai.pit.uStopLineIndex == id.uLineIndex;
}

// Adding 1 to the index instead of taking 1 from the count also gives true for a line without
// segments.
bool InLastSegment(const AILine_t* p) {
    const LineId_t& id = p->locId.segId.lineId;
    return p->locId.segId.uSegIndex + 1 >= PtkGetNumLineSegs(id.eLineType, id.uLineIndex);
}

bool Loops(const AILine_t* p) {
    return PtkLineLoops(p->locId.segId.lineId.eLineType, p->locId.segId.lineId.uLineIndex);
}

// Brings a finite angle into the range -pi to pi, the shorter way round.
f32 WrapPi(f32 a) {
    while (a > kPi)
        a -= kTwoPi;
    while (a < -kPi)
        a += kTwoPi;
    return a;
}

// Angular velocity and momentum about z that turn the car from one yaw to
// another over t; the other components zeroed.
void SetYawRate(Car_t* car, s32 oldYaw, s32 newYaw, f32 t) {
    PhysObj_t* o = car->pPhysObj;
    o->angular_velocity = Vec4_t{};
    o->angular_momentum = Vec4_t{};
    // Turning from 350 to 10 degrees gives -340 before wrapping and +20 after, so the car does not
    // spin the long way round.
    const f32 d = WrapPi(kTwoPi * f32(newYaw) / 16777216.0f - kTwoPi * f32(oldYaw) / 16777216.0f);
    // Callers give t in ticks, so the rate is in radians per tick; a t of zero gives no rotation.
    o->angular_velocity.vz = t != 0.0f ? d / t : 0.0f;
    // Momentum is the rate times the inertia, and the table holds the inverse, hence the division.
    // A zero inverse gives zero momentum instead of a division by zero.
    const f32 inv = Physics_Constants[o->type].inertiaRotInv.vz;
    o->angular_momentum.vz = inv != 0.0f ? o->angular_velocity.vz / inv : 0.0f;
}

// Clears just the z parts, because AICarSetSpeed, which the callers run first, clears the others
// and leaves these.
void StopSpin(Car_t* car) {
    car->pPhysObj->angular_momentum.vz = 0.0f;
    car->pPhysObj->angular_velocity.vz = 0.0f;
}

void SetCarAtRestInfo(Car_t* car) {
    const s32 i = AICarIndex(car);
    RMOSetLastStuckCheckLap(i, -1.0f);
    RMOSetCarIsStuck(i, 0);
}

void _AICarTeleportToLocation(Car_t* car, const Vec3_t& p, const Orient3_t& orient, f32 speed) {
    const s32 i = AICarIndex(car);
    const AILine_t* ref = car->ai.pRefLine;
    // Read before the move, because ref is the car's own record and the search below overwrites it
    // in place. The same expression gives the new lap position afterwards.
    const f32 oldLap =
        ref ? PtkGetLapPos(ref->locId.segId.lineId.eLineType, ref->locId.segId.uSegIndex, ref->locId.fT)
            : 0.0f;
    CARSetOrientation(car, &orient);
    PhysSetPositionVector(car->pPhysObj, &p);
    CarPhysPutOnGroundAndSetPhysData(car, 1.4666667f * speed);
    if (ref) {
        const Vec4_t pos = car->pPhysObj->ObjPositionCopy;
        AILineCalcNearestPoint(i, PTK_AILINE_CACHED, 0, car->ai.pRefLine, &pos);
    }
    RMOResetLapPctForTeleport(i);
    RMOSetLastStuckCheckLap(i, -1.0f);
    if (!ref) return;
    const f32 newLap =
        PtkGetLapPos(ref->locId.segId.lineId.eLineType, ref->locId.segId.uSegIndex, ref->locId.fT);
    // A jump from 0.1 to 0.9 of a lap means the start line was crossed backwards, and one from 0.9
    // to 0.1 that it was crossed forwards again. The flag keeps lap counting in step with the
    // teleport.
    if (oldLap < 0.25f && newLap > 0.75f) RMOSetFinishedLapWrongWayOnce(i, 1);
    if (oldLap > 0.75f && newLap < 0.25f) RMOSetFinishedLapWrongWayOnce(i, 0);
}

} // namespace

// ---------------------------------------------------------------- look-ahead and aim

void AICarCalcTargetBezierPos(Car_t* car) {
    AICar_t& ai = car->ai;
    const AILine_t* cur = ai.pCurLine;
    if (!cur) return;
    const LineId_t id = cur->locId.segId.lineId;
    const bool atStopEnd = OnStopLine(car) && InLastSegment(cur);
    // At the very end of the stop line the last target stays in force, limits included.
    if (atStopEnd && !Loops(cur) && cur->locId.fT >= 0.985f) return;
    const u32 seg = cur->locId.segId.uSegIndex;
    const ptrack_AI_table_t* l = PtkGetLine(id.eLineType, id.uLineIndex);
    // Within 0.2 seconds of the end at the target speed, the target becomes the end point itself.
    // At 50 ft/s that is the last 10 ft, so the car steers at the stopping point and not at one
    // short of it.
    if (atStopEnd && (1.0f - cur->locId.fT) * l->pSegLens[seg] <= 0.2f * ai.targetSpeed) {
        ai.targetBezierIndex = s32(seg);
        ai.targetBezierFraction = 1.0f;
        ai.targetBezierPos = V4(*PtkGetLastCV(id.eLineType, id.uLineIndex));
    } else {
        LineLocId_t to;
        f32 travelled = 0.0f;
        LineTravel(&cur->locId, LookAhead(car), &to, &travelled);
        ai.targetBezierIndex = s32(to.segId.uSegIndex);
        ai.targetBezierFraction = to.fT;
        Vec3_t p;
        LineGetPos(&to, &p);
        ai.targetBezierPos = V4(p);
    }
    // The limits are taken at the look-ahead point, not at the car, so they fit the place the car
    // is about to reach.
    const u32 ts = u32(ai.targetBezierIndex);
    const f32 tt = ai.targetBezierFraction;
    ai.targetInnerCurbInOut = PtkGetInsideAICurbInOutRelativeToLine(id.eLineType, id.uLineIndex, ts, tt);
    ai.targetOuterCurbInOut = PtkGetOutsideAICurbInOutRelativeToLine(id.eLineType, id.uLineIndex, ts, tt);
    ai.targetInnerApronInOut = PtkGetInsideApronInOutRelativeToLine(id.eLineType, id.uLineIndex, ts, tt);
    ai.targetOuterApronInOut = PtkGetOutsideApronInOutRelativeToLine(id.eLineType, id.uLineIndex, ts, tt);
    ai.targetCurLineInOut = PtkGetLineInOut(id.eLineType, id.uLineIndex, ts, tt);
}

void AICarCalcAimPoint(Car_t* car) {
    AICarCalcAimPoint(car, false);
}

void AICarCalcAimPoint(Car_t* car, bool bShort) {
    AICar_t& ai = car->ai;
    if (!ai.pCurLine || !car->pPhysObj) return;
    const s32 i = AICarIndex(car);
    LineLocId_t to;
    f32 travelled = 0.0f;
    // The short form looks a fixed 2 ft ahead, whatever the car's distance from its wanted offset.
    LineTravel(&ai.pCurLine->locId, bShort ? 2.0f : LookAhead(car), &to, &travelled);
    Vec3_t p3;
    LineGetPos(&to, &p3);
    const s32 yaw = LineGetYaw(&to);
    f32 v = ai.targetInOut;
    // The wanted offset is used unchanged on the road, in the pits and before the race, and also
    // while the car regains control with some part of it between the aprons.
    const bool keep = RMOGetCarIsOnRoad(i) || AICarState(car) == AI_STATE_PRERACE || RMOGetCarIsInPits(i) ||
                      (ai.bRegainingControl && RMOGetCarOutExtent(i) > ai.innerApronInOut &&
                       RMOGetCarInExtent(i) < ai.outerApronInOut);
    if (!keep) {
        // Off the road the car aims at least halfway back towards the line.
        const f32 x = ai.pCurLine->inOut;
        // Takes whichever lies farther out on the car's side, the target or half the present
        // offset. For a car at -20, a target of 0 becomes -10 and one of -30 is kept, so the way
        // back is made in stages.
        v = x < 0.0f ? (ai.targetInOut < 0.5f * x ? ai.targetInOut : 0.5f * x)
                     : (ai.targetInOut > 0.5f * x ? ai.targetInOut : 0.5f * x);
    }
    Vec4_t aim = V4(p3);
    // Positive offsets lie in the direction of the line's heading minus a quarter turn.
    Move3d(&aim, yaw - kQuarterTurn, 0, v);
    aim.vw = 0.0f;
    ai.aimPoint = aim;
    const Vec4_t& pos = car->pPhysObj->ObjPositionCopy;
    f32 dx = aim.vx - pos.vx, dy = aim.vy - pos.vy;
    const f32 len = std::sqrt(dx * dx + dy * dy);
    // A car exactly on its aim point keeps a zero direction, so the product below is 0 and the
    // urgency becomes immediate.
    if (len > 0.0f) {
        dx /= len;
        dy /= len;
    }
    const Vec4_t& fwd = car->pPhysObj->ForwardDirCopy;
    // The cosine of the angle between the car's nose and the aim point, seen from above. The steps
    // 0.6, 0.78 and 0.85 are about 53, 39 and 32 degrees; above 0.85 the urgency is left as it
    // was.
    const f32 c = fwd.vx * dx + fwd.vy * dy;
    if (c <= 0.6f)
        ai.turnUrgency = URGENCY_IMMEDIATE;
    else if (c <= 0.78f)
        ai.turnUrgency = URGENCY_CRITICAL;
    else if (c <= 0.85f)
        ai.turnUrgency = URGENCY_HIGH;
}

// ---------------------------------------------------------------- speed

void AICarSetSpeed(Car_t* car) {
    PhysObj_t* o = car->pPhysObj;
    CarPhysics_t* ph = car->pPhysics;
    if (!o || !ph) return;
    const f32 s = car->ai.targetSpeed;
    // Feet per tick, as the physics object keeps its velocity.
    const f32 perTick = s / 60.0f;
    const f32 mass = Physics_Constants[o->type].mass;
    const Vec4_t& f = o->ForwardDirCopy;
    // Velocity and momentum are both written, as the physics object stores them separately and
    // they must agree. At 120 ft/s each tick covers 2 ft.
    o->linear_velocity = {f.vx * perTick, f.vy * perTick, f.vz * perTick, 0.0f};
    o->linear_momentum = {f.vx * mass * perTick, f.vy * mass * perTick, f.vz * mass * perTick, 0.0f};
    // The two fields differ in unit: forwardSpeed is in feet per second, speed in feet per tick.
    ph->forwardSpeed = s;
    ph->speed = perTick;
    // The z parts are left alone on purpose: a yaw rate set by SetYawRate before this call has to
    // survive it.
    o->angular_momentum.vx = o->angular_momentum.vy = o->angular_momentum.vw = 0.0f;
    o->angular_velocity.vx = o->angular_velocity.vy = o->angular_velocity.vw = 0.0f;
    ph->fRpm = ph->fRpm < 2000.0f ? 2000.0f : ph->fRpm > 9999.0f ? 9999.0f : ph->fRpm;
    // Car 0 with a manual gearbox keeps the gear its driver chose. Without set-up data the gearbox
    // counts as automatic.
    const bool manual =
        car->carIndex == 0 && car->pInfo && car->pInfo->defaultCarSetup.transmission == TRANSMISSION_MANUAL;
    if (!manual) {
        // One gear at most per call: up above 7750 as far as fourth, down below 3700 as far as
        // first. Fifth is not shifted down.
        if (ph->fRpm > 7750.0f && ph->gear <= 3)
            ph->gear++;
        else if (ph->gear > 1 && ph->gear != 5 && ph->fRpm < 3700.0f)
            ph->gear--;
        if (car->pInput) car->pInput->gear = ph->gear;
    }
    // Revolutions per minute to radians per second.
    if (car->pTires)
        for (s32 t = 0; t < 4; t++)
            car->pTires[t].fAngVel = 0.10472f * ph->fRpm;
}

// ---------------------------------------------------------------- spline motion

void AICarDoSplineMotion(Car_t* car, u32 ticks) {
    AICar_t& ai = car->ai;
    PhysObj_t* o = car->pPhysObj;
    CarPhysics_t* ph = car->pPhysics;
    if (!o || !ph || !ai.pCurLine) return;
    const s32 i = AICarIndex(car);
    // Yaw and speed are noted before anything changes them. The turn rate and steering come from
    // the yaw difference, and a parked car is recognised by its entry speed.
    const s32 oldYaw = o->ang.vz;
    const f32 entrySpeed = ph->forwardSpeed;
    // Waiting cars keep their lap percentage, so standing in the pits does not alter their
    // progress.
    if (AICarState(car) != AI_STATE_PIT_WAIT && ai.pRefLine)
        RMOSetLapPctComplete(i, PtkGetLapPos(ai.pRefLine->locId.segId.lineId.eLineType,
                                             ai.pRefLine->locId.segId.uSegIndex, ai.pRefLine->locId.fT));
    AILine_t* cur = ai.pCurLine;
    const LineId_t id = cur->locId.segId.lineId;
    const f32 ft = f32(ticks);
    // The line counts as finished at 98.5% of its last segment. A looping line has no end and goes
    // on below.
    if (!Loops(cur) && InLastSegment(cur) && cur->locId.fT >= 0.985f) {
        if (!ai.pit.bWantToPit && AICarState(car) != AI_STATE_PIT_WAIT) {
            // The driving model takes over at the line's end.
            CarTurnOffFakeTireSmoke(car);
            ai.moModel = AI_MOTION_PHYSICS;
            // Gives the physics state the target speed, so the car drives on from the line without
            // a jolt.
            AICarSetSpeed(car);
        } else {
            const s32 newYaw = BezGetYaw(PtkGetLastSegCVs(id.eLineType, id.uLineIndex), 1.0f);
            SetYawRate(car, oldYaw, newYaw, ft);
            const Orient3_t orient = {0, 0, newYaw};
            CARSetOrientation(car, &orient);
            Vec3_t p = *PtkGetLastCV(id.eLineType, id.uLineIndex);
            // A car already at rest keeps its height, since the end point's own height could lift
            // or sink it.
            if (entrySpeed == 0.0f) p.vz = o->ObjPositionCopy.vz;
            PhysSetPositionVector(o, &p);
            ph->steering = 0.0f;
            if (car->pTires) car->pTires[0].angle = car->pTires[1].angle = 0;
            // Must be zero before AICarSetSpeed, which reads it; the next call then sees an entry
            // speed of 0 and leaves the car parked.
            ai.targetSpeed = 0.0f;
            AICarSetSpeed(car);
        }
    } else {
        // Called first because it copies the target speed into forwardSpeed, which gives the
        // distance travelled below.
        AICarSetSpeed(car);
        if (ph->forwardSpeed > 0.0f) {
            LineLocId_t to;
            f32 travelled = 0.0f;
            LineTravel(&cur->locId, ph->forwardSpeed / 60.0f, &to, &travelled);
            // The position on the line leads and the body follows it, so small placement errors do
            // not slow the car's progress.
            cur->locId = to;
            Vec3_t p0;
            LineGetPos(&cur->locId, &p0);
            LineLocId_t ahead;
            f32 d = 0.0f;
            // Done only to learn how much line is left ahead: d is 6.56 ft in mid-line and shrinks
            // towards the end.
            LineTravel(&cur->locId, 6.56168f, &ahead, &d);
            s32 newYaw;
            // With next to no line left, the chord below would be too short to give a direction,
            // so the line's final heading is used.
            if (d < 0.01f) {
                newYaw = BezGetYaw(PtkGetLastSegCVs(id.eLineType, id.uLineIndex), 1.0f);
            } else {
                LineLocId_t back;
                f32 b = 0.0f;
                LineTravel(&cur->locId, -d, &back, &b);
                Vec3_t q;
                LineGetPos(&back, &q);
                // The heading of the chord from d behind the car to the car. The quarter turn
                // converts an angle measured from the x axis into a yaw.
                newYaw = MathArcTan2(p0.vy - q.vy, p0.vx - q.vx) - kQuarterTurn;
            }
            SetYawRate(car, oldYaw, newYaw, ft);
            // On the way to the pits the car turns a quarter of the remaining angle per call, so 8
            // degrees become 2. The yaw rate is set again to match the smaller turn.
            if (!ai.pit.bEnteringStall && ai.pit.bWantToPit) {
                newYaw = MathRLerp(o->ang.vz, newYaw, 0.25f);
                SetYawRate(car, oldYaw, newYaw, ft);
            }
            f32 offset = 0.0f;
            // Closes a small offset by 0.05 ft per tick without crossing the line: 1.0 becomes
            // 0.95, and 0.03 becomes 0. An offset of 6.56 ft or more, or one within 13.12 ft of
            // the line's end, is dropped at once.
            if (PtkGetLengthToEnd(id.eLineType, id.uLineIndex, cur->locId.segId.uSegIndex, cur->locId.fT) >
                    13.12336f &&
                std::fabs(cur->inOut) < 6.56168f) {
                const f32 step = 0.05f * ft;
                offset = cur->inOut > 0.0f ? (cur->inOut > step ? cur->inOut - step : 0.0f)
                                           : (cur->inOut < -step ? cur->inOut + step : 0.0f);
            }
            cur->inOut = offset;
            Vec4_t pos = V4(p0);
            Move3d(&pos, LineGetYaw(&cur->locId) - kQuarterTurn, 0, offset);
            Vec3_t start = V3(pos), end = start;
            // Looks for the road straight below the line point. If nothing is hit, the line's own
            // height stands.
            end.vz -= 1000.0f;
            LineQueryResult hit;
            PhysicsManager* world = PhysicsManager::GetInstance();
            if (world && world->LineQuery(&start, &end, &hit, 0, nullptr, 1, 0, 0)) pos.vz = hit.mPosition.vz;
            const Orient3_t orient = {0, 0, newYaw};
            CARSetOrientation(car, &orient);
            const Vec3_t placed = V3(pos);
            PhysSetPositionVector(o, &placed);
            const f32 a = 360.0f * f32(MathAngleDiff(o->ang.vz, oldYaw)) / 16777216.0f;
            // Makes up a steering value from the turn just made: 1 degree gives 5 / 10 = 0.5, 2
            // degrees or more give full lock, and up to 0.2 degrees give none.
            if (5.0f * a > 1.0f) {
                f32 k = 5.0f * a;
                // A masked difference above half a turn means the yaw went up, which is a negative
                // steering value.
                if ((u32(oldYaw - o->ang.vz) & 0xFFFFFF) > 0x800000) k = -k;
                k = k < -10.0f ? -10.0f : k > 10.0f ? 10.0f : k;
                ph->steering = k / 10.0f;
            } else {
                ph->steering = 0.0f;
            }
            if (car->pTires) {
                // Full steering turns the front wheels by 35 degrees, with the opposite sign, in
                // 24-bit units.
                const s32 angle = MathF32ToS32(-35.0f * ph->steering * 16777216.0f / 360.0f);
                car->pTires[0].angle = angle;
                car->pTires[1].angle = angle & 0xFFFFFF;
            }
        }
    }
    CarPhysCoherentLocPutOnGroundAndSetPhysData(car, ai.targetSpeed, 1);
    // A car that stood still before and after skips the second placing and the line search, so its
    // line record cannot creep while it is parked.
    if (!(entrySpeed == 0.0f && ph->forwardSpeed == 0.0f)) {
        CarPhysCoherentLocPutOnGroundAndSetPhysData(car, ai.targetSpeed, 1);
        const Vec4_t pos = o->ObjPositionCopy;
        AILineCalcNearestPoint(i, PTK_AILINE_CACHED, 0, ai.pCurLine, &pos);
    }
    // Comes last, since it raises the engine speed above what AICarSetSpeed left.
    AICarSetFakeRPM(car);
}

// ---------------------------------------------------------------- teleports

void AICarTeleportRelativeToLine(Car_t* car, PtkAILineT lineType, u32 line, u32 seg, f32 t, f32 inOut,
                                 f32 speed) {
    if (!car->pPhysObj || seg >= PtkGetNumLineSegs(lineType, line)) return;
    AICar_t& ai = car->ai;
    const ptrack_AI_table_t* l = PtkGetLine(lineType, line);
    // Neighbouring segments share an end point, so each one adds two points: segment 3 uses points
    // 6, 7 and 8.
    const Vec3_t* cv = &l->pCVs[2 * seg];
    const f32 u = 1.0f - t;
    // A quadratic curve whose three weights add up to 1; at t = 0.5 they are 0.25, 0.5 and 0.25.
    Vec4_t p = {cv[0].vx * u * u + 2.0f * cv[1].vx * t * u + cv[2].vx * t * t,
                cv[0].vy * u * u + 2.0f * cv[1].vy * t * u + cv[2].vy * t * t,
                cv[0].vz * u * u + 2.0f * cv[1].vz * t * u + cv[2].vz * t * t, 0.0f};
    const s32 yaw = BezGetYaw(cv, t);
    // Has to come before the move, while the physics object still holds the old yaw.
    SetYawRate(car, car->pPhysObj->ang.vz, yaw, 1.0f);
    Move3d(&p, yaw - kQuarterTurn, 0, inOut);
    _AICarTeleportToLocation(car, V3(p), Orient3_t{0, 0, yaw}, speed);
    if (ai.pCurLine) {
        // The exact place is known, so the record is written directly and no search is needed that
        // might settle on a neighbouring point.
        ai.pCurLine->locId = {{{lineType, line}, seg}, t};
        ai.pCurLine->bezierPos = p;
        ai.pCurLine->inOut = inOut;
        LineGetYawAndVectors(&ai.pCurLine->locId, &ai.pCurLine->angle, &ai.pCurLine->fwdVec,
                             &ai.pCurLine->latVec);
    }
    ai.targetLine = {PTK_AILINE_CACHED, 0};
    AICarCalcTargetBezierPos(car);
    // Set before the aim point is calculated, which reads it as the sideways offset.
    ai.targetInOut = inOut;
    AICarCalcAimPoint(car, false);
    ai.targetSpeed = speed;
    ai.randLineOffset.fBase = ai.randLineOffset.fCurrent = inOut;
    SetCarAtRestInfo(car);
}

void AICarTeleportOutOfGame(Car_t* car, u8 bMayReturn) {
    if (!car->pPhysObj || !car->pPhysics) return;
    const s32 i = AICarIndex(car);
    // The car goes to the start of the track segment it was last in, so its place round the lap
    // stays about the same.
    AICarTeleportRelativeToLine(car, PTK_AILINE_PACE, 0, u32(car->pPhysics->mLastTrackSeg), 0.0f, 0.0f, 0.0f);
    car->ai.targetSpeed = 0.0f;
    AICarSetSpeed(car);
    StopSpin(car);
    car->ai.Teleported.bOutOfGame = 1;
    RMOSetCarIsInPits(i, 1);
    RMOSetCarIsOnRoad(i, 0);
    // Cars with a player id of -1 are hidden; the others get a render flag instead.
    if (car->db.playerId == -1) {
        CarObjSetVisibility(car, 0);
        if (car->pDamage) {
            car->pDamage->fuelTank = 1;
            car->pDamage->fuel = 0.0f;
        }
    } else {
        car->render.flags |= 0x10;
    }
    // ReturnCars looks for bWaitingToReturn, so without bMayReturn the car is not brought back.
    if (bMayReturn) car->ai.Teleported.bMayReturn = car->ai.Teleported.bWaitingToReturn = 1;
    // Skipped when the car is already waiting, so the entering actions do not run a second time.
    if (AICarState(car) != AI_STATE_PIT_WAIT) AIStateChange(car, AI_STATE_PIT_WAIT);
    SetCarAtRestInfo(car);
}

void AICarTeleportToPitStall(Car_t* car, u8, u8, u8 fourth) {
    if (!car->pPhysObj) return;
    const s32 i = AICarIndex(car);
    // For a stall, pitNum selects the pace-type line, and the car is put at its very start.
    AICarTeleportRelativeToLine(car, PTK_AILINE_PACE, u32(car->pit.pitNum), 0, 0.0f, 0.0f, 0.0f);
    car->ai.targetSpeed = 0.0f;
    AICarSetSpeed(car);
    StopSpin(car);
    car->ai.pit.bWantToPit = 0;
    car->ai.pit.bEnteringStall = 0;
    // Zero stops AICarSetFakeRPM, so revving left over from an earlier stop does not go on.
    car->pit.fFakeRevTime = 0.0f;
    RMOSetCarIsInPits(i, 1);
    RMOSetCarIsOnRoad(i, 0);
    AICarSettleTires(car);
    // The change below then starts from no state, whatever the car was doing before.
    RMOSetCarState(i, AI_STATE_NONE);
    AIStateChange(car, fourth == 1 ? AI_STATE_PIT_DRIVING : AI_STATE_PIT_WAIT);
    // Set after the state change, so it holds whatever model the entering actions picked.
    car->ai.moModel = AI_MOTION_SPLINE;
    SetCarAtRestInfo(car);
}

// ---------------------------------------------------------------- repairs and revs

void AICarRepair(Car_t* car) {
    CarDamage_t* d = car->pDamage;
    if (!d) return;
    const u32 f = car->ai.pit.uPitReasonFlags;
    f32 fuel = d->fuel;
    // Fuel is counted as the share used, so filling lowers it: half a tank turns 0.8 into 0.3 and
    // 0.3 into 0. If both flags are set, half wins.
    if (f & AI_PIT_REASON_FUEL_HALF)
        fuel = fuel - 0.5f > 0.0f ? fuel - 0.5f : 0.0f;
    else if (f & AI_PIT_REASON_FUEL_FULL)
        fuel = 0.0f;
    SetPhysicsDamage(car, DAMAGE_PART_FUELLOAD, fuel);
    static const s32 kRight[] = {1, 3}, kLeft[] = {0, 2}, kAll[] = {0, 1, 2, 3};
    const s32* tires = nullptr;
    s32 count = 0;
    // The first match decides, in the order right, left, all. Odd tire numbers are on the right,
    // even ones on the left.
    if (f & AI_PIT_REASON_TIRES_RIGHT) {
        tires = kRight;
        count = 2;
    } else if (f & AI_PIT_REASON_TIRES_LEFT) {
        tires = kLeft;
        count = 2;
    } else if (f & AI_PIT_REASON_TIRES_ALL) {
        tires = kAll;
        count = 4;
    }
    for (s32 k = 0; k < count; k++) {
        const s32 t = tires[k];
        d->tires[t] = 0.0f;
        if (car->pTires) car->pTires[t].wear = 1.0f;
        // Clears this tire's bit only, so a blown tire that was not changed stays blown.
        d->tireBlownFlags &= u8(~CarTireBlownFlag(t));
    }
}

void AICarFullRepair(Car_t*) {}

void AIAbortPlayerPitStop(Car_t*) {}

void AICarSetFakeRPM(Car_t* car) {
    CarPhysics_t* ph = car->pPhysics;
    if (!ph || !(car->pit.fFakeRevTime > 0.0f)) return;
    // fFakeRevTime is the game time at which the revving ends, so x is the time since it began: an
    // end at 102.3 seen at 101.0 gives 1.0.
    f32 x = 2.3f - (car->pit.fFakeRevTime - AIGameSeconds());
    if (x > 2.3f) {
        CarTurnOffFakeTireSmoke(car);
        return;
    }
    x = x > 0.0f ? x : 0.0f;
    f32 rpm = 0.0f;
    for (s32 r = 0; r < 3; r++) {
        const AICarFakeRPMInfo_t& row = _AICar_aRevInfo[r];
        // On a shared border such as 0.8 the earlier row is used, because the loop stops at the
        // first match.
        if (!(row.fStartTime <= x && x <= row.fEndTime)) continue;
        const f32 span = (x - row.fStartTime) / (row.fEndTime - row.fStartTime);
        if (r == 0) {
            // A sine from -90 to 90 degrees makes the rise start and end gently: 2000 at first,
            // 5000 at 0.4 s and 8000 at 0.8 s.
            const s32 angle = MathF32ToS32((-90.0f + 180.0f * span) * 16777216.0f / 360.0f);
            rpm = row.fStartRev + row.fEndRev * 0.5f * (1.0f + MathSin(angle));
        } else {
            rpm = row.fStartRev + (row.fEndRev - row.fStartRev) * span;
        }
        break;
    }
    // The faked value can raise the real engine speed but not lower it; the result is then capped
    // at 8000.
    rpm = rpm > ph->fRpm ? rpm : ph->fRpm;
    ph->fRpm = rpm < 8000.0f ? rpm : 8000.0f;
}

// ---------------------------------------------------------------- distance table and tests

f32 AICarGetDistanceTraveledOverNFrames(const Car_t* car, s32 n) {
    if (n < 1) return 0.0f;
    if (n > AI_DISTANCE_TABLE_SIZE) n = AI_DISTANCE_TABLE_SIZE;
    // Newest first, in that order (the sum's rounding is the game's): the
    // frames before the current one, then on from the table's end.
    const f32* table = car->ai.distanceTraveledTable;
    const s32 now = car->ai.currentFrame;
    // The table is a ring. With currentFrame 5 and n = 8, slots 4 to 0 are added first and then
    // 119 to 117.
    const s32 first = n < now ? n : now;
    f32 sum = 0.0f;
    for (s32 k = now - 1; k >= now - first; k--)
        sum += table[k];
    for (s32 k = AI_DISTANCE_TABLE_SIZE - 1; k >= AI_DISTANCE_TABLE_SIZE - (n - first); k--)
        sum += table[k];
    return sum;
}

void AICarResetDistanceTraveledTable(Car_t* car) {
    for (f32& d : car->ai.distanceTraveledTable)
        d = 0.0f;
    // Starts from where the car is now, so a move made before the reset does not count as distance
    // driven.
    car->ai.previousCarPosition = car->pPhysObj ? V3(car->pPhysObj->ObjPositionCopy) : Vec3_t{};
    car->ai.currentFrame = 0;
    car->ai.validDistanceTraveledTable = false;
    car->ai.slowUpdates = 0;
    car->ai.turnAroundUpdates = 0;
}

void AIUpdateCarPosition(Car_t* car) {
    if (!car->ai.pRefLine || !car->pPhysObj) return;
    const Vec4_t pos = car->pPhysObj->ObjPositionCopy;
    AILineCalcNearestPoint(AICarIndex(car), PTK_AILINE_CACHED, 0, car->ai.pRefLine, &pos);
}

// 0x2D82D is about 4 degrees in 24-bit units. This test and the two below read pCurLine and
// pPhysObj unchecked, so both must exist.
u8 AICarYawIsStable(const Car_t* car) {
    return MathAngleDiff(car->pPhysObj->ang.vz, car->ai.pCurLine->angle) < 0x2D82D;
}

u8 AICarIsFacingWrongWay(const Car_t* car) {
    const Vec4_t& f = car->pPhysObj->ForwardDirCopy;
    // Negative once the nose points more than 90 degrees away from the line's direction.
    return f.vx * car->ai.pCurLine->fwdVec.vx + f.vy * car->ai.pCurLine->fwdVec.vy < 0.0f;
}

u8 AICarIsFacingInside(const Car_t* car) {
    const Vec4_t& l = car->pPhysObj->LateralDirCopy;
    // True when the car's sideways axis points along the line's direction of travel, as it does
    // when the car stands across the track.
    return l.vx * car->ai.pCurLine->fwdVec.vx + l.vy * car->ai.pCurLine->fwdVec.vy > 0.0f;
}

void AICarGenerateNeighborEvents(Car_t*) {}

void AICarGenerateTrackWarningEvents(Car_t*) {}
