// Ground placement: after the grid, a teleport or the AI's spline motion put
// a car somewhere, its tyres, box, forces, modifiers and momentum are made
// to agree with the new place and the speed it is meant to have.
#include "cars/carphysplace.h"

#include "cars/car.h"
#include "cars/carmodifymomentum.h"
#include "cars/carphysparams.h"
#include "track/ptrack.h"

#include <cmath>
#include <initializer_list>

namespace {

constexpr f32 kWheelRadius = 1.1667f; // feet
constexpr f32 kMinPlaneZ = 1e-3f;

bool IsLocalHuman(const Car_t* car) {
    const s8 id = car->db.playerId;
    return id != -1 && id != -2 && id < 4 && car->db.owner == CAR_OWNER_LOCAL;
}

void PlaceAndSample(Car_t* car, u32 flag, u8 smooth) {
    _CarPhysPlaceTires(car);
    _CarPhysSampleTires(car, flag, smooth);
}

// Box, tyres, forces, momentum for the speed along f, velocities, wheel spin
// and both modifiers.
void PhysicsTail(Car_t* car, const Vec3_t& f, f32 speedFtPerSec) {
    PhysObj_t* obj = car->pPhysObj;
    CarPhysRefreshBox(car);
    for (s32 k = 0; k < 4; k++) {
        CarTire_t& tire = car->pTires[k];
        tire.fRideHeight = 0.0f;
        tire.traction_diff = 0.0f;
        tire.fLongForce = 0.0f;
        tire.fLatForce = 0.0f;
        tire.skid_status = 0;
    }
    obj->force.vx = obj->force.vy = obj->force.vz = 0.0f;
    obj->torque.vx = obj->torque.vy = obj->torque.vz = 0.0f;
    const f32 k = speedFtPerSec * Physics_Constants[obj->type].mass * 0.016666668f;
    obj->linear_momentum.vx = f.vx * k;
    obj->linear_momentum.vy = f.vy * k;
    obj->linear_momentum.vz = f.vz * k;
    CarPhysDeriveVelocities(car);
    for (s32 t = 0; t < 4; t++)
        car->pTires[t].fAngVel = speedFtPerSec / kWheelRadius;
    CarModifyMomentumReset(car);
}

Vec3_t Forward(const PhysObj_t* obj) {
    return Vec3_t{obj->ForwardDirCopy.vx, obj->ForwardDirCopy.vy, obj->ForwardDirCopy.vz};
}

// A plane a car can be set onto: finite, its normal well above horizontal.
bool UsablePlane(const Vec4_t& p) {
    return std::isfinite(p.vx) && std::isfinite(p.vy) && std::isfinite(p.vz) && std::isfinite(p.vw) &&
           p.vz > kMinPlaneZ;
}

} // namespace

void _CarPhysSetSurfaceAltsAndSurfaceTypesAI(Car_t* pCar, PtkSurfInfo_t* info, u8 smooth) {
    // The track record's plane itself, so the smoothing accumulates.
    Vec4_t& plane = pCar->pTrack->surfacePlane;
    if (smooth) {
        const Vec3_t n = {10.0f * plane.vx + info->normal.vx, 10.0f * plane.vy + info->normal.vy,
                          10.0f * plane.vz + info->normal.vz};
        Vec3_t u;
        Vec3Normalize(&u, &n);
        plane.vx = u.vx;
        plane.vy = u.vy;
        plane.vz = u.vz;
    } else {
        plane = Vec4_t{info->normal.vx, info->normal.vy, info->normal.vz, info->planeOffset};
    }
    const Vec4_t& pos = pCar->pPhysObj->ObjPositionCopy;
    plane.vw = -(plane.vx * pos.vx + plane.vy * pos.vy + plane.vz * info->altitude);
    const f32 invZ = 1.0f / plane.vz;
    for (s32 k = 0; k < 4; k++) {
        CarTire_t& tire = pCar->pTires[k];
        const f32 alt = (-plane.vw - plane.vx * tire.worldPos.vx - plane.vy * tire.worldPos.vy) * invZ;
        tire.fRawSurfaceAlt = alt;
        tire.fSmoothedSurfaceAlt = alt;
        tire.surface_type = info->kind;
    }
}

void _CarPhysPlaceTires(Car_t* pCar) {
    const PhysObj_t* obj = pCar->pPhysObj;
    for (s32 k = 0; k < 4; k++) {
        const f32 x = _CarPhys_TirePositions[k].vx, y = _CarPhys_TirePositions[k].vy;
        Vec4_t& w = pCar->pTires[k].worldPos;
        w.vx = obj->ObjPositionCopy.vx + obj->ForwardDirCopy.vx * y + obj->LateralDirCopy.vx * x;
        w.vy = obj->ObjPositionCopy.vy + obj->ForwardDirCopy.vy * y + obj->LateralDirCopy.vy * x;
        w.vz = obj->ObjPositionCopy.vz + obj->ForwardDirCopy.vz * y + obj->LateralDirCopy.vz * x;
    }
}

void _CarPhysSampleTires(Car_t* pCar, u32 flag, u8 smooth) {
    PtkSurfInfo_t info = {};
    Vec3_t pos = {pCar->pPhysObj->ObjPositionCopy.vx, pCar->pPhysObj->ObjPositionCopy.vy,
                  pCar->pPhysObj->ObjPositionCopy.vz};
    PtkGetSurfaceInfo(&pos, &pCar->pTrack->ObjLoc, &info, flag);
    if (!IsLocalHuman(pCar)) {
        _CarPhysSetSurfaceAltsAndSurfaceTypesAI(pCar, &info, smooth);
        return;
    }
    for (s32 k = 0; k < 4; k++) {
        pCar->pTires[k].surface_type = PTK_SURF_ASPHALT;
        pCar->pTires[k].fRawSurfaceAlt = 1.0f;
    }
}

void CarPhysPutOnGroundAndSetPhysData(Car_t* pCar, f32 fForwardSpeedFtPerSec) {
    for (PTrackLoc_t* loc : {&pCar->pTrack->ObjLoc, &pCar->pTrack->ObjSurfLoc}) {
        loc->pSlice = nullptr;
        loc->PolyType = 5;
        loc->Poly = 0;
    }
    PhysObj_t* obj = pCar->pPhysObj;
    obj->angular_momentum.vx = obj->angular_momentum.vy = obj->angular_momentum.vz = 0.0f;
    // The last probe's plane lies where the car was (on another track, after
    // a race before): set onto it, a car carried along its line would sink
    // through the road or float above it. Cleared, the car keeps its height
    // until the driving model probes the ground here.
    pCar->surfPlane = Vec4_t{0.0f, 0.0f, 0.0f, 0.0f};
    PlaceAndSample(pCar, 1, 0);
    const Vec3_t f = Forward(obj);
    PlaceAndSample(pCar, 1, 0);
    PhysicsTail(pCar, f, fForwardSpeedFtPerSec);
}

void CarPhysCoherentLocPutOnGroundAndSetPhysData(Car_t* pCar, f32 fForwardSpeedFtPerSec, u8 bReorient) {
    PhysObj_t* obj = pCar->pPhysObj;
    PlaceAndSample(pCar, 1, 0);
    Vec3_t f = Forward(obj);
    if (bReorient) {
        const Vec4_t& plane = pCar->surfPlane;
        // A car that never probed the ground (or saw a wall-like plane) keeps
        // its height and is stood upright.
        const bool usable = UsablePlane(plane);
        const Vec3_t n = usable ? Vec3_t{plane.vx, plane.vy, plane.vz} : Vec3_t{0.0f, 0.0f, 1.0f};
        Vec3_t p = {obj->ObjPositionCopy.vx, obj->ObjPositionCopy.vy, obj->ObjPositionCopy.vz};
        if (usable && !pCar->pItems->bFreePassPowerup && pCar->pPhysics->mMotionState != INAIR)
            p.vz = -(p.vx * plane.vx + p.vy * plane.vy + plane.vw) / plane.vz;
        Vec3_t lateral, fwd;
        Vec3CrossProduct(&lateral, &f, &n);
        Vec3Normalize(&lateral, &lateral);
        Vec3CrossProduct(&fwd, &n, &lateral);
        Vec3Normalize(&fwd, &fwd);
        PhysSetOrientationAndPosFromVectors(obj, &lateral, &fwd, &n, &p);
        f = fwd;
    }
    PlaceAndSample(pCar, 1, 0);
    PhysicsTail(pCar, f, fForwardSpeedFtPerSec);
}
