// Zones and slingshot charge. (Declarations the input layer uses.)
#pragma once

#include "types.h"

struct Car_t;

class ZoneManager {
  public:
    static bool IsSlingshotCharged(Car_t* car);
};
