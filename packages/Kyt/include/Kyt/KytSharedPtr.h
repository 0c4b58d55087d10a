// Counted pointers to records that several owners share (movie files, link
// entries). The record derives from KytSharedPtrRefCount; dropping the last
// reference calls KytSharedPtrDelete for the record's type.
#pragma once

#include "types.h"

struct KytSharedPtrRefCount {
    s32 mRefCount = 0;
};

template <class T> class KytSharedPtr {
  public:
    KytSharedPtr() : mp(nullptr) {}
    KytSharedPtr(T* p) : mp(p) { KytSharedPtrIncRef(mp); }
    KytSharedPtr(const KytSharedPtr& o) : mp(o.mp) { KytSharedPtrIncRef(mp); }
    ~KytSharedPtr() { KytSharedPtrDecRef(mp); }
    KytSharedPtr& operator=(const KytSharedPtr& o) {
        T* pOld = mp;
        mp = o.mp;
        KytSharedPtrIncRef(mp);
        KytSharedPtrDecRef(pOld);
        return *this;
    }
    KytSharedPtr& operator=(T* p) { return *this = KytSharedPtr(p); }
    T* get() const { return mp; }
    T* operator->() const { return mp; }
    explicit operator bool() const { return mp != nullptr; }
    bool operator==(const KytSharedPtr& o) const { return mp == o.mp; }
    // Forgets the record without dropping its reference (shut-down only).
    void Abandon() { mp = nullptr; }

  private:
    static void KytSharedPtrIncRef(T* p) {
        if (p) ++p->mRefCount;
    }
    static void KytSharedPtrDecRef(T* p) {
        if (p && --p->mRefCount == 0) KytSharedPtrDelete(p);
    }
    T* mp;
};
