// Crash, damage and debris sounds.
#pragma once

#include "Vector.h"

struct Car_t;

void NSndCollisionInit(void);
void NSndCollisionShutdown(void);
void NSndCollisionUpdate(void);
void NSndDamageInit(void);
void NSndDamageShutdown(void);
void NSndDebrisInit(void);
void NSndDebrisShutdown(void);
// Crash sounds, from the car entity's collision handlers.
void NSndCollisionCarWall(Car_t* car, Vec4_t* away, f32 volume);
void NSndCollisionCarCar(Car_t* car, Car_t* other, Vec4_t* away, Vec4_t* otherAway, f32 volume);
