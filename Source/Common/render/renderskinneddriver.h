// The factory of the driver figures' skinned render objects, over the
// driver models of "driveranim.dat".
#pragma once

#include "coreallocator/icoreallocator.h"
#include "types.h"

struct Car_t;
struct TMHeader_t;
class IRenderObject;

class RenderSkinnedDriverFactory {
  public:
    RenderSkinnedDriverFactory();
    ~RenderSkinnedDriverFactory();
    // The driver figure of the car; null when none could be made.
    IRenderObject* CreateDriverRenderObject(Zo::Allocator::ICoreAllocator* pAlloc, Car_t* const pCar);

    void* mDriverResourceFile = nullptr;
    TMHeader_t* mpaMaleDriverModelHeaders[3] = {};
    TMHeader_t* mpaFemaleDriverModelHeaders[3] = {};
    TMHeader_t* mpaPostDriverModelHeaders[1] = {};
    TMHeader_t* mpaOsricVardoDriverModelHeaders[1] = {};
};
