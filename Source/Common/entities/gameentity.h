// Game entities and their manager.
#pragma once

#include "Matrix.h"
#include "Maths.h"
#include "Vector.h"
#include "types.h"

struct Car_t;
class PhysRep;
struct ParticleSysObjT;

// An entity's render object; deleted with its entity.
class RenderObj {
  public:
    virtual ~RenderObj();
};

class GameEntity {
  public:
    enum ProcessType : s32 {
        PROCESS_PHYSICS = 0,
        PROCESS_RENDER = 1,
        PROCESS_CURVEANIMATION = 2,
        PROCESS_BEHAVIOR = 3,
        PROCESS_CLIP = 4,
    };

    virtual ~GameEntity();
    virtual u8 IsDead();
    virtual PhysRep* GetPhysRep();
    virtual RenderObj* GetRenderObj();
    // The entity's reaction to a contact of its body with otherEnt (null for
    // the track or a body without an entity; iOtherTag is then that body's
    // surface id, else -1). 1 asks the physics to drop the contact.
    virtual u8 HandleCollision(GameEntity* otherEnt, s32 iOtherTag, float distance, Vec3_t collisionPoint);
    virtual void Process(u32 ticks, ProcessType type);
    // The entity's particle-system slots.
    virtual ParticleSysObjT* GetParticleSystem();
    virtual ParticleSysObjT* GetParticleSystemById(s32 id);
    virtual void SetParticleSystem(ParticleSysObjT* sys);
    virtual void SetParticleSystemById(s32 id, ParticleSysObjT* sys);
    // Stores the representation (owned) and binds it to this entity.
    virtual void SetPhysRep(PhysRep* rep);
    virtual void SetInitialPosAndOrient(const Vec4_t* pos, const Orient3_t* orient);
    // Stored in the entity and forwarded to its representation.
    virtual void SetPos(const Vec4_t* pos);
    virtual void SetOrient(const Orient3_t* orient);

    u8 mIsPermanent = 0;
    Mat_t mParticleMat = {}; // where its particle systems are placed
    PhysRep* mPhysRep = nullptr;
    Vec4_t mPosition = {};
    Orient3_t mOrient = {};
};

class DriverEntity : public GameEntity {
  public:
    GameEntity* m_pCar = nullptr; // its car entity
};

class CarEntity : public GameEntity {
  public:
    // Events the car entity reacts to (a driver animation).
    enum EventTypeE : s32 {
        GAIN_POSITION = 10,
        LOSE_POSITION = 11,
        WIN_RACE = 12,
        LOSE_RACE = 13,
        ENTER_TEAMMATE_ZONE = 14,
        EXIT_TEAMMATE_ZONE = 15,
        BOOST = 16,
    };
    enum EventDirectionE : s32 { DIRECTION_NONE = 0, DIRECTION_LEFT = 3, DIRECTION_RIGHT = 4 };
    struct CarEntityEvent {
        EventTypeE mType;
        EventDirectionE mDirection;
    };

    CarEntity() = default;
    // The entity of a car, bound to it.
    explicit CarEntity(Car_t* car);
    Car_t* m_pCar = nullptr;
    DriverEntity* m_pDriver = nullptr;

    virtual void SetDriverEntity(DriverEntity* driver);
    virtual DriverEntity* GetDriverEntity();
    // Physics step: the body's state read back into the car.
    void Process(u32 ticks, ProcessType type) override;
    virtual void TriggerEvent(CarEntityEvent event);
    // The entity's reaction to an attack by another car.
    virtual void AttackResponse(Car_t* attacker);
    // Brings a dead car back.
    void LeaveDeathState();
    void SetIdleAnimationState(s16 state, u8 immediate);
};

class GameEntityManager {
  public:
    // Process(ticks, type) on every entity in id order.
    static void ProcessAll(u32 ticks, GameEntity::ProcessType type);
    static void CreateInstance();
    static void DestroyInstance();
    // Removes every entity that is not permanent.
    static void ResetAll();
    // Empties the map, deleting every entity that is not permanent.
    static void ShutdownAll();
    // DoDeathBehavior on every dead entity.
    static void ProcessDeathBehavior(void);
    static void AddEntityToList(GameEntity* entity);
    static void RemoveEntityFromList(GameEntity* entity);
};
