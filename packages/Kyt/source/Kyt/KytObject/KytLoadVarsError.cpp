// The script LoadVars and Error objects.
#include "Kyt/KytError.h"
#include "Kyt/KytLoadVars.h"
#include "Kyt/KytStringPool.h"
#include "KytBuiltInP.h"

using namespace kytbuiltin;

// ---- LoadVars

namespace {

// Gives scripts LoadVars, which sends its members as encoded text and loads variables into
// objects, and Error, which holds a message and a name. LoadVars lookup turns a member name into a
// code that picks both the native function and the cached function object; code 0 means an unknown
// name, which goes on to KytObject. The load and send methods first check their this value with
// Self, then work through the host callbacks and the action interpreter.
enum { kLoad = 1, kSend, kSendAndLoad, kGetBytesTotal, kGetBytesLoaded, kLoaded, kToString, kContentType };

const Word kWords[] = {{"load", kLoad},
                       {"send", kSend},
                       {"sendAndLoad", kSendAndLoad},
                       {"getBytesTotal", kGetBytesTotal},
                       {"getBytesLoaded", kGetBytesLoaded},
                       {"loaded", kLoaded},
                       {"toString", kToString},
                       {"contentType", kContentType}};

// Indexed by the codes above, so the order must match them. Slot 0, loaded and contentType are
// null because no function object is made for them.
const KytNativeFunctionPtr kMethods[] = {nullptr,
                                         KytLoadVars::load,
                                         KytLoadVars::send,
                                         KytLoadVars::sendAndLoad,
                                         KytLoadVars::getBytesTotal,
                                         KytLoadVars::getBytesLoaded,
                                         nullptr,
                                         KytLoadVars::toString,
                                         nullptr};

KytLoadVars* Self(KytValue* pThis) {
    return pThis && pThis->getIsDefined() && pThis->getVtblIndex() == KytVFT_LoadVars ? pThis->c_loadvars()
                                                                                      : nullptr;
}

// Loaded pairs replace every member but the class links.
void ClearMembers(KytLoadVars* p) {
    KytNativeHash& h = p->mNativeHash;
    for (;;) {
        // The scan starts over after each removal because Unset may free the item it stands on.
        // The key is copied first for the same reason.
        KytHashItem* pItem = h.GetFirstItem();
        while (pItem && (pItem->Key == "__proto__" || pItem->Key == "prototype"))
            pItem = h.GetNextItem(pItem);
        if (!pItem) return;
        ZoStringC sKey = pItem->Key;
        h.Unset(&sKey);
    }
}

// Argument 0 is the URL and argument 2 the method. Argument 1 is read as text only for send,
// because sendAndLoad expects an object there. The members are encoded in here, so this must run
// before ClearMembers removes them.
void Send(KytLoadVars* p, int nArgs, bool bWithTarget, int bLoad) {
    if (!gKytFuncs.pfnSendVariables) return;
    ZoStringC sUrl = ArgText(nArgs, 0);
    ZoStringC sTarget = bWithTarget && nArgs > 1 ? ArgText(nArgs, 1) : ZoStringC();
    ZoStringC sMethod = nArgs > 2 ? ArgText(nArgs, 2) : ZoStringC();
    ZoStringC sData = p->urlEncode();
    gKytFuncs.pfnSendVariables(sUrl.c_str(), sTarget.c_str(), sMethod.c_str(), sData.c_str(), bLoad);
}

} // namespace

KytNativeFunction* KytLoadVars::psMethod_[8];

void KytLoadVars::CleanNativeFunctions() {
    CleanMethods(psMethod_);
}

KytValue* KytLoadVars::objectMemberLookup(KytValue* pContext, const ZoStringC* pName) {
    if (!pContext) return nullptr;
    int nCode = FindWord(kWords, pName);
    // The two plain values are answered before the tables are touched. This matters for
    // contentType: its code is 8, while psMethod_ has slots 0 to 7.
    if (nCode == kLoaded) return KytBoolean::Create(iIsLoaded != 0);
    if (nCode == kContentType) return KytString::Create("application/x-www-form-urlencoded");
    if (nCode) return Method(psMethod_[nCode], kMethods[nCode]);
    return KytObject::objectMemberLookup(pContext, pName);
}

KytValue* KytLoadVars::load(KytValue* pThis, int nArgs) {
    KytLoadVars* p = Self(pThis);
    if (!p) return KytBoolean::Create(false);
    // Reset ahead of the argument check, so a call with the wrong number of arguments also turns
    // loaded back to false.
    p->iIsLoaded = 0;
    if (nArgs != 1) return KytBoolean::Create(false);
    ZoStringC sUrl = ArgText(nArgs, 0);
    ClearMembers(p);
    // The extra reference keeps p alive until its flag is set, even if the load drops the last
    // other one.
    p->AddRef();
    gKytActionInterpreter.loadVariables(p, nullptr, &sUrl);
    p->iIsLoaded = 1;
    p->Release();
    return KytBoolean::Create(true);
}

KytValue* KytLoadVars::send(KytValue* pThis, int nArgs) {
    KytLoadVars* p = Self(pThis);
    if (!p || nArgs < 1 || nArgs > 3) return KytBoolean::Create(false);
    Send(p, nArgs, true, 0);
    return KytBoolean::Create(true);
}

KytValue* KytLoadVars::sendAndLoad(KytValue* pThis, int nArgs) {
    KytLoadVars* p = Self(pThis);
    if (!p) return KytBoolean::Create(false);
    p->iIsLoaded = 0;
    if (nArgs < 1 || nArgs > 3) return KytBoolean::Create(false);
    KytValue* pTarget = Arg(nArgs, 1);
    // Both objects are held to the end of the call. They may be one and the same, which then
    // simply carries two extra references.
    pTarget->AddRef();
    p->AddRef();
    Send(p, nArgs, false, 1);
    ClearMembers(p);
    if (pTarget->getIsDefined()) gKytActionInterpreter.loadVariables(pTarget, nullptr, nullptr);
    p->iIsLoaded = 1;
    p->Release();
    pTarget->Release();
    return KytBoolean::Create(true);
}

// No object is passed to the host, so the figure does not depend on which LoadVars was asked. It
// is 0 when there is no callback.
KytValue* KytLoadVars::getBytesTotal(KytValue*, int) {
    int n = gKytFuncs.pfnGetBytesTotal ? gKytFuncs.pfnGetBytesTotal(nullptr, KytGetBytes_LoadVars) : 0;
    return KytFloat::Create(float(n));
}

KytValue* KytLoadVars::getBytesLoaded(KytValue*, int) {
    int n = gKytFuncs.pfnGetBytesLoaded ? gKytFuncs.pfnGetBytesLoaded(nullptr, KytGetBytes_LoadVars) : 0;
    return KytFloat::Create(float(n));
}

KytValue* KytLoadVars::toString(KytValue* pThis, int) {
    return pThis ? NewText(pThis->urlEncode()) : gpUndefinedValue;
}

// ---- Error

KytNativeFunction* KytError::psMethod_toString;

KytError::KytError(ZoStringC sMessage)
    : KytObject(KytVFT_Error, kHashSize), msMessage(sMessage), msName(ZoStringC("Error")) {}

void KytError::CleanNativeFunctions() {
    CleanMethod(psMethod_toString);
}

KytValue* KytError::objectMemberLookup(KytValue* pContext, const ZoStringC* pName) {
    // The text fields are consulted before the member hash, so message and name reflect msMessage
    // and msName. A null or invalid name goes straight to the base class.
    if (pName && pName->IsValid()) {
        if (*pName == "message") return NewText(msMessage);
        if (*pName == "name") return NewText(msName);
        if (*pName == "toString") return Method(psMethod_toString, toString);
    }
    return KytObject::objectMemberLookup(pContext, pName);
}

// Handles just the two text fields; false means that nothing was stored here.
bool KytError::objectMemberSet(KytValue*, const ZoStringC* pName, KytValue* pValue) {
    if (!pName || !pName->IsValid()) return false;
    ZoStringC* pField = *pName == "message" ? &msMessage : *pName == "name" ? &msName : nullptr;
    if (!pField) return false;
    // Converting into a local first leaves the field's old text in place until the conversion is
    // done. A null value is stored as the text of the undefined value.
    ZoStringC s;
    (pValue ? pValue : gpUndefinedValue)->toString(s);
    *pField = s;
    return true;
}

KytValue* KytError::toString(KytValue* pThis, int) {
    return pThis ? NewText(pThis->urlEncode()) : gpUndefinedValue;
}
