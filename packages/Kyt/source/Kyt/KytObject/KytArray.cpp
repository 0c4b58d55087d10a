// The script Array's element storage: growth in powers of two, stores and
// reads, the text form, marking and destruction.
#include "Kyt/KytArray.h"

#include <cstring>

#include "Kyt/KytPool.h"

KytArray::KytArray() : KytObject(KytVFT_Array, kHashSize), mpValues(nullptr), mnCapacity(0), mnLength(0) {}

bool KytArray::_reserve(s32 nSize) {
    if (nSize <= mnCapacity) return true;
    // Slot arrays are non-collected blocks; more than fits a 32-bit byte
    // count is refused.
    constexpr s32 kMaxSlots = s32(0x7fffffff / sizeof(KytValue*));
    if (nSize > kMaxSlots || !gpNonGCPoolManager) return false;
    s64 n = kMinCapacity;
    while (n < nSize)
        n *= 2;
    if (n > kMaxSlots) n = kMaxSlots;
    auto* p = static_cast<KytValue**>(gpNonGCPoolManager->Allocate(u32(n) * sizeof(KytValue*)));
    if (!p) return false;
    memset(static_cast<void*>(p), 0, size_t(n) * sizeof(KytValue*));
    if (mpValues) {
        memcpy(static_cast<void*>(p), mpValues, size_t(mnCapacity) * sizeof(KytValue*));
        gpNonGCPoolManager->Deallocate(mpValues, u32(mnCapacity) * sizeof(KytValue*));
    }
    mpValues = p;
    mnCapacity = s32(n);
    return true;
}

void KytArray::set(s32 nIndex, KytValue* pValue) {
    if (nIndex < 0 || nIndex == 0x7fffffff || !_reserve(nIndex + 1)) return;
    if (!pValue) pValue = gpUndefinedValue;
    pValue->AddRef();
    KytValue* pOld = mpValues[nIndex];
    mpValues[nIndex] = pValue;
    if (pOld) pOld->Release();
    if (mnLength < nIndex + 1) mnLength = nIndex + 1;
}

KytValue* KytArray::get(s32 nIndex) {
    if (nIndex < 0 || nIndex >= mnLength || !mpValues[nIndex]) return gpUndefinedValue;
    return mpValues[nIndex];
}

void KytArray::toString(ZoStringC& sBuf, const char* szSeparator) {
    sBuf.Clear();
    ZoStringC sText;
    for (s32 i = 0; i < mnLength; ++i) {
        if (KytValue* p = mpValues[i]) {
            p->toString(sText);
            sBuf += sText;
        }
        if (i + 1 < mnLength) sBuf += szSeparator ? szSeparator : "";
    }
}

void KytArray::DestroyGCPointers() {
    KytValue** p = mpValues;
    s32 nCapacity = mnCapacity;
    s32 nLength = mnLength;
    mpValues = nullptr;
    mnCapacity = mnLength = 0;
    for (s32 i = 0; i < nLength; ++i)
        if (p[i]) p[i]->Release();
    if (p) gpNonGCPoolManager->Deallocate(p, u32(nCapacity) * sizeof(KytValue*));
    KytObject::DestroyGCPointers();
}

void KytArray::RegisterReferences() {
    KytObject::RegisterReferences();
    for (s32 i = 0; i < mnLength; ++i) {
        KytValue* p = mpValues[i];
        if (p && !p->getGCMark()) {
            p->setGCMark(true);
            p->RegisterReferences();
        }
    }
}
