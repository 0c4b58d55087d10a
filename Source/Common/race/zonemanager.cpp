// Zones and slingshot: which team-mate's zone each car is in (with
// hysteresis), the slingshot charge every source fills and drains, the zone
// tally awards, and the tether drawn between team-mates.
#include "race/zonemanager.h"

#include <cmath>

#include "cars/car.h"
#include "entities/gameentity.h"
#include "interface/HEGameEvents.h"
#include "interface/HUDManager.h"
#include "race/EventManager.h"
#include "race/pregreen.h"
#include "racemon/racemon.h"
#include "sound/nsndfx.h"
#include "track/ptrack.h"

// Turns the spacing and race order of team-mates into a settled zone target for each car, then
// uses that target to pick the slingshot charge source and to decide which tethers to draw. The
// working state sits in the cars' pZoneInfo and pTallyPoints, so it is shared with whatever else
// reads those structs. CreateInstance comes first, then Init once team roles are assigned.
// UpdateTargets writes pTarget and UpdateBoost reads it, so a boost update run first works on the
// previous target. The tally timers and the tether's look use a fresh ZoneDepth instead. The
// static update entry points do nothing while no instance exists.
ZoneManager* ZoneManager::spaInstance = nullptr;

namespace {

constexpr f32 kZoneDistanceFeet = 65.6168f;
// Stored per relation by Init, but ZoneDepth decides on distance and race order alone.
constexpr f32 kZoneAngleDegrees = 90.0f;
constexpr f32 kPityDistanceFeet = 100.0f;
constexpr f32 kTicksPerSecond = 60.0f;
const NSndFXSoundE kSoundSlingshotCharged = NSndFXSoundE(30);

TeamManager* Teams() {
    return TeamManager::GetInstance();
}

// A null other car gives false, so callers can pass a missing target or drafter directly. The
// relation is read from car's own row, and the table can hold a link in one direction only.
bool IsAlly(const Car_t* car, const Car_t* other) {
    return other &&
           Teams()->GetRelationship(s32(car->carIndex), s32(other->carIndex)) == TEAM_RELATION_ALLIES;
}

// Both tests matter: the owner check excludes cars with a player id that are not driven here, and
// the id range comes before playerId is used as a HUD index in OnTargetChanged.
bool IsLocalPlayer(const Car_t* car) {
    return car->db.playerId >= PLAYER_ID_ONE && car->db.playerId <= PLAYER_ID_FOUR &&
           car->db.owner == CAR_OWNER_LOCAL;
}

// Bounds every racer loop below to 0..GAME_MAX_RACERS, whatever count the game reports.
s32 Racers() {
    const s32 n = GameGetNumRacers();
    return n < 0 ? 0 : n > GAME_MAX_RACERS ? GAME_MAX_RACERS : n;
}

f32 RaceDistance(Car_t* car) {
    return PtkGetCarRaceDistanceTravelled(car);
}

// Straight-line distance in three dimensions, ignoring the fourth component. It differs from
// RaceDistance, which measures progress and tells who is ahead.
f32 Distance(const Car_t* a, const Car_t* b) {
    const Vec4_t& pa = a->pPhysObj->ObjPositionCopy;
    const Vec4_t& pb = b->pPhysObj->ObjPositionCopy;
    const Vec3_t va{pa.vx, pa.vy, pa.vz}, vb{pb.vx, pb.vy, pb.vz};
    return Vec3Distance(&va, &vb);
}

// The first racer that has the car as its zone target; null when none.
Car_t* FirstInZoneOf(const Car_t* car) {
    const s32 n = Racers();
    for (s32 i = 0; i < n; i++)
        if (cars[i].pZoneInfo->pTarget == car) return &cars[i];
    return nullptr;
}

// The team-mate runs more than 100 feet ahead of a supporting car.
bool FarBehindTeammate(Car_t* car) {
    if (car->pTeamInfo->eBehavior != AI_BEHAVIOR_SLAVE) return false;
    Car_t* mate = Teams()->GetTeammate(car);
    return mate && RaceDistance(mate) - RaceDistance(car) > kPityDistanceFeet;
}

// Gates UpdateTargets only. In other configurations the targets stay as Init left them, null, so
// UpdateBoost can still charge from grinding or pity but not from a zone.
bool ConfigurationHasZones(PlayerConfiguration config) {
    switch (config) {
    case PC_FULLFIELD:
    case PC_1_PLAYER_1_AI:
    case PC_2_PLAYER_2_AI:
    case PC_3_PLAYER_3_AI:
    case PC_3_PLAYER_1_AI:
    case PC_4_PLAYER_4_AI:
    case PC_4_PLAYER_2_AI:
        return true;
    default:
        return false;
    }
}

// Seconds per whole charge: from the slowest time at the lowest attribute to
// the quickest at the highest for a local player, a fixed time for others.
// With a team-mate the attribute is a sum above the maximum, so the fraction
// is clamped to keep the time between the two ends.
f32 ChargeTime(Car_t* car, f32 attribute, f32 quickest, f32 slowest, f32 ai) {
    if (!IsLocalPlayer(car)) return ai;
    const f32 lo = GetMinimumDriverAttributeValue(car), hi = GetMaximumDriverAttributeValue(car);
    // Linear blend. With a range of 0 to 10, an attribute of 2.5, quickest 4 and slowest 8, f is
    // 0.25 and the result is 4 * 0.25 + 8 * 0.75 = 7 seconds. The two limits must differ, as their
    // difference is the divisor.
    f32 f = (attribute - lo) / (hi - lo);
    f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
    return quickest * f + slowest * (1.0f - f);
}

} // namespace

// ---------------------------------------------------------------- instance

void ZoneManager::CreateInstance() {
    // Pair with DestroyInstance: a second call replaces the pointer without freeing the earlier
    // object.
    spaInstance = new ZoneManager;
}

void ZoneManager::DestroyInstance() {
    delete spaInstance;
    // The null pointer is what turns the static update functions into no-ops afterwards.
    spaInstance = nullptr;
}

ZoneManager* ZoneManager::GetInstance() {
    return spaInstance;
}

// Needs the team roles already set, because the starting charge depends on eBehavior: a car not
// yet marked as a player's would start full.
void ZoneManager::Init() {
    const s32 n = Racers();
    for (s32 i = 0; i < n; i++) {
        CarZoneInfo_t* z = cars[i].pZoneInfo;
        z->pTarget = nullptr;
        z->iInZoneTimer = 0;
        z->fSlingshotChargeFromZone = 0.0f;
        z->mSlingshotMaxForwardModifier = 0.0f;
        z->mSlingshotMaxAccelerationModifier = 0.0f;
        // Computer cars start full.
        if (cars[i].pTeamInfo->eBehavior != AI_BEHAVIOR_PLAYER)
            z->fSlingshotChargeFromZone = kMaxSlingshotCharge;
    }
    // The same zone for every difficulty.
    for (s32 r = TEAM_RELATION_NEUTRAL; r <= TEAM_RELATION_ALLIES; r++) {
        // The loop covers the three relations between different cars. SELF gets no zone size here,
        // and INVALID is -1, which is no valid index into these arrays.
        m_fZoneDistance[r] = kZoneDistanceFeet;
        m_fZoneAngle[r] = kZoneAngleDegrees;
    }
    m_bShouldDraw = 1;
    mCurrentAnimFrame = 0;
}

void ZoneManager::Shutdown() {}

// ---------------------------------------------------------------- zone queries

f32 ZoneManager::GetZoneDistance(TeamRelation_t relation) {
    return m_fZoneDistance[relation];
}

f32 ZoneManager::ZoneDepth(const Car_t* a, const Car_t* b) {
    const TeamRelation_t rel = Teams()->GetRelationship(s32(a->carIndex), s32(b->carIndex));
    if (rel != TEAM_RELATION_ALLIES) return 0.0f;
    const f32 d = Distance(a, b);
    if (d > m_fZoneDistance[TEAM_RELATION_ALLIES]) return 0.0f;
    // Written as a negated less-than so that level cars are rejected as well as a leading one.
    if (!(RaceDistance(const_cast<Car_t*>(a)) < RaceDistance(const_cast<Car_t*>(b)))) return 0.0f;
    const f32 depth = d / m_fZoneDistance[rel];
    return depth > 0.0f ? depth : 0.0f;
}

// The momentary test, without the delay that pTarget carries; a null b gives false.
u8 ZoneManager::IsCarAInCarBZone(const Car_t* a, const Car_t* b) {
    return b && ZoneDepth(a, b) > 0.0f;
}

// Looks at settled targets, and takes the relation from car's side toward the follower.
// UpdateTargets assigns only team-mates, so a relation other than ALLIES finds nothing among the
// targets it sets.
u8 ZoneManager::CarHasSomeoneInTheirZoneWithRelationship(Car_t* car, TeamRelation_t relation) {
    const s32 n = Racers();
    for (s32 i = 0; i < n; i++)
        if (cars[i].pZoneInfo->pTarget == car && Teams()->GetRelationship(s32(car->carIndex), i) == relation)
            return 1;
    return 0;
}

u8 ZoneManager::CarIsInAZoneWithRelationship(Car_t* car, TeamRelation_t relation) {
    const Car_t* target = car->pZoneInfo->pTarget;
    return target && Teams()->GetRelationship(s32(car->carIndex), s32(target->carIndex)) == relation;
}

Car_t* ZoneManager::GetCarImInTheZoneOf(Car_t* car) {
    return car->pZoneInfo->pTarget;
}

// ---------------------------------------------------------------- zone targets

void ZoneManager::UpdateZoneTargets(u32 ticks) {
    if (spaInstance) spaInstance->UpdateTargets(s32(ticks));
}

// A car must be in its team-mate's zone for 16 ticks before the zone counts,
// and out of it as long as the counter holds before it stops counting.
void ZoneManager::UpdateTargets(s32 ticks) {
    const BaseEvent* event = EventManager::CurrentEvent();
    // With no current event the full field is assumed, which has zones. The early return leaves
    // timers and targets untouched rather than clearing them.
    if (!ConfigurationHasZones(event ? event->mCurrentPlayerConfiguration : PC_FULLFIELD)) return;
    const s32 n = Racers();
    for (s32 i = 0; i < n; i++) {
        Car_t* c = &cars[i];
        CarZoneInfo_t* z = c->pZoneInfo;
        Car_t* oldTarget = z->pTarget;
        Car_t* mate = Teams()->GetTeammate(c);
        Car_t* newTarget = mate && IsCarAInCarBZone(c, mate) ? mate : nullptr;
        // Kept apart from pTarget so the tether can appear while the timer is still filling.
        z->pNewTarget = newTarget;
        // The timer rises while the momentary result agrees with the held target, or while a first
        // target is being gained, and falls otherwise. At 2 ticks per update, entering takes 8
        // updates to reach 16 and set pTarget; leaving takes 8 more to reach 0 and clear it. A
        // brief gap only lowers the count, and returning raises it again.
        if ((oldTarget && newTarget == oldTarget) || (!oldTarget && newTarget))
            z->iInZoneTimer += ticks;
        else
            z->iInZoneTimer -= ticks;
        bool change = false;
        if (z->iInZoneTimer <= 0) {
            z->iInZoneTimer = 0;
            // A car that held nothing also ends up here on each update outside a zone, and must
            // not count as a change.
            change = oldTarget != nullptr;
        } else if (z->iInZoneTimer >= kZoneTimerTicks) {
            z->iInZoneTimer = kZoneTimerTicks;
            // Between the two limits change stays false, so the old target remains in force. At
            // the top, a car already holding this target needs no new event.
            change = oldTarget != newTarget;
        }
        if (!change) continue;
        // Stored before OnTargetChanged so that anything the events trigger already sees the new
        // target.
        z->pTarget = newTarget;
        if (oldTarget != newTarget) OnTargetChanged(c, oldTarget, newTarget);
    }
}

// Expects old and new to differ. Entering is tested first, so a switch straight from one ally to
// another would send only the enter event. Both cars' entities are told, but the HUD event goes
// only to the player whose car entered, not to the one being followed.
void ZoneManager::OnTargetChanged(Car_t* car, Car_t* oldTarget, Car_t* newTarget) {
    if (IsAlly(car, newTarget)) {
        if (IsLocalPlayer(car)) {
            if (HEGameEvents* hud = HUDManager::GetInstance()->mGameEvents[car->db.playerId])
                hud->TriggerEvent(PlayerIdE(car->db.playerId), HUD_GAME_EVENT_ZONE,
                                  car->pPhysObj->ObjPositionCopy);
        }
        const CarEntity::CarEntityEvent e = {CarEntity::ENTER_TEAMMATE_ZONE, CarEntity::DIRECTION_NONE};
        if (car->pEntity) car->pEntity->TriggerEvent(e);
        if (newTarget->pEntity) newTarget->pEntity->TriggerEvent(e);
    } else if (IsAlly(car, oldTarget)) {
        const CarEntity::CarEntityEvent e = {CarEntity::EXIT_TEAMMATE_ZONE, CarEntity::DIRECTION_NONE};
        if (car->pEntity) car->pEntity->TriggerEvent(e);
        if (oldTarget->pEntity) oldTarget->pEntity->TriggerEvent(e);
    }
}

// ---------------------------------------------------------------- slingshot

void ZoneManager::UpdateSlingshotBoost(u32 ticks) {
    if (spaInstance) spaInstance->UpdateBoost(s32(ticks));
}

// Each car charges from the first source that applies to it.
void ZoneManager::UpdateBoost(s32 ticks) {
    const s32 n = Racers();
    for (s32 i = 0; i < n; i++) {
        Car_t* c = &cars[i];
        Car_t* target = c->pZoneInfo->pTarget;
        Car_t* drafter = nullptr;
        // The order of the branches is the priority, and one source at most is charged per update.
        // A grinding car therefore gains nothing extra from the zone it is also in.
        if (c->pPlayerInfo->pCarGrindingWith) {
            ChargeSlingshot(c, SLINGSHOT_CHARGE_GRINDING, ticks);
        } else if (IsAlly(c, target)) {
            // The settled target outlives the momentary zone, so the car may have passed its mate
            // by now. It then gets nothing this update, as the branch is already taken and the
            // aero push below is not tried.
            if (RaceDistance(target) - RaceDistance(c) >= 0.0f)
                ChargeSlingshot(c, SLINGSHOT_CHARGE_ALLY_ZONE, ticks);
        } else if ((drafter = FirstInZoneOf(c)) != nullptr && IsAlly(c, drafter)) {
            // Rewards the car in front: the drafter is an ally whose settled target is this car.
            ChargeSlingshot(c, SLINGSHOT_CHARGE_AERO_PUSH, ticks);
        } else if (c->pTeamInfo->eBehavior == AI_BEHAVIOR_SLAVE) {
            if (FarBehindTeammate(c)) ChargeSlingshot(c, SLINGSHOT_CHARGE_PITY, ticks);
        }
    }
}

f32 ZoneManager::GetMaxSlingshotCharge() {
    return kMaxSlingshotCharge;
}

void ZoneManager::ChargeSlingshot(Car_t* car, SlingshotChargeType type, s32 ticks) {
    f32& charge = car->pZoneInfo->fSlingshotChargeFromZone;
    // Whole charges held before the addition, compared below to detect a newly completed one.
    const s32 whole = s32(charge);
    const f32 seconds = f32(ticks) / kTicksPerSecond;
    switch (type) {
    case SLINGSHOT_CHARGE_POWERSLIDE:
        // The Min fields are passed as the quickest time and the Max fields as the slowest. At 60
        // ticks and a charge time of 4 seconds, this adds 0.25.
        charge +=
            seconds / ChargeTime(car, CarGetPowerslideAttribute(car), m_fSlingshotChargeTimePowerslideMin,
                                 m_fSlingshotChargeTimePowerslideMax, m_fSlingshotChargeTimePowerslideAI);
        break;
    case SLINGSHOT_CHARGE_ALLY_ZONE:
        charge +=
            seconds / ChargeTime(car, CarGetDraftAttribute(car), m_fSlingshotChargeTimeInAllyZoneMin,
                                 m_fSlingshotChargeTimeInAllyZoneMax, m_fSlingshotChargeTimeInAllyZoneAI);
        break;
    case SLINGSHOT_CHARGE_GRINDING:
        charge += seconds / ChargeTime(car, CarGetGrindingAttribute(car), m_fSlingshotChargeTimeGrindingMin,
                                       m_fSlingshotChargeTimeGrindingMax, m_fSlingshotChargeTimeGrindingAI);
        break;
    case SLINGSHOT_CHARGE_PITY:
        charge += seconds * (1.0f / m_fSlingshotChargeTimePity);
        break;
    case SLINGSHOT_CHARGE_AERO_PUSH:
        charge += seconds * (1.0f / m_fSlingshotChargeTimeAeroPush);
        break;
    case SLINGSHOT_CHARGE_FUEL_CAN:
        // This and the next two sources are one-off gifts: the amount is fixed and ticks is
        // ignored, so the caller must call once per occurrence.
        charge += m_fSlingshotChargePerFuelCan;
        break;
    case SLINGSHOT_CHARGE_REV:
        charge += m_fSlingshotChargePerRev;
        break;
    case SLINGSHOT_CHARGE_SLINGSHOT:
        charge += m_fSlingshotChargeSlingshot;
        break;
    case SLINGSHOT_CHARGE_BOOSTING:
        break;
    }
    // Going from 0.99 to 1.01 plays the sound, while 1.01 to 1.03 does not. One call plays it once
    // at most, even if it completes several charges.
    if (IsLocalPlayer(car) && s32(charge) > whole) NSndFXPlayOneShot(kSoundSlingshotCharged);
    if (charge > kMaxSlingshotCharge) charge = kMaxSlingshotCharge;
}

// Nothing while the boost power-up runs. A boost takes a whole charge; the
// natural loss only ever takes the fraction.
void ZoneManager::DechargeSlingshot(Car_t* car, SlingshotChargeType type, s32 ticks) {
    if (car->pItems->bBoostPowerup) return;
    f32& charge = car->pZoneInfo->fSlingshotChargeFromZone;
    if (type == SLINGSHOT_CHARGE_BOOSTING) {
        // The amount does not scale with ticks, so it depends on how often this is called.
        charge -= 1.0f / m_fSlingshotDechargeTimeWhenBoosting;
    } else if (type == SLINGSHOT_CHARGE_ALLY_ZONE) {
        const Car_t* mate = Teams()->GetTeammate(car);
        const MotionState motion = car->pPhysics->mMotionState;
        // Any one of these stops the loss: far behind the mate, an ally drafting this car,
        // grinding, the green countdown not done, a player's car as team-mate, or a powerslide. A
        // car airborne straight out of a slide counts as still sliding.
        const bool keep = FarBehindTeammate(car) || IsAlly(car, FirstInZoneOf(car)) ||
                          car->pPlayerInfo->pCarGrindingWith != nullptr ||
                          ePreGreenCountdownState != PREGREEN_COUNTDOWN_DONE ||
                          (mate && mate->pTeamInfo->eBehavior == AI_BEHAVIOR_PLAYER) ||
                          motion == POWERSLIDING ||
                          (motion == INAIR && car->pPhysics->mPreviousMotionState == POWERSLIDING);
        if (!keep) {
            const f32 loss = (f32(ticks) / kTicksPerSecond) / m_fSlingshotDechargeTimeNaturally;
            const f32 whole = std::floor(charge);
            // With a loss of 0.003, a charge of 1.002 stops at 1 instead of dropping to 0.999,
            // which would cost the completed charge. At exactly 1 the fraction is 0, so it stays
            // there on later calls.
            if (charge - whole < loss)
                charge = whole;
            else
                charge -= loss;
        }
    }
    if (charge < 0.0f) charge = 0.0f;
}

// A supporting AI car always counts as charged.
bool ZoneManager::IsSlingshotCharged(Car_t* car) {
    if (car->pTeamInfo->eBehavior == AI_BEHAVIOR_SLAVE) return true;
    return car->pZoneInfo->fSlingshotChargeFromZone >= 1.0f;
}

// Drops the fraction, so 1.99 is level 1. It reads the real charge even for a supporting car,
// which can be level 0 while IsSlingshotCharged returns true.
s32 ZoneManager::GetSlingshotChargeLevel(Car_t* car) {
    return s32(car->pZoneInfo->fSlingshotChargeFromZone);
}

// ---------------------------------------------------------------- tally awards

void ZoneManager::UpdateTallyPoints(u32 ticks) {
    if (spaInstance) spaInstance->UpdateTally(s32(ticks));
}

namespace {

// One direction of zone stealing: the thief in the victim's zone and behind
// it on the lap gathers ticks, and past the award's timer both are awarded.
bool Steal(ZoneManager* zones, Car_t* thief, Car_t* victim, s32 ticks) {
    if (!zones->IsCarAInCarBZone(thief, victim)) return false;
    if (!(RMOGetLapPctComplete(s32(thief->carIndex)) < RMOGetLapPctComplete(s32(victim->carIndex))))
        return false;
    // The count belongs to the thief, not to the pair, so it carries over between victims. The
    // award needs it to exceed the timer, not just reach it.
    s32& counter = thief->pTallyPoints->iRivalZoneSteal;
    counter += ticks;
    if (counter > TallyPoints::GetTimer(TallyPoints::TALLY_POINT_RIVAL_STEAL)) {
        counter = 0;
        TallyPoints::Award(thief, TallyPoints::TALLY_POINT_RIVAL_STEAL);
        TallyPoints::Award(victim, TallyPoints::TALLY_POINT_RIVAL_IS_STEALING);
    }
    return true;
}

// The rival's car by driver id among the team manager's cars; car 0 or none
// counts as no car.
Car_t* RivalCar(s32 driverId) {
    const s32 n = Teams()->mNumCars;
    for (s32 i = 0; i < n && i < CAR_MAX_CARS; i++)
        if (cars[i].pInfo && cars[i].pInfo->driverId == driverId) return i == 0 ? nullptr : &cars[i];
    return nullptr;
}

} // namespace

void ZoneManager::UpdateTally(s32 ticks) {
    s32 rivalId = -1, rivalMateId = -1;
    GameManagerGetRivals(rivalId, rivalMateId);
    Car_t* rival = RivalCar(rivalId);
    Car_t* rivalMate = RivalCar(rivalMateId);
    bool rivalStealing = false, mateStealing = false;
    const s32 n = Racers();
    for (s32 i = 0; i < n; i++) {
        Car_t* c = &cars[i];
        CarPoints_t* points = c->pTallyPoints;
        Car_t* mate = Teams()->GetTeammate(c);
        if (mate && IsCarAInCarBZone(c, mate)) {
            // The value -1 marks the award as already given for this stay. Only leaving the zone,
            // or having no team-mate, sets the timer back to 0 and allows another.
            if (points->iInTheZoneTimer != -1) {
                points->iInTheZoneTimer += ticks;
                if (points->iInTheZoneTimer > TallyPoints::GetTimer(TallyPoints::TALLY_POINT_TEAMMATE_ZONE)) {
                    TallyPoints::Award(c, TallyPoints::TALLY_POINT_TEAMMATE_ZONE);
                    points->iInTheZoneTimer = -1;
                }
            }
        } else {
            points->iInTheZoneTimer = 0;
        }
        bool stealing = false;
        if (rival && c != rival) {
            stealing = Steal(this, c, rival, ticks);
            // The flag stops further calls once one has succeeded, so the rival's single counter
            // advances at most once per update however many cars it follows.
            if (!rivalStealing) rivalStealing = Steal(this, rival, c, ticks);
        }
        if (rivalMate && c != rivalMate) {
            if (!stealing) stealing = Steal(this, c, rivalMate, ticks);
            if (!mateStealing) mateStealing = Steal(this, rivalMate, c, ticks);
        }
        if (!stealing) points->iRivalZoneSteal = 0;
    }
    if (rival && !rivalStealing) rival->pTallyPoints->iRivalZoneSteal = 0;
    if (rivalMate && !mateStealing) rivalMate->pTallyPoints->iRivalZoneSteal = 0;
}

// ---------------------------------------------------------------- tethers

void ZoneManager::DrawZoneInfoForPlayer(s32) {
    // Returns before RenderBegin, so begin and end stay paired. The player argument is unnamed
    // because the same tethers are drawn for whichever view asks.
    if (!m_bShouldDraw) return;
    m_rend.RenderBegin();
    const s32 n = Racers();
    for (s32 i = 0; i < n; i++) {
        Car_t* c = &cars[i];
        Car_t* mate = Teams()->GetTeammate(c);
        // Draws a pair once, from the car with the lower index, which also makes that car's team
        // colour the one used.
        if (!mate || mate->carIndex <= c->carIndex) continue;
        const CarZoneInfo_t* zc = c->pZoneInfo;
        const CarZoneInfo_t* zm = mate->pZoneInfo;
        if (zc->pTarget == mate || zc->pNewTarget == mate || zm->pTarget == c || zm->pNewTarget == c)
            DrawZoneTetherForTeam(c, mate);
    }
    m_rend.RenderEnd();
}

void ZoneManager::DrawZoneTetherForTeam(Car_t* a, Car_t* b) {
    const s32 timer = a->pZoneInfo->iInZoneTimer > b->pZoneInfo->iInZoneTimer ? a->pZoneInfo->iInZoneTimer
                                                                              : b->pZoneInfo->iInZoneTimer;
    // One sixteenth per tick: a timer of 8 gives 0.5, and the full 16 gives 1. The larger of the
    // two timers is used because normally only the car behind is counting.
    const f32 complete = f32(timer) * 0.0625f;
    const f32 ab = ZoneDepth(a, b), ba = ZoneDepth(b, a);
    // Grows with the gap, so the result moves from the Min settings when close to the Max settings
    // at the zone's edge. It is 0 while a held target is already out of range, which falls back to
    // the Min look.
    const f32 s = ab > ba ? ab : ba;
    const f32 width = sZoneTetherMaxWidth * s + sZoneTetherMinWidth * (1.0f - s);
    const f32 alpha = (sZoneTetherMaxAlpha * s + sZoneTetherMinAlpha * (1.0f - s)) * 0.5f;
    const s32 period =
        s32(f32(sZoneTetherColorScaleMaxPeriod) * s + f32(sZoneTetherColorScaleMinPeriod) * (1.0f - s));
    // A period that truncates to 0 would make the modulo a division by zero. With period 30, frame
    // 45 gives a phase of 0.5, where the sine is about 0 and the pulse sits at its average.
    const f32 phase = period > 0 ? f32(mCurrentAnimFrame % period) / f32(period) : 0.0f;
    const f32 pulse =
        sZoneTetherColorScaleAverage + sZoneTetherColorScaleAmplitude * std::sin(2.0f * 3.14159265f * phase);
    const Color& col = a->pTeamInfo->teamColor;
    // Blends between white at pulse 0 and the pure team colour at pulse 1. A red of 227 is about
    // 0.89, so a pulse of 0.5 gives about 0.945.
    const f32 red = pulse * (f32(col.mRed) / 255.0f) + (1.0f - pulse);
    const f32 green = pulse * (f32(col.mGreen) / 255.0f) + (1.0f - pulse);
    const f32 blue = pulse * (f32(col.mBlue) / 255.0f) + (1.0f - pulse);
    m_rend.DrawZoneTether(a, b, width, red, green, blue, alpha, complete, mCurrentAnimFrame);
    m_rend.DrawZoneIndicator(a, sZoneIndicatorSize, red, green, blue, alpha, mCurrentAnimFrame);
    m_rend.DrawZoneIndicator(b, sZoneIndicatorSize, red, green, blue, alpha, mCurrentAnimFrame);
}
