// The physics manager: the game's physics world, stepped once per race tick.
#pragma once

#include "types.h"

class FlowModuleC;

class PhysicsManager {
  public:
    static PhysicsManager* GetInstance();
    // One world step of 1/60 s.
    void UpdateFrame();
};

// The physics flow module; the world is stepped only while it is started.
extern FlowModuleC& FMPhysics;
