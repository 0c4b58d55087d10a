// Script function values and activation frames.
#pragma once

#include "Kyt/KytObject.h"

class KytCIH;

// A call's local variables; mpParentScope is the enclosing scope.
class KytFrameStack : public KytValueWithHash {
  public:
    KytFrameStack* mpParentScope;
};

struct KytInitParmsT;

class KytScriptFunctionBase : public KytObject {
  public:
    // The register block and frame machinery shared by every call.
    static void InitializeStaticData(const KytInitParmsT& parms);
    static void ShutdownStaticData();
    // Saved around every execution entered from outside the interpreter.
    static void* PushStaticData();
    static void PopStaticData(void* pSaved);
    static KytValue* GetRegisterValue(int nRegister);
    static void SetRegisterValue(int nRegister, KytValue* pValue);

    KytCIH* mpCIH;
    // The root animation holder of mpCIH.
    KytCIH* mpParentAnim;
    KytFrameStack* mpCreatorScope;
    u16 mnFrameStackReserve;
};

inline KytScriptFunctionBase* KytValue::c_scriptfunction() {
    return static_cast<KytScriptFunctionBase*>(this);
}
