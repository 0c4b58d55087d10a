// Whole steps at the game's settings (dt 1/60, gravity (0, -40, 0), 5
// iterations, minimum energy 0.036) with contacts written as the game's
// contact code writes them: a box settling on a floor, a pendulum on a ball
// joint, a body pulled to a pose by a soft drive.
#include <algorithm>
#include <cmath>

#include "solver_fixtures.h"

using namespace solvertest;
using namespace qk::physics;
using qk::math::fpu::Cross;
using qk::math::fpu::Dot;
using qk::math::fpu::Magnitude;

namespace {

const float kH = 1.0f / 60.0f;

void GameSettings(Simulation* s) {
    s->m_Gravity = Vector3(0, -40, 0);
    s->m_MaxIteration = 5;
    s->m_MinEnergy = 0.036f;
}

Vector3 WorldPoint(const RigidBody& b, const Vector3& local) {
    return b.mCom + b.mRi * local.x + b.mUp * local.y + b.mAt * local.z;
}

// A unit cube (mass 1) dropped slightly tilted onto a static floor at y = 0,
// with a contact at each bottom corner near the floor every step.
TEST(Scenario, BoxSettlesOnFloor) {
    SimFixture f(2, 0, 0, 8);
    GameSettings(f.sim);
    Inertia in = UnitInertia(1.0f, 6.0f);
    const float a = 0.05f; // tilt about z, radians
    const Matrix44Affine m(Vector3(std::cos(a), std::sin(a), 0), Vector3(-std::sin(a), std::cos(a), 0),
                           Vector3(0, 0, 1), Vector3(0, 0.6f, 0));
    RigidBody* box = f.sim->AddRigidBody(m, &in, ACTIVE_BODY);
    RigidBody* floor = f.sim->AddRigidBody(At(0, 0, 0), nullptr, STATIC_BODY);
    const Vector3 corners[4] = {Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, -0.5f, -0.5f),
                                Vector3(-0.5f, -0.5f, 0.5f), Vector3(0.5f, -0.5f, 0.5f)};
    u32 maxCool = 0;
    float penetration = 0;
    for (int step = 0; step < 240; ++step) {
        f.sim->m_CT_Count = 0;
        f.sim->m_CS_Count = 0;
        for (const Vector3& c : corners) {
            const Vector3 p = WorldPoint(*box, c);
            if (p.y < 0.05f)
                f.AddContact(box, floor, p, Vector3(p.x, 0, p.z), Vector3(0, 1, 0), Vector3(1, 0, 0), 0.4f,
                             0.5f, 0.3f);
        }
        ASSERT_EQ(f.sim->SimulationUpdate(kH), 1u);
        penetration = 0;
        for (const Vector3& c : corners)
            penetration = std::max(penetration, -WorldPoint(*box, c).y);
        if (step + 1 == 120) {
            EXPECT_LT(penetration, 0.001f) << "after 2 s";
        }
        maxCool = std::max(maxCool, box->GetCoolDown());
    }
    EXPECT_LT(penetration, 0.001f);
    EXPECT_EQ(maxCool, 30u);
    EXPECT_NEAR(box->mCom.y, 0.5f, 0.002f);
    EXPECT_NEAR(box->mUp.y, 1.0f, 1e-4f); // lies flat
    EXPECT_LT(Magnitude(box->mVel), 0.2f);
}

// A bar on a ball joint at a static pivot, released at an angle with some
// sideways speed: the anchor stays on the pivot while it swings. The solver
// predicts the anchor's motion linearly, so a step's chord error is about
// r (omega h)^2 / 2: under 1 mm for a 20 degree release, about 1.5 cm at the
// bottom of a drop from the horizontal, and in neither case does it grow.
// (Five iterations of the per-row block solve converge slowly when the lever
// arm couples the rows strongly: a 1 m cube on a 1 m arm stays near 1.5 mm.)
TEST(Scenario, PendulumKeepsItsAnchor) {
    struct Case {
        float angle, bound;
    };
    const Case cases[] = {{0.35f, 0.001f}, {1.5707964f, 0.02f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.angle);
        SimFixture f(2, 1, 0, 1);
        GameSettings(f.sim);
        // A 2 m x 0.2 m x 0.2 m bar of 1 kg, pivoted at one end.
        Inertia in = UnitInertia(1.0f, 1.0f);
        in.mInvTens = Vector3(150.0f, 2.97f, 2.97f);
        RigidBody* pivot = f.sim->AddRigidBody(At(0, 2, 0), nullptr, STATIC_BODY);
        const float s = std::sin(k.angle), c = std::cos(k.angle);
        const Matrix44Affine m(Vector3(s, -c, 0), Vector3(c, s, 0), Vector3(0, 0, 1), Vector3(s, 2 - c, 0));
        RigidBody* bob = f.sim->AddRigidBody(m, &in, ACTIVE_BODY);
        bob->mVel = Vector3(0, 0, 0.5f);
        bob->mOmega = Cross(Vector3(s, -c, 0), bob->mVel); // the anchor starts at rest
        JointFrames fr{Identity(), Vector3(-1, 0, 0), Identity(), Vector3(0, 0, 0), Identity()};
        const float big = 1e6f;
        JointLimits li{Vector3(0, 0, 0), Vector3(big, big, big), big, big, 0, 0, 0, 0, SWING_FREE,
                       TWIST_FREE};
        Joint* j = f.sim->AddJoint(pivot, bob, &fr, &li);
        ASSERT_EQ(j->m_bodyA, bob);
        float worst = 0, lowest = 2;
        for (int step = 0; step < 600; ++step) {
            ASSERT_EQ(f.sim->SimulationUpdate(kH), 1u);
            worst = std::max(worst, Magnitude(WorldPoint(*bob, fr.mPosA) - pivot->mCom));
            lowest = std::min(lowest, bob->mCom.y);
        }
        EXPECT_LT(worst, k.bound);
        EXPECT_LT(lowest, 1.01f); // it swung through the bottom
        EXPECT_GT(lowest, 0.99f);
    }
}

// A body pulled by a soft drive to a static target frame reaches the pose
// against gravity and holds it (a spring of 40000 /s^2 sags g/spring = 1 mm).
TEST(Scenario, SoftDriveReachesAndHoldsPose) {
    SimFixture f(2, 0, 1, 1);
    GameSettings(f.sim);
    Inertia in = UnitInertia(1.0f, 6.0f);
    RigidBody* target = f.sim->AddRigidBody(At(0, 1, 0), nullptr, STATIC_BODY);
    const float a = 0.6f;
    const Matrix44Affine m(Vector3(1, 0, 0), Vector3(0, std::cos(a), std::sin(a)),
                           Vector3(0, -std::sin(a), std::cos(a)), Vector3(0.4f, 0.7f, -0.3f));
    RigidBody* body = f.sim->AddRigidBody(m, &in, ACTIVE_BODY);
    DriveFrames fr{Identity(), Vector3(0, 0, 0), Identity(), Vector3(0, 0, 0)};
    DriveDynamics dd{{40000, 400, 1e4f, SOFT_DRIVE}, {40000, 400, 1e4f, SOFT_DRIVE}};
    f.sim->AddDrive(target, body, &fr, &dd);
    for (int step = 0; step < 600; ++step) {
        ASSERT_EQ(f.sim->SimulationUpdate(kH), 1u);
        if (step >= 180) {
            SCOPED_TRACE(step);
            ASSERT_LT(Magnitude(body->mCom - target->mCom), 0.01f);
            ASSERT_GT(body->mUp.y, 0.9999f);
            ASSERT_GT(body->mRi.x, 0.9999f);
        }
    }
}

} // namespace
