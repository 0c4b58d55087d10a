// Pickups: the track objects a car drives through. A powerup grants an item
// and comes back after 250 ms; a collection item counts once per car and
// hides for that car's viewport only; a fuel can charges the slingshot and
// comes back after 500 ms. Their phantom bodies never push cars.
#pragma once

#include "entities/gameentity.h"
#include "types.h"

class PickupEntity : public GameEntity {
  public:
    u32 GetType() override;
    void* GetVoidInterfaceFromType(const u32 type) override;
    void Process(u32 ticks, ProcessType type) override;
    void Reset() override;
    u8 HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t collisionPoint) override;
    ParticleSysObjT* GetParticleSystem() override { return mSparkliesParticle; }
    void SetParticleSystem(ParticleSysObjT* sys) override { mSparkliesParticle = sys; }

    u32 muRespawnTimer = 0;
    u32 muParticleTimer = 0;
    ParticleSysObjT* mSparkliesParticle = nullptr;

  protected:
    // The car of a contact this pickup reacts to; null with the answer the
    // contact gets in *result.
    Car_t* CarOf(GameEntity* otherEnt, u8* result);
    void StarBurst(Car_t* car);
};

class CollectionEventPickupEntity : public PickupEntity {
  public:
    u32 GetType() override;
    void* GetVoidInterfaceFromType(const u32 type) override;
    void Render(u32 ticks, u32 vpt) override;
    void Reset() override;
    u8 HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t collisionPoint) override;
    Mat_t* GetOrientPosMatrixForParticle() { return &mParticleMat; }

    bool mCarCollectionTable[13] = {};
};

class TimedCollectionEventPickupEntity : public PickupEntity {
  public:
    u32 GetType() override;
    void* GetVoidInterfaceFromType(const u32 type) override;
    u8 HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t collisionPoint) override;
    Mat_t* GetOrientPosMatrixForParticle() { return &mParticleMat; }
};
