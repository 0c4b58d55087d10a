// The thrown weapons as entities of the race world: a throwable records what
// it touched (its thrower and the world are untouchable for a moment after
// the throw) and dies after 30 seconds; its item polls the records and
// deletes it. The oil slick, boomstick, bottle rocket and a boomstick's
// explosion request and release their particle effects.
#pragma once

#include "entities/gameentity.h"
#include "eventqueue/eventqueue.h"
#include "types.h"

// Gives thrown weapons a shared base that keeps collision records, thrower and time limits, and
// adds per weapon what it needs on top. Contacts come in through HandleCollision and are read back
// through the HasCollided accessors. The oil slick, boomstick and bottle rocket derive from
// ThrowableEntity, while ExplosionEntity derives straight from GameEntity and so has no collision
// records or lifetime of its own. Particle systems are held as plain pointers, which the Get and
// Set overrides expose through the GameEntity interface.
struct Car_t;

class ThrowableEntity : public GameEntity {
  public:
    ThrowableEntity();
    u32 GetType() override;
    void* GetVoidInterfaceFromType(const u32 type) override;
    void Process(u32 ticks, ProcessType type) override;
    void EnterDeathState() override;
    void DoDeathBehavior() override;
    void LeaveDeathState() override;
    u8 HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t collisionPoint) override;

    // The accessors only read the records, so polling does not clear them: a hit stays visible
    // until something else resets the field.
    virtual Car_t* HasCollidedWithCar() { return pCollidedWithCar; }
    virtual u8 HasCollidedWithWorld() { return collidedWithWorld; }
    virtual u8 HasCollidedWithOtherThrowable() { return collidedWithOtherThrowable; }
    virtual u8 HasCollidedWithTrackObject() { return collidedWithTrackObject; }
    virtual u8 HasCollidedWithWall() { return collidedWithWall; }
    virtual u8 HasCollidedWithTrack() { return collidedWithTrack; }
    void SetThrowingCar(Car_t* car) { pThrowingCar = car; }

    ThrowableEntity* pCollidedWithThrowableEntity = nullptr;
    Car_t* pCollidedWithCar = nullptr;
    u8 collidedWithOtherThrowable = 0;
    u8 collidedWithWorld = 0;
    u8 collidedWithWall = 0;
    u8 collidedWithTrack = 0;
    u8 collidedWithTrackObject = 0;
    Car_t* pThrowingCar = nullptr;
    // Has no initial value here, unlike its neighbours, so it must be set before any age is worked
    // out from it.
    u32 uThrownTime;
    // Same unit as iLifeTime, where 30000 is 30 seconds, so milliseconds. At 300 after the throw
    // the world's 250 has passed but the thrower's 500 has not.
    u32 uThrowerUntouchableTime = 500;
    u32 uWorldUntouchableTime = 250;
    u32 iLifeTime = 30000;
    u8 bQueuedForDelete = 0;

  protected:
    // The lifetime test of the behaviour pass.
    void CheckLifeTime();
};

class OilSlickEntity : public ThrowableEntity {
  public:
    // The values run against the usual reading of a flag: 0 shows the particles and 1 hides them,
    // so compare with the names instead of testing for non-zero.
    enum TransitionParticleSetting : s32 {
        SHOW_TRANSITION_PARTICLES = 0,
        DO_NOT_SHOW_TRANSITION_PARTICLES = 1
    };
    explicit OilSlickEntity(TransitionParticleSetting setting);
    ~OilSlickEntity() override;
    u32 GetType() override;
    void* GetVoidInterfaceFromType(const u32 type) override;
    void Process(u32 ticks, ProcessType type) override;
    void Reset() override;
    ParticleSysObjT* GetParticleSystem() override { return mOilslickTransitionParticles; }
    // Only swaps the pointer and releases nothing, so a system still held here has to be stopped
    // before it is replaced.
    void SetParticleSystem(ParticleSysObjT* sys) override { mOilslickTransitionParticles = sys; }
    u8 HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t collisionPoint) override;

    ParticleSysObjT* mOilslickTransitionParticles = nullptr;
    f32 mOilslickTransitionParticlesStartTime = 0.0f;
};

class BoomstickEntity : public ThrowableEntity {
  public:
    BoomstickEntity();
    ~BoomstickEntity() override;
    u32 GetType() override;
    void* GetVoidInterfaceFromType(const u32 type) override;
    void Process(u32 ticks, ProcessType type) override;
    ParticleSysObjT* GetParticleSystem() override { return mFuseParticle; }
    void SetParticleSystem(ParticleSysObjT* sys) override { mFuseParticle = sys; }

    ParticleSysObjT* mFuseParticle = nullptr;
};

class BottleRocketEntity : public ThrowableEntity {
  public:
    BottleRocketEntity();
    ~BottleRocketEntity() override;
    u32 GetType() override;
    void* GetVoidInterfaceFromType(const u32 type) override;
    void Process(u32 ticks, ProcessType type) override;
    // Several systems are held at once, so an id selects the pointer; getter and setter must agree
    // on which id means which.
    ParticleSysObjT* GetParticleSystemById(s32 id) override;
    void SetParticleSystemById(s32 id, ParticleSysObjT* sys) override;
    u8 HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t collisionPoint) override;
    void SetTargetCar(Car_t* car) { pTargetCar = car; }
    // Leaves pTargetCar as it was, so code that follows the target has to look at this flag as
    // well as the pointer. SetTargetCar does not clear the flag either.
    void SetTargetCarDead() { bTargetCarHasDied = 1; }

    ParticleSysObjT* mFlameParticle = nullptr;
    ParticleSysObjT* mSmokeParticle = nullptr;
    ParticleSysObjT* mExplodeParticle = nullptr;
    ParticleSysObjT* mFizzleParticle = nullptr;
    u32 uExplosionTimer = 0;
    u8 bExploding = 0;
    u8 bDoneExploding = 0;
    u8 bTargetCarHasDied = 0;
    Car_t* pCarHit = nullptr;
    Car_t* pTargetCar = nullptr;

  private:
    void Fizzle();
};

class ExplosionEntity : public GameEntity {
  public:
    // Explicit, so that a bare number is not silently turned into an explosion.
    explicit ExplosionEntity(u8 withParticles);
    ~ExplosionEntity() override;
    u32 GetType() override;
    void* GetVoidInterfaceFromType(const u32 type) override;
    void Process(u32 ticks, ProcessType type) override;
    ParticleSysObjT* GetParticleSystemById(s32 id) override;
    void SetParticleSystemById(s32 id, ParticleSysObjT* sys) override;

    ParticleSysObjT* mSmokeParticle = nullptr;
    ParticleSysObjT* mExplodeParticle = nullptr;
};

// An entity-particle request without delay: start (on) or stop of sys.
void EntityParticles(GameEntity* e, u8 on, eEventEntityParticlesT type, ParticleSysObjT* sys = nullptr,
                     Car_t* car = nullptr);
