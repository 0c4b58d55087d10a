// The member table of every script object: open addressing from names
// (ignoring ASCII case) to values inside a 17-slot window around the home
// slot, doubling when the window is full. "prototype" and "__proto__" live in
// fields of their own.
#pragma once

#include <cstddef>

#include "types.h"
#include "Kyt/ZoString.h"

class KytValue;

// A slot: never used while Key is invalid, deleted while Key is empty.
struct KytHashItem {
    ZoStringC Key;
    KytValue* mValue;
};

class KytNativeHash {
  public:
    static constexpr s32 kWindowHalf = 8;
    // At this size every 16-bit hash has a home slot of its own: doubling
    // further cannot make room.
    static constexpr s32 kMaxTotalSize = 0x10000;
    static constexpr u16 kPrototypeHash = 1689;
    static constexpr u16 kProtoHash = 27581;

    // Counts every change to any member table (a member set or dropped, a
    // prototype link, a table made or freed) and every value freed: a name's
    // answer kept from a lookup stays good while it has not moved.
    static u64 snEpoch;
    static void Touch() { ++snEpoch; }

    // Records of their own (extension objects, registries) live in the
    // non-collected pool.
    static void* operator new(std::size_t nSize) noexcept;
    static void operator delete(void* p, std::size_t nSize);

    explicit KytNativeHash(s32 size);
    ~KytNativeHash();
    KytNativeHash(const KytNativeHash&) = delete;
    KytNativeHash& operator=(const KytNativeHash&) = delete;

    KytValue* Lookup(const ZoStringC* pName);
    // The value field of a member stored in the table (not "prototype" or
    // "__proto__"), null when there is none or its value was dropped.
    KytValue** FindMember(const ZoStringC* pName);
    // A null value removes the member; an empty name is ignored.
    void Set(const ZoStringC* pName, KytValue* pValue);
    void SetIfNotExists(const ZoStringC* pName, KytValue* pValue);
    void Unset(const ZoStringC* pName);
    KytHashItem* GetFirstItem();
    KytHashItem* GetNextItem(KytHashItem* pItem);
    void ClearData();
    void DestroyGCPointers();
    void RegisterReferences(const KytValue* pOwner);
    void UpdateObjectMethods(KytValue* pObject, const ZoStringC* pName, int bRemove);

    s32 mnTotalSize;
    KytHashItem* mpData;
    KytValue* mp__proto__;
    KytValue* mpPrototype;
    u32 nEventHandlers;

  private:
    s32 HashFindKey(const ZoStringC* pName) const;
    bool IsPrototypeName(const ZoStringC* pName, u16 uHash) const;
    bool IsProtoName(const ZoStringC* pName, u16 uHash) const;
};
