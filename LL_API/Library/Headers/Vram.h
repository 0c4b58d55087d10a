// Video-memory table: a fixed table of block records started beside the
// viewports. Nothing else uses it yet.
#pragma once

#include "types.h"

enum : u32 {
    VRAM_ERR_ALREADYACTIVE = 0x80001,
    VRAM_ERR_NOTACTIVE = 0x80002,
    VRAM_ERR_NOMEMORY = 0x80003,
};

enum : u8 { VRAM_TYPE_FREE = 255 };

struct VramLLBlockInfo_t {};

struct VramBlockInfo_t {
    void* pSource;
    u16 Height;
    u16 Width;
    u8 Type; // VRAM_TYPE_FREE: unused record
    u8 Priority;
    u8 BitDepth;
    u8 Flags;
    u32 HeapID;
    u32 Alignment;
    VramLLBlockInfo_t LLBlockInfo;
};

struct VramInitBlock_t {
    u16 MaxBlocks;
};

u32 VramInit(const VramInitBlock_t* pInitBlock);
u32 VramShutdown(void);

extern VramBlockInfo_t* _Vram_Blocks;
extern u32 _Vram_MaxBlocks;
extern u32 _Vram_NextHandle;
