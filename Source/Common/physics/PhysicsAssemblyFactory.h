// A physics archive's objects, kept for as long as the factory lives, and
// the assemblies made from its first assembly definition.
#pragma once

#include "types.h"

namespace qk {
namespace physics {
class Assembly;
}
} // namespace qk

class PhysicsAssemblyFactory {
  public:
    ~PhysicsAssemblyFactory();
    // The factory's block is the game heap's.
    static void operator delete(void* p);
    // A new assembly from the definition; the caller owns it and frees it to
    // the game heap. Null without a definition, with one of 0 parts, or when
    // no block is left.
    qk::physics::Assembly* CreatePhysicsAssembly();
};
