// The arcade driving model: each tick a physics-driven car's motion state
// follows its controls and its ground support, its heading turns by a rate,
// its momentum changes by fixed amounts, and a probe under it finds the
// ground it eases its orientation to. The car is never moved here: the
// physics world's step that follows moves the body.
#include "cars/carphysics.h"

#include "Maths.h"
#include "Matrix.h"
#include "cars/car.h"
#include "cars/carmodifymomentum.h"
#include "cars/carphysparams.h"
#include "entities/gameentity.h"
#include "gametime/gametime.h"
#include "physics/PhysRep.h"
#include "physics/PhysicsManager.h"
#include "race/EventManager.h"
#include "racemon/racemon.h"
#include "sound/nsndfx.h"
#include "tallypoints/tallypoints.h"
#include "track/ptrack.h"

#include <cmath>

namespace {

constexpr f32 kSlideSteer = 0.3f;    // steering above which a slide can begin
constexpr f32 kSlideSpeed = 1.222f;  // about 50 mph, feet per tick
constexpr f32 kSlideInSteer = 0.09f; // steering that counts the slide-in down
constexpr f32 kSlideEndSteer = 0.7f; // steering below which a slide ends
constexpr u8 kSlideTicks = 20;       // slide-in delay and slide-out blend
constexpr u8 kUnsupportedTicks = 20; // ticks without support before INAIR
constexpr u8 kLandAnimationTicks = 40;
// Integer angles divide a full turn into 2^24 units, so a quarter turn is 4194304.
constexpr f32 kAngleUnitsPerTurn = 16777216.0f;
constexpr f32 kTwoPi = 6.2831855f;
constexpr u32 kReverseDelayMs = 250;
constexpr f32 kTinySq = 1e-12f;       // squared length below which a vector has no direction
constexpr f32 kProbeRise = 1.0f;
// The probe starts 1 foot above the car, so this reaches 9 feet below its position. The longer
// reach lets an unsupported car still find the ground far beneath it.
constexpr f32 kProbeSupported = 10.0f;
constexpr f32 kProbeUnsupported = 300.0f;
constexpr s32 kMaxShadowWeight = 16;
constexpr u32 kPropertyInShadow = 0x20;

Vec3_t Add(const Vec3_t& a, const Vec3_t& b) {
    return Vec3_t{a.vx + b.vx, a.vy + b.vy, a.vz + b.vz};
}
Vec3_t Scale(const Vec3_t& a, f32 k) {
    return Vec3_t{a.vx * k, a.vy * k, a.vz * k};
}
f32 Dot(const Vec3_t& a, const Vec3_t& b) {
    return Vec3DotProduct(&a, &b);
}
f32 Length(const Vec3_t& a) {
    return Vec3Magnitude(&a);
}
// A zero vector has no direction; MomentumDriving and MomentumSpinout check the length before they
// rely on this.
Vec3_t Normalized(const Vec3_t& a) {
    Vec3_t out;
    Vec3Normalize(&out, &a);
    return out;
}

// A float to s32: NaN gives 0, out of range saturates.
s32 ToS32(f32 v) {
    if (v != v) return 0;
    if (v >= 2147483648.0f) return 0x7FFFFFFF;
    // Built from two terms because 2147483648 doesn't fit a signed 32-bit literal.
    if (v < -2147483648.0f) return s32(-0x7FFFFFFF - 1);
    return s32(v);
}

// A car without an entity has no representation: unsupported, not dead.
PhysRep* RepOf(Car_t* car) {
    return car->pEntity ? car->pEntity->GetPhysRep() : nullptr;
}
bool IsSupported(PhysRep* rep) {
    return rep && rep->IsSupported();
}
bool IsDead(Car_t* car) {
    return car->pEntity && car->pEntity->IsDead();
}

bool IsLocalHuman(const Car_t* car) {
    const s8 id = car->db.playerId;
    return id != -1 && id != -2 && id < 4 && car->db.owner == CAR_OWNER_LOCAL;
}
bool IsPlayerCar(const Car_t* car) {
    return car->db.control == CAR_CONTROL_PLAYER;
}

AICarStateE RaceState(const Car_t* car) {
    return _RMO_pCars ? _RMO_pCars[car->carIndex].CurrentState : AI_STATE_INVALID;
}

const PhysConst_t& ConstantsOf(const Car_t* car) {
    // The object's type picks the entry, so the pace car gets its mass from its own constants.
    return Physics_Constants[car->pPhysObj->type];
}

// Top forward speed with the slingshot's raise and a freeze or lightning.
f32 EffectiveMaxForward(const Car_t* car, const CarPhysicsParameters& p) {
    // A factor of 1 means no effect. Freeze takes precedence over lightning and the two don't
    // multiply. With a top of 3.0, a boost raise of 0.9 and a freeze of 0.5, the result is 3.9 *
    // 0.5 = 1.95.
    f32 f = 1.0f;
    if (car->pItems->fZoneFreezeEffect != 1.0f)
        f = car->pItems->fZoneFreezeEffect;
    else if (car->pItems->fLightningBoltEffect != 1.0f)
        f = car->pItems->fLightningBoltEffect;
    return (p.mMaxForward + car->pZoneInfo->mSlingshotMaxForwardModifier) * f;
}

// The 8 world corners of the car's box from its orientation and position.
void RefreshBox(Car_t* car) {
    const PhysObj_t* o = car->pPhysObj;
    const PhysConst_t& k = ConstantsOf(car);
    // Rows are four floats apart and the translation comes from ObjPositionCopy, not from the
    // matrix. The box goes stale whenever the orientation changes, so Steer and Probe both refresh
    // it.
    const f32* m = o->OrientPos.m;
    for (s32 i = 0; i < 8; i++) {
        const Vec4_t& c = k.oobbLocal[i];
        Vec4_t& w = car->pPhysBB->oobbWorld[i];
        w.vx = m[0] * c.vx + m[1] * c.vy + m[2] * c.vz + o->ObjPositionCopy.vx;
        w.vy = m[4] * c.vx + m[5] * c.vy + m[6] * c.vz + o->ObjPositionCopy.vy;
        w.vz = m[8] * c.vx + m[9] * c.vy + m[10] * c.vz + o->ObjPositionCopy.vz;
    }
}

// ---------------------------------------------------------------- motion states

struct Tick {
    Car_t* car;
    CarPhysics_t* phys;
    PhysObj_t* obj;
    PhysRep* rep;
    u32 nowMs;
    f32 nowS;
    f32 fwdMom; // forward momentum at the start of the tick
};

// The old state is passed in because one handler can call this more than once per tick. The last
// call wins, while the recorded previous state remains the one the tick began in.
void GoTo(CarPhysics_t* phys, MotionState to, MotionState from) {
    phys->mMotionState = to;
    phys->mPreviousMotionState = from;
}

void UnsupportedCheck(const Tick& t, MotionState from) {
    CarPhysics_t* phys = t.phys;
    if (IsSupported(t.rep)) {
        phys->mUnsupportedTimer = 0;
        return;
    }
    phys->mUnsupportedTimer = u8(phys->mUnsupportedTimer + 1);
    // The count must exceed 20, so the 21st unsupported tick in a row makes the car airborne.
    // Short hops over bumps reset it and leave the state alone.
    if (phys->mUnsupportedTimer > kUnsupportedTicks) {
        GoTo(phys, INAIR, from);
        // StateInAir uses the same counter for the time in the air, so it has to start from 0.
        phys->mUnsupportedTimer = 0;
    }
}

// The handlers that use this call it last, so a spin or flip overrides whatever they chose, INAIR
// included. StateInAir does not call it, so a car hit in the air waits until it has landed.
void SpinCheck(const Tick& t, MotionState from) {
    if (t.phys->mIsSpinning || t.phys->mIsFlipping) GoTo(t.phys, SPINOUT, from);
}

void StartPowerslide(const Tick& t, MotionState from) {
    // Steering of exactly 0 counts as left.
    t.phys->mSlideDirection = t.phys->steering > 0.0f ? MOTION_RIGHT : MOTION_LEFT;
    GoTo(t.phys, POWERSLIDING, from);
    // MomentumPowersliding and the powerslide awards measure the slide from this time.
    t.phys->mPowerslideTimer = t.nowS;
}

// Looks for the start of a slide, then for lost support, then for a spin. Both ways into a slide
// need a player's car, so an AI car leaves this state through the last two checks alone.
void StateNormal(const Tick& t) {
    Car_t* car = t.car;
    CarPhysics_t* phys = t.phys;
    const f32 steer = std::fabs(phys->steering);
    const bool slide =
        (steer > kSlideSteer && t.fwdMom > 0.0f && Length(Xyz(t.obj->linear_velocity)) > kSlideSpeed) ||
        car->pItems->bOilSlickEffect;
    if (slide) {
        if (car->pInput->powerSlide && IsPlayerCar(car)) {
            StartPowerslide(t, NORMAL);
            const Vec3_t where = Xyz(t.obj->ObjPositionCopy);
            // Without the button the slide waits for the countdown. Ordinary steering has already
            // passed 0.3 here, so the lower limit matters for a car on an oil slick.
            NSndFXPlayPositionalOneShot(NSndFXSoundE(17), &where);
        } else if (steer > kSlideInSteer && IsPlayerCar(car)) {
            phys->mSlideInTimer = u8(phys->mSlideInTimer - 1);
            if (phys->mSlideInTimer == 0) GoTo(phys, SLIDING, NORMAL);
        }
    } else {
        // One tick without the conditions restores the full delay, so the 20 ticks must be
        // consecutive.
        phys->mSlideInTimer = kSlideTicks;
    }
    UnsupportedCheck(t, NORMAL);
    SpinCheck(t, NORMAL);
}

void StatePowersliding(const Tick& t) {
    Car_t* car = t.car;
    CarPhysics_t* phys = t.phys;
    // The slide lasts while the button is held and the car keeps at least the speed that a slide
    // needs to begin.
    if (!(car->pInput->powerSlide && IsPlayerCar(car) && Length(Xyz(t.obj->linear_velocity)) >= kSlideSpeed))
        GoTo(phys, NORMAL, POWERSLIDING);
    // Refreshed on each tick of the slide, so that when it ends MomentumDriving has the last slide
    // direction and a full 20-tick recovery to blend over.
    phys->mSlideOutTimer = kSlideTicks;
    phys->mSlideVector = Xyz(t.obj->linear_momentum);
    if (t.fwdMom <= 0.0f) GoTo(phys, NORMAL, POWERSLIDING);
    UnsupportedCheck(t, POWERSLIDING);
    // The previous state equals POWERSLIDING when a transition above has just left the slide. The
    // charge is then given up, unless the car merely took off and may land still sliding.
    if (phys->mPreviousMotionState == POWERSLIDING && phys->mMotionState != INAIR)
        ZoneManager::DechargeSlingshot(car, ZoneManager::SLINGSHOT_CHARGE_POWERSLIDE, -1);
    SpinCheck(t, POWERSLIDING);
}

void StateSliding(const Tick& t) {
    CarPhysics_t* phys = t.phys;
    phys->mSlideInTimer = kSlideTicks;
    phys->mSlideOutTimer = kSlideTicks;
    // Ending needs steering below 0.7 although 0.3 was enough to begin, so the slide holds only
    // under strong steering.
    if (std::fabs(phys->steering) < kSlideEndSteer)
        GoTo(phys, NORMAL, SLIDING);
    else if (t.car->pInput->powerSlide)
        StartPowerslide(t, SLIDING);
    // Kept for the recovery in MomentumDriving, as in a powerslide.
    phys->mSlideVector = Xyz(t.obj->linear_momentum);
    if (t.fwdMom <= 0.0f) GoTo(phys, NORMAL, SLIDING);
    UnsupportedCheck(t, SLIDING);
    SpinCheck(t, SLIDING);
}

void StateInAir(const Tick& t) {
    Car_t* car = t.car;
    CarPhysics_t* phys = t.phys;
    phys->mUnsupportedTimer = u8(phys->mUnsupportedTimer + 1);
    // The flag allows one award per flight and is set again on landing.
    if (phys->mUnsupportedTimer >= TallyPoints::GetTimer(TallyPoints::TALLY_POINT_AIRBORN) &&
        car->pTallyPoints->bAirbornValid) {
        TallyPoints::Award(car, TallyPoints::TALLY_POINT_AIRBORN);
        car->pTallyPoints->bAirbornValid = 0;
    }
    if (!IsSupported(t.rep)) return;
    // Landing resumes the state from before take-off, so a slide can carry on across a jump.
    phys->mMotionState = phys->mPreviousMotionState;
    phys->mPreviousMotionState = INAIR;
    // The count began after the 20 ticks of grace, so the landing animation needs more than 40
    // further ticks in the air.
    if (phys->mUnsupportedTimer > kLandAnimationTicks) {
        phys->mbDoLandAnimation = 1;
        // The AI resumes from the lateral place of its current line.
        if (SurfaceTypeIsRacingSurface(phys->mSurfaceType) && car->ai.pCurLine) {
            car->ai.randLineOffset.fBase = car->ai.pCurLine->inOut;
            car->ai.randLineOffset.fCurrent = car->ai.pCurLine->inOut;
        }
    }
    phys->mUnsupportedTimer = 0;
    car->pTallyPoints->bAirbornValid = 1;
}

void StateSpinout(const Tick& t) {
    Car_t* car = t.car;
    CarPhysics_t* phys = t.phys;
    // A free pass ends a spin or flip at once, so the car can leave this state on the same tick.
    if (car->pItems->bFreePassPowerup) {
        phys->mIsSpinning = 0;
        phys->mIsFlipping = 0;
    }
    const f32 speed = Length(Xyz(t.obj->linear_momentum)) * ConstantsOf(car).inv_mass;
    if (phys->mIsSpinning || phys->mIsFlipping) return;
    // A local human regains control as soon as the timers run out. Other cars must also have
    // slowed to 0.3 feet per tick, about 18 feet per second, which MomentumSpinout brings about.
    if (IsLocalHuman(car) || speed <= kSlideSteer) GoTo(phys, NORMAL, SPINOUT);
}

void RunStateMachine(const Tick& t) {
    CarPhysics_t* phys = t.phys;
    // Expired timers are cleared before the handlers run, so StateSpinout can react on the same
    // tick. At the exact end time the flag still holds.
    if (phys->mSpinoutDoneTime < t.nowMs) phys->mIsSpinning = 0;
    if (phys->mFlipDoneTime < t.nowMs) phys->mIsFlipping = 0;
    switch (phys->mMotionState) {
    case NORMAL:
        StateNormal(t);
        break;
    case POWERSLIDING:
        StatePowersliding(t);
        break;
    case SLIDING:
        StateSliding(t);
        break;
    case INAIR:
        StateInAir(t);
        break;
    case SPINOUT:
        StateSpinout(t);
        break;
    // Other states, SMASHING among them, have no handler and stay until something else changes
    // them.
    default:
        break;
    }
}

// ---------------------------------------------------------------- steering

// Turns the heading by the tick's steering; leftLimit and rightLimit come
// back as the widest slide directions in the turned car's frame.
void Steer(const Tick& t, const CarPhysicsParameters& p, f32 fAcc, f32 fBrake, Vec3_t* leftLimit,
           Vec3_t* rightLimit) {
    Car_t* car = t.car;
    CarPhysics_t* phys = t.phys;
    PhysObj_t* obj = t.obj;
    f32 s = phys->steering;
    const bool right = phys->mSlideDirection == MOTION_RIGHT;
    if (car->pItems->bOilSlickEffect) {
        // On oil the car keeps turning towards the slide side by at least half lock, whatever the
        // driver does.
        s = right ? std::fmax(s, 0.5f) : std::fmin(s, -0.5f);
    } else if (phys->mMotionState == POWERSLIDING) {
        // Steering against the slide weakens the turn but can't reverse it. In a right slide, -0.8
        // becomes 0.2, 0.3 becomes 0.5 and 0.9 stays 0.9.
        if (s < 0.0f && right)
            s = 0.2f;
        else if (s > 0.0f && !right)
            s = -0.2f;
        else
            s = right ? std::fmax(s, 0.5f) : std::fmin(s, -0.5f);
    }
    // From here s is in degrees and no longer a control position.
    s *= p.mTurnRate;
    if (car->pItems->fZoneFreezeEffect != 1.0f) s *= car->pItems->fZoneFreezeEffect;

    // Sharper at low speed, fading to the plain rate between 0.3 and 0.5 of top.
    const f32 maxF = EffectiveMaxForward(car, p);
    const f32 v = Length(Xyz(obj->linear_momentum)) * ConstantsOf(car).inv_mass;
    // With a top speed of 3.0, the turn is doubled below 0.9 and plain from 1.5 up. At 1.2, a =
    // 0.3 / 0.6 = 0.5 and the factor is 1.5.
    if (v < 0.3f * maxF) {
        s *= 2.0f;
    } else if (v < 0.5f * maxF) {
        const f32 a = (v - 0.3f * maxF) / ((0.5f - 0.3f) * maxF);
        s *= 2.0f * (1.0f - a) + a;
    }

    // Reversing mirrors the steering.
    const f32 fs = phys->forwardSpeed;
    // A car at rest has no travel direction, so the pedals decide: throttle keeps the steering as
    // it is, brake mirrors it ready for reversing.
    if (!(fs > -1e-7f && fAcc >= 0.1f)) {
        if (fs < 0.0f || (fs >= 0.0f && fs < 1e-7f && fBrake >= 0.1f)) s = -s;
    }

    // The car's own forward axis is +y. Turning it by plus and minus the tolerance gives the
    // limits in the car's frame, and the rotation further down brings them into the world.
    const Vec3_t source = {0.0f, 1.0f, 0.0f};
    Vec3RotateZYX(leftLimit, &source, p.mSlideTolerance, 0, 0);
    Vec3RotateZYX(rightLimit, &source, -p.mSlideTolerance, 0, 0);

    // A positive s (degrees) turns right, that is clockwise about up.
    const s32 angleAmount = -ToS32(kAngleUnitsPerTurn * s / 360.0f);
    const Vec3_t up = Xyz(obj->UpDirCopy);
    // The shared matrix stack serves as scratch space. The result is copied out before the pop,
    // which leaves the stack as it was found.
    MatPushUnit();
    MatRotAxis(&up, angleAmount);
    const Mat_t r = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
    MatPop();
    // Written to a copy because each new element needs the old values of all three rows. The
    // translation column is carried over untouched.
    Mat_t turned = obj->OrientPos;
    for (s32 row = 0; row < 3; row++)
        for (s32 col = 0; col < 3; col++)
            turned.m[4 * row + col] = r.m[4 * row] * obj->OrientPos.m[col] +
                                      r.m[4 * row + 1] * obj->OrientPos.m[4 + col] +
                                      r.m[4 * row + 2] * obj->OrientPos.m[8 + col];
    Orient3_t angles;
    MatGetRotFromMatrixZYX(&angles, &turned);
    Vec3RotateZYX(leftLimit, leftLimit, angles.vz, angles.vy, angles.vx);
    Vec3RotateZYX(rightLimit, rightLimit, angles.vz, angles.vy, angles.vx);
    PhysSetOrientation(obj, &angles);
    RefreshBox(car);
}

// ---------------------------------------------------------------- momentum

void MomentumSpinout(const Tick& t, const CarPhysicsParameters& p, f32 ticks) {
    PhysObj_t* obj = t.obj;
    const CarModifyMomentum_t& bump = t.phys->mModList[MOMENTUM_MODIFIER_BUMP];
    Vec3_t mom = Xyz(obj->linear_momentum);
    // A bump takes the place of the slowing for as long as it lasts.
    if (bump.bActive) {
        SetXyz(obj->linear_momentum, Add(mom, Xyz(bump.vCurAppliedChange)));
        return;
    }
    const PhysConst_t& k = ConstantsOf(t.car);
    const f32 v = Length(mom) * k.inv_mass;
    // Slowed whichever way the spin has turned it: a car sliding tail first
    // would otherwise keep its speed and never come out of the spin.
    if (f64(v) > 0.001) {
        // Limited to the current speed, so the car comes to rest and isn't pushed backwards.
        const f32 dv = std::fmin(v, p.mSlowdown * ticks);
        SetXyz(obj->linear_momentum, Add(mom, Scale(Normalized(mom), -dv * k.mass)));
    }
}

// Aligns the travel with the heading, then changes the speed by throttle, brake or coasting.
// Speeds are per tick, and a factor of mass turns each change into momentum.
void MomentumDriving(const Tick& t, const CarPhysicsParameters& p, f32 ticks, const Vec3_t& newFwd, f32 fAcc,
                     f32 fBrake) {
    Car_t* car = t.car;
    CarPhysics_t* phys = t.phys;
    PhysObj_t* obj = t.obj;
    const PhysConst_t& k = ConstantsOf(car);
    const CarModifyMomentum_t& bump = phys->mModList[MOMENTUM_MODIFIER_BUMP];
    Vec3_t mom = Xyz(obj->linear_momentum);
    f32 fwdMom = t.fwdMom;
    // During a bump the momentum is left unaligned, or the sideways push would be removed again at
    // once.
    if (!bump.bActive) {
        if (phys->mMotionState == NORMAL && phys->mSlideOutTimer != 0) {
            // Recovery after a slide: travel blends from the slide to the heading.
            // A slide that ended at rest has no direction of its own, and a
            // blend half-way between opposite directions has none either: the
            // heading stands in for both rather than a NaN.
            if (Dot(phys->mSlideVector, phys->mSlideVector) > kTinySq)
                Vec3Normalize(&phys->mSlideVector, &phys->mSlideVector);
            else
                phys->mSlideVector = newFwd;
            // This is the weight of the heading. A timer of 20 gives 0, 10 gives 0.5 and 1 gives
            // 0.95, after which the plain branch follows the heading fully.
            const f32 blend = 0.05f * f32(kSlideTicks - phys->mSlideOutTimer);
            Vec3_t dir;
            Vec3Lerp(&dir, &newFwd, &phys->mSlideVector, blend);
            dir = Dot(dir, dir) > kTinySq ? Normalized(dir) : newFwd;
            // Keeps the part of the momentum along the blended direction and drops the sideways
            // rest.
            mom = Scale(dir, Dot(dir, mom));
            phys->mSlideOutTimer = u8(phys->mSlideOutTimer - 1);
        } else {
            // The dot product keeps its sign, so a reversing car goes on backwards along the new
            // heading.
            fwdMom = Dot(newFwd, mom);
            mom = Scale(newFwd, fwdMom);
        }
    }
    f32 v = Length(mom) * k.inv_mass;
    // A length has no sign, so reverse travel is marked here; the brake and coasting branches
    // below depend on it.
    if (fwdMom < 0.0f) v = -v;
    if (bump.bActive) {
        SetXyz(obj->linear_momentum, Add(mom, Xyz(bump.vCurAppliedChange)));
        return;
    }
    f32 maxF = EffectiveMaxForward(car, p);
    // The team's behaviour factor changes the top speed of cars not under local player control,
    // and is left out while they boost.
    if (RaceState(car) != AI_STATE_LOCAL_PLAYER_CONTROL && !CarIsBoosting(car))
        maxF *= car->pTeamInfo->fBehaviorMultiplier;
    const u32 nowMs = t.nowMs;
    if (fAcc > 0.0f && v < maxF) {
        // The gain is cut to what is missing: at 2.95 with a top of 3.0 and 0.1 available, 0.05 is
        // added.
        const f32 dv = std::fmin(
            maxF - v, (p.mMaxAcceleration + car->pZoneInfo->mSlingshotMaxAccelerationModifier) * ticks);
        mom = Add(mom, Scale(newFwd, dv * k.mass));
    } else if (fAcc > 0.0f) {
        const f32 dv = std::fmin(v, p.mSlowdown * ticks);
        mom = Add(mom, Scale(newFwd, -(dv * k.mass)));
    } else if (fBrake > 0.0f && v > 0.3f) {
        const f32 dv = std::fmin(v, p.mMaxBrake * ticks);
        mom = Add(mom, Scale(newFwd, -(dv * k.mass)));
        // Pushed ahead on each tick of real braking, so reversing can't start until 250 ms after
        // the speed has fallen to 0.3 or less.
        car->pInput->uReverseTimer = nowMs + kReverseDelayMs;
    } else if (fBrake > 0.0f && v > -p.mMaxReverse) {
        if (car->pInput->uReverseTimer > nowMs)
            mom = Vec3_t{0.0f, 0.0f, 0.0f}; // held until the brake has rested
        else
            mom = Add(mom, Scale(newFwd, -0.05f * k.mass));
    } else if (v > 0.5f) {
        const f32 dv = std::fmin(v, p.mSlowdown * ticks);
        mom = Add(mom, Scale(newFwd, -(dv * k.mass)));
    } else if (v <= -0.5f && fBrake == 0.0f) {
        const f32 vr = std::fmax(v, -p.mMaxReverse);
        // Both values are negative and the one nearer zero is taken. With v = -2 and a slowdown of
        // 0.02, dv is -0.02, and subtracting it pushes the car forward by 0.02.
        const f32 dv = std::fmax(vr, -p.mSlowdown * ticks);
        mom = Add(mom, Scale(newFwd, -dv * k.mass));
    }
    SetXyz(obj->linear_momentum, mom);
}

void MomentumPowersliding(const Tick& t, const CarPhysicsParameters& p, f32 ticks, const Vec3_t& newFwd,
                          f32 fAcc) {
    Car_t* car = t.car;
    PhysObj_t* obj = t.obj;
    const PhysConst_t& k = ConstantsOf(car);
    Vec3_t mom = Xyz(obj->linear_momentum);
    const f32 v = Length(mom) * k.inv_mass;
    const f32 maxF = EffectiveMaxForward(car, p);
    // The first second of a powerslide earns no charge.
    if (t.nowS - t.phys->mPowerslideTimer >= 1.0f)
        ZoneManager::ChargeSlingshot(car, ZoneManager::SLINGSHOT_CHARGE_POWERSLIDE, s32(ticks));
    if (fAcc > 0.0f && v < maxF) {
        const f32 acc = p.mMaxAcceleration + car->pZoneInfo->mSlingshotMaxAccelerationModifier;
        // The first push, along the nose, bends the travel towards the heading. The second, along
        // the resulting travel, adds speed limited by the gap to the top speed as it was before
        // the first.
        mom = Add(mom, Scale(newFwd, acc * ticks * k.mass));
        const f32 dv = std::fmin(maxF - v, acc * ticks);
        mom = Add(mom, Scale(Normalized(mom), dv * k.mass));
        // Without throttle, or at top speed, the momentum is left as it was.
        SetXyz(obj->linear_momentum, mom);
    }
}

// ---------------------------------------------------------------- ground

// Finds the ground under the car, keeps its plane and surface, and eases the
// orientation 5 % of the way to lie on it.
void Probe(const Tick& t) {
    Car_t* car = t.car;
    CarPhysics_t* phys = t.phys;
    PhysObj_t* obj = t.obj;
    Vec3_t start = Xyz(obj->ObjPositionCopy);
    // Raised so that ground level with the car's position still lies on the line.
    start.vz += kProbeRise;
    Vec3_t end = start;
    end.vz -= IsSupported(t.rep) ? kProbeSupported : kProbeUnsupported;
    LineQueryResult hit;
    // The car's own body is excluded, otherwise the line could hit the car itself.
    qk::physics::Assembly* self = t.rep ? t.rep->mPhysRep : nullptr;
    const u32 exclusions = self ? 1 : 0;
    if (!PhysicsManager::GetInstance()->LineQuery(&start, &end, &hit, exclusions, self ? &self : nullptr, 1,
                                                  0, 0)) {
        // With no ground found, both surfaces become invalid, so no pad or road effect carries on.
        // The last plane, the shadow weight and the orientation stay as they were.
        phys->mPrevSurfaceType = SURFACE_TYPE_INVALID;
        phys->mSurfaceType = SURFACE_TYPE_INVALID;
        return;
    }
    // The plane is stored so that normal · point + w = 0. Flat ground at height 5 gives (0, 0, 1,
    // -5).
    car->surfPlane = Vec4_t{hit.mNormal.vx, hit.mNormal.vy, hit.mNormal.vz, -Dot(hit.mNormal, hit.mPosition)};
    // Shifted once per tick, so the two differ on the one tick after a change, which the boost
    // feedback and the surface particles rely on.
    phys->mPrevSurfaceType = phys->mSurfaceType;
    phys->mSurfaceType = SurfaceTypeFromSurfaceId(hit.mSurfaceId);
    // Moves one step per tick between 0 and 16, so the shadow fades in and out and doesn't flicker
    // at an edge.
    phys->mShadowWeight += SurfacePropertiesFromSurfaceId(hit.mSurfaceId) == kPropertyInShadow ? 1 : -1;
    if (phys->mShadowWeight < 0) phys->mShadowWeight = 0;
    if (phys->mShadowWeight > kMaxShadowWeight) phys->mShadowWeight = kMaxShadowWeight;

    const Vec3_t f = Xyz(obj->ForwardDirCopy);
    const Vec3_t n = hit.mNormal;
    Vec3_t lateral, fwd;
    // Forward is rebuilt at right angles to the ground normal while keeping its heading. On flat
    // ground, forward (0, 1, 0) and normal (0, 0, 1) give lateral (1, 0, 0) and forward (0, 1, 0)
    // again.
    Vec3CrossProduct(&lateral, &f, &n);
    lateral = Normalized(lateral);
    Vec3CrossProduct(&fwd, &n, &lateral);
    fwd = Normalized(fwd);
    Mat_t m = obj->OrientPos;
    const Vec3_t cols[3] = {lateral, fwd, n};
    // The matrix columns are the lateral, forward and up axes; the copied translation is kept.
    for (s32 c = 0; c < 3; c++) {
        m.m[c] = cols[c].vx;
        m.m[4 + c] = cols[c].vy;
        m.m[8 + c] = cols[c].vz;
    }
    PhyMatOrthoNormalize(&m);
    Orient3_t target, eased;
    MatGetRotFromMatrixZYX(&target, &m);
    // The weight belongs to the first orientation, so the car takes 5 % of the ground's and keeps
    // 95 % of its own on each tick, which smooths slope changes.
    Orient3Lerp(&eased, &target, &obj->ang, 0.05f);
    PhysSetOrientation(obj, &eased);
    RefreshBox(car);
}

void DeriveVelocities(Car_t* car) {
    PhysObj_t* obj = car->pPhysObj;
    // Must come first, because the velocity read below is derived here from the momentum.
    ComputeAuxVariables_Generic(obj);
    const Vec3_t v = Xyz(obj->linear_velocity);
    // The two speeds differ in unit and sign: forwardSpeed is signed and per second, speed is an
    // unsigned length per tick.
    car->pPhysics->forwardSpeed = 60.0f * GameTime_fTimeScale * Dot(Xyz(obj->ForwardDirCopy), v);
    car->pPhysics->speed = GameTime_fTimeScale * Length(v);
}

bool TimedCollection(void) {
    const EventManager* events = EventManager::sEventManagerInstance;
    if (!events) return false;
    return events->mEventType == EVENTTYPE_TIMEDCOLLECTION ||
           events->mEventType == EVENTTYPE_TIMEDCOLLECTION_REVERSE;
}

} // namespace

// Shared with ground placement and the per-tick update.
void CarPhysDeriveVelocities(Car_t* pCar) {
    DeriveVelocities(pCar);
}
void CarPhysRefreshBox(Car_t* pCar) {
    RefreshBox(pCar);
}

// One tick of driving, in a fixed order: modifiers, motion state, steering, slide limit, momentum,
// then the ground probe and derived speeds. Each step reads what the earlier ones wrote.
void _UpdatePhysics(Car_t* pCar, u32 ticks, CarPhysicsParameters& carPhysicsParams) {
    CarPhysics_t* phys = pCar->pPhysics;
    PhysObj_t* obj = pCar->pPhysObj;
    const CarPhysicsParameters& p = carPhysicsParams;
    const f32 fTicks = f32(ticks);
    Tick t = {pCar, phys, obj, RepOf(pCar), CarPhysNowMs(), 0.0f, 0.0f};
    t.nowS = f32(t.nowMs) * 0.001f;

    // Runs before the pedals are read, because a holding boost overwrites both of them.
    _DoMomentumModification(pCar, fTicks / GAMETICKS_PER_SECOND_FLOAT);
    const f32 fAcc = phys->acceleration;
    const f32 fBrake = phys->braking;

    Vec3_t leftLimit = {0.0f, 0.0f, 0.0f}, rightLimit = {0.0f, 0.0f, 0.0f};
    // Taken before steering, so the state handlers judge forward travel by the heading the car
    // arrived with.
    t.fwdMom = Dot(Normalized(Xyz(obj->ForwardDirCopy)), Xyz(obj->linear_momentum));

    // Remembers the last segment on which the car stood on something other than a death surface.
    // Segment indices are lowered by one here, with 0 as the floor.
    if (phys->mSurfaceType != SURFACE_TYPE_DEATH && IsSupported(t.rep) && pCar->ai.pCurLine) {
        const s32 seg = s32(pCar->ai.pCurLine->locId.segId.uSegIndex) - 1;
        phys->mLastTrackSeg = seg < 0 ? 0 : seg;
    }

    const bool dead = IsDead(pCar);
    if (!dead) RunStateMachine(t);

    // The ally-zone charge drains while the car has no zone target, except in the timed collection
    // events.
    if (!TimedCollection() && !pCar->pZoneInfo->pTarget)
        ZoneManager::DechargeSlingshot(pCar, ZoneManager::SLINGSHOT_CHARGE_ALLY_ZONE, s32(ticks));

    // A boost pad boosts afresh on every tick spent on it.
    if (phys->mSurfaceType == SURFACE_TYPE_BOOST && phys->mMotionState != INAIR) CarDoBoost(pCar, 0, 0);

    if (phys->mMotionState != INAIR && !dead) {
        // Read after the state machine, so a slide or spin that began on this tick already uses
        // its own momentum rule.
        const MotionState state = phys->mMotionState;
        const Vec3_t vel = Xyz(obj->linear_velocity);
        // A resting car must not turn on the spot. The limit is on the squared speed, so it means
        // 0.1 feet per tick. Throttle, or a brake that is about to reverse the car, lets it steer.
        const bool still = Dot(vel, vel) <= 0.01f && fAcc <= 0.0f &&
                           !(fBrake > 0.0f && pCar->pInput->uReverseTimer <= t.nowMs);
        if (state != SMASHING && state != SPINOUT && !still)
            Steer(t, p, fAcc, fBrake, &leftLimit, &rightLimit);

        // Read again because Steer has just changed the orientation.
        const Vec3_t newFwd = Normalized(Xyz(obj->ForwardDirCopy));
        const Vec3_t mom = Xyz(obj->linear_momentum);
        const f32 momLen = Length(mom);
        f32 drift = 0.0f;
        if (momLen > 0.01f) {
            f32 c = Dot(newFwd, mom) / (Length(newFwd) * momLen);
            c = std::fmin(1.0f, std::fmax(-1.0f, c)); // rounding never makes a NaN
            drift = std::acos(c);
            // acos gives no side. Momentum leaning towards the lateral axis, the car's right, is
            // made negative, so positive drift means travel to the left of the nose.
            if (Dot(mom, Xyz(obj->LateralDirCopy)) > 0.0f) drift = -drift;
        }
        if (state == SLIDING || state == POWERSLIDING) {
            // Without steering this tick the limits are zero and so is the result.
            const f32 tol = kTwoPi * f32(p.mSlideTolerance) / kAngleUnitsPerTurn;
            // The travel is turned back to the edge of the allowed angle with its size kept. A
            // tolerance of 2796203 units is a sixth of a turn, about 1.047 radians.
            if (drift > tol)
                SetXyz(obj->linear_momentum, Scale(leftLimit, momLen));
            else if (drift < -tol)
                SetXyz(obj->linear_momentum, Scale(rightLimit, momLen));
        }
        switch (state) {
        case SPINOUT:
            MomentumSpinout(t, p, fTicks);
            break;
        case NORMAL:
        case SLIDING:
            MomentumDriving(t, p, fTicks, newFwd, fAcc, fBrake);
            break;
        case POWERSLIDING:
            MomentumPowersliding(t, p, fTicks, newFwd, fAcc);
            break;
        default:
            break;
        }
    }

    // Runs for airborne and dead cars too, so their surface and orientation keep following the
    // ground below.
    Probe(t);
    // Comes last so that the speeds match the momentum and orientation this tick has settled on.
    DeriveVelocities(pCar);
}

void InitCarPhysics(Car_t* pCar) {
    CarPhysics_t* phys = pCar->pPhysics;
    phys->forwardSpeed = 0.0f;
    phys->speed = 0.0f;
    phys->fRpm = 0.0f;
    phys->fDiffSplit = 0.5f;
    phys->fDraftBias = 0.5f;
    phys->fDraftLevel = 0.0f;
    phys->iOverRevCnt = 0;
    // -1 stands for no car, since 0 is a valid index.
    phys->iDraftCarIndex = -1;
    phys->gear = 1;
    phys->uTracLoss = 0;
    phys->uShiftGear = 0;
    phys->uFlipOverTime = 0;
    phys->steering = 0.0f;
    phys->acceleration = 0.0f;
    phys->braking = 0.0f;
    phys->fWheelSpeedClamp = 0.0f;
    phys->uBumpDraftCount = 0;
    phys->iShiftCounter = 0;
    phys->m_uVehicleType = 3;
    phys->m_uAirOffSpoiler = 0;
    phys->bKeepUpright = 1;
    phys->mMotionState = NORMAL;
    phys->mPreviousMotionState = NORMAL;
    phys->mLastTrackSeg = 0;

    CarPlayerInfo_t* player = pCar->pPlayerInfo;
    player->isWrongWay = 0;
    player->finished = 0;
    player->repairCar = 0;
    player->showRepairMsg = 0;
    player->pCarGrindingWith = nullptr;
    player->fGrindStartTime = -1.0f;
    player->bTimedOut = 0;

    // The pace car has constants of its own, filled with the same values.
    if (pCar->pInfo->carType == CARTYPE_PACE) pCar->pPhysObj->type = 1;
    InitPhysicsObject_Generic(pCar->pPhysObj, 43.0f, 13.12336f, 6.56168f, 3.28084f);
    InitBoundingBox_Generic(pCar->pPhysObj, 13.12336f, 6.56168f, 3.28084f);

    // Until the first probe the car counts as standing on road.
    phys->mSurfaceType = SURFACE_TYPE_ROAD;
    CarModifyMomentumReset(pCar);
    phys->mUnsupportedTimer = 0;
    // Zero means no slide to recover from, so MomentumDriving follows the heading at once and
    // doesn't blend from an old slide vector.
    phys->mSlideOutTimer = 0;
}
