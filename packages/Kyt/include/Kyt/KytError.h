// The script Error: a message and a name.
#pragma once

#include "Kyt/KytObject.h"

class KytError : public KytObject {
  public:
    static constexpr s32 kHashSize = 8;
    // Named "Error".
    explicit KytError(ZoStringC sMessage);
    // Frees the method values made on first lookup (shut-down).
    static void CleanNativeFunctions();

    KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName) override;
    bool objectMemberSet(KytValue* pContext, const ZoStringC* pName, KytValue* pValue) override;
    static KytValue* toString(KytValue* pThis, int nArgs);

    static KytNativeFunction* psMethod_toString;

    ZoStringC msMessage;
    ZoStringC msName;
};
