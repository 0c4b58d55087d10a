// The item base and the helpers every item class shares.
#include "items/item.h"

#include <cstring>

#include "AllocManager/AllocManager.h"
#include "cars/car.h"
#include "cars/cardamage.h"
#include "cars/physobj.h"
#include "entities/entityutil.h"
#include "entities/gameentity.h"
#include "gamemanager/GameManager.h"
#include "input/Inputmgr.h"
#include "input/rumble.h"
#include "race/teammanager.h"
#include "sound/nsndfx.h"

// ---------------------------------------------------------------- memory

namespace {
// Gives items their storage, announces their use and hits to the cars involved, and offers the
// queries and effects that item code builds on. Use sends the car's event and then calls Start,
// while particle requests are checked against the car's current slots before they are queued as
// race events. Allocation and release both go through this one accessor, so a block returns to the
// allocator it came from.
Zo::Allocator::ICoreAllocator* ItemAllocator() {
    using Zo::KQ::AllocManagerC;
    return AllocManagerC::GetInstance()->AsClass(AllocManagerC::kGenSOAAlloc, AllocManagerC::kHi);
}
} // namespace

// Being noexcept, a null return makes the new expression yield null without running the
// constructor, so callers must test the result.
void* Item::operator new(std::size_t size) noexcept {
    Zo::Allocator::ICoreAllocator* a = ItemAllocator();
    return a ? a->Alloc(u32(size), "Item", 0, 16) : nullptr;
}

void Item::operator delete(void* p) noexcept {
    if (!p) return;
    if (Zo::Allocator::ICoreAllocator* a = ItemAllocator()) a->Free(p);
}

// ---------------------------------------------------------------- base

void Item::Use(Car_t* car, u8 forward) {
    TriggerCarEntityEvent(car, forward);
    Start(car, forward);
}

void Item::TriggerCarEntityEvent(Car_t* car, u8) {
    if (car && car->pEntity)
        car->pEntity->TriggerEvent({CarEntityEvent::USE_ITEM, CarEntityEvent::DIRECTION_NONE});
}

void Item::TriggerHitByItemEvent(Car_t* victim) {
    if (!victim) return;
    if (victim->pEntity)
        victim->pEntity->TriggerEvent(
            {ItemIsLocalPlayer(victim) ? CarEntityEvent::HIT_BY_ITEM_PLAYER : CarEntityEvent::HIT_BY_ITEM_AI,
             CarEntityEvent::DIRECTION_NONE});
    // The range test guards the channel lookup, which is made only for ids 0 to 3. The rumble does
    // not depend on the victim having an entity.
    const s8 id = victim->db.playerId;
    if (id >= 0 && id <= 3)
        RumbleAddBehaviorByChannel(u32(InputMgrGetChannelFromPlayer(id)), RUMBLE_BEHAVIOR_COLLISION);
}

void ThrowableItem::TriggerCarEntityEvent(Car_t* car, u8 forward) {
    if (car && car->pEntity)
        car->pEntity->TriggerEvent({CarEntityEvent::THROW_ITEM, forward
                                                                    ? CarEntityEvent::DIRECTION_FORWARD
                                                                    : CarEntityEvent::DIRECTION_BACKWARD});
}

// ---------------------------------------------------------------- helpers

u32 ItemNowMs() {
    return EntityNowMs();
}

bool ItemIsLocalPlayer(const Car_t* car) {
    return car && car->db.playerId >= 0 && car->db.playerId <= 3 && car->db.owner == CAR_OWNER_LOCAL;
}

// Capped at CARS, so a loop up to this count stays within that limit whatever the game reports.
s32 ItemNumRacers() {
    const s32 n = GameGetNumRacers();
    return n < ItemManager::CARS ? n : s32(ItemManager::CARS);
}

// The index is not checked; callers keep it from 0 to below ItemNumRacers().
Car_t* ItemRacer(s32 i) {
    return &cars[i];
}

s32 ItemRelation(const Car_t* a, const Car_t* b) {
    return TeamManager::GetInstance()->GetRelationship(s32(a->carIndex), s32(b->carIndex));
}

// Asking has a side effect: a shield is spent by the call that it blocks, so call this once per
// hit. With both powerups set, the first call clears the shield and returns false, and later calls
// return false through invulnerability, which is left set here. The car and its pItems must not be
// null.
bool ItemCarIsAffected(Car_t* car) {
    CarItem_t* it = car->pItems;
    if (it->bShieldPowerup) {
        it->bShieldPowerup = 0;
        return false;
    }
    return !it->bInvulnerabilityPowerup;
}

namespace {
// The car's slot for a kind of effect; null for a kind items never start.
ParticleSysObjT* const* ParticleSlot(const Car_t* car, eEventCarParticlesT type, s32 tire) {
    const CarParticle_t* p = car->pParticle;
    if (!p) return nullptr;
    // A tire outside 0 to 3 falls back to slot 0, keeping the per-tire arrays in bounds; the kinds
    // with a single slot ignore it.
    const s32 t = tire >= 0 && tire < 4 ? tire : 0;
    switch (type) {
    case EVENT_CARPARTICLES_SHOCKWAVE:
        return &p->pPartShockwave;
    case EVENT_CARPARTICLES_SHOCKWAVE_SECONDARY:
        return &p->pPartShockwaveSecondary;
    case EVENT_CARPARTICLES_OILSLICK:
        return &p->pPartOilslick[t];
    case EVENT_CARPARTICLES_OFFROADWHEELS:
        return &p->pPartOffroadWheels[t];
    case EVENT_CARPARTICLES_BOTTLEROCKET_EXPLODE:
        return &p->pPartBottleRocketExplode;
    case EVENT_CARPARTICLES_BOTTLEROCKET_EXPLODE_SECONDARY:
        return &p->pPartBottleRocketExplodeSecondary;
    case EVENT_CARPARTICLES_GENERIC_COLLISION:
        return &p->pPartGenericCollision;
    case EVENT_CARPARTICLES_CAR_FREE_PASS:
        return &p->pPartCarFreePass;
    default:
        return nullptr;
    }
}
} // namespace

bool ItemCarHasParticles(const Car_t* car, eEventCarParticlesT type, s32 tire) {
    ParticleSysObjT* const* slot = car ? ParticleSlot(car, type, tire) : nullptr;
    // A filled slot counts as a running effect; a kind without a slot reads as not running.
    return slot && *slot;
}

void ItemCarParticles(Car_t* car, u8 on, eEventCarParticlesT type, s32 tire) {
    if (!car || !car->pParticle) return;
    // Drops a request that matches the present state, so turning on a running effect queues
    // nothing. For a kind without a slot, off is always dropped and on always goes through.
    if (ItemCarHasParticles(car, type, tire) == bool(on)) return;
    RaceEventCarParticles_T p;
    std::memset(&p, 0, sizeof(p));
    p.pCar = car;
    p.TireIdx = u8(tire >= 0 ? tire : 0);
    p.TurnOn = on;
    p.Type = type;
    EQEnqueueEvent(u16(sizeof(p)), RACEEVENT_CARPARTICLES, &p, 0);
}

void ItemSound(s32 effect) {
    NSndFXPlayOneShot(NSndFXSoundE(effect));
}

void ItemSoundAt(s32 effect, const Vec4_t& at) {
    // The positional call takes three components, so the fourth is left out.
    const Vec3_t p = {at.vx, at.vy, at.vz};
    NSndFXPlayPositionalOneShot(NSndFXSoundE(effect), &p);
}

// Only turns the effect on, for all four tires; a wheel whose slot is already filled adds no
// event.
void TurnOnOffRoadWheelsParticles(Car_t* car) {
    for (s32 t = 0; t < 4; t++)
        ItemCarParticles(car, 1, EVENT_CARPARTICLES_OFFROADWHEELS, t);
}

void TurnOffOffRoadWheelsParticles(Car_t* car) {
    for (s32 t = 0; t < 4; t++)
        ItemCarParticles(car, 0, EVENT_CARPARTICLES_OFFROADWHEELS, t);
}
