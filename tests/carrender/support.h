// Fixtures of the car render tests: the engine's heaps, matrices and model
// renderer started as the race starts them, and the neighbours of the car
// renderer as plain test state.
#pragma once

#include "Matrix.h"
#include "cars/car.h"
#include "cars/physobj.h"
#include "gtest/gtest.h"

// The cars' physics records, one per car slot, at unit orientation.
extern PhysObj_t g_PhysObjs[CAR_MAX_CARS];
extern s32 g_NumCars;

// Cars 0..n-1 reset: physics record, index, visible.
void ResetCars(s32 n);
// Places car i with its origin at (x, y, z), unit orientation.
void PlaceCar(s32 i, f32 x, f32 y, f32 z);
