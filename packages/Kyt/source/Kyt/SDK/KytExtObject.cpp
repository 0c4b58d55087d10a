// The extension-object kit.
#include "Kyt/KytExtObject.h"

#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytPool.h"

// Base for extension objects whose members live in a native hash. operator new records the
// requested size in gnLastEXTObjectAllocSize and the constructor, which runs right after it,
// copies that into mnObjectSize, so the base knows the full size of a derived object. Lookups,
// sets and the collector's calls are passed on to the hash, while other helpers reach the
// interpreter's stack and variables.
u32 KytExtObject::gnLastEXTObjectAllocSize = 0;

void* KytExtObject::operator new(std::size_t nSize) noexcept {
    gnLastEXTObjectAllocSize = u32(nSize);
    return gpGCPoolManager ? gpGCPoolManager->AllocateKytValueGC(u32(nSize)) : nullptr;
}

void KytExtObject::operator delete(void* p, std::size_t nSize) {
    if (p) gpGCPoolManager->DeallocateKytValueGC(p, u32(nSize));
}

KytExtObject::KytExtObject(s32 iNumMembers)
    : KytValueGC(KytVFT_Extension), mpNativeHash(new KytNativeHash(iNumMembers)),
      mnObjectSize(gnLastEXTObjectAllocSize) {}

KytExtObject::~KytExtObject() {
    delete mpNativeHash;
}

KytValue* KytExtObject::objectMemberLookup(KytValue*, const ZoStringC* pName) {
    return mpNativeHash ? mpNativeHash->Lookup(pName) : nullptr;
}

bool KytExtObject::objectMemberSet(KytValue*, const ZoStringC* pName, KytValue* pValue) {
    if (mpNativeHash) mpNativeHash->SetIfNotExists(pName, pValue);
    // The answer is true even without a hash, so it does not tell whether anything was stored.
    return true;
}

void KytExtObject::DestroyGCPointers() {
    if (mpNativeHash) mpNativeHash->DestroyGCPointers();
}

void KytExtObject::RegisterReferences() {
    if (mpNativeHash) mpNativeHash->RegisterReferences(this);
}

KytNativeFunction* KytExtObject::CreateNewKytFunction(KytNativeFunctionPtr pKytExtFnc) {
    return new KytNativeFunction(pKytExtFnc);
}

void KytExtObject::SetFunction(const char* szName, KytNativeFunction* pFunction) {
    ZoStringC sName(szName);
    if (mpNativeHash) mpNativeHash->Set(&sName, pFunction);
}

KytValue* KytExtObject::GetParam(s32 i) {
    KytValue* p = gKytActionInterpreter.stackAt(i);
    // A missing parameter and an undefined one both come back as null, so the caller needs only
    // one test.
    return p && !p->isUndefined() ? p : nullptr;
}

KytObject* KytExtObject::CreateNewKytObject(s32 iHashSize) {
    return new KytObject(KytVFT_Object, iHashSize);
}

void KytExtObject::SetVariable(KytValue* pContext, const ZoStringC* pName, KytValue* pValue) {
    gKytActionInterpreter.setVariable(pContext, nullptr, pName, pValue, 1, 1, 0);
}
