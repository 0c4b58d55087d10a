// Generic physics object: orientation-position matrix, axis copies, the
// per-type constants and the derived velocities.
#include "cars/physobj.h"

#include "Maths.h"

PhysConst_t Physics_Constants[PHYSOBJ_NUM_TYPES];

namespace {

// Column c of the rotation (c = 0 lateral, 1 forward, 2 up).
Vec3_t Column(const Mat_t& m, s32 c) {
    return Vec3_t{m.m[c], m.m[4 + c], m.m[8 + c]};
}

void SetColumn(Mat_t& m, s32 c, const Vec3_t& v) {
    m.m[c] = v.vx;
    m.m[4 + c] = v.vy;
    m.m[8 + c] = v.vz;
}

// R · v.
Vec3_t Rotate(const Mat_t& m, const Vec3_t& v) {
    return Vec3_t{m.m[0] * v.vx + m.m[1] * v.vy + m.m[2] * v.vz,
                  m.m[4] * v.vx + m.m[5] * v.vy + m.m[6] * v.vz,
                  m.m[8] * v.vx + m.m[9] * v.vy + m.m[10] * v.vz};
}

// Rᵀ · v.
Vec3_t RotateInverse(const Mat_t& m, const Vec3_t& v) {
    return Vec3_t{m.m[0] * v.vx + m.m[4] * v.vy + m.m[8] * v.vz,
                  m.m[1] * v.vx + m.m[5] * v.vy + m.m[9] * v.vz,
                  m.m[2] * v.vx + m.m[6] * v.vy + m.m[10] * v.vz};
}

// Centre of mass = R · offset + position.
void UpdateCenterOfMass(PhysObj_t* o) {
    const Vec3_t c = Rotate(o->OrientPos, Xyz(o->centerOfMassOffset));
    o->center_of_mass_position.vx = c.vx + o->OrientPos.m[3];
    o->center_of_mass_position.vy = c.vy + o->OrientPos.m[7];
    o->center_of_mass_position.vz = c.vz + o->OrientPos.m[11];
}

// Rotation = MatRotZYX(z, y, x) built on a unit matrix of the current stack.
void RotationFromAngles(Mat_t* out, s32 z, s32 y, s32 x) {
    MatPushUnit();
    MatRotZYX(z, y, x);
    const Mat_t& top = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
    for (s32 r = 0; r < 3; r++)
        for (s32 c = 0; c < 3; c++)
            out->m[4 * r + c] = top.m[4 * r + c];
    MatPop();
}

} // namespace

// ---------------------------------------------------------------- set-up

// A fresh object of a type: no rotation, at the origin, at rest.
void NewPhysObj(PhysObj_t* o, PHYSOBJ_TYPE type, void* /*owner*/) {
    o->type = type;
    o->ang = Orient3_t{0, 0, 0};
    RotationFromAngles(&o->OrientPos, 0, 0, 0);
    o->OrientPos.m[3] = o->OrientPos.m[7] = o->OrientPos.m[11] = 0.0f;
    o->OrientPos.m[12] = o->OrientPos.m[13] = o->OrientPos.m[14] = 0.0f;
    o->OrientPos.m[15] = 1.0f;
    o->ObjPositionCopy = Vec4_t{0.0f, 0.0f, 0.0f, 0.0f};
    o->linear_velocity = Vec4_t{0.0f, 0.0f, 0.0f, 0.0f};
    _PhysUpdateAxesVectorsAndPositionCopy(o);
    const Vec3_t c = Rotate(o->OrientPos, Xyz(o->centerOfMassOffset));
    SetXyz(o->center_of_mass_position, c);
}

// The type's mass and box inertia; the object's flags and centre offset.
void InitPhysicsObject_Generic(PhysObj_t* o, f32 mass, f32 length, f32 width, f32 height) {
    PhysConst_t& k = Physics_Constants[o->type];
    k.mass = mass;
    k.inv_mass = 1.0f / mass;
    k.length = length;
    k.width = width;
    k.height = height;
    k.inertiaRotInv.vx = 12.0f / (mass * (length * length + height * height));
    k.inertiaRotInv.vy = 12.0f / (mass * (width * width + height * height));
    k.inertiaRotInv.vz = 12.0f / (mass * (length * length + width * width));
    k.inertiaRotInv.vw = 0.0f;
    o->impulse_multiplier = 10;
    o->uFlags = 0;
    o->eSpecialStateFlags = PHYS_STATE_NOT_RESTING;
    o->centerOfMassOffset.vx = o->centerOfMassOffset.vy = o->centerOfMassOffset.vz = 0.0f;
}

// The type's 8 local corners; the box stands on its base, z from 0 to H.
void InitBoundingBox_Generic(PhysObj_t* o, f32 length, f32 width, f32 height) {
    const f32 w = width / 2.0f, l = length / 2.0f;
    const Vec3_t corners[8] = {{w, -l, height}, {w, -l, 0.0f}, {-w, -l, height}, {-w, -l, 0.0f},
                               {w, l, height},  {w, l, 0.0f},  {-w, l, height},  {-w, l, 0.0f}};
    for (s32 i = 0; i < 8; i++)
        SetXyz(Physics_Constants[o->type].oobbLocal[i], corners[i]);
}

// ---------------------------------------------------------------- derived state

// Velocities from momenta: v = p / m, ω = R (I⁻¹ ∘ (Rᵀ L)).
void ComputeAuxVariables_Generic(PhysObj_t* o) {
    const PhysConst_t& k = Physics_Constants[o->type];
    o->linear_velocity.vx = o->linear_momentum.vx * k.inv_mass;
    o->linear_velocity.vy = o->linear_momentum.vy * k.inv_mass;
    o->linear_velocity.vz = o->linear_momentum.vz * k.inv_mass;
    Vec3_t local = RotateInverse(o->OrientPos, Xyz(o->angular_momentum));
    local.vx *= k.inertiaRotInv.vx;
    local.vy *= k.inertiaRotInv.vy;
    local.vz *= k.inertiaRotInv.vz;
    SetXyz(o->angular_velocity, Rotate(o->OrientPos, local));
}

// Keeps the first column's direction and the third column's plane.
void PhyMatOrthoNormalize(Mat_t* m) {
    Vec3_t x = Column(*m, 0), y, z = Column(*m, 2);
    Vec3Normalize(&x, &x);
    Vec3CrossProduct(&y, &z, &x);
    Vec3Normalize(&y, &y);
    Vec3CrossProduct(&z, &x, &y);
    Vec3Normalize(&z, &z);
    SetColumn(*m, 0, x);
    SetColumn(*m, 1, y);
    SetColumn(*m, 2, z);
}

void _PhysUpdateAxesVectorsAndPositionCopy(PhysObj_t* o) {
    const Mat_t& m = o->OrientPos;
    o->LateralDirCopy = Vec4_t{m.m[0], m.m[4], m.m[8], 0.0f};
    o->ForwardDirCopy = Vec4_t{m.m[1], m.m[5], m.m[9], 0.0f};
    o->UpDirCopy = Vec4_t{m.m[2], m.m[6], m.m[10], 0.0f};
    o->ObjPositionCopy = Vec4_t{m.m[3], m.m[7], m.m[11], 0.0f};
}

// ---------------------------------------------------------------- placement

// Angles kept to 24 bits; the position stays; the centre of mass is not
// recomputed here.
void PhysSetOrientation(PhysObj_t* o, const Orient3_t* a) {
    o->ang.vx = a->vx & PHYS_ANGLE_MASK;
    o->ang.vy = a->vy & PHYS_ANGLE_MASK;
    o->ang.vz = a->vz & PHYS_ANGLE_MASK;
    RotationFromAngles(&o->OrientPos, o->ang.vz, o->ang.vy, o->ang.vx);
    o->OrientPos.m[12] = o->OrientPos.m[13] = o->OrientPos.m[14] = 0.0f;
    o->OrientPos.m[15] = 1.0f;
    _PhysUpdateAxesVectorsAndPositionCopy(o);
}

void PhysSetOrientationAndPosFromVectors(PhysObj_t* o, const Vec3_t* x, const Vec3_t* y, const Vec3_t* z,
                                         const Vec3_t* p) {
    SetColumn(o->OrientPos, 0, *x);
    SetColumn(o->OrientPos, 1, *y);
    SetColumn(o->OrientPos, 2, *z);
    o->OrientPos.m[3] = p->vx;
    o->OrientPos.m[7] = p->vy;
    o->OrientPos.m[11] = p->vz;
    PhyMatOrthoNormalize(&o->OrientPos);
    MatGetRotFromMatrixZYX(&o->ang, &o->OrientPos);
    _PhysUpdateAxesVectorsAndPositionCopy(o);
    UpdateCenterOfMass(o);
}

void PhysSetPositionVector(PhysObj_t* o, const Vec3_t* p) {
    o->OrientPos.m[3] = p->vx;
    o->OrientPos.m[7] = p->vy;
    o->OrientPos.m[11] = p->vz;
    o->OrientPos.m[15] = 1.0f;
    o->ObjPositionCopy.vx = p->vx;
    o->ObjPositionCopy.vy = p->vy;
    o->ObjPositionCopy.vz = p->vz;
    UpdateCenterOfMass(o);
}

SeriesDataE SeriesDataC::FromCar(const Car_t*) {
    return SERIESDATA_CUP_CARS;
}
