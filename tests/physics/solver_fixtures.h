// A simulation with its workspace in blocks of its own, and the helpers the
// solver tests share: identity transforms, unit inertias, contacts written
// into the contact stack the way the game's contact code writes them.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "qk/physics/simulation.h"

namespace solvertest {

using qk::physics::Contact;
using qk::physics::Inertia;
using qk::physics::Matrix44Affine;
using qk::physics::Quaternion;
using qk::physics::RigidBody;
using qk::physics::Simulation;
using qk::physics::SimulationWorkspace;
using qk::physics::Vector3;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
typedef std::unique_ptr<void, FreeDeleter> Block;

// A block of the descriptor's entry 0, filled with a byte pattern so a field
// the code forgets to set shows.
inline Block AllocBlock(const qk::ResourceDescriptor& d, unsigned char fill = 0xA5) {
    const u32 size = d.m_baseResourceDescriptors[0].m_size;
    const u32 align = d.m_baseResourceDescriptors[0].m_alignment;
    const std::size_t n = (std::size_t(size) + align - 1) / align * align;
    void* p = std::aligned_alloc(align, n ? n : align);
    std::memset(p, fill, n ? n : align);
    return Block(p);
}

inline Matrix44Affine At(float x, float y, float z) {
    return Matrix44Affine(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(x, y, z));
}

inline Inertia UnitInertia(float invMass = 1.0f, float invTens = 1.0f) {
    Inertia in;
    in.mInvTens = Vector3(invTens, invTens, invTens);
    in.mInvMass = invMass;
    in.mSpherical = 1.0f;
    in.mMaxVelocity = 3.4028235e+38f;
    in.mMaxOmega = 3.4028235e+38f;
    in.mLinearDrag = 0.0f;
    in.mAngularDrag = 0.0f;
    return in;
}

inline Quaternion Identity() {
    return Quaternion(0, 0, 0, 1);
}

struct SimFixture {
    SimFixture(u32 bodies, u32 joints, u32 drives, u32 contacts)
        : simBlock(AllocBlock(Simulation::GetResourceDescriptor(bodies, joints, drives))),
          wsBlock(AllocBlock(SimulationWorkspace::GetResourceDescriptor(joints, drives, contacts))) {
        sim = Simulation::Initialize(qk::Resource(simBlock.get()), bodies, joints, drives);
        ws = SimulationWorkspace::Initialize(qk::Resource(wsBlock.get()), joints, drives, contacts);
        sim->SetWorkspace(ws, joints, drives, contacts);
    }

    Contact* Slot(u32 i) { return reinterpret_cast<Contact*>(&sim->m_CJ_Stack[i]); }

    // Takes the next contact slot as the producer does; null when full.
    Contact* AddContact(RigidBody* a, RigidBody* b, const Vector3& posA, const Vector3& posB,
                        const Vector3& normal, const Vector3& up, float res = 0.0f, float mus = 0.5f,
                        float mud = 0.3f) {
        if (sim->m_CT_Count >= sim->m_CT_Max) return nullptr;
        Contact* c = Slot(sim->m_CT_Count++);
        c->mPosA = posA;
        c->mBodyA = a;
        c->mPosB = posB;
        c->mBodyB = b;
        c->mRi = normal;
        c->mRes = res;
        c->mUp = up;
        c->mMus = mus;
        c->mAt = qk::math::fpu::Cross(normal, up);
        c->mMud = mud;
        // Velocity of the point on B minus the point on A.
        const Vector3 va = a->mVel + qk::math::fpu::Cross(a->mOmega, posA - a->mCom);
        const Vector3 vb = b->mVel + qk::math::fpu::Cross(b->mOmega, posB - b->mCom);
        c->mVel = vb - va;
        c->mTag = sim->m_CT_Count;
        return c;
    }

    Block simBlock, wsBlock;
    Simulation* sim;
    SimulationWorkspace* ws;
};

inline void ExpectVec(const Vector3& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

} // namespace solvertest
