// The factory of driver entities: every driver of a race on the one driver
// skeleton of "driveranim.dat", with the driver animations resident as
// animation object type 0. A missing or refused file is reported once and
// the factory then makes no drivers; cars race without them.
#pragma once

#include "Anim.h"
#include "coreallocator/icoreallocator.h"
#include "render/renderskinneddriver.h"
#include "types.h"

struct Car_t;
struct CharSkel_t;
class DriverEntity;

enum : u32 { DRIVER_RES_SKELETON = 6, DRIVER_RES_ANIMATIONS = 7, DRIVER_RES_DEVICE = 44 };

class DriverEntityFactory {
  public:
    explicit DriverEntityFactory(Zo::Allocator::ICoreAllocator* pAlloc);
    ~DriverEntityFactory();
    // The driver of the car with its figure; null when the factory has no
    // skeleton and animations.
    DriverEntity* CreateDriverEntity(Car_t* const pCar);
    bool IsReady() const { return mpaDriverInitialPose != nullptr; }

    Zo::Allocator::ICoreAllocator* mpAlloc;
    RenderSkinnedDriverFactory mRenderSkinnedDriverFactory;
    void* mDriverResourceFile;
    CharSkel_t* mpaDriverInitialPose;
    AnimStSelectFunc_t* mpaStateSelFunctions;
    AnimStObjectTypeStateDef_t mStateDef;

  private:
    bool mAnimsLoaded;
};

// The state-selection function of every driver state: the driver entity's own.
u32 _StdStateSel(AnimFileStateAnimList_t* pStateAnimList, u16 State, AnimObjHdr_t* pAnimHeader,
                 AnimChannel_t* pChannels, void* pUser, u32 reason);
