// The string value that carries a text through the interpreter, and the
// String object that wraps one.
#pragma once

#include "Kyt/KytObject.h"

class KytString : public KytValueNoGC {
  public:
    // Frees the method values made on first lookup (shut-down).
    static void CleanNativeFunctions();
    // Recycled from the string pool's free list when it can be; queued for
    // release like every new value.
    static KytString* Create();
    static KytString* Create(const char* szText);
    void ForceDelete() override;
    void DeleteThis() override;
    // length and the String methods, for every string value.
    KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName) override;

    static KytValue* charAt(KytValue* pThis, int nArgs);
    static KytValue* charCodeAt(KytValue* pThis, int nArgs);
    static KytValue* concat(KytValue* pThis, int nArgs);
    static KytValue* fromCharCode(KytValue* pThis, int nArgs);
    static KytValue* indexOf(KytValue* pThis, int nArgs);
    static KytValue* lastIndexOf(KytValue* pThis, int nArgs);
    static KytValue* slice(KytValue* pThis, int nArgs);
    static KytValue* split(KytValue* pThis, int nArgs);
    static KytValue* substr(KytValue* pThis, int nArgs);
    static KytValue* substring(KytValue* pThis, int nArgs);
    static KytValue* toLowerCase(KytValue* pThis, int nArgs);
    static KytValue* toUpperCase(KytValue* pThis, int nArgs);
    // The method values, made on first lookup; indexed by member code.
    static KytNativeFunction* psMethod_[14];

    ZoStringC str;
    // Link in the free list, and in an intern bucket while interned.
    KytString* mpNext;

    // Buffers of this capacity or more are not kept with a recycled value.
    static constexpr u32 kKeepBufferBelow = 33;

  private:
    KytString() : KytValueNoGC(KytVFT_StringValue), mpNext(nullptr) {}
};

class KytStringObject : public KytObject {
  public:
    static constexpr s32 kHashSize = 8;
    explicit KytStringObject(KytString* pString);

    KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName) override;
    void DestroyGCPointers() override;

    KytString* mpStringObject;
};

inline KytString* KytValue::c_string() {
    if (meValueType == KytVFT_StringObject) return static_cast<KytStringObject*>(this)->mpStringObject;
    return static_cast<KytString*>(this);
}
