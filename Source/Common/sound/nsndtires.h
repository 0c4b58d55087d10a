// Tire sounds: skids, terrain, blown tires.
#pragma once

#include "types.h"

struct Car_t;
enum CphTireLocT : s32;

void NSndTiresInit(void);
void NSndTiresShutdown(void);
u8 NSndTiresIsInitialized(void);
// The tires of a local player's car, then every other car's.
void NSndTiresUpdateCar(Car_t* car);
void _NSndUpdateNonPlayerTires(void);
// The blown-tire sound of one tire of a car.
void NSndTiresBlownTire(Car_t* car, CphTireLocT tire);
