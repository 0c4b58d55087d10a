// Car surface particles: which of a car's state-dependent effects should
// show, asked for through car particle events; the powerslide awards.
#pragma once

#include "types.h"
#include "race/track.h"

struct Car_t;

void _UpdateCarParticles(Car_t* pCar);
void _ProcessDrivingSurfaceParticles(Car_t* pCar);
void _ToggleDrivingSurfaceParticles(Car_t* pCar, SurfaceType surface, bool turnParticlesOn);
