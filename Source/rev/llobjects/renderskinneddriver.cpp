// The driver figures over the driver models of "driveranim.dat": three
// levels of detail for the male and female figures, one model each for the
// post driver and driver type 2. A model that does not load leaves its
// level out; a figure without its finest level is never drawn.
#include "render/renderskinneddriver.h"

#include <new>

#include "Mem.h"
#include "Resource.h"
#include "TMModel.h"
#include "V3DbStmt.h"
#include "cars/car.h"
#include "llobjects/renderobjects.h"
#include "os.h"

namespace {

constexpr s32 kDevice = 44;
const s32 kMaleDriverModelResourceNames[3] = {0, 2, 3};
const s32 kFemaleDriverModelResourceNames[3] = {1, 2, 3};
constexpr s32 kPostDriverModelResourceName = 4;
constexpr s32 kOsricVardoDriverModelResourceName = 5;

enum DriverModelTypeE : s32 {
    DRIVERMODELTYPE_MALE = 0,
    DRIVERMODELTYPE_FEMALE = 1,
    DRIVERMODELTYPE_OSRIC_VARDO = 2,
    DRIVERMODELTYPE_POST = 3,
};

TMHeader_t* LoadModel(void* file, s32 index) {
    auto* header = static_cast<TMHeader_t*>(ResLoad(file, index, MEM_HEAP_HI));
    if (!header) return nullptr;
    if (TMModelResRelocate(header, ResGetSize(file, index))) return header;
    OSReport("driveranim.dat: driver model %d refused\n", index);
    ResUnLoad(file, index);
    return nullptr;
}

} // namespace

RenderSkinnedDriverFactory::RenderSkinnedDriverFactory() {
    mDriverResourceFile = ResOpenDevice("driveranim.dat", kDevice);
    if (!mDriverResourceFile) return;
    ResSetFlags(mDriverResourceFile, 1);
    for (u32 i = 0; i < 3; i++)
        mpaMaleDriverModelHeaders[i] = LoadModel(mDriverResourceFile, kMaleDriverModelResourceNames[i]);
    for (u32 i = 0; i < 3; i++)
        mpaFemaleDriverModelHeaders[i] = LoadModel(mDriverResourceFile, kFemaleDriverModelResourceNames[i]);
    mpaPostDriverModelHeaders[0] = LoadModel(mDriverResourceFile, kPostDriverModelResourceName);
    mpaOsricVardoDriverModelHeaders[0] = LoadModel(mDriverResourceFile, kOsricVardoDriverModelResourceName);
}

// Type 2, post, female, male; a resource the male and female figures share
// is given back once.
RenderSkinnedDriverFactory::~RenderSkinnedDriverFactory() {
    if (!mDriverResourceFile) return;
    const s32 order[] = {kOsricVardoDriverModelResourceName, kPostDriverModelResourceName, 1, 2, 3, 0};
    for (s32 index : order)
        if (ResIsLoaded(mDriverResourceFile, index)) ResUnLoad(mDriverResourceFile, index);
    ResClose(mDriverResourceFile);
    mDriverResourceFile = nullptr;
}

IRenderObject* RenderSkinnedDriverFactory::CreateDriverRenderObject(Zo::Allocator::ICoreAllocator* pAlloc,
                                                                    Car_t* const pCar) {
    if (!pAlloc || !pCar) return nullptr;
    s32 type = DRIVERMODELTYPE_MALE;
    s32 driverId = pCar->pInfo ? pCar->pInfo->driverId : -1;
    VDbCompilePerformOp(nullptr, "select 'LDMD' into \x82 from 'RVRD' where 'DIRD' = \x82", &type, driverId);
    TMHeader_t* const* headers = mpaMaleDriverModelHeaders;
    u32 levels = 3;
    if (type == DRIVERMODELTYPE_FEMALE) {
        headers = mpaFemaleDriverModelHeaders;
    } else if (type == DRIVERMODELTYPE_OSRIC_VARDO) {
        headers = mpaOsricVardoDriverModelHeaders;
        levels = 1;
    } else if (type == DRIVERMODELTYPE_POST) {
        headers = mpaPostDriverModelHeaders;
        levels = 1;
    }
    // The car and entity code free a driver's render object with delete:
    // the objects are made with new, the level lists from the allocator.
    IRenderObject* made[3] = {};
    for (u32 i = 0; i < levels; i++) {
        if (!headers[i]) continue;
        auto* driver = new (std::nothrow) RenderSkinnedDriver(headers[i]);
        if (!driver) continue;
        driver->mpCar = pCar;
        driver->mpMaterialList = nullptr;
        made[i] = driver;
    }
    if (levels == 1) return made[0];
    auto* lod = new (std::nothrow) RenderModelLOD(pAlloc, levels, made, kMaleDriverLodThresholds);
    if (!lod)
        for (IRenderObject* level : made)
            delete level;
    return lod;
}
