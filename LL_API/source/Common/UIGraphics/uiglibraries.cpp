// Interface asset libraries: one resource file (or one resource of a
// memory-resident file) per library, items loaded and unloaded by reference
// count, synchronously or through a queue of asynchronous loads, and turned
// into the objects the interface draws.
#include <initializer_list>

#include "Mem.h"
#include "Resource.h"
#include "UIGraphics.h"

namespace {

UIGLibraryInfo_t* s_Global[2] = {nullptr, nullptr};
void (*s_TrackCallback)(s32, s32) = nullptr;
void (*s_TypeCallback)(u32) = nullptr;
bool s_InWholeUnload = false;

// kItemAll takes one reference from each used item. kItemForget drops them all and also clears the
// entry's type, after which UIGLibraryLoadItem refuses the library.
constexpr s32 kItemAll = -1, kItemForget = -2;
constexpr u32 kFileDevice = 44;

// Library and item numbers come from scripts: outside the tables they act
// as an unused entry.
UIGLibraryEntry_t* Entry(UIGLibraryInfo_t* set, s32 lib) {
    if (!set || !set->pEntries || lib < 0 || lib >= s32(set->uiMaxLibrary)) return nullptr;
    return &set->pEntries[lib];
}

// Accepts a null entry, so the result of Entry can be passed on untested.
UIGLibraryItem_t* Item(UIGLibraryEntry_t* e, s32 item) {
    if (!e || !e->pItems || item < 0 || item >= e->nItems) return nullptr;
    return &e->pItems[item];
}

// Movie and font libraries set up their files and item tables through their own modules.
bool IsFileBased(const UIGLibraryEntry_t* e) {
    return !(e->eType & (UIGLIBRARY_FMV | UIGLIBRARY_FONT));
}

u8 Flags(const UIGLibraryItem_t* it) {
    // Pairs with the release in ClearFlags: whoever sees the loading bit clear also sees what was
    // written before it was cleared.
    return __atomic_load_n(&it->uFlags, __ATOMIC_ACQUIRE);
}
void SetFlags(UIGLibraryItem_t* it, u8 bits) {
    // An atomic or, so that a bit set here and one cleared by LoadDone at the same moment do not
    // undo each other.
    __atomic_fetch_or(&it->uFlags, bits, __ATOMIC_ACQ_REL);
}
void ClearFlags(UIGLibraryItem_t* it, u8 bits) {
    __atomic_fetch_and(&it->uFlags, u8(~bits), __ATOMIC_ACQ_REL);
}

void TypeCallback(u32 type) {
    if (s_TypeCallback) s_TypeCallback(type);
}

bool Queued(UIGLibraryInfo_t* set, UIGLibraryItem_t* it) {
    // The queue's elements are item pointers, so the address of the pointer is what gets compared.
    return set->pAsyncStack && DSFindInStack(set->pAsyncStack, &it) >= 0;
}

// The file system's callback: only the loading flag changes here.
void LoadDone(void*, s32, void*, u32, void* user) {
    ClearFlags(static_cast<UIGLibraryItem_t*>(user), UIGITEM_LOADING);
}

// The heap returns raw memory, so each item is cleared: no references, no flags, no data. Returns
// null for a count of 0 or less.
UIGLibraryItem_t* NewItemTable(UIGLibraryInfo_t* set, s32 count) {
    if (count <= 0) return nullptr;
    auto* t = static_cast<UIGLibraryItem_t*>(
        MemHAllocMem(set->HeapID, u32(count) * sizeof(UIGLibraryItem_t), 0, 0));
    if (t)
        for (s32 i = 0; i < count; i++)
            t[i] = {};
    return t;
}

// Readies a library before its first item is loaded. On success a file-based or movie library has
// iRefs 1, which keeps UIGLibraryLoadItem from opening it again until Close.
bool Open(UIGLibraryInfo_t* set, s32 lib, UIGLibraryEntry_t* e) {
    UIGLibrarySetMemInfo(lib, -1);
    // Allocations from here on are reported for the library as a whole, with item -1, until the
    // matching clear at the end.
    bool pushed = false;
    // Remembers whether this call recorded the library, so that a failure removes only its own
    // entry. With the stack full the library opens unrecorded.
    if (!(e->eType & UIGLIBRARY_NOSTACK) && set->pStack &&
        DSGetStackStat(set->pStack, 1) < DSGetStackStat(set->pStack, 2)) {
        DSPushStack(set->pStack, &lib);
        pushed = true;
    }
    bool ok = true;
    if (IsFileBased(e)) {
        void* file = nullptr;
        // A memory-resident library is one resource inside a parent file, which must already be
        // open; otherwise file stays null and the open fails.
        if (e->eType & UIGLIBRARY_RAMBASED) {
            u16 parent = e->Name.RamResRef.RamBasedIndex;
            UIGLibraryEntry_t* p =
                set->pRamEntries && parent < set->uiMaxRamBased ? &set->pRamEntries[parent] : nullptr;
            if (p && p->ResFile)
                file = ResOpenRam(p->ResFile, e->Name.RamResRef.Item, p->HeapID, p->AltHeapID);
        } else if (e->Name.pFilename) {
            file = ResOpenDevice(e->Name.pFilename, kFileDevice);
        }
        u32 n = file ? ResGetNumResources(file) : 0;
        // nItems is an s16, so 0x7FFF items is the limit; 0x8000 would be stored as -32768.
        UIGLibraryItem_t* table = n > 0 && n <= 0x7FFF ? NewItemTable(set, s32(n)) : nullptr;
        if (!table) {
            if (file) ResClose(file);
            ok = false;
        } else {
            // The entry is filled in only once both file and table exist, so a failed open leaves
            // it as it was.
            e->ResFile = file;
            e->nItems = s16(n);
            e->pItems = table;
            e->iRefs = 1;
        }
    } else if (e->eType & UIGLIBRARY_FONT) {
        UIGFontCreateFontLibrary(set, lib);
        ok = e->pItems != nullptr;
    } else {
        UIGFmvInit(set, lib);
        // UIGFmvInit returns nothing; a missing item table is the sign of failure.
        ok = e->pItems != nullptr;
    }
    if (!ok && pushed) DSRemoveFromStack(set->pStack, &lib);
    UIGCSResetColorStyleCache();
    UIGCSResetColorStyleCache();
    UIGLibraryClearMemInfo();
    return ok;
}

// Removes only the object made from the item. Data still loaded from the resource file is the
// caller's to unload.
void DestroyObject(UIGLibraryInfo_t* set, UIGLibraryEntry_t* e, s32 lib, s32 item) {
    if (e->eType & UIGLIBRARY_TEXTURE)
        UIGTexNodeUnLoad(set, lib, item);
    else if (e->eType & UIGLIBRARY_FONT)
        UIGFontDestroyFont(set, lib, item);
    else if (e->eType & UIGLIBRARY_FMV)
        UIGFmvDeleteInstance(set, lib, item);
}

// The order matters: resources are unloaded while their file is open, preloaded fonts are released
// while the item table can still be read, and a file-based library's file is closed last. A movie
// library's file is closed by UIGFmvShutdown instead.
void Close(UIGLibraryInfo_t* set, s32 lib, UIGLibraryEntry_t* e, bool forget) {
    if (IsFileBased(e) && e->ResFile) ResUnLoadAll(e->ResFile);
    if ((e->eType & UIGLIBRARY_FONT) && forget)
        for (s32 i = 0; i < e->nItems; i++)
            if (e->pItems[i].iPreLoadedRefs > 0) {
                e->pItems[i].iPreLoadedRefs--;
                UIGFontUnloadPreloadedFont(i);
            }
    if (e->eType != 0) {
        if (!(e->eType & UIGLIBRARY_NOSTACK) && set->pStack) DSRemoveFromStack(set->pStack, &lib);
        MemFree(e->pItems);
        e->pItems = nullptr;
        if (e->eType & UIGLIBRARY_FONT)
            UIGFontDestroyFontLibrary(set, lib);
        else if (e->eType & UIGLIBRARY_FMV)
            UIGFmvShutdown(set, lib);
        // The colour style cache keeps raw pointers, which must not outlast the library.
        UIGCSResetColorStyleCache();
        if (IsFileBased(e) && e->ResFile) ResClose(e->ResFile);
        e->ResFile = nullptr;
        e->iRefs = 0;
        e->pData = nullptr;
        e->nItems = 0;
    }
    // Without forget the type and name remain, so the next load of an item opens the library
    // again.
    if (forget) e->eType = 0;
}

} // namespace

// ---- sets ----

UIGLibraryInfo_t* UIGLibraryGetGlobal(UIGLibraryGlobalE which) {
    return which == UIGLIBRARY_GLOBAL_0 || which == UIGLIBRARY_GLOBAL_1 ? s_Global[which] : nullptr;
}

void UIGLibrarySetGlobal(UIGLibraryGlobalE which, UIGLibraryInfo_t* set) {
    if (which == UIGLIBRARY_GLOBAL_0 || which == UIGLIBRARY_GLOBAL_1) s_Global[which] = set;
}

// Builds the set as one block: header, library entries, memory-resident entries, two stack
// headers, then the stacks' elements. For 4 libraries, 2 memory-resident ones and 3 slots that is
// 6 entries, 4 library numbers and 3 item pointers. One free releases it all.
UIGLibraryInfo_t* UIGLibraryCreateSet(u32 heap, u16 maxLibrary, u16 maxRamBased, u32 asyncSlots) {
    // At least one slot is needed, because an asynchronous load always goes through the queue.
    u32 slots = asyncSlots ? asyncSlots : 1;
    u32 size = sizeof(UIGLibraryInfo_t) + 2 * sizeof(DSStackHdr_t) + maxLibrary * sizeof(s32) +
               slots * sizeof(UIGLibraryItem_t*) +
               (u32(maxLibrary) + maxRamBased) * sizeof(UIGLibraryEntry_t);
    u8* mem = static_cast<u8*>(MemHAllocMem(heap, size, 0x10, 0));
    if (!mem) return nullptr;
    MemFill(mem, size, 0, 1);
    auto* set = reinterpret_cast<UIGLibraryInfo_t*>(mem);
    u8* p = mem + sizeof(UIGLibraryInfo_t);
    set->HeapID = heap;
    set->uiMaxLibrary = maxLibrary;
    set->uiMaxRamBased = maxRamBased;
    set->pEntries = reinterpret_cast<UIGLibraryEntry_t*>(p);
    p += maxLibrary * sizeof(UIGLibraryEntry_t);
    set->pRamEntries = reinterpret_cast<UIGLibraryEntry_t*>(p);
    p += maxRamBased * sizeof(UIGLibraryEntry_t);
    set->pStack = reinterpret_cast<DSStackHdr_t*>(p);
    p += sizeof(DSStackHdr_t);
    set->pAsyncStack = reinterpret_cast<DSStackHdr_t*>(p);
    p += sizeof(DSStackHdr_t);
    *set->pStack = {DS_STACK, sizeof(s32), s32(maxLibrary), 0, 0, 0, heap, p};
    p += maxLibrary * sizeof(s32);
    *set->pAsyncStack = {DS_STACK, sizeof(UIGLibraryItem_t*), s32(slots), 0, 0, 0, heap, p};
    return set;
}

// Frees the block only. Item tables and open files are separate allocations, so the libraries must
// be unloaded first.
void UIGLibraryDestroySet(UIGLibraryInfo_t* set) {
    for (UIGLibraryGlobalE g : {UIGLIBRARY_GLOBAL_0, UIGLIBRARY_GLOBAL_1})
        if (s_Global[g] == set) s_Global[g] = nullptr;
    MemFree(set);
}

// ---- queries ----

u32 UIGLibraryGetType(UIGLibraryInfo_t* set, s32 lib) {
    UIGLibraryEntry_t* e = Entry(set, lib);
    // The memory-resident bit says where a library lives, not what it holds, so it is masked out.
    return e ? e->eType & ~UIGLIBRARY_RAMBASED : 0;
}
s32 UIGLibraryGetVramHeapID(UIGLibraryInfo_t* set, s32 lib) {
    UIGLibraryEntry_t* e = Entry(set, lib);
    return e ? e->VramHeapID : 0;
}
u32 UIGLibraryGetMemoryHeapID(UIGLibraryInfo_t* set, s32 lib) {
    UIGLibraryEntry_t* e = Entry(set, lib);
    return e ? e->HeapID : 0;
}
const char* UIGLibraryGetFilename(UIGLibraryInfo_t* set, s32 lib) {
    UIGLibraryEntry_t* e = Entry(set, lib);
    // A memory-resident entry's Name holds a parent index and item number, so it has no file name
    // to give.
    return e && !(e->eType & UIGLIBRARY_RAMBASED) ? e->Name.pFilename : nullptr;
}
void* UIGLibraryGetResFile(UIGLibraryInfo_t* set, s32 lib) {
    UIGLibraryEntry_t* e = Entry(set, lib);
    return e ? e->ResFile : nullptr;
}
void UIGLibrarySetResFile(UIGLibraryInfo_t* set, s32 lib, void* file) {
    if (UIGLibraryEntry_t* e = Entry(set, lib)) e->ResFile = file;
}
void* UIGLibraryGetData(UIGLibraryInfo_t* set, s32 lib) {
    UIGLibraryEntry_t* e = Entry(set, lib);
    return e ? e->pData : nullptr;
}
void UIGLibrarySetData(UIGLibraryInfo_t* set, s32 lib, void* data) {
    if (UIGLibraryEntry_t* e = Entry(set, lib)) e->pData = data;
}
void* UIGLibraryGetItemData(UIGLibraryInfo_t* set, s32 lib, s32 item) {
    UIGLibraryItem_t* it = Item(Entry(set, lib), item);
    return it ? it->pData : nullptr;
}
void UIGLibrarySetItemData(UIGLibraryInfo_t* set, s32 lib, s32 item, void* data) {
    if (UIGLibraryItem_t* it = Item(Entry(set, lib), item)) it->pData = data;
}
void* UIGLibraryIsItemDataAvailable(UIGLibraryInfo_t* set, s32 lib, s32 item) {
    return UIGLibraryGetItemData(set, lib, item);
}
bool UIGLibraryIsItemPreloaded(UIGLibraryInfo_t* set, s32 lib, s32 item) {
    UIGLibraryItem_t* it = Item(Entry(set, lib), item);
    return it && it->iPreLoadedRefs != 0;
}
// For libraries that open their own file, such as movies. On a bad count or a failed allocation
// the entry stays unchanged, so callers test pItems.
void UIGLibrarySelfManagedInit(UIGLibraryInfo_t* set, s32 lib, s32 count) {
    UIGLibraryEntry_t* e = Entry(set, lib);
    if (!e || count <= 0 || count > 0x7FFF) return;
    UIGLibraryItem_t* table = NewItemTable(set, count);
    if (!table) return;
    e->nItems = s16(count);
    e->pItems = table;
    e->iRefs = 1;
}

// ---- tracking hooks ----

void UIGLibrarySetMemInfo(s32 lib, s32 item) {
    // A pair of -1 ends the attribution to a library and item.
    if (s_TrackCallback) s_TrackCallback(lib, item);
}
void UIGLibraryClearMemInfo(void) {
    if (s_TrackCallback) s_TrackCallback(-1, -1);
}
void UIGLibrarySetMemCallbacks(void (*track)(s32, s32), void (*type)(u32)) {
    s_TrackCallback = track;
    s_TypeCallback = type;
}

// ---- loading ----

bool UIGLibraryLoadType(UIGLibraryInfo_t* set, u32 type, s32 lib, s32 item, void* data) {
    // Turns loaded data into the drawable object. True means the object has its own copy and the
    // raw resource has just been unloaded, so the caller must not use data again. A preloaded
    // item's data stays.
    UIGLibraryEntry_t* e = Entry(set, lib);
    UIGLibraryItem_t* it = Item(e, item);
    if (!it) return false;
    if (type & UIGLIBRARY_TEXTURE)
        UIGTexNodeLoad(set, lib, item, data);
    else if (type & UIGLIBRARY_FONT)
        UIGFontCreateFont(set, lib, item, data);
    else if (type & UIGLIBRARY_FMV)
        UIGFmvAddInstance(set, lib, item);
    if (IsFileBased(e) && (type & UIGLIBRARY_UNLOADCOPY) && data && it->iPreLoadedRefs == 0) {
        ResUnLoad(e->ResFile, item);
        return true;
    }
    return false;
}

// Adds a reference and loads on the first one, opening the library if needed. An asynchronous
// library always returns null here; its object appears later, through UIGLibraryProcess. Otherwise
// the result is the raw data, or null if that was unloaded or the item was already present.
void* UIGLibraryLoadItem(UIGLibraryInfo_t* set, s32 lib, s32 item) {
    UIGLibraryEntry_t* e = Entry(set, lib);
    if (!e || e->eType == 0) return nullptr;
    if (e->iRefs == 0 && !Open(set, lib, e)) return nullptr;
    if (!e->pItems) return nullptr;
    if (e->eType & UIGLIBRARY_ASYNC) {
        UIGLibraryItem_t* it = Item(e, item);
        if (!it) return nullptr;
        // The item is still queued and still has its one reference, so withdrawing the unload
        // request is enough; counting again would leave a reference too many.
        if (Flags(it) & UIGITEM_UNLOAD_REQUESTED) {
            ClearFlags(it, UIGITEM_UNLOAD_REQUESTED);
            return nullptr;
        }
        // The object exists or is on its way, so only the count changes.
        if ((it->pData || (Flags(it) & UIGITEM_LOADING)) && (e->eType & UIGLIBRARY_UNLOADCOPY)) {
            it->uRefs++;
            return nullptr;
        }
        if (!IsFileBased(e)) return nullptr;
        it->uRefs++;
        // A count of 1 after the increment marks the first user. Preloaded data is already in
        // memory, so such an item skips the file read and is queued only to have its object made.
        bool load = it->iPreLoadedRefs == 0 && it->uRefs == 1;
        bool queueOnly = it->iPreLoadedRefs != 0 && it->uRefs == 1 && !it->pData;
        if (!load && !queueOnly) return nullptr;
        // Set before the request goes out: LoadDone may run before ResLoadAsync returns, and a bit
        // set after that would never be cleared.
        if (load) SetFlags(it, UIGITEM_LOADING);
        TypeCallback(e->eType);
        if (DSGetStackStat(set->pAsyncStack, 1) >= DSGetStackStat(set->pAsyncStack, 2)) {
            // A full queue is drained before the next push.
            UIGLibraryItem_t* top = nullptr;
            DSPeekStack(set->pAsyncStack, &top);
            // UIGLibraryProcess stops at an item still loading, so the loads are waited for first;
            // otherwise no slot would come free.
            if (top && (Flags(top) & UIGITEM_LOADING)) ResSync(0);
            UIGLibraryProcess(set);
        }
        DSPushStack(set->pAsyncStack, &it);
        if (load) {
            u32 old = ResSetMemFlags(4);
            // If the request is refused, the bit is cleared so the queue does not stall on this
            // item; UIGLibraryProcess then loads it synchronously.
            if (!ResLoadAsync(e->ResFile, item, e->HeapID, 100, LoadDone, it))
                ClearFlags(it, UIGITEM_LOADING);
            ResSetMemFlags(old);
        }
        TypeCallback(0);
        return nullptr;
    }
    s32 first = item, last = item;
    if (item == kItemAll) {
        first = 0;
        last = e->nItems - 1;
    } else if (!Item(e, item)) {
        return nullptr;
    }
    void* data = nullptr;
    for (s32 i = first; i <= last; i++) {
        UIGLibraryItem_t* it = &e->pItems[i];
        // An item with its own copy is complete, so it only gains a reference.
        if (it->pData && (e->eType & UIGLIBRARY_UNLOADCOPY)) {
            it->uRefs++;
            continue;
        }
        // Each item starts from no data: a zero-size item gets no object.
        void* d = nullptr;
        if (IsFileBased(e) && ResGetSize(e->ResFile, i) != 0) {
            UIGLibrarySetMemInfo(lib, i);
            TypeCallback(e->eType);
            d = ResLoad(e->ResFile, i, e->HeapID);
            TypeCallback(0);
            UIGLibraryClearMemInfo();
        }
        it->uRefs++;
        // The raw data has just been unloaded, so its pointer must not reach the caller.
        if (UIGLibraryLoadType(set, e->eType, lib, i, d)) d = nullptr;
        // For a whole library this ends up as the result of the last item not skipped above.
        data = d;
    }
    return data;
}

// Finishes queued loads, then gives the movies their step. It has to be called regularly, or
// asynchronous items never get their objects and the playing movie stands still.
void UIGLibraryProcess(UIGLibraryInfo_t* set) {
    if (!set || !set->pAsyncStack) return;
    while (DSGetStackStat(set->pAsyncStack, 1) > 0) {
        UIGLibraryItem_t* it = nullptr;
        DSPeekStack(set->pAsyncStack, &it);
        // Stops at the first item still loading, even if others behind it are done; the next call
        // carries on from there.
        if (!it || (Flags(it) & UIGITEM_LOADING)) break;
        DSPopStack(set->pAsyncStack, &it);
        s32 lib = -1, item = -1;
        // The queue holds bare item pointers, so the owner is found by seeing whose table the
        // pointer lies in. A pointer to a table's third item gives item 2.
        for (s32 l = 0; l < s32(set->uiMaxLibrary) && lib < 0; l++) {
            UIGLibraryEntry_t* e = &set->pEntries[l];
            if (e->pItems && it >= e->pItems && it < e->pItems + e->nItems) {
                lib = l;
                item = s32(it - e->pItems);
            }
        }
        if (lib < 0) continue;
        UIGLibraryEntry_t* e = &set->pEntries[lib];
        if (!(Flags(it) & UIGITEM_UNLOAD_REQUESTED)) {
            void* data = ResLoad(e->ResFile, item, e->HeapID);
            UIGLibraryLoadType(set, e->eType, lib, item, data);
        } else {
            // The item was released while queued. It has been popped by now, so the unload no
            // longer finds it in the queue and really destroys it.
            UIGLibraryUnLoadItem(set, lib, item);
        }
    }
    // The movie step of every movie library.
    for (s32 l = 0; l < s32(set->uiMaxLibrary); l++) {
        UIGLibraryEntry_t* e = &set->pEntries[l];
        if (!(e->eType & UIGLIBRARY_FMV) || (e->eType & (UIGLIBRARY_TEXTURE | UIGLIBRARY_FONT))) continue;
        for (s32 i = 0; i < e->nItems && e->pItems; i++)
            UIGFmvProcess(set, l, i);
    }
}

// Drops references. Releasing a single item never closes the library, even if it was the last in
// use; only kItemAll and kItemForget can.
void UIGLibraryUnLoadItem(UIGLibraryInfo_t* set, s32 lib, s32 item) {
    UIGLibraryEntry_t* e = Entry(set, lib);
    if (!e || !e->pItems) return;
    if (item >= 0) {
        UIGLibraryItem_t* it = Item(e, item);
        if (!it) return;
        if (it->uRefs == 1) {
            // The queue still points at this item and its load may be running, so the unload is
            // only noted. The reference stays at 1 until UIGLibraryProcess gets to it.
            if ((e->eType & UIGLIBRARY_ASYNC) && Queued(set, it)) {
                SetFlags(it, UIGITEM_UNLOAD_REQUESTED);
                return;
            }
            DestroyObject(set, e, lib, item);
            // The raw data may already be gone, if UIGLibraryLoadType unloaded it after the copy,
            // and it must stay while preload references exist.
            if (IsFileBased(e) && it->iPreLoadedRefs == 0 && ResIsLoaded(e->ResFile, item))
                ResUnLoad(e->ResFile, item);
            it->uRefs = 0;
            ClearFlags(it, UIGITEM_UNLOAD_REQUESTED);
        } else if (it->uRefs > 1) {
            it->uRefs--;
        }
        return;
    }
    if (item != kItemAll && item != kItemForget) return;
    bool synced = false, kept = false;
    for (s32 i = 0; i < e->nItems && e->pItems; i++) {
        UIGLibraryItem_t* it = &e->pItems[i];
        if (it->uRefs == 0) continue;
        // From 3 references kItemAll leaves 2, and the item is kept; kItemForget leaves 0.
        it->uRefs = item == kItemForget ? 0 : u16(it->uRefs - 1);
        if (it->uRefs != 0) {
            kept = true;
            continue;
        }
        // Closing frees the table that queued pointers refer to, so running loads are finished and
        // the queue worked off first, once per call. An object this makes for the current item is
        // destroyed right below.
        if (!synced && !s_InWholeUnload && (e->eType & UIGLIBRARY_ASYNC) && Queued(set, it)) {
            synced = true;
            s_InWholeUnload = true;
            ResSync(0);
            UIGLibraryProcess(set);
            s_InWholeUnload = false;
        }
        DestroyObject(set, e, lib, i);
    }
    // One item still referenced keeps the whole library open.
    if (kept) return;
    Close(set, lib, e, item == kItemForget);
}

// ---- colour styles ----

namespace {
void* s_CSStyle = nullptr;
void* s_CSLibrary = nullptr;
// -1 stands for no file and no item, as 0 is a valid number for either.
s32 s_CSFile = -1, s_CSItem = -1;
} // namespace

// Open and Close both call this, so a cached style is looked up afresh after the set of open
// libraries changes.
void UIGCSResetColorStyleCache(void) {
    s_CSStyle = nullptr;
    s_CSLibrary = nullptr;
    s_CSFile = -1;
    s_CSItem = -1;
}
