// The value base: header, reference counting, the deferred-release queue,
// conversions and the pooled numbers.
#include "Kyt/KytValue.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Kyt/Kyt.h"
#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytArray.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytDate.h"
#include "Kyt/KytError.h"
#include "Kyt/KytPool.h"
#include "Kyt/KytString.h"
#include "Kyt/KytStringPool.h"
#include "LLAssert.h"

// Gives script values their life cycle and their conversions. A new value usually starts without
// references and is queued in gpValuesToRelease; ReleaseValues later destroys those still at zero
// and unmarks the rest, which can return to the queue when Release drops their last reference.
// Pooled numbers replace destruction by a return to a free list, from which Create takes them
// again. KytSlot carries numbers and booleans unboxed until Box has to make a real value. The
// conversions switch on the stored type and treat undefined apart.
KytValue* gpUndefinedValue = nullptr;
KytValue* gpExternValue = nullptr;
KytValueVector* gpValuesToRelease = nullptr;
// While set, Release leaves a collected value at count zero, neither destroyed nor queued. Other
// values are handled as usual.
bool KytValue::sbSuspendRefcountDeletions = false;

KytFloat* KytFloat::spFirstFree = nullptr;
KytInteger* KytInteger::spFirstFree = nullptr;

namespace {

// Queues a value for release at the next drain; a full queue leaves it out.
void QueueAtEnd(KytValue* p) {
    // The mark is set before the push because PushValue clears it again when the queue is full.
    // Set afterwards, it would claim a place in the queue that the value does not have.
    p->SetReleaseAtEnd();
    if (gpValuesToRelease)
        gpValuesToRelease->PushValue(p);
    else
        p->ClearReleaseAtEnd();
}

// Truncation toward zero; NaN gives the lowest value, out-of-range values
// the nearest limit.
s32 FloatToS32(float f) {
    if (std::isnan(f)) return INT32_MIN;
    // INT32_MAX has no exact float, so the limit is tested at 2^31. The largest float below it,
    // 2147483520, still reaches the cast, which would be undefined for anything outside the range.
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return s32(f);
}

const char* StringText(const KytValue* p) {
    // A value without a string yields empty text. The pointer belongs to the string's buffer and
    // lasts only as long as that buffer does.
    KytString* s = const_cast<KytValue*>(p)->c_string();
    return s ? s->str.c_str() : "";
}

u32 StringSize(const KytValue* p) {
    KytString* s = const_cast<KytValue*>(p)->c_string();
    return s ? s->str.Size() : 0;
}

bool IsHexText(const KytValue* p) {
    // Only a leading lower-case 0x with something after it counts: "0x1F" passes, while "0x",
    // "0X1F" and "-0x1F" do not.
    const char* t = StringText(p);
    return StringSize(p) > 2 && t[0] == '0' && t[1] == 'x';
}

// The C library's base-16 conversion of the whole text, within 32 bits.
s32 HexValue(const char* t) {
    // Parsing in 64 bits makes the limit tests possible: "0xFFFFFFFF" reads as 4294967295 and
    // becomes INT32_MAX, not -1. Parsing stops at the first character that is not a hex digit, so
    // "0x1Fz" gives 31.
    long long v = strtoll(t, nullptr, 16);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return s32(v);
}

} // namespace

// Free lists of the pooled numbers: the payload word is the link.
template <class T> struct KytFreeList {
    static T* Take() {
        // No constructor runs for a recycled number, so its payload still holds the old link until
        // the Create of the number class overwrites it.
        T* p = T::spFirstFree;
        if (p) T::spFirstFree = p->mpNextFree;
        return p;
    }
    static void Put(T* p) {
        // A value put back twice in a row would link to itself, and Take would hand out the same
        // object again and again.
        LL_ASSERT(p != T::spFirstFree);
        p->mpNextFree = T::spFirstFree;
        T::spFirstFree = p;
    }
    static void Clear() {
        while (T* p = Take()) {
            // Numbers on the list are really destroyed here, whereas their own ForceDelete only
            // puts them back on the list.
            p->DestroyGCPointers();
            delete p;
        }
    }
    // A recycled value keeps its header but goes back on the queue.
    static T* Create() {
        T* p = Take();
        if (p) {
            QueueAtEnd(p);
            return p;
        }
        return new T();
    }
};

// A value starts with no references and waits in the queue, so it goes at the next drain unless
// someone takes one. Prototypes and two of the script function types stay out of the queue and can
// live at count zero until a first reference is taken and dropped.
KytValue::KytValue(KytVirtualFunctionTable_Indices eType)
    : meValueType(eType), mnMaxRefCountHit(0), mnGCRootCount(0), mnReferenceCount(0),
      mbAllowsDelayedDeletion(1), mbIsDefined(1), mbDestroyedGC(0), mbIsInDeferredVector(0),
      mbHasRegisterReferenceMark(0), mbIsAllocated(0) {
    if (eType != KytVFT_Prototype && eType != KytVFT_ScriptFunction1 && eType != KytVFT_ScriptFunction2)
        QueueAtEnd(this);
}

// Values built this way are neither queued nor allowed delayed deletion, so Release destroys them
// at once when the last reference goes.
KytValue::KytValue(KytVirtualFunctionTable_Indices eType, CIHOnlyE)
    : meValueType(eType), mnMaxRefCountHit(0), mnGCRootCount(0), mnReferenceCount(0),
      mbAllowsDelayedDeletion(0), mbIsDefined(1), mbDestroyedGC(0), mbIsInDeferredVector(0),
      mbHasRegisterReferenceMark(0), mbIsAllocated(0) {}

KytValue::~KytValue() {}

// The count stops at kMaxRefCount. From then on it no longer tells how many references exist, so
// the flag makes Release keep the value for good.
void KytValue::AddRef() {
    if (mnReferenceCount < kMaxRefCount)
        ++mnReferenceCount;
    else
        mnMaxRefCountHit = 1;
}

// Acts only on the step from one to zero: a count of 2 becomes 1 and nothing more happens. At zero
// the value is kept, destroyed at once or queued, depending on the tests below.
void KytValue::Release() {
    u32 nBefore = mnReferenceCount;
    if (nBefore == 0) {
        // A release at count zero makes the value permanent instead of letting the count wrap
        // around.
        mnReferenceCount = kMaxRefCount;
        mnMaxRefCountHit = 1;
    } else {
        mnReferenceCount = nBefore - 1;
    }
    if (nBefore != 1) return;
    if (sbSuspendRefcountDeletions && IsGarbageCollected()) return;
    if (mnMaxRefCountHit) {
        // The count has lost references at its limit, so reaching zero proves nothing. It is put
        // back to the top and the value stays.
        mnReferenceCount = kMaxRefCount;
        return;
    }
    if (!mbAllowsDelayedDeletion) {
        ForceDelete();
        return;
    }
    // The value is already in the queue, and the drain will find it at count zero. A second entry
    // would have the drain handle the same object twice.
    if (mbIsInDeferredVector) return;
    // Without room in the queue nothing would come back for the value later, so it is destroyed
    // now.
    if (!gpValuesToRelease || gpValuesToRelease->IsVectorFull()) {
        ForceDelete();
        return;
    }
    mbIsInDeferredVector = 1;
    gpValuesToRelease->PushValue(this);
}

void KytValue::ForceDelete() {
    // Both hooks run while the derived object is still whole, so it can give up what it refers to
    // before its destructor starts.
    PreDestroy();
    DestroyGCPointers();
    delete this;
}

KytNativeHash* KytValue::GetNativeHashVirtual() {
    return nullptr;
}
bool KytValue::ContainsNativeHashVirtual() const {
    return false;
}
bool KytValue::getHasClass() const {
    return false;
}
void KytValue::setHasClass(int) {}
// A value without members of its own finds nothing, and objectMemberSet answers false because it
// stores nothing.
KytValue* KytValue::objectMemberLookup(KytValue*, const ZoStringC*) {
    return nullptr;
}
bool KytValue::objectMemberSet(KytValue*, const ZoStringC*, KytValue*) {
    return false;
}
void KytValue::DeleteThis() {
    delete this;
}
void KytValue::PreDestroy() {}
void KytValue::DestroyGCPointers() {}
void KytValue::RegisterReferences() {}

void* KytValueNoGC::operator new(std::size_t nSize) noexcept {
    // Since this operator is noexcept, a null result makes the new expression yield null without
    // running the constructor. That is why the Create methods test what they get.
    return gpNonGCPoolManager ? gpNonGCPoolManager->Allocate(u32(nSize)) : nullptr;
}

void KytValueNoGC::operator delete(void* p, std::size_t nSize) {
    KytNativeHash::Touch();
    if (p) gpNonGCPoolManager->Deallocate(p, u32(nSize));
}

// Every collected value lives in the collected pool, so it marks its own
// block as live: the pool's walk relies on it.
KytValueGC::KytValueGC(KytVirtualFunctionTable_Indices eType) : KytValue(eType) {
    mbIsAllocated = 1;
}

KytValueGC::KytValueGC(KytVirtualFunctionTable_Indices eType, CIHOnlyE) : KytValue(eType, CIH_ONLY) {
    mbIsAllocated = 1;
}

void* KytValueGC::operator new(std::size_t nSize) noexcept {
    return gpGCPoolManager ? gpGCPoolManager->AllocateKytValueGC(u32(nSize)) : nullptr;
}

void KytValueGC::operator delete(void* p, std::size_t nSize) {
    KytNativeHash::Touch();
    if (p) gpGCPoolManager->DeallocateKytValueGC(p, u32(nSize));
}

KytNone::KytNone() : KytValueNoGC(KytVFT_None) {
    // With the value marked as not defined, toInteger, toFloat and toString stop at their first
    // test. The base constructor may have queued it, and the full count makes the drain leave it
    // alive.
    mbIsDefined = 0;
    mnReferenceCount = kMaxRefCount;
}

// A count that once passed its limit never frees the value: the booleans
// start there, and outside the release queue.
KytBoolean::KytBoolean(bool bValue) : KytValueNoGC(KytVFT_Boolean), mbValue(bValue) {
    ClearReleaseAtEnd();
    mnReferenceCount = kMaxRefCount;
    mnMaxRefCountHit = 1;
}
KytBoolean KytBoolean::sTrue(true);
KytBoolean KytBoolean::sFalse(false);

KytFloat* KytFloat::Create(float fValue) {
    KytFloat* p = KytFreeList<KytFloat>::Create();
    // Storing the number overwrites the free-list link in the same word, which is fine only
    // because Take has already read it.
    if (p) p->mfValue = fValue;
    return p;
}
void KytFloat::ClearPool() {
    KytFreeList<KytFloat>::Clear();
}
// No destructor runs and no memory is returned: the number goes onto the free list, ready for the
// next Create.
void KytFloat::ForceDelete() {
    KytFreeList<KytFloat>::Put(this);
}
void KytFloat::DeleteThis() {
    KytFreeList<KytFloat>::Put(this);
}

KytInteger* KytInteger::Create(int nValue) {
    KytInteger* p = KytFreeList<KytInteger>::Create();
    if (p) p->mnValue = nValue;
    return p;
}
// Reaches only numbers on the free list. Those still in use are not on it and are left alone.
void KytInteger::ClearPool() {
    KytFreeList<KytInteger>::Clear();
}
void KytInteger::ForceDelete() {
    KytFreeList<KytInteger>::Put(this);
}
void KytInteger::DeleteThis() {
    KytFreeList<KytInteger>::Put(this);
}

// Numbers and booleans are copied into the slot and p gains no reference. Anything else, undefined
// included, is kept by pointer with one added reference that belongs to the slot. p must not be
// null.
KytSlot KytSlot::Hold(KytValue* p) {
    if (p->getIsDefined()) {
        switch (p->getVtblIndex()) {
        case KytVFT_Integer:
            return Int(p->c_integer()->GetInt());
        case KytVFT_Float:
            return Float(p->c_float()->GetFloat());
        case KytVFT_Boolean:
            return Bool(p->c_boolean()->GetBool());
        default:
            break;
        }
    }
    p->AddRefInline();
    return Ref(p);
}

// A boxed number joins the release queue as a made one does; when none can
// be made the slot keeps its number and the caller sees undefined.
KytValue* KytSlot::Box() {
    // Meant for a slot that holds an unboxed value: a tag other than kInt or kFloat is read as a
    // boolean, so a reference must not get here.
    KytValue* p;
    switch (tag()) {
    case kInt:
        p = KytInteger::Create(i());
        break;
    case kFloat:
        p = KytFloat::Create(f());
        break;
    default:
        p = KytBoolean::Create(b());
        break;
    }
    if (!p) return gpUndefinedValue;
    // This reference belongs to the slot, which now switches to the pointer form. It also keeps
    // the new number alive through the next drain.
    p->AddRefInline();
    bits = Ref(p).bits;
    return p;
}

s32 KytSlot::AsIntOther() const {
    // What is not a float is read as a boolean, so integers and references have to be dealt with
    // before this call.
    return isFloat() ? FloatToS32(f()) : (b() ? 1 : 0);
}

s32 KytValue::toInteger() const {
    if (!mbIsDefined) return 0;
    switch (meValueType) {
    case KytVFT_Float:
        return FloatToS32(static_cast<const KytFloat*>(this)->GetFloat());
    case KytVFT_StringValue:
    case KytVFT_StringObject:
        // Text starting with 0x is read as hexadecimal, so "0x10" gives 16. Other text goes
        // through Kyt_atoi.
        return IsHexText(this) ? HexValue(StringText(this)) : Kyt_atoi(StringText(this));
    case KytVFT_Boolean:
        return static_cast<const KytBoolean*>(this)->GetBool() ? 1 : 0;
    case KytVFT_Integer:
        return static_cast<const KytInteger*>(this)->GetInt();
    default:
        // Objects, functions and other types without a number of their own count as 1.
        return this == gpUndefinedValue ? 0 : 1;
    }
}

float KytValue::toFloat() const {
    if (!mbIsDefined) return 0.0f;
    switch (meValueType) {
    case KytVFT_Float:
        return static_cast<const KytFloat*>(this)->GetFloat();
    case KytVFT_Integer:
        // A float holds whole numbers exactly only up to 2^24, so 16777217 becomes 16777216.
        return float(static_cast<const KytInteger*>(this)->GetInt());
    case KytVFT_Boolean:
        return static_cast<const KytBoolean*>(this)->GetBool() ? 1.0f : 0.0f;
    case KytVFT_StringValue:
    case KytVFT_StringObject:
        return Kyt_atoff(StringText(this));
    default:
        return this == gpUndefinedValue ? 0.0f : 1.0f;
    }
}

bool KytValue::toBool() const {
    switch (meValueType) {
    case KytVFT_Float:
        // NaN differs from zero and so counts as true.
        return static_cast<const KytFloat*>(this)->GetFloat() != 0.0f;
    case KytVFT_StringValue:
    case KytVFT_StringObject:
        // In movie version 7 text is true when it is not empty, so "0" is true. In other versions
        // the number it spells decides: "0x0" is false and "0x10" is true.
        if (KytGetMovieVersion() == 7) return StringSize(this) != 0;
        if (IsHexText(this)) return HexValue(StringText(this)) != 0;
        return Kyt_atoff(StringText(this)) != 0.0f;
    case KytVFT_Boolean:
        return static_cast<const KytBoolean*>(this)->GetBool();
    case KytVFT_Integer:
        return static_cast<const KytInteger*>(this)->GetInt() != 0;
    default:
        // There is no mbIsDefined test in this method, so undefined is recognised by the address
        // of the shared object. Everything else that lands here is true.
        return this != gpUndefinedValue;
    }
}

void KytValue::toString(ZoStringC& sOut) const {
    if (!mbIsDefined) {
        sOut.Clear();
        return;
    }
    // The accessors used below are not const, hence the cast.
    KytValue* pThis = const_cast<KytValue*>(this);
    char buf[64];
    switch (meValueType) {
    case KytVFT_StringValue:
    case KytVFT_StringObject:
        if (KytString* p = pThis->c_string())
            sOut = p->str;
        else
            sOut.Clear();
        return;
    case KytVFT_Register:
        sOut = ZoStringC("[Register]");
        return;
    case KytVFT_Boolean:
        sOut = StringPool::GetString(static_cast<const KytBoolean*>(this)->GetBool() ? SC_true : SC_false);
        return;
    case KytVFT_Float: {
        float f = static_cast<const KytFloat*>(this)->GetFloat();
        // Whole numbers print without a fraction: 3.0 gives "3" and 2.5 gives "2.500000". For NaN
        // and infinity fmod returns NaN, which fails the test, so they take the %f branch and
        // never reach the integer conversion.
        if (std::fmod(double(f), 1.0) == 0.0)
            snprintf(buf, sizeof(buf), "%d", FloatToS32(f));
        else
            snprintf(buf, sizeof(buf), "%f", double(f));
        sOut = ZoStringC(buf);
        return;
    }
    case KytVFT_Integer:
        snprintf(buf, sizeof(buf), "%d", static_cast<const KytInteger*>(this)->GetInt());
        sOut = ZoStringC(buf);
        return;
    case KytVFT_Lookup:
        sOut = ZoStringC("[Lookup]");
        return;
    case KytVFT_NativeFunction:
        snprintf(buf, sizeof(buf), "[native function 0x%08" PRIxPTR "]",
                 reinterpret_cast<uintptr_t>(pThis->c_nativefunction()->pFunc));
        sOut = ZoStringC(buf);
        return;
    case KytVFT_Extern:
        sOut = ZoStringC("[Extern]");
        return;
    case KytVFT_CharacterSpriteInst:
    case KytVFT_CharacterButtonInst:
    case KytVFT_CharacterTextInst:
    case KytVFT_CharacterAnimationInst:
    case KytVFT_CharacterLevelInst:
        // Emptied before the call, so no earlier text can remain if getName adds nothing.
        sOut.Clear();
        gKytActionInterpreter.getName(pThis->c_cih(), sOut);
        return;
    case KytVFT_FrameStack:
        sOut = ZoStringC("[FrameStack]");
        return;
    case KytVFT_Sound:
        sOut = ZoStringC("[sound]");
        return;
    case KytVFT_Array:
        sOut.Clear();
        pThis->c_array()->toString(sOut, ",");
        return;
    case KytVFT_Math:
    case KytVFT_Key:
    case KytVFT_Global:
    case KytVFT_ScriptColour:
    case KytVFT_Object:
    case KytVFT_Mouse:
    case KytVFT_LoadVars:
    case KytVFT_TextFormat:
    case KytVFT_Stage:
        sOut = ZoStringC("[object Object]");
        return;
    case KytVFT_Prototype:
        sOut = ZoStringC("[object (prototype)]");
        return;
    case KytVFT_Date:
        sOut.Clear();
        pThis->c_date()->toString(sOut);
        return;
    case KytVFT_MovieClip:
        sOut = ZoStringC("[MovieClip]");
        return;
    case KytVFT_XmlNode:
    case KytVFT_Xml:
    case KytVFT_XmlAttributes:
        sOut = ZoStringC("[object]");
        return;
    case KytVFT_Extension:
        sOut = ZoStringC("[Extension]");
        return;
    case KytVFT_GlobalExtension:
        sOut = ZoStringC("[GlobalExtension]");
        return;
    case KytVFT_Error:
        sOut = static_cast<KytError*>(pThis)->msMessage;
        return;
    case KytVFT_ScriptFunction1:
    case KytVFT_ScriptFunction2:
    case KytVFT_ScriptFunctionByteCodeBlock:
        sOut = ZoStringC("[function]");
        return;
    default:
        // Types without a case of their own show their number in hex, so type 26 would read
        // [Type=0x1A].
        snprintf(buf, sizeof(buf), "[Type=0x%X]", unsigned(meValueType));
        sOut = ZoStringC(buf);
        return;
    }
}

void KytValue::toString(char* pBuf, u32 nSize) const {
    // A size of zero has no room even for the terminator, and nSize - 1 below would wrap to a huge
    // length.
    if (nSize == 0) return;
    ZoStringC s;
    toString(s);
    // nSize counts the terminator: a buffer of 8 takes at most 7 characters, and longer text is
    // cut.
    u32 n = s.Size() < nSize - 1 ? s.Size() : nSize - 1;
    memcpy(pBuf, s.c_str(), n);
    pBuf[n] = 0;
}

void* KytValueVector::operator new(std::size_t nSize) noexcept {
    return gpNonGCPoolManager->Allocate(u32(nSize));
}

void KytValueVector::operator delete(void* p, std::size_t nSize) {
    if (p) gpNonGCPoolManager->Deallocate(p, u32(nSize));
}

KytValueVector::KytValueVector(s32 nCapacity) : mCapacity(0), mCurrentNum(0), mpValues(nullptr) {
    if (nCapacity <= 0) return;
    mpValues = static_cast<KytValue**>(gpNonGCPoolManager->Allocate(u32(nCapacity) * sizeof(KytValue*)));
    // The capacity is set only once the array exists. After a failed allocation the queue has no
    // room, and PushValue turns values away instead of writing through null.
    if (mpValues) mCapacity = nCapacity;
}

KytValueVector::~KytValueVector() {
    if (mpValues) gpNonGCPoolManager->Deallocate(mpValues, u32(mCapacity) * sizeof(KytValue*));
}

// A value that finds no room loses its mark, so a later Release can still queue or destroy it.
// With the mark left on, Release would wait for a drain that never sees it.
void KytValueVector::PushValue(KytValue* pValue) {
    if (mCurrentNum < mCapacity)
        mpValues[mCurrentNum++] = pValue;
    else
        pValue->ClearReleaseAtEnd();
}

void KytValueVector::ReleaseValues() {
    while (mCurrentNum > 0) {
        // The entry is taken off before the value is destroyed, because destruction can release
        // further values and push them onto this same queue. The loop runs until those are gone
        // too.
        KytValue* p = mpValues[--mCurrentNum];
        // Queued once: leaving the queue clears the mark.
        LL_ASSERT(p->getIsInDeferredVector());
        // A value that gained a reference since it was queued survives. Only its mark is cleared,
        // so that Release can queue it again.
        if (p->getRefCount() == 0)
            p->ForceDelete();
        else
            p->ClearReleaseAtEnd();
    }
}

// The new string carries no reference for the caller, who must add one to keep it past the next
// drain. The same holds for integers and floats.
KytValue* KytValueFactory::CreateString(const char* szText) {
    return KytString::Create(szText);
}
KytValue* KytValueFactory::CreateInteger(int nValue) {
    return KytInteger::Create(nValue);
}
KytValue* KytValueFactory::CreateFloat(float fValue) {
    return KytFloat::Create(fValue);
}
KytValue* KytValueFactory::CreateBoolean(bool bValue) {
    return KytBoolean::Create(bValue);
}
KytValue* KytValueFactory::CreateUndefined() {
    // Undefined is one shared object. toBool compares against its address, so a separately built
    // one would count as true.
    return gpUndefinedValue;
}
