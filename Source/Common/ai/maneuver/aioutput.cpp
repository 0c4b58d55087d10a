// The AI's output and its listener: the AI's wishes (target speed, aim
// point) become the car's pedals, gear and steering each tick; the
// advertisement slow-down while an item's effect lasts; and the observer
// that notices an AI driver starting to lose control.
#include <cmath>

#include "Maths.h"
#include "ai/aiprivate.h"
#include "ai/maneuver/aimprivate.h"
#include "ai/maneuver/aiobserver.h"
#include "cars/carphysics.h"
#include "gamemanager/GameManager.h"
#include "items/itemmanager.h"
#include "race/teammanager.h"

f32 _AIO_fMaxThrottle = 1.0f;

namespace {

constexpr f32 AD_SLOWDOWN_MULTIPLIER[3] = {0.85f, 0.88f, 0.9f};
constexpr f32 kPi = 3.1415927f;
constexpr s32 kQuarterTurn = 0x400000;
constexpr s8 kReverseGear = 5;

EQEventType_e _AIObs_aEventList[1] = {RACEEVENT_DRIVER_CONTROL};

} // namespace

// ---------------------------------------------------------------- items

// While the advertisement effect holds the car, its team multiplier shrinks
// at every call.
void AICarProcessItems(Car_t* car) {
    const s32 k = GameGetDifficultySetting();
    if (k < 0 || k > 2 || !car->pItems || !car->pTeamInfo) return;
    if (car->pItems->bAdsActiveEffect) car->pTeamInfo->fBehaviorMultiplier *= AD_SLOWDOWN_MULTIPLIER[k];
}

// ---------------------------------------------------------------- output

// Full lock beyond 0.1 rad of heading error, proportional inside it.
void AIOutputSteering(Car_t* car) {
    const Vec4_t& p = car->pPhysObj->ObjPositionCopy;
    const Vec4_t& l = car->pPhysObj->LateralDirCopy;
    f32 dx = car->ai.aimPoint.vx - p.vx, dy = car->ai.aimPoint.vy - p.vy;
    const f32 len = std::sqrt(dx * dx + dy * dy);
    f32 steer = 0.0f;
    if (len > 0.0f && std::isfinite(len)) {
        dx /= len;
        dy /= len;
        const f32 c = std::fmax(-1.0f, std::fmin(1.0f, dx * l.vx + dy * l.vy));
        const s32 ang = (MathArcCos(c) - kQuarterTurn) & 0xFFFFFF;
        f32 a = f32(ang) * (2.0f * kPi / 16777216.0f);
        if (a > kPi) a -= 2.0f * kPi;
        a = std::fmax(-1.0f, std::fmin(1.0f, a));
        steer = -a;
    }
    f32& s = car->pPhysics->steering;
    s = steer < -0.1f ? -1.0f : steer > 0.1f ? 1.0f : steer;
    if (AIIsLocalHuman(car) && car->pInput) car->pInput->wheel = s;
}

void AIOutput(Car_t* car) {
    if (car->ai.moModel == AI_MOTION_SPLINE || !car->pPhysics || !car->pPhysObj || !car->pInput) return;
    car->pInput->throttle = 0.0f;
    car->pInput->brake = 0.0f;
    f32 s = car->ai.targetSpeed;
    if (s > car->ai.maxRacingSpeedToAvoidBackending) {
        car->ai.maxRacingSpeedToAvoidBackending = AIMMaxRacingSpeedToAvoid(car);
        s = std::fmin(s, car->ai.maxRacingSpeedToAvoidBackending);
    }
    AIOutputSteering(car);
    CarPhysics_t* ph = car->pPhysics;
    if (s < 0.0f) {
        car->pInput->gear = kReverseGear;
        ph->gear = kReverseGear;
    } else if (ph->gear == kReverseGear || ph->gear == 0) {
        car->pInput->gear = 1;
        ph->gear = 1;
    }
    if (s < 0.0f) {
        ph->braking = 1.0f;
        ph->acceleration = 0.0f;
    } else if (s == 0.0f) {
        ph->braking = 0.0f;
        ph->acceleration = 0.0f;
    } else {
        ph->braking = 0.0f;
        ph->acceleration = ph->gear == 0 ? 0.0f : _AIO_fMaxThrottle;
    }
}

// ---------------------------------------------------------------- observer

AIEventObserverC* AIEventObserverC::s_pInstance = nullptr;

AIEventObserverC::AIEventObserverC() : CEventObserver(_AIObs_aEventList, 1) {}

AIEventObserverC::~AIEventObserverC() {
    s_pInstance = nullptr;
}

// An AI car racing that starts to lose control is regaining it from now.
void AIEventObserverC::Notify(_TorvikEvent_t* event) {
    if (!event || event->type != RACEEVENT_DRIVER_CONTROL || event->size < sizeof(RaceEventDriverControl))
        return;
    const auto* e = static_cast<const RaceEventDriverControl*>(EQEventData(event));
    Car_t* car = e->pCar;
    if (car && car->db.playerId == -1 && AICarState(car) == AI_STATE_RACING &&
        e->eNewState != DRIVERCONTROL_NORMAL)
        car->ai.bRegainingControl = 1;
}
