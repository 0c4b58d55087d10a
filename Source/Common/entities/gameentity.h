// Game entities and their manager.
#pragma once

#include "types.h"

struct Car_t;
class PhysRep;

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

    u8 mIsPermanent = 0;
};

class DriverEntity : public GameEntity {
  public:
    GameEntity* m_pCar = nullptr; // its car entity
};

class CarEntity : public GameEntity {
  public:
    virtual void SetDriverEntity(DriverEntity* driver);
    virtual DriverEntity* GetDriverEntity();
};

class GameEntityManager {
  public:
    // Process(ticks, type) on every entity in id order.
    static void ProcessAll(u32 ticks, GameEntity::ProcessType type);
    // DoDeathBehavior on every dead entity.
    static void ProcessDeathBehavior(void);
    static void AddEntityToList(GameEntity* entity);
    static void RemoveEntityFromList(GameEntity* entity);
};
