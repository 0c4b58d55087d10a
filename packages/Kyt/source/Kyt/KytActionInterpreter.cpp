// The interpreter loop: its stacks, the run of one decoded stream, the
// brackets of every execution entered from outside, and the handlers of the
// stack, dictionary, branch, return and trace opcodes.
#include "Kyt/KytActionInterpreter.h"

#include <cstring>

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

// Empties the release queue when the stack holds nothing that needs it.
void ReleasePoint(KytActionInterpreter* p) {
    if (p->stack.m_nElements == 0 && gpValuesToRelease && gpValuesToRelease->GetNumValues() > 0)
        gpValuesToRelease->ReleaseValues();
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
