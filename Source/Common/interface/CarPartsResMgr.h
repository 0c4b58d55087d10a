// The car-parts resource manager: reference-counted loads of the car-parts
// resource file's items.
#pragma once

#include "resourceman/resourceman.h"
#include "types.h"

struct CarPartsResMgrItemNode_t {
    u32 uNumRefs;
    void* pData;
};

struct CarPartsResMgrFileNode_t {
    void* ResFile;
    u32 uNumItems;
    CarPartsResMgrItemNode_t* pItems;
};

// Only the car-parts file's entry is set up.
extern CarPartsResMgrFileNode_t CarPartsResMgrFileList[RESFILE_COUNT];

void CarPartsResMgrInit(void);
void CarPartsResMgrShutdown(void);
// The item, loaded at its first reference; null for a failed load, another
// file or an item past the file.
void* CarPartsResMgrLoad(ResManFileT file, u32 item, u32 heap);
// Drops a reference; the last one unloads the item.
void CarPartsResMgrUnLoad(ResManFileT file, u32 item);
