// Animation file slots: resident, dynamic and virtual slots, loads and
// unloads, queries across the loaded files of an object type, the frame cache
// and the per-object-type state cache, and the two big-file processors.
#include "Anim.h"
#include "Mem.h"
#include "Resource.h"
#include "System.h"
#include "animint.h"

#include <cstring>

namespace {

// Keeps one table of slots, ordered resident, dynamic, virtual, through which loads, lookups and
// unloads find animation files. LoadResident claims a slot and relocates the file, or hands a
// container to the big-file function, which spreads its embedded files over virtual slots. State
// queries scan the table and remember a unique hit in the state cache. Frame fetches swap file
// offsets for cache marks, which have to be put back before the file goes. AnimFileStart must run
// first, since slot ranges, heap and resource file come from this copy of the setup.
AnimFileSetup_t s_Setup;
AnimFileBufferInfo_t* _AnimFile_pBufferInfo = nullptr;
u32 _AnimFile_NumBuffers = 0;
// LoadResident calls this in place of relocation when it is given pSeqData.
AnimFileBigFileFunc_t s_BigFileFunc = nullptr;

// LoadResident sets status 1 before the file pointer and the type are known, so status alone does
// not prove there is a file to read.
bool IsLoaded(const AnimFileBufferInfo_t& b, u16 objType) {
    return b.BufStatus == 1 && b.ObjectType == objType && b.pFile;
}

// Drops a slot back to free.
void FreeSlot(AnimFileBufferInfo_t* b) {
    b->Locked = 0;
    b->BufStatus = 0;
    b->BigFileIndex = 0xFFFF;
    b->ObjectType = 0xFFFF;
    b->pFile = nullptr;
}

// Virtual slots start after the resident and dynamic ones: with 4 and 2 of those, the search
// begins at index 6. Null means all are taken.
AnimFileBufferInfo_t* FirstFreeVirtual() {
    const u32 first = s_Setup.NumResident + s_Setup.NumDynamic;
    for (u32 i = first; i < _AnimFile_NumBuffers; i++)
        if (_AnimFile_pBufferInfo[i].BufStatus == 0) return &_AnimFile_pBufferInfo[i];
    return nullptr;
}

// Places an embedded file of a container into a virtual slot, relocated
// against its own size; a file that fails its checks is left out.
void PlaceEmbedded(u16 slot, u8* p, u32 size, u32 fileID, u32 modelID, bool firstOfEntry, s32 invalidate) {
    if (size < sizeof(AnimFileFormat_t)) return;
    AnimFileBufferInfo_t* v = FirstFreeVirtual();
    // With no virtual slot left the file is dropped and no error is reported.
    if (!v) return;
    auto* f = reinterpret_cast<AnimFileFormat_t*>(p);
    // The container's model number replaces the one in the file's own header, and the slot's type
    // below is built from it.
    f->ModelNum = u16(modelID);
    // Virtual slots have no frame cache.
    f->FileFormat = u16(f->FileFormat & ~ANIMFILE_FRAMECACHE);
    // Three cases: negative keeps the file's own flag, 0 sets ANIMFILE_NOINVALIDATE, and a
    // positive value clears it.
    if (invalidate >= 0)
        f->FileFormat = u16(invalidate ? (f->FileFormat & ~ANIMFILE_NOINVALIDATE)
                                       : (f->FileFormat | ANIMFILE_NOINVALIDATE));
    // The slot is filled in only after relocation succeeds, so a rejected file leaves it free for
    // the next one.
    if (AnimFileRelocate(f, size) != 0) return;
    v->Size = size;
    v->FileID = fileID;
    v->pFile = f;
    // Ties the file to its container's slot; UnloadSlot searches for this number when the
    // container goes.
    v->BigFileIndex = slot;
    // Bit 0x4000 marks the first file of an entry: model 5 gives 0x4005 for it and 5 for the
    // second.
    v->ObjectType = u16(f->ModelNum | (firstOfEntry ? 0x4000 : 0));
    v->BufStatus = 1;
    v->ResIndex = 0xFFFFFFFD;
}

// Loads into the first free resident slot: from the resource file, or from a
// block the caller holds (ResIndex then marks a file not to unload).
u32 LoadResident(u32 ResIndex, AnimFrameCache_t* pCache, void* pBuffer, u32 size, void* pSeqData) {
    AnimFileBufferInfo_t* b = nullptr;
    u16 slot = 0;
    // Bounded by the table too: after the stop there is none.
    for (u16 i = 0; i < s_Setup.NumResident && i < _AnimFile_NumBuffers; i++)
        if (_AnimFile_pBufferInfo[i].BufStatus == 0) {
            b = &_AnimFile_pBufferInfo[i];
            slot = i;
            break;
        }
    if (!b) return SysSetLastErrorFunc(ANIM_ERR_NOSLOT);
    // Claims the slot before the load, so every failure path below has to give it back with
    // FreeSlot.
    b->BufStatus = 1;
    b->ResIndex = ResIndex;
    u32 status = 0;
    void* p = pBuffer;
    if (!p) {
        p = ResLoad(s_Setup.ResFile, s32(ResIndex), s_Setup.MemoryHeap);
        status = SysGetLastError();
        if (!p) {
            // A failed load leaves the slot free.
            FreeSlot(b);
            return SysSetLastErrorFunc(status ? status : ANIM_ERR_NOTLOADED);
        }
        size = ResGetSize(s_Setup.ResFile, s32(ResIndex));
    }
    auto* f = static_cast<AnimFileFormat_t*>(p);
    b->pFile = f;
    b->Size = size;
    b->pFrameCache = pCache;
    if (pSeqData) {
        // The function receives only the slot number and reads the block through it, so pFile and
        // Size must be set by now. Type and container index are left for it to fill in.
        s_BigFileFunc ? s_BigFileFunc(slot, pSeqData) : void();
        return SysSetLastErrorFunc(status);
    }
    // The flag tells readers whether frames come through a cache, so it has to agree with pCache.
    // A block shorter than the header is not written to.
    if (size >= sizeof(AnimFileFormat_t))
        f->FileFormat =
            u16(pCache ? (f->FileFormat | ANIMFILE_FRAMECACHE) : (f->FileFormat & ~ANIMFILE_FRAMECACHE));
    if (AnimFileRelocate(f, size) != 0) {
        // Only a resource loaded here is given back; a block passed in stays with the caller.
        if (!pBuffer) ResUnLoad(s_Setup.ResFile, s32(ResIndex));
        FreeSlot(b);
        return SysSetLastErrorFunc(ANIM_ERR_BADFILE);
    }
    b->BigFileIndex = 0xFFFF;
    b->ObjectType = f->ModelNum;
    return SysSetLastErrorFunc(status);
}

// Gives back the cache entries a slot holds.
void FrameCacheRelease(AnimFrameCache_t* c, u32 slot);

u32 UnloadSlot(u32 i) {
    AnimFileBufferInfo_t* b = &_AnimFile_pBufferInfo[i];
    if (b->BufStatus == 0) return 0;
    // Status 2 is waited out, yielding time on each turn, before anything in the slot is touched.
    while (b->BufStatus == 2)
        SysReleaseTimeFunc();
    u32 status = 0;
    const u32 numNonVirtual = s_Setup.NumResident + s_Setup.NumDynamic;
    // An embedded file has its container's slot number here and owns no memory, so nothing is
    // unloaded for it.
    if (b->BigFileIndex == 0xFFFF) {
        if (i < s_Setup.NumResident && b->ResIndex != 0xFFFFFFFF && b->ResIndex != 0xFFFFFFFD)
            status = ResUnLoad(s_Setup.ResFile, s32(b->ResIndex));
        else if (i >= numNonVirtual) {
            b->Size = 0;
            b->pFile = nullptr;
        }
    }
    // Embedded files lie inside the container's block, so their virtual slots cannot outlive it.
    if (b->ObjectType == 0x8000) {
        for (u32 v = numNonVirtual; v < _AnimFile_NumBuffers; v++) {
            AnimFileBufferInfo_t* e = &_AnimFile_pBufferInfo[v];
            if (e->BigFileIndex != i) continue;
            if (e->pFrameCache) FrameCacheRelease(e->pFrameCache, v);
            // The state cache is indexed by the plain type, so the first-file mark comes off:
            // 0x4005 becomes 5.
            const u16 type = u16(e->ObjectType & ~0x4000);
            e->Size = 0;
            e->pFile = nullptr;
            e->Locked = 0;
            e->BufStatus = 0;
            e->BigFileIndex = 0xFFFF;
            e->ObjectType = 0xFFFF;
            AnimCacheInvalidate(type);
        }
    }
    // Must come before FreeSlot, which overwrites the type with 0xFFFF.
    AnimCacheInvalidate(b->ObjectType);
    FreeSlot(b);
    return status;
}

} // namespace

/* ---- Table ---- */

u32 AnimFileStart(const AnimFileSetup_t* pSetup) {
    s_Setup = *pSetup;
    _AnimFile_NumBuffers = u32(pSetup->NumResident) + pSetup->NumDynamic + pSetup->NumVirtual;
    _AnimFile_pBufferInfo = static_cast<AnimFileBufferInfo_t*>(
        MemHAllocMem(pSetup->MemoryHeap,
                     (_AnimFile_NumBuffers ? _AnimFile_NumBuffers : 1) * sizeof(AnimFileBufferInfo_t), 0, 0));
    // A count of 0 keeps the slot loops from touching the null table.
    if (!_AnimFile_pBufferInfo) {
        _AnimFile_NumBuffers = 0;
        return SysGetLastError();
    }
    for (u32 i = 0; i < _AnimFile_NumBuffers; i++) {
        AnimFileBufferInfo_t* b = &_AnimFile_pBufferInfo[i];
        std::memset(static_cast<void*>(b), 0, sizeof(*b));
        b->ObjectType = 0xFFFF;
        b->BigFileIndex = 0xFFFF;
        // Wraps to a huge number for resident slots, so the test below also compares i. With 4
        // resident slots, slot 5 gets d = 1, the second dynamic definition.
        const u32 d = i - pSetup->NumResident;
        if (i >= pSetup->NumResident && d < pSetup->NumDynamic) {
            const AnimFileDynBufferDef_t& def = pSetup->pDynBuffers[d];
            b->Size = def.ByteSize;
            b->Flags = def.Flags;
            // Flag 0x8000 means the caller supplies the buffer, and AnimFileStop then does not
            // free it. The pointer is set while the status is still 0, so a non-null pFile here
            // does not mean a loaded file.
            b->pFile = static_cast<AnimFileFormat_t*>(
                (def.Flags & 0x8000) ? def.pBuffer : MemHAllocMem(pSetup->MemoryHeap, def.ByteSize, 0, 0));
        }
    }
    return 0;
}

void AnimFileStop(void) {
    ResSync(0);
    // Runs backwards so that virtual slots are released before the resident containers whose
    // blocks hold their files.
    for (u32 i = _AnimFile_NumBuffers; i-- > 0;) {
        UnloadSlot(i);
        // UnloadSlot returns early for a slot with status 0 and leaves its pFile in place, which
        // is how an unused dynamic buffer is still found here to be freed.
        const u32 d = i - s_Setup.NumResident;
        if (i >= s_Setup.NumResident && d < s_Setup.NumDynamic &&
            !(_AnimFile_pBufferInfo[i].Flags & 0x8000) && _AnimFile_pBufferInfo[i].pFile)
            MemFree(_AnimFile_pBufferInfo[i].pFile);
    }
    s_Setup.ResFile = reinterpret_cast<void*>(uintptr_t(0xFEFEFEFE));
    if (_AnimFile_pBufferInfo) MemFree(_AnimFile_pBufferInfo);
    _AnimFile_pBufferInfo = nullptr;
    _AnimFile_NumBuffers = 0;
}

u32 AnimFileLoadResident(u32 ResIndex, AnimFrameCache_t* pCache) {
    return LoadResident(ResIndex, pCache, nullptr, 0, nullptr);
}

u32 AnimFileLoadResidentBuffer(u32 ResIndex, void* pBuffer, u32 size, void* pSeqData) {
    // LoadResident takes a null buffer as a request to read from the resource file, so null is
    // refused here.
    if (!pBuffer) return SysSetLastErrorFunc(ANIM_ERR_BADFILE);
    return LoadResident(ResIndex, nullptr, pBuffer, size, pSeqData);
}

u32 AnimFileUnloadFile(u32 ResIndex) {
    for (u32 i = 0; i < _AnimFile_NumBuffers; i++) {
        AnimFileBufferInfo_t* b = &_AnimFile_pBufferInfo[i];
        if (b->BufStatus != 1 || b->ResIndex != ResIndex) continue;
        // The cache entries go first: putting an offset back needs the slot's file pointer, which
        // UnloadSlot clears.
        if (b->pFrameCache) FrameCacheRelease(b->pFrameCache, i);
        return UnloadSlot(i);
    }
    return ANIM_ERR_NOTLOADED;
}

// A result of 0 covers both a free slot and a resource that no resident slot holds.
u8 AnimFileGetResidentLoadStatus(u32 ResIndex) {
    for (u32 i = 0; i < s_Setup.NumResident && i < _AnimFile_NumBuffers; i++)
        if (_AnimFile_pBufferInfo[i].ResIndex == ResIndex) return _AnimFile_pBufferInfo[i].BufStatus;
    return 0;
}

AnimFileFormat_t* AnimFileGetPtrFromSlot(u32 slot) {
    // A container's pFile points at the big file's own header, not at an animation file, so it is
    // withheld.
    if (slot >= _AnimFile_NumBuffers || _AnimFile_pBufferInfo[slot].ObjectType == 0x8000) return nullptr;
    return _AnimFile_pBufferInfo[slot].pFile;
}

AnimFrameCache_t* AnimFileGetFrameCacheFromSlot(u32 slot) {
    return slot < _AnimFile_NumBuffers ? _AnimFile_pBufferInfo[slot].pFrameCache : nullptr;
}

AnimFileBufferInfo_t* AnimFileGetSlotInfo(u32 slot) {
    return slot < _AnimFile_NumBuffers ? &_AnimFile_pBufferInfo[slot] : nullptr;
}

u32 AnimFileGetNumSlots(void) {
    return _AnimFile_NumBuffers;
}

// The lowest matching slot wins when several files share a number; 0xFFFFFF means none matched.
u32 AnimFileGetSlotFromFileNum(u16 objType, u16 fileNum) {
    for (u32 i = 0; i < _AnimFile_NumBuffers; i++)
        if (IsLoaded(_AnimFile_pBufferInfo[i], objType) && _AnimFile_pBufferInfo[i].pFile->FileNum == fileNum)
            return i;
    return 0xFFFFFF;
}

// Returns the first state number with bit 0x4000 set, taking files in slot order, or 0xFFFF when
// there is none.
u16 AnimFileGetTransitionStateFromObjType(u16 objType) {
    for (u32 i = 0; i < _AnimFile_NumBuffers; i++) {
        if (!IsLoaded(_AnimFile_pBufferInfo[i], objType)) continue;
        AnimFileFormat_t* f = _AnimFile_pBufferInfo[i].pFile;
        if (!(f->FileFormat & ANIMFILE_STATETABLE)) continue;
        for (u32 s = 0, n = AnimFileGetNumStates(f); s < n; s++) {
            const u16 st = AnimFileGetStateDef(f, s)->State;
            if (st & 0x4000) return st;
        }
    }
    return 0xFFFF;
}

/* ---- State queries ---- */

u32 AnimFileQueryState(u16 state, u16 objType, AnimFileStateQuery_T* pResults, u32 max) {
    AnimCacheState_T* cache = AnimCacheGetStateInfo(objType, state);
    // Negative entries mean nothing is remembered, and the scan below runs instead.
    if (cache && cache->Slot >= 0 && cache->AnimStateRef >= 0 && max > 0) {
        pResults[0] = {cache->Slot, cache->AnimStateRef};
        return 1;
    }
    u32 n = 0;
    for (u32 i = 0; i < _AnimFile_NumBuffers && n < max; i++) {
        if (!IsLoaded(_AnimFile_pBufferInfo[i], objType)) continue;
        const s32 ref = AnimFileGetStateRef(_AnimFile_pBufferInfo[i].pFile, state);
        if (ref >= 0) pResults[n++] = {s16(i), s16(ref)};
    }
    // Only a single hit is remembered. A state found in slots 3 and 7 with room for both gives n =
    // 2, stores -1 and is scanned for again next time.
    if (cache)
        *cache = n == 1 ? AnimCacheState_T{pResults[0].Slot, pResults[0].StateRef} : AnimCacheState_T{-1, -1};
    return n;
}

// Joins the animations of every file the query returns into one list, in slot order. The counters
// are reset first because each call in the loop receives the same list.
void AnimFileGetStateAnimList(u16 objType, u16 state, AnimFileStateAnimList_t* pList) {
    pList->NumAnims = 0;
    pList->MaxAnims = ANIMFILE_MAXSTATEANIMS;
    AnimFileStateQuery_T q[ANIMFILE_MAXQUERY];
    const u32 n = AnimFileQueryState(state, objType, q, ANIMFILE_MAXQUERY);
    for (u32 i = 0; i < n; i++)
        AnimFileGetStateAnimListByStateRef(AnimFileGetPtrFromSlot(u32(q[i].Slot)), u16(q[i].Slot),
                                           q[i].StateRef, pList);
}

void AnimFileGetTransList(u16 objType, u16 state, AnimTranTransListArray_t* pArray) {
    pArray->NumLists = 0;
    pArray->MaxLists = ANIMTRAN_MAXLISTS;
    // Set along with the counters before the loop, which passes the same array for each file
    // found.
    pArray->State = state;
    AnimFileStateQuery_T q[ANIMFILE_MAXQUERY];
    const u32 n = AnimFileQueryState(state, objType, q, ANIMFILE_MAXQUERY);
    for (u32 i = 0; i < n; i++)
        AnimFileGetStateTransListByStateRef(AnimFileGetPtrFromSlot(u32(q[i].Slot)), u16(q[i].Slot),
                                            q[i].StateRef, pArray);
}

/* ---- State cache ---- */

AnimCache_T* _AnimCache_pCaches = nullptr;
// Object types from this number up have no cache; their queries still work by scanning the slots.
u16 _AnimCache_nCaches = 0;

AnimCacheState_T* AnimCacheGetStateInfo(u16 objType, u16 state) {
    if (objType >= _AnimCache_nCaches || !_AnimCache_pCaches) return nullptr;
    AnimCache_T* c = &_AnimCache_pCaches[objType];
    // States from 8192 up use a second table, indexed by their low 13 bits: 0x2005 is sub-state 5.
    if (state >= 8192) {
        const u16 sub = state & 0x1FFF;
        return sub < c->nSubStates ? &c->pSubStateCaches[sub] : nullptr;
    }
    return state < c->nStates ? &c->pStateCaches[state] : nullptr;
}

// Resets each entry to -1 so the next query scans again. Without this after an unload, a
// remembered slot number could point at a slot that is empty or holds another file.
void AnimCacheInvalidate(u16 objType) {
    if (objType >= _AnimCache_nCaches || !_AnimCache_pCaches) return;
    AnimCache_T* c = &_AnimCache_pCaches[objType];
    for (u32 i = 0; i < c->nStates; i++)
        c->pStateCaches[i] = {-1, -1};
    for (u32 i = 0; i < c->nSubStates; i++)
        c->pSubStateCaches[i] = {-1, -1};
    c->bInvalidated = 1;
}

/* ---- Frame cache ---- */

void AnimFrameCacheInit(AnimFrameCache_t* pCache, u16 NumEntries, u16 SizeEntries,
                        AnimFrameCacheNode_t* pNodes, u8* pData) {
    pCache->NumEntries = NumEntries;
    pCache->SizeEntries = SizeEntries;
    pCache->pNodeList = pNodes;
    pCache->pDataList = pData;
    AnimFrameCacheQueue_t& q = pCache->AllocQueue;
    q.NumElements = NumEntries;
    q.pNodeList = pNodes;
    // Links the nodes in index order, so an unused cache hands out entry 0 first, then 1, and so
    // on. The caller supplies NumEntries nodes and NumEntries * SizeEntries bytes of data.
    for (u32 i = 0; i < NumEntries; i++) {
        pNodes[i] = {};
        pNodes[i].pPrev = i ? &pNodes[i - 1] : nullptr;
        pNodes[i].pNext = i + 1 < NumEntries ? &pNodes[i + 1] : nullptr;
    }
    q.pHead = NumEntries ? &pNodes[0] : nullptr;
    q.pTail = NumEntries ? &pNodes[NumEntries - 1] : nullptr;
}

namespace {

// Keeps the queue in order of use, oldest at the head: using A in A, B, C gives B, C, A.
void MoveToTail(AnimFrameCacheQueue_t* q, AnimFrameCacheNode_t* n) {
    if (q->pTail == n) return;
    if (n->pPrev)
        n->pPrev->pNext = n->pNext;
    else
        q->pHead = n->pNext;
    // The node is not the tail, so pNext cannot be null here.
    n->pNext->pPrev = n->pPrev;
    n->pPrev = q->pTail;
    n->pNext = nullptr;
    q->pTail->pNext = n;
    q->pTail = n;
}

// The frame-list entry a node's frame came from.
BESelfOffset* OriginalEntry(const AnimFrameCacheNode_t* n) {
    AnimFileFormat_t* f = AnimFileGetPtrFromSlot(n->iOriginalSlot);
    if (!f) return nullptr;
    // Per-state files keep a frame list for each group, so the index is checked against that
    // group's count instead of the file's.
    if (f->FileFormat & ANIMFILE_PERSTATE) {
        AnimFileCompressPerStateFrames_t* g = AnimFileGetGroup(f, n->uOriginalGlobalGroup);
        if (!g || n->iOriginalPtr >= g->uNumFrames) return nullptr;
        return AnimFrameEntry(g->pGlobalFrameList, n->iOriginalPtr);
    }
    if (n->iOriginalPtr >= f->NumFrames) return nullptr;
    return AnimFrameEntry(f->pGlobalFrameList, n->iOriginalPtr);
}

// Puts the file's own offset back where the cache mark stands. The node becomes invalid even when
// its entry can no longer be found.
void Restore(AnimFrameCacheNode_t* n) {
    if (!n->bValid) return;
    if (BESelfOffset* e = OriginalEntry(n)) e->SetRaw(n->pOriginalData);
    n->bValid = 0;
}

// Fills a node's buffer with the frame unpacked to plain joint angles, so
// readers of a cached frame need no compression record.
void FillNode(AnimFileFormat_t* pFile, u8 seqFlags, u8* buf, const u8* frame, u32 sizeEntries, u16 group) {
    std::memset(buf, 0, sizeEntries);
    if (sizeEntries < ANIM_FRAME_HEADER) return;
    std::memcpy(buf, frame, ANIM_FRAME_HEADER);
    s16 values[ANIM_MAX_DOFS];
    const AnimCmpInfo_t* cmp = AnimFileGetCmpInfo(pFile, group);
    // A compressed file whose record is unreachable has no usable joint data.
    const u32 n = (pFile->FileFormat & ANIMFILE_COMPRESSED) && !cmp
                      ? 0
                      : AnimFrameDecode(frame, cmp, seqFlags & 1, values);
    // Rounds up to whole joints: 20 values make 7 joints, and the loop below fills the 21st value
    // with 0. Joints that do not fit the entry are cut off.
    u32 joints = (n + 2) / 3;
    const u32 room = (sizeEntries - ANIM_FRAME_HEADER) / 6;
    if (joints > room) joints = room;
    // AnimFrameDecode reads the count from six bits, so 63 is the most a plain frame can state.
    if (joints > 63) joints = 63;
    buf[0] = u8(joints);
    for (u32 i = 0; i < joints * 3; i++)
        BEPut16(buf + ANIM_FRAME_HEADER + 2 * i, u16(i < n ? values[i] : 0));
}

// Writes offsets back for the frames of one slot only; the nodes keep their place in the queue.
void FrameCacheRelease(AnimFrameCache_t* c, u32 slot) {
    for (u32 i = 0; i < c->NumEntries; i++)
        if (c->pNodeList[i].bValid && c->pNodeList[i].iOriginalSlot == slot) Restore(&c->pNodeList[i]);
}

} // namespace

const u8* AnimFrameCacheGetFrame(AnimFileFormat_t* pFile, u8 seqFlags, u16 slot, u16 frame,
                                 BESelfOffset* pEntry, u16 group) {
    AnimFrameCache_t* c = AnimFileGetFrameCacheFromSlot(slot);
    const u32 raw = pEntry->Raw();
    const bool marked = (raw & ANIM_FRAMECACHE_MARK) == ANIM_FRAMECACHE_MARK;
    // Without a cache the entry is an ordinary offset and the frame is read in place. A mark has
    // no node to lead to then, so it gives null.
    if (!c) return marked ? nullptr : pEntry->Get<const u8>();
    if (!c->NumEntries) return nullptr; // readers of a cached file expect unpacked frames
    AnimFrameCacheQueue_t* q = &c->AllocQueue;
    u32 original = raw;
    // A mark carries the node's index in its low 28 bits, in the place where the file had its
    // offset.
    if (marked) {
        const u32 idx = raw & 0x0FFFFFFF;
        if (idx >= c->NumEntries) return nullptr;
        AnimFrameCacheNode_t* n = &c->pNodeList[idx];
        // In a per-state file the group selects the compression record, so data unpacked for one
        // group is not reused for another.
        if (!(pFile->FileFormat & ANIMFILE_PERSTATE) || n->uOriginalGlobalGroup == group) {
            MoveToTail(q, n);
            return c->pDataList + idx * c->SizeEntries;
        }
        // Cached for another group: fetched again from the frame the mark replaced.
        original = n->pOriginalData;
        if (!original || (original & ANIM_FRAMECACHE_MARK) == ANIM_FRAMECACHE_MARK) return nullptr;
    }
    // The head is the entry unused for longest. Its buffer is overwritten, so a pointer returned
    // earlier lasts only until its node is recycled, with a single entry at the next miss.
    AnimFrameCacheNode_t* n = q->pHead;
    MoveToTail(q, n);
    // Must precede the assignments below: the node's old fields say which file entry gets its
    // offset back.
    Restore(n);
    n->pOriginalData = original;
    n->iOriginalPtr = frame;
    n->uOriginalGlobalGroup = group;
    n->iOriginalSlot = u8(slot);
    n->bValid = 1;
    const u32 idx = u32(n - c->pNodeList);
    // Offsets count from the entry's own address, so pEntry must be the entry inside the file and
    // not a copy. The saved offset is used because the entry itself may already hold a mark.
    const u8* data = reinterpret_cast<const u8*>(pEntry->b) + s32(original);
    pEntry->SetRaw(ANIM_FRAMECACHE_MARK | idx);
    u8* buf = c->pDataList + idx * c->SizeEntries;
    FillNode(pFile, seqFlags, buf, data, c->SizeEntries, group);
    return buf;
}

/* ---- Big files ---- */

void AnimFileSetRelocateBigFileFunc(AnimFileBigFileFunc_t fn) {
    s_BigFileFunc = fn;
}

void AnimFileProcessBigFile(u16 slot, void*) {
    AnimFileBufferInfo_t* b = AnimFileGetSlotInfo(slot);
    if (!b) return;
    u8* p = reinterpret_cast<u8*>(b->pFile);
    const u32 size = b->Size;
    b->BigFileIndex = 0xFFFF;
    // This type makes UnloadSlot release the embedded files along with the container.
    b->ObjectType = 0x8000;
    if (size < 16) return;
    const u32 numFiles = BEGet32(p + 12);
    u64 pos = 16;
    // The stated count is not relied on alone: the walk also ends where the block does. Files
    // follow each other directly, so one of 100 bytes with its header at 16 has data at 24 and the
    // next header at 124.
    for (u32 i = 0; i < numFiles && pos + 8 <= size; i++) {
        const u32 modelID = BEGet32(p + pos), fsize = BEGet32(p + pos + 4);
        if (pos + 8 + fsize > size) break;
        PlaceEmbedded(slot, p + pos + 8, fsize, u32(pos), modelID, true, -1);
        pos += 8 + u64(fsize);
    }
}

void AnimFileNewProcessBigFile(u16 slot, void*) {
    AnimFileBufferInfo_t* b = AnimFileGetSlotInfo(slot);
    if (!b) return;
    u8* p = reinterpret_cast<u8*>(b->pFile);
    u32 size = b->Size;
    b->BigFileIndex = 0xFFFF;
    b->ObjectType = 0x8000;
    if (_Anim_SeqVersion == ANIMFILE_SEQVERSION_2) {
        // The camera block in front is skipped: no sequencer data here takes it.
        if (size < 4) return;
        const u64 skip = 4 + u64(BEGet32(p));
        if (skip > size) return;
        p += skip;
        // From here on, size and the file offsets in the table count from the end of the skipped
        // block.
        size -= u32(skip);
    }
    if (size < 16) return;
    const u32 numFiles = BEGet32(p + 12);
    // Each entry is a pair of 16-byte headers, so three entries need 16 + 96 = 112 bytes. The
    // 64-bit constant keeps a large count from wrapping the product.
    for (u32 i = 0; i < numFiles && 16 + 32ull * (i + 1) <= size; i++) {
        for (u32 h = 0; h < 2; h++) {
            const u8* hdr = p + 16 + 32 * i + 16 * h;
            const u32 fsize = BEGet32(hdr + 8), at = BEGet32(hdr + 12);
            // A size of 0 marks an unused half of the pair. One bad header is passed over and the
            // rest are still read, as each header gives its own offset.
            if (!fsize || u64(at) + fsize > size) continue;
            PlaceEmbedded(slot, p + at, fsize, at, BEGet32(hdr), h == 0, b->bInvalidateCache ? 1 : 0);
        }
    }
}
