// The script Array: a dense, growable vector of value references, with
// named members in its object hash.
#pragma once

#include "Kyt/KytObject.h"

class KytArray : public KytObject {
  public:
    static constexpr s32 kHashSize = 8;
    static constexpr s32 kMinCapacity = 8;

    KytArray();
    // Frees the method values made on first lookup (shut-down).
    static void CleanNativeFunctions();

    // Makes sure at least nSize slots exist; false when they cannot be had.
    bool _reserve(s32 nSize);
    // Stores with a reference; the length becomes at least nIndex + 1. A
    // negative index, or one whose slots cannot be allocated, stores nothing.
    void set(s32 nIndex, KytValue* pValue);
    // The slot value; undefined outside the length and for a hole.
    KytValue* get(s32 nIndex);
    // The elements' texts joined by the separator.
    void toString(ZoStringC& sBuf, const char* szSeparator);

    KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName) override;
    bool objectMemberSet(KytValue* pContext, const ZoStringC* pName, KytValue* pValue) override;
    void DestroyGCPointers() override;
    void RegisterReferences() override;

    // The script methods.
    static KytValue* concat(KytValue* pThis, int nArgs);
    static KytValue* join(KytValue* pThis, int nArgs);
    static KytValue* pop(KytValue* pThis, int nArgs);
    static KytValue* push(KytValue* pThis, int nArgs);
    static KytValue* shift(KytValue* pThis, int nArgs);
    static KytValue* unshift(KytValue* pThis, int nArgs);
    static KytValue* reverse(KytValue* pThis, int nArgs);
    static KytValue* sort(KytValue* pThis, int nArgs);
    static KytValue* splice(KytValue* pThis, int nArgs);
    static KytValue* slice(KytValue* pThis, int nArgs);
    static KytValue* sortOn(KytValue* pThis, int nArgs);

    // The method values, made on first lookup; indexed by member code.
    static KytNativeFunction* psMethod_[13];

    // The platform's in-place heap sort over n elements with a three-way
    // comparison (negative: a before b). Not stable.
    template <class T, class Compare> static void HeapSort(T* a, s32 n, Compare cmp);

    KytValue** mpValues;
    s32 mnCapacity;
    s32 mnLength;
};

template <class T, class Compare> void KytArray::HeapSort(T* a, s32 n, Compare cmp) {
    // 1-based positions.
    auto At = [&](s32 i) -> T& { return a[i - 1]; };
    auto Sift = [&](s32 i, s32 m) {
        while (2 * i <= m) {
            s32 c = 2 * i;
            if (c < m && cmp(At(c), At(c + 1)) < 0) ++c;
            if (cmp(At(i), At(c)) >= 0) return;
            T t = At(i);
            At(i) = At(c);
            At(c) = t;
            i = c;
        }
    };
    if (n < 2) return;
    for (s32 i = n / 2; i >= 1; --i)
        Sift(i, n);
    for (;;) {
        T t = At(1);
        At(1) = At(n);
        At(n) = t;
        if (--n == 1) return;
        Sift(1, n);
    }
}

inline KytArray* KytValue::c_array() {
    return static_cast<KytArray*>(this);
}
