// The script Array's element storage: growth in powers of two, stores and
// reads, the text form, marking and destruction.
#include "Kyt/KytArray.h"

#include <cstring>

#include "Kyt/KytPool.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytScriptFunction.h"
#include "KytBuiltInP.h"

#include <cstdlib>

// Keeps script values in one block of pointers, where a filled slot owns a reference and a null
// slot is a hole that reads as undefined. Storage grows through _reserve, and set does the
// reference counting for stores, so the methods that move slots about null the vacated ones before
// calling it. Script calls arrive by name: objectMemberLookup turns the name into a cached method
// value, whose static function gets the array as pThis and reads its arguments from the
// interpreter's stack. Both sorts share SortElements and differ only in the comparison they pass.
KytArray::KytArray() : KytObject(KytVFT_Array, kHashSize), mpValues(nullptr), mnCapacity(0), mnLength(0) {}

// Makes room for nSize slots by moving to a larger block. On failure it returns false with the old
// block, capacity and length untouched, so callers can simply give up.
bool KytArray::_reserve(s32 nSize) {
    if (nSize <= mnCapacity) return true;
    // Slot arrays are non-collected blocks; more than fits a 32-bit byte
    // count is refused.
    constexpr s32 kMaxSlots = s32(0x7fffffff / sizeof(KytValue*));
    if (nSize > kMaxSlots || !gpNonGCPoolManager) return false;
    // The 64-bit counter can double past the cap without overflowing.
    s64 n = kMinCapacity;
    while (n < nSize)
        n *= 2;
    // A request that fits can still round up past the cap. With 8-byte pointers the cap is
    // 268435455, so asking for 200000000 doubles to 268435456 and is cut back by one slot.
    if (n > kMaxSlots) n = kMaxSlots;
    auto* p = static_cast<KytValue**>(gpNonGCPoolManager->Allocate(u32(n) * sizeof(KytValue*)));
    if (!p) return false;
    // New slots must start as holes, because set releases any non-null pointer it finds in a slot.
    memset(static_cast<void*>(p), 0, size_t(n) * sizeof(KytValue*));
    if (mpValues) {
        // The pointers move together with the references they own, so no counts change. The old
        // block is returned with the byte size it was allocated with.
        memcpy(static_cast<void*>(p), mpValues, size_t(mnCapacity) * sizeof(KytValue*));
        gpNonGCPoolManager->Deallocate(mpValues, u32(mnCapacity) * sizeof(KytValue*));
    }
    mpValues = p;
    mnCapacity = s32(n);
    return true;
}

// Stores at any index from 0 up, growing the length to cover it: set(5, v) on a length of 2 gives
// length 6 with holes at 2 to 4. A negative index or failed growth drops the store without a
// report.
void KytArray::set(s32 nIndex, KytValue* pValue) {
    // The largest index is refused first because nIndex + 1 would overflow.
    if (nIndex < 0 || nIndex == 0x7fffffff || !_reserve(nIndex + 1)) return;
    if (!pValue) pValue = gpUndefinedValue;
    // The new reference is taken before the old one is released, so storing the value a slot
    // already holds cannot free it in between.
    pValue->AddRef();
    KytValue* pOld = mpValues[nIndex];
    mpValues[nIndex] = pValue;
    if (pOld) pOld->Release();
    if (mnLength < nIndex + 1) mnLength = nIndex + 1;
}

// Adds no reference for the caller. Out-of-range indexes and holes both give undefined.
KytValue* KytArray::get(s32 nIndex) {
    if (nIndex < 0 || nIndex >= mnLength || !mpValues[nIndex]) return gpUndefinedValue;
    return mpValues[nIndex];
}

// A hole adds no text but keeps its separator, so 1, hole, 3 joined with a comma gives "1,,3". A
// null separator joins the texts directly.
void KytArray::toString(ZoStringC& sBuf, const char* szSeparator) {
    sBuf.Clear();
    ZoStringC sText;
    for (s32 i = 0; i < mnLength; ++i) {
        if (KytValue* p = mpValues[i]) {
            p->toString(sText);
            sBuf += sText;
        }
        if (i + 1 < mnLength) sBuf += szSeparator ? szSeparator : "";
    }
}

// The fields are emptied before anything is released, so code reached from a Release sees an empty
// array, and a second call has no slots left to release.
void KytArray::DestroyGCPointers() {
    KytValue** p = mpValues;
    s32 nCapacity = mnCapacity;
    s32 nLength = mnLength;
    mpValues = nullptr;
    mnCapacity = mnLength = 0;
    for (s32 i = 0; i < nLength; ++i)
        if (p[i]) p[i]->Release();
    // The block's size comes from the saved capacity, as the field is already zero.
    if (p) gpNonGCPoolManager->Deallocate(p, u32(nCapacity) * sizeof(KytValue*));
    KytObject::DestroyGCPointers();
}

// Marks what the slots refer to. Each value is marked before its own references are followed,
// which ends the walk when arrays contain each other.
void KytArray::RegisterReferences() {
    KytObject::RegisterReferences();
    for (s32 i = 0; i < mnLength; ++i) {
        KytValue* p = mpValues[i];
        if (p && !p->getGCMark()) {
            p->setGCMark(true);
            p->RegisterReferences();
        }
    }
}

// ---- members and methods

namespace {

using namespace kytbuiltin;

// These codes index both kMethods and psMethod_, so the order here must match the table below.
// Counting starts at 1 because FindWord returns 0 for an unknown name.
enum {
    kLength = 1,
    kConcat,
    kJoin,
    kPop,
    kPush,
    kShift,
    kUnshift,
    kReverse,
    kSort,
    kSplice,
    kSlice,
    kSortOn
};

const Word kWords[] = {{"length", kLength}, {"concat", kConcat}, {"join", kJoin},       {"pop", kPop},
                       {"push", kPush},     {"shift", kShift},   {"unshift", kUnshift}, {"reverse", kReverse},
                       {"sort", kSort},     {"splice", kSplice}, {"slice", kSlice},     {"sortOn", kSortOn}};

// The first two entries are null: code 0 means no match, and length is answered as a number, not a
// method.
const KytNativeFunctionPtr kMethods[] = {
    nullptr,          nullptr,         KytArray::concat,  KytArray::join,    KytArray::pop,
    KytArray::push,   KytArray::shift, KytArray::unshift, KytArray::reverse, KytArray::sort,
    KytArray::splice, KytArray::slice, KytArray::sortOn};

KytArray* Self(KytValue* pThis) {
    return pThis && pThis->isArray() ? pThis->c_array() : nullptr;
}

// Orders by the bytes of the text form, so "10" comes before "9". A hole compares as the text of
// undefined.
int CompareTexts(KytValue* a, KytValue* b) {
    ZoStringC sa, sb;
    (a ? a : gpUndefinedValue)->toString(sa);
    (b ? b : gpUndefinedValue)->toString(sb);
    return strcmp(sa.c_str(), sb.c_str());
}

// Sorts the array's elements through a private copy that holds its own
// references, so a comparison that changes this array, or sorts another,
// cannot pull the slots from under the sort.
template <class Compare> void SortElements(KytArray* a, Compare cmp) {
    s32 n = a->mnLength;
    if (n < 2) return;
    auto* pCopy = static_cast<KytValue**>(gpNonGCPoolManager->Allocate(u32(n) * sizeof(KytValue*)));
    if (!pCopy) return;
    for (s32 i = 0; i < n; ++i) {
        pCopy[i] = a->mpValues[i];
        if (pCopy[i]) pCopy[i]->AddRef();
    }
    // Keeps the array alive while a script comparison runs, even if that script drops its last
    // other reference.
    a->AddRef();
    KytArray::HeapSort(pCopy, n, cmp);
    // Holes are written back by hand, since set would turn a null into a stored undefined. The
    // length is checked again because the comparison may have shortened the array.
    for (s32 i = 0; i < n; ++i) {
        if (pCopy[i]) {
            a->set(i, pCopy[i]);
        } else if (i < a->mnLength && a->mpValues[i]) {
            KytValue* pOld = a->mpValues[i];
            a->mpValues[i] = nullptr;
            pOld->Release();
        }
    }
    // The copy's references go only after the write-back, so overwriting a slot cannot free a
    // value still waiting to be placed.
    for (s32 i = 0; i < n; ++i)
        if (pCopy[i]) pCopy[i]->Release();
    gpNonGCPoolManager->Deallocate(pCopy, u32(n) * sizeof(KytValue*));
    a->Release();
}

} // namespace

KytNativeFunction* KytArray::psMethod_[13];

void KytArray::CleanNativeFunctions() {
    CleanMethods(psMethod_);
}

// Tries the built-in names first, then a decimal index, then the named members, so a stored member
// called "push" cannot hide the method.
KytValue* KytArray::objectMemberLookup(KytValue*, const ZoStringC* pName) {
    int nCode = FindWord(kWords, pName);
    if (nCode == kLength) return KytInteger::Create(mnLength);
    if (nCode >= kConcat) return Method(psMethod_[nCode], kMethods[nCode]);
    if (pName && pName->IsValid() && !pName->IsEmpty()) {
        const char* s = pName->c_str();
        char* pEnd = nullptr;
        long n = strtol(s, &pEnd, 10);
        // The whole name must be a number: "3" reads slot 3, while "3a" goes on to the named
        // members. The range test is done on the long, before the value is narrowed to s32.
        if (pEnd && *pEnd == 0 && pEnd != s) return n < 0 || n >= mnLength ? gpUndefinedValue : get(s32(n));
    }
    return pName ? mNativeHash.Lookup(pName) : nullptr;
}

// Handles index names only and returns false for others, such as "length". A negative index
// returns true but stores nothing.
bool KytArray::objectMemberSet(KytValue*, const ZoStringC* pName, KytValue* pValue) {
    if (!pName || !pName->IsValid()) return false;
    const char* s = pName->c_str();
    int n = atoi(s);
    // atoi gives 0 for both "0" and plain text, so the first character tells slot 0 from a name.
    if (n == 0 && s[0] != '0') return false;
    if (n < 0) return true;
    set(n, pValue ? pValue : gpUndefinedValue);
    return true;
}

// Builds a new array and leaves this one unchanged. Array arguments are opened one level: [1,2]
// with arguments [3,[4]] and 5 gives [1,2,3,[4],5].
KytValue* KytArray::concat(KytValue* pThis, int nArgs) {
    KytArray* a = Self(pThis);
    if (!a) return gpUndefinedValue;
    auto* r = new KytArray();
    if (!r) return gpUndefinedValue;
    s32 n = 0;
    // n also advances over holes, which keeps later elements at their proper positions in the
    // result.
    auto Append = [&](KytArray* from) {
        for (s32 i = 0; i < from->mnLength; ++i, ++n)
            if (from->mpValues[i]) r->set(n, from->mpValues[i]);
        // Trailing holes still count towards the length.
        if (n > 0 && r->mnLength < n && r->_reserve(n)) r->mnLength = n;
    };
    Append(a);
    for (int i = 0; i < nArgs; ++i) {
        KytValue* v = Arg(nArgs, i);
        if (v->isArray())
            Append(v->c_array());
        else
            r->set(n++, v);
    }
    return r;
}

KytValue* KytArray::join(KytValue* pThis, int nArgs) {
    KytArray* a = Self(pThis);
    if (!a) return gpUndefinedValue;
    ZoStringC sSep = nArgs > 0 ? ArgText(nArgs, 0) : ZoStringC(",");
    ZoStringC s;
    a->toString(s, sSep.c_str());
    return NewText(s);
}

// The vacated slot is nulled because a later set there would release whatever pointer it found.
KytValue* KytArray::pop(KytValue* pThis, int) {
    KytArray* a = Self(pThis);
    if (!a || a->mnLength == 0) return gpUndefinedValue;
    KytValue* v = a->mpValues[a->mnLength - 1];
    a->mpValues[--a->mnLength] = nullptr;
    return v ? v : gpUndefinedValue;
}

// Each set lengthens the array by one, so the next argument lands in the following slot.
KytValue* KytArray::push(KytValue* pThis, int nArgs) {
    KytArray* a = Self(pThis);
    if (!a) return gpUndefinedValue;
    for (int i = 0; i < nArgs; ++i)
        a->set(a->mnLength, Arg(nArgs, i));
    return KytInteger::Create(a->mnLength);
}

KytValue* KytArray::shift(KytValue* pThis, int) {
    KytArray* a = Self(pThis);
    if (!a || a->mnLength == 0) return gpUndefinedValue;
    KytValue* v = a->mpValues[0];
    memmove(static_cast<void*>(a->mpValues), a->mpValues + 1, size_t(a->mnLength - 1) * sizeof(KytValue*));
    // After the move the last pointer is in two slots, and clearing the old one leaves a single
    // owner.
    a->mpValues[--a->mnLength] = nullptr;
    return v ? v : gpUndefinedValue;
}

KytValue* KytArray::unshift(KytValue* pThis, int nArgs) {
    KytArray* a = Self(pThis);
    if (!a) return gpUndefinedValue;
    // All arguments go in with one move and keep their order: [3] with arguments 1 and 2 becomes
    // [1,2,3]. If growth fails, the old length is returned.
    if (nArgs > 0 && a->_reserve(a->mnLength + nArgs)) {
        memmove(static_cast<void*>(a->mpValues + nArgs), a->mpValues,
                size_t(a->mnLength) * sizeof(KytValue*));
        // These slots still show pointers that now belong to the moved elements. Without the
        // nulls, set would release them.
        for (int i = 0; i < nArgs; ++i)
            a->mpValues[i] = nullptr;
        a->mnLength += nArgs;
        for (int i = 0; i < nArgs; ++i)
            a->set(i, Arg(nArgs, i));
    }
    return KytInteger::Create(a->mnLength);
}

// Swaps pairs in place without touching counts. With five elements 0 and 4, then 1 and 3 change
// places, and 2 stays.
KytValue* KytArray::reverse(KytValue* pThis, int) {
    KytArray* a = Self(pThis);
    if (!a) return gpUndefinedValue;
    for (s32 i = 0; i < a->mnLength / 2; ++i) {
        KytValue* t = a->mpValues[i];
        a->mpValues[i] = a->mpValues[a->mnLength - 1 - i];
        a->mpValues[a->mnLength - 1 - i] = t;
    }
    return a;
}

// Without arguments the order is by text; with one, the function given decides. An argument that
// is not a function leaves the array as it is.
KytValue* KytArray::sort(KytValue* pThis, int nArgs) {
    KytArray* a = Self(pThis);
    if (!a) return gpUndefinedValue;
    if (nArgs == 0) {
        SortElements(a, CompareTexts);
        return gpUndefinedValue;
    }
    KytValue* f = Arg(nArgs, 0);
    if (!f->isScriptFunction() && !f->isNativeFunction()) return gpUndefinedValue;
    f->AddRef();
    KytActionInterpreter& I = gKytActionInterpreter;
    SortElements(a, [&](KytValue* x, KytValue* y) {
        KytActionSetup setup;
        void* pSaved = I.PrepareForExecution(&setup);
        // Arguments are read from the top of the stack down, so y is pushed first and x becomes
        // argument 0.
        I.stackPush(y ? y : gpUndefinedValue);
        I.stackPush(x ? x : gpUndefinedValue);
        KytValue* pContext =
            f->isScriptFunction() ? static_cast<KytValue*>(f->c_scriptfunction()->mpCIH) : nullptr;
        // The stack depth before the two pushes. Anything above it after the call counts as the
        // result, and an empty result means equal.
        s32 n0 = I.stack.m_nElements - 2;
        I.callFunction(pContext, f, 2);
        s32 r = I.stack.m_nElements > n0 ? I.stackAt(0)->toInteger() : 0;
        // Pops whatever the call left, so the stack does not grow with each comparison. The result
        // was converted to an integer beforehand.
        while (I.stack.m_nElements > n0)
            I.stackPop();
        I.CleanupAfterExecution(pSaved, &setup);
        return r;
    });
    f->Release();
    return gpUndefinedValue;
}

// The field text serves twice: as a member name when both elements are objects, and as an index
// when both are arrays. Holes, mixed pairs and missing members compare equal.
KytValue* KytArray::sortOn(KytValue* pThis, int nArgs) {
    KytArray* a = Self(pThis);
    if (!a || nArgs < 1) return gpUndefinedValue;
    const ZoStringC sField = ArgText(nArgs, 0);
    const s32 nIndex = atoi(sField.c_str());
    SortElements(a, [&](KytValue* x, KytValue* y) {
        if (!x || !y) return 0;
        if (x->isObject() && y->isObject()) {
            KytValue* vx = x->c_object()->mNativeHash.Lookup(&sField);
            KytValue* vy = y->c_object()->mNativeHash.Lookup(&sField);
            return vx && vy ? CompareTexts(vx, vy) : 0;
        }
        if (x->isArray() && y->isArray())
            return CompareTexts(x->c_array()->get(nIndex), y->c_array()->get(nIndex));
        return 0;
    });
    return gpUndefinedValue;
}

// Removes first, then inserts, and returns this same array. With length 5 and arguments -2, 1, x,
// the start becomes 3, slot 3 is removed and x takes its place, so the length stays 5.
KytValue* KytArray::splice(KytValue* pThis, int nArgs) {
    KytArray* a = Self(pThis);
    if (!a || nArgs < 1) return gpUndefinedValue;
    s32 nLength = a->mnLength;
    s32 nStart = Arg(nArgs, 0)->toInteger();
    if (nStart < 0) nStart += nLength;
    // Still before the first slot: from the start.
    if (nStart < 0) nStart = 0;
    // Without a count, everything from the start position on is removed.
    s32 nDelete = nArgs > 1 ? Arg(nArgs, 1)->toInteger() : nLength - nStart;
    if (nDelete < 0) nDelete = 0;
    if (nStart >= nLength)
        nDelete = 0;
    else if (nDelete > nLength - nStart)
        nDelete = nLength - nStart;
    if (nDelete > 0) {
        for (s32 i = nStart; i < nStart + nDelete; ++i)
            if (KytValue* v = a->mpValues[i]) {
                a->mpValues[i] = nullptr;
                v->Release();
            }
        memmove(static_cast<void*>(a->mpValues + nStart), a->mpValues + nStart + nDelete,
                size_t(a->mnLength - nStart - nDelete) * sizeof(KytValue*));
        // The tail has moved down, so these last slots hold duplicates of pointers owned further
        // up front.
        for (s32 i = a->mnLength - nDelete; i < a->mnLength; ++i)
            a->mpValues[i] = nullptr;
        a->mnLength -= nDelete;
    }
    if (nArgs > 2) {
        s32 nInsert = nArgs - 2;
        // A start past the end appends: position 9 in an array of length 3 becomes 3.
        if (nStart > a->mnLength) nStart = a->mnLength;
        if (a->_reserve(a->mnLength + nInsert)) {
            memmove(static_cast<void*>(a->mpValues + nStart + nInsert), a->mpValues + nStart,
                    size_t(a->mnLength - nStart) * sizeof(KytValue*));
            for (s32 i = 0; i < nInsert; ++i)
                a->mpValues[nStart + i] = nullptr;
            a->mnLength += nInsert;
            for (s32 i = 0; i < nInsert; ++i)
                a->set(nStart + i, Arg(nArgs, 2 + i));
        }
    }
    return a;
}

// Copies the elements from start up to, but not including, end. With length 5, arguments -3 and -1
// become 2 and 4 and give two elements. Equal bounds give an empty array, while a start past the
// end, or a bound still negative, gives undefined.
KytValue* KytArray::slice(KytValue* pThis, int nArgs) {
    KytArray* a = Self(pThis);
    if (!a) return gpUndefinedValue;
    s32 n = a->mnLength;
    s32 nStart = nArgs > 0 ? Arg(nArgs, 0)->toInteger() : 0;
    if (nStart < 0) nStart += n;
    s32 nEnd = n;
    if (nArgs > 1) {
        nEnd = Arg(nArgs, 1)->toInteger();
        if (nEnd >= 0) {
            if (nEnd > n) nEnd = n;
        } else {
            nEnd += n;
        }
    }
    if (nStart > nEnd || nStart < 0 || nEnd < 0) return gpUndefinedValue;
    auto* r = new KytArray();
    if (!r) return gpUndefinedValue;
    for (s32 i = nStart; i < nEnd; ++i)
        if (a->mpValues[i]) r->set(i - nStart, a->mpValues[i]);
    // set never ran for trailing holes, so the length is raised here: slicing 1, hole leaves
    // length 1 until this makes it 2.
    if (r->mnLength < nEnd - nStart && r->_reserve(nEnd - nStart)) r->mnLength = nEnd - nStart;
    return r;
}
