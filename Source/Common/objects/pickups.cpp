// The pickups (see pickups.h).
#include "objects/pickups.h"

#include "cars/car.h"
#include "entities/entityutil.h"
#include "gamemanager/GameManager.h"
#include "items/item.h"
#include "items/itemmanager.h"
#include "items/itemobjects/weaponentities.h"
#include "race/zonemanager.h"
#include "racemon/racemon.h"
#include "tallypoints/tallypoints.h"

namespace {
enum : s32 { kSoundPickup = 1 };
// Milliseconds on the EntityNowMs clock. kParticleMs must stay below both respawn delays, because
// Reset clears muParticleTimer and a stop still pending then would not be sent.
enum : u32 { kPowerupRespawnMs = 250, kFuelCanRespawnMs = 500, kParticleMs = 200 };
} // namespace

// ---------------------------------------------------------------- powerup

u32 PickupEntity::GetType() {
    return EntityCode("PICK");
}
// The subclasses override this without asking it, so a query for PICK gets null from a collection
// item or a fuel can.
void* PickupEntity::GetVoidInterfaceFromType(const u32 type) {
    return type == EntityCode("PICK") || type == EntityCode("GAME") ? this : nullptr;
}

// Only a missing entity answers 0; an inactive pickup or an entity that is no car answers 1.
Car_t* PickupEntity::CarOf(GameEntity* otherEnt, u8* result) {
    *result = 1;
    if (!otherEnt) return *result = 0, nullptr;
    if (!IsActive()) return nullptr;
    // The cast from void* holds only if an entity answering GCAR returns a CarEntity pointer.
    CarEntity* ce = static_cast<CarEntity*>(otherEnt->GetVoidInterfaceFromType(EntityCode("GCAR")));
    return ce ? ce->mCar : nullptr;
}

void PickupEntity::StarBurst(Car_t* car) {
    EntityParticles(this, 1, EVENT_ENTITYPARTICLES_STAR_EXPLOSION, nullptr, car);
}

u8 PickupEntity::HandleCollision(GameEntity* otherEnt, s32, float, Vec3_t) {
    u8 r;
    Car_t* car = CarOf(otherEnt, &r);
    if (!car) return r;
    const u32 now = EntityNowMs();
    ItemSoundAt(kSoundPickup, mPosition);
    ItemManager::GetInstance()->GiveCarItem(car);
    // Once inactive, CarOf turns further contacts away, so one powerup grants one item until
    // Reset.
    SetActive(false);
    // The third and every further pickup in quick succession earns points.
    if (CarPoints_t* pts = car->pTallyPoints) {
        if (now - pts->uPickupTimer <
            u32(TallyPoints::GetTimer(TallyPoints::TALLY_POINT_PICKUP_COLLECTION))) {
            if (++pts->iPickupCount > 2) TallyPoints::Award(car, TallyPoints::TALLY_POINT_PICKUP_COLLECTION);
        } else {
            // This pickup is itself the first of a new series, hence 1 and not 0.
            pts->iPickupCount = 1;
        }
        // Stamped in both branches, so the time limit runs from the latest pickup and not from the
        // first of the series.
        pts->uPickupTimer = now;
    }
    // Process acts on these times: taken at 10000, the burst is stopped after 10200 and the pickup
    // reset after 10250.
    muRespawnTimer = now + kPowerupRespawnMs;
    muParticleTimer = now + kParticleMs;
    StarBurst(car);
    return 1;
}

void PickupEntity::Process(u32 ticks, ProcessType type) {
    GameEntity::Process(ticks, type);
    if (type != PROCESS_BEHAVIOR) return;
    const u32 now = EntityNowMs();
    // Zero means no respawn is pending. Reset zeroes the timer, so this fires once per pickup.
    if (muRespawnTimer && muRespawnTimer < now) Reset();
    if (muParticleTimer && now > muParticleTimer && mSparkliesParticle) {
        EntityParticles(this, 0, EVENT_ENTITYPARTICLES_STAR_EXPLOSION, mSparkliesParticle);
        // The timer stays set, so clearing the pointer is what keeps the stop from being sent
        // again on each later tick.
        mSparkliesParticle = nullptr;
    }
}

void PickupEntity::Reset() {
    GameEntity::Reset();
    muRespawnTimer = 0;
    muParticleTimer = 0;
    // Masking works on a copy, which leaves the entity's own orientation as it was.
    Orient3_t o = mOrient;
    EntityMaskOrient(&o);
    mParticleMat = EntityFrame(mPosition, o);
}

// ---------------------------------------------------------------- collection

u32 CollectionEventPickupEntity::GetType() {
    return EntityCode("CPIC");
}
void* CollectionEventPickupEntity::GetVoidInterfaceFromType(const u32 type) {
    return type == EntityCode("CPIC") || type == EntityCode("GAME") ? this : nullptr;
}

// Stays active for the others and grants no item.
u8 CollectionEventPickupEntity::HandleCollision(GameEntity* otherEnt, s32, float, Vec3_t) {
    u8 r;
    Car_t* car = CarOf(otherEnt, &r);
    // The table has 13 slots; a car with a higher index gets the answer 1 and collects nothing.
    if (!car || car->carIndex >= 13) return r;
    if (mCarCollectionTable[car->carIndex]) return 1;
    ItemSoundAt(kSoundPickup, mPosition);
    // muRespawnTimer stays 0, so the inherited Process does not reset this item and the table
    // keeps its marks.
    muParticleTimer = EntityNowMs() + kParticleMs;
    StarBurst(car);
    mCarCollectionTable[car->carIndex] = true;
    RMOIncrementNumberOfItemsCollected(s32(car->carIndex));
    return 1;
}

void CollectionEventPickupEntity::Reset() {
    PickupEntity::Reset();
    for (bool& b : mCarCollectionTable)
        b = false;
}

// Hidden from the viewport of a car that collected it. Viewports are drawn
// in local player order.
// Hidden from a local player who has collected it.
void CollectionEventPickupEntity::Render(u32 ticks, u32 vpt) {
    // The viewport number doubles as the car index: viewport 1 reads slot 1. A viewport beyond the
    // local players is drawn regardless of the table.
    if (s32(vpt) < GameGetNumPlayersLocal() && vpt < 13 && mCarCollectionTable[vpt]) return;
    GameEntity::Render(ticks, vpt);
}

// ---------------------------------------------------------------- fuel can

u32 TimedCollectionEventPickupEntity::GetType() {
    return EntityCode("PPIC");
}
void* TimedCollectionEventPickupEntity::GetVoidInterfaceFromType(const u32 type) {
    return type == EntityCode("PPIC") || type == EntityCode("GAME") ? this : nullptr;
}

u8 TimedCollectionEventPickupEntity::HandleCollision(GameEntity* otherEnt, s32, float, Vec3_t) {
    u8 r;
    Car_t* car = CarOf(otherEnt, &r);
    if (!car) return r;
    const u32 now = EntityNowMs();
    ItemSoundAt(kSoundPickup, mPosition);
    SetActive(false);
    // The inherited Process brings the can back: taken at 10000, it resets after 10500.
    muRespawnTimer = now + kFuelCanRespawnMs;
    muParticleTimer = now + kParticleMs;
    StarBurst(car);
    ZoneManager::ChargeSlingshot(car, ZoneManager::SLINGSHOT_CHARGE_FUEL_CAN, -1);
    return 1;
}
