// Sound module: start-up and shut-down of the audio engine, the lists of
// what is loaded, bank and event-system loads from resource files, and the
// locked wrappers game code calls. Every wrapper tests that the module is up
// (active and enabled) first and answers a neutral value otherwise. A load
// the engine refuses leaves nothing behind and answers null.
#include "Sound.h"

#include "DS.h"
#include "LLAssert.h"
#include "Mem.h"
#include "Resource.h"
#include "os.h"
#include "pelm.h"
#include "snd.h"
#include "sndmix.h"
#include "sndstrm.h"
#include "syorp.h"

#include <cstdio>
#include <cstring>

// One module record ties this code together: SndInit fills it, the loaders hang nodes on its
// lists, and the wrappers read its flags before they touch the engine. A bank load takes a list
// node, puts the image in the high heap and registers it with the engine, keeping the handle in
// the node. An unload removes the bank from the engine first and then frees image and node, so an
// image outlives its registration. SndShutdown empties the lists while the module still counts as
// up, and only then stops the engine and clears the flags.
SndInfo_t _Snd_ModuleInfo;

namespace {

constexpr u32 kHighHeap = MEM_HEAP_HI;
constexpr s32 kNumFileDescs = 4;

// The module record's pYORPFileDescs point into this array, and a null pointer there marks the
// slot free. Static storage keeps an entry valid after the load that filled it returns.
StreamFile_t s_YorpFileDescs[kNumFileDescs];
// "YORP", two digits and the terminator take 7 of the 8 bytes. The next bank with a stream
// overwrites the name.
char s_YorpStreamName[8];

bool Up() {
    return _Snd_ModuleInfo.bActive && _Snd_ModuleInfo.bEnabled;
}

// The wrappers' lock: skipped when the caller manages it.
struct WrapperLock {
    // Constructor and destructor both read bManualLock, so the flag must not change while a lock
    // is held, or an enter would lack its leave.
    WrapperLock() {
        if (!_Snd_ModuleInfo.bManualLock) SNDSYS_entercritical();
    }
    ~WrapperLock() {
        if (!_Snd_ModuleInfo.bManualLock) SNDSYS_leavecritical();
    }
};

void NoAbort(const char*) {}

// A resource's bytes in a new high-heap block of its size; null when the
// resource is empty or cannot be read. Copied, not loaded to the buffer: a
// resource loaded to a buffer keeps pointing at it after the module frees it.
void* LoadResource(void* pResFile, s32 index, u32* pSize) {
    // The size is stored even when the load then fails, so callers must test the returned pointer
    // and not the size.
    const u32 size = ResGetSize(pResFile, index);
    *pSize = size;
    if (size == 0) return nullptr;
    void* p = MemAllocMem(size, kHighHeap, 0);
    if (!p) return nullptr;
    // Clears the block's old lines out of the data cache before the read, so none of them can be
    // written back later over the new bytes.
    DCFlushRange(p, size);
    if (ResCopyToBuffer(pResFile, index, p) != 0) {
        MemFree(p);
        return nullptr;
    }
    // Pushes whatever the CPU copied out to main memory, where hardware that does not look into
    // the cache can see it.
    DCFlushRange(p, size);
    return p;
}

void Refused(const char* what, void* pResFile, s32 index, const char* why) {
    const ResResourceFile_t* f = static_cast<const ResResourceFile_t*>(pResFile);
    OSReport("sound: %s %s resource %d refused: %s\n", what, f && f->Filename ? f->Filename : "(no file)",
             index, why);
}

// The event-bank record whose image the engine is fixing up.
void* _SndYorpBankAlloc(void* bank, u32 requiredSize, u32) {
    // Allocates nothing: it answers the bank's own block, so the engine goes on working in the
    // loaded image, and notes the size it asked for in the node whose pData matches. That only
    // works if the node is on the list with pData set before the engine is called.
    void* list = _Snd_ModuleInfo.pYorpBankInfoList;
    for (void* n = list ? DSGetListNode(list, DS_NODE_FIRST) : nullptr; n; n = DSNextListNode(list, n)) {
        SndYorpBankInfo_t* b = static_cast<SndYorpBankInfo_t*>(n);
        if (b->pData == bank) b->iResSize = s32(requiredSize);
    }
    return bank;
}

// For SndUnloadAll, which clears the stream slots itself afterwards; SndYorpUnloadBank is the path
// that releases a single bank's slot.
void UnloadYorpBankNode(SndYorpBankInfo_t* pBank) {
    SNDYORP_removemodulebank(pBank->bankHandle);
    MemFree(pBank->pData);
    DSDelListNode(_Snd_ModuleInfo.pYorpBankInfoList, pBank);
}

// The output mode comes from the module record and not from pParms, so SndSetChannelMode has to be
// called before SndInit or SndInitParms to count. Any mode but surround gives stereo. The main
// heap is missing here because SndInit allocates it later.
void ApplyEngineSettings(const SndInitParms_t* pParms) {
    SNDSYS_linkmaincpumixer();
    Snd::System::SetOutputMode(_Snd_ModuleInfo.ChannelMode == SND_CHANNELS_SURROUND ? Snd::OUTPUT_SURROUND
                                                                                    : Snd::OUTPUT_STEREO);
    Snd::Memory::SetHeap(Snd::DEVICE_DSP, reinterpret_cast<void*>(uptr(pParms->uSndRamBase)),
                         pParms->uSndRamSize);
    Snd::System::SetSndInitsAram(false);
    Snd::System::SetVoices(Snd::DEVICE_MAIN, pParms->uMainVoices);
    Snd::System::SetMaxBanks(pParms->uMaxBanks);
    Snd::System::SetAbortHandler(NoAbort);
    if (pParms->pProfEnterFunc)
        Snd::Profile::SetFunctionProfiler(pParms->pProfEnterFunc, pParms->pProfLeaveFunc);
}

// Takes the pointer by reference and clears it, so later tests of the list see that it is gone and
// a second call does nothing.
void DeleteList(void*& list) {
    if (list) DSDelList(list);
    list = nullptr;
}

} // namespace

// ---------------------------------------------------------------- start-up and shut-down

u32 SndInitParms(SndInitParms_t* pParms) {
    if (pParms) ApplyEngineSettings(pParms);
    return 0;
}

void SndSetChannelMode(SndChannels_t mode) {
    _Snd_ModuleInfo.ChannelMode = mode;
}

// Starts the engine; with no parameters the module is up without sound. A
// heap block that cannot be had or an engine that does not start leaves it
// up without sound too, with the reason reported.
u32 SndInit(SndInitParms_t* pParms) {
    SndInfo_t& m = _Snd_ModuleInfo;
    // No heap, list or engine exists in this mode. With bEnabled at 0 the wrappers answer their
    // neutral values and SndShutdown skips the teardown.
    if (!pParms) {
        m.bActive = 1;
        m.bEnabled = 0;
        return 0;
    }
    ApplyEngineSettings(pParms);
    if (m.bActive) return SND_ERR_ALREADYACTIVE;
    m.bActive = 1;
    m.bEnabled = 1;
    m.bManualLock = pParms->bManualLock;
    m.bEnableYORPAsserts = pParms->bEnableYORPAsserts;
    m.bEnableStreamAsserts = pParms->bEnableStreamAsserts;
    m.PathServiceFunc = pParms->pPathServiceFunc;
    m.ZoAllocatorHeapId = pParms->ZoAllocatorHeapId;
    m.MemLabelFunc = nullptr;
    for (StreamFile_t*& d : m.pYORPFileDescs)
        d = nullptr;

    m.pSndLibHeap = MemAllocMem(pParms->uHeapSize, kHighHeap, 0);
    if (!m.pSndLibHeap) {
        OSReport("sound: no room for the %u-byte engine heap; running without sound\n", pParms->uHeapSize);
        // bActive stays 1, so SndIsActive still answers true and another SndInit with parameters
        // answers SND_ERR_ALREADYACTIVE until SndShutdown has run.
        m.bEnabled = 0;
        return SND_ERR_NOENGINE;
    }
    m.iSndLibHeapSize = s32(pParms->uHeapSize);

    Snd::GlobalFxProcessor::SetMaxBuses(4);
    // The Pelm system gets its allocator before it starts, and it runs before the audio engine
    // does; SndShutdown restores the two in the opposite order.
    Pelm::System::SetAllocator(SndGetAllocator());
    Pelm::System::Init();
    Snd::System::VectorToPelmMutex();

    Snd::Memory::SetHeap(Snd::DEVICE_MAIN, m.pSndLibHeap, pParms->uHeapSize);
    Snd::System::Init(s32(pParms->uSNDVersion));
    // Init's outcome is read back through IsInited. The undo covers just the Pelm system and the
    // heap, because the lists are created further down.
    if (!Snd::System::IsInited()) {
        OSReport("sound: the audio engine did not start; running without sound\n");
        Pelm::System::Restore();
        MemFree(m.pSndLibHeap);
        m.pSndLibHeap = nullptr;
        m.iSndLibHeapSize = 0;
        m.bEnabled = 0;
        return SND_ERR_NOENGINE;
    }
    m.uSNDVersion = pParms->uSNDVersion;
    SNDmidiinit();

    m.pBankInfoList =
        DSNewList(kHighHeap, DS_LIST_LINKEDLIST, pParms->uMaxBanks, sizeof(SndBankInfo_t), nullptr, nullptr);
    m.pSeqInfoList =
        DSNewList(kHighHeap, DS_LIST_LINKEDLIST, pParms->uMaxSeqs, sizeof(SndSeqInfo_t), nullptr, nullptr);
    m.pStreamInfoList = DSNewList(kHighHeap, DS_LIST_LINKEDLIST, pParms->uMaxStreams, sizeof(SndStreamInfo_t),
                                  nullptr, nullptr);
    // With uMaxYorpBanks at 0 there is no list: event-bank loads answer null at once, and the
    // loops over this list test for null first.
    m.pYorpBankInfoList = pParms->uMaxYorpBanks
                              ? DSNewList(kHighHeap, DS_LIST_LINKEDLIST, pParms->uMaxYorpBanks,
                                          sizeof(SndYorpBankInfo_t), nullptr, nullptr)
                              : nullptr;
    m.pHeapInfo = pParms->pHeapInfo;
    m.pYORPSystem = nullptr;
    m.pYORPCompatibility = nullptr;
    return 0;
}

u32 SndShutdown(void) {
    SndInfo_t& m = _Snd_ModuleInfo;
    u32 status = 0;
    if (!m.bActive) {
        status = SND_ERR_NOTACTIVE;
    } else if (m.bEnabled) {
        {
            // The inner scope releases the lock before the unloads. Without it the destructor
            // would run at the end of the outer block, after the engine has been restored.
            WrapperLock lock;
            SNDmidistopall();
        }
        // Must come before the lists are deleted and before the flags are cleared, because the
        // unload calls it makes do nothing once the module is down.
        SndUnloadAll();
        DeleteList(m.pSeqInfoList);
        DeleteList(m.pBankInfoList);
        DeleteList(m.pYorpBankInfoList);
        SNDmidirestore();
        Snd::System::Restore();
        Pelm::System::Restore();
        DeleteList(m.pStreamInfoList);
        // The engine's heap is freed after the engine that was given it has been restored.
        MemFree(m.pSndLibHeap);
        m.pSndLibHeap = nullptr;
        m.iSndLibHeapSize = 0;
    }
    m.bActive = 0;
    m.bEnabled = 0;
    return status;
}

bool SndEnabled(void) {
    return _Snd_ModuleInfo.bEnabled;
}

bool SndIsActive(void) {
    return _Snd_ModuleInfo.bActive;
}

void SndUnloadAll(void) {
    SndInfo_t& m = _Snd_ModuleInfo;
    if (!m.bEnabled) return;
    SNDmidistopall();
    // Deleting a node invalidates it, so the loop asks for the first node again instead of
    // stepping on from the old one.
    while (void* n = m.pSeqInfoList ? DSGetListNode(m.pSeqInfoList, DS_NODE_FIRST) : nullptr) {
        MemFree(static_cast<SndSeqInfo_t*>(n)->pSeq);
        DSDelListNode(m.pSeqInfoList, n);
    }
    // SndUnloadBank returns without deleting the node when the module is not up, and this loop
    // would then never end. It is sound because bEnabled is set only together with bActive.
    while (void* n = m.pBankInfoList ? DSGetListNode(m.pBankInfoList, DS_NODE_FIRST) : nullptr)
        SndUnloadBank(static_cast<SndBankInfo_t*>(n));
    while (void* n = m.pYorpBankInfoList ? DSGetListNode(m.pYorpBankInfoList, DS_NODE_FIRST) : nullptr)
        UnloadYorpBankNode(static_cast<SndYorpBankInfo_t*>(n));
    if (m.pYORPSystem) SndYorpUnloadSystem();
    for (StreamFile_t*& d : m.pYORPFileDescs)
        d = nullptr;
}

// ---------------------------------------------------------------- patch banks

// Loads a bank resource whole and registers it with the engine. A full
// list, an unreadable resource or an image the engine refuses: null, with
// nothing kept.
SndBankInfo_t* SndLoadBank(void* pResFile, s32 index, u32 heapId) {
    SndInfo_t& m = _Snd_ModuleInfo;
    if (!Up() || !m.pBankInfoList) return nullptr;
    // The new node is not linked until DSAddListNode at the end, so a walk over the list never
    // meets a half-loaded bank. Until then each failure path gives it back with DSDelListNode.
    SndBankInfo_t* b = static_cast<SndBankInfo_t*>(DSNewListNode(m.pBankInfoList));
    if (!b) {
        Refused("bank", pResFile, index, "the bank list is full");
        return nullptr;
    }
    const u32 size = ResGetSize(pResFile, index);
    void* image = size ? MemAllocMem(size, kHighHeap, 0) : nullptr;
    if (!image) {
        DSDelListNode(m.pBankInfoList, b);
        Refused("bank", pResFile, index, size ? "no memory for its image" : "it is empty or missing");
        return nullptr;
    }
    // Clears Flags as well, which tells SndUnloadBank to free the image and to leave the resource
    // itself alone.
    std::memset(b, 0, sizeof(*b));
    b->ResFile = pResFile;
    b->ResIndex = u32(index);
    b->HeapID = heapId;
    DCFlushRange(image, size);
    const bool read = ResCopyToBuffer(pResFile, index, image) == 0;
    SndSetHeap(m.pHeapInfo, heapId);
    DCFlushRange(image, size);
    // A failed read is turned into an error code so that both failures share one clean-up; read
    // then picks the reason to report.
    const s32 result = read ? SNDbankadd(&b->BankHandle, image, size) : SND_ERR_INVALID;
    if (result < 0) {
        MemFree(image);
        DSDelListNode(m.pBankInfoList, b);
        Refused("bank", pResFile, index, read ? "the engine refused its image" : "it could not be read");
        return nullptr;
    }
    b->pData = image;
    b->Loaded = 1;
    b->State = 0;
    DSAddListNode(m.pBankInfoList, b, 0);
    return b;
}

void SndUnloadBank(SndBankInfo_t* pBank) {
    SndInfo_t& m = _Snd_ModuleInfo;
    if (!Up() || !pBank) return;
    // Loads complete at once, so a bank is never found mid-load here.
    LL_ASSERT(pBank->Loaded);
    // The engine lets go of the bank before its memory goes. SND_BANK_OWNS_RESOURCE also unloads
    // the resource, and SND_BANK_CALLER_IMAGE leaves pData to whoever supplied it; SndLoadBank
    // sets neither.
    SNDbankremove(pBank->BankHandle);
    if (pBank->Flags & SND_BANK_OWNS_RESOURCE) ResUnLoad(pBank->ResFile, s32(pBank->ResIndex));
    if (!(pBank->Flags & SND_BANK_CALLER_IMAGE)) MemFree(pBank->pData);
    DSDelListNode(m.pBankInfoList, pBank);
}

u8 SndIsBankLoaded(SndBankInfo_t* pBank) {
    // With sound off the answer is 1 even for a null bank, so code that waits for a load to finish
    // does not wait forever.
    if (!Up()) return 1;
    return pBank ? pBank->Loaded : 0;
}

s32 SndPlayPatch(SndBankInfo_t* pBank, s32 patch, SNDPLAYOPTS* pOpts) {
    // Sound being off answers 0 and a missing or unloaded bank answers -1, so a caller that tests
    // for a negative handle sees only the second as a failure.
    if (!Up()) return 0;
    if (!pBank || !pBank->Loaded) return -1;
    WrapperLock lock;
    return SNDBANK_play(pBank->BankHandle, patch, pOpts);
}

void SndFillPatchOpts(SNDPLAYOPTS* pOpts) {
    // With sound off pOpts is left untouched, so a caller must not count on its fields being set.
    if (Up()) SNDplaysetdef(pOpts);
}

void SndStopPatch(s32 handle) {
    if (!Up()) return;
    WrapperLock lock;
    SNDstop(handle);
}

void SndReleasePatch(s32 handle) {
    if (!Up()) return;
    WrapperLock lock;
    SNDrelease(handle);
}

s32 SndPatchOver(s32 handle) {
    if (!Up()) return 0;
    WrapperLock lock;
    return SNDover(handle);
}

void SndSetPatchVol(s32 handle, s32 vol) {
    if (!Up()) return;
    WrapperLock lock;
    SNDvol(handle, vol);
}

void SndSetPatchPos(s32 handle, u16 azimuth) {
    if (!Up()) return;
    WrapperLock lock;
    SND3dpos(handle, azimuth, 0);
}

void SndSetPatchPitchMult(s32 handle, s32 mult) {
    if (!Up()) return;
    WrapperLock lock;
    SNDpitchmult(handle, mult);
}

// ---------------------------------------------------------------- streams

SndStreamInfo_t* SndCreateStream(u32 bufferSize, s32 maxReqs, s32 maxChunks, u32 heapId) {
    SndInfo_t& m = _Snd_ModuleInfo;
    if (!Up() || !m.pStreamInfoList) return nullptr;
    SndStreamInfo_t* s = static_cast<SndStreamInfo_t*>(DSNewListNode(m.pStreamInfoList));
    if (!s) return nullptr;
    const s32 overhead = SNDSTRM_overhead(maxReqs, maxChunks);
    // Added in 64 bits so that a huge request cannot wrap: an overhead of 4096 and a bufferSize of
    // 0xFFFFFFFF give 4294971391, which the limit below rejects, where 32 bits would give 4095.
    // The limit also keeps the total within the s32 passed to SNDSTRM_create.
    const u64 total = u64(overhead < 0 ? 0 : overhead) + bufferSize;
    void* block = overhead >= 0 && total < 0x7FFFFFFF ? MemAllocMem(u32(total), kHighHeap, 0) : nullptr;
    SndSetHeap(m.pHeapInfo, heapId);
    SNDPLAYOPTS opts;
    SNDplaysetdef(&opts);
    const s32 handle = block ? SNDSTRM_create(&opts, maxReqs, maxChunks, block, s32(total)) : SND_ERR_INVALID;
    if (handle < 0) {
        if (block) MemFree(block);
        DSDelListNode(m.pStreamInfoList, s);
        OSReport("sound: a %u-byte stream could not be created\n", bufferSize);
        return nullptr;
    }
    s->StreamHandle = handle;
    // The stream works in this block, so the node keeps the pointer for SndDestroyStream to free.
    s->pBuffer = block;
    DSAddListNode(m.pStreamInfoList, s, 0);
    return s;
}

s32 SndStreamQueueFile(SndStreamInfo_t* pStream, StreamFile_t* pFile, u32 offset, u32 holdMs) {
    if (!Up() || !pStream) return -1;
    // The engine takes the hold time before the file and the offset last. Both numbers become
    // signed, so an offset of 0x80000000 or more would arrive negative.
    return SNDSTRM_queuefile(pStream->StreamHandle, s32(holdMs), pFile, s32(offset));
}

void SndDestroyStream(SndStreamInfo_t* pStream) {
    if (!Up() || !pStream) return;
    // The stream must be gone from the engine before the block it was created in is freed.
    SNDSTRM_destroy(pStream->StreamHandle);
    MemFree(pStream->pBuffer);
    DSDelListNode(_Snd_ModuleInfo.pStreamInfoList, pStream);
}

void SndPurgeStream(SndStreamInfo_t* pStream) {
    if (Up() && pStream) SNDSTRM_purge(pStream->StreamHandle);
}

void SndStreamAutoVol(SndStreamInfo_t* pStream, s32 ms, s32 vol) {
    if (!Up() || !pStream) return;
    WrapperLock lock;
    SNDSTRM_autovol(pStream->StreamHandle, ms, vol);
}

void SndStreamSetPitchMult(SndStreamInfo_t* pStream, s32 mult) {
    if (!Up() || !pStream) return;
    WrapperLock lock;
    SNDSTRM_pitchmult(pStream->StreamHandle, mult);
}

void SndStreamSetVol(SndStreamInfo_t* pStream, s32 vol) {
    if (!Up() || !pStream) return;
    WrapperLock lock;
    // Scales to a fraction: 127 gives 1.0 and 64 about 0.504. Nothing is clamped here, so a vol
    // above 127 passes a value above 1.0.
    SNDSTRM_setvol(pStream->StreamHandle, -1, f32(vol) / 127.0f);
}

void SndStreamGetStatus(SndStreamInfo_t* pStream, SNDSTREAMSTATUS* pStatus) {
    if (!Up() || !pStream) {
        // Only this field is written when there is no stream to ask, so a loop waiting for the
        // requests to drain still ends. The other fields keep what the caller had in them, and
        // pStatus must not be null.
        pStatus->outstandingrequests = 0;
        return;
    }
    WrapperLock lock;
    if (SNDSTRM_status(pStream->StreamHandle, pStatus) < 0) pStatus->outstandingrequests = 0;
}

s32 SndStreamGetVol(SndStreamInfo_t* pStream) {
    if (!Up() || !pStream) return 0;
    WrapperLock lock;
    return SNDSTRM_getprogvol(pStream->StreamHandle);
}

void SndSetMasterVol(s32 vol) {
    if (Up()) SNDmastervol(vol);
}

// ---------------------------------------------------------------- service and lock

// Banks load whole at once, so the asynchronous bank service never finds
// work; kept as the step the frame service runs.
static void _SndProcessBanks(void) {}

void SndService(void) {
    if (!Up()) return;
    SNDSYS_service();
    _SndProcessBanks();
    // Runs after the engine's own service, and only while the module is up.
    if (_Snd_ModuleInfo.PathServiceFunc) _Snd_ModuleInfo.PathServiceFunc(nullptr, 0);
}

void SndAcquireLock(void) {
    // Ignores bManualLock, since this is how a caller who manages the lock holds it across several
    // wrapper calls. SndReleaseLock repeats the Up test, so the module must not start or stop
    // between the two.
    if (Up()) SNDSYS_entercritical();
}

void SndReleaseLock(void) {
    if (Up()) SNDSYS_leavecritical();
}

// ---------------------------------------------------------------- event-module system

// Loads the system block and its compatibility block (the next resource);
// a block the registry or the engine refuses leaves neither loaded.
s32 SndYorpLoadSystem(void* pResFile, s32 index, u32 heapId) {
    SndInfo_t& m = _Snd_ModuleInfo;
    if (!Up()) return 0;
    // One system is held at a time. The old one goes before the new one is read, so a load that
    // fails leaves no system at all.
    if (m.pYORPSystem) SndYorpUnloadSystem();
    SndSetHeap(m.pHeapInfo, heapId);
    u32 size = 0, compSize = 0;
    void* system = LoadResource(pResFile, index, &size);
    // Not tried when the first block failed, which lets the report below name the right resource:
    // index if system is null, otherwise index + 1.
    void* comp = system ? LoadResource(pResFile, index + 1, &compSize) : nullptr;
    if (!system || !comp) {
        MemFree(system);
        Refused("event system", pResFile, system ? index + 1 : index, "it is empty or could not be read");
        return Pelm::RESULT_ERR_BADBLOCK;
    }
    Pelm::System::Lock();
    const Pelm::Result result = Pelm::System::Subscribe(system, size);
    Pelm::System::Unlock();
    if (result != Pelm::RESULT_OK) {
        MemFree(system);
        MemFree(comp);
        Refused("event system", pResFile, index, "the registry refused it");
        return result;
    }
    const s32 compResult = Snd::Yorp::AddYorp1CompatibilitySystem(comp, compSize);
    if (compResult < 0) {
        Pelm::System::Lock();
        // The registry accepted the system block above, so it has to be unsubscribed before the
        // block is freed.
        Pelm::System::Unsubscribe(system);
        Pelm::System::Unlock();
        MemFree(system);
        MemFree(comp);
        Refused("event compatibility system", pResFile, index + 1,
                compResult == SND_ERR_BANKBUSY ? "another is loaded" : "the engine refused it");
        return compResult;
    }
    // Recorded only once both blocks are accepted, so the failure paths have nothing to clear
    // here.
    m.pYORPSystem = system;
    m.pYORPCompatibility = comp;
    return result;
}

s32 SndYorpUnloadSystem(void) {
    SndInfo_t& m = _Snd_ModuleInfo;
    if (!Up()) return 0;
    // Undone in the reverse order of the load: the compatibility block leaves the engine before
    // the system block leaves the registry. Each is freed only after its removal.
    if (m.pYORPCompatibility) {
        Snd::Yorp::RemoveYorp1CompatibilitySystem();
        MemFree(m.pYORPCompatibility);
    }
    if (m.pYORPSystem) {
        Pelm::System::Lock();
        Pelm::System::Unsubscribe(m.pYORPSystem);
        Pelm::System::Unlock();
        MemFree(m.pYORPSystem);
    }
    m.pYORPCompatibility = nullptr;
    m.pYORPSystem = nullptr;
    return 0;
}

s32 SndYorpCreateStreams(u32 uMemSize, u32 uNumStreams) {
    SndInfo_t& m = _Snd_ModuleInfo;
    if (!Up()) return 0;
    if (m.pYORPStreamsBuf) SndYorpDestroyStreams();
    m.pYORPStreamsBuf = MemAllocMem(uMemSize, kHighHeap, 0);
    if (!m.pYORPStreamsBuf) return SND_ERR_NOOBJECT;
    const s32 result = SNDYORP_streaminit(m.pYORPStreamsBuf, s32(uMemSize), s32(uNumStreams));
    if (result < 0) {
        MemFree(m.pYORPStreamsBuf);
        m.pYORPStreamsBuf = nullptr;
    }
    return result;
}

s32 SndYorpDestroyStreams(void) {
    SndInfo_t& m = _Snd_ModuleInfo;
    if (!Up()) return 0;
    const s32 result = SNDYORP_streamrestore();
    // The buffer is freed only when the engine reports that it has let go. On an error it stays
    // allocated and recorded, while the stream slots are cleared either way.
    if (result >= 0) {
        MemFree(m.pYORPStreamsBuf);
        m.pYORPStreamsBuf = nullptr;
    }
    for (StreamFile_t*& d : m.pYORPFileDescs)
        d = nullptr;
    return result;
}

SndYorpBankInfo_t* SndYorpLoadBank(void* pResFile, s32 index, u32 heapId) {
    return SndYorpLoadBankWithStream(pResFile, index, nullptr, -1, heapId);
}

// Loads an event bank and adds it to the engine, naming its stream slot
// "YORPnn" when it has a stream file. A full list, no free slot, an
// unreadable resource or a bank the engine refuses: null, nothing kept.
SndYorpBankInfo_t* SndYorpLoadBankWithStream(void* pResFile, s32 index, void* pStreamFile, s32 streamIndex,
                                             u32 heapId) {
    SndInfo_t& m = _Snd_ModuleInfo;
    if (!Up() || !m.pYorpBankInfoList) return nullptr;
    // Both a file and an index other than -1 are needed; SndYorpLoadBank passes neither and so
    // takes no slot.
    const bool withStream = pStreamFile && streamIndex != -1;
    s32 slot = -1;
    if (withStream) {
        // Stops at the first free slot: with 0 and 1 taken it picks 2, and the stream is named
        // "YORP02". Searching before anything is allocated means a refusal here has nothing to
        // undo.
        for (s32 i = 0; i < kNumFileDescs && slot < 0; i++)
            if (!m.pYORPFileDescs[i]) slot = i;
        if (slot < 0) {
            Refused("event bank", pResFile, index, "every stream slot is taken");
            return nullptr;
        }
    }
    SndYorpBankInfo_t* b = static_cast<SndYorpBankInfo_t*>(DSNewListNode(m.pYorpBankInfoList));
    if (!b) {
        Refused("event bank", pResFile, index, "the event-bank list is full");
        return nullptr;
    }
    std::memset(b, 0, sizeof(*b));
    b->HeapID = heapId;
    SndSetHeap(m.pHeapInfo, heapId);
    u32 size = 0;
    b->pData = LoadResource(pResFile, index, &size);
    if (!b->pData) {
        DSDelListNode(m.pYorpBankInfoList, b);
        Refused("event bank", pResFile, index, "it is empty or could not be read");
        return nullptr;
    }
    // In the list while the engine fixes it up, so the size callback finds it.
    DSAddListNode(m.pYorpBankInfoList, b, 0);
    const char* name = nullptr;
    if (withStream) {
        b->StreamFile = {pStreamFile, streamIndex};
        s_YorpFileDescs[slot] = b->StreamFile;
        std::snprintf(s_YorpStreamName, sizeof(s_YorpStreamName), "YORP%02d", slot);
        name = s_YorpStreamName;
    }
    b->bankHandle = SNDYORP_addmodulebank(b->pData, size, name, 0, _SndYorpBankAlloc);
    // The slot has not been published in pYORPFileDescs yet, so it is still free and only the
    // image and the node need undoing.
    if (b->bankHandle < 0) {
        Refused("event bank", pResFile, index, "the engine refused it");
        MemFree(b->pData);
        DSDelListNode(m.pYorpBankInfoList, b);
        return nullptr;
    }
    if (withStream) m.pYORPFileDescs[slot] = &s_YorpFileDescs[slot];
    return b;
}

s32 SndYorpUnloadBank(SndYorpBankInfo_t* pBank) {
    SndInfo_t& m = _Snd_ModuleInfo;
    if (!Up() || !pBank) return 0;
    // Frees the slot by comparing file and index, not by number. A bank without a stream has a
    // null ResFile, which no filled slot holds, so it releases nothing.
    for (StreamFile_t*& d : m.pYORPFileDescs)
        if (d && d->ResFile == pBank->StreamFile.ResFile && d->ResID == pBank->StreamFile.ResID) d = nullptr;
    const s32 result = SNDYORP_removemodulebank(pBank->bankHandle);
    MemFree(pBank->pData);
    DSDelListNode(m.pYorpBankInfoList, pBank);
    return result;
}

StreamFile_t* SndYorpDerefrenceFileDesc(const char* pName) {
    if (!pName || std::strncmp(pName, "YORP", 4) != 0) return nullptr;
    // The second digit is read only when the first is not the terminator, so a bare "YORP" is not
    // read past its end.
    const char tens = pName[4], units = tens ? pName[5] : 0;
    if (tens < '0' || tens > '9' || units < '0' || units > '9') return nullptr;
    // "YORP02" gives 0 * 10 + 2, slot 2. "YORP07" is past the four slots and answers null, as does
    // a free slot; characters after the two digits are ignored.
    const s32 slot = (tens - '0') * 10 + (units - '0');
    return slot < kNumFileDescs ? _Snd_ModuleInfo.pYORPFileDescs[slot] : nullptr;
}
