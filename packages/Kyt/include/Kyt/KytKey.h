// The script Key singleton: the input being handled, key-code constants and
// key listeners.
#pragma once

#include "Kyt/KytObject.h"

class KytKey : public KytObject {
  public:
    // Frees the method values made on first lookup (shut-down).
    static void CleanNativeFunctions();
    static constexpr s32 kHashSize = 8;
    KytKey() : KytObject(KytVFT_Key, kHashSize) {}

    KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName) override;

    static KytValue* isDown(KytValue* pThis, int nArgs);
    static KytValue* isToggled(KytValue* pThis, int nArgs);
    static KytValue* getCode(KytValue* pThis, int nArgs);
    static KytValue* getController(KytValue* pThis, int nArgs);
    static KytValue* addListener(KytValue* pThis, int nArgs);
    static KytValue* removeListener(KytValue* pThis, int nArgs);
    static KytValue* getAnalogStickInfo(KytValue* pThis, int nArgs);
    static KytValue* getAscii(KytValue* pThis, int nArgs);

    // The method values, made on first lookup; indexed by member code - 100.
    static KytNativeFunction* psMethod_[8];
};
