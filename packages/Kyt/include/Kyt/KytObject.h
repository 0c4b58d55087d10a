// Script objects that carry members: the member-table base, plain objects,
// prototypes, native functions, "_global", the registry of extensions and the
// "extern" object.
#pragma once

#include "Kyt/KytValue.h"
#include "Kyt/KytNativeHash.h"

// A native method: the script "this" and the argument count; the arguments
// are on the interpreter's value stack.
typedef KytValue* (*KytNativeFunctionPtr)(KytValue* pThis, int nArgs);

// The member table is a part of the object, not a separate allocation, so it is built and
// destroyed with it. Code holding only a base pointer reaches it through the virtual getters.
class KytValueWithHash : public KytValueGC {
  public:
    KytValueWithHash(KytVirtualFunctionTable_Indices eType, s32 nHashSize)
        : KytValueGC(eType), mNativeHash(nHashSize) {}

    // Points inside this object: it dangles once the value is freed and must not be deleted by the
    // caller.
    KytNativeHash* GetNativeHashVirtual() override { return &mNativeHash; }
    bool ContainsNativeHashVirtual() const override { return true; }
    // Covers the table only. A subclass that holds further value pointers has to override this and
    // RegisterReferences, as KytPrototype does.
    void DestroyGCPointers() override { mNativeHash.DestroyGCPointers(); }
    void RegisterReferences() override { mNativeHash.RegisterReferences(this); }

    KytNativeHash mNativeHash;
};

class KytObject : public KytValueWithHash {
  public:
    KytObject(KytVirtualFunctionTable_Indices eType, s32 nHashSize)
        : KytValueWithHash(eType, nHashSize), mnUnused(0), mbIsInMainInst(0), mbHasClass(0),
          mnImplementedObjects(0) {}

    bool getHasClass() const override { return mbHasClass; }
    // The field is one bit wide, so the comparison matters: storing 2 directly would keep only the
    // low bit and read back as 0.
    void setHasClass(int bHasClass) override { mbHasClass = bHasClass != 0; }
    // Every plain object answers "registerClass".
    KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName) override;

    void SetImplementedObjects(KytArray* pInterfaces, int nCount);
    KytArray* GetImplementedObjects(int* pnCount);
    bool DoesImplementObject(KytValue* pInterface);

    // The four fields fill one 32-bit word (22 + 1 + 1 + 8), so widening one means taking bits
    // from mnUnused. mnImplementedObjects can hold 0 to 255.
    u32 mnUnused : 22;
    u32 mbIsInMainInst : 1;
    u32 mbHasClass : 1;
    u32 mnImplementedObjects : 8;
};

// Derives from the hash base and not from KytObject, so it has no class flag or interface count,
// and c_object() must not be used on it.
class KytPrototype : public KytValueWithHash {
  public:
    explicit KytPrototype(s32 nHashSize)
        : KytValueWithHash(KytVFT_Prototype, nHashSize), mp__constructor__(nullptr) {}

    KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName) override;
    bool objectMemberSet(KytValue* pContext, const ZoStringC* pName, KytValue* pValue) override;
    void DestroyGCPointers() override;
    void RegisterReferences() override;

    // Kept outside the member table, so the table's own cleanup and reference walk do not reach
    // it.
    KytValue* mp__constructor__;
};

class KytNativeFunction : public KytObject {
  public:
    static constexpr s32 kHashSize = 8;
    explicit KytNativeFunction(KytNativeFunctionPtr pFunction)
        : KytObject(KytVFT_NativeFunction, kHashSize), pFunc(pFunction) {}

    KytNativeFunctionPtr pFunc;
};

class KytGlobal : public KytObject {
  public:
    explicit KytGlobal(s32 nHashSize) : KytObject(KytVFT_Global, nHashSize) {}

    // Goes straight to the table, past the extension check in objectMemberSet. A null value
    // removes the member.
    void Set(const ZoStringC* pName, KytValue* pValue) { mNativeHash.Set(pName, pValue); }
    // Sees only this object's own table, without registered extensions or inherited members.
    KytValue* Lookup(const ZoStringC* pName) { return mNativeHash.Lookup(pName); }
    // Registered extensions come first and cannot be replaced through here.
    KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName) override;
    bool objectMemberSet(KytValue* pContext, const ZoStringC* pName, KytValue* pValue) override;
};

class KytGlobalExtensionObject : public KytObject {
  public:
    explicit KytGlobalExtensionObject(s32 nHashSize) : KytObject(KytVFT_GlobalExtension, nHashSize) {}

    void Set(const ZoStringC* pName, KytValue* pValue) { mNativeHash.Set(pName, pValue); }
    void UnSet(const ZoStringC* pName) { mNativeHash.Unset(pName); }
    KytValue* Lookup(const ZoStringC* pName) { return mNativeHash.Lookup(pName); }
};

// The "extern" object: member writes go to the host.
class KytExtern : public KytValueNoGC {
  public:
    // The count starts at its maximum and the empty AddRef and Release leave it there, so script
    // references coming and going never free this object.
    KytExtern() : KytValueNoGC(KytVFT_Extern) { mnReferenceCount = kMaxRefCount; }
    void AddRef() override {}
    void Release() override {}
    bool objectMemberSet(KytValue* pContext, const ZoStringC* pName, KytValue* pValue) override;
};

// The object made by creating an object of the class MovieClip.
class KytMovieClip : public KytObject {
  public:
    static constexpr s32 kHashSize = 8;
    KytMovieClip() : KytObject(KytVFT_MovieClip, kHashSize) {}
};

// These casts check nothing at run time: the caller must already know the value's type. They are
// defined here because a downcast needs the complete class.
inline KytNativeFunction* KytValue::c_nativefunction() {
    return static_cast<KytNativeFunction*>(this);
}
inline KytObject* KytValue::c_object() {
    return static_cast<KytObject*>(this);
}
inline KytPrototype* KytValue::c_prototype() {
    return static_cast<KytPrototype*>(this);
}

// The body of "registerClass" (class name, constructor).
KytValue* _gObjRegistrationFunc(KytValue* pThis, int nArgs);

extern KytGlobal* gpGlobalGlobalObject;
extern KytGlobalExtensionObject* gpGlobalExtensionObject;
// A bare table with no script value around it, so it has no type or reference count of its own.
extern KytNativeHash* gpObjRegistrationHash;
extern KytNativeFunction* gpObjRegistrationFunc;
