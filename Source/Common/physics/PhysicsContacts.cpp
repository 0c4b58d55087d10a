// The contact road of a physics step: every pair of the contact generator
// turned into solver contacts, after the bodies' representations have been
// asked whether they want them; and after the solver, the pass that marks
// the bodies standing on the track or scenery as supported.
#include "physics/PhysRep.h"
#include "physics/PhysicsCollisionUtils.h"
#include "physics/PhysicsManager.h"
#include "qk/collision/aggregate.h"
#include "qk/physics/jacobians.h"
#include "qk/physics/simulation.h"
#include "track/ptrack.h"

namespace {

using qk::collision::Vector3;
using qk::physics::Contact;
using qk::physics::RigidBody;

static_assert(sizeof(PhysicsManager::mContactData) / sizeof(ContactDataInfo) ==
                  PhysicsManager::kMaxContactData,
              "one data record per contact slot of the world the manager makes");

constexpr float kMetresToFeet = 3.28084f;
constexpr float kSmallestNormal = 1.1754944e-38f;
// The cosine of about 47 degrees: steeper contacts do not hold a body up.
constexpr float kSupportCosine = 0.68f;

// Aggregates other than the track mesh, and a mesh placed off the identity
// (the fast path takes its vertices as world coordinates), go through the
// generator's aggregate query.
bool TakesAggregateRoad(const qk::physics::Part& part) {
    const qk::collision::Volume* v = part.GetVolume();
    if (!v || v->GetType() != qk::collision::VOLUMETYPEAGGREGATE) return false;
    const qk::collision::Aggregate* agg = v->aggregateData.agg;
    if (!agg || agg->m_vTable->m_type != qk::collision::QKCOBJECTTYPE_CLUSTEREDMESH) return true;
    return !qk::physics::IsIdentity(part.GetTransform());
}

Vec3_t Feet(const Vector3& v) {
    return Vec3_t{kMetresToFeet * v.x, kMetresToFeet * v.y, kMetresToFeet * v.z};
}

[[gnu::always_inline]] inline Vector3 PointVelocity(const RigidBody* b, const Vector3& p) {
    if (!b) return Vector3(0.0f, 0.0f, 0.0f);
    return b->mVel + qk::math::fpu::Cross(b->mOmega, p - b->mCom);
}

struct Friction {
    float mus, mud;
};

Friction PairFriction(const qk::physics::Pair& pair) {
    const qk::physics::Material* a = pair.m_partA->m_material;
    const qk::physics::Material* b = pair.m_partB->m_material;
    Friction f{0.0f, 0.0f};
    for (const qk::physics::Material* m : {a, b}) {
        if (!m) continue;
        if (m->m_mus > f.mus) f.mus = m->m_mus;
        if (m->m_mud > f.mud) f.mud = m->m_mud;
    }
    return f;
}

// Writes one solver contact; restitution is always 0.
[[gnu::always_inline]] inline void FillContact(Contact& c, RigidBody* A, const Vector3& a, RigidBody* B,
                                               const Vector3& b, const Vector3& n, const Friction& f) {
    c.mPosA = a;
    c.mBodyA = A;
    c.mPosB = b;
    c.mBodyB = B;
    c.mVel = PointVelocity(B, b) - PointVelocity(A, a);
    Vector3 t = qk::math::fpu::Cross(c.mVel, n);
    float t2 = qk::math::fpu::MagnitudeSquared(t);
    if (t2 < kSmallestNormal) {
        // No sliding across the normal: any tangent will do.
        if (n.x * n.x > 0.5f) {
            t = Vector3(n.y, -n.x, 0.0f);
            t2 = n.x * n.x + n.y * n.y;
        } else {
            t = Vector3(0.0f, -n.z, n.y);
            t2 = 1.0f - n.x * n.x;
        }
    }
    t = t / qk::math::fpu::Sqrt(t2);
    c.mRi = n;
    c.mUp = t;
    c.mAt = qk::math::fpu::Cross(n, t);
    c.mRes = 0.0f;
    c.mMus = f.mus;
    c.mMud = f.mud;
}

} // namespace

PhysRep* PhysicsManager::GetPhysRep(const RigidBody* body) const {
    const PhysicsWorld* w = m_world;
    if (!body || !w || body->mTag >= w->m_maxPart) return nullptr;
    const u32 a = w->m_partToAssemblyIndex[body->mTag];
    if (a >= w->m_maxAssembly || !w->m_assembly[a]) return nullptr;
    return static_cast<PhysRep*>(w->m_assembly[a]->GetUserData());
}

// The next slot of the contact array with its data record, or null when
// the array is full.
static Contact* TakeContact(PhysicsManager& m, qk::physics::Simulation& sim, const ContactDataInfo& data) {
    if (sim.m_CT_Count >= sim.m_CT_Max || m.mContactDataCount >= PhysicsManager::kMaxContactData)
        return nullptr;
    Contact* c = reinterpret_cast<Contact*>(&sim.m_CJ_Stack[sim.m_CT_Count]);
    sim.m_CT_Count += 1;
    m.mContactData[m.mContactDataCount] = data;
    c->mTag = m.mContactDataCount;
    m.mContactDataCount += 1;
    return c;
}

void PhysicsManager::CollisionUpdate() {
    PhysicsWorld* w = m_world;
    if (!w) return;
    qk::physics::ContactGenerator* cg = w->m_contactGenerator;
    qk::physics::Simulation* sim = w->m_simulation;
    sim->m_CT_Count = 0;
    sim->m_CS_Count = 0;
    mContactDataCount = 0;
    if (!cg || !cg->m_pairs) return;
    // Last to first: a full array cuts the earliest pairs.
    for (u32 i = cg->m_paircount; i-- > 0;) {
        qk::physics::Pair& pair = cg->m_pairs[i];
        u8 ok;
        if (TakesAggregateRoad(*pair.m_partA) || TakesAggregateRoad(*pair.m_partB)) {
            cg->PairAggregatesCollisionQuery(&pair, PHYSICS_TIMESTEP);
            ok = AddContactsToSimulation(*cg, pair);
        } else {
            const u32 n = PhysicsCollisionUtils::ComputeContactPoints(
                pair, m_contactPointsBuffer, kMaxContactPoints, cg->m_minPadding, 0.25f, PHYSICS_TIMESTEP,
                &mStepRecord.manifoldsLost);
            ok = AddContactsToSimulation(pair, m_contactPointsBuffer, n);
        }
        if (!ok) {
            mStepRecord.pairsCutByFullContacts += i + 1;
            return;
        }
    }
}

u8 PhysicsManager::AddContactsToSimulation(const qk::physics::Pair& pair,
                                           qk::collision::GPInstance::ContactPoints* manifolds, u32 n) {
    qk::physics::Simulation& sim = *m_world->m_simulation;
    const Friction f = PairFriction(pair);
    RigidBody* A = pair.m_partA->m_body;
    RigidBody* B = pair.m_partB->m_body;
    for (u32 i = 0; i < n; ++i) {
        qk::collision::GPInstance::ContactPoints& M = manifolds[i];
        // The deepest pair; the first of equals.
        u32 k = 0;
        float distance = 0.0f;
        for (u32 j = 0; j < M.numPoints; ++j) {
            const float dj = qk::math::fpu::Dot(M.pointPairs[j].p1 - M.pointPairs[j].p2, M.normal);
            if (j == 0 || dj < distance) {
                distance = dj;
                k = j;
            }
        }
        if (M.numPoints && HandleCollision(A, B, u32(M.userTag1), u32(M.userTag2), distance,
                                           Feet(M.pointPairs[k].p1), Feet(M.pointPairs[k].p2)))
            M.numPoints = 0;
        for (u32 j = 0; j < M.numPoints; ++j) {
            const ContactDataInfo data{M.volumeTag1,    M.volumeTag2,    distance,
                                       s32(M.userTag1), s32(M.userTag2), A};
            Contact* c = TakeContact(*this, sim, data);
            if (!c) return 0;
            FillContact(*c, A, M.pointPairs[j].p1, B, M.pointPairs[j].p2, M.normal, f);
        }
    }
    return 1;
}

// The generator's results run from part A's volume to part B's; the contact
// takes part B's body as its side A so that its normal points from B to A.
u8 PhysicsManager::AddContactsToSimulation(const qk::physics::ContactGenerator& cg,
                                           const qk::physics::Pair& pair) {
    qk::physics::Simulation& sim = *m_world->m_simulation;
    const Friction f = PairFriction(pair);
    RigidBody* A = pair.m_partA->m_body;
    RigidBody* B = pair.m_partB->m_body;
    qk::collision::PrimitivePairIntersectResult* results = cg.m_vvq->m_intersectionBuffer;
    for (u32 i = 0; i < cg.m_numIntersections; ++i) {
        qk::collision::PrimitivePairIntersectResult& R = results[i];
        const u32 s1 = R.v1 ? R.v1->GetSurface() : 0u;
        const u32 s2 = R.v2 ? R.v2->GetSurface() : 0u;
        if (HandleCollision(A, B, s1, s2, R.distance, Feet(R.pointOn1), Feet(R.pointOn2))) R.numPoints = 0;
        for (u32 j = 0; j < R.numPoints; ++j) {
            const ContactDataInfo data{uptr(R.v2), uptr(R.v1), R.distance, s32(s2), s32(s1), B};
            Contact* c = TakeContact(*this, sim, data);
            if (!c) return 0;
            FillContact(*c, B, R.pointsOn2[j], A, R.pointsOn1[j], R.normal, f);
        }
    }
    return 1;
}

u8 PhysicsManager::HandleCollision(const RigidBody* A, const RigidBody* B, u32 surfaceA, u32 surfaceB,
                                   float distance, Vec3_t pointOnA, Vec3_t pointOnB) {
    PhysRep* repA = GetPhysRep(A);
    PhysRep* repB = GetPhysRep(B);
    u8 result = 0;
    if (repA) result = repA->HandleCollision(repB, repB ? -1 : s32(surfaceB), distance, pointOnA);
    if (repB && !result) result = repB->HandleCollision(repA, repA ? -1 : s32(surfaceA), distance, pointOnB);
    return result;
}

// Contacts that pushed in the step hold up a body lying on a side without
// an entity (track, scenery) when the normal is within about 47 degrees of
// up and the surface there is not a wall.
void PhysicsManager::UpdateSupported() {
    PhysicsWorld* w = m_world;
    if (!w) return;
    qk::physics::Simulation* sim = w->m_simulation;
    const u32 c = sim->m_CS_Count;
    const qk::physics::ContactSpy* spies = reinterpret_cast<const qk::physics::ContactSpy*>(sim->m_CJ_Stack);
    for (u32 i = 0; i < c; ++i) {
        const qk::physics::ContactSpy& S = spies[i];
        if (S.mTag >= mContactDataCount) continue;
        PhysRep* repA = GetPhysRep(S.mBodyA);
        PhysRep* repB = GetPhysRep(S.mBodyB);
        GameEntity* entA = repA ? repA->GetEntity() : nullptr;
        GameEntity* entB = repB ? repB->GetEntity() : nullptr;
        const float ny = S.mFrame.xAxis.y;
        const ContactDataInfo& data = mContactData[S.mTag];
        const bool exchanged = data.bodyA != S.mBodyA;
        const u32 surfaceOnA = u32(exchanged ? data.userDataOn2 : data.userDataOn1);
        const u32 surfaceOnB = u32(exchanged ? data.userDataOn1 : data.userDataOn2);
        if (ny > kSupportCosine) {
            if (repA && !entB && SurfaceTypeFromSurfaceId(surfaceOnB) != SURFACE_TYPE_WALL)
                repA->SetIsSupported(1);
        } else if (ny < -kSupportCosine) {
            if (repB && !entA && SurfaceTypeFromSurfaceId(surfaceOnA) != SURFACE_TYPE_WALL)
                repB->SetIsSupported(1);
        }
    }
}
