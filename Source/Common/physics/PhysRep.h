// A game entity's handle on one physics assembly.
#pragma once

#include "types.h"

class PhysRep {
  public:
    virtual ~PhysRep();
    // Cleared before each world step; the step sets it again from contacts.
    virtual void SetIsSupported(bool supported);
};
