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
#include "gametime/gametime.h"
#include "items/item.h"
#include "items/itemmanager.h"
#include "items/itemobjects/itemobjects.h"
#include "mathbasic/random.h"
#include "race/teammanager.h"

f32 _AIO_fMaxThrottle = 1.0f;

namespace {

constexpr u32 AI_ITEM_USE_HESITATE_MIN[3] = {4000, 3000, 1000};
constexpr u32 AI_ITEM_USE_HESITATE_MAX[3] = {30000, 25000, 10000};
constexpr u32 AI_ITEM_USE_HESITATE_RANGE[3] = {AI_ITEM_USE_HESITATE_MAX[0] - AI_ITEM_USE_HESITATE_MIN[0],
                                               AI_ITEM_USE_HESITATE_MAX[1] - AI_ITEM_USE_HESITATE_MIN[1],
                                               AI_ITEM_USE_HESITATE_MAX[2] - AI_ITEM_USE_HESITATE_MIN[2]};
constexpr f32 AD_SLOWDOWN_MULTIPLIER[3] = {0.85f, 0.88f, 0.9f};
constexpr f32 kPi = 3.1415927f;
constexpr s32 kQuarterTurn = 0x400000;
constexpr s8 kReverseGear = 5;

EQEventType_e _AIObs_aEventList[1] = {RACEEVENT_DRIVER_CONTROL};

} // namespace

// ---------------------------------------------------------------- items

// A held item is used after a hesitation drawn when the car first holds it,
// shorter the higher the difficulty. While the advertisement effect holds
// the car, its team multiplier shrinks at every call.
void AICarProcessItems(Car_t* car) {
    const s32 k = GameGetDifficultySetting();
    if (k < 0 || k > 2 || !car->pItems) return;
    if (car->pItems->held) {
        const u32 now = gameData.uGameMilliseconds;
        u32& timer = car->ai.uAICarItemTimer;
        if (timer == 0) {
            timer = now + AI_ITEM_USE_HESITATE_MIN[k] + Rand32(s32(AI_ITEM_USE_HESITATE_RANGE[k]));
        } else if (timer < now) {
            AICarUseItems(car);
            timer = 0;
        }
    }
    if (car->pItems->bAdsActiveEffect && car->pTeamInfo)
        car->pTeamInfo->fBehaviorMultiplier *= AD_SLOWDOWN_MULTIPLIER[k];
}

// Weapons go forward unless the team-mate is ahead, behind the car when it
// is; the leader shoots nothing forward, the last car leaves nothing behind.
// A shockwave waits for a car that is neither the user nor an ally; any
// other item is used at once. A car without a team-mate keeps its item.
void AICarUseItems(Car_t* car) {
    if (AICarState(car) == AI_STATE_POSTRACE || !car->pItems || !car->pItems->held) return;
    TeamManager* teams = TeamManager::GetInstance();
    const Car_t* mate = teams ? teams->GetTeammate(car) : nullptr;
    if (!mate) return;
    const s32 i = AICarIndex(car);
    const s32 p = RMOGetRacePosition(i), q = RMOGetRacePosition(AICarIndex(mate));
    const bool shoot = q >= p && p != 0;
    const bool leave = q < p && p != GameGetNumRacers() - 1;
    switch (car->pItems->held->GetItemType()) {
    case ITEM_TYPE_BOOMSTICK:
    case ITEM_TYPE_BOTTLEROCKET:
        if (shoot)
            ItemManager::ShootItem(car);
        else if (leave)
            ItemManager::LeaveItem(car);
        break;
    case ITEM_TYPE_OILSLICK:
        if (leave)
            ItemManager::LeaveItem(car);
        else
            ItemManager::ShootItem(car);
        break;
    case ITEM_TYPE_SHOCKWAVE:
        for (s32 j = 0; j < GameGetNumRacers() && j < CAR_MAX_CARS; j++) {
            const TeamRelation_t r = teams->GetRelationship(j, i);
            if (r == TEAM_RELATION_SELF || r == TEAM_RELATION_ALLIES) continue;
            if (ItemShockwave::CarIsInShockwaveRadius(car, &cars[j])) {
                ItemManager::LeaveItem(car);
                break;
            }
        }
        break;
    default:
        ItemManager::LeaveItem(car);
        break;
    }
}

// ---------------------------------------------------------------- output

// Full lock beyond 0.1 rad of heading error, proportional inside it. The
// error is read from the aim's lateral side alone, which cannot tell an aim
// dead astern from one dead ahead: a car driving forwards whose aim lies
// behind it (one pinned nose-first against a wall across its line, aiming
// at the line beside it) would steer straight on into the wall, so such a
// car turns at full lock towards the aim's side. Reversing towards an aim
// behind keeps the proportional steering.
void AIOutputSteering(Car_t* car) {
    const Vec4_t& p = car->pPhysObj->ObjPositionCopy;
    const Vec4_t& l = car->pPhysObj->LateralDirCopy;
    const Vec4_t& f = car->pPhysObj->ForwardDirCopy;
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
        if (car->ai.targetSpeed > 0.0f && dx * f.vx + dy * f.vy < 0.0f) steer = c < 0.0f ? -1.0f : 1.0f;
    }
    f32& s = car->pPhysics->steering;
    s = steer < -0.1f ? -1.0f : steer > 0.1f ? 1.0f : steer;
    if (AIIsLocalHuman(car) && car->pInput) car->pInput->wheel = s;
}

// The driving model holds, then reverses, a braked car slower than 0.3 ft
// a tick (18 ft/s).
constexpr f32 kBrakeHoldsBelow = 18.0f;

// The throttle is all or nothing, so a positive target speed means full
// throttle; but a car on the bumper of a slower car and faster than the
// traffic cap brakes (only lifts off where a brake would hold it), or it
// would push that car along: one held nose-in against a wall, or spun out
// beside it, could never turn away or come out of the spin, and neither
// stuck test trips while the group keeps moving.
void AIOutput(Car_t* car) {
    if (car->ai.moModel == AI_MOTION_SPLINE || !car->pPhysics || !car->pPhysObj || !car->pInput) return;
    car->pInput->throttle = 0.0f;
    car->pInput->brake = 0.0f;
    f32 s = car->ai.targetSpeed;
    bool capped = false;
    if (s > car->ai.maxRacingSpeedToAvoidBackending) {
        bool onBumper = false;
        car->ai.maxRacingSpeedToAvoidBackending = _AIMMaxRacingSpeedToAvoid(car, &onBumper);
        capped = onBumper && car->ai.maxRacingSpeedToAvoidBackending < s;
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
    } else if (capped && ph->forwardSpeed > s) {
        ph->acceleration = 0.0f;
        ph->braking = ph->forwardSpeed > kBrakeHoldsBelow ? 1.0f : 0.0f;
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
