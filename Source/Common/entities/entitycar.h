// What the car entity's halves share (not part of the entities' interface).
#pragma once

#include "eventqueue/eventqueue.h"
#include "types.h"
#include "Vector.h"

struct Car_t;

bool CarEntityIsLocalPlayer(const Car_t* car);
bool CarEntityIsLocalHuman(const Car_t* car);
// The controller channel of a local player's car.
u32 CarEntityChannel(const Car_t* car);
// Queues a car-particle record (zero-filled; the point when given).
void CarEntityQueueParticles(Car_t* car, u8 on, eEventCarParticlesT type, const Vec3_t* point);
