// A game entity's handle on one physics assembly. It converts between the
// game's frame (feet, Z up, angle triples, feet per tick) and the
// middleware's (metres and seconds, Y up, quaternions), carries the
// entity's collision callback and holds the supported flag the step sets.
// Every operation works on the assembly's first part and its body.
#pragma once

#include "Maths.h"
#include "Vector.h"
#include "qk/physics/physicstypes.h"
#include "types.h"

namespace qk {
namespace physics {
class Assembly;
}
} // namespace qk

class GameEntity;
class PhysicsAssemblyFactory;

// An assembly's box in the game frame, feet.
struct AABB {
    Vec3_t min;
    Vec3_t max;
};

class PhysRep {
  public:
    PhysRep();
    virtual ~PhysRep();

    virtual void SetPos(const Vec4_t* pos);
    virtual void SetPosFromYUp(const Vec4_t* pos);
    virtual Vec4_t GetPos();
    virtual Vec4_t GetPosInYUp();
    virtual void SetOrient(const Orient3_t* orient);
    virtual void SetOrientYUp(Orient3_t& orient);
    virtual void SetOrientCar(Orient3_t& orient);
    virtual Orient3_t GetOrient();
    virtual Orient3_t GetOrientYUp();
    virtual Orient3_t GetOrientCar();
    virtual void SetLinearVel(const Vec4_t* vel);
    virtual Vec4_t GetLinearVel();
    virtual void SetAngularVel(const Vec4_t* vel);
    virtual void SetIsSupported(u8 supported);
    virtual u8 IsSupported();
    virtual void GetAABB(AABB* box);
    // 1 keeps the contact out of the solver. other is the other body's
    // representation (null for the track); iOtherTag its surface id when it
    // has none, else -1; the point is in feet in the Y-up axes.
    virtual u8 HandleCollision(PhysRep* other, s32 iOtherTag, float distance, Vec3_t collisionPoint) = 0;
    virtual void Bind(GameEntity* entity);
    virtual u8 SetSpy(u8 on);

    GameEntity* GetEntity() const { return mEntity; }
    void ZeroAllForces();
    void Activate();
    void Reset();

    qk::physics::Assembly* mPhysRep;
    GameEntity* mEntity;
    u8 mIsSupported;
};

// A simulated rigid body; a contact goes to the bound entity, whose answer
// decides whether the solver sees it.
class PhysRepRB : public PhysRep {
  public:
    PhysRepRB(PhysicsAssemblyFactory* physicsAssemblyFactory, qk::physics::BodyState bodyState);
    ~PhysRepRB() override;
    u8 HandleCollision(PhysRep* other, s32 iOtherTag, float distance, Vec3_t collisionPoint) override;
};

// A static body that only detects touches by other entities: every contact
// is dropped.
class PhysRepPhantom : public PhysRep {
  public:
    explicit PhysRepPhantom(PhysicsAssemblyFactory* physicsAssemblyFactory);
    ~PhysRepPhantom() override;
    u8 HandleCollision(PhysRep* other, s32 iOtherTag, float distance, Vec3_t collisionPoint) override;
};
