// The script Date.
#pragma once

#include "Kyt/KytObject.h"

class KytDate : public KytObject {
  public:
    void toString(ZoStringC& sOut);
};

inline KytDate* KytValue::c_date() {
    return static_cast<KytDate*>(this);
}
