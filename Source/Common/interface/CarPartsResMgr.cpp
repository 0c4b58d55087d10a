// The car-parts resource manager.
#include "interface/CarPartsResMgr.h"

#include <cstring>

#include "Mem.h"
#include "Resource.h"

// Shares loaded car parts between users by counting references. Init opens the entry and allocates
// one zeroed node per resource; Load and Unload find their node through Item and touch the
// resource system only when a count leaves or returns to zero. Init must run first, since until
// then, and again after Shutdown, every lookup fails.
CarPartsResMgrFileNode_t CarPartsResMgrFileList[RESFILE_COUNT];

namespace {

u8 s_bInitialized = 0;

// The item's node, or null when the file's entry does not hold it.
CarPartsResMgrItemNode_t* Item(ResManFileT file, u32 item) {
    if (!s_bInitialized || file != RESFILE_CARPARTS) return nullptr;
    CarPartsResMgrFileNode_t& f = CarPartsResMgrFileList[RESFILE_CARPARTS];
    return item < f.uNumItems ? &f.pItems[item] : nullptr;
}

} // namespace

void CarPartsResMgrInit(void) {
    CarPartsResMgrFileNode_t& f = CarPartsResMgrFileList[RESFILE_CARPARTS];
    f.ResFile = ResManGetResource(RESFILE_CARPARTS);
    // A missing file counts as zero items, so each item number is out of range and Load returns
    // null.
    f.uNumItems = f.ResFile ? ResGetNumResources(f.ResFile) : 0;
    f.pItems = nullptr;
    if (f.uNumItems) {
        const u32 bytes = f.uNumItems * u32(sizeof(CarPartsResMgrItemNode_t));
        f.pItems = static_cast<CarPartsResMgrItemNode_t*>(MemAllocMem(bytes, 0, 0));
        if (f.pItems)
            std::memset(f.pItems, 0, bytes);
        else
            f.uNumItems = 0;
    }
    s_bInitialized = 1;
}

void CarPartsResMgrShutdown(void) {
    s_bInitialized = 0;
    CarPartsResMgrFileNode_t& f = CarPartsResMgrFileList[RESFILE_CARPARTS];
    if (f.pItems) MemFree(f.pItems);
    f.pItems = nullptr;
    f.uNumItems = 0;
}

void* CarPartsResMgrLoad(ResManFileT file, u32 item, u32 heap) {
    CarPartsResMgrItemNode_t* node = Item(file, item);
    if (!node) return nullptr;
    // The count rises even when the load fails, so later callers get the same null without a retry
    // until the count is back at zero.
    if (++node->uNumRefs == 1) node->pData = ResLoad(ResManGetResource(file), s32(item), heap);
    return node->pData;
}

void CarPartsResMgrUnLoad(ResManFileT file, u32 item) {
    CarPartsResMgrItemNode_t* node = Item(file, item);
    // Ignoring a surplus release keeps the unsigned count from wrapping below zero.
    if (!node || node->uNumRefs == 0) return;
    if (--node->uNumRefs == 0) {
        ResUnLoad(ResManGetResource(file), s32(item));
        node->pData = nullptr;
    }
}
