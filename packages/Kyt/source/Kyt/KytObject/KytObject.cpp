// Plain objects, prototypes, "_global", the extension registry, the "extern"
// object, "registerClass" and the member encodings.
#include "Kyt/KytObject.h"

#include <cstring>

#include "Kyt/Kyt.h"
#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytArray.h"

// Answers the member names that plain objects, prototypes, the global object and the extern object
// handle themselves, and keeps the table that ties registered names to constructors. A member
// lookup or set arrives through the objectMember methods, which deal with their special names here
// and use null or false to tell the caller that a name was not handled. Scripts reach the table by
// looking up "registerClass" and calling _gObjRegistrationFunc, which reads its arguments from the
// interpreter's stack. The encoders at the end walk a value's member hash and join what a filter
// keeps into one string.
KytGlobal* gpGlobalGlobalObject = nullptr;
KytGlobalExtensionObject* gpGlobalExtensionObject = nullptr;
// Stays null until a registration with a string name comes in, so a reader has to test it first.
KytNativeHash* gpObjRegistrationHash = nullptr;
KytNativeFunction* gpObjRegistrationFunc = nullptr;

KytValue* KytObject::objectMemberLookup(KytValue*, const ZoStringC* pName) {
    // "registerClass" has 13 characters, so comparing the size first turns away names of other
    // lengths without a string compare.
    return pName->Size() == 13 && *pName == "registerClass" ? gpObjRegistrationFunc : nullptr;
}

void KytObject::SetImplementedObjects(KytArray* pInterfaces, int nCount) {
    ZoStringC sName("__INTERFACEs__");
    mNativeHash.Set(&sName, pInterfaces);
    mnImplementedObjects = u32(nCount) & 0xFF;
}

KytArray* KytObject::GetImplementedObjects(int* pnCount) {
    *pnCount = int(mnImplementedObjects);
    if (mnImplementedObjects == 0) return nullptr;
    ZoStringC sName("__INTERFACES__");
    KytValue* p = mNativeHash.Lookup(&sName);
    return p && p->isArray() ? p->c_array() : nullptr;
}

bool KytObject::DoesImplementObject(KytValue* pInterface) {
    KytValue* p = mNativeHash.mp__proto__;
    // The step limit ends the walk even when prototypes link back to each other in a ring.
    for (int n = 0; p && n < kMaxProtoChain; ++n) {
        if (p == pInterface) return true;
        KytNativeHash* h = p->GetNativeHashVirtual();
        if (!h) break;
        p = h->mp__proto__;
    }
    if (mnImplementedObjects == 0) return false;
    ZoStringC sName("__INTERFACES__");
    KytValue* pList = mNativeHash.Lookup(&sName);
    if (!pList || !pList->isArray()) return false;
    for (u32 i = 0; i < mnImplementedObjects; ++i)
        if (pList->c_array()->get(s32(i)) == pInterface) return true;
    return false;
}

KytValue* KytPrototype::objectMemberLookup(KytValue*, const ZoStringC* pName) {
    return *pName == "__constructor__" ? mp__constructor__ : nullptr;
}

bool KytPrototype::objectMemberSet(KytValue*, const ZoStringC* pName, KytValue* pValue) {
    if (*pName != "__constructor__") return false;
    // The new value gains its reference before the old one loses its own, so storing the same
    // value again cannot free it in between.
    if (pValue) pValue->AddRef();
    KytValue* pOld = mp__constructor__;
    mp__constructor__ = pValue;
    if (pOld) pOld->Release();
    return true;
}

void KytPrototype::DestroyGCPointers() {
    // The field is cleared before Release, so code that runs during the release finds null rather
    // than a dying constructor.
    if (KytValue* p = mp__constructor__) {
        mp__constructor__ = nullptr;
        p->Release();
    }
    KytValueWithHash::DestroyGCPointers();
}

void KytPrototype::RegisterReferences() {
    KytValueWithHash::RegisterReferences();
    // Constructor and prototype usually refer to each other; setting the mark before descending is
    // what ends that cycle.
    if (mp__constructor__ && !mp__constructor__->getGCMark()) {
        mp__constructor__->setGCMark(true);
        mp__constructor__->RegisterReferences();
    }
}

KytValue* KytGlobal::objectMemberLookup(KytValue*, const ZoStringC* pName) {
    if (gpGlobalExtensionObject) {
        KytValue* p = gpGlobalExtensionObject->Lookup(pName);
        // An extension member that exists but is undefined does not hide the global's own member
        // of that name.
        if (p && p->getIsDefined()) return p;
    }
    return Lookup(pName);
}

bool KytGlobal::objectMemberSet(KytValue*, const ZoStringC* pName, KytValue* pValue) {
    // A name the extension object holds is not written to the global's hash, yet the call still
    // reports the name as handled.
    if (!gpGlobalExtensionObject || !gpGlobalExtensionObject->Lookup(pName)) Set(pName, pValue);
    return true;
}

bool KytExtern::objectMemberSet(KytValue*, const ZoStringC* pName, KytValue* pValue) {
    ZoStringC sText;
    if (pValue) pValue->toString(sText);
    // Nothing is stored in this object: the value leaves as text through the host's function,
    // which must be installed before a script assigns here.
    gKytFuncs.pfnSetExternVariable(pName->c_str(), sText.c_str());
    return true;
}

KytValue* _gObjRegistrationFunc(KytValue*, int nArgs) {
    if (nArgs != 2) return KytBoolean::Create(false);
    // Slot 0 of the stack is the first argument, the name, and slot 1 the constructor.
    KytValue* pName = gKytActionInterpreter.stackAt(0);
    KytValue* pConstructor = gKytActionInterpreter.stackAt(1);
    if (!pName || !pName->isString()) return KytBoolean::Create(false);
    if (!gpObjRegistrationHash) gpObjRegistrationHash = new KytNativeHash(8);
    if (!gpObjRegistrationHash) return KytBoolean::Create(false);
    ZoStringC sName;
    pName->toString(sName);
    // Passing no constructor removes the name, so the same call both registers and unregisters.
    if (!pConstructor || pConstructor->isNone())
        gpObjRegistrationHash->Unset(&sName);
    else
        gpObjRegistrationHash->Set(&sName, pConstructor);
    return KytBoolean::Create(true);
}

namespace {

// name=value&... over the members the filter keeps, without the last "&".
template <class Keep> ZoStringC EncodeMembers(KytValue* pValue, Keep keep) {
    ZoStringC sOut;
    if (!pValue->getIsDefined()) return sOut;
    KytNativeHash* h = pValue->GetNativeHashVirtual();
    if (!h) return sOut;
    ZoStringC sText;
    for (KytHashItem* p = h->GetFirstItem(); p; p = h->GetNextItem(p)) {
        // The prototype link sits among the items but is not data, so it is skipped whatever the
        // filter says.
        if (p->Key == "__proto__" || !keep(*p)) continue;
        p->mValue->toString(sText);
        sOut += p->Key;
        sOut += "=";
        sOut += sText;
        sOut += "&";
    }
    // Members a=1 and b=2 build "a=1&b=2&", and this cuts the last character; the size test covers
    // the case where no member was kept.
    if (sOut.Size() != 0) sOut.Delete(s32(sOut.Size()) - 1, 1);
    return sOut;
}

} // namespace

ZoStringC KytValue::urlEncode() {
    return EncodeMembers(this, [](const KytHashItem& item) { return item.Key != "prototype"; });
}

ZoStringC KytValue::urlEncodeCustomRender() {
    // With members _x=10, _type=3 and name=foo the result is "_x=10".
    return EncodeMembers(this, [](const KytHashItem& item) {
        return item.Key[0] == '_' && item.Key != "_type" && !item.mValue->isNativeFunction();
    });
}

bool KytValue::CanCreateScriptObject() const {
    // A type missing from this list answers false, as frame stacks and byte code blocks do, so a
    // new scriptable type has to be added here.
    switch (meValueType) {
    case KytVFT_StringValue:
    case KytVFT_NativeFunction:
    case KytVFT_Sound:
    case KytVFT_Array:
    case KytVFT_ScriptColour:
    case KytVFT_Object:
    case KytVFT_Date:
    case KytVFT_MovieClip:
    case KytVFT_Xml:
    case KytVFT_LoadVars:
    case KytVFT_TextFormat:
    case KytVFT_Error:
    case KytVFT_StringObject:
    case KytVFT_ScriptFunction1:
    case KytVFT_ScriptFunction2:
        return true;
    default:
        return false;
    }
}
