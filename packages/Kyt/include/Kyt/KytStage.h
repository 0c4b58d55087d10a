// The script Stage singleton: the display size, from the host.
#pragma once

#include "Kyt/KytObject.h"

class KytStage : public KytObject {
  public:
    static constexpr s32 kHashSize = 8;
    KytStage() : KytObject(KytVFT_Stage, kHashSize) {}

    KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName) override;
};
