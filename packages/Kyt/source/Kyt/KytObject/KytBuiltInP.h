// What the built-in classes share: argument access and the lazily made,
// rooted method values.
#pragma once

#include <cstddef>
#include <cstring>

#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytObject.h"
#include "Kyt/KytString.h"

namespace kytbuiltin {

// Argument i of a native call; undefined past the count.
inline KytValue* Arg(int nArgs, int i) {
    return i < nArgs ? gKytActionInterpreter.stackAt(i) : gpUndefinedValue;
}

inline ZoStringC ArgText(int nArgs, int i) {
    ZoStringC s;
    Arg(nArgs, i)->toString(s);
    return s;
}

// The method value cached in a slot, made and rooted on first use.
inline KytNativeFunction* Method(KytNativeFunction*& pSlot, KytNativeFunctionPtr pFunc) {
    if (!pSlot) {
        pSlot = new KytNativeFunction(pFunc);
        if (pSlot) {
            pSlot->setGCRoot(1);
            pSlot->AddRef();
        }
    }
    return pSlot;
}

inline void CleanMethod(KytNativeFunction*& pSlot) {
    if (pSlot) {
        KytNativeFunction* p = pSlot;
        pSlot = nullptr;
        p->setGCRoot(0);
        p->DestroyGCPointers();
        p->Release();
    }
}

template <size_t N> void CleanMethods(KytNativeFunction* (&aSlots)[N]) {
    for (KytNativeFunction*& p : aSlots)
        CleanMethod(p);
}

// The code of an exact-match name in a word table; 0 when absent.
struct Word {
    const char* sz;
    int nCode;
};
template <size_t N> int FindWord(const Word (&aWords)[N], const ZoStringC* pName) {
    if (!pName || !pName->IsValid()) return 0;
    const char* s = pName->c_str();
    for (const Word& w : aWords)
        if (w.sz[0] == s[0] && strcmp(w.sz, s) == 0) return w.nCode;
    return 0;
}

// The first bytes of a word table's names: most names a script looks up on
// a holder are its own variables, refused here on their first byte.
class WordStarts {
  public:
    template <size_t N> explicit WordStarts(const Word (&aWords)[N]) : maBits{} {
        for (const Word& w : aWords)
            maBits[u8(w.sz[0]) >> 6] |= u64(1) << (u8(w.sz[0]) & 63);
    }
    bool Has(const ZoStringC* pName) const {
        u8 c = u8(pName->c_str()[0]);
        return (maBits[c >> 6] >> (c & 63)) & 1;
    }

  private:
    u64 maBits[4];
};

template <size_t N> int FindWord(const Word (&aWords)[N], const WordStarts& starts, const ZoStringC* pName) {
    if (!pName || !pName->IsValid() || !starts.Has(pName)) return 0;
    return FindWord(aWords, pName);
}

inline KytString* NewText(const ZoStringC& s) {
    KytString* p = KytString::Create();
    if (p) p->str = s;
    return p;
}

} // namespace kytbuiltin
