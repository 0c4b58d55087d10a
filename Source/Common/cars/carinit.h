// Car creation and placement: the records of the player cars, the AI cars
// and the pace car filled from the game database, each racing car's entity,
// driver entity and rigid body, the pit-stall draw, and the placement of
// every car for the grid, practice and the speed-zone demo.
#pragma once

#include "types.h"
#include "cars/carphysics.h"
#include "cars/carphysplace.h"
#include "track/ptrack.h"

struct Car_t;

// Starts the car module. 0, with a message and nothing left allocated, when
// the car archive makes no car or an allocation fails.
u8 CarInit(void);
// Runs the per-car initialisation again on the existing records.
void CarReset(void);
void CarShutdown(void);

void CarSetPreGreenPositions(void);
void CarSetPracticePositions(void);
void CarResetLocalPracticePositions(void);
void CarSetSpeedzoneDemoPositions(void);

// The car's identity, texts, paint and attributes from the database.
void CarInitInfo(Car_t* car);
// Input, gear 1, linear velocity and speeds back to rest.
void initPhysics(Car_t* car);
void swapPitInfo(Car_t* a, Car_t* b);
// Puts the car on grid (type 0) or pace (type 1) slot `slot`.
void _CarSetStartingPosition(Car_t* car, u32 slot, PtkInitPosTypeE type);
// Stands the car at the start of pace line 0, facing along it.
void _CarSetToStopToPitLine(Car_t* car);
