// The interpreter loop: its stacks, the run of one decoded stream, the
// brackets of every execution entered from outside, and the handlers of the
// stack, dictionary, branch, return and trace opcodes.
#include "Kyt/KytActionInterpreter.h"

#include <cstring>

#include "KytActionPrivate.h"

#include "Kyt/Kyt.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytPool.h"
#include "Kyt/KytScriptFunction.h"
#include "Kyt/KytStringPool.h"

KytActionInterpreter gKytActionInterpreter;

namespace {

bool AllocStack(KytValue*** ppArray, s32 nCapacity) {
    *ppArray = nullptr;
    if (nCapacity <= 0) return true;
    *ppArray = static_cast<KytValue**>(gpNonGCPoolManager->Allocate(u32(nCapacity) * sizeof(KytValue*)));
    return *ppArray != nullptr;
}

void FreeStack(KytValue** pArray, s32 nCapacity) {
    if (pArray && gpNonGCPoolManager)
        gpNonGCPoolManager->Deallocate(pArray, u32(nCapacity) * sizeof(KytValue*));
}

using kytaction::ReleasePoint;

// The value a Push item stands for: a dictionary entry, a register or itself.
inline KytValue* PushItem(KytActionInterpreter* p, KytValue* v) {
    u32 t = v->getVtblIndex();
    if (t == KytVFT_Lookup && v->getIsDefined()) {
        s32 n = v->c_lookup()->nLookup;
        return n >= 0 && n < p->constantPool.nItems ? p->constantPool.apItems[n] : gpUndefinedValue;
    }
    if (t == KytVFT_Register && v->getIsDefined()) {
        KytValue* r = KytScriptFunctionBase::GetRegisterValue(v->c_register()->nVal);
        return r ? r : gpUndefinedValue;
    }
    return v;
}

bool IsInt(const KytValue* v) {
    return v->getVtblIndex() == KytVFT_Integer && v->getIsDefined();
}

// The top two values when both are integers above the stream's base.
bool TwoInts(KytActionInterpreter* p, s32* pA, s32* pB) {
    if (kytaction::Avail(p) < 2) return false;
    KytValue** e = p->stack.m_aElements + p->stack.m_nElements;
    if (!IsInt(e[-1]) || !IsInt(e[-2])) return false;
    *pA = e[-1]->c_integer()->GetInt();
    *pB = e[-2]->c_integer()->GetInt();
    return true;
}

// A boolean takes the place of the top two values.
void ReplaceTwoByBool(KytActionInterpreter* p, bool b) {
    KytValue** e = p->stack.m_aElements + p->stack.m_nElements;
    KytValue* a = e[-1];
    KytValue* c = e[-2];
    KytValue* r = KytBoolean::Create(b);
    r->AddRefInline();
    e[-2] = r;
    --p->stack.m_nElements;
    a->ReleaseInline();
    c->ReleaseInline();
}

void Jump(KytActionInterpreter* p, KytActionInterpreter::LocalContextT* l, bool bWhen) {
    KytValue* v = p->stackAt(0);
    bool b = v->getVtblIndex() == KytVFT_Boolean ? v->c_boolean()->GetBool() : v->toBool();
    if (p->stack.m_nElements > p->mnStackFrameBase) p->stackPop();
    if (b == bWhen) l->pInstruction = l->pCurrent->pTarget;
    ReleasePoint(p);
}

// The common opcodes on their common operands, run in the loop itself;
// false leaves the instruction to its handler, which does the same work in
// every case.
bool RunInline(KytActionInterpreter* p, KytActionInterpreter::LocalContextT* l) {
    const KytInstruction* pIn = l->pCurrent;
    s32 a, b;
    switch (pIn->eAction) {
    case KytActionPush: {
        const KytConstantPool& items = pIn->push;
        if (p->stack.m_nElements + items.nItems > p->stack.m_nCapacity) return false;
        for (s32 i = 0; i < items.nItems; ++i) {
            KytValue* v = PushItem(p, items.apItems[i]);
            p->stack.m_aElements[p->stack.m_nElements++] = v;
            v->AddRefInline();
        }
        return true;
    }
    case KytActionPop: {
        s32 n = p->stack.m_nElements;
        if (n > p->mnStackFrameBase) p->stackPop();
        if (n == 1 && gpValuesToRelease) gpValuesToRelease->ReleaseValues();
        return true;
    }
    case KytActionStoreRegister:
        KytScriptFunctionBase::SetRegisterValue(pIn->nValue, p->stackAt(0));
        return true;
    case KytActionBranchAlways:
        l->pInstruction = pIn->pTarget;
        ReleasePoint(p);
        return true;
    case KytActionBranchIfFalse:
        Jump(p, l, false);
        return true;
    case KytActionBranchIfTrue:
        Jump(p, l, true);
        return true;
    case KytActionAdd:
    case KytActionAdd2:
        if (!TwoInts(p, &a, &b)) return false;
        kytaction::ReplaceInt(p, 2, s32(u32(b) + u32(a)));
        return true;
    case KytActionSubtract:
        if (!TwoInts(p, &a, &b)) return false;
        kytaction::ReplaceInt(p, 2, s32(u32(b) - u32(a)));
        return true;
    case KytActionMultiply:
        if (!TwoInts(p, &a, &b)) return false;
        kytaction::ReplaceInt(p, 2, s32(u32(b) * u32(a)));
        return true;
    case KytActionBitAnd:
        if (!TwoInts(p, &a, &b)) return false;
        kytaction::ReplaceInt(p, 2, b & a);
        return true;
    case KytActionBitOr:
        if (!TwoInts(p, &a, &b)) return false;
        kytaction::ReplaceInt(p, 2, b | a);
        return true;
    case KytActionLessThan:
    case KytActionLessThan2:
        if (!TwoInts(p, &a, &b)) return false;
        ReplaceTwoByBool(p, b < a);
        return true;
    case KytActionGreater:
        if (!TwoInts(p, &a, &b)) return false;
        ReplaceTwoByBool(p, b > a);
        return true;
    case KytActionIncrement:
    case KytActionDecrement:
        if (kytaction::Avail(p) < 1 || !IsInt(p->stackAt(0))) return false;
        kytaction::ReplaceInt(
            p, 1,
            s32(u32(p->stackAt(0)->c_integer()->GetInt()) + (pIn->eAction == KytActionIncrement ? 1u : ~0u)));
        return true;
    default:
        return false;
    }
}

} // namespace

void KytActionInterpreter::initialize(const KytInitParmsT& parms) {
    s32 nStack = parms.iStackSize > 0 ? parms.iStackSize : 0;
    s32 nDepth = parms.iCallStackDepth > 0 ? parms.iCallStackDepth : 0;
    AllocStack(&stack.m_aElements, nStack);
    stack.m_nCapacity = stack.m_aElements ? nStack : 0;
    stack.m_nElements = 0;
    KytValuePtrStack* aStacks[3] = {&withStack, &setTargetStack, &thisStack};
    for (KytValuePtrStack* s : aStacks) {
        AllocStack(&s->m_aElements, nDepth);
        s->m_nSize = s->m_aElements ? nDepth : 0;
        s->m_nElements = 0;
    }
    bShutDown = false;
    mbAbort = false;
    mnStackFrameBase = 0;
    KytScriptFunctionBase::InitializeStaticData(parms);
}

void KytActionInterpreter::shutdown() {
    while (stack.m_nElements > 0)
        stackPop();
    FreeStack(stack.m_aElements, stack.m_nCapacity);
    stack = KytBasePtrStack{};
    KytValuePtrStack* aStacks[3] = {&withStack, &setTargetStack, &thisStack};
    for (KytValuePtrStack* s : aStacks) {
        FreeStack(s->m_aElements, s->m_nSize);
        *s = KytValuePtrStack{};
    }
    KytScriptFunctionBase::ShutdownStaticData();
}

KytActionInterpreter::~KytActionInterpreter() {
    // Only arrays of a runtime that was never shut down are still held.
    if (!gpNonGCPoolManager) return;
    FreeStack(stack.m_aElements, stack.m_nCapacity);
}

void KytActionInterpreter::Overflow(const char* szWhich) {
    if (mbAbort) return;
    mbAbort = true;
    if (gKytFuncs.pfnDebugPrint) gKytFuncs.pfnDebugPrint("Kyt: %s stack full, execution stopped\n", szWhich);
}

void KytActionInterpreter::Abort(const char* szWhich) {
    Overflow(szWhich);
}

void KytActionInterpreter::pushValuePtr(KytValuePtrStack& s, KytValue* pValue, const char* szWhich) {
    if (s.m_nElements >= s.m_nSize) {
        Overflow(szWhich);
        return;
    }
    s.m_aElements[s.m_nElements++] = pValue;
    if (pValue) pValue->AddRef();
}

void KytActionInterpreter::popValuePtr(KytValuePtrStack& s) {
    if (s.m_nElements <= 0) return;
    KytValue* p = s.m_aElements[--s.m_nElements];
    if (p) p->Release();
}

void KytActionInterpreter::setThrown(KytValue* pValue) {
    if (pValue) pValue->AddRef();
    if (mpThrownValue) mpThrownValue->Release();
    mpThrownValue = pValue;
}

void* KytActionInterpreter::PrepareForExecution(KytActionSetup*) {
    return KytScriptFunctionBase::PushStaticData();
}

void KytActionInterpreter::CleanupAfterExecution(void* pSaved, KytActionSetup*) {
    if (mpThrownValue) {
        mpThrownValue->Release();
        mpThrownValue = nullptr;
    }
    mbAbort = false;
    KytScriptFunctionBase::PopStaticData(pSaved);
}

const KytInstruction* KytActionInterpreter::runStream(const KytInstruction* pStream, KytCIH* pCurrentContext,
                                                      int nMaxStreamBytes,
                                                      KytCharacterInst* pParentCharacter) {
    if (!pStream) return nullptr;
    s32 nThisBefore = thisStack.m_nElements;
    if (nMaxStreamBytes == -1) pushValuePtr(thisStack, pCurrentContext, "this");

    LocalContextT local;
    local.pInstruction = pStream;
    local.pCurrent = nullptr;
    local.pCurrentContext = pCurrentContext;
    local.pCurWith = nullptr;
    local.pRemoveWithAt = nullptr;
    // Looked up on first use (kytaction::Super): the this and with stacks
    // are the same at every instruction boundary of the stream.
    local.pSuper = nullptr;
    local.bEncounteredReturn = 0;
    local.pParentCharacter = pParentCharacter;

    s32 nSavedBase = mnStackFrameBase;
    mnStackFrameBase = stack.m_nElements;

    while (!mpThrownValue && !mbAbort) {
        if (local.pRemoveWithAt && local.pInstruction >= local.pRemoveWithAt) {
            if (local.pCurWith) local.pCurWith->Release();
            local.pCurWith = nullptr;
            local.pRemoveWithAt = nullptr;
        }
        const KytInstruction* pIn = local.pInstruction;
        local.pCurrent = pIn;
        local.pInstruction = pIn + 1;
        if (local.bEncounteredReturn) break;
        if (nMaxStreamBytes >= 0 && pIn->nOffset + 1 - pStream->nOffset > u32(nMaxStreamBytes)) {
            stackPush(gpUndefinedValue);
            break;
        }
        if (pIn->eAction == KytActionEnd) {
            if (nMaxStreamBytes >= 0) stackPush(gpUndefinedValue);
            break;
        }
        if (RunInline(this, &local)) continue;
        Handler h = sGlobalTable[pIn->eAction];
        if (h) h(this, &local);
    }
    if (local.pCurWith) local.pCurWith->Release();

    if (nMaxStreamBytes >= 0) {
        while (stack.m_nElements > mnStackFrameBase + 1)
            stackPop();
    } else {
        while (stack.m_nElements > mnStackFrameBase)
            stackPop();
    }
    mnStackFrameBase = nSavedBase;
    if (nMaxStreamBytes == -1 && thisStack.m_nElements > nThisBefore) popValuePtr(thisStack);

    if (gpValuesToRelease && gpValuesToRelease->GetNumValues() > 0 &&
        (stack.m_nElements == 0 || (stack.m_nElements == 1 && stackAt(0) == gpUndefinedValue)))
        gpValuesToRelease->ReleaseValues();
    return local.pInstruction;
}

// ---- handlers

namespace {

void _FunctionKytActionPush(KytActionInterpreter* p, KytActionInterpreter::LocalContextT* l) {
    const KytConstantPool& items = l->pCurrent->push;
    for (s32 i = 0; i < items.nItems && !p->mbAbort; ++i) {
        KytValue* v = items.apItems[i];
        if (v->isLookup()) {
            s32 n = v->c_lookup()->nLookup;
            v = n >= 0 && n < p->constantPool.nItems ? p->constantPool.apItems[n] : gpUndefinedValue;
        } else if (v->isRegister()) {
            v = KytScriptFunctionBase::GetRegisterValue(v->c_register()->nVal);
            if (!v) v = gpUndefinedValue;
        }
        p->stackPush(v);
    }
}

void _FunctionKytActionPop(KytActionInterpreter* p, KytActionInterpreter::LocalContextT*) {
    s32 n = p->stack.m_nElements;
    if (n > p->mnStackFrameBase) p->stackPop();
    if (n == 1 && gpValuesToRelease) gpValuesToRelease->ReleaseValues();
}

void _FunctionKytActionDefineDictionary(KytActionInterpreter* p, KytActionInterpreter::LocalContextT* l) {
    p->constantPool = l->pCurrent->push;
}

void _FunctionKytActionBranchAlways(KytActionInterpreter* p, KytActionInterpreter::LocalContextT* l) {
    l->pInstruction = l->pCurrent->pTarget;
    ReleasePoint(p);
}

void Branch(KytActionInterpreter* p, KytActionInterpreter::LocalContextT* l, bool bWhen) {
    bool b = p->stackAt(0)->toBool();
    if (p->stack.m_nElements > p->mnStackFrameBase) p->stackPop();
    if (b == bWhen) l->pInstruction = l->pCurrent->pTarget;
    ReleasePoint(p);
}

void _FunctionKytActionBranchIfTrue(KytActionInterpreter* p, KytActionInterpreter::LocalContextT* l) {
    Branch(p, l, true);
}

void _FunctionKytActionBranchIfFalse(KytActionInterpreter* p, KytActionInterpreter::LocalContextT* l) {
    Branch(p, l, false);
}

void _FunctionKytActionReturn(KytActionInterpreter*, KytActionInterpreter::LocalContextT* l) {
    l->bEncounteredReturn = 1;
}

void _FunctionKytActionTrace(KytActionInterpreter* p, KytActionInterpreter::LocalContextT*) {
    KytValue* v = p->stackAt(0);
    ZoStringC s;
    if (v->isUndefined() && KytGetSwfVersion() == 7)
        s = ZoStringC("undefined");
    else
        v->toString(s);
    if (gKytFuncs.pfnDebugPrint) gKytFuncs.pfnDebugPrint("KytTrace: %s\n", s.c_str());
    if (p->stack.m_nElements > p->mnStackFrameBase) p->stackPop();
}

void _FunctionKytActionNothing(KytActionInterpreter*, KytActionInterpreter::LocalContextT*) {}

struct TableBuilder {
    TableBuilder() {
        auto& t = KytActionInterpreter::sGlobalTable;
        t[KytActionPush] = _FunctionKytActionPush;
        t[KytActionPop] = _FunctionKytActionPop;
        t[KytActionDefineDictionary] = _FunctionKytActionDefineDictionary;
        t[KytActionBranchAlways] = _FunctionKytActionBranchAlways;
        t[KytActionBranchIfTrue] = _FunctionKytActionBranchIfTrue;
        t[KytActionBranchIfFalse] = _FunctionKytActionBranchIfFalse;
        t[KytActionReturn] = _FunctionKytActionReturn;
        t[KytActionTrace] = _FunctionKytActionTrace;
        const u32 aNothing[] = {KytActionToggleQuality, KytActionStopSounds,    KytActionStringLessThan,
                                KytActionMBLength,      KytActionCharToAscii,   KytActionMBSubString,
                                KytActionMBCharToAscii, KytActionMBAsciiToChar, KytActionBitURShift,
                                KytActionWaitForFrame};
        for (u32 op : aNothing)
            t[op] = _FunctionKytActionNothing;
        KytRegisterOpcodeHandlers(t);
        KytRegisterVariableHandlers(t);
        KytRegisterCallHandlers(t);
        KytRegisterGlobalHandlers(t);
    }
};

} // namespace

KytActionInterpreter::Handler KytActionInterpreter::sGlobalTable[LastKytAction] = {};

namespace {
TableBuilder sTableBuilder;
}
