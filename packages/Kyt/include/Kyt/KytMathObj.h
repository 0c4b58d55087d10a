// The script Math singleton.
#pragma once

#include "Kyt/KytObject.h"

class KytMathObj : public KytObject {
  public:
    // Frees the method values made on first lookup (shut-down).
    static void CleanNativeFunctions();
    static constexpr s32 kHashSize = 8;
    KytMathObj() : KytObject(KytVFT_Math, kHashSize) {}

    KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName) override;

    // The method values, made on first lookup; indexed by member code.
    static KytNativeFunction* psMethod_[19];
};
