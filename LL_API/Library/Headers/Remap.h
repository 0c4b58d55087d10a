// Remap module: a store of remap tables (entries of 32-bit input words) and
// the evaluation of one entry into a float from the controller layer.
#pragma once

#include "types.h"

enum : u32 {
    REMAP_ERR_ALREADYACTIVE = 0x180001,
    REMAP_ERR_NOTACTIVE = 0x180002,
    REMAP_ERR_RANGE = 0x180003,
    REMAP_ERR_NOMEMORY = 0x180004, // the table array could not be allocated and the heap left no status
};

// Input word bits above the controller input id (bits 0-7).
enum : u32 {
    REMAP_INPUT_ID_MASK = 0x00FF,
    REMAP_NOT = 0x0100,
    REMAP_NEGATE = 0x0200,
    REMAP_POSITIVE = 0x0400,
    REMAP_NEGATIVE = 0x0800,
    REMAP_OR = 0x1000,
    REMAP_ANALOG = 0x4000,
    REMAP_USED = 0x8000,
};

u32 RemapInit(u32 NumTables, u32 EntriesPerTable, u32 InputsPerEntry);
u32 RemapShutdown(void);
u32 RemapSetupEntries(u32 table, u32 firstEntry, u32 count, const u32* words);
f32 RemapCheckEntry(u32 table, u32 entry, u8 uDevice);
