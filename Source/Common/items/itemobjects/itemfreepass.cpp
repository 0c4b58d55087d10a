// The free pass: the car is driven along the pace line at rising speed for
// 2.5 to 5 (or 7) seconds and handed back to its driver at top speed.
#include "items/itemobjects/itemobjects.h"

#include "ai/aicar.h"
#include "cars/car.h"
#include "cars/carmodifymomentum.h"
#include "cars/carphysics.h"
#include "cars/carphysparams.h"
#include "cars/physobj.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "race/zonemanager.h"
#include "racemon/racemon.h"
#include "track/ptrack.h"

namespace {
enum : u32 { kMinMs = 2500, kMaxMsOnePlayer = 5000, kMaxMsSplit = 7000 };
enum : s32 { kSoundFreePass = 20 };
constexpr f32 kStartSpeed = 90.0f;     // feet per second
constexpr f32 kTopSpeed = 125.0f;      // feet per second, while the pass runs
constexpr f32 kSpeedStep = 1.8333334f; // feet per second, per tick

// Another racer on a free pass stands on the car's reference-line segment.
bool SegmentTaken(const Car_t* car) {
    if (!car->ai.pRefLine) return false;
    const u32 seg = car->ai.pRefLine->locId.segId.uSegIndex;
    for (s32 i = 0; i < ItemNumRacers(); i++) {
        const Car_t* other = ItemRacer(i);
        if (other == car || !other->pItems || !other->pItems->bFreePassPowerup || !other->ai.pRefLine)
            continue;
        if (other->ai.pRefLine->locId.segId.uSegIndex == seg) return true;
    }
    return false;
}
} // namespace

void ItemFreePass::Start(Car_t* car, u8) {
    const u32 now = ItemNowMs();
    pCar = car;
    car->pItems->bFreePassPowerup = 1;
    uTimerMin = now + kMinMs;
    uTimerMax = now + (GameGetNumPlayers() == 1 ? kMaxMsOnePlayer : kMaxMsSplit);
    // Two passes never share a segment: step back one segment at a time.
    // Bounded by the racers, so a teleport that did not move cannot hang.
    for (s32 tries = 0; tries < ItemManager::CARS && SegmentTaken(car); tries++) {
        const LineLocId_t& loc = car->ai.pRefLine->locId;
        const PtkAILineT type = loc.segId.lineId.eLineType;
        const u32 seg = loc.segId.uSegIndex;
        u32 back = seg - 1;
        if (seg == 0) {
            const u32 n = PtkGetNumLineSegs(type, 0);
            back = n ? n - 1 : 0;
        }
        AICarTeleportRelativeToLine(car, PTK_AILINE_PACE, 0, back, loc.fT, 0.0f, 0.0f);
    }
    AILineSetCarOnLine(car, PTK_AILINE_PACE, 0);
    car->ai.moModel = AI_MOTION_SPLINE;
    car->ai.targetSpeed = kStartSpeed;
    if (car->pZoneInfo) {
        car->pZoneInfo->mSlingshotMaxForwardModifier = 0.0f;
        car->pZoneInfo->mSlingshotMaxAccelerationModifier = 0.0f;
    }
    iInitialPlace = s8(RMOGetRacePosition(s32(car->carIndex)));
    if (car->pPhysics) {
        car->pPhysics->mPreviousMotionState = car->pPhysics->mMotionState;
        car->pPhysics->mMotionState = NORMAL;
    }
    if (car->pInput) car->pInput->powerSlide = 0;
    car->carStatusFlags &= u8(~CAR_STATUS_BOOSTING);
    CarModifyMomentumReset(car);
    ItemCarParticles(car, 1, EVENT_CARPARTICLES_CAR_FREE_PASS);
    mCarFreePassParticlesStartTime = 0.001f * f32(now);
    if (car->pPhysObj) ItemSoundAt(kSoundFreePass, car->pPhysObj->ObjPositionCopy);
}

void ItemFreePass::Process() {
    const u32 now = ItemNowMs();
    if (!pCar->pItems->bFreePassPowerup) {
        pCar->ai.moModel = AI_MOTION_PHYSICS;
        mbDone = 1;
    }
    const bool mayEnd =
        (now >= uTimerMax || RMOGetRacePosition(s32(pCar->carIndex)) == 0) && now >= uTimerMin;
    if (mayEnd) {
        // Speed up to the driving model's top speed before letting go.
        if (pCar->ai.targetSpeed < GAMETICKS_PER_SECOND_FLOAT * CarGetMaxForward()) {
            pCar->ai.targetSpeed += kSpeedStep;
            return;
        }
        pCar->pItems->bFreePassPowerup = 0;
        pCar->ai.moModel = AI_MOTION_PHYSICS;
        CarPhysicsParameters params;
        GetCarPhysicsParameters(&params, CarPhysGetSkill(), NORMAL);
        if (CarPhysics_t* ph = pCar->pPhysics) {
            ph->speed = params.mMaxForward;
            // Top speed is in feet per tick; the forward speed is per second.
            ph->forwardSpeed = params.mMaxForward * GAMETICKS_PER_SECOND_FLOAT;
            ph->acceleration = 1.0f;
        }
        ItemCarParticles(pCar, 0, EVENT_CARPARTICLES_CAR_FREE_PASS);
        mbDone = 1;
        return;
    }
    pCar->ai.targetSpeed += kSpeedStep;
    if (pCar->ai.targetSpeed > kTopSpeed) pCar->ai.targetSpeed = kTopSpeed;
    if (0.001f * f32(now) - mCarFreePassParticlesStartTime > 1.0f)
        ItemCarParticles(pCar, 0, EVENT_CARPARTICLES_CAR_FREE_PASS);
}
