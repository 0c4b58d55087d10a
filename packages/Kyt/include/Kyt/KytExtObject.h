// The kit through which the game adds named objects with native methods to
// the movies' script world. A game extension derives from KytExtObject, names
// itself (GetName), makes its methods in Initialize with CreateNewKytFunction
// and SetFunction, and is registered with KytRegisterExtension.
#pragma once

#include <cstddef>

#include "Kyt/KytObject.h"

class KytExtObject : public KytValueGC {
  public:
    // Records the block size so the collected pool can step over the object.
    static void* operator new(std::size_t nSize) noexcept;
    static void operator delete(void* p, std::size_t nSize);

    explicit KytExtObject(s32 iNumMembers);
    ~KytExtObject() override;

    KytNativeHash* GetNativeHashVirtual() override { return mpNativeHash; }
    bool ContainsNativeHashVirtual() const override { return true; }
    KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName) override;
    // Scripts may add fields but never replace a member that has a value.
    bool objectMemberSet(KytValue* pContext, const ZoStringC* pName, KytValue* pValue) override;
    void DestroyGCPointers() override;
    void RegisterReferences() override;

    // The name scripts see the object by, and the making of its methods.
    virtual const char* GetName() = 0;
    virtual void Initialize() = 0;

    static KytNativeFunction* CreateNewKytFunction(KytNativeFunctionPtr pKytExtFnc);
    void SetFunction(const char* szName, KytNativeFunction* pFunction);

    // Argument i of the running method (0 = the first), or null when that
    // entry is null or undefined. It does not look at the argument count.
    static KytValue* GetParam(s32 i);
    static KytValue* GetUndefinedValue() { return gpUndefinedValue; }
    static KytObject* CreateNewKytObject(s32 iHashSize);
    // A script assignment of the member through the interpreter.
    static void SetVariable(KytValue* pContext, const ZoStringC* pName, KytValue* pValue);

    KytNativeHash* mpNativeHash;
    u32 mnObjectSize;

    static u32 gnLastEXTObjectAllocSize;
};
