// The script Stage singleton.
#pragma once

#include "Kyt/KytObject.h"

class KytStage : public KytObject {
  public:
    static constexpr s32 kHashSize = 8;
    KytStage() : KytObject(KytVFT_Stage, kHashSize) {}
};
