// The script Array.
#pragma once

#include "Kyt/KytObject.h"

class KytArray : public KytObject {
  public:
    // Frees the method values made on first lookup (shut-down).
    static void CleanNativeFunctions();
    KytValue* get(s32 nIndex);
    // The elements' texts joined by the separator.
    void toString(ZoStringC& sBuf, const char* szSeparator);
};

inline KytArray* KytValue::c_array() {
    return static_cast<KytArray*>(this);
}
