// The physics representation: conversions between the game's frame and the
// middleware's on the assembly's first part and its body, the supported
// flag and the binding of an entity. A representation without an assembly
// (its constructor found no definition or the world refused it) ignores
// setters and answers zeros.
#include "physics/PhysRep.h"

#include <cmath>

#include "mathbasic/mathbasic.h"
#include "physics/PhysicsManager.h"
#include "qk/physics/simulation.h"

namespace {

using qk::physics::Matrix44Affine;
using qk::physics::Quaternion;
using qk::physics::RigidBody;
using qk::physics::Vector3;
typedef qk::math::fpu::Matrix33Template<float> Matrix33;

constexpr float kFeetToMetres = 0.3048f;
constexpr float kMetresToFeet = 3.28084f;
constexpr float kFeetPerTickToMetresPerSecond = 18.288f;
constexpr float kMetresPerSecondToFeetPerTick = 0.054680664f;
constexpr float kUnitsPerTurn = 16777216.0f;
constexpr float kTwoPi = 6.2831855f;

qk::physics::Part* FirstPart(const qk::physics::Assembly* a) {
    return a && a->m_numParts ? a->Part(0) : nullptr;
}

RigidBody* BodyOf(const qk::physics::Assembly* a) {
    qk::physics::Part* p = FirstPart(a);
    return p ? p->m_body : nullptr;
}

// The part's transform now: from its body when it has one, else its own.
Matrix44Affine CurrentTransform(const qk::physics::Part& part) {
    if (const RigidBody* b = part.m_body) {
        const Matrix44Affine body(b->mRi, b->mUp, b->mAt, b->mCom);
        return part.m_inverseBodyLTM ? qk::math::fpu::Mult(*part.m_inverseBodyLTM, body) : body;
    }
    return part.m_partTM;
}

// Every part's box is recomputed in the world's next frame update.
void FlagBoxes(const qk::physics::Assembly& a) {
    PhysicsManager* m = PhysicsManager::sInstance;
    PhysicsWorld* w = m ? m->m_world : nullptr;
    if (!w) return;
    for (u32 j = 0; j < a.m_numParts; ++j) {
        const u32 p = a.Part(j)->m_worldIndex;
        w->m_dirty.SetBit(p);
        w->m_hasBBox.ClearBit(p);
    }
}

float AngleToRadians(s32 v) {
    return (kTwoPi * float(v)) / kUnitsPerTurn;
}

// Truncated toward zero; a NaN angle is 0.
s32 RadiansToAngle(float a) {
    const float v = kUnitsPerTurn * a / kTwoPi;
    if (!(v == v)) return 0;
    return s32(v);
}

float Sin(float a) {
    return float(std::sin(double(a)));
}
float Cos(float a) {
    return float(std::cos(double(a)));
}
float Atan2(float y, float x) {
    return float(std::atan2(double(y), double(x)));
}

// About X by ax, then Y by ay, then Z by az, fixed axes.
Quaternion QuaternionFromAngles(const Orient3_t& o) {
    const float hx = AngleToRadians(o.vx) * 0.5f, hy = AngleToRadians(o.vy) * 0.5f,
                hz = AngleToRadians(o.vz) * 0.5f;
    const float cx = Cos(hx), sx = Sin(hx), cy = Cos(hy), sy = Sin(hy), cz = Cos(hz), sz = Sin(hz);
    return Quaternion(sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
                      cx * cy * cz + sx * sy * sz);
}

// The rotation by rows; the quaternion is taken as it is, not renormalised.
Matrix33 RowsOfQuaternion(const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return Matrix33(Vector3(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)),
                    Vector3(2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x)),
                    Vector3(2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)));
}

Orient3_t AnglesOfQuaternion(const Quaternion& q) {
    const Matrix33 m = RowsOfQuaternion(q);
    const float m00 = m.xAxis.x, m01 = m.xAxis.y, m02 = m.xAxis.z;
    const float m11 = m.yAxis.y, m12 = m.yAxis.z;
    const float m21 = m.zAxis.y, m22 = m.zAxis.z;
    const float c = std::sqrt(m00 * m00 + m01 * m01);
    Orient3_t o;
    if (c > 0.001f) {
        o.vx = RadiansToAngle(Atan2(m12, m22));
        o.vy = RadiansToAngle(Atan2(-m02, c));
        o.vz = RadiansToAngle(Atan2(m01, m00));
    } else {
        // Pitched straight up or down: heading and roll come back together in x.
        o.vx = RadiansToAngle(Atan2(-m21, m11));
        o.vy = RadiansToAngle(Atan2(-m02, c));
        o.vz = 0;
    }
    return o;
}

// The body's pose and the mass terms that follow from its axes.
void SetBodyTransform(RigidBody& b, const Matrix44Affine& m) {
    b.mRi = m.xAxis;
    b.mUp = m.yAxis;
    b.mAt = m.zAxis;
    b.mCom = m.wAxis;
    b.mQuat = qk::math::fpu::QuaternionFromMatrix33(Matrix33(m.xAxis, m.yAxis, m.zAxis), 0.0f);
    if (const qk::physics::Inertia* in = b.mInertia) {
        b.mInvm = in->mInvMass;
        const Vector3 r[3] = {b.mRi, b.mUp, b.mAt};
        float xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
        for (int k = 0; k < 3; ++k) {
            const float i = in->mInvTens[k];
            xx += i * r[k].x * r[k].x;
            xy += i * r[k].x * r[k].y;
            xz += i * r[k].x * r[k].z;
            yy += i * r[k].y * r[k].y;
            yz += i * r[k].y * r[k].z;
            zz += i * r[k].z * r[k].z;
        }
        b.mIfull = Vector3(xx, xy, xz);
        b.mIsplt = Vector3(zz, yy, yz);
    }
}

// The part (and its body) turned to q, keeping its position.
void SetPartRotation(qk::physics::Part& part, const Quaternion& q) {
    const Matrix33 r = RowsOfQuaternion(q);
    const Matrix44Affine n(r.xAxis, r.yAxis, r.zAxis, CurrentTransform(part).wAxis);
    if (RigidBody* b = part.m_body)
        SetBodyTransform(
            *b, part.m_inverseBodyLTM
                    ? qk::math::fpu::Mult(
                          qk::math::fpu::InverseOfMatrixWithOrthonormal3x3(*part.m_inverseBodyLTM), n)
                    : n);
    part.m_partTM = n;
}

// The part's origin moved to t (metres, Y up); rotation and velocities stay.
void SetPartPosition(qk::physics::Assembly& a, const Vector3& t) {
    qk::physics::Part& part = *a.Part(0);
    if (RigidBody* b = part.m_body) {
        if (const Matrix44Affine* inv = part.m_inverseBodyLTM) {
            const Vector3& o = inv->wAxis;
            b->mCom = t - (b->mRi * o.x + b->mUp * o.y + b->mAt * o.z);
        } else {
            b->mCom = t;
        }
    }
    part.m_partTM.wAxis = t;
    FlagBoxes(a);
}

Quaternion CurrentQuaternion(const qk::physics::Part& part) {
    if (part.m_body && !part.m_inverseBodyLTM) return part.m_body->mQuat;
    const Matrix44Affine t = CurrentTransform(part);
    return qk::math::fpu::QuaternionFromMatrix33(Matrix33(t.xAxis, t.yAxis, t.zAxis), 0.0f);
}

Vec4_t Game(const Vector3& v, float scale) {
    return Vec4_t{scale * v.x, scale * -v.z, scale * v.y, 1.0f};
}

const Vec4_t kZero = {0.0f, 0.0f, 0.0f, 1.0f};

} // namespace

PhysRep::PhysRep() : mPhysRep(nullptr), mEntity(nullptr), mIsSupported(0) {}

PhysRep::~PhysRep() {}

// ---------------------------------------------------------------- position

void PhysRep::SetPos(const Vec4_t* p) {
    if (!FirstPart(mPhysRep)) return;
    SetPartPosition(*mPhysRep, Vector3(p->vx, p->vz, -p->vy) * kFeetToMetres);
}

void PhysRep::SetPosFromYUp(const Vec4_t* p) {
    if (!FirstPart(mPhysRep)) return;
    SetPartPosition(*mPhysRep, Vector3(p->vx, p->vy, p->vz) * kFeetToMetres);
}

Vec4_t PhysRep::GetPos() {
    const qk::physics::Part* part = FirstPart(mPhysRep);
    return part ? Game(CurrentTransform(*part).wAxis, kMetresToFeet) : kZero;
}

Vec4_t PhysRep::GetPosInYUp() {
    const qk::physics::Part* part = FirstPart(mPhysRep);
    if (!part) return kZero;
    const Vector3 w = CurrentTransform(*part).wAxis * kMetresToFeet;
    return Vec4_t{w.x, w.y, w.z, 1.0f};
}

// ---------------------------------------------------------------- orientation

void PhysRep::SetOrient(const Orient3_t* o) {
    Orient3_t yUp;
    OrientFromZUpToYUp(o, &yUp);
    SetOrientYUp(yUp);
}

void PhysRep::SetOrientYUp(Orient3_t& o) {
    qk::physics::Part* part = FirstPart(mPhysRep);
    if (!part) return;
    SetPartRotation(*part, QuaternionFromAngles(o));
    FlagBoxes(*mPhysRep);
}

// The car's angles put a half turn about game Z first; the callers set the
// position in the same tick, which flags the boxes.
void PhysRep::SetOrientCar(Orient3_t& o) {
    qk::physics::Part* part = FirstPart(mPhysRep);
    if (!part) return;
    const Quaternion q = QuaternionFromAngles(o);
    SetPartRotation(*part, Quaternion(q.y, q.w, q.x, -q.z));
}

Orient3_t PhysRep::GetOrient() {
    const Orient3_t yUp = GetOrientYUp();
    Orient3_t zUp;
    OrientFromYUpToZUp(&yUp, &zUp);
    return zUp;
}

Orient3_t PhysRep::GetOrientYUp() {
    const qk::physics::Part* part = FirstPart(mPhysRep);
    if (!part) return Orient3_t{0, 0, 0};
    return AnglesOfQuaternion(CurrentQuaternion(*part));
}

Orient3_t PhysRep::GetOrientCar() {
    const qk::physics::Part* part = FirstPart(mPhysRep);
    if (!part) return Orient3_t{0, 0, 0};
    const Quaternion q = CurrentQuaternion(*part);
    return AnglesOfQuaternion(Quaternion(-q.z, -q.x, q.w, -q.y));
}

// ---------------------------------------------------------------- velocities

void PhysRep::SetLinearVel(const Vec4_t* v) {
    if (RigidBody* b = BodyOf(mPhysRep))
        b->mVel = Vector3(v->vx, v->vz, -v->vy) * kFeetPerTickToMetresPerSecond;
}

Vec4_t PhysRep::GetLinearVel() {
    const RigidBody* b = BodyOf(mPhysRep);
    return b ? Game(b->mVel, kMetresPerSecondToFeetPerTick) : kZero;
}

// Handed over as (-x, z, y) with no unit factor, unlike the other vectors.
void PhysRep::SetAngularVel(const Vec4_t* w) {
    if (RigidBody* b = BodyOf(mPhysRep)) b->mOmega = Vector3(-w->vx, w->vz, w->vy);
}

// ---------------------------------------------------------------- flags, box, binding

void PhysRep::SetIsSupported(u8 supported) {
    if (mPhysRep) mIsSupported = supported;
}

u8 PhysRep::IsSupported() {
    return mPhysRep ? mIsSupported : 0;
}

// Game y is physics -Z, so the box's corners are taken per axis; an
// assembly the world holds no box for answers an empty box at its position.
void PhysRep::GetAABB(AABB* box) {
    PhysicsManager* m = PhysicsManager::sInstance;
    PhysicsWorld* w = m ? m->m_world : nullptr;
    if (mPhysRep && w && w->m_assemblyHasBBox.GetBit(mPhysRep->m_worldIndex)) {
        const PhysicsWorldBox& b = w->m_assemblyBBox[mPhysRep->m_worldIndex];
        box->min = Vec3_t{kMetresToFeet * b.m_min.x, kMetresToFeet * -b.m_max.z, kMetresToFeet * b.m_min.y};
        box->max = Vec3_t{kMetresToFeet * b.m_max.x, kMetresToFeet * -b.m_min.z, kMetresToFeet * b.m_max.y};
        return;
    }
    const Vec4_t p = GetPos();
    box->min = box->max = Vec3_t{p.vx, p.vy, p.vz};
}

void PhysRep::Bind(GameEntity* entity) {
    if (!mPhysRep) return;
    mEntity = entity;
    mPhysRep->m_userData = this;
    SetSpy(1);
}

// The spy bit makes the simulation report the body's contacts after a step.
u8 PhysRep::SetSpy(u8 on) {
    RigidBody* b = BodyOf(mPhysRep);
    if (!b) return 0;
    if (on)
        b->mState |= qk::physics::SPY_BODY;
    else
        b->mState &= qk::physics::STATE_FILTER;
    return 1;
}

void PhysRep::ZeroAllForces() {
    if (RigidBody* b = BodyOf(mPhysRep)) b->mForce = Vector3(0.0f, 0.0f, 0.0f);
}

void PhysRep::Activate() {
    RigidBody* b = BodyOf(mPhysRep);
    if (!b) return;
    if ((b->mState & qk::physics::STATE_FILTER) == qk::physics::FROZEN_BODY && b->mStasis)
        b->mStasis->ActivateRigidBody(b);
    b->mCool = 0;
}

void PhysRep::Reset() {
    const Vec4_t zero = kZero;
    SetAngularVel(&zero);
    SetLinearVel(&zero);
}
