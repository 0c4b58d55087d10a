// AI car motion and support: look-ahead, the stop line's end, aim point and
// urgency, speed into the physics state, spline motion on a pit line, the
// teleports, repairs and fake revs.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/state/aistates.h"
#include "ai_support.h"
#include "cars/car.h"
#include "cars/cardamage.h"
#include "gametime/gametime.h"
#include "racemon/racemon.h"
#include "track/ptrack.h"

namespace {

// Both places are measured on the line of from, so to must lie on that same line; its own line id
// is not looked at.
f32 Along(const LineLocId_t& from, const LineLocId_t& to) {
    const LineId_t& id = from.segId.lineId;
    f32 d = PtkGetLengthFromStart(id.eLineType, id.uLineIndex, to.segId.uSegIndex, to.fT) -
            PtkGetLengthFromStart(id.eLineType, id.uLineIndex, from.segId.uSegIndex, from.fT);
    if (d < 0.0f) d += PtkGetLength(id.eLineType, id.uLineIndex);
    return d;
}

// The distance looked ahead falls as the car strays from its wanted offset, from 10 feet to a
// floor of 1. The middle row lies halfway down that slope: 14.14042 is midway between 3.28084 and
// 25, and 5.5 is midway between 10 and 1.
TEST(AICarMotion, LookAheadShrinksWithDistanceFromTheWantedOffset) {
    aitest::Begin(1);
    Car_t* car = &cars[0];
    AILineSetCarOnLine(car, PTK_AILINE_PACE, 0);
    const struct {
        f32 offset;
        f32 ahead;
    } cases[] = {{0.0f, 10.0f}, {3.0f, 10.0f}, {14.14042f, 5.5f}, {25.0f, 1.0f}, {40.0f, 1.0f}};
    for (const auto& c : cases) {
        car->ai.pCurLine->inOut = c.offset;
        // With the random offset at zero, the row's inOut is itself the distance from the wanted
        // offset.
        car->ai.randLineOffset.fCurrent = 0.0f;
        AICarCalcTargetBezierPos(car);
        const LineLocId_t target = {{{PTK_AILINE_PACE, 0}, u32(car->ai.targetBezierIndex)},
                                    car->ai.targetBezierFraction};
        // The look-ahead is not stored as a distance, so it is measured back from the segment
        // index and fraction that the call left in the car.
        EXPECT_NEAR(Along(car->ai.pCurLine->locId, target), c.ahead, 0.02f) << c.offset;
    }
    aitest::End();
}

TEST(AICarMotion, StopLineEndTargetsTheLastControlPoint) {
    aitest::Begin(1);
    Car_t* car = &cars[0];
    aitest::PitTrack track;
    const s32 pit = track.line;
    ASSERT_GE(pit, 0);
    const u32 n = PtkGetNumLineSegs(PTK_AILINE_PACE, u32(pit));
    // At 0.9 of the last segment the look-ahead for so fast a car has no further segment to run
    // into, so the target must stop at the line's end instead of wrapping round.
    car->ai.pCurLine->locId = {{{PTK_AILINE_PACE, u32(pit)}, n - 1}, 0.9f};
    car->ai.pit.eStopLineType = PTK_AILINE_PACE;
    car->ai.pit.uStopLineIndex = u32(pit);
    car->ai.targetSpeed = 400.0f;
    AICarCalcTargetBezierPos(car);
    const Vec3_t* last = PtkGetLastCV(PTK_AILINE_PACE, u32(pit));
    EXPECT_EQ(car->ai.targetBezierFraction, 1.0f);
    EXPECT_EQ(car->ai.targetBezierPos.vx, last->vx);
    // Past 0.985 nothing changes.
    car->ai.pCurLine->locId.fT = 0.99f;
    // The value 0.5 is a marker: had the call worked out the target again, the fraction would be
    // back at 1.0.
    car->ai.targetBezierFraction = 0.5f;
    AICarCalcTargetBezierPos(car);
    EXPECT_EQ(car->ai.targetBezierFraction, 0.5f);
    aitest::End();
}

// Urgency depends on the cosine between the car's nose and the direction to the aim point: the
// smaller the cosine, the higher the urgency. The four rows take one value from each band and do
// not pin down the borders between them.
TEST(AICarMotion, AimPointUrgencyByTheAngleToIt) {
    aitest::Begin(1);
    Car_t* car = &cars[0];
    AILineSetCarOnLine(car, PTK_AILINE_PACE, 0);
    RMOSetCarIsOnRoad(0, 1);
    const struct {
        f32 cosine;
        UrgencyE urgency;
    } cases[] = {
        {1.0f, URGENCY_LOW}, {0.84f, URGENCY_HIGH}, {0.7f, URGENCY_CRITICAL}, {0.5f, URGENCY_IMMEDIATE}};
    for (const auto& c : cases) {
        car->ai.turnUrgency = URGENCY_LOW;
        car->ai.targetInOut = 0.0f;
        // This first call only supplies an aim point to turn the nose against; the urgency under
        // test comes from the second call, after the turn.
        AICarCalcAimPoint(car, true);
        // Turn the car's nose so the aim point lies at the wanted angle.
        const Vec4_t& p = car->pPhysObj->ObjPositionCopy;
        f32 dx = car->ai.aimPoint.vx - p.vx, dy = car->ai.aimPoint.vy - p.vy;
        const f32 len = std::sqrt(dx * dx + dy * dy);
        dx /= len;
        dy /= len;
        const f32 s = std::sqrt(1.0f - c.cosine * c.cosine);
        // This rotates the unit vector towards the aim point, so that its dot product with the new
        // nose equals the row's cosine. For a direction of (1, 0) and a cosine of 0.5, s is 0.866
        // and the nose becomes (0.5, 0.866).
        car->pPhysObj->ForwardDirCopy = {dx * c.cosine - dy * s, dx * s + dy * c.cosine, 0.0f, 0.0f};
        AICarCalcAimPoint(car, true);
        EXPECT_EQ(car->ai.turnUrgency, c.urgency) << c.cosine;
    }
    // Off the road the aim is at least halfway back to the line.
    RMOSetCarIsOnRoad(0, 0);
    car->ai.pCurLine->inOut = 10.0f;
    // Halfway back from 10 is 5. A target of 2 asks for a sharper return than that, so it must
    // give the same aim point as a target of 5.
    car->ai.targetInOut = 2.0f;
    AICarCalcAimPoint(car, true);
    const Vec4_t onRoad = car->ai.aimPoint;
    car->ai.targetInOut = 5.0f;
    AICarCalcAimPoint(car, true);
    EXPECT_EQ(onRoad.vx, car->ai.aimPoint.vx);
    aitest::End();
}

// Each row starts from a set engine speed and gear. 9000 rpm in gear 3 shifts up and keeps its
// revs; 12000 in gear 4 stays in gear and is cut to 9999; 1000 in gear 2 shifts down and is raised
// to 2000. The last two rows lie between the limits and must come back unchanged.
TEST(AICarMotion, SetSpeedShiftsAndClampsTheEngine) {
    aitest::Begin(2);
    Car_t* car = &cars[1];
    const struct {
        f32 rpm;
        s8 gear;
        f32 rpmAfter;
        s8 gearAfter;
    } cases[] = {{9000.0f, 3, 9000.0f, 4},
                 {12000.0f, 4, 9999.0f, 4},
                 {1000.0f, 2, 2000.0f, 1},
                 {3000.0f, 5, 3000.0f, 5},
                 {5000.0f, 2, 5000.0f, 2}};
    for (const auto& c : cases) {
        car->pPhysics->fRpm = c.rpm;
        car->pPhysics->gear = c.gear;
        car->ai.targetSpeed = 120.0f;
        AICarSetSpeed(car);
        EXPECT_EQ(car->pPhysics->fRpm, c.rpmAfter) << c.rpm;
        EXPECT_EQ(car->pPhysics->gear, c.gearAfter) << c.rpm;
        EXPECT_EQ(car->pInput->gear, c.gearAfter);
        // The factor turns revolutions per minute into radians per second, 2 pi / 60, so 9000 rpm
        // gives about 942.5. The gear plays no part in it.
        EXPECT_FLOAT_EQ(car->pTires[2].fAngVel, 0.10472f * c.rpmAfter);
    }
    // Feet per tick, as the physics object keeps them.
    const Vec4_t& f = car->pPhysObj->ForwardDirCopy;
    // 120 feet per second over 60 ticks is 2 feet per tick, while forwardSpeed keeps the value per
    // second.
    EXPECT_FLOAT_EQ(car->pPhysObj->linear_velocity.vx, f.vx * 2.0f);
    EXPECT_EQ(car->pPhysics->forwardSpeed, 120.0f);
    aitest::End();
}

TEST(AICarMotion, SplineMotionCarriesTheCarAlongAPitLineAndHandsItBack) {
    aitest::Begin(2);
    Car_t* car = &cars[1];
    aitest::PitTrack track;
    const s32 pit = track.line;
    ASSERT_GE(pit, 0);
    AICarTeleportRelativeToLine(car, PTK_AILINE_PACE, u32(pit), 0, 0.0f, 2.0f, 0.0f);
    car->ai.moModel = AI_MOTION_SPLINE;
    car->ai.targetSpeed = 60.0f;
    const Vec4_t start = car->pPhysObj->ObjPositionCopy;
    AICarDoSplineMotion(car, 1);
    const Vec4_t& p = car->pPhysObj->ObjPositionCopy;
    // At 60 feet per second one tick covers 1 foot; the tolerance leaves room for the sideways
    // pull back to the line.
    EXPECT_NEAR(std::hypot(p.vx - start.vx, p.vy - start.vy), 1.0f, 0.1f);
    EXPECT_LT(std::fabs(car->ai.pCurLine->inOut), 2.0f);
    // Angles are whole numbers with 16777216 to the full turn, so the difference is scaled to
    // degrees before it is compared.
    EXPECT_NEAR(MathAngleDiff(car->pPhysObj->ang.vz, car->ai.pCurLine->angle) * 360.0 / 16777216.0, 0.0, 3.0);
    // The motion model changes by itself at the end of the pit line; the tick limit keeps the test
    // from running forever if it does not.
    for (s32 t = 0; t < 200000 && car->ai.moModel == AI_MOTION_SPLINE; t++)
        AICarDoSplineMotion(car, 1);
    EXPECT_EQ(car->ai.moModel, AI_MOTION_PHYSICS);
    EXPECT_TRUE(std::isfinite(car->pPhysObj->ObjPositionCopy.vz));
    // Wanting to pit, it stops at the end; at rest its height is kept.
    car->ai.moModel = AI_MOTION_SPLINE;
    // The same end of line now has the opposite outcome: a car that wants to pit gets a target
    // speed of zero and stays on the spline instead of going back to physics.
    car->ai.pit.bWantToPit = 1;
    car->pPhysics->forwardSpeed = 0.0f;
    car->pPhysObj->ObjPositionCopy.vz += 3.0f;
    const f32 z = car->pPhysObj->ObjPositionCopy.vz;
    AICarDoSplineMotion(car, 1);
    EXPECT_EQ(car->ai.targetSpeed, 0.0f);
    EXPECT_EQ(car->ai.moModel, AI_MOTION_SPLINE);
    EXPECT_NEAR(car->pPhysObj->ObjPositionCopy.vz, z, 3.0f);
    aitest::End();
}

TEST(AICarMotion, TeleportsPlaceTheCarAndTheWrongWayFlagFollowsTheLine) {
    aitest::Begin(2);
    Car_t* car = &cars[1];
    const u32 n = PtkGetNumLineSegs(PTK_AILINE_PACE, 0);
    AICarTeleportRelativeToLine(car, PTK_AILINE_PACE, 0, 1, 0.5f, 0.0f, 0.0f);
    RMOSetFinishedLapWrongWayOnce(1, 0);
    // Going from segment 1 to n - 2 crosses the start of the looping line backwards, which sets
    // the flag; the next teleport crosses it forwards and clears it.
    AICarTeleportRelativeToLine(car, PTK_AILINE_PACE, 0, n - 2, 0.5f, 0.0f, 0.0f);
    EXPECT_EQ(RMOGetFinishedLapWrongWayOnce(1), 1);
    AICarTeleportRelativeToLine(car, PTK_AILINE_PACE, 0, 1, 0.5f, 3.0f, 0.0f);
    EXPECT_EQ(RMOGetFinishedLapWrongWayOnce(1), 0);
    EXPECT_EQ(car->ai.targetInOut, 3.0f);
    // The wanted offset and the base of the random offset both take the teleport's own offset of
    // 3.
    EXPECT_EQ(car->ai.randLineOffset.fBase, 3.0f);
    EXPECT_EQ(car->ai.pCurLine->locId.segId.uSegIndex, 1u);
    // Out of the game: at rest, invisible, in pit wait, maybe returning.
    AICarTeleportOutOfGame(car, 1);
    EXPECT_EQ(car->ai.Teleported.bOutOfGame, 1);
    EXPECT_EQ(car->ai.Teleported.bWaitingToReturn, 1);
    EXPECT_EQ(_RMO_pCars[1].CurrentState, AI_STATE_PIT_WAIT);
    EXPECT_EQ(RMOGetCarIsInPits(1), 1);
    EXPECT_EQ(car->pPhysics->forwardSpeed, 0.0f);
    aitest::End();
}

// The rows show how the flags combine. 0x1 takes 0.5 off the fuel value and stops at zero, 0x2
// sets it to zero, and 0x10 leaves it alone. 0x8 changes tires 1 and 3, 0x4 changes tires 0 and 2,
// and 0x10 changes all four. With 0x8 and 0x4 both set, only the 0x8 pair is changed.
TEST(AICarMotion, RepairChangesTheFirstTireSetThatApplies) {
    const struct {
        u32 flags;
        f32 fuelBefore, fuelAfter;
        u8 tiresChanged; // bit per tire
    } cases[] = {{0x1 | 0x8 | 0x4, 0.7f, 0.2f, 0xA},
                 {0x2 | 0x4, 0.7f, 0.0f, 0x5},
                 {0x10, 0.3f, 0.3f, 0xF},
                 {0x1, 0.3f, 0.0f, 0x0}};
    for (const auto& c : cases) {
        aitest::Begin(1);
        Car_t* car = &cars[0];
        // The fuel value counts what has been used, so refuelling lowers it and zero is a full
        // tank.
        car->pDamage->fuel = c.fuelBefore;
        car->pDamage->tireBlownFlags = 0xF;
        for (s32 t = 0; t < 4; t++) {
            car->pDamage->tires[t] = 0.5f;
            car->pTires[t].wear = 0.5f;
        }
        car->ai.pit.uPitReasonFlags = c.flags;
        AICarRepair(car);
        EXPECT_FLOAT_EQ(car->pDamage->fuel, c.fuelAfter) << c.flags;
        for (s32 t = 0; t < 4; t++) {
            // Bit t stands for tire t, so 0xA, binary 1010, means tires 1 and 3.
            const bool changed = c.tiresChanged & (1 << t);
            EXPECT_EQ(car->pDamage->tires[t], changed ? 0.0f : 0.5f) << c.flags << " tire " << t;
            // The two records run in opposite directions: a new tire has damage 0 but wear 1.
            EXPECT_EQ(car->pTires[t].wear, changed ? 1.0f : 0.5f) << c.flags << " tire " << t;
            EXPECT_EQ((car->pDamage->tireBlownFlags & CarTireBlownFlag(t)) != 0, !changed) << t;
        }
        aitest::End();
    }
}

TEST(AICarMotion, FakeRevsRiseHoldAndFallThenStop) {
    aitest::Begin(1);
    Car_t* car = &cars[0];
    const f32 now = 0.001f * f32(gameData.uGameMilliseconds);
    const struct {
        f32 x;
        f32 rpm;
    } cases[] = {{0.4f, 2000.0f + 6000.0f * 0.5f}, {1.0f, 8000.0f}, {2.0f, 8000.0f - 6000.0f * 0.4f}};
    for (const auto& c : cases) {
        // fFakeRevTime is the moment the revving ends and the whole run lasts 2.3 seconds, so this
        // places the clock x seconds into it. At 0.4 the revs are halfway up from 2000 to 8000,
        // which gives 5000; at 2.0 they have dropped by 2400 to 5600.
        car->pit.fFakeRevTime = now + 2.3f - c.x;
        car->pPhysics->fRpm = 1000.0f;
        AICarSetFakeRPM(car);
        EXPECT_NEAR(car->pPhysics->fRpm, c.rpm, 1.0f) << c.x;
    }
    // Never below the current speed, never above 8000.
    car->pit.fFakeRevTime = now + 2.3f - 2.0f;
    // Two seconds in, the curve gives 5600. The current 9000 is higher and wins, and the upper
    // limit then cuts it to 8000.
    car->pPhysics->fRpm = 9000.0f;
    AICarSetFakeRPM(car);
    EXPECT_EQ(car->pPhysics->fRpm, 8000.0f);
    // Past the end: nothing changes.
    car->pit.fFakeRevTime = now - 0.5f;
    car->pPhysics->fRpm = 3000.0f;
    AICarSetFakeRPM(car);
    EXPECT_EQ(car->pPhysics->fRpm, 3000.0f);
    aitest::End();
}

} // namespace
