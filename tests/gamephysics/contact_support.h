// Worlds for the contact, line-query and representation tests: tracks
// cooked from small soups, single boxes with chosen surfaces and materials,
// and car entities bound to representations.
#pragma once

#include "support.h"

#include <memory>
#include <string>
#include <vector>

#include "entitydoubles.h"
#include "physics/PhysRep.h"
#include "qk/physics/simulation.h"

namespace physicstest {

using qk::collision::Vector3;

// A triangle in physics coordinates (metres, Y up); faces whose corners
// run a, b, c counter-clockwise seen from above face up.
struct Tri {
    Vector3 a, b, c;
    u8 surface = 0;
};

// An axis-aligned quad as two triangles; corners in order around it, faces
// up when they run counter-clockwise seen from above (from its front).
void AddQuad(std::vector<Tri>& soup, const Vector3& p0, const Vector3& p1, const Vector3& p2,
             const Vector3& p3, u8 surface);

// Archive text of a static one-part track over the soup cooked as a
// clustered mesh; the soup goes to name.obj in the scratch folder, which is
// the archive's base folder.
std::string TrackText(const std::vector<Tri>& soup, const std::string& name);

// A one-box definition: half extents, surface id, friction and restitution.
std::string BoxText(float hx, float hy, float hz, u32 surface = 0, float mus = 0.5f, float mud = 0.3f,
                    float res = 0.0f);

// The test fixture of these tests: a manager, and the entity doubles reset.
class ContactTest : public ManagerTest {
  public:
    void SetUp() override;
    void TearDown() override;
    PhysicsAssemblyFactory* Track(const std::vector<Tri>& soup, const std::string& name = "track");
    // A representation of the factory bound to the entity (as an entity
    // receiving it does: Reset, then Bind), moved to p (metres, Y up).
    PhysRep* Rigid(PhysicsAssemblyFactory* factory, GameEntity* entity, const Vector3& p,
                   qk::physics::BodyState state = qk::physics::ACTIVE_BODY);
    PhysRep* Phantom(PhysicsAssemblyFactory* factory, GameEntity* entity, const Vector3& p);
    qk::physics::RigidBody* Body(PhysRep* rep) const { return rep->mPhysRep->Part(0)->m_body; }
    qk::physics::Simulation* Sim() const { return World()->m_simulation; }

    std::vector<std::unique_ptr<PhysRep>> m_reps;
};

// Moves an assembly's first part (and its body) to p, keeping its rotation.
void PlaceAt(qk::physics::Assembly* a, const Vector3& p);

} // namespace physicstest
