// Script function values and activation frames.
#pragma once

#include "Kyt/KytObject.h"

class KytCIH;

// A call's local variables; mpParentScope is the enclosing scope.
class KytFrameStack : public KytValueWithHash {
  public:
    KytFrameStack* mpParentScope;
};

class KytScriptFunctionBase : public KytObject {
  public:
    KytCIH* mpCIH;
    // The root animation holder of mpCIH.
    KytCIH* mpParentAnim;
    KytFrameStack* mpCreatorScope;
    u16 mnFrameStackReserve;
};

inline KytScriptFunctionBase* KytValue::c_scriptfunction() {
    return static_cast<KytScriptFunctionBase*>(this);
}
