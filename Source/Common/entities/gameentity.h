// Game entities. (Declarations the input layer uses.)
#pragma once

#include "types.h"

class GameEntity {
  public:
    virtual ~GameEntity();
    virtual u8 IsDead();
};

class CarEntity : public GameEntity {};
