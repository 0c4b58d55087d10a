// The script Math singleton.
#pragma once

#include "Kyt/KytObject.h"

class KytMathObj : public KytObject {
  public:
    static constexpr s32 kHashSize = 8;
    KytMathObj() : KytObject(KytVFT_Math, kHashSize) {}
};
