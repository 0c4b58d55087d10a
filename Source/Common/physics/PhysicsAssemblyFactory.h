// A physics archive's objects, kept for as long as the factory lives, and
// the assemblies made from its first assembly definition. The objects come
// from the factory's own allocator and go back through it, so a factory
// that outlives the physics manager still frees correctly. A damaged
// archive, or a clustered mesh outside the track subset the contact fast
// path reads, is refused whole: the factory holds nothing.
#pragma once

#include "physics/QZResourceAllocator.h"
#include "qk/physics/assembly.h"
#include "zo/physics/objectarray.h"

namespace qk {
namespace collision {
class ClusteredMesh;
}
} // namespace qk

class PhysicsAssemblyFactory {
  public:
    explicit PhysicsAssemblyFactory(u32 heapId);
    ~PhysicsAssemblyFactory();
    // The factory's block is the game heap's.
    static void operator delete(void* p);

    // Reads the archive stored as the resource; what was refused is logged
    // with the resource id.
    void LoadAssemblyDefinitionFromResource(void* resourceFile, s32 resourceId);
    // Reads an archive from memory. False with the reason when refused (the
    // factory then holds nothing).
    bool LoadFromMemory(const void* data, u32 size, const char** reason);
    // A new assembly from the definition; the caller owns it and frees it to
    // the game heap. Null without a definition, with one of 0 parts, or when
    // no block is left.
    qk::physics::Assembly* CreatePhysicsAssembly();

    // The track subset of clustered meshes: float clusters, type-1 units
    // with edge codes and no group id, 1-byte surface ids, 16-bit unit
    // offsets, sibling leaves holding adjacent runs, every run on whole
    // units inside the mesh (running on into the next cluster). Null when the mesh keeps it, else why not.
    static const char* TrackSubsetViolation(const qk::collision::ClusteredMesh& mesh);

    void Release();

    QZResourceAllocator mResourceAllocator;
    u32 mNumPhysicsObjects;
    Zo::Physics::ObjectPtr mPhysicsObjects[Zo::Physics::kMaxPhysicsObjects];
    qk::physics::AssemblyDefinition* mpaAssemblyDefinition;
};
