// The animation interface (see animintf.h).
#include "animintf.h"

#include <initializer_list>

#include "Resource.h"

// Brings the animation library up over one opened resource and takes it down again, with
// _bAnimIntfInited recording whether there is anything to take down. Set-up and shutdown share
// ShutdownSystems, so a repeated set-up starts from a closed state and a repeated shutdown does
// nothing. Loading and unloading resident animations are separate steps that a caller makes while
// the system is up.
u8 _bAnimIntfInited = 0;
void* AnimIntf_Resource = nullptr;
AnimIntfFileSysInfo_t _AnimIntf_FileSysInfo = {};
u32 _AnimtIntf_uResidentAnimList[ANIMINTF_RESIDENT_COUNT] = {677, 678, 679, 680, 0, 0};

namespace {

AnimFrameCache_t* _AnimIntf_pCPFrameCache = nullptr;

// Everything the set-up started, the set-up flag left as it is.
void ShutdownSystems() {
    // The file system stops before its resource is closed, because set-up handed it that resource
    // as ResFile.
    AnimStShutdown();
    AnimFileStop();
    AnimWgtShutdown();
    AnimShutdown();
    if (AnimIntf_Resource) ResClose(AnimIntf_Resource);
    AnimIntf_Resource = nullptr;
    _AnimIntf_FileSysInfo = AnimIntfFileSysInfo_t{};
}

} // namespace

AnimIntfFileSysInfo_t* AnimIntfSetupForGame(const char* strResFilename, AnimFileSetup_t* AnimFileSetupParams,
                                            AnimUserOpcodeFunc_t opcodeProcess,
                                            AnimUserOpcodeFunc_t opcodeSkip,
                                            AnimFileRelocateFunc_t relocate) {
    if (_bAnimIntfInited) ShutdownSystems();
    _bAnimIntfInited = 1;
    AnimIntf_Resource = ResOpenDevice(strResFilename, s32(ANIMINTF_RESOURCE_DEVICE));
    // Written into the caller's own parameters, and it has to happen before AnimFileStart receives
    // them.
    AnimFileSetupParams->ResFile = AnimIntf_Resource;
    AnimInit(ANIMFILE_SEQVERSION_2);
    AnimSetUserOpcodeCallbacks(opcodeProcess, opcodeSkip);
    AnimFileSetCustomRelocateFunc(relocate);
    AnimWgtInit(4);
    AnimFileStart(AnimFileSetupParams);
    AnimStInit(1);
    _AnimIntf_FileSysInfo.uNumDynBuffers = AnimFileSetupParams->NumDynamic;
    _AnimIntf_FileSysInfo.uNumResBuffers = AnimFileSetupParams->NumResident;
    _AnimIntf_FileSysInfo.uNumVirtBuffers = AnimFileSetupParams->NumVirtual;
    // The pointer is to static storage: the next shutdown zeroes the counts behind it.
    return &_AnimIntf_FileSysInfo;
}

void AnimIntfShutdownAfterGame(void) {
    if (!_bAnimIntfInited) return;
    ShutdownSystems();
    _bAnimIntfInited = 0;
}

void AnimIntfLoadStandard(void) {
    for (const u32 id : {679u, 678u, 677u, 680u})
        AnimFileLoadResident(id, _AnimIntf_pCPFrameCache);
}

void AnimIntfUnloadAll(void) {
    // Only ids whose load status is 1 are unloaded, so a partly loaded list can be passed through.
    for (const u32 id : _AnimtIntf_uResidentAnimList)
        if (AnimFileGetResidentLoadStatus(id) == 1) AnimFileUnloadFile(id);
}

u8 _AnimIntfOpcodeProcess(void*, u16, u32) {
    return 0;
}
u8 _AnimIntfOpcodeSkip(void*, u16, u32) {
    return 0;
}
