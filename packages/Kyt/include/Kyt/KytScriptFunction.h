// Script function values, the activation frames that hold a call's locals
// and the register block every DefineFunction2 call takes its registers from.
#pragma once

#include "Kyt/KytActionCode.h"
#include "Kyt/KytObject.h"

class KytCIH;
struct KytInitParmsT;

// A call's local variables; mpParentScope is the enclosing scope.
class KytFrameStack : public KytValueWithHash {
  public:
    KytFrameStack(s32 nHashSize, KytFrameStack* pParentScope);
    void DestroyGCPointers() override;
    void RegisterReferences() override;

    KytFrameStack* mpParentScope;
};

// What SetupBeforeExecution saves for CleanupAfterExecution.
struct _KytScriptFunctionState {
    KytFrameStack* mpFrameStack;
    KytSlot* mpRegBlockPreviousFrameBase;
};

class KytScriptFunctionBase : public KytObject {
  public:
    static constexpr s32 kHashSize = 8;
    static constexpr s32 kDefaultFrameReserve = 4;

    KytScriptFunctionBase(KytVirtualFunctionTable_Indices eType, KytScriptFunctionBase* pCreatorFunction,
                          KytCIH* pCurCIH, bool bNeedsPrototype);

    void PreDestroy() override {}
    void DestroyGCPointers() override;
    void RegisterReferences() override;

    virtual KytScriptFunctionBase* Duplicate(KytCIH* pCurCIH) = 0;
    virtual const char* GetName() = 0;
    virtual int GetNumArguments() = 0;
    // The body: the instruction after the definition, GetByteCodeSize bytes.
    virtual const KytInstruction* GetByteCodeBase() = 0;
    virtual int GetByteCodeSize() = 0;
    virtual KytConstantPool* GetConstantPool() = 0;
    virtual void SetupBeforeExecution(_KytScriptFunctionState* pState, KytValue* pContext);
    virtual void SetArgument(KytValue* pValue, int nIndex) = 0;
    // The same from a value-stack slot, which a register takes as it is.
    virtual void SetArgumentSlot(KytSlot* pSlot, int nIndex) { SetArgument(pSlot->Value(), nIndex); }
    virtual void CleanupAfterExecution(_KytScriptFunctionState* pState);
    virtual void CreatingNestedFunction();

    // The register block and frame machinery shared by every call.
    static void InitializeStaticData(const KytInitParmsT& parms);
    static void ShutdownStaticData();
    // Saved around every execution entered from outside the interpreter.
    static void* PushStaticData();
    static void PopStaticData(void* pSaved);
    // The register's slot, null past the block.
    static KytSlot* RegisterSlot(int nRegister) {
        if (!spRegBlockCurrentFrameBase || nRegister < 0 ||
            nRegister >= snRegisterBlockSize - s32(spRegBlockCurrentFrameBase - spRegBlockBase))
            return nullptr;
        return spRegBlockCurrentFrameBase + nRegister;
    }
    // The register as a value (a number or boolean boxed in its slot).
    static KytValue* GetRegisterValue(int nRegister) {
        KytSlot* s = RegisterSlot(nRegister);
        KytValue* p = s ? s->Value() : nullptr;
        return p ? p : gpUndefinedValue;
    }
    // A register past the block stops the running execution as a full
    // stack does.
    static void SetRegisterValue(int nRegister, KytValue* pValue);
    // The same with a slot whose reference (if any) the register takes over.
    static void SetRegisterSlot(int nRegister, KytSlot s) {
        KytSlot* r = RegisterSlot(nRegister);
        if (!r) {
            RegisterPastBlock(s);
            return;
        }
        if (nRegister + 1 > snRegBlockCurrentFrameCount) snRegBlockCurrentFrameCount = nRegister + 1;
        KytSlot old = *r;
        *r = s;
        old.Drop();
    }
    // The current activation frame, made when the running function has none.
    static KytFrameStack* EnsureFrame();
    // The same for a given function (its reserve and creator scope).
    static KytFrameStack* EnsureFrameFor(KytScriptFunctionBase* pFunction);

    static KytSlot* spRegBlockBase;
    static s32 snRegisterBlockSize;
    static KytSlot* spRegBlockCurrentFrameBase;
    static s32 snRegBlockCurrentFrameCount;
    static KytFrameStack* spFrameStack;

    KytCIH* mpCIH;
    // The root animation holder of mpCIH.
    KytCIH* mpParentAnim;
    KytFrameStack* mpCreatorScope;
    u16 mnFrameStackReserve;

  protected:
    static void RegisterPastBlock(KytSlot s);
    // Binds a copy to another holder: the creator scope and class links are shared.
    void CopyFrom(KytScriptFunctionBase* pSource);
    void SetParentAnim();
    // Sets a named local in the current frame.
    static void SetLocal(const char* szName, KytValue* pValue);
    // Opens the frame of registers of a DefineFunction2 call and closes it.
    static void OpenRegisterFrame(_KytScriptFunctionState* pState);
    static void CloseRegisterFrame(_KytScriptFunctionState* pState);
};

class KytScriptFunction1 : public KytScriptFunctionBase {
  public:
    KytScriptFunction1(KytScriptFunctionBase* pCreatorFunction, KytFunctionRecord* pRecord,
                       const KytInstruction* pBody, KytCIH* pCurCIH);

    KytScriptFunctionBase* Duplicate(KytCIH* pCurCIH) override;
    const char* GetName() override { return mpFunction->szName; }
    int GetNumArguments() override { return mpFunction->nParams; }
    const KytInstruction* GetByteCodeBase() override { return mpBody; }
    int GetByteCodeSize() override { return int(mpFunction->nCodeSize); }
    KytConstantPool* GetConstantPool() override { return &mpFunction->constantPool; }
    void SetArgument(KytValue* pValue, int nIndex) override;

    KytFunctionRecord* mpFunction;
    const KytInstruction* mpBody;
};

class KytScriptFunction2 final : public KytScriptFunctionBase {
  public:
    // Preload flags.
    enum {
        kPreloadThis = 0x001,
        kPreloadArguments = 0x004,
        kPreloadSuper = 0x010,
        kPreloadRoot = 0x040,
        kPreloadParent = 0x080,
        kPreloadGlobal = 0x100
    };

    KytScriptFunction2(KytScriptFunctionBase* pCreatorFunction, KytFunctionRecord* pRecord,
                       const KytInstruction* pBody, KytCIH* pCurCIH);

    KytScriptFunctionBase* Duplicate(KytCIH* pCurCIH) override;
    const char* GetName() override { return mpFunction->szName; }
    int GetNumArguments() override { return mpFunction->nParams; }
    const KytInstruction* GetByteCodeBase() override { return mpBody; }
    int GetByteCodeSize() override { return int(mpFunction->nCodeSize); }
    KytConstantPool* GetConstantPool() override { return &mpFunction->constantPool; }
    void SetupBeforeExecution(_KytScriptFunctionState* pState, KytValue* pContext) override;
    void SetArgument(KytValue* pValue, int nIndex) override;
    void SetArgumentSlot(KytSlot* pSlot, int nIndex) override {
        if (nIndex < 0 || nIndex >= mpFunction->nParams || !mpFunction->aParams) return;
        const KytRegisterParam& p = mpFunction->aParams[nIndex];
        if (p.nRegister == 0)
            SetLocal(p.szParamName, pSlot->Value());
        else
            SetRegisterSlot(p.nRegister > 0x7fffffffu ? -1 : int(p.nRegister), pSlot->Copy());
    }
    void CleanupAfterExecution(_KytScriptFunctionState* pState) override;

    KytFunctionRecord* mpFunction;
    const KytInstruction* mpBody;
};

// A bare block of byte code made callable (clip event actions).
class KytScriptFunctionByteCodeBlock : public KytScriptFunctionBase {
  public:
    KytScriptFunctionByteCodeBlock(const KytInstruction* pByteCode, int nSize,
                                   const KytConstantPool& constantPool, const char* szName, KytCIH* pCurCIH,
                                   KytScriptFunctionBase* pCreatorFunction);

    KytScriptFunctionBase* Duplicate(KytCIH*) override { return nullptr; }
    const char* GetName() override { return mpName; }
    int GetNumArguments() override { return 0; }
    const KytInstruction* GetByteCodeBase() override { return mpByteCodeBase; }
    int GetByteCodeSize() override { return mnByteCodeSize; }
    KytConstantPool* GetConstantPool() override { return &mConstantPool; }
    void SetArgument(KytValue*, int) override {}

    const KytInstruction* mpByteCodeBase;
    int mnByteCodeSize;
    const char* mpName;
    KytConstantPool mConstantPool;
};

inline KytScriptFunctionBase* KytValue::c_scriptfunction() {
    return static_cast<KytScriptFunctionBase*>(this);
}
