// Ground placement: making a car's driving state agree with a place it was
// put at by other means than the driving model (the grid, the AI's line).
#pragma once

#include "types.h"
#include "Vector.h"
#include "race/track.h"

struct Car_t;

// What a surface query reports about the ground under a point.
struct PtkSurfInfo_t {
    Vec3_t normal;
    f32 planeOffset; // the plane's w when not smoothing
    f32 altitude;    // z of the surface under the point
    PtkSurfT kind;
};

// AI tyres: altitudes on the car's track plane (smoothed toward the reported
// normal, or replaced by it) and the reported surface kind.
void _CarPhysSetSurfaceAltsAndSurfaceTypesAI(Car_t* pCar, PtkSurfInfo_t* info, u8 smooth);
// The four tyres' contact points from the car's position and axes.
void _CarPhysPlaceTires(Car_t* pCar);
// The ground under the tyres: asphalt at 1.0 for a local human, else the
// AI routine over the surface query.
void _CarPhysSampleTires(Car_t* pCar, u32 flag, u8 smooth);
// Tyres, box, forces and modifiers cleared and the momentum set for a speed
// along the car's heading; neither position nor orientation changes.
void CarPhysPutOnGroundAndSetPhysData(Car_t* pCar, f32 fForwardSpeedFtPerSec);
// The same keeping the track location and spin; with bReorient the car is
// set onto the ground plane of its last probe and turned to it.
void CarPhysCoherentLocPutOnGroundAndSetPhysData(Car_t* pCar, f32 fForwardSpeedFtPerSec, u8 bReorient);
