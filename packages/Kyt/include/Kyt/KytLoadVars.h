// The script LoadVars: name/value pairs sent to and loaded from the host.
#pragma once

#include "Kyt/KytObject.h"

class KytLoadVars : public KytObject {
  public:
    static constexpr s32 kHashSize = 8;
    KytLoadVars() : KytObject(KytVFT_LoadVars, kHashSize), iIsLoaded(0) {}
    // Frees the method values made on first lookup (shut-down).
    static void CleanNativeFunctions();

    KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName) override;

    static KytValue* load(KytValue* pThis, int nArgs);
    static KytValue* send(KytValue* pThis, int nArgs);
    static KytValue* sendAndLoad(KytValue* pThis, int nArgs);
    static KytValue* getBytesTotal(KytValue* pThis, int nArgs);
    static KytValue* getBytesLoaded(KytValue* pThis, int nArgs);
    static KytValue* toString(KytValue* pThis, int nArgs);

    // The method values, made on first lookup; indexed by member code.
    static KytNativeFunction* psMethod_[8];

    // 1 after a successful load or sendAndLoad.
    s32 iIsLoaded;
};

inline KytLoadVars* KytValue::c_loadvars() {
    return static_cast<KytLoadVars*>(this);
}
