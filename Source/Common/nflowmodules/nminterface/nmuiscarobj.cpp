// The front end's 3-D car: its model, the front-end car data's first
// texture in slots 0-3 and the first player's custom car buffer in 4-7.
#include "Resource.h"
#include "createacar/BakeableCar.h"
#include "createacar/CustomCarMem.h"
#include "llobjects/llcustomcar.h"
#include "nflowmodules/nflowmodules.h"
#include "resourceman/resourceman.h"

GS_FLOW_MODULE(FlowModuleUISCarObjC, FMUISCarObj, "UISCarObj", &FMResource, &FMCarResource, &FMCarResourceFE,
               &FMAdapt)

u8 FlowModuleUISCarObjC::GSStart() {
    UISCarObjInitModel();
    // Every front-end bake targets buffer 2.
    BakeableCarC::InitCars(BAKEABLE_MODE_FRONTEND, 1);
    void* file = ResManGetResource(RESFILE_CARDATFE);
    auto* skin = static_cast<TexMatTypeHdr_t*>(file ? ResLoad(file, 0, 1) : nullptr);
    for (u8 slot = 0; slot < 4; ++slot)
        UISCarObjInitTexture(skin, slot);
    TexMatTypeHdr_t* custom = nullptr;
    CustomCarMemGetCustomTextureSlot(PlayerIdE(0), &custom);
    for (u8 slot = 4; slot < 8; ++slot)
        UISCarObjInitTexture(custom, slot);
    return 1;
}

u8 FlowModuleUISCarObjC::GSStop() {
    for (u8 slot = 0; slot < 8; ++slot)
        UISCarObjShutdownTexture(slot);
    void* file = ResManGetResource(RESFILE_CARDATFE);
    if (file && ResIsLoaded(file, 0)) ResUnLoad(file, 0);
    BakeableCarC::ShutdownCars();
    UISCarObjShutdownModel();
    return 1;
}
