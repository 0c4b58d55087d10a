// The weapon entities: contacts recorded for their items, hit events, the
// rocket's explosion or fizzle, and the particle effects they ask for.
#include "items/itemobjects/weaponentities.h"

#include <cstring>

#include "cars/car.h"
#include "cars/carmodifymomentum.h"
#include "entities/entityutil.h"
#include "input/Inputmgr.h"
#include "input/rumble.h"
#include "items/item.h"
#include "physics/PhysRep.h"
#include "race/teammanager.h"
#include "racemon/racemon.h"
#include "tallypoints/tallypoints.h"
#include "track/ptrack.h"

namespace {
enum : s32 { kSoundRocketHit = 4 };
// Contacts with other entities count below this distance; world contacts are not held to it.
constexpr f32 kContactDistance = 0.1f;

// Asks the entity for its car interface, so anything that is not a car gives null instead of a bad
// cast.
CarEntity* AsCar(GameEntity* e) {
    return e ? static_cast<CarEntity*>(e->GetVoidInterfaceFromType(EntityCode("GCAR"))) : nullptr;
}

// The entity's pose as a matrix for its particles (a quarter turn more
// about x for the rocket).
void SetParticleMat(GameEntity* e, s32 extraX) {
    Orient3_t o = e->mOrient;
    o.vx += extraX;
    // Adding the extra turn can pass a full circle, so the angles are wrapped before the matrix is
    // built. The entity's own orientation is untouched, as o is a copy.
    EntityMaskOrient(&o);
    e->mParticleMat = EntityFrame(e->mPosition, o);
}

CarEntityEvent HitEvent(const Car_t* victim) {
    return {ItemIsLocalPlayer(victim) ? CarEntityEvent::HIT_BY_ITEM_PLAYER : CarEntityEvent::HIT_BY_ITEM_AI,
            CarEntityEvent::DIRECTION_NONE};
}
} // namespace

// The request is queued, so a caller cannot expect the particle system to exist on return. To stop
// an effect, sys names the system to remove.
void EntityParticles(GameEntity* e, u8 on, eEventEntityParticlesT type, ParticleSysObjT* sys, Car_t* car) {
    RaceEventEntityParticles_T p;
    std::memset(&p, 0, sizeof(p));
    p.pEntity = e;
    p.pCar = car;
    p.pDeleteSys = sys;
    p.TurnOn = on;
    p.Type = type;
    EQEnqueueEvent(u16(sizeof(p)), RACEEVENT_ENTITYPARTICLES, &p, 0);
}

// ---------------------------------------------------------------- throwable

ThrowableEntity::ThrowableEntity() : uThrownTime(EntityNowMs()) {}

u32 ThrowableEntity::GetType() {
    return EntityCode("THRW");
}
// Hands back an untyped pointer, so the caller must cast it to the type whose code it asked for.
void* ThrowableEntity::GetVoidInterfaceFromType(const u32 type) {
    return type == EntityCode("THRW") || type == EntityCode("GAME") ? this : nullptr;
}

void ThrowableEntity::CheckLifeTime() {
    // Expiry just raises the death state. DoDeathBehavior then queues the entity, and the item
    // that owns it does the deleting.
    if (EntityNowMs() - uThrownTime > iLifeTime) EnterDeathState();
}

void ThrowableEntity::Process(u32 ticks, ProcessType type) {
    GameEntity::Process(ticks, type);
    if (type == PROCESS_BEHAVIOR) CheckLifeTime();
}

void ThrowableEntity::EnterDeathState() {
    m_bIsInDeathState = 1;
}
// Not deleted by the death pass: its item sees the flag and deletes it.
void ThrowableEntity::DoDeathBehavior() {
    bQueuedForDelete = 1;
}
void ThrowableEntity::LeaveDeathState() {
    m_bIsInDeathState = 0;
}

// Records contacts as flags and pointers that the owning item polls. Returns 1 for a car or
// another throwable, and 0 for the world, a contact too far off or any other object.
u8 ThrowableEntity::HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t) {
    const u32 age = EntityNowMs() - uThrownTime;
    const SurfaceType surface = SurfaceTypeFromSurfaceId(u32(iOtherTag));
    // Comes before the age and distance tests, so a deadly surface counts even right after the
    // throw.
    if (SurfaceTypeIsDeath(surface)) EnterDeathState();
    if (!otherEnt) {
        // For a short time after the throw, world contacts are dropped so the weapon can get
        // clear. The comparison is strict: even with a grace time of 0, a contact in the launch
        // millisecond is ignored.
        if (age > uWorldUntouchableTime) {
            collidedWithWorld = 1;
            if (surface == SURFACE_TYPE_WALL) collidedWithWall = 1;
            if (SurfaceTypeIsTrack(surface)) collidedWithTrack = 1;
        }
        return 0;
    }
    if (!(distance < kContactDistance)) return 0;
    if (CarEntity* ce = AsCar(otherEnt)) {
        Car_t* car = ce->mCar;
        if (!car) return 1;
        // The thrower is immune until its grace time runs out; after that its own weapon can hit
        // it.
        if (car == pThrowingCar && age < uThrowerUntouchableTime) return 1;
        pCollidedWithCar = car;
        // Credit goes to the thrower for hitting someone else who is not an ally. The victim's own
        // event below is sent regardless.
        if (pThrowingCar && car != pThrowingCar && ItemRelation(pThrowingCar, car) != TEAM_RELATION_ALLIES &&
            pThrowingCar->pEntity)
            pThrowingCar->pEntity->TriggerEvent(
                {CarEntityEvent::HIT_OPPONENT_WITH_ITEM, CarEntityEvent::DIRECTION_NONE});
        ce->TriggerEvent(HitEvent(car));
        // Every contact counts a spin-out, whatever came of it.
        RMOIncrementNumberOfSpinouts(s32(car->carIndex));
        if (pThrowingCar) RMOIncrementNumberOfSpinoutsForced(s32(pThrowingCar->carIndex));
        return 1;
    }
    // Set for any entity that is not a car, including other throwables, which get their own flag
    // as well.
    collidedWithTrackObject = 1;
    if (void* t = otherEnt->GetVoidInterfaceFromType(EntityCode("THRW"))) {
        collidedWithOtherThrowable = 1;
        pCollidedWithThrowableEntity = static_cast<ThrowableEntity*>(t);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- oil slick

OilSlickEntity::OilSlickEntity(TransitionParticleSetting setting) {
    if (setting == SHOW_TRANSITION_PARTICLES) {
        // The half-second limit in Process is measured from here.
        mOilslickTransitionParticlesStartTime = EntityNowSeconds();
        EntityParticles(this, 1, EVENT_ENTITYPARTICLES_OILSLICK_TRANSITION);
    }
}

// The stop is sent if a system is still attached; Process clears the pointer after stopping it, so
// it is not stopped twice.
OilSlickEntity::~OilSlickEntity() {
    if (mOilslickTransitionParticles)
        EntityParticles(this, 0, EVENT_ENTITYPARTICLES_OILSLICK_TRANSITION, mOilslickTransitionParticles);
}

u32 OilSlickEntity::GetType() {
    return EntityCode("OILS");
}
// A slick is not a throwable for the other weapons.
void* OilSlickEntity::GetVoidInterfaceFromType(const u32 type) {
    // Leaving out THRW means a rocket that meets a slick sees a plain track object: it fizzles,
    // but the slick stays.
    return type == EntityCode("OILS") || type == EntityCode("GAME") ? this : nullptr;
}

void OilSlickEntity::Reset() {
    GameEntity::Reset();
}

void OilSlickEntity::Process(u32 ticks, ProcessType type) {
    GameEntity::Process(ticks, type);
    // The base call goes straight to GameEntity, passing over ThrowableEntity::Process, so the
    // lifetime check has to be made here.
    if (type == PROCESS_BEHAVIOR) CheckLifeTime();
    if (type == PROCESS_PHYSICS) SetParticleMat(this, 0);
    // The pointer stays null until a system is attached, so nothing is stopped before then.
    if (mOilslickTransitionParticles && EntityNowSeconds() - mOilslickTransitionParticlesStartTime > 0.5f) {
        EntityParticles(this, 0, EVENT_ENTITYPARTICLES_OILSLICK_TRANSITION, mOilslickTransitionParticles);
        mOilslickTransitionParticles = nullptr;
    }
}

u8 OilSlickEntity::HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t point) {
    // Returning before anything is recorded keeps the first car as the one the item sees.
    if (!IsActive()) return 1;
    const u8 r = ThrowableEntity::HandleCollision(otherEnt, iOtherTag, distance, point);
    // Switched off at the first car contact; the item keeps the entity until the slides are over.
    if (pCollidedWithCar) SetActive(false);
    return r;
}

// ---------------------------------------------------------------- boomstick

BoomstickEntity::BoomstickEntity() {
    EntityParticles(this, 1, EVENT_ENTITYPARTICLES_BOOMSTICK_FUSE);
}

// The stop is sent even for a fuse never attached (the handler ignores it).
BoomstickEntity::~BoomstickEntity() {
    EntityParticles(this, 0, EVENT_ENTITYPARTICLES_BOOMSTICK_FUSE, mFuseParticle);
}

u32 BoomstickEntity::GetType() {
    return EntityCode("BSTK");
}
void* BoomstickEntity::GetVoidInterfaceFromType(const u32 type) {
    return type == EntityCode("BSTK") || type == EntityCode("THRW") || type == EntityCode("GAME") ? this
                                                                                                  : nullptr;
}

void BoomstickEntity::Process(u32 ticks, ProcessType type) {
    GameEntity::Process(ticks, type);
    if (type == PROCESS_BEHAVIOR) CheckLifeTime();
    // The matrix serves the fuse alone, so it is skipped while no fuse is attached.
    if (type == PROCESS_PHYSICS && mFuseParticle) SetParticleMat(this, 0);
}

// ---------------------------------------------------------------- explosion

ExplosionEntity::ExplosionEntity(u8 withParticles) {
    // A zero argument gives a blast with no effects started here.
    if (!withParticles) return;
    EntityParticles(this, 1, EVENT_ENTITYPARTICLES_BOOMSTICK_SMOKE);
    EntityParticles(this, 1, EVENT_ENTITYPARTICLES_BOOMSTICK_EXPLOSION);
}

ExplosionEntity::~ExplosionEntity() {
    EntityParticles(this, 0, EVENT_ENTITYPARTICLES_BOOMSTICK_SMOKE, mSmokeParticle);
    EntityParticles(this, 0, EVENT_ENTITYPARTICLES_BOOMSTICK_EXPLOSION, mExplodeParticle);
}

u32 ExplosionEntity::GetType() {
    return EntityCode("EXPL");
}
void* ExplosionEntity::GetVoidInterfaceFromType(const u32 type) {
    return type == EntityCode("EXPL") || type == EntityCode("GAME") ? this : nullptr;
}

void ExplosionEntity::Process(u32 ticks, ProcessType type) {
    GameEntity::Process(ticks, type);
    if (type == PROCESS_BEHAVIOR) SetParticleMat(this, 0);
}

// Ids are 0 for smoke and 1 for the explosion. They must match the setter below, which ignores
// other ids.
ParticleSysObjT* ExplosionEntity::GetParticleSystemById(s32 id) {
    return id == 0 ? mSmokeParticle : id == 1 ? mExplodeParticle : nullptr;
}
void ExplosionEntity::SetParticleSystemById(s32 id, ParticleSysObjT* sys) {
    if (id == 0) mSmokeParticle = sys;
    if (id == 1) mExplodeParticle = sys;
}

// ---------------------------------------------------------------- rocket

BottleRocketEntity::BottleRocketEntity() {
    // The rocket cannot hit its thrower for 8 seconds, while walls count almost at once. It
    // expires after 30 seconds.
    uThrowerUntouchableTime = 8000;
    uWorldUntouchableTime = 0;
    iLifeTime = 30000;
    EntityParticles(this, 1, EVENT_ENTITYPARTICLES_BOTTLEROCKET_FLAME);
    if (!mSmokeParticle) EntityParticles(this, 1, EVENT_ENTITYPARTICLES_BOTTLEROCKET_SMOKE);
}

// Covers a rocket removed before its explosion ended. Process nulls each pointer once it has
// stopped the effect, so what is still set here is still running.
BottleRocketEntity::~BottleRocketEntity() {
    if (mFlameParticle) EntityParticles(this, 0, EVENT_ENTITYPARTICLES_BOTTLEROCKET_FLAME, mFlameParticle);
    if (mSmokeParticle) EntityParticles(this, 0, EVENT_ENTITYPARTICLES_BOTTLEROCKET_SMOKE, mSmokeParticle);
    if (pCarHit) {
        ItemCarParticles(pCarHit, 0, EVENT_CARPARTICLES_BOTTLEROCKET_EXPLODE);
        ItemCarParticles(pCarHit, 0, EVENT_CARPARTICLES_BOTTLEROCKET_EXPLODE_SECONDARY);
    }
    if (mFizzleParticle) EntityParticles(this, 0, EVENT_ENTITYPARTICLES_BOTTLEROCKET_FIZZLE, mFizzleParticle);
}

u32 BottleRocketEntity::GetType() {
    return EntityCode("BNCE");
}
void* BottleRocketEntity::GetVoidInterfaceFromType(const u32 type) {
    return type == EntityCode("BNCE") || type == EntityCode("THRW") || type == EntityCode("GAME") ? this
                                                                                                  : nullptr;
}

// Ids 0 to 3 are flame, smoke, explosion and fizzle; the setter below must keep the same order.
ParticleSysObjT* BottleRocketEntity::GetParticleSystemById(s32 id) {
    switch (id) {
    case 0:
        return mFlameParticle;
    case 1:
        return mSmokeParticle;
    case 2:
        return mExplodeParticle;
    case 3:
        return mFizzleParticle;
    default:
        return nullptr;
    }
}

void BottleRocketEntity::SetParticleSystemById(s32 id, ParticleSysObjT* sys) {
    switch (id) {
    case 0:
        mFlameParticle = sys;
        break;
    case 1:
        mSmokeParticle = sys;
        break;
    case 2:
        mExplodeParticle = sys;
        break;
    case 3:
        mFizzleParticle = sys;
        break;
    default:
        break;
    }
}

void BottleRocketEntity::Process(u32 ticks, ProcessType type) {
    GameEntity::Process(ticks, type);
    if (type == PROCESS_BEHAVIOR) {
        CheckLifeTime();
        // 0x400000 is a quarter turn.
        SetParticleMat(this, 0x400000);
        // From the hit until the timer runs out, flame and smoke are checked every tick, so one
        // attached late is stopped too.
        if (bExploding && !bDoneExploding) {
            if (mFlameParticle)
                EntityParticles(this, 0, EVENT_ENTITYPARTICLES_BOTTLEROCKET_FLAME, mFlameParticle);
            mFlameParticle = nullptr;
            if (mSmokeParticle)
                EntityParticles(this, 0, EVENT_ENTITYPARTICLES_BOTTLEROCKET_SMOKE, mSmokeParticle);
            mSmokeParticle = nullptr;
            if (uExplosionTimer < EntityNowMs()) {
                if (pCarHit) {
                    ItemCarParticles(pCarHit, 0, EVENT_CARPARTICLES_BOTTLEROCKET_EXPLODE);
                    ItemCarParticles(pCarHit, 0, EVENT_CARPARTICLES_BOTTLEROCKET_EXPLODE_SECONDARY);
                }
                // Cleared so the destructor does not stop the same effects again.
                pCarHit = nullptr;
                if (mFizzleParticle)
                    EntityParticles(this, 0, EVENT_ENTITYPARTICLES_BOTTLEROCKET_FIZZLE, mFizzleParticle);
                mFizzleParticle = nullptr;
                // The item waits for this flag before it finishes, and its destructor then deletes
                // the rocket.
                bDoneExploding = 1;
            }
        }
    } else if (type == PROCESS_PHYSICS) {
        // The item moves the rocket: keep the body awake and free of forces.
        if (PhysRep* rep = GetPhysRep()) {
            rep->Activate();
            rep->ZeroAllForces();
        }
    }
}

// Ends the rocket without harming a car. The effect gets 200 ms, the same as a real hit, and the
// caller must set bExploding for the timer to matter.
void BottleRocketEntity::Fizzle() {
    if (!mFizzleParticle) EntityParticles(this, 1, EVENT_ENTITYPARTICLES_BOTTLEROCKET_FIZZLE);
    uExplosionTimer = EntityNowMs() + 200;
    ItemSoundAt(kSoundRocketHit, mPosition);
}

// Settles the rocket's end on its first decisive contact. A dead target comes first, then an
// obstacle, then a car, so a rocket touching a wall and a car together fizzles.
u8 BottleRocketEntity::HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t point) {
    // The rocket is made inactive when it goes off, which keeps later contacts from setting it off
    // again.
    if (!IsActive()) return 1;
    // The base result is not needed; the flags and pointers it records drive the choice below.
    ThrowableEntity::HandleCollision(otherEnt, iOtherTag, distance, point);
    // Once the target is dead any contact makes the rocket fizzle, and even a car it touches is
    // not flipped.
    if (bTargetCarHasDied) {
        Fizzle();
    } else if (HasCollidedWithOtherThrowable() || HasCollidedWithTrackObject() || HasCollidedWithWall()) {
        Fizzle();
        if (ThrowableEntity* t = pCollidedWithThrowableEntity) {
            // Struck by its own target's weapon: the target earns the counter.
            if (pTargetCar && t->pThrowingCar == pTargetCar)
                TallyPoints::Award(pTargetCar, TallyPoints::TALLY_POINT_BOTTLEROCKET_COUNTER);
            // The other weapon is destroyed as well: made inactive here and queued, so that its
            // own item removes it.
            t->SetActive(false);
            t->bQueuedForDelete = 1;
        }
    } else {
        pCarHit = HasCollidedWithCar();
        // Nothing decisive was touched, such as plain road or the thrower during its grace time,
        // so the rocket flies on.
        if (!pCarHit) return 1;
        CarFlip(pCarHit);
        if (pCarHit->pEntity) pCarHit->pEntity->TriggerEvent(HitEvent(pCarHit));
        const s8 id = pCarHit->db.playerId;
        // Only ids 0 to 3 are turned into an input channel; a car with any other id gets no
        // rumble.
        if (id >= 0 && id <= 3)
            RumbleAddBehaviorByChannel(u32(InputMgrGetChannelFromPlayer(id)), RUMBLE_BEHAVIOR_COLLISION);
        ItemCarParticles(pCarHit, 1, EVENT_CARPARTICLES_BOTTLEROCKET_EXPLODE);
        ItemCarParticles(pCarHit, 1, EVENT_CARPARTICLES_BOTTLEROCKET_EXPLODE_SECONDARY);
        uExplosionTimer = EntityNowMs() + 200;
        ItemSoundAt(kSoundRocketHit, mPosition);
        if (pCarHit->pEntity) pCarHit->pEntity->AttackResponse(pThrowingCar);
    }
    // Stops the item from moving the rocket and starts the wind-down in Process. The entity itself
    // must live on until the effects have ended.
    bExploding = 1;
    SetActive(false);
    return 1;
}
