// Race monitor per-car records. (Declarations the input layer uses.)
#pragma once

#include "ai/aistate.h"

struct RMOCar_t {
    AICarStateE CurrentState;
};

extern RMOCar_t* _RMO_pCars;
