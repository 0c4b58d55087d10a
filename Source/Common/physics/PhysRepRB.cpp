// The two concrete representations: each makes its assembly from a factory,
// puts it in the manager's world and takes it out and frees it when
// destroyed. A rigid body passes contacts to its entity; a phantom reports
// touches by other entities and drops every contact.
#include "physics/PhysRep.h"

#include "Mem.h"
#include "entities/gameentity.h"
#include "physics/PhysicsAssemblyFactory.h"
#include "physics/PhysicsManager.h"

namespace {

// The factory's assembly in the world, unbound; null (nothing kept) when
// there is no definition, no block or the world refuses it.
qk::physics::Assembly* MakeAndInsert(PhysicsAssemblyFactory* factory, qk::physics::BodyState state) {
    PhysicsManager* m = PhysicsManager::sInstance;
    if (!factory || !m || !m->m_world) return nullptr;
    qk::physics::Assembly* a = factory->CreatePhysicsAssembly();
    if (!a) return nullptr;
    if (!m->m_world->InsertAssembly(*a, state)) {
        MemFree(a);
        return nullptr;
    }
    a->m_userData = nullptr;
    return a;
}

// Out of the world and the simulation, then the block back to the heap.
void RemoveAndFree(qk::physics::Assembly* a) {
    if (!a) return;
    if (PhysicsManager* m = PhysicsManager::sInstance) m->RemovePhysRep(a);
    MemFree(a);
}

} // namespace

PhysRepRB::PhysRepRB(PhysicsAssemblyFactory* factory, qk::physics::BodyState bodyState) {
    mPhysRep = MakeAndInsert(factory, bodyState);
}

PhysRepRB::~PhysRepRB() {
    RemoveAndFree(mPhysRep);
    mPhysRep = nullptr;
}

u8 PhysRepRB::HandleCollision(PhysRep* other, s32 iOtherTag, float distance, Vec3_t collisionPoint) {
    GameEntity* otherEntity = other ? other->mEntity : nullptr;
    if (!mEntity) return 0;
    return mEntity->HandleCollision(otherEntity, iOtherTag, distance, collisionPoint);
}

PhysRepPhantom::PhysRepPhantom(PhysicsAssemblyFactory* factory) {
    mPhysRep = MakeAndInsert(factory, qk::physics::STATIC_BODY);
}

PhysRepPhantom::~PhysRepPhantom() {
    RemoveAndFree(mPhysRep);
    mPhysRep = nullptr;
}

// The track and bodies without an entity are not reported.
u8 PhysRepPhantom::HandleCollision(PhysRep* other, s32 iOtherTag, float distance, Vec3_t collisionPoint) {
    if (!other || !mEntity || !other->mEntity) return 1;
    mEntity->HandleCollision(other->mEntity, iOtherTag, distance, collisionPoint);
    return 1;
}
