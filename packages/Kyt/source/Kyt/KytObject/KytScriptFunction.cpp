// Script functions: construction and copies, the activation frames made on
// first need, the register block and the set-up and clean-up of a call.
#include "Kyt/KytScriptFunction.h"

#include <new>

#include "Kyt/Kyt.h"
#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytGlobals.h"
#include "Kyt/KytStringPool.h"
#include "LLAssert.h"

// Holds what a script function needs to run: its scope, its locals and its window of registers. A
// call goes through SetupBeforeExecution, which puts the caller's frame aside in the state record,
// then SetArgument for the parameters, then the body, then CleanupAfterExecution, which puts the
// caller's frame back. Locals live in a frame that is made when first needed, and a nested
// function keeps its creator's frame as its scope. Registers are windows laid end to end in one
// static block. Both parts are shared static state, so calls have to finish in the reverse order
// of their start.
KytSlot* KytScriptFunctionBase::spRegBlockBase = nullptr;
s32 KytScriptFunctionBase::snRegisterBlockSize = 0;
// The current window runs from this pointer for snRegBlockCurrentFrameCount slots, and the next
// window starts right after it. It is null when there is no block.
KytSlot* KytScriptFunctionBase::spRegBlockCurrentFrameBase = nullptr;
s32 KytScriptFunctionBase::snRegBlockCurrentFrameCount = 0;
// The running function's frame, or null while it has needed none. The reference taken in
// EnsureFrameFor belongs to this pointer.
KytFrameStack* KytScriptFunctionBase::spFrameStack = nullptr;

namespace {

void Mark(KytValue* p) {
    // An already marked value is not entered again, which ends the recursion on cyclic references.
    if (!p || p->getGCMark()) return;
    p->setGCMark(true);
    p->RegisterReferences();
}

template <class T> void Drop(T*& p) {
    if (T* q = p) {
        // The pointer is nulled before Release, so anything the release sets off cannot reach the
        // value through it.
        p = nullptr;
        q->Release();
    }
}

bool IsDefinedHolder(KytValue* p) {
    return p && p->isCIH();
}

// Frees the registers from pFrom up to the current count.
void ClearRegisters(KytSlot* pBase, s32 nCount) {
    for (s32 i = 0; i < nCount; ++i) {
        // The slot holds undefined again before the old value is dropped, because the drop may
        // destroy an object and must not leave a dead value in a register.
        KytSlot old = pBase[i];
        pBase[i] = KytSlot::Ref(gpUndefinedValue);
        old.Drop();
    }
}

} // namespace

// ---- frames

KytFrameStack::KytFrameStack(s32 nHashSize, KytFrameStack* pParentScope)
    : KytValueWithHash(KytVFT_FrameStack, nHashSize), mpParentScope(pParentScope) {
    // The reference keeps an outer function's locals alive for its nested functions after the
    // outer call has returned.
    if (pParentScope) pParentScope->AddRef();
}

void KytFrameStack::DestroyGCPointers() {
    Drop(mpParentScope);
    KytValueWithHash::DestroyGCPointers();
}

void KytFrameStack::RegisterReferences() {
    Mark(mpParentScope);
    KytValueWithHash::RegisterReferences();
}

// ---- functions

KytScriptFunctionBase::KytScriptFunctionBase(KytVirtualFunctionTable_Indices eType,
                                             KytScriptFunctionBase* pCreatorFunction, KytCIH* pCurCIH,
                                             bool bNeedsPrototype)
    : KytObject(eType, kHashSize), mpCIH(pCurCIH), mpParentAnim(nullptr), mpCreatorScope(nullptr),
      mnFrameStackReserve(0) {
    if (pCreatorFunction) {
        // The creator may have had no locals yet, so its frame is forced into being first.
        // Otherwise the scope taken below would be null, and locals the creator sets later would
        // not be seen by the nested function.
        pCreatorFunction->CreatingNestedFunction();
        mpCreatorScope = spFrameStack;
        if (mpCreatorScope) mpCreatorScope->AddRef();
    }
    if (mpCIH) mpCIH->AddRef();
    // Has to follow the setting of mpCIH, which it reads to find the root animation.
    SetParentAnim();
    // Functions that can act as constructors get a fresh prototype, linked to the common object
    // prototype so that lookups can go on there. Byte code blocks pass false and get none.
    if (bNeedsPrototype) {
        auto* pPrototype = new KytPrototype(kHashSize);
        if (pPrototype) {
            pPrototype->mNativeHash.Set(&StringPool::GetString(SC___proto__), gpObjectPrototype);
            mNativeHash.Set(&StringPool::GetString(SC_prototype), pPrototype);
        }
    }
}

void KytScriptFunctionBase::SetParentAnim() {
    // A function with no usable clip is tied to the animation at level 0 instead.
    KytCIH* p = IsDefinedHolder(mpCIH) ? mpCIH->getRootAnimation() : _KytGetAnimationAtLevel(0);
    mpParentAnim = p;
    if (p) {
        p->AddRef();
        // Counts the functions that still depend on this animation; DestroyGCPointers takes the
        // count back. The test stops it at 65535 rather than letting it go past.
        if (p->nZombieCounter < 0xffff) ++p->nZombieCounter;
    }
}

void KytScriptFunctionBase::CopyFrom(KytScriptFunctionBase* pSource) {
    // Overwrites the scope without releasing an old one, so the target must have been built with a
    // null creator, as both Duplicate methods do.
    mpCreatorScope = pSource->mpCreatorScope;
    if (mpCreatorScope) mpCreatorScope->AddRef();
    KytNativeHash& h = pSource->mNativeHash;
    if (h.mp__proto__) mNativeHash.Set(&StringPool::GetString(SC___proto__), h.mp__proto__);
    // Replaces the prototype the constructor just made, so the copy and its source share one
    // prototype object. Other members of the source are not carried over.
    if (h.mpPrototype) mNativeHash.Set(&StringPool::GetString(SC_prototype), h.mpPrototype);
}

void KytScriptFunctionBase::DestroyGCPointers() {
    KytObject::DestroyGCPointers();
    Drop(mpCreatorScope);
    Drop(mpCIH);
    if (KytCIH* p = mpParentAnim) {
        mpParentAnim = nullptr;
        // The counter is lowered while our reference still holds the animation, since the Release
        // after it may be the last.
        if (p->nZombieCounter > 0) --p->nZombieCounter;
        p->Release();
    }
}

void KytScriptFunctionBase::RegisterReferences() {
    KytObject::RegisterReferences();
    Mark(mpCreatorScope);
    Mark(mpCIH);
    Mark(mpParentAnim);
}

void KytScriptFunctionBase::CreatingNestedFunction() {
    // Passes itself rather than the interpreter's current function, so a frame made now gets this
    // function's scope and reserve. It has to be the running function, as an existing frame is
    // taken as it is.
    EnsureFrameFor(this);
}

KytFrameStack* KytScriptFunctionBase::EnsureFrameFor(KytScriptFunctionBase* pFunction) {
    if (spFrameStack) return spFrameStack;
    s32 nReserve = kDefaultFrameReserve;
    KytFrameStack* pParent = nullptr;
    if (pFunction) {
        // The size the frame's hash had grown to in an earlier run is the better first guess; 0
        // means that no run has left one.
        if (pFunction->mnFrameStackReserve) nReserve = pFunction->mnFrameStackReserve;
        // The parent is the scope the function was created in, not the frame of its caller, so
        // free names resolve by where the function was written.
        pParent = pFunction->mpCreatorScope;
    }
    KytFrameStack* p = new KytFrameStack(nReserve, pParent);
    if (!p) return nullptr;
    // This reference is the static pointer's own and is given up in CleanupAfterExecution. Nested
    // functions add theirs, so a captured frame outlives the call.
    p->AddRef();
    spFrameStack = p;
    return p;
}

KytFrameStack* KytScriptFunctionBase::EnsureFrame() {
    return EnsureFrameFor(gKytActionInterpreter.mpCurrentFunction);
}

void KytScriptFunctionBase::SetLocal(const char* szName, KytValue* pValue) {
    KytFrameStack* f = EnsureFrame();
    if (!f) return;
    ZoStringC sName(szName ? szName : "");
    // A missing value is stored as undefined, so the name still exists in the frame.
    f->mNativeHash.Set(&sName, pValue ? pValue : gpUndefinedValue);
}

void KytScriptFunctionBase::SetupBeforeExecution(_KytScriptFunctionState* pState, KytValue*) {
    pState->mpFrameStack = spFrameStack;
    pState->mpRegBlockPreviousFrameBase = nullptr;
    // With null here a function that sets no locals and creates no nested functions costs no frame
    // at all. It also keeps the callee from writing into its caller's frame.
    spFrameStack = nullptr;
}

void KytScriptFunctionBase::CleanupAfterExecution(_KytScriptFunctionState* pState) {
    if (KytFrameStack* f = spFrameStack) {
        // Remembers the hash size for the next call: a frame that grew to 64 entries starts at 64
        // next time. The field has 16 bits, so 70000 is kept as 65535.
        s32 n = f->mNativeHash.mnTotalSize;
        mnFrameStackReserve = u16(n > 0xffff ? 0xffff : n);
        spFrameStack = nullptr;
        f->Release();
    }
    // Done even when this call made no frame, since the caller's was hidden either way.
    spFrameStack = pState->mpFrameStack;
}

void KytScriptFunctionBase::OpenRegisterFrame(_KytScriptFunctionState* pState) {
    pState->mpRegBlockPreviousFrameBase = spRegBlockCurrentFrameBase;
    // Steps past the caller's slots: with the base at slot 0 and 5 registers in use, the new
    // window starts at slot 5 with a count of 0. Without a block the base stays null.
    if (spRegBlockCurrentFrameBase) spRegBlockCurrentFrameBase += snRegBlockCurrentFrameCount;
    snRegBlockCurrentFrameCount = 0;
}

void KytScriptFunctionBase::CloseRegisterFrame(_KytScriptFunctionState* pState) {
    if (!spRegBlockCurrentFrameBase) return;
    // Frames close in the reverse of their opening.
    LL_ASSERT(pState->mpRegBlockPreviousFrameBase &&
              pState->mpRegBlockPreviousFrameBase <= spRegBlockCurrentFrameBase);
    // Must come before the two lines below, which overwrite the base and count that describe the
    // closing window.
    ClearRegisters(spRegBlockCurrentFrameBase, snRegBlockCurrentFrameCount);
    // The caller's count needs no saving, because opening moved the base by exactly that much:
    // base 5 minus previous base 0 gives back 5.
    snRegBlockCurrentFrameCount = s32(spRegBlockCurrentFrameBase - pState->mpRegBlockPreviousFrameBase);
    spRegBlockCurrentFrameBase = pState->mpRegBlockPreviousFrameBase;
}

// ---- static data

void KytScriptFunctionBase::InitializeStaticData(const KytInitParmsT& parms) {
    snRegisterBlockSize = parms.iRegArraySize > 0 ? parms.iRegArraySize : 0;
    // A failed allocation yields null here instead of throwing, and the next line then turns the
    // size to 0, so the rest runs as if no registers had been asked for.
    spRegBlockBase = snRegisterBlockSize ? new (std::nothrow) KytSlot[u32(snRegisterBlockSize)] : nullptr;
    if (!spRegBlockBase) snRegisterBlockSize = 0;
    // Filling the slots needs gpUndefinedValue to exist already, so this runs after the basic
    // values are made. A register read before it is written then gives undefined.
    for (s32 i = 0; i < snRegisterBlockSize; ++i)
        spRegBlockBase[i] = KytSlot::Ref(gpUndefinedValue);
    spRegBlockCurrentFrameBase = spRegBlockBase;
    snRegBlockCurrentFrameCount = 0;
    spFrameStack = nullptr;
}

void KytScriptFunctionBase::ShutdownStaticData() {
    // Every frame of registers was closed (and its values released) by the
    // execution that opened it.
    delete[] spRegBlockBase;
    spRegBlockBase = nullptr;
    // With a null base, opening a window moves nothing and closing one returns at once.
    spRegBlockCurrentFrameBase = nullptr;
    snRegisterBlockSize = 0;
    snRegBlockCurrentFrameCount = 0;
    spFrameStack = nullptr;
}

// Opens an empty window as OpenRegisterFrame does, but hands the old base to the caller instead of
// a state record. The caller gives it back to PopStaticData, innermost first.
void* KytScriptFunctionBase::PushStaticData() {
    KytSlot* pOld = spRegBlockCurrentFrameBase;
    if (spRegBlockCurrentFrameBase) spRegBlockCurrentFrameBase += snRegBlockCurrentFrameCount;
    snRegBlockCurrentFrameCount = 0;
    return pOld;
}

void KytScriptFunctionBase::PopStaticData(void* pSaved) {
    if (!spRegBlockCurrentFrameBase) return;
    KytSlot* pBase = static_cast<KytSlot*>(pSaved);
    LL_ASSERT(pBase && pBase <= spRegBlockCurrentFrameBase);
    ClearRegisters(spRegBlockCurrentFrameBase, snRegBlockCurrentFrameCount);
    // As in CloseRegisterFrame, the distance between the two bases is the count the outer window
    // had.
    snRegBlockCurrentFrameCount = s32(spRegBlockCurrentFrameBase - pBase);
    spRegBlockCurrentFrameBase = pBase;
}

void KytScriptFunctionBase::SetRegisterValue(int nRegister, KytValue* pValue) {
    SetRegisterSlot(nRegister, KytSlot::Hold(pValue ? pValue : gpUndefinedValue));
}

void KytScriptFunctionBase::RegisterPastBlock(KytSlot s) {
    // The value never reaches a register, so the reference in the slot is given up here before the
    // script is aborted.
    s.Drop();
    gKytActionInterpreter.Abort("register");
}

// ---- the three kinds

KytScriptFunction1::KytScriptFunction1(KytScriptFunctionBase* pCreatorFunction, KytFunctionRecord* pRecord,
                                       const KytInstruction* pBody, KytCIH* pCurCIH)
    : KytScriptFunctionBase(KytVFT_ScriptFunction1, pCreatorFunction, pCurCIH, true), mpFunction(pRecord),
      mpBody(pBody) {}

KytScriptFunctionBase* KytScriptFunction1::Duplicate(KytCIH* pCurCIH) {
    // The null creator keeps the constructor from taking the frame of whatever function is running
    // now; CopyFrom then supplies the source's own scope. Record and body are shared by pointer,
    // so they must outlive both functions.
    auto* p = new KytScriptFunction1(nullptr, mpFunction, mpBody, pCurCIH);
    if (p) p->CopyFrom(this);
    return p;
}

void KytScriptFunction1::SetArgument(KytValue* pValue, int nIndex) {
    // Arguments beyond the declared parameters are ignored here rather than stored under some
    // name.
    if (nIndex < 0 || nIndex >= mpFunction->nParams || !mpFunction->aszParams) return;
    SetLocal(mpFunction->aszParams[nIndex], pValue);
}

KytScriptFunction2::KytScriptFunction2(KytScriptFunctionBase* pCreatorFunction, KytFunctionRecord* pRecord,
                                       const KytInstruction* pBody, KytCIH* pCurCIH)
    : KytScriptFunctionBase(KytVFT_ScriptFunction2, pCreatorFunction, pCurCIH, true), mpFunction(pRecord),
      mpBody(pBody) {}

KytScriptFunctionBase* KytScriptFunction2::Duplicate(KytCIH* pCurCIH) {
    auto* p = new KytScriptFunction2(nullptr, mpFunction, mpBody, pCurCIH);
    if (p) p->CopyFrom(this);
    return p;
}

void KytScriptFunction2::SetupBeforeExecution(_KytScriptFunctionState* pState, KytValue* pContext) {
    KytScriptFunctionBase::SetupBeforeExecution(pState, pContext);
    // The window has to be open before the first SetRegisterValue, or the preloads would land in
    // the caller's registers.
    OpenRegisterFrame(pState);
    int nFlags = mpFunction->nFlags;
    // Preloads fill registers from 1 upward in the fixed order below, and a flag that is off takes
    // no number. With this, super and global requested they land in 1, 2 and 3, so reordering the
    // blocks would shift what the body reads.
    int r = 1;
    // A function without a clip looks names up on the undefined value, so findChild has an object
    // to be called on.
    KytValue* pHolder = mpCIH ? static_cast<KytValue*>(mpCIH) : gpUndefinedValue;
    if (nFlags & kPreloadThis) {
        const ZoStringC sThis("this");
        KytValue* v = pHolder->findChild(&sThis, nullptr);
        SetRegisterValue(r++, v ? v : gpUndefinedValue);
    }
    // Takes its number even with undefined in it, so that the preloads after it keep theirs.
    if (nFlags & kPreloadArguments) SetRegisterValue(r++, gpUndefinedValue);
    if (nFlags & kPreloadSuper) {
        const ZoStringC sSuper("super");
        KytValue* v = pContext ? pContext->findChild(&sSuper, nullptr) : nullptr;
        // The call's own context decides what super is; the function's clip is asked when the
        // context has none or an undefined one.
        if (!v || !v->getIsDefined()) v = pHolder->findChild(&sSuper, nullptr);
        SetRegisterValue(r++, v ? v : gpUndefinedValue);
    }
    if (nFlags & kPreloadRoot) {
        const ZoStringC sRoot("_root");
        KytValue* v = pHolder->findChild(&sRoot, nullptr);
        SetRegisterValue(r++, v ? v : gpUndefinedValue);
    }
    if (nFlags & kPreloadParent) {
        const ZoStringC sParent("_parent");
        KytValue* v = pHolder->findChild(&sParent, nullptr);
        SetRegisterValue(r++, v ? v : gpUndefinedValue);
    }
    if (nFlags & kPreloadGlobal) SetRegisterValue(r++, gpGlobalGlobalObject);
}

void KytScriptFunction2::SetArgument(KytValue* pValue, int nIndex) {
    if (nIndex < 0 || nIndex >= mpFunction->nParams || !mpFunction->aParams) return;
    const KytRegisterParam& p = mpFunction->aParams[nIndex];
    // Register 0 means the parameter lives in the frame under its name; other numbers go straight
    // to a register. A number too large for an int is passed on as -1 instead of being converted.
    if (p.nRegister == 0)
        SetLocal(p.szParamName, pValue);
    else
        SetRegisterValue(p.nRegister > 0x7fffffffu ? -1 : int(p.nRegister), pValue);
}

void KytScriptFunction2::CleanupAfterExecution(_KytScriptFunctionState* pState) {
    // The two steps restore from separate fields of the state, the frame here and the register
    // base in the next call.
    KytScriptFunctionBase::CleanupAfterExecution(pState);
    CloseRegisterFrame(pState);
}

KytScriptFunctionByteCodeBlock::KytScriptFunctionByteCodeBlock(const KytInstruction* pByteCode, int nSize,
                                                               const KytConstantPool& constantPool,
                                                               const char* szName, KytCIH* pCurCIH,
                                                               KytScriptFunctionBase* pCreatorFunction)
    : KytScriptFunctionBase(KytVFT_ScriptFunctionByteCodeBlock, pCreatorFunction, pCurCIH, false),
      mpByteCodeBase(pByteCode), mnByteCodeSize(nSize), mpName(szName), mConstantPool(constantPool) {}
