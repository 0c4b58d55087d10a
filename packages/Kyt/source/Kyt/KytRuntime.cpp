// The runtime's life and its per-frame entry points: start-up and
// shut-down, one update and its root frame loop, input queueing, movie
// loads, script calls from the host, the zombie holders and the level
// lookup.
#include <cstdarg>
#include <cstring>
#include <new>

#include "Kyt/Kyt.h"
#include "Kyt/KytNativeHash.h"
#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytArray.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytCharacter.h"
#include "Kyt/KytCharacterInst.h"
#include "Kyt/KytDate.h"
#include "Kyt/KytError.h"
#include "Kyt/KytGC.h"
#include "Kyt/KytGlobals.h"
#include "Kyt/KytKey.h"
#include "Kyt/KytLoadVars.h"
#include "Kyt/KytLoader.h"
#include "Kyt/KytMathObj.h"
#include "Kyt/KytObject.h"
#include "Kyt/KytPool.h"
#include "Kyt/KytSavedInput.h"
#include "Kyt/KytScriptColour.h"
#include "Kyt/KytScriptFunction.h"
#include "Kyt/KytSound.h"
#include "Kyt/KytString.h"
#include "Kyt/KytStringPool.h"
#include "Kyt/KytXml.h"

// Starts and stops the runtime and drives it one update at a time. An update holds the loaded
// files, runs the root movie's frames or an input playback, then releases deferred values and
// collects garbage if asked. Host calls for input, loading, rendering and script functions work on
// the same global pool, loader, linker and interpreter, which KytInitialize creates and
// KytShutdown destroys in a fixed order. Zombie holders keep their character data until their
// counter is zero or a forced clean takes it.
KytInitParmsT gKytInitParms;
int bInitialized = 0;
u32 gnCurTick = 0;
bool gbGarbageCollectThisFrame = false;
bool gbBackgroundColorSet = false;
bool bDefaultMouseWheel = false;
bool bPrintZombieReferences = false;
u32 gKytOptFlags = 0;
u32 gNullInput = 0;
KytValueVector* gpZombieVector = nullptr;
KytAnimationPoolData* gpPool = nullptr;
KytLoader* gpLoader = nullptr;
KytLinker* gpLinker = nullptr;
ZoStringC gstrTempString;

namespace {

// Files an update holds on the stack; more are held from the pool.
constexpr int kSnapshotFiles = 96;

// Stands in when the host gives no sized free: the size is dropped and the plain free is called.
void _passthruToMemFree(void* p, u32) {
    gKytFuncs.pfnMemFree(p);
}

KytCIH* RootMovie() {
    if (!gpPool || !gpPool->displayList.getState()) return nullptr;
    // The list head itself is skipped; the root is the entry after it, and may be null.
    return gpPool->displayList.getState()->pHead->pNext;
}

bool IsDefinedMovie(KytCIH* p) {
    return p && p->getIsDefined() && p->getVtblIndex() == KytVFT_CharacterAnimationInst && p->pData;
}

} // namespace

bool _KytRootIsMovie() {
    return IsDefinedMovie(RootMovie());
}

// Runs whole frames at the root's period; period 0 runs one frame (a
// period of 0 would otherwise never use up the time), whose timers and tick
// count advance by the update's milliseconds.
bool _KytTick(u32 nDeltaTime) {
    // The root is used unchecked, so the caller must have made sure that it is a defined movie, as
    // _KytInternalUpdate does.
    KytCIH* pRoot = RootMovie();
    KytCharacterAnimationInst* pInst = static_cast<KytCharacterAnimationInst*>(pRoot->pData);
    KytCharacterAnimation* pAnim = KytAnimationOf(pInst->pCharacter);
    u32 nPeriod = pAnim ? pAnim->nMillisecondsPerFrame : 0;
    // Time short of a whole frame is carried over. With a period of 33, 10 left over and an update
    // of 60, the total of 70 runs two frames and leaves 4.
    u32 nTime = nDeltaTime + pInst->nLeftoverTime;
    bool bRan = false;
    if (nPeriod == 0) nTime = 0;
    while (nPeriod == 0 ? !bRan : nTime >= nPeriod) {
        bRan = true;
        gpPool->tickIntervalTimers(int(nPeriod ? nPeriod : nDeltaTime));
        gpPool->displayList.tick();
        gpPool->runActions();
        gpPool->ProcessInputs();
        gpLinker->Update();
        if (nPeriod) nTime -= nPeriod;
        gnCurTick += nPeriod ? nPeriod : nDeltaTime;
        // Scripts or loads in the frame may have removed the root, so it is looked up again; the
        // old instance may be gone and must not be touched.
        if (!IsDefinedMovie(RootMovie())) return bRan;
        // With saved inputs on, an update runs at most one frame, so the caller reports one frame
        // at a time; the remaining time is kept as leftover.
        if (gbSavedInputsEnabled) break;
    }
    KytCIH* pNow = RootMovie();
    if (IsDefinedMovie(pNow)) static_cast<KytCharacterAnimationInst*>(pNow->pData)->nLeftoverTime = nTime;
    return bRan;
}

void* KytNonGCAllocSaveSize(u32 nSize) {
    // The second test stops the added prefix from wrapping the 32-bit size round to a tiny
    // allocation.
    if (!gpNonGCPoolManager || nSize > 0xffffffffu - kKytSaveSizePrefix) return nullptr;
    u8* p = static_cast<u8*>(gpNonGCPoolManager->Allocate(nSize + kKytSaveSizePrefix));
    if (!p) return nullptr;
    memcpy(p, &nSize, sizeof(nSize));
    // The caller gets the address after the prefix that holds the size, so such a block must go
    // back through KytNonGCFreeSavedSize, which steps back to read it.
    return p + kKytSaveSizePrefix;
}

void KytNonGCFreeSavedSize(void* p) {
    if (!p) return;
    u8* b = static_cast<u8*>(p) - kKytSaveSizePrefix;
    u32 nSize;
    memcpy(&nSize, b, sizeof(nSize));
    gpNonGCPoolManager->Deallocate(b, nSize + kKytSaveSizePrefix);
}

void KytInitialize(const KytInitParmsT* pParms) {
    gKytInitParms = pParms ? *pParms : KytInitParmsT();
    // Nothing kept from a runtime before this one holds.
    KytNativeHash::Touch();
    bDefaultMouseWheel = false;
    bPrintZombieReferences = gKytInitParms.bPrintZombieDump;
    if (!gKytFuncs.pfnMemFreeSize) gKytFuncs.pfnMemFreeSize = _passthruToMemFree;
    KytGC::Initialize();
    // The string memory hooks must be in place before the first string is made on the next line.
    ZoStringC::MemInitialize(&gKytFuncs);
    gstrTempString = ZoStringC("");
    StringPool::Initialize(gKytInitParms.iStringPoolSize);
    gpValuesToRelease = new KytValueVector(gKytInitParms.iDeferedVectorSize);
    gpZombieVector =
        gKytInitParms.iZombieVectorSize > 0 ? new KytValueVector(gKytInitParms.iZombieVectorSize) : nullptr;
    KytValueInitialize();
    gKytActionInterpreter.initialize(gKytInitParms);
    gpLoader = new KytLoader;
    gpLinker = new KytLinker;
    gpSavedInputCheckpoints = new KytSavedInputCheckpoints;
    gpPool = new KytAnimationPoolData(gKytInitParms);
    KytMath::ClipStackInit(128);
    gnCurTick = 0;
    bInitialized = 1;
}

// Tears down in dependency order: movies and zombies first, while the loader still exists, then
// linker and loader, then script values, and the string pool and allocator hooks after the values
// that use them.
void KytShutdown(int bQuiet) {
    KytNativeHash::Touch();
    gKytActionInterpreter.bShutDown = true;
    KytMath::ClipStackShutdown();
    if (gpPool) gpPool->PreDestroy();
    // The forced clean ignores the counters, because no later update will come to bring them down.
    KytUpdateZombieVector(true);
    // The linker's entries let go of their files before the loader frees
    // every file that is left.
    delete gpLinker;
    gpLinker = nullptr;
    delete gpLoader;
    gpLoader = nullptr;
    delete gpSavedInputCheckpoints;
    gpSavedInputCheckpoints = nullptr;
    KytValueShutdown(bQuiet);
    KytArray::CleanNativeFunctions();
    KytDate::CleanNativeFunctions();
    KytMathObj::CleanNativeFunctions();
    KytKey::CleanNativeFunctions();
    KytLoadVars::CleanNativeFunctions();
    KytSound::CleanNativeFunctions();
    KytScriptColour::CleanNativeFunctions();
    KytXml::CleanNativeFunctions();
    KytXmlNode::CleanNativeFunctions();
    KytCharacterInst::CleanNativeFunctions();
    KytString::CleanNativeFunctions();
    KytError::CleanNativeFunctions();
    KytGC::CleanAll();
    KytValueShutdownRemaining();
    // Values let go by the teardown so far are released while the pool still exists. The second
    // release further down takes those queued by deleting the pool and the strings, before the
    // queue itself goes.
    gpValuesToRelease->ReleaseValues();
    delete gpPool;
    gpPool = nullptr;
    delete gpZombieVector;
    gpZombieVector = nullptr;
    // Lets go of its text before the string pool is torn down.
    gstrTempString = ZoStringC();
    StringPool::Teardown();
    gpValuesToRelease->ReleaseValues();
    delete gpValuesToRelease;
    gpValuesToRelease = nullptr;
    ZoStringC::MemUninitialize();
    gKytActionInterpreter.shutdown();
    gKytActionInterpreter.bShutDown = false;
    KytBoolean::ClearPool();
    KytInteger::ClearPool();
    KytFloat::ClearPool();
    StringPool::ClearTemporaryPool();
    KytSetMovieVersion(0);
    bInitialized = 0;
}

void KytUpdate(u32 nDeltaTime) {
    _KytInternalUpdate(nDeltaTime);
}

// The held references keep a file alive even if a script or load unlists it in mid-update. Up to
// 96 files fit on the stack; 100 would need a pool block.
void _KytInternalUpdate(u32 nDeltaTime) {
    if (!bInitialized || !gpPool) return;
    // Every listed file is held for the length of the update.
    int nFiles = 0;
    for (KytLoaderNode* n = gpLoader->mFiles; n; n = n->pNext)
        ++nFiles;
    KytSharedPtr<KytFile> aStack[kSnapshotFiles];
    KytSharedPtr<KytFile>* aHeld = aStack;
    if (nFiles > kSnapshotFiles) {
        void* p = KytNonGCAllocSaveSize(u32(nFiles) * sizeof(KytSharedPtr<KytFile>));
        if (p) {
            aHeld = static_cast<KytSharedPtr<KytFile>*>(p);
            // The block is raw memory, so the handles must be constructed before they can be
            // assigned to; the matching destructor calls are made by hand at the end.
            for (int i = 0; i < nFiles; ++i)
                new (&aHeld[i]) KytSharedPtr<KytFile>();
        } else {
            // Without memory for a larger array, the stack array is used and just the first 96
            // files are held.
            nFiles = kSnapshotFiles;
        }
    }
    int i = 0;
    for (KytLoaderNode* n = gpLoader->mFiles; n && i < nFiles; n = n->pNext)
        aHeld[i++] = n->pFile;

    // Playback takes the place of the normal tick, so nDeltaTime is not used in that case.
    if (KytSavedInputPlaybackOn()) {
        KytSavedInputPlaybackStep();
    } else if (IsDefinedMovie(RootMovie())) {
        if (_KytTick(nDeltaTime) && gbSavedInputsEnabled) KytSavedInputReportFrame();
    } else {
        // Without a root movie the linker still runs, so a requested load can go forward, and
        // waiting inputs are dropped rather than kept for a movie that comes later.
        gpLinker->Update();
        gpPool->nQueuedInputs = 0;
    }
    // Deferred values are released before the collection, once no frame is running.
    gpValuesToRelease->ReleaseValues();
    if (gbGarbageCollectThisFrame) {
        KytGC::CleanUnreachable();
        gbGarbageCollectThisFrame = false;
    }
    for (int k = 0; k < i; ++k)
        aHeld[k] = nullptr;
    if (aHeld != aStack) {
        for (int k = 0; k < nFiles; ++k)
            aHeld[k].~KytSharedPtr<KytFile>();
        KytNonGCFreeSavedSize(aHeld);
    }
}

void KytRender() {
    if (!gpPool) return;
    gpPool->clearBIL();
    KytMath::ClipStackPushUnit();
    gpPool->displayList.render(gpRenderingContext, KytMaskRender_None);
    // Takes back the unit entry pushed for this render. Without a stack the count is 0, and taking
    // 1 from the unsigned 16-bit count would wrap it to 65535.
    if (KytMath::m_nStackCount > 0) --KytMath::m_nStackCount;
}

// Live input is ignored during playback, so it cannot mix with the recorded input.
void KytAddToInputQueue(KytInputType eInput, KytInputState eState, KytInputController eController) {
    if (!bInitialized || !gpPool || KytSavedInputPlaybackOn()) return;
    int nBefore = gpPool->nQueuedInputs;
    gpPool->addInput(eInput, eState, eController);
    // An input the pool did not queue leaves the count as it was and is not reported; otherwise
    // nBefore is the index of the new entry.
    if (gbSavedInputsEnabled && gpPool->nQueuedInputs > nBefore)
        KytSavedInputReportInput(gpPool->aQueuedInputs[nBefore]);
}

void KytLoadAnimation(const char* szBaseName, const char* szTarget) {
    gbBackgroundColorSet = false;
    if (!gpLinker) return;
    gpLinker->Load(ZoStringC(szBaseName ? szBaseName : ""), ZoStringC(szTarget ? szTarget : ""));
}

void KytCompleteAnimationAsyncLoad(KytSharedPtr<KytFile> file, void* pData, u32 nDataSize, void* pConstTable,
                                   u32 nConstSize, void* pUserData) {
    if (!gpLoader) return;
    gpLoader->CompleteLoad(file, pData, nDataSize, pConstTable, nConstSize, pUserData);
}

void KytPartialGarbageCollection() {
    // Just a request: the collection runs near the end of an update, so this can be called while
    // scripts are running.
    gbGarbageCollectThisFrame = true;
}

KytCIH* _KytCreateEmptyLevelHolder() {
    KytCIH* p = new KytCIH(KytVFT_CharacterLevelInst);
    if (!p) return nullptr;
    p->setIsDefined(true);
    p->setAllowsDelayedDeletion(false);
    // The root count keeps the holder from being collected while nothing else refers to it.
    p->incGCRoot();
    return p;
}

// Asking for an empty level fills it with a new holder, so a lookup can change the display list.
// The result is null when there is no pool or display list state, or when the holder cannot be
// made.
KytCIH* _KytGetAnimationAtLevel(int nLevel) {
    if (!gpPool || !gpPool->displayList.getState()) return nullptr;
    KytDisplayListState* s = gpPool->displayList.getState();
    if (KytCIH* p = s->findDepth(nLevel)) return p;
    KytCIH* p = _KytCreateEmptyLevelHolder();
    if (!p) return nullptr;
    return s->insert(nLevel, p);
}

// Each extra argument must be a C string pointer, with null passed on as empty text, and arguments
// past kKytMaxCallParams are ignored. A return buffer must hold kKytCallFunctionResultSize bytes;
// it is emptied first, so an early return leaves an empty string.
void KytCallFunction(const char* szName, char* szReturnValue, const char* szContext, int nNumParams, ...) {
    if (szReturnValue) szReturnValue[0] = 0;
    KytCIH* pLevel0 = _KytGetAnimationAtLevel(0);
    if (!pLevel0 || !szName) return;
    KytActionInterpreter& I = gKytActionInterpreter;
    KytValue* pContext = pLevel0;
    if (szContext) pContext = I.getVariable(pLevel0, nullptr, szContext, 1, 1, 0);
    if (!pContext) pContext = gpUndefinedValue;
    // The call may drop the last other reference to the context, so one is held until the result
    // has been read.
    pContext->AddRef();
    if (nNumParams < 0) nNumParams = 0;
    if (nNumParams > kKytMaxCallParams) nNumParams = kKytMaxCallParams;
    const char* aszArgs[kKytMaxCallParams];
    va_list args;
    va_start(args, nNumParams);
    for (int i = 0; i < nNumParams; ++i)
        aszArgs[i] = va_arg(args, const char*);
    va_end(args);
    s32 nBase = I.stack.m_nElements;
    // Pushed last to first, so the first argument ends on top: for "a" and "b", "b" goes in first.
    for (int i = nNumParams - 1; i >= 0; --i)
        I.stackPush(KytString::Create(aszArgs[i] ? aszArgs[i] : ""));
    KytValue* pFunction = I.getVariable(pContext, nullptr, szName, 1, 1, 0);
    KytActionSetup setup;
    void* pSaved = I.PrepareForExecution(&setup);
    I.callFunction(pContext, pFunction ? pFunction : gpUndefinedValue, nNumParams);
    I.CleanupAfterExecution(pSaved, &setup);
    if (szReturnValue) I.stackAt(0)->toString(szReturnValue, kKytCallFunctionResultSize);
    // Pops down to the depth noted before the arguments went in, whatever the call left behind.
    // The result has to be read before this.
    while (I.stack.m_nElements > nBase)
        I.stackPop();
    pContext->Release();
}

void KytUpdateZombieVector(bool bClean) {
    if (!gpZombieVector) return;
    // Runs from the end because a removal shifts later entries down. Taking B out of A, B, C moves
    // C to index 1, which has been passed already, and A is still next.
    for (s32 i = gpZombieVector->mCurrentNum - 1; i >= 0; --i) {
        KytCIH* p = static_cast<KytCIH*>(gpZombieVector->mpValues[i]);
        if (p->mbIsZombie != 1) continue;
        if (!bClean && p->nZombieCounter != 0) continue;
        for (s32 k = i; k + 1 < gpZombieVector->mCurrentNum; ++k)
            gpZombieVector->mpValues[k] = gpZombieVector->mpValues[k + 1];
        --gpZombieVector->mCurrentNum;
        p->mbIsZombie = 0;
        if (KytCharacterInst* pData = p->pData) {
            if (p->getVtblIndex() == KytVFT_CharacterAnimationInst) {
                KytCharacterAnimationInst* pInst = static_cast<KytCharacterAnimationInst*>(pData);
                // The file's state goes back to Resolved while the instance still holds it; the
                // next line lets it go.
                if (pInst->pFile) pInst->pFile->mState = KytFile::Resolved;
                pInst->pFile = KytSharedPtr<KytFile>();
            }
            p->setGCRoot(0);
            pData->PreDestroy();
            pData->DestroyGCPointers();
            delete pData;
            // The holder outlives its data and is left to the collector, so the pointer must be
            // cleared; the flag set below asks for that collection.
            p->pData = nullptr;
            KytNativeHash::Touch();
        }
        gbGarbageCollectThisFrame = true;
    }
}

// Gives the collector the values reachable from the pool and from the registration table; either
// is skipped when it does not exist.
void KytRegisterGlobalReferences() {
    if (gpPool) gpPool->RegisterReferences();
    if (gpObjRegistrationHash) gpObjRegistrationHash->RegisterReferences(nullptr);
}
