// The item base: what every item a car can hold does when used, run and shut
// down, and the helpers the item classes share (the game clock, the local
// player test, car-particle requests, the shield/invulnerability test).
#pragma once

#include <cstddef>

#include "eventqueue/eventqueue.h"
#include "items/itemmanager.h"
#include "types.h"
#include "Vector.h"

struct Car_t;

class Item {
  public:
    virtual ~Item() = default;
    // The car entity's item event, then Start.
    virtual void Use(Car_t* car, u8 forward);
    virtual void Process() = 0;
    virtual s32 GetTextureOffset() { return mItemType; }
    virtual void Shutdown() {}
    virtual void TriggerCarEntityEvent(Car_t* car, u8 forward);
    // The victim's hit event and, for a local player, a collision rumble.
    virtual void TriggerHitByItemEvent(Car_t* victim);
    virtual void Start(Car_t* car, u8 forward) = 0;

    CarItemTypeT GetItemType() const { return mItemType; }

    // Items come from the high heap's small-block allocator; null when it
    // is not registered or refuses.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p) noexcept;

    u8 mbDone = 0;
    CarItemTypeT mItemType = ITEM_TYPE_NONE;
};

// The base of the thrown weapons: the user's entity throws rather than uses.
class ThrowableItem : public Item {
  public:
    void TriggerCarEntityEvent(Car_t* car, u8 forward) override;
};

// Game time in milliseconds.
u32 ItemNowMs();
// A car driven by a local player (player id 0 to 3, owned here).
bool ItemIsLocalPlayer(const Car_t* car);
// The racers in car order.
s32 ItemNumRacers();
Car_t* ItemRacer(s32 i);
// The relation of b to a (SELF when the same car).
s32 ItemRelation(const Car_t* a, const Car_t* b);
// Whether a shockwave, zone freeze or slick acts on the car: a shield is
// spent instead, invulnerability shrugs it off.
bool ItemCarIsAffected(Car_t* car);
// A car-particle start (only when the car has none of the kind on that
// tyre) or stop (only when it has one). tire -1: the kind has no tyre.
void ItemCarParticles(Car_t* car, u8 on, eEventCarParticlesT type, s32 tire = -1);
// Whether the car has a system of the kind (on the tyre) attached.
bool ItemCarHasParticles(const Car_t* car, eEventCarParticlesT type, s32 tire = -1);
// A sound effect, at a place or not.
void ItemSound(s32 effect);
void ItemSoundAt(s32 effect, const Vec4_t& at);
