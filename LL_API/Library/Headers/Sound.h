// Sound module of the engine: the game's one service over the audio engine.
// It starts and stops the engine with a parameter record, keeps the lists of
// loaded patch banks, event banks, sequences and streams, loads banks out of
// resource files, and wraps every engine call game code makes behind a test
// that the module is up and behind the engine lock. Down, every wrapper
// answers a neutral value; up without sound (SndInit(null), or an engine
// that would not start) it answers the same.
#pragma once

#include "Stream.h"

struct SNDPLAYOPTS;
struct SNDSTREAMSTATUS;
namespace Zo::Allocator {
class ICoreAllocator;
}

enum : u32 {
    SND_MODULE_ID = 0x1C,
    SND_ERR_ALREADYACTIVE = 0x1C0001,
    SND_ERR_NOTACTIVE = 0x1C0002,
    SND_ERR_NOENGINE = 0x1C0003, // no heap block, or the engine did not start: up without sound
};

// Sound-memory heap window.
struct SndHeapInfo_t {
    u32 HeapID;
    u32 StartAddr;
    u32 EndAddr;
};

// Output channel mode the engine is started in.
enum SndChannels_t : s32 {
    SND_CHANNELS_INVALID = 0,
    SND_CHANNELS_MONO = 1,
    SND_CHANNELS_STEREO = 2,
    SND_CHANNELS_SURROUND = 3,
};

struct SndInitParms_t {
    u32 uSNDVersion;
    u32 uHeapSize;
    u32 uSndRamBase;
    u32 uSndRamSize;
    u16 uMaxBanks;
    u16 uMaxYorpBanks; // 0: no event banks
    u16 uMaxSeqs;
    u16 uMaxStreams;
    u16 uMainVoices;
    const SndHeapInfo_t* pHeapInfo;
    void (*pPathServiceFunc)(void* p, s32 n);
    void (*pProfEnterFunc)(const char* name);
    void (*pProfLeaveFunc)(const char* name);
    u32 ZoAllocatorHeapId;
    u8 bManualLock;
    u8 bEnableYORPAsserts;
    u8 bEnableStreamAsserts;
};

// A loaded patch bank.
enum : u32 {
    SND_BANK_OWNS_RESOURCE = 1u << 0, // the module unloads the resource with the bank
    SND_BANK_CALLER_IMAGE = 1u << 1,  // the caller owns the image
};
struct SndBankInfo_t {
    u32 Flags;
    void* ResFile;
    u32 ResIndex;
    void* pData;
    u32 HeapID;
    s32 BankHandle;
    void (*UserCallback)(void* pUserData);
    void* pUserData;
    u8 Loaded;
    u32 State; // 0 idle, 1 reading, 2 read, 3 being added to the engine
};

// A loaded event bank.
struct SndYorpBankInfo_t {
    s32 bankHandle;
    s32 iResSize; // resident size the engine asked for
    void* pData;
    u32 HeapID;
    StreamFile_t StreamFile;
};

struct SndStreamInfo_t {
    s32 StreamHandle;
    void* pBuffer;
};

struct SndSeqInfo_t {
    void* ResFile;
    u32 ResIndex;
    s32 SeqHandle;
    void* pSeq;
    u8 Loaded;
};

// Module state.
struct SndInfo_t {
    u32 uSNDVersion;
    void* pSndLibHeap;
    s32 iSndLibHeapSize;
    void* pBankInfoList;
    void* pYorpBankInfoList;
    void* pSeqInfoList;
    void* pStreamInfoList;
    const SndHeapInfo_t* pHeapInfo;
    void* pYORPSystem;
    void* pYORPCompatibility;
    void* pYORPStreamsBuf;
    void (*PathServiceFunc)(void* p, s32 n);
    u32 ZoAllocatorHeapId;
    void* MemLabelFunc;
    u8 bManualLock;
    u8 bActive;
    u8 bEnabled;
    u8 bEnableYORPAsserts;
    u8 bEnableStreamAsserts;
    StreamFile_t* pYORPFileDescs[4];
    SndChannels_t ChannelMode;
};
extern SndInfo_t _Snd_ModuleInfo;

// Start-up and shut-down.
u32 SndInit(SndInitParms_t* pParms);
u32 SndInitParms(SndInitParms_t* pParms);
u32 SndShutdown(void);
// The channel mode the next start asks the engine for.
void SndSetChannelMode(SndChannels_t mode);
bool SndEnabled(void);
bool SndIsActive(void);

// Patch banks from resource files, and their patches.
SndBankInfo_t* SndLoadBank(void* pResFile, s32 index, u32 heapId);
void SndUnloadBank(SndBankInfo_t* pBank);
u8 SndIsBankLoaded(SndBankInfo_t* pBank);
void SndUnloadAll(void);
s32 SndPlayPatch(SndBankInfo_t* pBank, s32 patch, SNDPLAYOPTS* pOpts);
void SndFillPatchOpts(SNDPLAYOPTS* pOpts);
void SndStopPatch(s32 handle);
void SndReleasePatch(s32 handle);
s32 SndPatchOver(s32 handle);
void SndSetPatchVol(s32 handle, s32 vol);
void SndSetPatchPos(s32 handle, u16 azimuth);
void SndSetPatchPitchMult(s32 handle, s32 mult);

// Streams.
SndStreamInfo_t* SndCreateStream(u32 bufferSize, s32 maxReqs, s32 maxChunks, u32 heapId);
// holdMs is the hold of the engine's queue call; callers pass 0.
s32 SndStreamQueueFile(SndStreamInfo_t* pStream, StreamFile_t* pFile, u32 offset, u32 holdMs);
void SndDestroyStream(SndStreamInfo_t* pStream);
void SndPurgeStream(SndStreamInfo_t* pStream);
void SndStreamAutoVol(SndStreamInfo_t* pStream, s32 ms, s32 vol);
void SndStreamSetPitchMult(SndStreamInfo_t* pStream, s32 mult);
void SndStreamSetVol(SndStreamInfo_t* pStream, s32 vol);
void SndStreamGetStatus(SndStreamInfo_t* pStream, SNDSTREAMSTATUS* pStatus);
s32 SndStreamGetVol(SndStreamInfo_t* pStream);

void SndSetMasterVol(s32 vol);
// Once a frame: the engine's service clients, the bank service, the hook.
void SndService(void);
// The game's bracket around runs of engine and event-module calls.
void SndAcquireLock(void);
void SndReleaseLock(void);

// The event-module system, its stream players and its banks.
s32 SndYorpLoadSystem(void* pResFile, s32 index, u32 heapId);
s32 SndYorpUnloadSystem(void);
s32 SndYorpCreateStreams(u32 uMemSize, u32 uNumStreams);
s32 SndYorpDestroyStreams(void);
SndYorpBankInfo_t* SndYorpLoadBank(void* pResFile, s32 index, u32 heapId);
SndYorpBankInfo_t* SndYorpLoadBankWithStream(void* pResFile, s32 index, void* pStreamFile, s32 streamIndex,
                                             u32 heapId);
s32 SndYorpUnloadBank(SndYorpBankInfo_t* pBank);
// The stream file registered in the slot named by the two digits after
// "YORP"; null for any other name or an empty slot.
StreamFile_t* SndYorpDerefrenceFileDesc(const char* pName);

// The allocator the registry and event instances take their blocks from.
Zo::Allocator::ICoreAllocator* SndGetAllocator(void);
// Asks the engine to confine sound-memory allocations to the heap's window.
void SndSetHeap(const SndHeapInfo_t* pHeapInfo, u32 heapId);
