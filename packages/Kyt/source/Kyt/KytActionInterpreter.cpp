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

template <class T> bool AllocStack(T** ppArray, s32 nCapacity) {
    *ppArray = nullptr;
    if (nCapacity <= 0) return true;
    *ppArray = static_cast<T*>(gpNonGCPoolManager->Allocate(u32(nCapacity) * sizeof(T)));
    return *ppArray != nullptr;
}

template <class T> void FreeStack(T* pArray, s32 nCapacity) {
    if (pArray && gpNonGCPoolManager) gpNonGCPoolManager->Deallocate(pArray, u32(nCapacity) * sizeof(T));
}

using kytaction::ReleasePoint;

// The running call's frame of registers: it moves only when a call opens
// or closes one, never between the common opcodes.
struct Registers {
    KytSlot* pBase;
    u32 nLimit; // registers 0 to nLimit - 1 exist
};

inline Registers CurrentRegisters() {
    KytSlot* b = KytScriptFunctionBase::spRegBlockCurrentFrameBase;
    if (!b) return {nullptr, 0};
    return {b,
            u32(KytScriptFunctionBase::snRegisterBlockSize - s32(b - KytScriptFunctionBase::spRegBlockBase))};
}

// The slot a Push item's run form stands for: a dictionary entry, a
// register (its slot copied), a number or boolean as it is, or a value held.
inline KytSlot PushItem(KytActionInterpreter* p, u64 x, const Registers& r) {
    switch (u32(x) & 7) {
    case KytPushForm_Register: {
        const u32 n = u32(x >> 32);
        if (n < r.nLimit && r.pBase[n].bits) return r.pBase[n].Copy();
        return KytSlot::Ref(gpUndefinedValue);
    }
    case KytPushForm_Lookup: {
        const s32 n = s32(u32(x >> 32));
        KytValue* d = n >= 0 && n < p->constantPool.nItems ? p->constantPool.apItems[n] : nullptr;
        return KytSlot::Hold(d ? d : gpUndefinedValue);
    }
    case KytPushForm_Value: {
        KytValue* v = reinterpret_cast<KytValue*>(x);
        v->AddRefInline();
        return KytSlot::Ref(v);
    }
    default:
        return KytSlot{x};
    }
}

// The release point of a stack left empty.
inline void ReleaseAt(s32 n) {
    if (n == 0 && gpValuesToRelease && gpValuesToRelease->GetNumValues() > 0)
        gpValuesToRelease->ReleaseValues();
}

// A number held in place.
inline bool Number(const KytSlot& s) {
    return s.isInt() || s.isFloat();
}

// Runs the running instruction and those after it. The common opcodes on
// numbers and booleans held in their slots run here: none of them throws,
// stops the execution, returns or opens a With, so only the stream's end
// is checked between them, and each jumps straight to the next one's code
// through a table. Any other opcode runs by its handler, after which the
// loop's own checks come next when the handler threw, stopped, returned or
// opened a With. Answers with l->pInstruction the next one to look at, not
// yet run. The stack's height stays in a local between the common opcodes:
// written back after each, it is never read back from memory.
void RunCommon(KytActionInterpreter* p, KytActionInterpreter::LocalContextT* l) {
    static const void* aOps[256];
    if (!aOps[0]) {
        for (const void*& q : aOps)
            q = &&slow;
        aOps[KytActionPush] = &&push;
        aOps[KytActionPop] = &&pop;
        aOps[KytActionStoreRegister] = &&storeRegister;
        aOps[KytActionBranchAlways] = &&branchAlways;
        aOps[KytActionBranchIfFalse] = &&branchIf;
        aOps[KytActionBranchIfTrue] = &&branchIf;
        aOps[KytActionAdd] = &&arith;
        aOps[KytActionAdd2] = &&arith;
        aOps[KytActionSubtract] = &&arith;
        aOps[KytActionMultiply] = &&arith;
        aOps[KytActionLessThan] = &&arith;
        aOps[KytActionLessThan2] = &&arith;
        aOps[KytActionGreater] = &&arith;
        aOps[KytActionBitAnd] = &&bits;
        aOps[KytActionBitOr] = &&bits;
        aOps[KytActionIncrement] = &&step;
        aOps[KytActionDecrement] = &&step;
        aOps[KytActionReturn] = &&ret;
    }
    // Few locals, so that they all stay in registers: the frame base and
    // the stack's capacity are read where needed.
    KytSlot* const a = p->stack.m_aElements;
    s32 n = p->stack.m_nElements;
    // The instructions live in locals and go back to the context on the way
    // out.
    const KytInstruction* pIn = l->pCurrent;
    const KytInstruction* pNext = l->pInstruction;
    // The next instruction runs here while its offset is below nEnd: the
    // stream's end, or 0 while a With is open (it may end at any one). The
    // offsets only grow from one instruction to the next; a branch checks
    // the stream's start as well.
    const u64 nEnd = l->pRemoveWithAt ? 0 : u64(l->nStreamStart) + l->nStreamBytes;
    Registers regs = CurrentRegisters();
// The slot just above the stack's top.
#define aTop (a + n)
    // The running instruction's handler runs it (no lambdas here: a local
    // they capture would live in memory).
#define KYT_LEAVE()                                                                                          \
    do {                                                                                                     \
        p->stack.m_nElements = n;                                                                            \
        l->pCurrent = pIn;                                                                                   \
        l->pInstruction = pNext;                                                                             \
        return;                                                                                              \
    } while (0)
    // On to the next instruction while no With ends here and the stream
    // goes on.
#define KYT_NEXT()                                                                                           \
    do {                                                                                                     \
        p->stack.m_nElements = n;                                                                            \
        if (pNext->nOffset >= nEnd) KYT_LEAVE();                                                             \
        pIn = pNext++;                                                                                       \
        goto* aOps[pIn->eAction];                                                                            \
    } while (0)
    // The next instruction runs here: not past the stream, no With ends here.
#define KYT_FOLLOWS(eOp) (pNext->eAction == (eOp) && pNext->nOffset < nEnd)
    // Branch instruction pIn on b.
#define KYT_BRANCH(b)                                                                                        \
    do {                                                                                                     \
        if ((b) == (pIn->eAction == KytActionBranchIfTrue)) KYT_JUMP();                                      \
        ReleaseAt(n);                                                                                        \
    } while (0)
    // A branch to pIn's target, which may lie before the stream.
#define KYT_JUMP()                                                                                           \
    do {                                                                                                     \
        pNext = pIn->pTarget;                                                                                \
        if (pNext->nOffset < l->nStreamStart) {                                                              \
            ReleaseAt(n);                                                                                    \
            KYT_LEAVE();                                                                                     \
        }                                                                                                    \
    } while (0)

    goto* aOps[pIn->eAction];

ret:
    // The loop's own checks end the stream.
    l->bEncounteredReturn = 1;
    KYT_LEAVE();

slow:
    // The End of the stream is the loop's own to see.
    if (pIn->eAction == KytActionEnd) {
        p->stack.m_nElements = n;
        l->pInstruction = pIn;
        return;
    }
handler:
    // Any other opcode, or a common one on other values: its handler runs it.
    p->stack.m_nElements = n;
    l->pCurrent = pIn;
    l->pInstruction = pNext;
    if (KytActionInterpreter::Handler h = KytActionInterpreter::sGlobalTable[pIn->eAction]) h(p, l);
    // A call entered: the context holds the body's first instruction, whose
    // stream bounds the loop's own checks.
    if (p->mbEnteredCall) {
        p->mbEnteredCall = false;
        return;
    }
    if (p->mpThrownValue || p->mbAbort || l->bEncounteredReturn || l->pRemoveWithAt) return;
    n = p->stack.m_nElements;
    pNext = l->pInstruction;
    regs = CurrentRegisters();
    // A handler may have jumped before the stream.
    if (pNext->nOffset < l->nStreamStart) return;
    KYT_NEXT();

push : {
    const KytConstantPool& items = pIn->push;
    if (n + items.nItems > p->stack.m_nCapacity) goto handler;
    const u64* aForms = KytPushForms(items);
    for (s32 i = 0; i < items.nItems; ++i)
        aTop[i] = PushItem(p, aForms[i], regs);
    n += items.nItems;
    KYT_NEXT();
}

pop : {
    const bool bAny = n - p->mnStackFrameBase > 0;
    if (bAny) {
        p->stack.m_nElements = --n;
        a[n].Drop(); // the slot just popped
    }
    // The queue drains when the stack held one value before.
    if (n + bAny == 1 && gpValuesToRelease && gpValuesToRelease->GetNumValues() > 0)
        gpValuesToRelease->ReleaseValues();
    KYT_NEXT();
}

storeRegister : {
    // A register past the block is its handler's to refuse.
    const u32 r = u32(pIn->nValue);
    if (r >= regs.nLimit) goto handler;
    if (s32(r) + 1 > KytScriptFunctionBase::snRegBlockCurrentFrameCount)
        KytScriptFunctionBase::snRegBlockCurrentFrameCount = s32(r) + 1;
    const KytSlot old = regs.pBase[r];
    // Followed by a Pop, as a compiler stores a local: the value moves from
    // the stack to the register, and the Pop is run here.
    if (n - p->mnStackFrameBase > 0 && KYT_FOLLOWS(KytActionPop)) {
        regs.pBase[r] = aTop[-1];
        p->stack.m_nElements = --n;
        old.Drop();
        ReleaseAt(n);
        pIn = pNext++;
        KYT_NEXT();
    }
    regs.pBase[r] = n > 0 ? aTop[-1].Copy() : KytSlot::Ref(gpUndefinedValue);
    old.Drop();
    KYT_NEXT();
}

branchAlways:
    KYT_JUMP();
    ReleaseAt(n);
    KYT_NEXT();

branchIf : {
    if (n - p->mnStackFrameBase < 1 || aTop[-1].isRef()) goto handler;
    const KytSlot v = aTop[-1];
    p->stack.m_nElements = --n;
    KYT_BRANCH(v.isBool() ? v.b() : v.isInt() ? v.i() != 0 : v.f() != 0.0f);
    KYT_NEXT();
}

arith : {
    // An integer step on two integers, else a float one.
    if (n - p->mnStackFrameBase < 2 || !Number(aTop[-1]) || !Number(aTop[-2])) goto handler;
    const u32 eAction = pIn->eAction;
    KytSlot r;
    if (aTop[-1].isInt() && aTop[-2].isInt()) {
        const u32 ib = u32(aTop[-2].i()), ia = u32(aTop[-1].i());
        r = eAction == KytActionSubtract                                    ? KytSlot::Int(s32(ib - ia))
            : eAction == KytActionMultiply                                  ? KytSlot::Int(s32(ib * ia))
            : eAction == KytActionGreater                                   ? KytSlot::Bool(s32(ib) > s32(ia))
            : eAction == KytActionLessThan || eAction == KytActionLessThan2 ? KytSlot::Bool(s32(ib) < s32(ia))
                                                                            : KytSlot::Int(s32(ib + ia));
    } else {
        const float fb = aTop[-2].AsFloat(), fa = aTop[-1].AsFloat();
        r = eAction == KytActionSubtract                                    ? KytSlot::Float(fb - fa)
            : eAction == KytActionMultiply                                  ? KytSlot::Float(fb * fa)
            : eAction == KytActionGreater                                   ? KytSlot::Bool(fb > fa)
            : eAction == KytActionLessThan || eAction == KytActionLessThan2 ? KytSlot::Bool(fb < fa)
                                                                            : KytSlot::Float(fb + fa);
    }
    // A comparison followed by a branch on it: the branch is run here.
    if (r.isBool() && (KYT_FOLLOWS(KytActionBranchIfFalse) || KYT_FOLLOWS(KytActionBranchIfTrue))) {
        p->stack.m_nElements = n -= 2;
        pIn = pNext++;
        KYT_BRANCH(r.b());
        KYT_NEXT();
    }
    aTop[-2] = r;
    --n;
    KYT_NEXT();
}

bits:
    if (n - p->mnStackFrameBase < 2 || !aTop[-1].isInt() || !aTop[-2].isInt()) goto handler;
    aTop[-2] = KytSlot::Int(pIn->eAction == KytActionBitAnd ? aTop[-2].i() & aTop[-1].i()
                                                            : aTop[-2].i() | aTop[-1].i());
    --n;
    KYT_NEXT();

step : {
    if (n - p->mnStackFrameBase < 1 || !Number(aTop[-1])) goto handler;
    const s32 d = pIn->eAction == KytActionIncrement ? 1 : -1;
    aTop[-1] = aTop[-1].isInt() ? KytSlot::Int(s32(u32(aTop[-1].i()) + u32(d)))
                                : KytSlot::Float(aTop[-1].f() + float(d));
    KYT_NEXT();
}
#undef KYT_NEXT
#undef KYT_JUMP
#undef aTop
#undef KYT_LEAVE
#undef KYT_FOLLOWS
#undef KYT_BRANCH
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
    AllocStack(&mpCallFrames, nDepth);
    mnCallFrameCapacity = mpCallFrames ? nDepth : 0;
    mnCallFrames = 0;
    mbEnteredCall = false;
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
    FreeStack(mpCallFrames, mnCallFrameCapacity);
    mpCallFrames = nullptr;
    mnCallFrameCapacity = mnCallFrames = 0;
    KytScriptFunctionBase::ShutdownStaticData();
}

KytActionInterpreter::~KytActionInterpreter() {
    // Only arrays of a runtime that was never shut down are still held.
    if (!gpNonGCPoolManager) return;
    FreeStack(stack.m_aElements, stack.m_nCapacity);
    FreeStack(mpCallFrames, mnCallFrameCapacity);
}

void KytActionInterpreter::Overflow(const char* szWhich) {
    if (mbAbort) return;
    mbAbort = true;
    if (gKytFuncs.pfnDebugPrint) gKytFuncs.pfnDebugPrint("Kyt: %s stack full, execution stopped\n", szWhich);
}

void KytActionInterpreter::Abort(const char* szWhich) {
    Overflow(szWhich);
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
    // An action block's dictionary lives in its movie's data: it is seen by
    // that block alone, so a later block never reads a freed movie's strings.
    const KytConstantPool savedPool = constantPool;
    if (nMaxStreamBytes == -1) {
        pushValuePtr(thisStack, pCurrentContext, "this");
        constantPool = KytConstantPool{0, nullptr};
    }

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
    local.nStreamStart = pStream->nOffset;
    local.nStreamBytes = nMaxStreamBytes >= 0 ? u32(nMaxStreamBytes) : ~0u;

    s32 nSavedBase = mnStackFrameBase;
    mnStackFrameBase = stack.m_nElements;

    // Calls entered in this loop return to it; a throw or an abort unwinds
    // them, innermost first, as nested loops would.
    const s32 nEntryFrames = mnCallFrames;
    for (;;) {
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
            if (local.PastStream(pIn)) {
                stackPush(gpUndefinedValue);
                break;
            }
            if (pIn->eAction == KytActionEnd) {
                // A function body's end gives undefined.
                if (nMaxStreamBytes >= 0 || mnCallFrames > nEntryFrames) stackPush(gpUndefinedValue);
                break;
            }
            RunCommon(this, &local);
        }
        if (mnCallFrames == nEntryFrames) break;
        leaveCall(&local);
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
    if (nMaxStreamBytes == -1) {
        if (thisStack.m_nElements > nThisBefore) popValuePtr(thisStack);
        constantPool = savedPool;
    }

    if (gpValuesToRelease && gpValuesToRelease->GetNumValues() > 0 &&
        (stack.m_nElements == 0 || (stack.m_nElements == 1 && stackAt(0) == gpUndefinedValue)))
        gpValuesToRelease->ReleaseValues();
    return local.pInstruction;
}

// ---- handlers

namespace {

void _FunctionKytActionPush(KytActionInterpreter* p, KytActionInterpreter::LocalContextT* l) {
    const KytConstantPool& items = l->pCurrent->push;
    const u64* aForms = KytPushForms(items);
    const Registers regs = CurrentRegisters();
    for (s32 i = 0; i < items.nItems && !p->mbAbort; ++i)
        p->stackPushSlot(PushItem(p, aForms[i], regs));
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
    if (v->isUndefined() && KytGetMovieVersion() == 7)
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
