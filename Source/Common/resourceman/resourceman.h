// Named resource files: the resource files the game opens by enumerated name.
#pragma once

#include "types.h"

enum ResManFileT : s32 {
    RESFILE_CARPARTS = 0,
    RESFILE_CARDATFE = 1,
    RESFILE_CARDAT = 2,
    RESFILE_EFFECT = 3,
    RESFILE_TK_SKY = 4,
    RESFILE_CARSKINS = 5,
    RESFILE_DRIVERSKINS = 6,
    RESFILE_TK_COLLISION = 7,
    RESFILE_GAMOBJCOLLISION = 8,
    RESFILE_COUNT = 9,
    RESFILE_INVALID = 10,
};

struct ResManFileName_t {
    ResManFileT FileEnum;
    const char* Filename;
};

extern const ResManFileName_t ResFileLookupTable[RESFILE_COUNT];
extern void* _ResManFile[RESFILE_COUNT];

// Clears the table of open handles; the start-up sequence calls it.
void ResManClear(void);
u32 ResManOpenResource(ResManFileT file);
u32 ResManCloseResource(ResManFileT file);
void* ResManGetResource(ResManFileT file);
