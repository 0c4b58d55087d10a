// Recording doubles of the runtime's parts not built yet: the interpreter's
// variable access and global functions, the holders' member tables, Array
// and Date text, the level lookup and the player state's root walk.
#include "doubles.h"

#include "Kyt/Kyt.h"
#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytArray.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytDate.h"
#include "Kyt/KytObject.h"

KytActionInterpreter gKytActionInterpreter;

namespace kyttest {
Doubles gDoubles;
}

using kyttest::gDoubles;

int KytActionInterpreter::setVariable(KytValue* pCurrentContext, KytValue* pWith, const ZoStringC* pVarName,
                                      KytValue* pValue, int bGlobal, int bLookInFunctionScope,
                                      int bIsMember) {
    gDoubles.setVariableCalls.push_back(
        {pCurrentContext, pWith, pVarName->c_str(), pValue, bGlobal, bLookInFunctionScope, bIsMember});
    return 1;
}

void KytActionInterpreter::getName(KytCIH*, ZoStringC& sName) {
    sName = ZoStringC("_level0.clip");
}

#define KYT_DOUBLE_GLOBAL_FUNCTION(name)                                                                     \
    KytValue* KytActionInterpreter::name(KytValue*, int) {                                                   \
        return gpUndefinedValue;                                                                             \
    }
KYT_DOUBLE_GLOBAL_FUNCTION(cbCallMethod_setInterval)
KYT_DOUBLE_GLOBAL_FUNCTION(cbCallMethod_clearInterval)
KYT_DOUBLE_GLOBAL_FUNCTION(cbCallMethod_isNaN)
KYT_DOUBLE_GLOBAL_FUNCTION(cbCallMethod_unescape)
KYT_DOUBLE_GLOBAL_FUNCTION(cbCallMethod_escape)
KYT_DOUBLE_GLOBAL_FUNCTION(cbCallMethod_boolean)
KYT_DOUBLE_GLOBAL_FUNCTION(cbCallMethod_ASSetPropFlags)

KytNativeHash* KytCIH::getNativeHash() {
    return nullptr;
}

KytValue* KytArray::get(s32) {
    return nullptr;
}

void KytArray::toString(ZoStringC& sBuf, const char*) {
    sBuf = ZoStringC("[array]");
}

void KytDate::toString(ZoStringC& sOut) {
    sOut = ZoStringC("[date]");
}

KytCIH* _KytGetAnimationAtLevel(int nLevel) {
    gDoubles.levelsAsked.push_back(nLevel);
    return nullptr;
}

void KytRegisterGlobalReferences() {
    if (gpObjRegistrationHash) gpObjRegistrationHash->RegisterReferences(nullptr);
}
