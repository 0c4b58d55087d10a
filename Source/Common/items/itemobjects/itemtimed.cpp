// The items that act on cars for a time: boost, shield, invulnerability,
// off-road wheels, advertisements, lightning, zone freeze and the shockwave;
// and the factory of held items.
#include "items/itemobjects/itemobjects.h"

#include "cars/car.h"
#include "cars/carmodifymomentum.h"
#include "cars/physobj.h"
#include "gamemanager/GameManager.h"
#include "interface/HUDManager.h"
#include "items/itemobjects/itemweapons.h"
#include "race/teammanager.h"
#include "race/zonemanager.h"
#include "racemon/racemon.h"

namespace {
enum : u32 { kPowerUpMs = 5000, kAdsMs = 5000, kLightningMs = 3000, kZoneFreezeMs = 2000 };
enum : s32 { kSoundAds = 10, kSoundLightning = 9, kSoundShockwave = 7, kSoundOffroad = 20 };

// A timed power-up: done once its end time has passed, with its flag cleared.
bool Ended(u32 end) {
    // An end of 0 means the item was never started and so has not ended. The test is strict: a
    // power-up begun at 10000 ms still runs at 15000 and ends on the first pass after that.
    return end && end < ItemNowMs();
}

// A power-up shut down while it runs (the full ring of running items
// displaces it) takes its flag with it; left set, it would last the race.
void EndPowerUp(const Item& item, u32 end, Car_t* car, u8 CarItem_t::*flag) {
    // A nonzero end shows that Start has run and car is set; an item thrown away unused has a null
    // car. When mbDone is set, Process has already cleared the flag.
    if (end && !item.mbDone) car->pItems->*flag = 0;
}

// A slow-down ends for every racer at once, also for cars it never hit.
void RestoreEveryRacer(f32 CarItem_t::*effect) {
    for (s32 i = 0; i < ItemNumRacers(); i++)
        ItemRacer(i)->pItems->*effect = 1.0f;
}

// The car itself is SELF and not an ally, so callers must exclude the user separately.
bool Allied(const Car_t* a, const Car_t* b) {
    return ItemRelation(a, b) == TEAM_RELATION_ALLIES;
}
} // namespace

// Item's operator new is noexcept, so a refused allocation makes the new expression yield null
// without running a constructor. The null is passed on, and the manager treats it as holding
// nothing.
Item* ItemCreate(CarItemTypeT type) {
    Item* it = nullptr;
    switch (type) {
    case ITEM_TYPE_BOOST:
        it = new ItemBoost;
        break;
    case ITEM_TYPE_SHIELD:
        it = new ItemShield;
        break;
    case ITEM_TYPE_INVULNERABILITY:
        it = new ItemInvulnerability;
        break;
    case ITEM_TYPE_BOOMSTICK:
        it = new ItemBoomstick;
        break;
    case ITEM_TYPE_OILSLICK:
        it = new ItemOilSlick;
        break;
    case ITEM_TYPE_BOTTLEROCKET:
        it = new ItemBottleRocket;
        break;
    case ITEM_TYPE_ADS:
        it = new ItemAds;
        break;
    case ITEM_TYPE_SHOCKWAVE:
        it = new ItemShockwave;
        break;
    case ITEM_TYPE_ZONEFREEZE:
        it = new ItemZoneFreeze;
        break;
    case ITEM_TYPE_OFFROADWHEELS:
        it = new ItemOffroadWheels;
        break;
    case ITEM_TYPE_FREEPASS:
        it = new ItemFreePass;
        break;
    case ITEM_TYPE_LIGHTNINGBOLT:
        it = new ItemLightningBolt;
        break;
    default:
        return nullptr;
    }
    if (it) {
        it->mbDone = 0;
        // Item starts out as ITEM_TYPE_NONE, and its GetTextureOffset returns this member, so the
        // item box's icon depends on it being set here.
        it->mItemType = type;
    }
    return it;
}

// ---------------------------------------------------------------- power-ups

void ItemBoost::Start(Car_t* car, u8) {
    pCar = car;
    // The charge is raised to its maximum before CarDoBoost is called. A car without zone info
    // skips this and still boosts.
    if (car->pZoneInfo) car->pZoneInfo->fSlingshotChargeFromZone = ZoneManager::GetMaxSlingshotCharge();
    car->pItems->bBoostPowerup = 1;
    CarDoBoost(car, 0, 0);
    uTimer = ItemNowMs() + kPowerUpMs;
}

void ItemBoost::Process() {
    if (!Ended(uTimer)) return;
    pCar->pItems->bBoostPowerup = 0;
    // ItemManager::Process sees this in the same pass, then calls Shutdown and deletes the item,
    // so nothing may rely on the object afterwards.
    mbDone = 1;
}

void ItemBoost::Shutdown() {
    EndPowerUp(*this, uTimer, pCar, &CarItem_t::bBoostPowerup);
}

void ItemShield::Start(Car_t* car, u8) {
    pCar = car;
    car->pItems->bShieldPowerup = 1;
    uTimer = ItemNowMs() + kPowerUpMs;
}

// Looks only at the clock. If the shield is spent early, the item still stays in the ring for its
// five seconds.
void ItemShield::Process() {
    if (!Ended(uTimer)) return;
    pCar->pItems->bShieldPowerup = 0;
    mbDone = 1;
}

void ItemShield::Shutdown() {
    EndPowerUp(*this, uTimer, pCar, &CarItem_t::bShieldPowerup);
}

void ItemInvulnerability::Start(Car_t* car, u8) {
    pCar = car;
    car->pItems->bInvulnerabilityPowerup = 1;
    uTimer = ItemNowMs() + kPowerUpMs;
}

void ItemInvulnerability::Process() {
    if (!Ended(uTimer)) return;
    pCar->pItems->bInvulnerabilityPowerup = 0;
    mbDone = 1;
}

void ItemInvulnerability::Shutdown() {
    EndPowerUp(*this, uTimer, pCar, &CarItem_t::bInvulnerabilityPowerup);
}

void ItemOffroadWheels::Start(Car_t* car, u8) {
    pOwner = car;
    car->pItems->bOffroadWheelsPowerup = 1;
    TurnOnOffRoadWheelsParticles(car);
    if (car->pPhysObj) ItemSoundAt(kSoundOffroad, car->pPhysObj->ObjPositionCopy);
    uTimer = ItemNowMs() + kPowerUpMs;
}

// Only the flag is cleared here; the wheel particles go in Shutdown, which the manager calls
// straight after mbDone is set.
void ItemOffroadWheels::Process() {
    if (!Ended(uTimer)) return;
    pOwner->pItems->bOffroadWheelsPowerup = 0;
    mbDone = 1;
}

void ItemOffroadWheels::Shutdown() {
    // The owner is null when the item is discarded without having been used.
    if (pOwner) TurnOffOffRoadWheelsParticles(pOwner);
}

// ---------------------------------------------------------------- on others

void ItemAds::Start(Car_t* car, u8) {
    pUserCar = car;
    uTimer = ItemNowMs() + kAdsMs;
    for (s32 i = 0; i < ItemNumRacers(); i++) {
        Car_t* other = ItemRacer(i);
        // The user and its allies get neither the hit event nor the flag.
        if (other == car || Allied(car, other)) continue;
        TriggerHitByItemEvent(other);
        other->pItems->bAdsActiveEffect = 1;
    }
    // The flag above marks cars, while this loop covers the screens of the local players. It takes
    // cars[q] as the car of player q and stops at four players.
    for (s32 q = 0; q < GameGetNumPlayers() && q < 4; q++)
        if (q != car->db.playerId && !Allied(car, &cars[q])) HUDManager::GetInstance()->ShowAds(q, car);
    ItemSound(kSoundAds);
}

void ItemAds::Process() {
    if (uTimer < ItemNowMs()) mbDone = 1;
}

void ItemAds::Shutdown() {
    // Without this test, discarding an unused item would clear advertisements that another car's
    // item had put up.
    if (!pUserCar) return;
    // No list of the cars hit is kept, so the flag is cleared on every racer. Doing it in Shutdown
    // covers both a normal end and displacement from the ring.
    for (s32 i = 0; i < ItemNumRacers(); i++)
        ItemRacer(i)->pItems->bAdsActiveEffect = 0;
    for (s32 q = 0; q < GameGetNumPlayers() && q < 4; q++)
        if (q != pUserCar->db.playerId) HUDManager::GetInstance()->HideAds(q);
}

void ItemLightningBolt::Start(Car_t* car, u8) {
    muTimer = ItemNowMs() + kLightningMs;
    for (s32 i = 0; i < ItemNumRacers(); i++) {
        Car_t* other = ItemRacer(i);
        if (other == car || Allied(car, other)) continue;
        TriggerHitByItemEvent(other);
        // Assigned and not multiplied, so a second bolt does not slow a car further.
        // ItemCarIsAffected is not asked, so neither a shield nor invulnerability prevents it.
        other->pItems->fLightningBoltEffect = 0.65f;
    }
    ItemSound(kSoundLightning);
}

// The first bolt to end restores every car, whoever else's bolt still runs.
void ItemLightningBolt::Process() {
    if (!(muTimer < ItemNowMs())) return;
    RestoreEveryRacer(&CarItem_t::fLightningBoltEffect);
    mbDone = 1;
}

// A bolt displaced from the full ring before its end ends as it would have.
void ItemLightningBolt::Shutdown() {
    // A zero timer marks a bolt that was never used; discarding it must not lift the slow-down of
    // one that is running.
    if (muTimer && !mbDone) RestoreEveryRacer(&CarItem_t::fLightningBoltEffect);
}

void ItemZoneFreeze::Start(Car_t* car, u8) {
    // The timer is still 0 until the first Process, so this flag is what tells Shutdown that there
    // are cars to restore.
    mbStarted = 1;
    ZoneManager* zones = ZoneManager::GetInstance();
    for (s32 i = 0; i < ItemNumRacers(); i++) {
        Car_t* other = ItemRacer(i);
        const s32 rel = ItemRelation(car, other);
        if (rel == TEAM_RELATION_ALLIES || rel == TEAM_RELATION_SELF) continue;
        if (!zones || !zones->IsCarAInCarBZone(other, car)) continue;
        // Asked last because the question itself can spend a shield; a car outside the zone must
        // not lose its shield to this freeze.
        if (ItemCarIsAffected(other)) other->pItems->fZoneFreezeEffect = 0.5f;
    }
}

void ItemZoneFreeze::Process() {
    const u32 now = ItemNowMs();
    // The first pass only starts the clock: at 30000 ms it sets the end to 32000, and the first
    // pass at or after that restores the cars.
    if (!muStartTime) {
        muStartTime = now;
        muTimer = now + kZoneFreezeMs;
        return;
    }
    if (muTimer > now) return;
    RestoreEveryRacer(&CarItem_t::fZoneFreezeEffect);
    mbDone = 1;
}

// A freeze displaced from the full ring before its end ends as it would have.
void ItemZoneFreeze::Shutdown() {
    if (mbStarted && !mbDone) RestoreEveryRacer(&CarItem_t::fZoneFreezeEffect);
}

// ---------------------------------------------------------------- shockwave

bool ItemShockwave::CarIsInShockwaveRadius(const Car_t* user, const Car_t* other) {
    const Vec4_t& a = user->pPhysObj->ObjPositionCopy;
    const Vec4_t& b = other->pPhysObj->ObjPositionCopy;
    const f32 dx = b.vx - a.vx, dy = b.vy - a.vy, dz = b.vz - a.vz;
    // The limit is a squared distance, a radius of about 52.49. Offsets of 30 and 40 give 2500 and
    // are inside; 40 and 40 give 3200 and are outside.
    return dx * dx + dy * dy + dz * dz < 2755.561f;
}

// Pushes the victim sideways, away from the user, for 0.15 s.
void ItemShockwave::BumpCar(Car_t* user, Car_t* victim, s32) {
    const Vec4_t& a = user->pPhysObj->ObjPositionCopy;
    const Vec4_t& b = victim->pPhysObj->ObjPositionCopy;
    const Vec4_t& lat = victim->pPhysObj->LateralDirCopy;
    // The offset from user to victim, projected on the victim's sideways axis. Only its sign is
    // used: positive means the victim lies on the side the axis points to.
    const f32 s = (b.vx - a.vx) * lat.vx + (b.vy - a.vy) * lat.vy + (b.vz - a.vz) * lat.vz;
    // Scaling by mass turns a fixed change of speed into momentum, so heavy and light cars are
    // pushed alike. With s = -3 the factor is negative and the push goes against the axis, still
    // away from the user; s = 0 also counts as negative.
    const f32 k = (s > 0.0f ? 1.0f : -1.0f) * 0.21872267f * Physics_Constants[victim->pPhysObj->type].mass;
    const Vec4_t change = {lat.vx * k, lat.vy * k, lat.vz * k, 0.0f};
    CarModifyMomentum(victim, MOMENTUM_MODIFIER_BUMP, change, 0.0f, 0.15f, 0.0f);
}

void ItemShockwave::Start(Car_t* car, u8) {
    pUseCar = car;
    ItemCarParticles(car, 1, EVENT_CARPARTICLES_SHOCKWAVE);
    ItemCarParticles(car, 1, EVENT_CARPARTICLES_SHOCKWAVE_SECONDARY);
    const u32 now = ItemNowMs();
    // Used at 1000 ms, the shockwave pulses on passes after 1200 and is done on the first pass
    // after 1300.
    uTimer = now + 300;
    uWaitTimer = now + 200;
}

// The pulse acts on every tick from 200 ms to the end, so a car whose
// shield the first pulse spent is hit on the next tick.
void ItemShockwave::Process() {
    const u32 now = ItemNowMs();
    if (uWaitTimer && uWaitTimer < now) {
        for (s32 i = 0; i < ItemNumRacers(); i++) {
            Car_t* other = ItemRacer(i);
            // Passing over a car that is already spinning keeps the repeated pulse from hitting
            // and counting it again while it spins.
            if (!other->pPhysObj || !CarIsInShockwaveRadius(pUseCar, other) || other->pPhysics->mIsSpinning)
                continue;
            const s32 rel = ItemRelation(pUseCar, other);
            if (rel == TEAM_RELATION_ALLIES || rel == TEAM_RELATION_SELF) continue;
            // This can spend a shield, so it comes after the radius and relation tests, which keep
            // cars out of reach and allies from losing theirs.
            if (!ItemCarIsAffected(other)) continue;
            TriggerHitByItemEvent(other);
            CarSpinOut(other);
            ItemCarParticles(other, 1, EVENT_CARPARTICLES_GENERIC_COLLISION);
            BumpCar(pUseCar, other, rel);
            other->pItems->bShockwaveEffect = 1;
            // The spin-out is counted for the victim, and as a forced one for the user.
            RMOIncrementNumberOfSpinouts(s32(other->carIndex));
            RMOIncrementNumberOfSpinoutsForced(s32(pUseCar->carIndex));
        }
        ItemSoundAt(kSoundShockwave, pUseCar->pPhysObj->ObjPositionCopy);
    }
    // Checked after the pulse, so even a long tick that jumps from before 200 ms to past 300 ms
    // delivers one pulse before the item ends.
    if (uTimer && uTimer < now) mbDone = 1;
}

// The class has no Shutdown of its own; its cleanup is reached through the virtual destructor when
// the manager deletes the item, whether it finished or was displaced.
ItemShockwave::~ItemShockwave() {
    // Null when the item was never used, in which case it has started no particles.
    if (!pUseCar) return;
    ItemCarParticles(pUseCar, 0, EVENT_CARPARTICLES_SHOCKWAVE);
    ItemCarParticles(pUseCar, 0, EVENT_CARPARTICLES_SHOCKWAVE_SECONDARY);
    // The cars hit are not recorded, so the stop goes to every racer; ItemCarParticles acts only
    // on those that have the effect.
    for (s32 i = 0; i < ItemNumRacers(); i++)
        ItemCarParticles(ItemRacer(i), 0, EVENT_CARPARTICLES_GENERIC_COLLISION);
}
