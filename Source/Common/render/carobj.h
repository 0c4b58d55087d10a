// The car's render state, embedded in every car record.
#pragma once

#include "types.h"

enum : s32 {
    CAROBJ_FLAG_GHOST = 0x10,
    CAROBJ_FLAG_VISIBLE = 0x20,
};

struct CarRender_t {
    f32 wheelAng[4];   // wheel rotation in degrees, one per tyre
    f32 shadowSpinAng; // degrees the drawn car has spun
    s32 flags;
    u8 BestClipState; // non-zero: some viewport sees the car
};

struct Car_t;
// Forces (1) or releases (0) a car's highest level of detail.
void CarObjSetForceHiLod(Car_t* car, u8 force);
// Set or clear the car's visible and ghost bits.
void CarObjSetVisibility(Car_t* car, u8 on);
void CarObjSetGhost(Car_t* car, u8 on);
// Non-zero while the car is visible.
u8 CarObjGetVisibility(const Car_t* car);

struct TMSkeleton_t;
// The car's skeleton model (joint count, joints with offset and parent);
// null while the car has no model loaded.
TMSkeleton_t* CarObjGetSkeletonModel(const Car_t* car);
// Binds the lights used for that car.
void _LLCarObjBindCarSpecifcLights(const Car_t* car);
