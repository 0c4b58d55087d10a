// Calls of script and native functions, method calls, object creation and
// classes, function definitions, clip duplication and removal, dragging,
// and Try, catch, finally and Throw.
#include <cmath>
#include <cstring>

#include "KytActionPrivate.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytArray.h"
#include "Kyt/KytCharacterInst.h"
#include "Kyt/KytDate.h"
#include "Kyt/KytError.h"
#include "Kyt/KytLoadVars.h"
#include "Kyt/KytScriptColour.h"
#include "Kyt/KytSound.h"
#include "Kyt/KytXml.h"
#include "Kyt/KytGlobals.h"
#include "Kyt/KytScriptFunction.h"
#include "Kyt/KytStringPool.h"
#include "Kyt/KytTextFormat.h"

using namespace kytaction;

namespace {

// Carries out the instructions that call functions and methods, create objects, define classes,
// copy and drag clips, and handle exceptions. Handlers read operands from the shared stack, top
// first, and pop them once what is still needed is held by a reference or copied. A plain call
// tries enterCall, which points the running loop at the function's body and leaves the rest to
// leaveCall; otherwise callFunction runs the call to its end. Both paths save and restore the
// constant pool, the current function and the this stack. A pending mpThrownValue or mbAbort makes
// a call drop its result.
KytValue* ProtoOf(KytValue* p) {
    KytNativeHash* h = p ? HashOf(p) : nullptr;
    return h ? h->mp__proto__ : nullptr;
}

// Whether a "__proto__" link of p's chain is the target.
bool ChainReaches(KytValue* p, KytValue* pTarget) {
    // The walk starts at p's own link, so p itself is not compared. The step limit ends it even
    // when the links form a loop.
    KytValue* q = ProtoOf(p);
    for (int n = 0; q && n < KytValue::kMaxProtoChain; ++n, q = ProtoOf(q))
        if (q == pTarget) return true;
    return false;
}

// Names the kinds for which isObjectOfType may ask DoesImplementObject instead of walking the
// "__proto__" links. An undefined value of a listed kind is refused.
bool IsObjectClass(const KytValue* v) {
    switch (v->getVtblIndex()) {
    case KytVFT_Object:
    case KytVFT_Array:
    case KytVFT_Error:
    case KytVFT_StringObject:
    case KytVFT_MovieClip:
    case KytVFT_ScriptFunction1:
    case KytVFT_ScriptFunction2:
    case KytVFT_ScriptFunctionByteCodeBlock:
    case KytVFT_NativeFunction:
        return v->getIsDefined();
    default:
        return false;
    }
}

// The "prototype" of a value with a member hash, made when it has none.
KytValue* EnsurePrototype(KytValue* v, KytValue* pConstructor) {
    KytNativeHash* h = HashOf(v);
    if (!h) return nullptr;
    // An existing prototype is returned as it is; pConstructor matters only when a new one is
    // made. The caller gets no reference of its own in either case.
    if (h->mpPrototype) return h->mpPrototype;
    auto* p = new KytPrototype(8);
    if (!p) return nullptr;
    if (pConstructor) {
        // The prototype keeps this pointer, so it needs a reference. Extends passes null and fills
        // the field in later itself.
        pConstructor->AddRef();
        p->mp__constructor__ = pConstructor;
    }
    h->Set(&StringPool::GetString(SC_prototype), p);
    return p;
}

// The argument count of a call (element i below the top), limited to the
// values present.
s32 Count(I* p, s32 i, s32 nOperands) {
    // nOperands is the number of values on top that are not arguments, the count included. With 5
    // values present, 2 operands and a stated count of 9, the result is 3; a negative count gives
    // 0.
    s32 n = p->slotAt(i).ToInteger();
    s32 nMax = Avail(p) - nOperands;
    if (nMax < 0) nMax = 0;
    return n < 0 ? 0 : (n > nMax ? nMax : n);
}

} // namespace

// ---- calling

void KytActionInterpreter::callFunction(KytValue* pContext, KytValue* pFuncDef, int nStackParams) {
    // Takes the top nStackParams values as arguments, argument 0 on top, and puts the result in
    // their place. After a throw or an abort the stack is cut back to nBase instead, so a caller
    // cannot count on finding a result.
    if (nStackParams < 0) nStackParams = 0;
    if (nStackParams > stack.m_nElements) nStackParams = stack.m_nElements;
    // The stack height below the arguments: with 5 values and 2 arguments it is 3, and the result
    // goes to index 3.
    s32 nBase = stack.m_nElements - nStackParams;
    if (!pFuncDef) pFuncDef = gpUndefinedValue;
    auto DropArgs = [&]() {
        while (stack.m_nElements > nBase)
            stackPop();
    };
    if (pFuncDef->isNativeFunction()) {
        // A native function may run script that switches the pool, so it is put back afterwards.
        KytConstantPool saved = constantPool;
        // The arguments are still on the stack here; the function receives only their count and
        // reads them itself.
        KytValue* r = pFuncDef->c_nativefunction()->pFunc(pContext, nStackParams);
        if (!r) r = gpUndefinedValue;
        // Held before the arguments go, because the result may be one of them and popping could
        // free it.
        r->AddRef();
        if (stack.m_nElements >= nBase) DropArgs();
        stackPush(r);
        r->Release();
        constantPool = saved;
    } else if (pFuncDef->isScriptFunction()) {
        KytScriptFunctionBase* f = pFuncDef->c_scriptfunction();
        // The kind every compiled function is, called without its table of
        // virtual operations.
        KytScriptFunction2* f2 =
            f->getVtblIndex() == KytVFT_ScriptFunction2 ? static_cast<KytScriptFunction2*>(f) : nullptr;
        KytConstantPool savedPool = constantPool;
        KytScriptFunctionBase* pSavedFunction = mpCurrentFunction;
        mpCurrentFunction = f;
        // The body's constants belong to the pool that was current when DefineFunction made the
        // function, not to the caller's pool.
        constantPool = f2 ? f2->mpFunction->constantPool : *f->GetConstantPool();
        KytCIH* pOwner = f->mpCIH;
        // The body needs a living clip to run in. A level clip also counts as gone when its
        // mbIsZombie is 0 or 2.
        bool bDead = !pOwner || pOwner->isUndefined() ||
                     (pOwner->getVtblIndex() == KytVFT_CharacterLevelInst &&
                      (pOwner->mbIsZombie == 0 || pOwner->mbIsZombie == 2));
        if (bDead) {
            DropArgs();
            stackPush(gpUndefinedValue);
            if (pOwner) {
                // The function lets go of its dead clip, with the field cleared before the
                // release. Later calls find null and take this branch at once.
                f->mpCIH = nullptr;
                pOwner->Release();
            }
        } else {
            pushValuePtr(thisStack, pContext, "this");
            // When pushing "this" aborts, the body, its setup and popValuePtr are all skipped and
            // no result is pushed.
            if (mbAbort) {
                DropArgs();
            } else {
                // The body may overwrite or delete the variable that held this function, so it is
                // kept alive until the cleanup is done.
                f->AddRefInline();
                // Filled by the setup and handed back to the cleanup, so the two calls must stay
                // paired around the body.
                _KytScriptFunctionState state;
                if (f2)
                    f2->SetupBeforeExecution(&state, pContext);
                else
                    f->SetupBeforeExecution(&state, pContext);
                // The declared count rules, not the passed one. With 3 declared and 2 passed,
                // parameter 0 takes the top value, parameter 1 the one below and parameter 2
                // becomes undefined. Surplus arguments are simply dropped.
                int nDeclared = f2 ? f2->mpFunction->nParams : f->GetNumArguments();
                for (int i = 0; i < nDeclared; ++i) {
                    if (i >= nStackParams)
                        f->SetArgument(gpUndefinedValue, i);
                    else if (f2)
                        f2->SetArgumentSlot(&stack.m_aElements[stack.m_nElements - 1 - i], i);
                    else
                        f->SetArgumentSlot(&stack.m_aElements[stack.m_nElements - 1 - i], i);
                }
                // The arguments go before the body runs, so that what it leaves starts at nBase.
                DropArgs();
                KytCharacterInst* pParent = f->mpParentAnim ? f->mpParentAnim->pData : nullptr;
                if (f2)
                    runStream(f2->mpBody, pOwner, int(f2->mpFunction->nCodeSize), pParent);
                else
                    runStream(f->GetByteCodeBase(), pOwner, f->GetByteCodeSize(), pParent);
                if (f2)
                    f2->CleanupAfterExecution(&state);
                else
                    f->CleanupAfterExecution(&state);
                f->ReleaseInline();
                popValuePtr(thisStack);
            }
        }
        // Restored on the dead-clip and aborted paths as well, since both fields were switched
        // before those tests.
        mpCurrentFunction = pSavedFunction;
        constantPool = savedPool;
    } else {
        DropArgs();
        stackPush(gpUndefinedValue);
    }
    // A result left by a call that threw or aborted must not be taken for a real one.
    if (mpThrownValue || mbAbort)
        while (stack.m_nElements > nBase)
            stackPop();
}

// The path of callFunction for a compiled function whose holder lives, up to
// its body's first instruction, with runStream's opening for the body: the
// same steps in the same order, the rest waiting in a frame for leaveCall.
bool KytActionInterpreter::enterCall(LocalContextT* l, KytValue* pContext, KytValue* pFuncDef,
                                     int nStackParams) {
    // Each refusal comes before the first change of state, so after false the caller can still use
    // callFunction with the arguments in place. Natives, other function kinds and calls beyond the
    // frame capacity are refused here.
    if (mnCallFrames >= mnCallFrameCapacity || !pFuncDef->isScriptFunction()) return false;
    KytScriptFunctionBase* f = pFuncDef->c_scriptfunction();
    if (f->getVtblIndex() != KytVFT_ScriptFunction2) return false;
    auto* f2 = static_cast<KytScriptFunction2*>(f);
    KytCIH* pOwner = f->mpCIH;
    // Dead holders go to callFunction, which also releases the function's link to them.
    if (!pOwner || pOwner->isUndefined() ||
        (pOwner->getVtblIndex() == KytVFT_CharacterLevelInst &&
         (pOwner->mbIsZombie == 0 || pOwner->mbIsZombie == 2)))
        return false;
    // A full "this" stack aborts, and a body runStream would refuse, the
    // long way.
    if (!f2->mpBody || int(f2->mpFunction->nCodeSize) < 0 || thisStack.m_nElements >= thisStack.m_nSize)
        return false;
    if (nStackParams < 0) nStackParams = 0;
    if (nStackParams > stack.m_nElements) nStackParams = stack.m_nElements;
    CallFrame& fr = mpCallFrames[mnCallFrames++];
    // The whole local context is copied, because l is overwritten for the body and leaveCall has
    // to bring the caller's back.
    fr.local = *l;
    fr.savedPool = constantPool;
    fr.pSavedFunction = mpCurrentFunction;
    fr.pFunction = f2;
    fr.pFuncDef = pFuncDef;
    fr.pThis = pContext;
    fr.nBase = stack.m_nElements - nStackParams;
    fr.nSavedBase = mnStackFrameBase;
    // Switched only after the caller's values are saved in the frame.
    mpCurrentFunction = f;
    constantPool = f2->mpFunction->constantPool;
    // The frame holds the caller's references to this and the function
    // (released by leaveCall, last), so the this stack's entry and the
    // running function take none of their own.
    thisStack.m_aElements[thisStack.m_nElements++] = pContext;
    // The state lives in the frame rather than in a local variable, because the body runs after
    // this method has returned.
    f2->SetupBeforeExecution(&fr.state, pContext);
    const int nDeclared = f2->mpFunction->nParams;
    for (int i = 0; i < nDeclared; ++i) {
        if (i >= nStackParams)
            f->SetArgument(gpUndefinedValue, i);
        else
            f2->SetArgumentSlot(&stack.m_aElements[stack.m_nElements - 1 - i], i);
    }
    // Must come before mnStackFrameBase is set below, so that the body's base does not count the
    // arguments.
    while (stack.m_nElements > fr.nBase)
        stackPop();
    // From here l describes the body: the loop goes on at its first instruction when the handler
    // returns.
    l->pInstruction = f2->mpBody;
    l->pCurrent = nullptr;
    // The body runs in the clip that holds the function, not in the caller's, and inherits none of
    // the caller's "with" scope.
    l->pCurrentContext = pOwner;
    l->pCurWith = nullptr;
    l->pRemoveWithAt = nullptr;
    l->pSuper = nullptr;
    l->bEncounteredReturn = 0;
    l->pParentCharacter = f->mpParentAnim ? f->mpParentAnim->pData : nullptr;
    // The range of the body: the offset of its first instruction and its length in bytes.
    l->nStreamStart = f2->mpBody->nOffset;
    l->nStreamBytes = f2->mpFunction->nCodeSize;
    mnStackFrameBase = stack.m_nElements;
    // Handlers return nothing, so this flag records that l now belongs to a new body.
    mbEnteredCall = true;
    return true;
}

// runStream's close for a body, then callFunction's and the call opcode's.
void KytActionInterpreter::leaveCall(LocalContextT* l) {
    // A "with" object still open when the body ends would otherwise keep its reference.
    if (l->pCurWith) l->pCurWith->Release();
    // At most one value stays above the body's base. With a base of 3 and 6 values, two are popped
    // and the one at index 3 remains as the result.
    while (stack.m_nElements > mnStackFrameBase + 1)
        stackPop();
    // Popped last: a call that the releases below may enter goes above it.
    CallFrame& fr = mpCallFrames[mnCallFrames - 1];
    mnStackFrameBase = fr.nSavedBase;
    // Waiting values are released only when the operand stack is empty or holds just the undefined
    // value.
    if (gpValuesToRelease && gpValuesToRelease->GetNumValues() > 0 &&
        (stack.m_nElements == 0 || (stack.m_nElements == 1 && stackAt(0) == gpUndefinedValue)))
        gpValuesToRelease->ReleaseValues();
    // Uses the frame's state and function, so it must run before the references below are
    // released.
    fr.pFunction->CleanupAfterExecution(&fr.state);
    // A bare decrement, because enterCall stored the pointer without a reference; popping it in
    // the usual way would not match.
    --thisStack.m_nElements;
    mpCurrentFunction = fr.pSavedFunction;
    constantPool = fr.savedPool;
    // The same rule as at the end of callFunction: no result survives a throw or an abort.
    if (mpThrownValue || mbAbort)
        while (stack.m_nElements > fr.nBase)
            stackPop();
    // These are the references that CallFunction took before enterCall accepted the call.
    if (fr.pThis) fr.pThis->ReleaseInline();
    fr.pFuncDef->ReleaseInline();
    *l = fr.local;
    // The slot may be reused only from here on, since the saved context has just been read from
    // it.
    --mnCallFrames;
}

namespace {

// Functions called by a simple name from a holder, kept per name. With no
// function frame to search, the lookup's answer for such a name (not one of
// the special names or the holders' built-in members) depends only on the
// holder's member table and what the member tables hold, so a kept answer
// stands while KytNativeHash::snEpoch has not moved.
constexpr u32 kFoundNameMax = 23;
// One kept lookup. It holds no reference to the function or the member table, so pFunction must
// not be used before nEpoch and pHash have been compared with the current ones.
struct FoundFunction {
    u64 nEpoch;
    KytNativeHash* pHash; // the holder's member table
    KytValue* pFunction;
    u32 nSize;
    // Filled without a terminator; nSize says how many bytes count.
    char szName[kFoundNameMax + 1];
};
// One entry per slot: two names that fall on the same slot replace each other, which costs only a
// new lookup. An unused entry has a null pHash and matches nothing, because FoundEntry requires a
// member table.
FoundFunction s_aFound[64];

// The entry a name would be kept in from the running clip, or null when
// its answer cannot be kept.
FoundFunction* FoundEntry(I* p, KytCIH* pContext, const ZoStringC& sName, KytNativeHash** ppHash) {
    const u32 n = sName.Size();
    // Names of 1 to 23 bytes fit an entry, and only a clip can be the holder.
    if (n == 0 || n > kFoundNameMax || !pContext || !pContext->isCIH()) return nullptr;
    // With a frame or a creator scope the name may be found there first, so an answer taken from
    // the clip alone could be the wrong function.
    if (p->mpCurrentFunction && (KytScriptFunctionBase::spFrameStack || p->mpCurrentFunction->mpCreatorScope))
        return nullptr;
    *ppHash = pContext->getNativeHash();
    // The mask 63 goes with the table's 64 entries; the two must change together.
    return *ppHash ? &s_aFound[sName.UpdateHashValue() & 63] : nullptr;
}

// The function kept for a name from the running clip, or null.
KytValue* KeptFunction(I* p, KytCIH* pContext, const ZoStringC& sName) {
    // The cheap tests come first and the bytes last. The slot is chosen by hash, so another name
    // can sit in it and the full comparison is needed. The function returned carries no reference.
    KytNativeHash* h = nullptr;
    const FoundFunction* e = FoundEntry(p, pContext, sName, &h);
    if (!e || e->nEpoch != KytNativeHash::snEpoch || e->pHash != h || e->nSize != sName.Size())
        return nullptr;
    const char* s = sName.c_str();
    for (u32 k = 0; k < e->nSize; ++k)
        if (e->szName[k] != s[k]) return nullptr;
    return e->pFunction;
}

// The function a simple name stands for in the running clip, kept when it
// can be.
KytValue* FindFunction(I* p, KytCIH* pContext, const ZoStringC& sName) {
    const u32 n = sName.Size();
    KytNativeHash* h = nullptr;
    FoundFunction* e = FoundEntry(p, pContext, sName, &h);
    // Read before the lookup and compared after it: if the lookup itself changed a member table,
    // the answer may already be old and is not kept.
    const u64 nEpoch = KytNativeHash::snEpoch;
    KytValue* f = p->getVariable(pContext, nullptr, &sName, 1, 1, 0);
    // Only functions are kept, so a name that is undefined now is looked up again next time.
    // Built-in and special names are left out because the epoch does not cover them.
    if (e && nEpoch == KytNativeHash::snEpoch && (f->isScriptFunction() || f->isNativeFunction()) &&
        !KytCharacterInst::IsBuiltInName(&sName) && !ObjectIndex::in_word_set(sName.c_str(), n)) {
        e->nEpoch = nEpoch;
        e->pHash = h;
        e->pFunction = f;
        e->nSize = n;
        // FoundEntry has already limited n to 23, so the copy fits.
        std::memcpy(e->szName, sName.c_str(), n);
    }
    return f;
}

// The callee may be a function, a path to one, or an array whose element 0 is either. With a path,
// the context in which it was found becomes "this"; otherwise the running clip does.
void CallFunction(I* p, L* l, KytValue* a, s32 n) {
    KytValue* pContext = nullptr;
    KytValue* f = a;
    if (f->isArray()) f = f->c_array()->get(0);
    if (f->isString()) {
        // A reference into a value on the stack, so the lookups must finish before PopN.
        const ZoStringC& sPath = f->c_string()->str;
        // A kept name was a simple one.
        KytValue* pKept = l->pCurWith ? nullptr : KeptFunction(p, l->pCurrentContext, sPath);
        if (pKept) {
            pContext = l->pCurrentContext;
            f = pKept;
        } else if (!l->pCurWith && IsSimpleName(&sPath) && sPath.Size() < I::kMaxNameSize) {
            // getContext's answer for a simple name: the running clip.
            pContext = l->pCurrentContext;
            f = FindFunction(p, l->pCurrentContext, sPath);
        } else {
            // A path is split into the object it leads to and the last name. If there is no such
            // object, the callee is undefined and the call's result is undefined too.
            ZoStringC sName;
            p->getContext(l->pCurrentContext, l->pCurWith, &sPath, &pContext, sName);
            f = pContext ? p->getVariable(pContext, l->pCurWith, &sName, 1, 1, 0) : gpUndefinedValue;
        }
    }
    // The stack may hold the only reference to the callee, so it is taken before PopN.
    f->AddRefInline();
    KytValue* pThis = pContext ? pContext : l->pCurrentContext;
    if (pThis) pThis->AddRefInline();
    PopN(p, 2);
    // Returned to by the loop, which releases both then.
    if (p->enterCall(l, pThis, f, n)) return;
    // Reached when enterCall refused. The call is finished on return, so both references are
    // dropped here instead of in leaveCall.
    p->callFunction(pThis, f, n);
    if (pThis) pThis->ReleaseInline();
    f->ReleaseInline();
}

void _FunctionKytActionCallFunction(I* p, L* l) {
    CallFunction(p, l, p->stackAt(0), Count(p, 1, 2));
}

// The result is popped whatever the frame base.
void PopResult(I* p) {
    // Tested because a call that threw or aborted may leave nothing to pop.
    if (p->stack.m_nElements > 0) p->stackPop();
    ReleasePoint(p);
}

// SetVariable with the result as value and the value below it as name.
void SetResult(I* p, L* l) {
    // The operands stay on the stack until setVariable is done, which keeps the value alive while
    // it is stored.
    KytValue* v = p->stackAt(0);
    KytValue* pName = p->stackAt(1);
    ZoStringC s = Text(pName);
    p->setVariable(l->pCurrentContext, l->pCurWith, &s, v, 1, 1, 0);
    PopN(p, 2);
    ReleasePoint(p);
}

void _FunctionKytActionCallFuncAndPop(I* p, L* l) {
    _FunctionKytActionCallFunction(p, l);
    PopResult(p);
}

void _FunctionKytActionCallFuncSetVar(I* p, L* l) {
    _FunctionKytActionCallFunction(p, l);
    SetResult(p, l);
}

void _FunctionKytActionDictCallFuncPop(I* p, L* l) {
    // Pushes the name the instruction refers to, so that the plain form finds its usual operands.
    p->stackPush(Dict(p, l->pCurrent->nValue));
    _FunctionKytActionCallFuncAndPop(p, l);
}

void _FunctionKytActionDictCallFuncSetVar(I* p, L* l) {
    p->stackPush(Dict(p, l->pCurrent->nValue));
    _FunctionKytActionCallFuncSetVar(p, l);
}

// Operands from the top are the method name, the object, the argument count and then the
// arguments. The method finds the function, settles what "this" is, enters the object's class
// scope, calls, and undoes these steps in reverse.
void CallMethod(I* p, L* l) {
    KytValue* a = p->stackAt(0);
    KytValue* b = p->stackAt(1);
    KytValue* c = p->stackAt(2);
    KytValue* f = nullptr;
    ZoStringC sName;
    // An undefined name stands for a call of the superclass constructor. Extends stored that class
    // in the subclass prototype's mp__constructor__, which is where it is read from.
    if (a == gpUndefinedValue) {
        sName = ZoStringC("super");
        f = b->isPrototype() ? b->c_prototype()->mp__constructor__ : b;
        if (!f) f = gpUndefinedValue;
    } else {
        sName = Text(a);
    }
    if (b->isUndefined()) {
        // A call on an undefined object still uses up its arguments: with 2 of them, 5 values go
        // and undefined takes their place.
        PopN(p, 3 + Count(p, 2, 3));
        p->stackPush(gpUndefinedValue);
        return;
    }
    KytCIH* cur = l->pCurrentContext;
    // The calling clip stays on the this stack during the whole call; the search for a clip's
    // "this" further down counts on this entry being on top.
    p->pushValuePtr(p->thisStack, cur, "this");
    // Both are used after PopN has dropped the stack's references.
    b->AddRef();
    c->AddRef();
    s32 n = Count(p, 2, 3);
    PopN(p, 3);
    if (!f) f = p->getVariable(b, nullptr, &sName, 1, 1, 0);
    f->AddRef();
    KytValue* pThis = b;
    pThis->AddRef();
    // Reached only when the object has no member of that name; the object is then itself the
    // function to run.
    if (f->isUndefined() && (sName.EqualNoCase("apply") || sName.EqualNoCase("call"))) {
        f->Release();
        f = b;
        f->AddRef();
        auto SetThis = [&](KytValue* v) {
            // The new value is referenced before the old one is released, so setting the same
            // value again is harmless.
            v->AddRef();
            pThis->Release();
            pThis = v;
        };
        if (c->isInteger() || c->isFloat()) {
            // The first argument becomes "this" and leaves the list: f.call(o, 1, 2) starts with n
            // = 3 and goes on with 2. Without arguments "this" is undefined.
            if (n > 0) {
                KytValue* t = p->stackAt(0);
                SetThis(t->isUndefined() || t->isNone() ? gpUndefinedValue : t);
                PopN(p, 1);
                --n;
            } else {
                SetThis(gpUndefinedValue);
            }
        } else {
            // A value other than a number in the count's place is taken as "this", and the count
            // is read from the next slot down.
            SetThis(c);
            n = Count(p, 0, 1);
            PopN(p, 1);
            if (n > 1) {
                KytValue* t = p->stackAt(0);
                // With more than one argument, a defined first one takes over as "this".
                if (t->getIsDefined()) {
                    SetThis(t);
                    PopN(p, 1);
                    --n;
                }
            }
        }
        // apply: the array's elements become the arguments, element 0 first.
        if (sName.EqualNoCase("apply") && n > 0 && p->stackAt(0)->isArray()) {
            KytArray* pList = p->stackAt(0)->c_array();
            // The array is about to be popped and may have no other holder.
            pList->AddRef();
            PopN(p, 1);
            s32 nLength = pList->mnLength;
            // Pushed from the last to the first, so element 0 ends on top, where callFunction
            // looks for argument 0.
            for (s32 i = nLength - 1; i >= 0 && !p->mbAbort; --i)
                p->stackPush(pList->get(i));
            // The array counted as one argument and its elements replace it: n = 1 with 3 elements
            // gives 3.
            n += nLength - 1;
            pList->Release();
        }
    }
    // Class methods: the object whose method runs.
    bool bPushedWith = false;
    KytObject* pInMain = nullptr;
    if (pThis->getHasClass()) {
        KytValue* pPush = nullptr;
        if (p->withStack.m_nElements > 0) {
            // If the object already on the "with" stack inherits from pThis, it stays in force, so
            // an inherited method keeps working on the derived object.
            if (!ChainReaches(p->withStack.top(), pThis)) pPush = pThis;
        } else if (pThis == Super(p, l)) {
            // For a superclass call the scope is the caller's own "this", not the superclass
            // object.
            pPush = p->getVariable(cur, nullptr, "this", 1, 1, 0);
        } else {
            pPush = pThis;
        }
        if (pPush) {
            p->pushValuePtr(p->withStack, pPush, "with");
            bPushedWith = true;
            // Only the call that sets the flag clears it; a nested call on the same object finds
            // it set and leaves it alone.
            if (pPush->isObject() && !pPush->c_object()->mbIsInMainInst) {
                pInMain = pPush->c_object();
                pInMain->mbIsInMainInst = 1;
            }
        }
    }
    KytValue* pCallThis = pThis;
    KytScriptFunctionBase* pSwapFunction = nullptr;
    KytCIH* pSwappedOwner = nullptr;
    if (pThis->isMCInParentChain()) {
        // The top entry is the calling clip pushed above, so the one below it is the "this" that
        // was in force before the call.
        if (pThis == gpGlobalMovieclipPrototype && p->thisStack.m_nElements >= 2)
            pCallThis = p->thisStack.m_aElements[p->thisStack.m_nElements - 2];
        // A superclass method of a clip runs in the calling clip.
        if (pCallThis == Super(p, l) && f->isScriptFunction() && cur) {
            pSwapFunction = f->c_scriptfunction();
            // callFunction runs a body in the function's mpCIH, so the field is lent to the
            // calling clip. The old owner's reference stays with pSwappedOwner until the field is
            // put back.
            pSwappedOwner = pSwapFunction->mpCIH;
            cur->AddRef();
            pSwapFunction->mpCIH = cur;
        }
    }
    if (pCallThis) pCallThis->AddRef();
    p->callFunction(pCallThis, f, n);
    if (pCallThis) pCallThis->Release();
    if (pSwapFunction) {
        // Read again, because callFunction clears and releases the field when it finds the clip
        // dead; there is then nothing left to release here.
        KytCIH* pNow = pSwapFunction->mpCIH;
        pSwapFunction->mpCIH = pSwappedOwner;
        if (pNow) pNow->Release();
    }
    // pop and shift hand over the reference the array held.
    if (p->stack.m_nElements > 0 && !p->stackAt(0)->isUndefined() && pThis->isArray() &&
        (sName.EqualNoCase("pop") || sName.EqualNoCase("shift")))
        p->stackAt(0)->Release();
    if (bPushedWith) {
        // Cleared before the "with" entry is popped, as that may drop a reference to the object.
        if (pInMain) pInMain->mbIsInMainInst = 0;
        p->popValuePtr(p->withStack);
    }
    pThis->Release();
    f->Release();
    // Matches the push of the calling clip at the start.
    p->popValuePtr(p->thisStack);
    b->Release();
    c->Release();
}

void _FunctionKytActionCallMethod(I* p, L* l) {
    CallMethod(p, l);
}

void _FunctionKytActionCallMethodPop(I* p, L* l) {
    CallMethod(p, l);
    PopResult(p);
}

void _FunctionKytActionCallMethodSetVar(I* p, L* l) {
    CallMethod(p, l);
    SetResult(p, l);
}

void _FunctionKytActionDictCallMethodPop(I* p, L* l) {
    p->stackPush(Dict(p, l->pCurrent->nValue));
    _FunctionKytActionCallMethodPop(p, l);
}

void _FunctionKytActionDictCallMethodSetVar(I* p, L* l) {
    p->stackPush(Dict(p, l->pCurrent->nValue));
    _FunctionKytActionCallMethodSetVar(p, l);
}

} // namespace

// ---- objects and classes

KytValue* KytActionInterpreter::_createObject(KytValue* pCurrentContext, KytValue* pWith,
                                              const ZoStringC* szObject, int nParams, bool bRunConstructor) {
    // Makes the object, links it to its class and runs the constructor if asked. The object
    // returned carries one reference that the caller must release. On failure the arguments are
    // popped and null is returned.
    if (nParams < 0) nParams = 0;
    if (nParams > stack.m_nElements) nParams = stack.m_nElements;
    KytValue* pConstructor = getVariable(pCurrentContext, pWith, szObject, 1, 1, 0);
    // The name must lead to a value that can create objects, even for the built-in classes handled
    // below.
    if (pConstructor->isUndefined() || !pConstructor->CanCreateScriptObject()) {
        for (int i = 0; i < nParams; ++i)
            stackPop();
        return nullptr;
    }
    pConstructor->AddRef();
    KytObject* pObject = nullptr;
    // The name, compared without regard to case, picks the native class. The constructor found
    // above still supplies the prototype.
    if (szObject->EqualNoCase("Array")) {
        auto* a = new KytArray();
        KytValue* v = nParams == 1 ? stackAt(0) : nullptr;
        if (a && v &&
            ((v->isInteger() && v->toInteger() >= 0) ||
             (v->isFloat() && std::fmod(v->toFloat(), 1.0f) == 0.0f))) {
            // A single whole number is a length: Array(5) sets index 4 to undefined. Other
            // arguments become the elements, top of the stack first.
            a->set(v->toInteger() - 1, gpUndefinedValue);
        } else if (a) {
            for (int i = 0; i < nParams; ++i)
                a->set(i, stackAt(i));
        }
        pObject = a;
    } else if (szObject->EqualNoCase("String")) {
        KytString* s = KytString::Create();
        if (s && nParams == 1) stackAt(0)->toString(s->str);
        pObject = s ? new KytStringObject(s) : nullptr;
        // The global String entry, when there is one, replaces the constructor that was looked up,
        // for the prototype link as well as for the constructor call.
        KytValue* pString =
            gpGlobalGlobalObject ? gpGlobalGlobalObject->Lookup(&StringPool::GetString(SC_String)) : nullptr;
        if (pString) {
            pString->AddRef();
            pConstructor->Release();
            pConstructor = pString;
        }
    } else if (szObject->EqualNoCase("Sound")) {
        // The sound is tied to the context only when that is a clip; otherwise it is given null.
        pObject =
            new KytSound(pCurrentContext && pCurrentContext->isCIH() ? pCurrentContext->c_cih() : nullptr);
    } else if (szObject->EqualNoCase("Color")) {
        KytValue* t = nParams > 0 ? stackAt(0) : gpUndefinedValue;
        // A target given as text is a path and is resolved to the object it names.
        if (t->isString()) {
            ZoStringC sPath = Text(t);
            t = getObject(pCurrentContext, nullptr, &sPath);
        }
        pObject = new KytScriptColour(t);
    } else if (szObject->EqualNoCase("XML")) {
        // Without an implementation there is no document to wrap: refused.
        if (gpKytXmlImpl) pObject = new KytXml(nParams == 1 ? stackAt(0) : nullptr);
    } else if (szObject->EqualNoCase("Date")) {
        s32 aArgs[7];
        // Seven values at most are read, which is the size of aArgs; further arguments are ignored
        // here.
        int n = nParams < 7 ? nParams : 7;
        for (int i = 0; i < n; ++i)
            aArgs[i] = stackAt(i)->toInteger();
        pObject = new KytDate(aArgs, n);
    } else if (szObject->EqualNoCase("LoadVars")) {
        pObject = new KytLoadVars();
    } else if (szObject->EqualNoCase("TextFormat")) {
        auto* f = new KytTextFormat();
        // Only the count is passed, as the arguments are still on the stack.
        if (f) f->InitFromArguments(nParams);
        pObject = f;
    } else if (szObject->EqualNoCase("MovieClip")) {
        pObject = new KytMovieClip();
    } else if (szObject->EqualNoCase("Error")) {
        pObject = nParams == 1 ? new KytError(Text(stackAt(0))) : new KytError(ZoStringC("Error"));
    } else {
        // Other names, script-defined classes among them, start as a plain object and get their
        // behaviour from the prototype and constructor.
        pObject = new KytObject(KytVFT_Object, 8);
    }
    if (!pObject) {
        pConstructor->Release();
        for (int i = 0; i < nParams; ++i)
            stackPop();
        return nullptr;
    }
    pObject->AddRef();
    if (KytValue* pPrototype = EnsurePrototype(pConstructor, pConstructor)) {
        // The flag makes CallMethod open a class scope for the object. mbIsInMainInst stays set
        // until the constructor is done, so method calls made inside it do not clear the flag
        // early.
        pObject->setHasClass(1);
        pObject->mbIsInMainInst = 1;
        pObject->mNativeHash.Set(&StringPool::GetString(SC___proto__), pPrototype);
    }
    if (pConstructor->isObject() || pConstructor->isScriptFunction()) {
        int nCount = 0;
        // The class's interface list is passed on to the instance, where isObjectOfType can ask
        // for it.
        KytArray* pList = pConstructor->c_object()->GetImplementedObjects(&nCount);
        if (nCount > 0) pObject->SetImplementedObjects(pList, nCount);
    }
    if (bRunConstructor) {
        pushValuePtr(thisStack, pObject, "this");
        callFunction(pObject, pConstructor, nParams);
        stackPop();
        popValuePtr(thisStack);
    }
    pObject->mbIsInMainInst = 0;
    pConstructor->Release();
    return pObject;
}

bool KytActionInterpreter::isObjectOfType(KytValue* pObject, KytValue* pInterface) {
    if (HashOf(pObject) && HashOf(pInterface)) {
        // A class is recognised by its prototype, so one without a prototype matches nothing.
        KytValue* P = HashOf(pInterface)->mpPrototype;
        if (!P) return false;
        if (!pObject->isCIH() && IsObjectClass(pObject)) return pObject->c_object()->DoesImplementObject(P);
        // Clips and the remaining kinds are matched by walking the "__proto__" links.
        return ChainReaches(pObject, P);
    }
    // Without member tables on both sides only the kinds are compared: two integers match, while a
    // script function or object does not.
    if (pObject->isScriptFunction() || pObject->isObject()) return false;
    return pObject->getVtblIndex() == pInterface->getVtblIndex();
}

namespace {

void NewObject(I* p, L* l, KytValue* pContext, KytValue* pName, s32 n, s32 nOperands) {
    // The name is copied before its operand is popped. The arguments are then on top, as
    // _createObject expects.
    ZoStringC sName = Text(pName);
    PopN(p, nOperands);
    KytValue* v = p->_createObject(pContext, l->pCurWith, &sName, n, true);
    p->stackPush(v ? v : gpUndefinedValue);
    // The stack now has the object, so the reference from _createObject is given up.
    if (v) v->Release();
}

void _FunctionKytActionNewObject(I* p, L* l) {
    NewObject(p, l, l->pCurrentContext, p->stackAt(0), Count(p, 1, 2), 2);
}

void _FunctionKytActionNewMethod(I* p, L* l) {
    KytValue* b = p->stackAt(1);
    // The object serves as the lookup context after its operand has been popped.
    b->AddRef();
    NewObject(p, l, b, p->stackAt(0), Count(p, 2, 3), 3);
    b->Release();
}

void _FunctionKytActionInitArray(I* p, L*) {
    s32 n = Count(p, 0, 1);
    auto* a = new KytArray();
    if (!a) {
        PopN(p, 1 + n);
        p->stackPush(gpUndefinedValue);
        return;
    }
    a->AddRef();
    // The count is on top and element i lies 1 + i below it, so element 0 is the value pushed
    // last.
    for (s32 i = 0; i < n; ++i)
        a->set(i, p->stackAt(1 + i));
    PopN(p, 1 + n);
    p->stackPush(a);
    a->Release();
}

void _FunctionKytActionInitObject(I* p, L* l) {
    s32 n = p->stackAt(0)->toInteger();
    // A pair takes two slots and the count one: with 7 values present, at most 3 pairs are read.
    s32 nMax = (Avail(p) - 1) / 2;
    if (n < 0) n = 0;
    if (n > nMax) n = nMax < 0 ? 0 : nMax;
    const ZoStringC sObject("object");
    KytValue* o = p->_createObject(l->pCurrentContext, l->pCurWith, &sObject, 0, true);
    if (o) {
        KytNativeHash* h = HashOf(o);
        for (s32 k = 0; h && k < n; ++k) {
            // In pair k the value lies at 1 + 2k and its name just below, at 2 + 2k.
            ZoStringC sName = Text(p->stackAt(2 + 2 * k));
            h->Set(&sName, p->stackAt(1 + 2 * k));
        }
    }
    // The pairs are popped even when no object could be made.
    PopN(p, 1 + 2 * n);
    p->stackPush(o ? o : gpUndefinedValue);
    if (o) o->Release();
}

// The instruction nBytes after pFrom's offset.
const KytInstruction* After(const KytInstruction* pFrom, u32 nStart, u32 nBytes) {
    // Walks forward to the first instruction at or past the wanted offset: from 100 with 20 bytes,
    // the first at 120 or later. Offsets must rise, and such an instruction must exist, because
    // the loop has no other end.
    const KytInstruction* q = pFrom;
    while (q->nOffset < nStart + nBytes)
        ++q;
    return q;
}

void DefineFunction(I* p, L* l, bool b2) {
    KytFunctionRecord* rec = l->pCurrent->pFunction;
    // The record keeps the pool in force now, and calls to the function switch to it.
    rec->constantPool = p->constantPool;
    const KytInstruction* pBody = l->pCurrent + 1;
    // Execution jumps over the body, which runs only when the function is called. This is set
    // before the function is made, so the skip holds even if that fails.
    l->pInstruction = After(pBody, pBody->nOffset, rec->nCodeSize);
    KytScriptFunctionBase* f;
    if (b2)
        f = new KytScriptFunction2(p->mpCurrentFunction, rec, pBody, l->pCurrentContext);
    else
        f = new KytScriptFunction1(p->mpCurrentFunction, rec, pBody, l->pCurrentContext);
    if (!f) return;
    if (rec->szName && rec->szName[0]) {
        ZoStringC sName(rec->szName);
        // A reference is held while the new function is stored, so that it cannot be freed before
        // the variable has it.
        f->AddRef();
        p->setVariable(l->pCurrentContext, l->pCurWith, &sName, f, 1, 1, 0);
        f->Release();
    } else {
        // A function without a name is left on the stack as a value.
        p->stackPush(f);
    }
}

void _FunctionKytActionDefineFunction(I* p, L* l) {
    DefineFunction(p, l, false);
}

void _FunctionKytActionDefineFunction2(I* p, L* l) {
    DefineFunction(p, l, true);
}

void _FunctionKytActionExtends(I* p, L*) {
    KytValue* a = p->stackAt(0);
    KytValue* b = p->stackAt(1);
    if (HashOf(a) && b->isScriptFunction()) {
        // Null is passed so that a prototype made here gets no constructor; the subclass's is set
        // below.
        KytValue* pSuperProto = EnsurePrototype(a, nullptr);
        KytValue* pSubProto = EnsurePrototype(b, nullptr);
        if (pSuperProto && pSubProto) {
            if (pSubProto->isPrototype()) {
                KytPrototype* sp = pSubProto->c_prototype();
                a->AddRef();
                KytValue* pOld = sp->mp__constructor__;
                // The subclass prototype points to the superclass as its constructor, which
                // CallMethod follows for super. The old one is released after the new one is in
                // place.
                sp->mp__constructor__ = a;
                if (pOld) pOld->Release();
            }
            a->setHasClass(1);
            b->setHasClass(1);
            // This link lets lookups and isObjectOfType go from subclass to superclass.
            HashOf(pSubProto)->Set(&StringPool::GetString(SC___proto__), pSuperProto);
        }
    }
    PopN(p, 2);
}

void _FunctionKytActionInstanceOf(I* p, L*) {
    // With fewer than two operands the answer is undefined rather than false.
    if (Avail(p) < 2) {
        Replace(p, Avail(p), gpUndefinedValue);
        return;
    }
    Replace(p, 2, KytBoolean::Create(p->isObjectOfType(p->stackAt(0), p->stackAt(1))));
}

void _FunctionKytActionCastOp(I* p, L*) {
    if (Avail(p) < 2) {
        Replace(p, Avail(p), gpUndefinedValue);
        return;
    }
    KytValue* a = p->stackAt(0);
    // The answer is the value itself or undefined, not a Boolean.
    Replace(p, 2, p->isObjectOfType(a, p->stackAt(1)) ? a : gpUndefinedValue);
}

void _FunctionKytActionImplementsOp(I* p, L*) {
    KytValue* a = p->stackAt(0);
    s32 n = Count(p, 1, 2);
    if ((a->isScriptFunction() || a->isNativeFunction()) && HashOf(a)) {
        auto* pList = new KytArray();
        if (pList) {
            pList->AddRef();
            for (s32 i = 0; i < n; ++i) {
                // The prototypes are listed rather than the classes, because isObjectOfType asks
                // for a prototype. Undefined fills a gap, so the list keeps its n entries.
                KytValue* pProto = EnsurePrototype(p->stackAt(2 + i), nullptr);
                pList->set(i, pProto ? pProto : gpUndefinedValue);
            }
            a->c_object()->SetImplementedObjects(pList, n);
            pList->Release();
        }
    }
    PopN(p, 2 + n);
}

// ---- clips

KytCIH* ClipOf(I* p, L* l, KytValue* v) {
    KytValue* o = nullptr;
    p->valueToObject(l->pCurrentContext, l->pCurWith, v, &o);
    return o && o->isCIH() ? o->c_cih() : nullptr;
}

void _FunctionKytActionCloneSprite(I* p, L* l) {
    s32 nDepth = p->stackAt(0)->toInteger();
    // Operands from the top are the depth, the new name and the source. The clone is not pushed,
    // so the instruction leaves nothing behind.
    KytValue* r =
        p->_doCloneSprite(l->pCurrentContext, l->pCurWith, p->stackAt(2), p->stackAt(1), nDepth, nullptr);
    (void)r;
    PopN(p, 3);
}

void _FunctionKytActionRemoveSprite(I* p, L* l) {
    KytValue* a = p->stackAt(0);
    if (!a->isUndefined()) {
        KytCIH* c = ClipOf(p, l, a);
        // Removal goes through the parent's display list, so a clip without a parent is left
        // alone.
        if (c && c->pParent && c->pParent->pData) {
            auto* s = static_cast<KytCharacterSpriteInstBase*>(c->pParent->pData);
            s->displayList.removeClonedObject(c);
        }
    }
    PopN(p, 1);
}

void _FunctionKytActionStartDragMovie(I* p, L* l) {
    KytValue* a = p->stackAt(0);
    KytValue* t = a;
    if (a->isString()) {
        KytValue* pContext = nullptr;
        ZoStringC sName;
        ZoStringC sPath = Text(a);
        p->getContext(l->pCurrentContext, l->pCurWith, &sPath, &pContext, sName);
        t = pContext ? p->getVariable(pContext, l->pCurWith, &sName, 1, 1, 0) : gpUndefinedValue;
    }
    KytAnimationPoolData* pool = gpPool;
    // An integer here announces four limits below it, so 7 values are popped instead of 3.
    bool bConstrained = p->stackAt(2)->isInteger();
    if (pool) {
        // The new target is referenced before the old one is released, since both may be the same
        // clip.
        t->AddRef();
        pool->pDragMC->Release();
        pool->pDragMC = t;
        // A matrix used as plain storage: a to d hold the limits, tx and ty the grab offset. A new
        // drag resets them so that nothing carries over from the last.
        pool->mDragPos = KytMatrix{-9999.0f, -9999.0f, -9999.0f, -9999.0f, 0.0f, 0.0f};
        if (!p->stackAt(1)->isInteger() && t->isCIH()) {
            // The distance from the clip to the mouse: mouse at 110 and clip at 100 store 10.
            pool->mDragPos.tx = float(pool->nXMousePos) - t->c_cih()->matrix.tx;
            pool->mDragPos.ty = float(pool->nYMousePos) - t->c_cih()->matrix.ty;
        }
        if (bConstrained) {
            // The limits lie in reverse, the one for d nearest the top and the one for a deepest.
            pool->mDragPos.d = p->stackAt(3)->toFloat();
            pool->mDragPos.c = p->stackAt(4)->toFloat();
            pool->mDragPos.b = p->stackAt(5)->toFloat();
            pool->mDragPos.a = p->stackAt(6)->toFloat();
        }
    }
    PopN(p, bConstrained ? 7 : 3);
}

void _FunctionKytActionStopDragMovie(I*, L*) {
    if (!gpPool) return;
    KytValue* pOld = gpPool->pDragMC;
    // The field is replaced before the release, so code run by the release does not find the old
    // clip there.
    gpPool->pDragMC = gpUndefinedValue;
    pOld->Release();
}

} // namespace

KytValue* KytActionInterpreter::_doCloneSprite(KytCIH* pCurrentCIH, KytValue* pWith, KytValue* pSource,
                                               KytValue* pTarget, int nDepth, KytValue* pInitObject) {
    KytValue* o = nullptr;
    valueToObject(pCurrentCIH, pWith, pSource, &o);
    // The source must be a clip with contents and a parent, because the copy is placed in that
    // parent's display list.
    if (!o || !o->isCIH() || !o->c_cih()->pParent || !o->c_cih()->pParent->pData || !o->c_cih()->pData)
        return gpUndefinedValue;
    KytCIH* s = o->c_cih();
    KytCIH* pParent = s->pParent;
    ZoStringC sName = Text(pTarget);
    KytEventActionSet* pActions = nullptr;
    bool bSprite = IsClip(s);
    // Only sprite-like clips carry clip actions; for others null is passed.
    if (bSprite) pActions = static_cast<KytCharacterSpriteInstBase*>(s->pData)->pClipActions;
    float fRatio = 0.0f;
    auto* pParentSprite = static_cast<KytCharacterSpriteInstBase*>(pParent->pData);
    // The copy is a sibling of the source, made from the same character and given the source's
    // colour transform and matrix.
    KytCIH* pNew =
        pParentSprite->displayList.placeObject(nullptr, nDepth, s->pData->pCharacter, &sName, pParent, 1, -1,
                                               &s->cxform, &s->matrix, pActions, fRatio, pInitObject);
    // The mark is carried over, so that a copy of a dynamically created clip counts as one too.
    if (pNew && pNew->pData && bSprite && IsClip(pNew) &&
        static_cast<KytCharacterSpriteInstBase*>(s->pData)->bCreatedDynamic)
        static_cast<KytCharacterSpriteInstBase*>(pNew->pData)->bCreatedDynamic = 1;
    // New instances are ticked at once rather than being left for later.
    if (gpPool) gpPool->_tickNewInsts();
    return pNew ? static_cast<KytValue*>(pNew) : gpUndefinedValue;
}

// ---- exceptions

namespace {

void _FunctionKytActionThrow(I* p, L*) {
    // Recorded while the stack still holds the value; popping first could free it.
    p->setThrown(p->stackAt(0));
    PopN(p, 1);
}

void _FunctionKytActionTry(I* p, L* l) {
    // The try, catch and finally blocks follow this instruction back to back, with their sizes in
    // bytes. With a start of 40 and sizes 20, 10 and 8, catch is at 60, finally at 70 and the code
    // after them at 78.
    const KytTryRecord* t = l->pCurrent->pTry;
    const KytInstruction* pTry = l->pCurrent + 1;
    u32 nStart = pTry->nOffset;
    const KytInstruction* pCatch = After(pTry, nStart, t->uTryCodeSize);
    const KytInstruction* pFinally = After(pCatch, nStart + t->uTryCodeSize, t->uCatchCodeSize);
    const KytInstruction* pEnd =
        After(pFinally, nStart + t->uTryCodeSize + t->uCatchCodeSize, t->uFinallyCodeSize);
    s32 nBase = p->stack.m_nElements;
    p->runStream(pTry, l->pCurrentContext, int(t->uTryCodeSize), l->pParentCharacter);
    // Flag 1 says there is a catch block. An abort is not an exception and passes it by.
    if (p->mpThrownValue && (t->uFlags & 1) && !p->mbAbort) {
        KytValue* v = p->mpThrownValue;
        // Flag 4 puts the caught value in a register; otherwise it goes to a named variable.
        if (t->uFlags & 4) {
            KytScriptFunctionBase::SetRegisterValue(t->uCaughtRegister, v);
        } else {
            ZoStringC sName(t->szCaughtVarName ? t->szCaughtVarName : "");
            // Inside a function the variable is set in the function's frame; elsewhere it is set
            // from the running clip.
            if (p->mpCurrentFunction) {
                if (KytFrameStack* f = KytScriptFunctionBase::EnsureFrame()) f->mNativeHash.Set(&sName, v);
            } else {
                p->setVariable(l->pCurrentContext, nullptr, &sName, v, 1, 1, 0);
            }
        }
        // Cleared before the catch block runs, so that a value thrown there counts as new. The
        // release comes after the value has been stored.
        p->mpThrownValue = nullptr;
        v->Release();
        p->runStream(pCatch, l->pCurrentContext, int(t->uCatchCodeSize), l->pParentCharacter);
    }
    if ((t->uFlags & 2) && !p->mbAbort) {
        // The pending value is set aside, so the finally block runs as if nothing had been thrown.
        // Afterwards it is put back, unless the block threw a value of its own, which replaces it.
        KytValue* pSaved = p->mpThrownValue;
        p->mpThrownValue = nullptr;
        p->runStream(pFinally, l->pCurrentContext, int(t->uFinallyCodeSize), l->pParentCharacter);
        if (!p->mpThrownValue)
            p->mpThrownValue = pSaved;
        else if (pSaved)
            pSaved->Release();
    }
    // What the three blocks left on the stack is dropped, back to the height at the start.
    while (p->stack.m_nElements > nBase)
        p->stackPop();
    // The blocks ran through runStream, so the loop must skip all three.
    l->pInstruction = pEnd;
}

} // namespace

// Fills only the slots of the instructions handled here and leaves the others as they are. The
// table is indexed by instruction code and must reach the highest one used.
void KytRegisterCallHandlers(KytActionInterpreter::Handler* t) {
    t[KytActionCallFunction] = _FunctionKytActionCallFunction;
    t[KytActionCallFuncAndPop] = _FunctionKytActionCallFuncAndPop;
    t[KytActionCallFuncSetVar] = _FunctionKytActionCallFuncSetVar;
    t[KytActionDictCallFuncPop] = _FunctionKytActionDictCallFuncPop;
    t[KytActionDictCallFuncSetVar] = _FunctionKytActionDictCallFuncSetVar;
    t[KytActionCallMethod] = _FunctionKytActionCallMethod;
    t[KytActionCallMethodPop] = _FunctionKytActionCallMethodPop;
    t[KytActionCallMethodSetVar] = _FunctionKytActionCallMethodSetVar;
    t[KytActionDictCallMethodPop] = _FunctionKytActionDictCallMethodPop;
    t[KytActionDictCallMethodSetVar] = _FunctionKytActionDictCallMethodSetVar;
    t[KytActionNewObject] = _FunctionKytActionNewObject;
    t[KytActionNewMethod] = _FunctionKytActionNewMethod;
    t[KytActionInitArray] = _FunctionKytActionInitArray;
    t[KytActionInitObject] = _FunctionKytActionInitObject;
    t[KytActionDefineFunction] = _FunctionKytActionDefineFunction;
    t[KytActionDefineFunction2] = _FunctionKytActionDefineFunction2;
    t[KytActionExtends] = _FunctionKytActionExtends;
    t[KytActionInstanceOf] = _FunctionKytActionInstanceOf;
    t[KytActionCastOp] = _FunctionKytActionCastOp;
    t[KytActionImplementsOp] = _FunctionKytActionImplementsOp;
    t[KytActionCloneSprite] = _FunctionKytActionCloneSprite;
    t[KytActionRemoveSprite] = _FunctionKytActionRemoveSprite;
    t[KytActionStartDragMovie] = _FunctionKytActionStartDragMovie;
    t[KytActionStopDragMovie] = _FunctionKytActionStopDragMovie;
    t[KytActionThrow] = _FunctionKytActionThrow;
    t[KytActionTry] = _FunctionKytActionTry;
}
