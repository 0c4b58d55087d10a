// The factory of driver entities: every driver of a race on one shared
// skeleton, made on the allocator it is given.
#pragma once

#include "coreallocator/icoreallocator.h"
#include "types.h"

struct Car_t;
class DriverEntity;

class DriverEntityFactory {
  public:
    explicit DriverEntityFactory(Zo::Allocator::ICoreAllocator* allocator);
    ~DriverEntityFactory();
    // The driver of the car; its m_pCar is the car's entity.
    DriverEntity* CreateDriverEntity(Car_t* car);
};
