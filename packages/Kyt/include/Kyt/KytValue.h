// Script values: the common base with its packed header word, reference
// counting with the deferred-release queue, type tests, conversions, pooled
// numbers, the value list and the value factory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "types.h"
#include "Kyt/ZoString.h"

class KytNativeHash;
class KytString;
class KytLookup;
class KytInteger;
class KytRegister;
class KytFloat;
class KytBoolean;
class KytScriptFunctionBase;
class KytNativeFunction;
class KytCIH;
class KytArray;
class KytSound;
class KytScriptColour;
class KytObject;
class KytPrototype;
class KytDate;
class KytTextFormat;
class KytXmlNode;
class KytXml;
class KytXmlAttributes;
class KytLoadVars;
class KytValueVector;

enum KytVirtualFunctionTable_Indices {
    KytVFT_xxx = 0,
    KytVFT_StringValue = 1,
    KytVFT_Property = 2,
    KytVFT_None = 3,
    KytVFT_Register = 4,
    KytVFT_Boolean = 5,
    KytVFT_Float = 6,
    KytVFT_Integer = 7,
    KytVFT_Lookup = 8,
    KytVFT_NativeFunction = 9,
    KytVFT_UNUSED = 10,
    KytVFT_Extern = 11,
    KytVFT_CharacterShapeInst = 12,
    KytVFT_CharacterSpriteInst = 13,
    KytVFT_CharacterButtonInst = 14,
    KytVFT_CharacterTextInst = 15,
    KytVFT_CharacterStaticTextInst = 16,
    KytVFT_CharacterMorphInst = 17,
    KytVFT_CharacterAnimationInst = 18,
    KytVFT_CharacterLevelInst = 19,
    KytVFT_FrameStack = 20,
    KytVFT_Sound = 21,
    KytVFT_Array = 22,
    KytVFT_Math = 23,
    KytVFT_Key = 24,
    KytVFT_Global = 25,
    KytVFT_ScriptColour = 26,
    KytVFT_Object = 27,
    KytVFT_Prototype = 28,
    KytVFT_Date = 29,
    KytVFT_MovieClip = 30,
    KytVFT_Mouse = 31,
    KytVFT_XmlNode = 32,
    KytVFT_Xml = 33,
    KytVFT_XmlAttributes = 34,
    KytVFT_LoadVars = 35,
    KytVFT_TextFormat = 36,
    KytVFT_Extension = 37,
    KytVFT_GlobalExtension = 38,
    KytVFT_Stage = 39,
    KytVFT_RESERVED = 40,
    KytVFT_Error = 41,
    KytVFT_StringObject = 42,
    KytVFT_ScriptFunction1 = 43,
    KytVFT_ScriptFunction2 = 44,
    KytVFT_ScriptFunctionByteCodeBlock = 45,
    KytVFT_DisplayListHead = 46,
    KytVFT_NumVFTs = 47
};

// Block size of each value type's object; 0 for types never made or whose
// class is not part of the runtime yet.
extern const u32 KytValueSizesByVType[KytVFT_NumVFTs];

class KytValue {
  public:
    enum CIHOnlyE { CIH_ONLY };
    static constexpr u32 kMaxRefCount = 4095;
    static constexpr u32 kMaxGCRoot = 63;
    // Byte offset of the header word in every value's block: the collected
    // pool tells live values from free blocks by its top bit.
    static constexpr u32 kHeaderOffset = sizeof(void*);
    // A "__proto__" chain longer than this is taken to end there: scripts can
    // link prototypes into a loop.
    static constexpr int kMaxProtoChain = 256;

    explicit KytValue(KytVirtualFunctionTable_Indices eType);
    KytValue(KytVirtualFunctionTable_Indices eType, CIHOnlyE);
    KytValue(const KytValue&) = delete;
    KytValue& operator=(const KytValue&) = delete;

    // Slots of the table of virtual operations, in order.
    virtual void AddRef();
    virtual void Release();
    virtual void ForceDelete();
    virtual KytNativeHash* GetNativeHashVirtual();
    virtual bool ContainsNativeHashVirtual() const;
    virtual bool getHasClass() const;
    virtual void setHasClass(int bHasClass);
    virtual KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName);
    virtual bool objectMemberSet(KytValue* pContext, const ZoStringC* pName, KytValue* pValue);
    virtual void DeleteThis();
    virtual void PreDestroy();
    virtual void DestroyGCPointers();
    virtual bool IsGarbageCollected() const = 0;
    virtual void RegisterReferences();
    virtual ~KytValue();

    // The same counting without the virtual call, for the hot paths: the
    // types that count by their own rules (the undefined value, "extern"
    // and the holders) still go through their own.
    void AddRefInline() {
        if (HasOwnCounting()) {
            AddRef();
        } else if (mnReferenceCount < kMaxRefCount) {
            ++mnReferenceCount;
        } else {
            mnMaxRefCountHit = 1;
        }
    }
    void ReleaseInline() {
        if (HasOwnCounting() || mnReferenceCount <= 1)
            Release();
        else
            --mnReferenceCount;
    }

    // Header accessors.
    u32 getRefCount() const { return mnReferenceCount; }
    u32 getVtblIndex() const { return meValueType; }
    void setVtblIndex(u32 eType) { meValueType = eType; }
    bool getGCMark() const { return mbHasRegisterReferenceMark; }
    void setGCMark(bool bMark) { mbHasRegisterReferenceMark = bMark; }
    u32 getGCRoot() const { return mnGCRootCount; }
    void setGCRoot(u32 nCount) { mnGCRootCount = nCount & kMaxGCRoot; }
    void incGCRoot() {
        if (mnGCRootCount < kMaxGCRoot) ++mnGCRootCount;
    }
    void decGCRoot() {
        if (mnGCRootCount > 0) --mnGCRootCount;
    }
    bool getIsDefined() const { return mbIsDefined; }
    void setIsDefined(bool bDefined) { mbIsDefined = bDefined; }
    void SetReleaseAtEnd() { mbIsInDeferredVector = 1; }
    void ClearReleaseAtEnd() { mbIsInDeferredVector = 0; }
    bool getIsInDeferredVector() const { return mbIsInDeferredVector; }
    bool getMaxRefCountHit() const { return mnMaxRefCountHit; }
    bool getAllowsDelayedDeletion() const { return mbAllowsDelayedDeletion; }
    void setAllowsDelayedDeletion(bool bAllow) { mbAllowsDelayedDeletion = bAllow; }
    bool getIsAllocated() const { return mbIsAllocated; }

    // Type tests: true only for defined values unless said otherwise.
    bool isUndefined() const { return !mbIsDefined; }
    bool isNone() const { return meValueType == KytVFT_None; }
    bool isString() const {
        return mbIsDefined && (meValueType == KytVFT_StringValue || meValueType == KytVFT_StringObject);
    }
    bool isBoolean() const { return isDefinedType(KytVFT_Boolean); }
    bool isInteger() const { return isDefinedType(KytVFT_Integer); }
    bool isFloat() const { return isDefinedType(KytVFT_Float); }
    bool isRegister() const { return isDefinedType(KytVFT_Register); }
    bool isLookup() const { return isDefinedType(KytVFT_Lookup); }
    bool isNativeFunction() const { return isDefinedType(KytVFT_NativeFunction); }
    bool isScriptFunction() const {
        return mbIsDefined && meValueType >= KytVFT_ScriptFunction1 &&
               meValueType <= KytVFT_ScriptFunctionByteCodeBlock;
    }
    bool isExtern() const { return isDefinedType(KytVFT_Extern); }
    bool isArray() const { return isDefinedType(KytVFT_Array); }
    bool isSound() const { return isDefinedType(KytVFT_Sound); }
    bool isKey() const { return isDefinedType(KytVFT_Key); }
    bool isObject() const { return isDefinedType(KytVFT_Object); }
    bool isPrototype() const { return isDefinedType(KytVFT_Prototype); }
    bool isTextFormat() const { return isDefinedType(KytVFT_TextFormat); }
    bool isXmlNode() const { return meValueType == KytVFT_XmlNode; }
    bool isXml() const { return meValueType == KytVFT_Xml; }
    bool isXmlAttributes() const { return meValueType == KytVFT_XmlAttributes; }
    bool isCIH(bool bAllowUndefined = false) const {
        return (bAllowUndefined || mbIsDefined) && meValueType >= KytVFT_CharacterShapeInst &&
               meValueType <= KytVFT_CharacterLevelInst;
    }

    // Unchecked casts. Each is defined with its class.
    KytLookup* c_lookup();
    KytInteger* c_integer();
    KytRegister* c_register();
    KytFloat* c_float();
    KytBoolean* c_boolean();
    KytString* c_string();
    KytScriptFunctionBase* c_scriptfunction();
    KytNativeFunction* c_nativefunction();
    KytCIH* c_cih(bool bAllowUndefined = false);
    KytArray* c_array();
    KytSound* c_sound();
    KytScriptColour* c_scriptcolour();
    KytObject* c_object();
    KytPrototype* c_prototype();
    KytDate* c_date();
    KytTextFormat* c_textformat();
    KytXmlNode* c_xmlnode();
    KytXml* c_xml();
    KytXmlAttributes* c_xmlattributes();
    KytLoadVars* c_loadvars();

    // Conversions; every type has a defined result.
    s32 toInteger() const;
    float toFloat() const;
    bool toBool() const;
    void toString(ZoStringC& sOut) const;
    // Writes at most nSize - 1 bytes and always terminates (nSize > 0).
    void toString(char* pBuf, u32 nSize) const;

    // Member access and name lookup.
    KytValue* findChild(const ZoStringC* pName, KytValue* pContext);
    bool isMCInParentChain();
    ZoStringC urlEncode();
    ZoStringC urlEncodeCustomRender();
    bool CanCreateScriptObject() const;

    // While set, a collected value whose count reaches 0 is left to the collector.
    static bool sbSuspendRefcountDeletions;

  protected:
    bool isDefinedType(u32 eType) const { return mbIsDefined && meValueType == eType; }
    // The undefined value, "extern" and the holders.
    static constexpr u64 kOwnCountingTypes =
        (u64(1) << KytVFT_None) |
        (((u64(1) << (KytVFT_CharacterLevelInst + 1)) - 1) & ~((u64(1) << KytVFT_Extern) - 1)) |
        (u64(1) << KytVFT_DisplayListHead);
    static_assert(KytVFT_NumVFTs <= 64);
    bool HasOwnCounting() const { return (kOwnCountingTypes >> meValueType) & 1; }

    u32 meValueType : 7;
    u32 mnMaxRefCountHit : 1;
    u32 mnGCRootCount : 6;
    u32 mnReferenceCount : 12;
    u32 mbAllowsDelayedDeletion : 1;
    u32 mbIsDefined : 1;
    u32 mbDestroyedGC : 1;
    u32 mbIsInDeferredVector : 1;
    u32 mbHasRegisterReferenceMark : 1;
    u32 mbIsAllocated : 1;
};

// Values of the non-collected pool, freed by reference count alone.
class KytValueNoGC : public KytValue {
  public:
    using KytValue::KytValue;
    static void* operator new(std::size_t nSize) noexcept;
    static void operator delete(void* p, std::size_t nSize);
    bool IsGarbageCollected() const override { return false; }
};

// Values of the collected pool, which may form cycles.
class KytValueGC : public KytValue {
  public:
    explicit KytValueGC(KytVirtualFunctionTable_Indices eType);
    KytValueGC(KytVirtualFunctionTable_Indices eType, CIHOnlyE);
    static void* operator new(std::size_t nSize) noexcept;
    static void operator delete(void* p, std::size_t nSize);
    bool IsGarbageCollected() const override { return true; }
};

// The undefined value (also the script's null): permanent.
class KytNone : public KytValueNoGC {
  public:
    KytNone();
    void AddRef() override {}
    void Release() override {}
};

// The two booleans are permanent values outside every pool: making one
// allocates nothing and counting never frees it.
class KytBoolean : public KytValueNoGC {
  public:
    static KytBoolean* Create(bool bValue) { return bValue ? &sTrue : &sFalse; }
    static void ClearPool() {}
    bool GetBool() const { return mbValue; }
    void ForceDelete() override {}
    void DeleteThis() override {}

  private:
    explicit KytBoolean(bool bValue);
    static KytBoolean sTrue;
    static KytBoolean sFalse;
    bool mbValue;
};

class KytFloat : public KytValueNoGC {
  public:
    static KytFloat* Create(float fValue);
    static void ClearPool();
    float GetFloat() const { return mfValue; }
    void SetFloatInPlace(float fValue) { mfValue = fValue; }
    void ForceDelete() override;
    void DeleteThis() override;

    static KytFloat* spFirstFree;

  private:
    KytFloat() : KytValueNoGC(KytVFT_Float) {}
    template <class T> friend struct KytFreeList;
    union {
        float mfValue;
        KytFloat* mpNextFree;
    };
};

class KytInteger : public KytValueNoGC {
  public:
    static KytInteger* Create(int nValue);
    static void ClearPool();
    int GetInt() const { return mnValue; }
    // Only for a value no one but the value stack holds (a step's result
    // written over its operand).
    void SetIntInPlace(s32 nValue) { mnValue = nValue; }
    void ForceDelete() override;
    void DeleteThis() override;

    static KytInteger* spFirstFree;

  private:
    KytInteger() : KytValueNoGC(KytVFT_Integer) {}
    template <class T> friend struct KytFreeList;
    union {
        s32 mnValue;
        KytInteger* mpNextFree;
    };
};

// Index of a dictionary entry, made by the byte-code resolver.
class KytLookup : public KytValueNoGC {
  public:
    explicit KytLookup(s32 nIndex) : KytValueNoGC(KytVFT_Lookup), nLookup(nIndex) {}
    s32 nLookup;
};

// Register number, made by the byte-code resolver.
class KytRegister : public KytValueNoGC {
  public:
    explicit KytRegister(s32 nIndex) : KytValueNoGC(KytVFT_Register), nVal(nIndex) {}
    s32 nVal;
};

inline KytLookup* KytValue::c_lookup() {
    return static_cast<KytLookup*>(this);
}
inline KytInteger* KytValue::c_integer() {
    return static_cast<KytInteger*>(this);
}
inline KytRegister* KytValue::c_register() {
    return static_cast<KytRegister*>(this);
}
inline KytFloat* KytValue::c_float() {
    return static_cast<KytFloat*>(this);
}
inline KytBoolean* KytValue::c_boolean() {
    return static_cast<KytBoolean*>(this);
}

// A value-stack or register slot: a counted value, or an integer, float or
// boolean held in place. Numbers and booleans in slots are neither made nor
// counted; one becomes a value (boxed, the slot then holding it) only when
// something outside the interpreter's fast paths asks for it. Values are at
// least 8-byte aligned, so the low bit tells the two apart.
struct KytSlot {
    enum : u32 { kRef = 0, kInt = 1, kFloat = 3, kBool = 5 };
    u64 bits;

    u32 tag() const { return (bits & 1) ? u32(bits & 7) : u32(kRef); }
    bool isRef() const { return !(bits & 1); }
    bool isInt() const { return (bits & 7) == kInt; }
    bool isFloat() const { return (bits & 7) == kFloat; }
    bool isBool() const { return (bits & 7) == kBool; }
    KytValue* ref() const { return reinterpret_cast<KytValue*>(bits); }
    s32 i() const { return s32(u32(bits >> 32)); }
    float f() const {
        u32 u = u32(bits >> 32);
        float v;
        std::memcpy(&v, &u, sizeof v);
        return v;
    }
    bool b() const { return (bits >> 32) != 0; }

    static KytSlot Int(s32 n) { return KytSlot{(u64(u32(n)) << 32) | kInt}; }
    static KytSlot Float(float v) {
        u32 u;
        std::memcpy(&u, &v, sizeof u);
        return KytSlot{(u64(u) << 32) | kFloat};
    }
    static KytSlot Bool(bool v) { return KytSlot{(u64(v ? 1 : 0) << 32) | kBool}; }
    // Takes no reference: the caller counts it.
    static KytSlot Ref(KytValue* p) { return KytSlot{u64(reinterpret_cast<uintptr_t>(p))}; }

    // The slot form of a value, counted when it stays a value.
    static KytSlot Hold(KytValue* p);
    // Drops the slot's reference, if it holds one.
    void Drop() const {
        if (isRef() && bits) ref()->ReleaseInline();
    }
    // A copy of the slot, counted.
    KytSlot Copy() const {
        if (isRef() && bits) ref()->AddRefInline();
        return *this;
    }
    // The slot's value, boxing a number or boolean into the slot first.
    // Never null.
    KytValue* Value() { return isRef() ? ref() : Box(); }
    // Numeric views of a number or boolean held in place.
    float AsFloat() const { return isInt() ? float(i()) : isFloat() ? f() : (b() ? 1.0f : 0.0f); }
    s32 AsInt() const { return isInt() ? i() : AsIntOther(); }
    // The value's toInteger without boxing.
    s32 ToInteger() const { return isRef() ? ref()->toInteger() : AsInt(); }

  private:
    KytValue* Box();
    s32 AsIntOther() const;
};

// A bounded list of value pointers; the deferred-release queue is one.
class KytValueVector {
  public:
    static void* operator new(std::size_t nSize) noexcept;
    static void operator delete(void* p, std::size_t nSize);
    explicit KytValueVector(s32 nCapacity);
    ~KytValueVector();
    KytValueVector(const KytValueVector&) = delete;
    KytValueVector& operator=(const KytValueVector&) = delete;

    void PushValue(KytValue* pValue);
    s32 GetNumValues() const { return mCurrentNum; }
    KytValue* GetValue(s32 i) const { return mpValues[i]; }
    bool IsVectorFull() const { return mCurrentNum >= mCapacity; }
    // Frees the queued values whose count is 0; the others just leave.
    void ReleaseValues();

    s32 mCapacity;
    s32 mCurrentNum;
    KytValue** mpValues;
};

// What native methods return their results through.
class KytValueFactory {
  public:
    static KytValue* CreateString(const char* szText);
    static KytValue* CreateInteger(int nValue);
    static KytValue* CreateFloat(float fValue);
    static KytValue* CreateBoolean(bool bValue);
    static KytValue* CreateUndefined();
};

extern KytValue* gpUndefinedValue;
extern KytValue* gpExternValue;
extern KytValueVector* gpValuesToRelease;
