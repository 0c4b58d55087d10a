// The race's car array, walked in order.
#pragma once

#include "types.h"

struct CarT;

// Null while the cars are not initialised.
CarT* GetFirstCar(void);
// Null after the last car.
CarT* GetNextCar(CarT* car);
