// Generic physics object: each car's momentum, orientation-position matrix
// with copies of its axes and position, velocities and integer angles; and
// the per-type constants (mass, inverse inertia, box corners).
#pragma once

#include "types.h"
#include "Maths.h"
#include "Matrix.h"
#include "Vector.h"

// The x, y, z of a four-component vector, and setting them (w kept).
inline Vec3_t Xyz(const Vec4_t& v) {
    return Vec3_t{v.vx, v.vy, v.vz};
}
inline void SetXyz(Vec4_t& out, const Vec3_t& v) {
    out.vx = v.vx;
    out.vy = v.vy;
    out.vz = v.vz;
}

struct Car_t;

enum PHYSOBJ_TYPE : u8 {
    PHYSOBJ_TYPE_CAR = 0,
    PHYSOBJ_NUM_TYPES = 3,
};

enum PhysStateFlags_t : s32 {
    PHYS_STATE_NOT_RESTING = 0,
    PHYS_STATE_PART_POSSIBLY_RESTING = 1,
    PHYS_STATE_CAR_POSSIBLY_RESTING = 2,
    PHYS_STATE_BRAKES_ON = 4,
};

// Angles are kept to 24 bits (one turn).
constexpr s32 PHYS_ANGLE_MASK = 0xFFFFFF;

struct PhysObj_t {
    Vec4_t linear_momentum;
    Vec4_t angular_momentum;
    Vec4_t center_of_mass_position; // world
    Vec4_t centerOfMassOffset;      // object space
    // Rotation columns x (lateral), y (forward), z (up) in elements 0-2,
    // 4-6, 8-10; the position in 3, 7, 11.
    Mat_t OrientPos;
    Vec4_t LateralDirCopy;
    Vec4_t ForwardDirCopy;
    Vec4_t UpDirCopy;
    Vec4_t ObjPositionCopy;
    Vec4_t linear_velocity;
    Vec4_t force;
    Vec4_t torque;
    Vec4_t angular_velocity;
    Orient3_t ang;
    u8 type; // index into Physics_Constants
    u8 impulse_multiplier;
    u16 uFlags;
    PhysStateFlags_t eSpecialStateFlags;
};

// Shared by every object of a type.
struct PhysConst_t {
    Vec4_t inertiaRotInv; // inverse principal moments about x, y, z
    Vec4_t oobbLocal[8];  // box corners in object space
    f32 inv_mass;
    f32 mass;
    f32 length;
    f32 width;
    f32 height;
};

// World positions of the type's 8 corners for one object.
struct PhysBB_t {
    Vec4_t oobbWorld[8];
};

extern PhysConst_t Physics_Constants[PHYSOBJ_NUM_TYPES];

void NewPhysObj(PhysObj_t* o, PHYSOBJ_TYPE type, void* owner);
void InitPhysicsObject_Generic(PhysObj_t* o, f32 mass, f32 length, f32 width, f32 height);
void InitBoundingBox_Generic(PhysObj_t* o, f32 length, f32 width, f32 height);
void ComputeAuxVariables_Generic(PhysObj_t* o);
void PhyMatOrthoNormalize(Mat_t* m);
void _PhysUpdateAxesVectorsAndPositionCopy(PhysObj_t* o);
void PhysSetOrientation(PhysObj_t* o, const Orient3_t* a);
void PhysSetOrientationAndPosFromVectors(PhysObj_t* o, const Vec3_t* x, const Vec3_t* y, const Vec3_t* z,
                                         const Vec3_t* p);
void PhysSetPositionVector(PhysObj_t* o, const Vec3_t* p);

enum SeriesDataE : s32 {
    SERIESDATA_CUP_CARS = 0,
    SERIESDATA_TRUCKS = 1,
    SERIESDATA_MODIFIED = 2,
    SERIESDATA_PRODUCTION = 3,
};

class SeriesDataC {
  public:
    static SeriesDataE FromCar(const Car_t* car);
};
