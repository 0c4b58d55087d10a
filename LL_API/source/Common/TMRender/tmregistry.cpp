// Named registries: fixed-capacity arrays of (name, data) pairs, found by
// exact name, index handle or a library/name path whose library part is a
// pattern. Also the array allocator of the model layer.
#include "Mem.h"
#include "TMRender.h"
#include "hostmem.h"

#include <cstring>

// ---------------------------------------------------------------- array memory

void* TMMemAllocArray(s32 count, s32 size) {
    // A count of zero gives null just as a failure does, so a caller that allows empty arrays must
    // test the count along with the pointer, as TMTexLibLoad does.
    if (count < 1 || size < 1) return nullptr;
    // Multiplied in 64 bits so that large counts cannot wrap: 0x10000 items of 0x10000 bytes make
    // 0x100000000 and are refused, where a 32-bit product would be 0.
    const u64 total = u64(count) * u64(size);
    if (total > 0xFFFFFFFFull) return nullptr;
    // Blocks over 64 bytes skip the small-block pools.
    const u32 flags = total > 64 ? (MEM_FLAG_ALIGN32 | MEM_FLAG_NO_SMALL_BLOCK) : MEM_FLAG_ALIGN32;
    return MemHAllocMem(MEM_HEAP_HI, u32(total), flags, 0);
}

void TMMemFreeArray(void* p) {
    if (p) MemFree(p);
}

// ---------------------------------------------------------------- names

bool TMNameIsHandle(const char* name) {
    // A handle is an index carried in the pointer value itself, so the test looks at the number
    // and does not read through it. Code that reads a name as text has to rule handles out first.
    const uptr v = reinterpret_cast<uptr>(name);
    return v >= TM_HANDLE_BASE && v <= 0xFFFFFFFFu;
}

void TMNameReserveHandles(void) {
    // No text may lie where handles do; the reservation is made once.
    static const bool s_bReserved = HostReserveAddressRange(TM_HANDLE_BASE, 0x1000000u);
    (void)s_bReserved;
}

// Both arguments are read as text, so neither may be null or a handle.
bool TMNameCompareExact(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

bool TMNameCompareWildcard(const char* pattern, const char* name) {
    // Equal, or a '*' in the pattern where the two first differ.
    while (*pattern && *pattern == *name) {
        pattern++;
        name++;
    }
    // Text behind the '*' is not examined. "sto*" against "stock" stops at '*' and 'c' and
    // matches; "sto" against "stock" stops at the terminator and 'c' and does not.
    return *pattern == *name || *pattern == '*';
}

// "stock/Flat" gives "stock" and "Flat"; a bare "Flat" gives "*" and "Flat", which leaves the
// library open. Only the first slash splits, so "a/b/c" leaves "b/c" as the name. Both output
// buffers must hold TM_NAME_PART bytes.
bool TMNameSplitPath(const char* path, char* lib, char* name) {
    const char* slash = std::strchr(path, '/');
    const char* libText = slash ? path : "*";
    const size_t libLen = slash ? size_t(slash - path) : 1;
    const char* nameText = slash ? slash + 1 : path;
    const size_t nameLen = std::strlen(nameText);
    // Both results are emptied before the length test, so a refused path still leaves terminated
    // strings.
    lib[0] = name[0] = 0;
    // Parts that would not fit find nothing rather than something cut short.
    if (libLen >= TM_NAME_PART || nameLen >= TM_NAME_PART) return false;
    std::memcpy(lib, libText, libLen);
    lib[libLen] = 0;
    std::memcpy(name, nameText, nameLen + 1);
    return true;
}

// ---------------------------------------------------------------- registry

namespace {

s32 FindByName(const TMRegistry_T* reg, const char* name) {
    // A handle skips the text search: TM_HANDLE_BASE + 3 is entry 3. The bound is the capacity,
    // not nEntries, so the index may be that of an unused slot, and a caller that needs a live
    // entry checks nEntries itself.
    if (TMNameIsHandle(name)) {
        const s32 i = s32(reinterpret_cast<uptr>(name) - TM_HANDLE_BASE);
        return i < reg->MaxEntries ? i : -1;
    }
    // Text is searched from slot 0, so the lowest index wins among equal names. Cleared slots have
    // a null name and are passed over before the comparison would read it.
    for (s32 i = 0; i < reg->nEntries; i++)
        if (reg->pEntries[i].pName && TMNameCompareExact(reg->pEntries[i].pName, name)) return i;
    return -1;
}

// The index must be below nEntries. A compact registry fills the gap with its last entry: removing
// A from A, B, C leaves C, B, so order and indexes change. Otherwise the slot is just blanked and
// the other indexes stay valid.
void RemoveAt(TMRegistry_T* reg, s32 i) {
    reg->pEntries[i] = TMRegEntry_T{};
    if (reg->bCompact) {
        reg->nEntries--;
        reg->pEntries[i] = reg->pEntries[reg->nEntries];
        reg->pEntries[reg->nEntries] = TMRegEntry_T{};
    }
}

} // namespace

// The old pEntries is overwritten without being freed, so the registry must not own an array on
// entry. The result is the usable capacity, 0 when max is below 1 or memory ran out.
s32 TMRegistryAlloc(TMRegistry_T* reg, s32 max, u8 compact, u8 depth) {
    TMNameReserveHandles();
    reg->pEntries = static_cast<TMRegEntry_T*>(TMMemAllocArray(max, s32(sizeof(TMRegEntry_T))));
    reg->MaxEntries = reg->pEntries ? max : 0;
    reg->bCompact = compact;
    reg->Depth = depth;
    reg->Pad = 0;
    // Reset comes last because it reads pEntries, MaxEntries and bCompact.
    TMRegistryReset(reg);
    return reg->MaxEntries;
}

// Only the entry array is released. The names and data it pointed to stay with whoever supplied
// them.
void TMRegistryFree(TMRegistry_T* reg) {
    reg->MaxEntries = reg->nEntries = 0;
    TMMemFreeArray(reg->pEntries);
    reg->pEntries = nullptr;
}

void TMRegistryReset(TMRegistry_T* reg) {
    for (s32 i = 0; i < reg->MaxEntries; i++)
        reg->pEntries[i] = TMRegEntry_T{};
    // A registry that is not compact counts all its slots as entries from the start. Scans then
    // cover gaps, and TMRegistryAddEntry can replace a name but finds no room to append, so such a
    // registry is filled with TMRegistrySetEntry.
    reg->nEntries = reg->bCompact ? 0 : reg->MaxEntries;
}

TMRegEntry_T* TMRegistrySetEntry(TMRegistry_T* reg, s32 i, const char* name, void* data) {
    if (i < 0 || i >= reg->MaxEntries) return nullptr;
    // The name is kept as a pointer, not copied, so its text must outlive the entry.
    reg->pEntries[i] = TMRegEntry_T{name, data};
    return &reg->pEntries[i];
}

TMRegEntry_T* TMRegistryAddEntry(TMRegistry_T* reg, const char* name, void* data) {
    s32 i = FindByName(reg, name);
    if (i < 0) {
        // A handle that found no slot cannot be appended, because a handle stands for a position
        // and not for text that could be stored and compared.
        if (TMNameIsHandle(name) || reg->nEntries >= reg->MaxEntries) return nullptr;
        i = reg->nEntries++;
    }
    reg->pEntries[i] = TMRegEntry_T{name, data};
    return &reg->pEntries[i];
}

void TMRegistryRemoveEntryByName(TMRegistry_T* reg, const char* name) {
    const s32 i = FindByName(reg, name);
    if (i >= 0 && i < reg->nEntries) RemoveAt(reg, i);
}

void TMRegistryRemoveEntryByData(TMRegistry_T* reg, const void* data) {
    for (s32 i = 0; i < reg->nEntries; i++)
        if (reg->pEntries[i].pData == data) {
            RemoveAt(reg, i);
            // Stops at the first match; further entries with the same data stay.
            return;
        }
}

// Null means either that the name was not found or that its entry holds no data.
void* TMRegistryGetDataByName(const TMRegistry_T* reg, const char* name) {
    const s32 i = FindByName(reg, name);
    return i >= 0 ? reg->pEntries[i].pData : nullptr;
}

void* TMRegistryGetDataByIndex(const TMRegistry_T* reg, s32 i) {
    return i >= 0 && i < reg->nEntries ? reg->pEntries[i].pData : nullptr;
}

s32 TMRegistryGetNumEntries(const TMRegistry_T* reg) {
    return reg->nEntries;
}

namespace {
// Wildcard match of an entry's name; handles and empty slots never match as text.
bool EntryMatches(const TMRegEntry_T& e, const char* pattern) {
    // The wildcard comparison reads both strings, so null names and handles on either side are
    // ruled out first.
    return e.pName && !TMNameIsHandle(e.pName) && !TMNameIsHandle(pattern) &&
           TMNameCompareWildcard(pattern, e.pName);
}
} // namespace

// Above depth 0 an entry's data is itself a registry. One pass uses two names: names[first]
// selects sub-registries, names[first + 1] an entry within them. If that level is nested too, the
// search recurses from first + 2. A branch that finds nothing is left and the next match tried.
void* TMRegistrySearch(const TMRegistry_T* reg, const char* const* names, s32 first, s32 count) {
    if (first >= count) return nullptr;
    if (reg->Depth == 0) return TMRegistryGetDataByName(reg, names[first]);
    for (s32 i = 0; i < reg->nEntries; i++) {
        const TMRegEntry_T& e = reg->pEntries[i];
        // With no second name left there is nothing to look up inside a sub-registry, so a single
        // name finds nothing in a nested registry.
        if (!EntryMatches(e, names[first]) || !e.pData || first + 1 >= count) continue;
        const TMRegistry_T* sub = static_cast<const TMRegistry_T*>(e.pData);
        void* found = nullptr;
        if (sub->Depth == 0) {
            found = TMRegistryGetDataByName(sub, names[first + 1]);
        } else {
            for (s32 j = 0; j < sub->nEntries && !found; j++)
                if (EntryMatches(sub->pEntries[j], names[first + 1]) && sub->pEntries[j].pData)
                    found = TMRegistrySearch(static_cast<const TMRegistry_T*>(sub->pEntries[j].pData), names,
                                             first + 2, count);
        }
        if (found) return found;
    }
    return nullptr;
}

void* TMRegistrySearchPath(const TMRegistry_T* reg, const char* path) {
    // Splitting reads the path as text, which a handle is not.
    if (TMNameIsHandle(path)) return nullptr;
    char lib[TM_NAME_PART], name[TM_NAME_PART];
    if (!TMNameSplitPath(path, lib, name)) return nullptr;
    if (reg->Depth == 0) return TMRegistryGetDataByName(reg, lib);
    // A bare name has "*" as its library, so each library with a text name is tried in slot order,
    // and the first that yields non-null data wins.
    for (s32 i = 0; i < reg->nEntries; i++) {
        const TMRegEntry_T& e = reg->pEntries[i];
        if (!EntryMatches(e, lib) || !e.pData) continue;
        const TMRegistry_T* sub = static_cast<const TMRegistry_T*>(e.pData);
        if (sub->Depth != 0) continue;
        if (void* found = TMRegistryGetDataByName(sub, name)) return found;
    }
    return nullptr;
}
