// The player state: construction from the start-up sizes, the input queue,
// the button list, the release of what it holds and its collector marking.
#include "Kyt/KytAnimationPool.h"

#include <cstring>

#include "Kyt/KytCIH.h"
#include "Kyt/KytCharacterInst.h"
#include "Kyt/KytPool.h"
#include "Kyt/KytScriptFunction.h"

namespace {

// Returns null when no pool manager exists or the pool gives nothing, so callers must check the
// result.
void* NonGCNew(std::size_t n) {
    return gpNonGCPoolManager ? gpNonGCPoolManager->Allocate(u32(n)) : nullptr;
}

// Returns zeroed storage, or null for a count of zero or less. The block comes from the
// size-saving allocator, so it must go back through KytNonGCFreeSavedSize, which takes only the
// pointer. Elements get no constructor call, so all-zero bytes must be a valid start state for T.
template <class T> T* SavedArray(int n) {
    if (n <= 0) return nullptr;
    T* p = static_cast<T*>(KytNonGCAllocSaveSize(u32(n) * sizeof(T)));
    if (p) memset(static_cast<void*>(p), 0, size_t(n) * sizeof(T));
    return p;
}

// A failed allocation sets the capacity to zero, so loops over the set visit nothing and SetAdd
// reports it full instead of touching a null array.
void InitSet(KytValueSet& s, int nSize) {
    s.mnElements = 0;
    s.mnMaxElements = u16(nSize);
    s.maElements = SavedArray<KytValue*>(s.mnMaxElements);
    if (!s.maElements) s.mnMaxElements = 0;
}

// Walks the whole capacity rather than the count, because SetRemove leaves holes between live
// entries. Each slot is nulled before its Release, so code reached from the release no longer
// finds the value in the set.
void EmptySet(KytValueSet& s) {
    for (int i = 0; i < s.mnMaxElements; ++i) {
        if (KytValue* p = s.maElements[i]) {
            s.maElements[i] = nullptr;
            p->Release();
        }
    }
    s.mnElements = 0;
}

// The mark is set before the references are followed. That order ends the recursion when values
// refer back to each other in a cycle.
void MarkValue(KytValue* p) {
    if (!p || p->getGCMark()) return;
    p->setGCMark(true);
    p->RegisterReferences();
}

// Drops the references of one slot but keeps its parameter array for the next timer placed there;
// the destructor of the pool data frees that array. nIntervalTimers is left alone, so a caller
// that keeps using the count must lower it.
void ClearTimer(KytIntervalTimer& t) {
    if (t.pCBFunction) t.pCBFunction->Release();
    t.pCBFunction = nullptr;
    if (t.pContext) t.pContext->Release();
    t.pContext = nullptr;
    for (s32 k = 0; k < t.pParams.m_nElements; ++k)
        if (t.pParams.m_aElements[k]) t.pParams.m_aElements[k]->Release();
    t.pParams.m_nElements = 0;
    t.bValid = 0;
}

} // namespace

// Since this operator is noexcept, a null result makes the new expression skip the constructor and
// yield null. That is why users of m_pKytActionPool test it first.
void* KytActionQueueC::operator new(std::size_t n) noexcept {
    return NonGCNew(n);
}
void KytActionQueueC::operator delete(void* p, std::size_t n) {
    if (p) gpNonGCPoolManager->Deallocate(p, u32(n));
}

// Start equal to end means an empty ring, so all cursors begin at the first slot. If the array
// can't be allocated the size becomes zero and the cursors are null; the add, remove and walk
// methods then return at once.
KytActionQueueC::KytActionQueueC(int iPoolSize) {
    m_iActionPoolSize = iPoolSize > 0 ? iPoolSize : 0;
    m_aActionPool = SavedArray<KytActionPool>(m_iActionPoolSize);
    if (!m_aActionPool) m_iActionPoolSize = 0;
    m_pStartDeque = m_pEndDeque = m_pCurDeque = m_aActionPool;
}

KytActionQueueC::~KytActionQueueC() {
    if (m_aActionPool) KytNonGCFreeSavedSize(m_aActionPool);
}

// Marks what the entries between start and end refer to, wrapping at the end of the array. Entries
// already set to AAT_NONE are passed over, since their references have been given up.
void KytActionQueueC::RegisterReferences() {
    if (!m_aActionPool) return;
    for (KytActionPool* e = m_pStartDeque; e != m_pEndDeque;) {
        if (e->eActionType == AAT_ACTION) {
            MarkValue(e->action.pCIH);
        } else if (e->eActionType == AAT_FUNCTION) {
            MarkValue(e->function.pContext);
            MarkValue(e->function.pFuncDef);
        }
        if (++e == m_aActionPool + m_iActionPoolSize) e = m_aActionPool;
    }
}

void* KytAnimationPoolData::operator new(std::size_t n) noexcept {
    return NonGCNew(n);
}
void KytAnimationPoolData::operator delete(void* p, std::size_t n) {
    if (p) gpNonGCPoolManager->Deallocate(p, u32(n));
}

// Negative sizes are taken as zero for the plain arrays, and an array that can't be allocated gets
// its size reset to zero. The later bounds checks on these sizes therefore also cover a failed
// allocation.
KytAnimationPoolData::KytAnimationPoolData(const KytInitParmsT& parms) {
    InitSet(buttonSet, parms.iButtonSetSize);
    InitSet(listenerSet, parms.iListenerSetSize);
    InitSet(inputSet, parms.iInputSetSize);
    m_iMaxNewMovieClips = parms.iMaxNewMovieClipsPerFrame > 0 ? parms.iMaxNewMovieClipsPerFrame : 0;
    m_iMaxIntervalTimers = parms.iMaxIntervalFunctions > 0 ? parms.iMaxIntervalFunctions : 0;
    m_iMaxQueuedInputs = parms.iMaxQueuedInputs > 0 ? parms.iMaxQueuedInputs : 0;
    m_iButtonInstanceListSize = parms.iMaxButtonInstances > 0 ? parms.iMaxButtonInstances : 0;
    apNewInsts = SavedArray<KytCIH*>(m_iMaxNewMovieClips);
    if (!apNewInsts) m_iMaxNewMovieClips = 0;
    nNewInsts = 0;
    m_pKytActionPool = new KytActionQueueC(parms.iActionPoolSize);
    aButtonInstanceList = SavedArray<ButtonHitTestRecord>(m_iButtonInstanceListSize);
    if (!aButtonInstanceList) m_iButtonInstanceListSize = 0;
    mBILCount = 0;
    aIntervalTimers = SavedArray<KytIntervalTimer>(m_iMaxIntervalTimers);
    if (!aIntervalTimers) m_iMaxIntervalTimers = 0;
    for (int i = 0; i < m_iMaxIntervalTimers; ++i) {
        KytIntervalTimer& t = aIntervalTimers[i];
        t.pParams.m_nSize = kKytTimerMaxParams;
        // Each slot gets one fixed parameter array for its whole life. Its contents are not
        // zeroed, which is fine because m_nElements starts at zero and readers stop at that count.
        t.pParams.m_aElements = static_cast<KytValue**>(NonGCNew(kKytTimerMaxParams * sizeof(KytValue*)));
        if (!t.pParams.m_aElements) t.pParams.m_nSize = 0;
    }
    nIntervalTimers = 0;
    aQueuedInputs = SavedArray<u32>(m_iMaxQueuedInputs);
    if (!aQueuedInputs) m_iMaxQueuedInputs = 0;
    nQueuedInputs = 0;
    pFocusButton = nullptr;
    pInputMask = nullptr;
    bButtonDown = false;
    nXMousePos = nYMousePos = 0;
    gAStickLeft = gAStickRight = KytAnalogStickInfo{0.0f, 0.0f, 0, KytInputType_LeftAnalogStick};
    mDragPos = KytMatrix{-9999.0f, -9999.0f, -9999.0f, -9999.0f, 0.0f, 0.0f};
    // These holders start at the undefined value instead of null.
    pDragMC = pOnPress = pOnRollOver = pTopMostSprite = gpUndefinedValue;
}

KytAnimationPoolData::~KytAnimationPoolData() {
    if (aQueuedInputs) KytNonGCFreeSavedSize(aQueuedInputs);
    // Every slot is visited, not just the live ones, because idle slots own a parameter array too.
    // Those arrays came straight from the pool's Allocate, so they are returned with their
    // explicit byte size rather than through the saved-size call.
    for (int i = 0; i < m_iMaxIntervalTimers; ++i) {
        KytIntervalTimer& t = aIntervalTimers[i];
        if (t.bValid) ClearTimer(t);
        if (t.pParams.m_aElements)
            gpNonGCPoolManager->Deallocate(t.pParams.m_aElements, kKytTimerMaxParams * sizeof(KytValue*));
    }
    if (aIntervalTimers) KytNonGCFreeSavedSize(aIntervalTimers);
    if (aButtonInstanceList) KytNonGCFreeSavedSize(aButtonInstanceList);
    for (int i = 0; i < nNewInsts; ++i)
        if (apNewInsts[i]) apNewInsts[i]->Release();
    if (apNewInsts) KytNonGCFreeSavedSize(apNewInsts);
    delete m_pKytActionPool;
    KytValueSet* aSets[3] = {&inputSet, &listenerSet, &buttonSet};
    for (KytValueSet* s : aSets) {
        // The values must be released before the array that lists them is freed.
        EmptySet(*s);
        if (s->maElements) KytNonGCFreeSavedSize(s->maElements);
    }
}

// Lets go of buttons, timers, listeners and the dragged holder before the display list is torn
// down, so none of these lists still holds a reference at that point. The arrays themselves stay
// allocated until the destructor.
void KytAnimationPoolData::PreDestroy() {
    EmptySet(buttonSet);
    for (int i = 0; i < m_iMaxIntervalTimers; ++i) {
        if (aIntervalTimers[i].bValid) {
            ClearTimer(aIntervalTimers[i]);
            --nIntervalTimers;
        }
    }
    EmptySet(listenerSet);
    clearBIL();
    if (pDragMC) {
        KytValue* p = pDragMC;
        // The field is reset before the release, so nothing run by the release sees the old holder
        // as still being dragged.
        pDragMC = gpUndefinedValue;
        p->Release();
    }
    displayList.PreDestroy();
}

// An out-of-range or idle slot is ignored, so clearing the same slot twice lowers the count only
// once.
void KytAnimationPoolData::clearTimer(int nSlot) {
    if (nSlot < 0 || nSlot >= m_iMaxIntervalTimers || !aIntervalTimers[nSlot].bValid) return;
    ClearTimer(aIntervalTimers[nSlot]);
    --nIntervalTimers;
}

// A timer fires at most once per tick, however far it fell behind.
void KytAnimationPoolData::tickIntervalTimers(int nMilliseconds) {
    KytActionInterpreter& I = gKytActionInterpreter;
    // The number of live timers at the start lets the scan stop early: with two timers in slots 0
    // and 3, and no change during the calls, the loop ends after slot 3.
    int nToVisit = nIntervalTimers;
    for (int i = 0, nVisited = 0; i < m_iMaxIntervalTimers && nVisited < nToVisit; ++i) {
        KytIntervalTimer& t = aIntervalTimers[i];
        if (!t.bValid) continue;
        ++nVisited;
        t.fCurTime -= float(nMilliseconds);
        // A timer fires only once its remaining time drops below zero; at exactly zero it waits
        // for the next tick.
        if (!(t.fCurTime < 0.0f)) continue;
        KytValue* f = t.pCBFunction;
        KytCIH* pOwner = f && f->isScriptFunction() ? f->c_scriptfunction()->mpCIH : nullptr;
        // A native function may always fire. A script function needs an owner that is still
        // defined and is not a level instance; otherwise the timer is removed for good, not just
        // skipped this tick.
        bool bMayFire = f && (f->isNativeFunction() ||
                              (f->isScriptFunction() && pOwner && pOwner->getIsDefined() && pOwner->isCIH() &&
                               pOwner->getVtblIndex() != KytVFT_CharacterLevelInst));
        if (!bMayFire) {
            clearTimer(i);
            continue;
        }
        // The callback's "this" is the stored context if there is a real one, else the owner of
        // the script function, else the undefined value.
        KytValue* pThis = t.pContext && t.pContext != gpUndefinedValue ? t.pContext
                          : pOwner                                     ? static_cast<KytValue*>(pOwner)
                                                                       : gpUndefinedValue;
        // The script may clear its own timer while it runs.
        pThis->AddRef();
        // Clearing the slot releases the function and its context, so these extra references keep
        // both alive until the call has returned.
        f->AddRef();
        KytActionSetup setup;
        void* pSaved = I.PrepareForExecution(&setup);
        int nParams = t.pParams.m_nElements;
        // Arguments go on last to first, which leaves the first one on top of the stack.
        for (int k = nParams - 1; k >= 0; --k)
            I.stackPush(t.pParams.m_aElements[k]);
        I.callFunction(pThis, f, nParams);
        I.CleanupAfterExecution(pSaved, &setup);
        // Empties the whole interpreter stack, the return value included, so this method must not
        // be called while values on it are still needed.
        while (I.stack.m_nElements > 0)
            I.stackPop();
        f->Release();
        pThis->Release();
        // Rearms only if the slot still holds the same function, as the script may have cleared or
        // reused it. Adding the interval keeps the lateness: with 30 left, a tick of 50 gives -20,
        // and an interval of 100 then leaves 80. After a tick of 350 the sum is -220, so the timer
        // fires again on the next tick.
        if (t.bValid && t.pCBFunction == f) t.fCurTime += t.fInterval;
    }
}

void KytAnimationPoolData::removeTimerFunctions(KytCIH* pAnimCIH) {
    if (nIntervalTimers <= 0 || !pAnimCIH || !pAnimCIH->pData) return;
    // The count is copied because clearTimer lowers the member. With three timers that all match,
    // testing the member would end the loop after two: two visited, one left in the count.
    int nToVisit = nIntervalTimers;
    for (int i = 0, nVisited = 0; i < m_iMaxIntervalTimers && nVisited < nToVisit; ++i) {
        KytIntervalTimer& t = aIntervalTimers[i];
        if (!t.bValid) continue;
        ++nVisited;
        if (!t.pCBFunction || !t.pCBFunction->isScriptFunction()) continue;
        KytCIH* pOwner = t.pCBFunction->c_scriptfunction()->mpCIH;
        // Owners are compared by their pData, not by holder address. Script timers whose owner is
        // gone or has lost its data are removed as well; native callbacks are never removed here.
        if (!pOwner || !pOwner->pData || pOwner->pData == pAnimCIH->pData) clearTimer(i);
    }
}

// Input is dropped when the queue is full. Only a repeat of the newest word is merged: A, A, B, A
// is stored as A, B, A.
void KytAnimationPoolData::addInput(unsigned int nInput) {
    if (nQueuedInputs >= m_iMaxQueuedInputs) return;
    if (nQueuedInputs > 0 && aQueuedInputs[nQueuedInputs - 1] == nInput) return;
    aQueuedInputs[nQueuedInputs++] = nInput;
}

void KytAnimationPoolData::addInput(KytInputType eInput, KytInputState eState,
                                    KytInputController eController) {
    addInput(KytMakeInputWord(eInput, eState, eController));
}

// Gives back the reference appendButtonToBIL took for each entry. The array is kept for refilling.
void KytAnimationPoolData::clearBIL() {
    for (int i = 0; i < mBILCount; ++i) {
        if (aButtonInstanceList[i].pCIH) aButtonInstanceList[i].pCIH->Release();
        aButtonInstanceList[i].pCIH = nullptr;
    }
    mBILCount = 0;
}

// Reports to the collector what this object refers to; a new field that holds a collected value
// has to be marked here too. Sets are scanned over their full capacity because live entries can
// sit beyond the count.
void KytAnimationPoolData::RegisterReferences() {
    MarkValue(pFocusButton);
    MarkValue(pInputMask);
    for (int i = 0; i < nNewInsts; ++i)
        MarkValue(apNewInsts[i]);
    for (int i = 0; i < mBILCount; ++i)
        MarkValue(aButtonInstanceList[i].pCIH);
    const KytValueSet* aSets[3] = {&buttonSet, &listenerSet, &inputSet};
    for (const KytValueSet* s : aSets)
        for (int i = 0; i < s->mnMaxElements; ++i)
            MarkValue(s->maElements[i]);
    if (displayList.getState()) displayList.getState()->RegisterReferences(nullptr);
    if (m_pKytActionPool) m_pKytActionPool->RegisterReferences();
    // The mouse state points at holders as the drag does.
    MarkValue(pDragMC);
    MarkValue(pOnPress);
    MarkValue(pOnRollOver);
    MarkValue(pTopMostSprite);
    for (int i = 0; i < m_iMaxIntervalTimers; ++i) {
        const KytIntervalTimer& t = aIntervalTimers[i];
        if (!t.bValid) continue;
        MarkValue(t.pCBFunction);
        MarkValue(t.pContext);
        for (s32 k = 0; k < t.pParams.m_nElements; ++k)
            MarkValue(t.pParams.m_aElements[k]);
    }
}

// ---- the action queue

namespace {

void FillAction(KytActionPool* e, const KytInstruction* pActions, KytCIH* pCIH, unsigned int input) {
    e->eActionType = AAT_ACTION;
    e->input = input;
    KytCharacterSpriteInstBase* s =
        pCIH && pCIH->isSpriteInstBase(true) ? pCIH->getSpriteInstBase() : nullptr;
    // Stores the sprite's nGotoAnded at queueing time, or zero for anything that isn't a sprite.
    // runActions uses a negative value as a condition on the frame.
    e->action.nFrame = s ? s->nGotoAnded : 0;
    e->action.pActions = pActions;
    e->action.pCIH = pCIH;
    // The entry owns a reference until it is released or removed. The pointer isn't tested here,
    // so callers must have ruled out null.
    pCIH->AddRef();
}

void FillFunction(KytActionPool* e, KytValue* pContext, KytValue* pFuncDef, int nParams, unsigned int input) {
    e->eActionType = AAT_FUNCTION;
    e->input = input;
    e->function.pContext = pContext;
    e->function.pFuncDef = pFuncDef;
    e->function.nParams = nParams;
    pContext->AddRef();
    pFuncDef->AddRef();
}

// Setting the type to AAT_NONE makes a second call harmless and tells the walks to skip the slot,
// which keeps its place in the ring.
void ReleaseEntry(KytActionPool* e) {
    if (e->eActionType == AAT_ACTION) {
        if (e->action.pCIH) e->action.pCIH->Release();
    } else if (e->eActionType == AAT_FUNCTION) {
        if (e->function.pContext) e->function.pContext->Release();
        if (e->function.pFuncDef) e->function.pFuncDef->Release();
    }
    e->eActionType = AAT_NONE;
}

} // namespace

// A full ring drops the new entry: it holds at most size - 1.
void KytActionQueueC::AddActionBack(const KytInstruction* pActions, KytCIH* pCIH, unsigned int input) {
    // One slot always stays free, since a completely filled ring would have start equal to end and
    // look empty. With 4 slots, the fourth add is refused.
    if (!m_aActionPool || !pCIH || Next(m_pEndDeque) == m_pStartDeque) return;
    FillAction(m_pEndDeque, pActions, pCIH, input);
    m_pEndDeque = Next(m_pEndDeque);
}

void KytActionQueueC::AddActionFront(const KytInstruction* pActions, KytCIH* pCIH, unsigned int input) {
    if (!m_aActionPool || !pCIH || Prev(m_pStartDeque) == m_pEndDeque) return;
    // Start points at the first entry, while end points one past the last. So the front add steps
    // back before filling, and the back add fills before stepping on.
    m_pStartDeque = Prev(m_pStartDeque);
    FillAction(m_pStartDeque, pActions, pCIH, input);
}

void KytActionQueueC::AddFunctionBack(KytValue* pContext, KytValue* pFuncDef, int nParams,
                                      unsigned int input) {
    if (!m_aActionPool || !pContext || !pFuncDef || Next(m_pEndDeque) == m_pStartDeque) return;
    FillFunction(m_pEndDeque, pContext, pFuncDef, nParams, input);
    m_pEndDeque = Next(m_pEndDeque);
}

void KytActionQueueC::AddFunctionFront(KytValue* pContext, KytValue* pFuncDef, int nParams,
                                       unsigned int input) {
    if (!m_aActionPool || !pContext || !pFuncDef || Prev(m_pStartDeque) == m_pEndDeque) return;
    m_pStartDeque = Prev(m_pStartDeque);
    FillFunction(m_pStartDeque, pContext, pFuncDef, nParams, input);
}

// Removes at most one entry per call, the first matching action from the front. Function entries
// and the entry at m_pCurDeque are not considered.
void KytActionQueueC::RemoveActionFor(KytCIH* pCIH) {
    if (!m_aActionPool) return;
    KytActionPool* e = m_pStartDeque;
    for (; e != m_pEndDeque; e = Next(e))
        if (e != m_pCurDeque && e->eActionType == AAT_ACTION && e->action.pCIH == pCIH) break;
    if (e == m_pEndDeque) return;
    pCIH->Release();
    e->eActionType = AAT_NONE;
    // The gap is closed from the side that needs no move across the array's end. With 8 slots,
    // start 6 and end 2, removing slot 0 copies slot 1 down and end becomes 1; removing slot 7
    // copies slot 6 up and start becomes 7. Entries move with their references, and the vacated
    // slot falls outside the range, so nothing is counted twice.
    if (e < m_pEndDeque) {
        for (KytActionPool* p = e; Next(p) != m_pEndDeque; p = Next(p))
            *p = *Next(p);
        m_pEndDeque = Prev(m_pEndDeque);
    } else {
        for (KytActionPool* p = e; p != m_pStartDeque; p = Prev(p))
            *p = *Prev(p);
        m_pStartDeque = Next(m_pStartDeque);
    }
    if (m_pCurDeque == m_pEndDeque) m_pCurDeque = m_aActionPool;
}

// Cancels queued actions whose code lies in the range from pLow up to but not including pHigh.
// Entries are blanked in place, so no positions shift under a running walk. The entry being run is
// left alone because runActions is still using it.
void KytActionQueueC::DropActionsIn(const void* pLow, const void* pHigh) {
    if (!m_aActionPool) return;
    for (KytActionPool* e = m_pStartDeque; e != m_pEndDeque; e = Next(e)) {
        if ((m_bRunning && e == m_pCurDeque) || e->eActionType != AAT_ACTION) continue;
        const void* p = e->action.pActions;
        if (p >= pLow && p < pHigh) ReleaseEntry(e);
    }
}

// Entries queued while the walk runs are run by the same walk.
void KytAnimationPoolData::runActions() {
    KytActionQueueC* q = m_pKytActionPool;
    if (!q || !q->m_aActionPool) return;
    KytActionInterpreter& I = gKytActionInterpreter;
    q->m_bRunning = true;
    // The end is read afresh at each step, which is how entries added at the back get their turn.
    // Slots are not freed until the walk is over, so entries already run still count against the
    // ring's capacity.
    for (KytActionPool* e = q->m_pStartDeque; e != q->m_pEndDeque; e = q->Next(e)) {
        q->m_pCurDeque = e;
        if (e->eActionType == AAT_ACTION) {
            I.input = e->input;
            KytCIH* c = e->action.pCIH;
            KytCharacterSpriteInstBase* s = c->isSpriteInstBase(true) ? c->getSpriteInstBase() : nullptr;
            // An entry whose stored nFrame is zero or more runs whatever the frame. A negative one
            // runs only if the sprite is on that frame: a stored -5 needs nFrame to be 5 now.
            // Holders that are no longer defined, and level instances, are skipped.
            bool bRun = c->getIsDefined() && c->getVtblIndex() != KytVFT_CharacterLevelInst &&
                        (e->action.nFrame >= 0 || !c->pData || (s && -e->action.nFrame == s->nFrame));
            if (bRun && e->action.pActions) {
                KytActionSetup setup;
                void* pSaved = I.PrepareForExecution(&setup);
                KytCIH* pRoot = c->getRootAnimation();
                I.runStream(e->action.pActions, c, -1, pRoot ? pRoot->pData : nullptr);
                I.CleanupAfterExecution(pSaved, &setup);
                // Gives clips created by this action their first tick before the next queue entry
                // runs.
                _tickNewInsts();
            }
        } else if (e->eActionType == AAT_FUNCTION) {
            I.input = e->input;
            KytValue* pContext = e->function.pContext;
            // This push must be matched by the popValuePtr below. The extra reference keeps the
            // context alive until the pop is done.
            I.pushValuePtr(I.thisStack, pContext, "this");
            pContext->AddRef();
            KytActionSetup setup;
            void* pSaved = I.PrepareForExecution(&setup);
            I.callFunction(pContext, e->function.pFuncDef, e->function.nParams);
            I.CleanupAfterExecution(pSaved, &setup);
            I.popValuePtr(I.thisStack);
            pContext->Release();
            if (I.stack.m_nElements > 0) I.stackPop();
        }
        if (I.stack.m_nElements > 0) I.stackPop();
    }
    // Function entries don't tick new instances themselves, so this call picks up what they
    // created.
    _tickNewInsts();
    q->m_bRunning = false;
    // References are dropped only after the whole walk, so holders and functions stay alive while
    // later entries run. The ring then starts again empty at the first slot.
    for (KytActionPool* e = q->m_pStartDeque; e != q->m_pEndDeque; e = q->Next(e))
        ReleaseEntry(e);
    q->m_pStartDeque = q->m_pEndDeque = q->m_pCurDeque = q->m_aActionPool;
}

// Holders the pass itself adds are handled by the same pass.
void KytAnimationPoolData::_tickNewInsts() {
    for (int i = 0; i < nNewInsts; ++i) {
        KytCIH* c = apNewInsts[i];
        // A holder may have lost its definition or data since it was queued. It is then not
        // ticked, but the second loop still releases it.
        if (c->getIsDefined() && c->pData) {
            if (c->getVtblIndex() == KytVFT_CharacterButtonInst) {
                if (static_cast<KytCharacterButtonInst*>(c->pData)->eState == KytButtonState_None)
                    c->gotoState(KytButtonState_Up);
            } else if (c->isSpriteInstBase() && c->getSpriteInstBase()->nFrame == -1) {
                // Only a sprite with nFrame still at -1 is ticked, so one that has already
                // advanced doesn't get an extra frame.
                c->tick();
            }
        }
    }
    // Releasing waits for a second loop so that the list keeps its references while the ticks run
    // and may add to it.
    for (int i = 0; i < nNewInsts; ++i) {
        KytCIH* c = apNewInsts[i];
        apNewInsts[i] = nullptr;
        c->Release();
    }
    nNewInsts = 0;
}

// The list holds a reference until the instance is ticked or removed. Duplicates are not checked
// for; removeNewInst takes out all copies.
void KytAnimationPoolData::addNewInst(KytCIH* pCIH) {
    if (nNewInsts >= m_iMaxNewMovieClips) {
        if (gKytFuncs.pfnDebugPrint)
            gKytFuncs.pfnDebugPrint("Kyt: new-instance list full (%d), first tick waits for the list tick\n",
                                    m_iMaxNewMovieClips);
        return;
    }
    pCIH->AddRef();
    apNewInsts[nNewInsts++] = pCIH;
}

// The last entry fills each gap.
void KytAnimationPoolData::removeNewInst(KytCIH* pCIH) {
    for (int i = 0; i < nNewInsts;) {
        if (apNewInsts[i] != pCIH) {
            ++i;
            continue;
        }
        // The index stays put, because the entry moved in may match too. Removing A from A, B, A
        // first gives A, B and then B, with one release for each copy.
        apNewInsts[i] = apNewInsts[--nNewInsts];
        apNewInsts[nNewInsts] = nullptr;
        pCIH->Release();
    }
}

// The matrix is copied, so the caller's may change afterwards. When the list is full, no reference
// is taken.
void KytAnimationPoolData::appendButtonToBIL(KytCIH* pCIH, const KytMatrix* pMatrix) {
    if (mBILCount >= m_iButtonInstanceListSize) {
        if (gKytFuncs.pfnDebugPrint)
            gKytFuncs.pfnDebugPrint("Kyt: button list full (%d), button takes no input\n",
                                    m_iButtonInstanceListSize);
        return;
    }
    pCIH->AddRef();
    aButtonInstanceList[mBILCount].pCIH = pCIH;
    aButtonInstanceList[mBILCount].matrix = *pMatrix;
    ++mBILCount;
}

// Closes gaps while keeping the order of the remaining buttons, unlike removeNewInst. Removing B
// from A, B, C leaves A, C and nulls the third slot, so no stale pointer remains behind the count.
void KytAnimationPoolData::removeFromBIL(KytCIH* pBI) {
    int j = 0;
    for (int i = 0; i < mBILCount; ++i) {
        if (aButtonInstanceList[i].pCIH == pBI) {
            pBI->Release();
            continue;
        }
        aButtonInstanceList[j++] = aButtonInstanceList[i];
    }
    for (int i = j; i < mBILCount; ++i)
        aButtonInstanceList[i].pCIH = nullptr;
    mBILCount = j;
}

// With a mask set, only the mask holder and its descendants get input. The climb through pParent
// looks for the mask; a null pCIH never meets it and counts as masked.
bool KytAnimationPoolData::isInputMasked(KytCIH* pCIH) const {
    if (!pInputMask) return false;
    for (KytCIH* p = pCIH; p; p = p->pParent)
        if (p == pInputMask) return false;
    return true;
}

// Has to look at every slot, as removals leave holes and the count doesn't bound the positions in
// use.
bool KytAnimationPoolData::SetContains(const KytValueSet& s, const KytValue* p) {
    for (int i = 0; i < s.mnMaxElements; ++i)
        if (s.maElements[i] == p) return true;
    return false;
}

// Probing starts at the slot numbered by the new count.
bool KytAnimationPoolData::SetAdd(KytValueSet& s, KytValue* p) {
    // A value already present counts as success and takes no second reference, so each value is
    // held once.
    if (SetContains(s, p)) return true;
    if (s.mnElements >= s.mnMaxElements) {
        if (gKytFuncs.pfnDebugPrint) gKytFuncs.pfnDebugPrint("Kyt: value set full (%d)\n", s.mnMaxElements);
        return false;
    }
    int n = s.mnElements + 1;
    // With capacity 4 and two entries, the search starts at slot 3; with three entries it wraps to
    // slot 0. The loop ends because the count is below the capacity, so some slot is null. This
    // relies on mnElements matching the number of filled slots.
    int i = n == s.mnMaxElements ? 0 : n;
    while (s.maElements[i])
        i = i + 1 == s.mnMaxElements ? 0 : i + 1;
    s.mnElements = u16(n);
    s.maElements[i] = p;
    p->AddRef();
    return true;
}

// Stops at the first match, which is enough because SetAdd stores no duplicates. Count and slot
// are updated before the Release, so the set is already consistent if the release leads back to
// it.
void KytAnimationPoolData::SetRemove(KytValueSet& s, KytValue* p) {
    if (s.mnElements == 0) return;
    for (int i = 0; i < s.mnMaxElements; ++i) {
        if (s.maElements[i] != p) continue;
        --s.mnElements;
        s.maElements[i] = nullptr;
        p->Release();
        return;
    }
}
