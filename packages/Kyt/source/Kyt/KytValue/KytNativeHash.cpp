// Member tables: probing inside a 17-slot window, doubling when it is full.
#include "Kyt/KytNativeHash.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "Kyt/KytPool.h"
#include "Kyt/KytValue.h"
#include "LLAssert.h"

namespace {

// Keeps the named members of a value in a power-of-two slot array that holds a counted reference
// to each stored value. The hash of a name picks its home slot, and inserts and finds probe the
// same window in the same order: home, then upwards, then downwards. A find stops at the first
// never-used slot, so a removed slot has to keep a valid empty key. Set puts prototype and
// __proto__ in two links outside the array, which Lookup tries after it. The event names here
// serve UpdateObjectMethods, which keeps the handler bits.
struct EventName {
    const char* szName;
    u32 nBit;
};

// Event-handler names of movie clips and their clip-event bits; the focus
// events have no bit.
const EventName kEventNames[] = {
    {"onData", 0x100},         {"onDragOut", 0x10000},
    {"onDragOver", 0x8000},    {"onEnterFrame", 0x2},
    {"onKeyDown", 0x40},       {"onKeyUp", 0x80},
    {"onKillFocus", 0},        {"onLoad", 0x1},
    {"onMouseDown", 0x10},     {"onMouseMove", 0x8},
    {"onMouseUp", 0x20},       {"onPress", 0x400},
    {"onRelease", 0x800},      {"onReleaseOutside", 0x1000},
    {"onRollOut", 0x4000},     {"onRollOver", 0x2000},
    {"onSetFocus", 0},         {"onUnload", 0x4},
    {"onMouseWheel", 0x80000},
};

// The key alone tells the state of a slot: invalid means never used, valid but empty means
// removed, and anything else is a name.
inline bool NeverUsed(const KytHashItem& item) {
    return !item.Key.IsValid();
}
inline bool Deleted(const KytHashItem& item) {
    return item.Key.IsValid() && item.Key.Size() == 0;
}
inline bool InUse(const KytHashItem& item) {
    return item.Key.IsValid() && item.Key.Size() != 0;
}
// A slot whose value was dropped by DestroyGCPointers keeps its key but
// holds no member.
inline bool HasMember(const KytHashItem& item) {
    return InUse(item) && item.mValue;
}

KytHashItem* AllocSlots(s32 n) {
    auto* p = static_cast<KytHashItem*>(gpNonGCPoolManager->Allocate(u32(n) * sizeof(KytHashItem)));
    if (!p) return nullptr;
    for (s32 i = 0; i < n; ++i) {
        new (&p[i]) KytHashItem{ZoStringC(), nullptr};
        p[i].Key.Invalidate();
    }
    return p;
}

// Releases the values of a slot array, then frees it.
void FreeSlots(KytHashItem* p, s32 n, bool bReleaseValues) {
    if (!p) return;
    for (s32 i = 0; i < n; ++i) {
        if (bReleaseValues && p[i].mValue) p[i].mValue->Release();
        p[i].mValue = nullptr;
        p[i].Key.Invalidate();
        p[i].~KytHashItem();
    }
    gpNonGCPoolManager->Deallocate(p, u32(n) * sizeof(KytHashItem));
}

// Near either edge the window is shifted inwards, not cut, while the table is large enough. With
// 32 slots and a half of 8, slot 20 gives 12 to 28, slot 3 gives 0 to 16 and slot 30 gives 15 to
// 31; with 16 slots or fewer it is the whole table.
void Window(s32 i, s32 n, s32* pLo, s32* pHi) {
    s32 lo = i - KytNativeHash::kWindowHalf;
    s32 hi = i + KytNativeHash::kWindowHalf;
    if (lo < 0) {
        lo = 0;
        hi = n > 2 * KytNativeHash::kWindowHalf ? 2 * KytNativeHash::kWindowHalf : n - 1;
    } else if (hi > n - 1) {
        hi = n - 1;
        lo = n - (2 * KytNativeHash::kWindowHalf + 1);
        if (lo < 0) lo = 0;
    }
    *pLo = lo;
    *pHi = hi;
}

void Store(KytHashItem& item, const ZoStringC* pName, KytValue* pValue) {
    // The new reference is taken before the old one is released, so storing the value a slot
    // already holds cannot free it.
    pValue->AddRefInline();
    KytValue* pOld = item.mValue;
    item.Key = *pName;
    item.mValue = pValue;
    if (pOld) pOld->ReleaseInline();
}

void Replace(KytHashItem& item, KytValue* pValue) {
    pValue->AddRefInline();
    KytValue* pOld = item.mValue;
    item.mValue = pValue;
    if (pOld) pOld->ReleaseInline();
}

// One probe step of an insert: answers true when the store is done.
bool Probe(KytHashItem& item, const ZoStringC* pName, KytValue* pValue, KytHashItem** ppDeleted) {
    // Nothing further along the probe order can hold this name, since a find would stop here, so
    // the slot can be taken at once.
    if (NeverUsed(item)) {
        Store(item, pName, pValue);
        return true;
    }
    if (Deleted(item)) {
        // A removed slot is only remembered, because the name may still sit further on and taking
        // it now would store the name twice.
        if (!*ppDeleted) *ppDeleted = &item;
        return false;
    }
    if (item.Key.EqualNoCaseHash(*pName)) {
        Replace(item, pValue);
        return true;
    }
    return false;
}

// Inserts or replaces inside the window; false when the window has no room.
bool HashSetInWindow(KytHashItem* pData, s32 n, const ZoStringC* pName, KytValue* pValue) {
    s32 i = pName->GetHashValue() & (n - 1);
    s32 lo, hi;
    Window(i, n, &lo, &hi);
    KytHashItem* pDeleted = nullptr;
    if (Probe(pData[i], pName, pValue, &pDeleted)) return true;
    for (s32 j = i + 1; j <= hi; ++j)
        if (Probe(pData[j], pName, pValue, &pDeleted)) return true;
    for (s32 j = i - 1; j >= lo; --j)
        if (Probe(pData[j], pName, pValue, &pDeleted)) return true;
    if (pDeleted) {
        Store(*pDeleted, pName, pValue);
        return true;
    }
    return false;
}

// Moves every member into a table twice the size, doubling again while a
// member finds no room. Answers false, leaving the table as it was, when
// doubling cannot make room any more.
bool Expand(KytHashItem** ppData, s32* pn) {
    // A wider mask parts names that collided: hashes 5 and 37 share home slot 5 in 32 slots, but
    // in 64 slots they get homes 5 and 37.
    for (s32 n = *pn * 2; n <= KytNativeHash::kMaxTotalSize; n *= 2) {
        KytHashItem* pNew = AllocSlots(n);
        if (!pNew) return false;
        bool bAll = true;
        for (s32 k = 0; k < *pn && bAll; ++k)
            if (HasMember((*ppData)[k]))
                bAll = HashSetInWindow(pNew, n, &(*ppData)[k].Key, (*ppData)[k].mValue);
        if (bAll) {
            // The new table took its own reference to every member, so the old ones are released
            // with the old array.
            FreeSlots(*ppData, *pn, true);
            *ppData = pNew;
            *pn = n;
            return true;
        }
        FreeSlots(pNew, n, true);
    }
    return false;
}

bool SetLink(KytValue** ppLink, KytValue* pValue) {
    if (pValue) pValue->AddRef();
    KytValue* pOld = *ppLink;
    *ppLink = pValue;
    if (pOld) pOld->Release();
    return true;
}

void Mark(KytValue* p) {
    if (p && !p->getGCMark()) {
        // The mark is set before the references are followed, so a cycle of values ends here.
        p->setGCMark(true);
        p->RegisterReferences();
    }
}

} // namespace

u64 KytNativeHash::snEpoch = 0;

void* KytNativeHash::operator new(std::size_t nSize) noexcept {
    return gpNonGCPoolManager->Allocate(u32(nSize));
}

void KytNativeHash::operator delete(void* p, std::size_t nSize) {
    if (p) gpNonGCPoolManager->Deallocate(p, u32(nSize));
}

KytNativeHash::KytNativeHash(s32 size)
    : mnTotalSize(1), mpData(nullptr), mp__proto__(nullptr), mpPrototype(nullptr), nEventHandlers(0) {
    Touch();
    // Rounds the size up to a power of two, as 20 becomes 32, within kMaxTotalSize; the slots are
    // allocated by the first Set that needs them.
    while (mnTotalSize < size && mnTotalSize < kMaxTotalSize)
        mnTotalSize *= 2;
}

KytNativeHash::~KytNativeHash() {
    Touch();
    // Values still in the slots are not released here; ClearData and DestroyGCPointers are the
    // calls that do so.
    FreeSlots(mpData, mnTotalSize, false);
}

bool KytNativeHash::IsPrototypeName(const ZoStringC* pName, u16 uHash) const {
    return uHash == kPrototypeHash && pName->EqualNoCase("prototype");
}

bool KytNativeHash::IsProtoName(const ZoStringC* pName, u16 uHash) const {
    return uHash == kProtoHash && pName->EqualNoCase("__proto__");
}

namespace {

// Where a name was last found away from its home slot, per table and name
// text: only a hint, taken when the slot it names holds the very same text
// (a table holds a name in one slot at most).
s32 s_aFoundAt[256];

// Tables and names share 256 entries, so two pairs can fall on the same one; HashFindKey therefore
// checks a hint before it takes it.
inline u32 HintOf(const KytHashItem* pData, const ZoStringC* pName) {
    const uintptr_t k =
        reinterpret_cast<uintptr_t>(pData) ^ (reinterpret_cast<uintptr_t>(pName->c_str()) >> 3);
    return u32(k ^ (k >> 8) ^ (k >> 16)) & 255;
}

} // namespace

s32 KytNativeHash::HashFindKey(const ZoStringC* pName) const {
    s32 n = mnTotalSize;
    LL_ASSERT(n > 0 && (n & (n - 1)) == 0);
    // The mask needs a power of two and the name's hash must be current, which is why the callers
    // run UpdateHashValue first.
    s32 i = pName->GetHashValue() & (n - 1);
    const KytHashItem& home = mpData[i];
    if (NeverUsed(home)) return -1;
    if (InUse(home) && home.Key.EqualNoCaseHash(*pName)) return i;
    s32& nHint = s_aFoundAt[HintOf(mpData, pName)];
    // A hint may come from a larger table, so its range is checked before the slot is read. The
    // size test keeps an empty name from matching a removed slot.
    if (u32(nHint) < u32(n) && mpData[nHint].Key.IsValid() && mpData[nHint].Key.c_str() == pName->c_str() &&
        pName->Size() != 0)
        return nHint;
    s32 lo, hi;
    Window(i, n, &lo, &hi);
    for (s32 j = i + 1; j <= hi; ++j) {
        if (NeverUsed(mpData[j])) return -1;
        if (InUse(mpData[j]) && mpData[j].Key.EqualNoCaseHash(*pName)) return nHint = j;
    }
    for (s32 j = i - 1; j >= lo; --j) {
        if (NeverUsed(mpData[j])) return -1;
        if (InUse(mpData[j]) && mpData[j].Key.EqualNoCaseHash(*pName)) return nHint = j;
    }
    return -1;
}

KytValue* KytNativeHash::Lookup(const ZoStringC* pName) {
    u16 h = pName->UpdateHashValue();
    if (mpData && pName->Size() != 0) {
        s32 i = HashFindKey(pName);
        if (i >= 0) return mpData[i].mValue;
    }
    if (IsPrototypeName(pName, h)) return mpPrototype;
    if (IsProtoName(pName, h)) return mp__proto__;
    return nullptr;
}

// The pointer goes stale when Set grows the table or ClearData frees it, and the two links are not
// found this way.
KytValue** KytNativeHash::FindMember(const ZoStringC* pName) {
    if (!mpData || pName->Size() == 0) return nullptr;
    pName->UpdateHashValue();
    s32 i = HashFindKey(pName);
    return i >= 0 && mpData[i].mValue ? &mpData[i].mValue : nullptr;
}

void KytNativeHash::Set(const ZoStringC* pName, KytValue* pValue) {
    Touch();
    if (!pValue) {
        Unset(pName);
        return;
    }
    // An empty key marks a removed slot, so an empty name cannot be a member.
    if (pName->Size() == 0) return;
    u16 h = pName->UpdateHashValue();
    if (IsPrototypeName(pName, h)) {
        SetLink(&mpPrototype, pValue);
        return;
    }
    if (IsProtoName(pName, h)) {
        SetLink(&mp__proto__, pValue);
        return;
    }
    if (!mpData) {
        mpData = AllocSlots(mnTotalSize);
        if (!mpData) return;
    }
    // A name that finds no room even after the table stops doubling is not
    // stored: more names share its home window than a window holds.
    while (!HashSetInWindow(mpData, mnTotalSize, pName, pValue))
        if (!Expand(&mpData, &mnTotalSize)) return;
}

void KytNativeHash::SetIfNotExists(const ZoStringC* pName, KytValue* pValue) {
    if (!Lookup(pName)) Set(pName, pValue);
}

void KytNativeHash::Unset(const ZoStringC* pName) {
    Touch();
    if (pName->Size() == 0) return;
    u16 h = pName->UpdateHashValue();
    if (mpData) {
        s32 i = HashFindKey(pName);
        if (i >= 0) {
            KytValue* pOld = mpData[i].mValue;
            // Clear leaves the key valid but empty, so finds go on to names stored beyond this
            // slot.
            mpData[i].Key.Clear();
            mpData[i].mValue = nullptr;
            if (pOld) pOld->Release();
            return;
        }
    }
    if (IsPrototypeName(pName, h))
        SetLink(&mpPrototype, nullptr);
    else if (IsProtoName(pName, h))
        SetLink(&mp__proto__, nullptr);
}

KytHashItem* KytNativeHash::GetFirstItem() {
    if (!mpData) return nullptr;
    for (s32 i = 0; i < mnTotalSize; ++i)
        if (HasMember(mpData[i])) return &mpData[i];
    return nullptr;
}

// The position is worked out from the pointer, so pItem must lie in the current array; a Set that
// grows the table between two calls breaks the walk.
KytHashItem* KytNativeHash::GetNextItem(KytHashItem* pItem) {
    if (!mpData || !pItem) return nullptr;
    for (s32 i = s32(pItem - mpData) + 1; i < mnTotalSize; ++i)
        if (HasMember(mpData[i])) return &mpData[i];
    return nullptr;
}

void KytNativeHash::ClearData() {
    Touch();
    SetLink(&mp__proto__, nullptr);
    SetLink(&mpPrototype, nullptr);
    FreeSlots(mpData, mnTotalSize, true);
    mpData = nullptr;
    nEventHandlers = 0;
}

void KytNativeHash::DestroyGCPointers() {
    Touch();
    SetLink(&mp__proto__, nullptr);
    SetLink(&mpPrototype, nullptr);
    if (mpData) {
        for (s32 i = 0; i < mnTotalSize; ++i) {
            KytValue* p = mpData[i].mValue;
            // The slot is emptied before the release, so anything the release sets off no longer
            // finds the value here. The key stays, and a later Set can fill the slot again.
            mpData[i].mValue = nullptr;
            if (p) p->Release();
        }
    }
    nEventHandlers = 0;
}

void KytNativeHash::RegisterReferences(const KytValue*) {
    Mark(mp__proto__);
    Mark(mpPrototype);
    if (!mpData) return;
    for (s32 i = 0; i < mnTotalSize; ++i)
        Mark(mpData[i].mValue);
}

void KytNativeHash::UpdateObjectMethods(KytValue* pObject, const ZoStringC* pName, int bRemove) {
    if (pObject && pObject->isCIH()) return;
    // Every handler name starts with "on".
    if (pName->Size() < 6 || (*pName)[0] != 'o' || (*pName)[1] != 'n') return;
    for (const EventName& e : kEventNames) {
        if (*pName == e.szName) {
            // onPress sets or clears 0x400, while a focus event matches with bit 0 and changes
            // nothing.
            if (bRemove)
                nEventHandlers &= ~e.nBit;
            else
                nEventHandlers |= e.nBit;
            return;
        }
    }
}
