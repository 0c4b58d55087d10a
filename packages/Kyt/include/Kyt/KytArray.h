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

    void DestroyGCPointers() override;
    void RegisterReferences() override;

    KytValue** mpValues;
    s32 mnCapacity;
    s32 mnLength;
};

inline KytArray* KytValue::c_array() {
    return static_cast<KytArray*>(this);
}
