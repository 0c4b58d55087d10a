// The animation interface: brings the character animation system up and
// down around a race or the front end, on the driver animation file, and
// keeps the short list of resident animations.
#pragma once

#include "Anim.h"
#include "types.h"

struct AnimIntfFileSysInfo_t {
    u16 uNumDynBuffers;
    u16 uNumResBuffers;
    u16 uNumVirtBuffers;
};

enum : u32 { ANIMINTF_RESOURCE_DEVICE = 44, ANIMINTF_RESIDENT_COUNT = 6 };

extern u8 _bAnimIntfInited;
extern void* AnimIntf_Resource;
extern AnimIntfFileSysInfo_t _AnimIntf_FileSysInfo;
extern u32 _AnimtIntf_uResidentAnimList[ANIMINTF_RESIDENT_COUNT];

// Opens the file on the animation device and starts the animation system
// over it; a second set-up first shuts the first down. Returns the buffer
// counts of the set-up.
AnimIntfFileSysInfo_t* AnimIntfSetupForGame(const char* strResFilename, AnimFileSetup_t* AnimFileSetupParams,
                                            AnimUserOpcodeFunc_t opcodeProcess,
                                            AnimUserOpcodeFunc_t opcodeSkip, AnimFileRelocateFunc_t relocate);
void AnimIntfShutdownAfterGame(void);
// The standard resident animations 679, 678, 677 and 680.
void AnimIntfLoadStandard(void);
void AnimIntfUnloadAll(void);
u8 _AnimIntfOpcodeProcess(void* pUserData, u16 Opcode, u32 State);
u8 _AnimIntfOpcodeSkip(void* pUserData, u16 Opcode, u32 State);
