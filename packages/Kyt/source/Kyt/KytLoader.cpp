// Movie files: the loader's list and walk, the host's delivery, the freeing
// of files, and the linker that attaches linked files to their targets.
#include "Kyt/KytLoader.h"

#include <cstring>
#include <new>

#include "Kyt/Kyt.h"
#include "Kyt/KytNativeHash.h"
#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytCharacter.h"
#include "Kyt/KytCharacterInst.h"
#include "Kyt/KytPool.h"
#include "Kyt/KytSavedInput.h"

namespace {

// Yields null when there is no pool manager or it has no room, so callers test the result. The
// class operators new built on it are noexcept, which makes a new expression give null instead of
// running the constructor on it.
void* NonGCNew(std::size_t n) {
    return gpNonGCPoolManager ? gpNonGCPoolManager->Allocate(u32(n)) : nullptr;
}
// The size must be the one given to NonGCNew, since it is passed on to the pool. Null is ignored,
// but any other pointer needs the pool manager to be still there.
void NonGCDelete(void* p, std::size_t n) {
    if (p) gpNonGCPoolManager->Deallocate(p, u32(n));
}

// Folds ASCII letters to upper case and backslashes to slashes, so "ui\menu" and "UI/Menu" match.
// Other bytes, including those above 127, must be equal as they stand.
inline u8 NormaliseNameByte(u8 c) {
    if (c >= 'a' && c <= 'z') return u8(c - 'a' + 'A');
    if (c == '\\') return '/';
    return c;
}

bool HasData(KytFile::State e) {
    return e == KytFile::WaitingForImports || e == KytFile::Resolved || e == KytFile::Zombie;
}

void Print(const char* szFormat, const char* szName, const char* szWhy = "") {
    if (gKytFuncs.pfnDebugPrint) gKytFuncs.pfnDebugPrint(szFormat, szName, szWhy);
}

// Hands a file's delivered blocks back: unresolved, then the host's handle.
void DropData(KytFile* f) {
    // Dropping sets the state to Invalid, so a second call for the same file returns here and the
    // host's handle goes back only once.
    if (!HasData(f->mState)) return;
    KytCharacterAnimation* pAnim = KytAnimationOf(f->mCharacter);
    // The fields are emptied and the state changed before Unresolve runs. If releasing the imports
    // leads back to this file, it is found already without data.
    f->mCharacter = nullptr;
    void* pData = f->mKytData;
    f->mKytData = nullptr;
    f->mState = KytFile::Invalid;
    if (pAnim) pAnim->Unresolve(pData);
    gKytFuncs.pfnFreeAnimation(f->mUserData);
    f->mUserData = nullptr;
}

} // namespace

// Null matches nothing, not even another null. Lengths are compared first, so one index is valid
// for both strings in the loop.
bool KytFileNameCompare(const char* str1, const char* str2) {
    if (!str1 || !str2) return false;
    size_t n = strlen(str1);
    if (n != strlen(str2)) return false;
    for (size_t i = 0; i < n; ++i) {
        u8 a = u8(str1[i]), b = u8(str2[i]);
        if (a != b && NormaliseNameByte(a) != NormaliseNameByte(b)) return false;
    }
    return true;
}

// ---- files

void* KytFile::operator new(std::size_t n) noexcept {
    return NonGCNew(n);
}
void KytFile::operator delete(void* p, std::size_t n) {
    NonGCDelete(p, n);
}

// Looks only at this file's own import table, not at the imports of its imports. A file without an
// animation imports nothing.
bool KytFile::isFileImported(const KytSharedPtr<KytFile>& f) const {
    KytCharacterAnimation* pAnim = KytAnimationOf(mCharacter);
    if (!pAnim || !f) return false;
    for (s32 k = 0; k < pAnim->nImports; ++k)
        if (ZoStringC(pAnim->aImports[k].szFile) == f->mName) return true;
    return false;
}

// Unlinks the file before tearing it down, so findFile cannot hand out a new reference to a file
// that is being freed.
void KytSharedPtrDelete(KytFile* f) {
    if (gpLoader) gpLoader->RemoveNode(f);
    // Held while its imports are dropped, which may reach back to it.
    f->mRefCount = 1;
    DropData(f);
    f->mRefCount = 0;
    delete f;
}

// ---- loader

void* KytLoader::operator new(std::size_t n) noexcept {
    return NonGCNew(n);
}
void KytLoader::operator delete(void* p, std::size_t n) {
    NonGCDelete(p, n);
}

// Walks by the address of each link, so the head needs no special case. Frees the node but not the
// file, and does nothing if the file is not listed.
void KytLoader::RemoveNode(KytFile* f) {
    for (KytLoaderNode** pp = &mFiles; *pp; pp = &(*pp)->pNext) {
        if ((*pp)->pFile == f) {
            KytLoaderNode* n = *pp;
            *pp = n->pNext;
            NonGCDelete(n, sizeof(KytLoaderNode));
            f->mpNode = nullptr;
            return;
        }
    }
}

// Finds a record in whatever state it is, even Invalid, and returns an empty pointer if there is
// none. Callers that need a usable file go through IsLoaded.
KytSharedPtr<KytFile> KytLoader::findFile(const ZoStringC& sFilename) {
    for (KytLoaderNode* n = mFiles; n; n = n->pNext)
        if (KytFileNameCompare(n->pFile->mName.c_str(), sFilename.c_str()))
            return KytSharedPtr<KytFile>(n->pFile);
    return KytSharedPtr<KytFile>();
}

// A file in WaitingForImports does not count as loaded. An importer therefore waits until its
// imports are themselves resolved.
KytSharedPtr<KytFile> KytLoader::IsLoaded(const ZoStringC& sFilename) {
    KytSharedPtr<KytFile> f = findFile(sFilename);
    if (f && (f->mState == KytFile::Resolved || f->mState == KytFile::Zombie)) return f;
    return KytSharedPtr<KytFile>();
}

// Only records the request; the host is asked later, from Update. A name already listed gives the
// existing record, so one file is not requested twice under different case or slashes.
KytSharedPtr<KytFile> KytLoader::Load(const ZoStringC& sFilename) {
    KytSharedPtr<KytFile> f = findFile(sFilename);
    if (f) return f;
    KytFile* p = new KytFile;
    KytLoaderNode* n = static_cast<KytLoaderNode*>(NonGCNew(sizeof(KytLoaderNode)));
    // Both allocations are checked together, so that if one fails the other is given back and the
    // list stays untouched.
    if (!p || !n) {
        if (p) delete p;
        if (n) NonGCDelete(n, sizeof(KytLoaderNode));
        Print("Kyt: no memory for movie file \"%s\"\n", sFilename.c_str());
        return KytSharedPtr<KytFile>();
    }
    new (&p->mName) ZoStringC(sFilename);
    n->pFile = p;
    n->pNext = mFiles;
    mFiles = n;
    p->mpNode = n;
    // The list holds a bare pointer that counts no reference, so it is the caller's reference that
    // keeps the file alive.
    return KytSharedPtr<KytFile>(p);
}

bool KytLoader::AllImportsAvailable(const KytSharedPtr<KytFile>& f) {
    KytCharacterAnimation* pAnim = KytAnimationOf(f->mCharacter);
    if (!pAnim) return true;
    for (s32 k = 0; k < pAnim->nImports; ++k)
        if (!IsLoaded(ZoStringC(pAnim->aImports[k].szFile))) return false;
    return true;
}

void KytLoader::notify(KytSharedPtr<KytFile> f) {
    GlobalNotificationFunction(f);
}

// Takes each file as far as it can go: asks the host for queued ones, and links those whose
// imports are all resolved. Passes repeat while any file was resolved, because a file visited
// earlier may have been waiting for it.
void KytLoader::Update() {
    bool bChanged;
    do {
        bChanged = false;
        KytLoaderNode* node = mFiles;
        while (node) {
            KytSharedPtr<KytFile> f(node->pFile);
            for (;;) {
                if (f->mState == KytFile::Queued) {
                    // Set before the host is called, because CompleteLoad accepts data only in
                    // this state and the host may deliver from inside the call. The inner loop
                    // then tests f again and can link it in the same turn.
                    f->mState = KytFile::WaitingForData;
                    gKytFuncs.pfnLoadAnimation(f->mName.c_str(), f);
                    node = mFiles;
                    continue;
                }
                if (f->mState == KytFile::WaitingForImports && AllImportsAvailable(f)) {
                    f->mState = KytFile::Resolved;
                    bChanged = true;
                    KytAnimationOf(f->mCharacter)->Link(f->mCharacter, f->mUserData);
                    notify(f);
                    node = mFiles;
                    continue;
                }
                break;
            }
            // The successor is held so that dropping f cannot free it.
            KytSharedPtr<KytFile> next(node && node->pNext ? node->pNext->pFile : nullptr);
            f = KytSharedPtr<KytFile>();
            // Read from the file rather than kept from before, since the list may have changed; a
            // null ends the pass.
            node = next ? next->mpNode : nullptr;
        }
    } while (bChanged);
}

// Takes delivery from the host. On success the data and the user handle stay with the file until
// DropData; a refused or repeated delivery hands the handle back at once. Linking is left to
// Update.
void KytLoader::CompleteLoad(KytSharedPtr<KytFile> f, void* pData, u32 nDataSize, void* pConstTable,
                             u32 nConstSize, void* pUserData) {
    if (!pData || !f) return;
    if (f->mState != KytFile::WaitingForData) {
        // A second answer: the file already has its data.
        Print("Kyt: movie file \"%s\" delivered twice; the second copy goes back\n", f->mName.c_str());
        gKytFuncs.pfnFreeConstantTable(pConstTable);
        gKytFuncs.pfnFreeAnimation(pUserData);
        return;
    }
    KytResolveError err;
    KytCharacter* pMain =
        KytCharacterAnimation::Resolve(pData, nDataSize, pConstTable, nConstSize, pUserData, &err);
    if (!pMain) {
        f->mState = KytFile::Invalid;
        Print("Kyt: movie file \"%s\" refused: %s\n", f->mName.c_str(), err.szWhy);
        gKytFuncs.pfnFreeConstantTable(pConstTable);
        gKytFuncs.pfnFreeAnimation(pUserData);
        return;
    }
    f->mKytData = pData;
    f->mnDataSize = nDataSize;
    f->mCharacter = pMain;
    f->mUserData = pUserData;
    f->mState = KytFile::WaitingForImports;
    // The constant table serves only while Resolve runs, so it goes back even on success.
    gKytFuncs.pfnFreeConstantTable(pConstTable);
}

void KytLoader::CancelPreloadedAnimation(const ZoStringC& sName) {
    KytSharedPtr<KytFile> f = findFile(sName);
    if (!f || f->mbCancelling) return;
    // Marks the file as being walked, so that files importing each other do not recurse without
    // end.
    f->mbCancelling = true;
    if (HasData(f->mState)) {
        KytCharacterAnimation* pAnim = KytAnimationOf(f->mCharacter);
        for (s32 k = 0; pAnim && k < pAnim->nImports; ++k) {
            ZoStringC sFile(pAnim->aImports[k].szFile);
            KytSharedPtr<KytFile> g = findFile(sFile);
            // An import still used by a file in the linker's list is left alone; the others are
            // cancelled in the same way, depth first.
            if (g && !(gpLinker && gpLinker->isFileImported(g))) CancelPreloadedAnimation(sFile);
            // The walk may have freed this file's data.
            pAnim = KytAnimationOf(f->mCharacter);
        }
    }
    f->mbCancelling = false;
    // The local f holds one reference itself, so the count is lowered only if someone else holds
    // one too. With one other holder it goes from 2 to 1 here, and the release of f on return
    // takes it to 0.
    if (f->mRefCount > 1) --f->mRefCount;
}

KytLoader::~KytLoader() {
    // Import references first, so that no file is dropped by an importer
    // after it is freed; then every record, whoever still names it.
    for (KytLoaderNode* n = mFiles; n; n = n->pNext) {
        KytFile* f = n->pFile;
        // The extra count keeps the record, and with it the node this loop stands on, from being
        // freed while its data is dropped.
        ++f->mRefCount;
        DropData(f);
        --f->mRefCount;
    }
    while (mFiles) {
        KytFile* f = mFiles->pFile;
        RemoveNode(f);
        delete f;
    }
}

// ---- linker

void* KytLinkerThingy::operator new(std::size_t n) noexcept {
    return NonGCNew(n);
}
void KytLinkerThingy::operator delete(void* p, std::size_t n) {
    NonGCDelete(p, n);
}

void KytSharedPtrDelete(KytLinkerThingy* p) {
    delete p;
}

void* KytLinker::operator new(std::size_t n) noexcept {
    return NonGCNew(n);
}
void KytLinker::operator delete(void* p, std::size_t n) {
    NonGCDelete(p, n);
}

KytLinker::~KytLinker() {
    while (mThingys)
        RemoveThingy(mThingys);
    // The array is freed as raw memory, which runs no destructors, so each reference is released
    // by hand first. The inline array is part of the linker and is not freed.
    for (s32 i = 0; i < mnWaiting; ++i)
        mLoadedFilesWaitingForLink[i] = nullptr;
    mnWaiting = 0;
    if (mLoadedFilesWaitingForLink != mInline) KytNonGCFreeSavedSize(mLoadedFilesWaitingForLink);
}

void KytLinker::RemoveThingy(KytLinkerNode* pNode) {
    for (KytLinkerNode** pp = &mThingys; *pp; pp = &(*pp)->pNext) {
        if (*pp == pNode) {
            *pp = pNode->pNext;
            // The node is raw pool memory, so its shared pointer is destroyed explicitly before
            // the memory goes back. Someone else holding the entry, as Update does, keeps it
            // alive.
            pNode->thingy.~KytSharedPtr<KytLinkerThingy>();
            NonGCDelete(pNode, sizeof(KytLinkerNode));
            return;
        }
    }
}

// The pointer returned is borrowed from the list and lasts only as long as the entry does.
KytLinkerThingy* KytLinker::findThingy(KytCIH* pCIH) {
    for (KytLinkerNode* n = mThingys; n; n = n->pNext)
        if (n->thingy->pTarget == pCIH) return n->thingy.get();
    return nullptr;
}

// Stops at the first match, which is enough because Load removes a target's old entry before
// adding a new one. RemoveThingy frees n, so the walk must not go on from it.
void KytLinker::CancelLoad(KytCIH* pCIH) {
    for (KytLinkerNode* n = mThingys; n; n = n->pNext) {
        if (n->thingy->pTarget == pCIH) {
            RemoveThingy(n);
            return;
        }
    }
}

// Entries stay listed after they are attached, so the imports of movies already showing count as
// well.
int KytLinker::isFileImported(const KytSharedPtr<KytFile>& f) {
    for (KytLinkerNode* n = mThingys; n; n = n->pNext)
        if (n->thingy->mFile && n->thingy->mFile->isFileImported(f)) return 1;
    return 0;
}

// Queues a resolved file for the next attach pass, once only however often it is reported. A full
// array doubles, for example from 2 to 4; if that fails, the file is not queued.
void KytLinker::Notify(KytSharedPtr<KytFile> f) {
    for (s32 i = 0; i < mnWaiting; ++i)
        if (mLoadedFilesWaitingForLink[i] == f) return;
    if (mnWaiting == mnWaitingCapacity) {
        s32 nNew = mnWaitingCapacity * 2;
        void* p = KytNonGCAllocSaveSize(u32(nNew) * sizeof(KytSharedPtr<KytFile>));
        if (!p) {
            Print("Kyt: no memory to link movie file \"%s\"\n", f->mName.c_str());
            return;
        }
        KytSharedPtr<KytFile>* a = static_cast<KytSharedPtr<KytFile>*>(p);
        // The new block is raw memory, so each slot must hold a valid empty pointer before
        // anything is assigned to it.
        for (s32 i = 0; i < nNew; ++i)
            new (&a[i]) KytSharedPtr<KytFile>();
        for (s32 i = 0; i < mnWaiting; ++i) {
            a[i] = mLoadedFilesWaitingForLink[i];
            mLoadedFilesWaitingForLink[i] = nullptr;
        }
        if (mLoadedFilesWaitingForLink != mInline) KytNonGCFreeSavedSize(mLoadedFilesWaitingForLink);
        mLoadedFilesWaitingForLink = a;
        mnWaitingCapacity = nNew;
    }
    mLoadedFilesWaitingForLink[mnWaiting++] = f;
}

// Empties the target and, if a file name is given, adds an entry that Update later attaches. An
// empty name just unloads the target. Nothing happens if the target path does not lead to a CIH.
void KytLinker::Load(const ZoStringC& sFilename, ZoStringC sTarget) {
    KytCIH* pLevel0 = _KytGetAnimationAtLevel(0);
    if (!pLevel0) return;
    KytValue* v = gKytActionInterpreter.getVariable(pLevel0, nullptr, sTarget.c_str(), 1, 1, 0);
    if (!v || !v->isCIH()) return;
    KytCIH* pTarget = v->c_cih();

    KytSharedPtr<KytFile> file;
    if (sFilename.GetLength() != 0) {
        // The loader notifies only at the moment a file resolves, so one that is already loaded
        // must be queued here or its new entry would never be attached.
        file = gpLoader->IsLoaded(sFilename);
        if (!file)
            file = gpLoader->Load(sFilename);
        else
            Notify(file);
        if (!file) return;
    }

    KytCIH::ClearCIH(pTarget, true);
    if (pTarget->mbIsZombie == 1) {
        KytLinkerThingy* t = findThingy(pTarget);
        if (t) {
            // Held here because CancelLoad may drop the entry's reference, and the file's state is
            // still written afterwards.
            KytSharedPtr<KytFile> shown = t->mFile;
            if (shown && shown->mState != KytFile::Zombie) {
                CancelLoad(pTarget);
                shown->mState = KytFile::Zombie;
            }
        }
        // A zombie of the root list is replaced there by an empty holder.
        KytCIH* pNew = _KytCreateEmptyLevelHolder();
        if (!pNew) return;
        pNew->mMyName = pTarget->mMyName;
        pNew->pParent = pTarget->pParent;
        // Only a target without a parent is swapped in the root display list, and the new holder
        // takes over the same depth.
        if (gpPool && !pTarget->pParent) {
            KytDisplayListState* s = gpPool->displayList.getState();
            int nDepth = pTarget->nDepth;
            s->remove(pTarget);
            s->insert(nDepth, pNew);
        }
        pTarget->incGCRoot();
        pTarget = pNew;
    }
    pTarget->setVtblIndex(KytVFT_CharacterLevelInst);
    pTarget->pData = nullptr;
    KytNativeHash::Touch();
    pTarget->setIsDefined(true);

    // Drops an earlier load for this target, so that it cannot attach later over the new one, and
    // keeps one entry per target.
    CancelLoad(pTarget);
    if (!file) return;
    KytLinkerNode* n = static_cast<KytLinkerNode*>(NonGCNew(sizeof(KytLinkerNode)));
    KytLinkerThingy* t = new KytLinkerThingy;
    if (!n || !t) {
        if (n) NonGCDelete(n, sizeof(KytLinkerNode));
        if (t) delete t;
        Print("Kyt: no memory to load movie file \"%s\"\n", sFilename.c_str());
        return;
    }
    new (&t->mFile) KytSharedPtr<KytFile>(file);
    t->pTarget = pTarget;
    new (&n->thingy) KytSharedPtr<KytLinkerThingy>(t);
    n->pNext = mThingys;
    mThingys = n;
}

// Runs the loader first, so files that resolve now are queued by Notify and attached in the same
// call. Each queued file goes to every entry waiting for it, and the queued actions run last.
void KytLinker::Update() {
    gpLoader->Update();
    // During playback nothing is attached until all checkpoints are ready; the queue stays as it
    // is for a later call.
    if (KytSavedInputPlaybackOn() && gpSavedInputCheckpoints && !gpSavedInputCheckpoints->AllReady()) return;
    s32 n = mnWaiting;
    for (s32 i = 0; i < mnWaiting; ++i) {
        KytSharedPtr<KytFile> F = mLoadedFilesWaitingForLink[i];
        bool bRestart = false;
        // Entries are searched anew after each attach: a first frame may
        // load or empty other targets.
        for (;;) {
            // Holds the entry through the attach, since the target's first tick may cancel it.
            KytSharedPtr<KytLinkerThingy> T;
            for (KytLinkerNode* node = mThingys; node; node = node->pNext) {
                if (node->thingy->mFile == F && !node->thingy->mAttachedToMovie) {
                    T = node->thingy;
                    break;
                }
            }
            if (!T) break;
            // Set before the attach is tried, so that an entry whose allocation fails is not found
            // again by this loop forever.
            T->mAttachedToMovie = true;
            KytCharacterAnimationInst* pInst = new KytCharacterAnimationInst(F);
            if (!pInst) {
                Print("Kyt: no memory to attach movie file \"%s\"\n", F->mName.c_str());
                continue;
            }
            // The first movie attached while no version is set decides it.
            if (KytGetMovieVersion() == 0) KytSetMovieVersion(pInst->getMovieVersion());
            KytCIH* pTarget = T->pTarget;
            KytCIH::ClearCIH(pTarget, true);
            pTarget->setVtblIndex(KytVFT_CharacterAnimationInst);
            pTarget->pData = pInst;
            KytNativeHash::Touch();
            pTarget->setIsDefined(true);
            pInst->nFrame = -1;
            pInst->bJustLoaded = 1;
            pTarget->tick();
            if (gKytFuncs.pfnLoadAnimationCompleted)
                gKytFuncs.pfnLoadAnimationCompleted(F->mName.c_str(), pTarget->mMyName.c_str());
            if (gbSavedInputsEnabled) KytSavedInputReportMovie(F->mName.c_str());
            // A changed count means files were queued during the tick, so the scan starts over: i
            // becomes -1 and the loop raises it to 0. Entries already attached are skipped by
            // their flag.
            if (mnWaiting != n) {
                n = mnWaiting;
                bRestart = true;
                break;
            }
        }
        if (bRestart) i = -1;
    }
    if (KytSavedInputPlaybackOn() && gpSavedInputCheckpoints) gpSavedInputCheckpoints->Clear();
    if (n < 1) return;
    // The array is emptied before the queued actions run (they may make
    // more files ready); its references go only after them.
    KytSharedPtr<KytFile> aLocal[2];
    KytSharedPtr<KytFile>* pHeld = mLoadedFilesWaitingForLink;
    s32 nHeld = mnWaiting;
    if (pHeld == mInline) {
        for (s32 i = 0; i < nHeld; ++i) {
            aLocal[i] = mInline[i];
            mInline[i] = nullptr;
        }
        pHeld = aLocal;
    } else {
        // The heap array now belongs to pHeld, and the linker goes back to its inline slots, so a
        // Notify from the actions does not touch the array being released.
        mLoadedFilesWaitingForLink = mInline;
        mnWaitingCapacity = 2;
    }
    mnWaiting = 0;
    if (gpPool) gpPool->runActions();
    for (s32 i = 0; i < nHeld; ++i)
        pHeld[i] = nullptr;
    if (pHeld != aLocal) KytNonGCFreeSavedSize(pHeld);
}

// Called by the loader for each file it resolves. f must not be empty, since its name is read.
void GlobalNotificationFunction(KytSharedPtr<KytFile> f) {
    if (gpLinker) gpLinker->Notify(f);
    KytSavedInputNotify(f->mName.c_str());
}
