// The pre-built names and the intern table of byte-code string constants.
#include "Kyt/KytStringPool.h"

#include <cstring>

#include "Kyt/KytPool.h"
#include "Kyt/KytString.h"

// Keeps the pre-built names and a hash table that gives equal texts one shared KytString. Bucket
// chains and the free list both link through mpNext, so a string can be on only one of them at a
// time. GetFromPool counts its users in the GC root count, while the table owns one ordinary
// reference. RemoveFromPool drops a use and, with the last one, the entry. Initialize has to run
// first, and Teardown releases what is left.
ZoStringC StringPool::saConstant[SC_LAST];
KytString** StringPool::spPool = nullptr;
s32 StringPool::spPoolSize = 0;
KytString* StringPool::spFirstFree = nullptr;

namespace {

const char* const kConstantTexts[SC_LAST] = {
#define KYT_STRING_CODE_TEXT(name, text) text,
    KYT_STRING_CODES(KYT_STRING_CODE_TEXT)
#undef KYT_STRING_CODE_TEXT
};

} // namespace

void StringPool::Initialize(s32 iSize) {
    for (int i = 0; i < SC_LAST; ++i) {
        if (!saConstant[i].IsValid()) saConstant[i].Validate();
        saConstant[i] = ZoStringC(kConstantTexts[i]);
    }
    // A table needs one bucket at least.
    if (iSize < 1) iSize = 1;
    spPool = static_cast<KytString**>(gpNonGCPoolManager->Allocate(u32(iSize) * sizeof(KytString*)));
    if (!spPool) {
        spPoolSize = 0;
        return;
    }
    memset(spPool, 0, size_t(iSize) * sizeof(KytString*));
    spPoolSize = iSize;
}

KytString* StringPool::GetFromPool(const char* szText) {
    if (spPoolSize == 0) return nullptr;
    u16 h = ZoStringC::CalculateHashValue(szText);
    KytString** ppBucket = &spPool[h % u32(spPoolSize)];
    for (KytString* p = *ppBucket; p; p = p->mpNext) {
        // The stored hash rules out most entries cheaply; the text comparison settles equal
        // hashes.
        if (p->str.GetHashValue() == h && p->str == szText) {
            p->incGCRoot();
            return p;
        }
    }
    KytString* p = KytString::Create(szText);
    if (!p) return nullptr;
    p->str.CalculateHashValue();
    p->mpNext = *ppBucket;
    *ppBucket = p;
    // Create may have queued the string at count zero. The table's reference carries it through
    // the next drain.
    p->AddRef();
    p->setGCRoot(1);
    return p;
}

void StringPool::RemoveFromPool(KytString* pString) {
    u32 nHolds = pString->getGCRoot();
    // A use count at its limit is no longer exact, so the entry stays until Teardown.
    if (nHolds == KytValue::kMaxGCRoot) return;
    pString->decGCRoot();
    // nHolds is the count before the decrement: 2 means one user remains, 1 means the last has
    // gone.
    if (nHolds != 1 || spPoolSize == 0) return;
    for (KytString** pp = &spPool[pString->str.GetHashValue() % u32(spPoolSize)]; *pp; pp = &(*pp)->mpNext) {
        if (*pp == pString) {
            *pp = pString->mpNext;
            pString->mpNext = nullptr;
            pString->Release();
            return;
        }
    }
}

void StringPool::ClearTemporaryPool() {
    while (KytString* p = spFirstFree) {
        spFirstFree = p->mpNext;
        p->DestroyGCPointers();
        delete p;
    }
}

void StringPool::Teardown() {
    for (s32 i = 0; i < spPoolSize; ++i) {
        KytString* p = spPool[i];
        if (!p) continue;
        spPool[i] = nullptr;
        while (p) {
            // Release can put the string on the free list and overwrite mpNext, so the next entry
            // is read first.
            KytString* pNext = p->mpNext;
            p->mpNext = nullptr;
            p->Release();
            p = pNext;
        }
        // Release may only queue the strings, so the queue is emptied after each used bucket.
        if (gpValuesToRelease) gpValuesToRelease->ReleaseValues();
    }
    if (spPool) gpNonGCPoolManager->Deallocate(spPool, u32(spPoolSize) * sizeof(KytString*));
    spPool = nullptr;
    spPoolSize = 0;
    for (ZoStringC& s : saConstant)
        s.Clear();
}
