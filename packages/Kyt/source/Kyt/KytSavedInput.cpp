// Input recording and playback (off unless a debugging host switches it on):
// the records reported while recording, the checkpoint list that holds
// playback until the movies of the record are linked, and the playback step.
#include "Kyt/KytSavedInput.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Kyt/Kyt.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytLoader.h"
#include "Kyt/KytPool.h"

// Sends input, frame and movie records stamped with gnCurTick to the host, and later feeds such
// records back tick by tick. The playback step walks the buffer in gSIPlayback, where a four-byte
// size stands before each record and that size alone tells its kind. A movie record whose movie is
// not loaded stops the walk and goes into the checkpoint list, where KytSavedInputNotify marks it
// ready. When the buffer runs out, the step clears gSIPlayback and gbSavedInputsEnabled.
int gbSavedInputsEnabled = 0;
SavedInputPlayback gSIPlayback = {};
KytSavedInputCheckpoints* gpSavedInputCheckpoints = nullptr;

bool _KytTick(u32 nDeltaTime);
bool _KytRootIsMovie();

namespace {

void ReportGrab(u32 nTick) {
    char sz[16];
    snprintf(sz, sizeof(sz), "%06d", int(nTick));
    if (gKytFuncs.pfnDebugSetScreenGrabPending) gKytFuncs.pfnDebugSetScreenGrabPending(sz);
}

} // namespace

void* KytSavedInputCheckpoints::operator new(std::size_t n) noexcept {
    return gpNonGCPoolManager ? gpNonGCPoolManager->Allocate(u32(n)) : nullptr;
}
void KytSavedInputCheckpoints::operator delete(void* p, std::size_t n) {
    if (p) gpNonGCPoolManager->Deallocate(p, u32(n));
}

KytSavedInputCheckpoints::~KytSavedInputCheckpoints() {
    Clear();
    // Only a grown array came from the allocator; mInline is part of the object and must not be
    // freed.
    if (mPending != mInline) KytNonGCFreeSavedSize(mPending);
}

KytFileSavedInputState* KytSavedInputCheckpoints::Find(const char* szName) {
    for (s32 i = 0; i < mnPending; ++i)
        if (KytFileNameCompare(mPending[i].mName.c_str(), szName)) return &mPending[i];
    return nullptr;
}

bool KytSavedInputCheckpoints::Add(const char* szName, KytFileSavedInputState::State eState) {
    if (mnPending == mnCapacity) {
        // Every new slot is constructed before names are assigned into it, and a failed allocation
        // returns before the old list is touched.
        s32 nNew = mnCapacity * 2;
        void* p = KytNonGCAllocSaveSize(u32(nNew) * sizeof(KytFileSavedInputState));
        if (!p) return false;
        KytFileSavedInputState* a = static_cast<KytFileSavedInputState*>(p);
        for (s32 i = 0; i < nNew; ++i)
            new (&a[i]) KytFileSavedInputState();
        for (s32 i = 0; i < mnPending; ++i) {
            a[i].mName = mPending[i].mName;
            a[i].mState = mPending[i].mState;
            // The inline slots outlive the move without being destroyed, so each old name is
            // emptied by hand.
            mPending[i].mName = ZoStringC();
        }
        if (mPending != mInline) {
            for (s32 i = 0; i < mnCapacity; ++i)
                mPending[i].~KytFileSavedInputState();
            KytNonGCFreeSavedSize(mPending);
        }
        mPending = a;
        mnCapacity = nNew;
    }
    mPending[mnPending].mName = ZoStringC(szName);
    mPending[mnPending].mState = eState;
    ++mnPending;
    return true;
}

void KytSavedInputCheckpoints::Clear() {
    for (s32 i = 0; i < mnPending; ++i) {
        mPending[i].mName = ZoStringC();
        mPending[i].mState = KytFileSavedInputState::Invalid;
    }
    mnPending = 0;
}

// An empty list counts as ready; one entry in another state, such as expected but unavailable,
// makes the answer false.
bool KytSavedInputCheckpoints::AllReady() const {
    for (s32 i = 0; i < mnPending; ++i)
        if (mPending[i].mState != KytFileSavedInputState::ReadyToBeLinked &&
            mPending[i].mState != KytFileSavedInputState::LoadedButNotAtCheckpoint)
            return false;
    return true;
}

void KytSavedInputReportInput(u32 nInput) {
    KytSavedInputRecordInput r;
    r.nTick = gnCurTick;
    r.nInput = nInput;
    gKytFuncs.pfnDebugAddSavedInput(&r, int(sizeof(r)));
}

void KytSavedInputReportFrame() {
    KytSavedInputRecord r;
    r.nTick = gnCurTick;
    gKytFuncs.pfnDebugAddSavedInput(&r, int(sizeof(r)));
    ReportGrab(gnCurTick);
}

void KytSavedInputReportMovie(const char* szName) {
    KytSavedInputRecordCheckpoint r;
    memset(&r, 0, sizeof(r));
    r.nTick = gnCurTick;
    snprintf(r.szBuf, sizeof(r.szBuf), "%s", szName);
    gKytFuncs.pfnDebugAddSavedInput(&r, int(sizeof(r)));
}

// This call and the movie's record can come in either order. If replay met the record first, its
// waiting entry turns ready; if this call came first, a new entry notes that, and a repeated call
// changes nothing.
void KytSavedInputNotify(const char* szName) {
    if (!KytSavedInputPlaybackOn() || !gpSavedInputCheckpoints) return;
    KytFileSavedInputState* e = gpSavedInputCheckpoints->Find(szName);
    if (e) {
        if (e->mState == KytFileSavedInputState::ExpectedBySavedInputButUnavailable)
            e->mState = KytFileSavedInputState::ReadyToBeLinked;
    } else {
        gpSavedInputCheckpoints->Add(szName, KytFileSavedInputState::LoadedButNotAtCheckpoint);
    }
}

void KytSavedInputPlaybackStep() {
    SavedInputPlayback& P = gSIPlayback;
    const u8* pEnd = P.pSavedInputs + P.nInputFileSize;
    bool bHeld = false;
    while (P.pCurSavedInput + 8 <= pEnd) {
        u32 nSize, nTick;
        memcpy(&nSize, P.pCurSavedInput, 4);
        // The loop condition leaves at least 8 bytes, so the subtraction cannot wrap. With 20
        // bytes left, a size from 4 to 16 passes; less than 4 could not hold the tick.
        if (nSize < 4 || nSize > u32(pEnd - P.pCurSavedInput - 4)) {
            P.pCurSavedInput = pEnd; // a broken record ends the replay
            break;
        }
        const u8* pRecord = P.pCurSavedInput + 4;
        memcpy(&nTick, pRecord, 4);
        // Records of the current tick and of earlier ones are handled in this step; the first
        // later one waits.
        if (nTick > P.nCurTick) break;
        if (nSize == sizeof(KytSavedInputRecordInput)) {
            u32 nInput;
            memcpy(&nInput, pRecord + 4, 4);
            if (gpPool) gpPool->addInput(nInput);
        } else if (nSize == sizeof(KytSavedInputRecordCheckpoint)) {
            char szName[256];
            memcpy(szName, pRecord + 4, sizeof(szName));
            szName[255] = 0;
            if (!gpLoader || !gpLoader->IsLoaded(ZoStringC(szName))) {
                // Replay waits until the movie is linked; the linker waits
                // for it too.
                if (gpSavedInputCheckpoints && !gpSavedInputCheckpoints->Find(szName))
                    gpSavedInputCheckpoints->Add(szName,
                                                 KytFileSavedInputState::ExpectedBySavedInputButUnavailable);
                // The cursor stays on this record and nCurTick stands still, so the next step
                // tries the same movie again.
                bHeld = true;
                break;
            }
            ++P.nLoadedAnims;
        } else if (nSize == sizeof(KytSavedInputRecord)) {
            ReportGrab(nTick);
        }
        P.pCurSavedInput = pRecord + nSize;
    }
    // This runs while replay is held too, so that linking can go on and the awaited movie can
    // arrive.
    if (_KytRootIsMovie())
        _KytTick(1);
    else if (gpLinker)
        gpLinker->Update();
    if (!bHeld) ++P.nCurTick;
    if (P.pCurSavedInput + 8 > pEnd) {
        P = SavedInputPlayback{};
        gbSavedInputsEnabled = 0;
    }
}
