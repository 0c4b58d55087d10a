// Video-memory table.
#include "Vram.h"
#include "Mem.h"
#include "System.h"

// Owns the table of video-memory block records: VramInit allocates it and marks each entry free,
// and VramShutdown releases it. The active flag guards both, so a second init, or a shutdown
// without an init, returns an error and changes nothing.
u8 _Vram_ModuleActive = 0;
VramBlockInfo_t* _Vram_Blocks = nullptr;
u32 _Vram_MaxBlocks = 0;
u32 _Vram_NextHandle = 0xFFFFFFFFu;

u32 VramInit(const VramInitBlock_t* pInitBlock) {
    if (_Vram_ModuleActive) return SysSetLastErrorFunc(VRAM_ERR_ALREADYACTIVE);
    u32 count = pInitBlock->MaxBlocks;
    auto* blocks =
        static_cast<VramBlockInfo_t*>(MemHAllocMem(MEM_HEAP_LO, count * sizeof(VramBlockInfo_t), 0, 0));
    if (!blocks) return SysSetLastErrorFunc(VRAM_ERR_NOMEMORY);
    for (u32 i = 0; i < count; ++i) {
        blocks[i] = VramBlockInfo_t{};
        blocks[i].Type = VRAM_TYPE_FREE;
    }
    // The globals are set only once the table is ready, so a failed allocation leaves the module
    // inactive.
    _Vram_Blocks = blocks;
    _Vram_MaxBlocks = count;
    _Vram_NextHandle = 0;
    _Vram_ModuleActive = 1;
    return SysSetLastErrorFunc(0);
}

u32 VramShutdown(void) {
    if (!_Vram_ModuleActive) return SysSetLastErrorFunc(VRAM_ERR_NOTACTIVE);
    _Vram_MaxBlocks = 0;
    _Vram_NextHandle = 0xFFFFFFFFu;
    MemFree(_Vram_Blocks);
    _Vram_Blocks = nullptr;
    _Vram_ModuleActive = 0;
    return SysSetLastErrorFunc(0);
}
