// The script Date.
#pragma once

#include "Kyt/KytObject.h"

class KytDate : public KytObject {
  public:
    // Frees the method values made on first lookup (shut-down).
    static void CleanNativeFunctions();
    void toString(ZoStringC& sOut);
};

inline KytDate* KytValue::c_date() {
    return static_cast<KytDate*>(this);
}
