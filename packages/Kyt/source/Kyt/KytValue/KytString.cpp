// String values, recycled through the string pool's free list, and the
// String object that wraps one.
#include "Kyt/KytString.h"

#include "Kyt/KytStringPool.h"

// Hands out string values from a free list linked through mpNext and takes them back in
// DeleteThis, so a recycled string keeps its object and perhaps its buffer. A recycled string goes
// back on the release queue, so the next drain takes it again unless someone has added a reference
// by then.
KytString* KytString::Create() {
    KytString* p = StringPool::spFirstFree;
    if (!p) return new KytString();
    StringPool::spFirstFree = p->mpNext;
    p->mpNext = nullptr;
    p->SetReleaseAtEnd();
    if (gpValuesToRelease)
        gpValuesToRelease->PushValue(p);
    else
        p->ClearReleaseAtEnd();
    // A small private buffer stays for the next text.
    if (p->str.Size() != 0) p->str.ChangeBuffer(0, 0, 0, true, 0);
    return p;
}

KytString* KytString::Create(const char* szText) {
    KytString* p = Create();
    if (p) p->str += szText;
    return p;
}

void KytString::DeleteThis() {
    // Larger buffers are given up here, so pooled strings do not hold on to big blocks.
    if (str.IsValid() && str.Capacity() >= kKeepBufferBelow) str.Clear();
    mpNext = StringPool::spFirstFree;
    StringPool::spFirstFree = this;
}

void KytString::ForceDelete() {
    DeleteThis();
}

KytStringObject::KytStringObject(KytString* pString)
    : KytObject(KytVFT_StringObject, kHashSize), mpStringObject(pString) {
    if (pString) pString->AddRef();
}

KytValue* KytStringObject::objectMemberLookup(KytValue* pContext, const ZoStringC* pName) {
    // Members of the wrapped string hide those of the object itself.
    if (mpStringObject)
        if (KytValue* p = mpStringObject->objectMemberLookup(pContext, pName)) return p;
    return KytObject::objectMemberLookup(pContext, pName);
}

void KytStringObject::DestroyGCPointers() {
    if (mpStringObject) {
        // The field is cleared before Release, so a repeated call finds nothing to release.
        KytString* p = mpStringObject;
        mpStringObject = nullptr;
        p->Release();
    }
    KytObject::DestroyGCPointers();
}
