// Input processing: key events to the clips of the input set and to key
// listeners, key conditions of buttons, and the button focus moved by the
// movie's "_up"/"_down"/"_left"/"_right" members or by the grid positions in
// button names, with the roll-over and roll-out transitions it runs.
#include <cstring>

#include "Kyt/Kyt.h"
#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytCharacter.h"
#include "Kyt/KytCharacterInst.h"
#include "Kyt/KytNativeHash.h"
#include "Kyt/KytScriptFunction.h"

namespace {

// The low two bits of an input word are a tag, and only tag 1 counts as queued. ProcessInputs
// unpacks the rest: key code from bit 17 up, state in bits 10 to 16, controller in bits 2 to 9.
// For example 656397 is tag 1, controller 3, state 1 and key 5.
bool IsQueued(u32 w) {
    return (w & 3) == 1;
}

bool IsDirection(int t) {
    return t == KytInputType_Left || t == KytInputType_Right || t == KytInputType_Up ||
           t == KytInputType_Down;
}

// Maps null and values that are not holders to null, so the set walks below can pass in empty
// slots and test a single pointer.
KytCIH* DefinedHolder(KytValue* v) {
    return v && v->isCIH() ? v->c_cih() : nullptr;
}

// Requires pData because KytCIH::ClearCIH nulls it: a holder can outlive its instance while
// references remain, and such a holder must not take focus.
bool IsButtonOrClip(KytCIH* c) {
    return c && c->pData &&
           (c->getVtblIndex() == KytVFT_CharacterButtonInst ||
            c->getVtblIndex() == KytVFT_CharacterSpriteInst ||
            c->getVtblIndex() == KytVFT_CharacterAnimationInst);
}

// Checks eType before handing the character out, so callers may read its button member without a
// test of their own.
KytCharacter* ButtonRecord(KytCIH* b) {
    KytCharacter* c = b && b->pData ? b->pData->pCharacter : nullptr;
    return c && c->eType == KytCharacterType_Button ? c : nullptr;
}

// Handler table of transitions, walked in this order.
struct Transition {
    // nCondition is the bit used in a button's condition blocks and in the nTransitions argument
    // of _doButtonActions; nEvent is the matching bit in a hash's nEventHandlers. The two
    // numberings differ, so the table is the bridge: 0x2 maps to 0x4000 and "onRollOut".
    int nCondition;
    int nEvent;
    const char* szName;
    int eState;
};
const Transition kTransitions[7] = {{0x8, 0x800, "onRelease", KytInputState_Released},
                                    {0x4, 0x400, "onPress", KytInputState_Pressed},
                                    {0x40, 0x1000, "onReleaseOutside", KytInputState_Released},
                                    {0x1, 0x2000, "onRollOver", KytInputState_Released},
                                    {0x2, 0x4000, "onRollOut", KytInputState_Released},
                                    {0x20, 0x8000, "onDragOver", KytInputState_Pressed},
                                    {0x10, 0x10000, "onDragOut", KytInputState_Pressed}};

struct ListenerRow {
    int nBit;
    const char* szName;
};
// AddListenerToQueue queues a call for each row whose bit is in its mask. ProcessListenerEvents
// passes just the key-up or the key-down bit.
const ListenerRow kListenerRows[6] = {{0x80, "onKeyUp"},   {0x40, "onKeyDown"},  {0x10, "onMouseDown"},
                                      {0x20, "onMouseUp"}, {0x8, "onMouseMove"}, {0x80000, "onMouseWheel"}};

} // namespace

// Grid position: a name ending in digits "_" digits. y is stored as soon
// as the trailing number is read; numbers too long for an integer give no
// position.
int _getCharacterGridPosition(const char* szName, int* pX, int* pY) {
    if (!szName) return 0;
    int n = int(strlen(szName));
    int i = n - 1;
    // Reads the digit run that ends at i and leaves i on the character before it. A run of ten or
    // more digits is refused, since nine digits give at most 999999999, which fits the integer.
    auto ReadBack = [&](int* pOut) -> bool {
        int nEnd = i;
        while (i >= 0 && szName[i] >= '0' && szName[i] <= '9')
            --i;
        if (i == nEnd || nEnd - i > 9) return false;
        int v = 0;
        for (int k = i + 1; k <= nEnd; ++k)
            v = v * 10 + (szName[k] - '0');
        *pOut = v;
        return true;
    };
    // "btn_3_12" gives y = 12, then x = 3. "item7" stores y = 7 and then fails at the missing
    // underscore, so a caller that ignores the result can still see a changed y.
    if (!ReadBack(pY)) return 0;
    if (i < 0 || szName[i] != '_') return 0;
    --i;
    // x goes through a local so that *pX is written only when the whole name has parsed.
    int x;
    if (!ReadBack(&x)) return 0;
    *pX = x;
    return 1;
}

// Lower is better and -1 rejects a target that does not lie in the pressed direction; y grows
// downwards. Drift off the axis costs ten times the distance along it: going right from (1,1), the
// cell (3,1) scores 2 but the nearer-looking (2,2) scores 11.
float _getButtonScore(int t, int x0, int y0, int x1, int y1) {
    float dx = float(x1 - x0), dy = float(y1 - y0);
    float ax = dx < 0.0f ? -dx : dx, ay = dy < 0.0f ? -dy : dy;
    switch (t) {
    case KytInputType_Up:
        return dy < 0.0f ? 10.0f * ax + ay : -1.0f;
    case KytInputType_Down:
        return dy > 0.0f ? 10.0f * ax + ay : -1.0f;
    case KytInputType_Left:
        return dx < 0.0f ? 10.0f * ay + ax : -1.0f;
    case KytInputType_Right:
        return dx > 0.0f ? 10.0f * ay + ax : -1.0f;
    default:
        return -1.0f;
    }
}

// Finds the grid-named button or clip to focus next. With a start it takes the lowest score in the
// container; without one it takes the first candidate in hash order. If a container has none, the
// search climbs to the parent with the container itself as the start.
KytCIH* _getBestButton(int t, KytCIH* pContainer, KytCIH* pStart, int nDepth = 0) {
    // The depth limit is what ends the search when it keeps stepping down into clips without grid
    // names and climbing out again.
    if (!pContainer || nDepth > 64) return nullptr;
    int x0 = 0, y0 = 0;
    // The result is not tested: a start whose name has no digits at the end is scored from (0, 0).
    if (pStart) _getCharacterGridPosition(pStart->mMyName.c_str(), &x0, &y0);
    KytNativeHash* h = pContainer->getNativeHash();
    KytCIH* pBest = nullptr;
    float fBest = 1e9f;
    for (KytHashItem* it = h ? h->GetFirstItem() : nullptr; it; it = h->GetNextItem(it)) {
        KytCIH* c = DefinedHolder(it->mValue);
        if (!IsButtonOrClip(c) || c == pStart) continue;
        int x1, y1;
        if (!_getCharacterGridPosition(c->mMyName.c_str(), &x1, &y1)) continue;
        if (gpPool->isInputMasked(c)) continue;
        if (!pStart) {
            pBest = c;
            break;
        }
        float f = _getButtonScore(t, x0, y0, x1, y1);
        // The strict comparison keeps the earlier item in hash order when two scores are equal.
        if (f >= 0.0f && f < fBest) {
            fBest = f;
            pBest = c;
        }
    }
    if (!pBest) return _getBestButton(t, pContainer->pParent, pContainer, nDepth + 1);
    // A sprite is a group, not a final target, so the search restarts inside it with no start and
    // takes its first grid-named member.
    if (pBest->getVtblIndex() == KytVFT_CharacterSpriteInst)
        return _getBestButton(t, pBest, nullptr, nDepth + 1);
    return pBest;
}

void KytAnimationPoolData::ProcessInputs() {
    // The count is read again on each pass, so words appended while handlers run are handled in
    // this same call, before the reset to 0.
    for (int i = 0; i < nQueuedInputs; ++i) {
        u32 w = aQueuedInputs[i];
        int t = int(w >> 17), s = int((w >> 10) & 127), c = int((w >> 2) & 255);
        ProcessInputSet(t, s, w, c, i == 0);
        ProcessListenerEvents(t, s, w, c);
        KytCIH* pNew = nullptr;
        // HandleFocusButton returns 1 when a script function has dealt with the key itself; only
        // then is automatic navigation skipped. pNew comes back with a reference that is released
        // here.
        if (!HandleFocusButton(t, s, &pNew)) HandleAutoNav(pNew, t, s);
        if (pNew) pNew->Release();
    }
    nQueuedInputs = 0;
}

// Clips come first, then buttons. Key-up and key-down go to each unmasked clip of the input set,
// while a key press is consumed by the first clip that accepts it and then reaches no button.
void KytAnimationPoolData::ProcessInputSet(int t, int s, u32 w, int, bool) {
    bool bTaken = false;
    for (int i = 0; i < inputSet.mnMaxElements; ++i) {
        KytCIH* c = DefinedHolder(inputSet.maElements[i]);
        if (!c || isInputMasked(c)) continue;
        // Holds the clip for the length of its turn, so that it survives losing its other
        // references meanwhile.
        c->AddRef();
        if (s == KytInputState_Released) {
            if (IsQueued(w)) c->queueClipEvents(KytClipEvent_KeyUp, w, 0);
        } else if (s == KytInputState_Pressed) {
            if (t == KytInputType_LeftAnalogStick || (t == KytInputType_RightAnalogStick && IsQueued(w))) {
                c->queueClipEvents(KytClipEvent_KeyDown, w, 0);
            } else if (IsQueued(w)) {
                c->queueClipEvents(KytClipEvent_KeyDown, w, 0);
                // Once bTaken is set, later clips still get key-down but are no longer asked about
                // the key press.
                if (!bTaken && c->pData) bTaken = c->queueClipEvents(KytClipEvent_KeyPress, w, 1) != 0;
            }
        }
        c->Release();
    }
    if (s != KytInputState_Pressed || bTaken || buttonSet.mnElements == 0) return;
    for (int i = 0; i < buttonSet.mnMaxElements; ++i) {
        KytCIH* b = DefinedHolder(buttonSet.maElements[i]);
        KytCharacter* r = ButtonRecord(b);
        if (!r || isInputMasked(b)) continue;
        for (s32 k = 0; k < r->button.nActionConditions; ++k) {
            const KytActionConditionBlock& a = r->button.aActionConditions[k];
            // Bits 9 to 15 of nConditions hold the key code of the block: 0x600 >> 9 is key 3. The
            // actions run on the button's parent timeline, so a button without a parent cannot
            // match.
            if (int((a.nConditions >> 9) & 127) != t || !b->pParent) continue;
            if (m_pKytActionPool) m_pKytActionPool->AddActionBack(a.pActions, b->pParent, gNullInput);
            // One press triggers at most one button action: the first match in set order wins.
            return;
        }
    }
}

void KytAnimationPoolData::ProcessListenerEvents(int, int s, u32 w, int) {
    // States other than pressed and released produce no listener call.
    if (s != KytInputState_Pressed && s != KytInputState_Released) return;
    int nBits = s == KytInputState_Pressed ? KytClipEvent_KeyDown : KytClipEvent_KeyUp;
    for (int i = 0; i < listenerSet.mnMaxElements; ++i)
        if (KytValue* v = listenerSet.maElements[i]) AddListenerToQueue(v, nBits, w);
}

// Filters on the handler bits first, because they are cheaper than the lookup by name, then queues
// the matching functions with the listener as this.
void KytAnimationPoolData::AddListenerToQueue(KytValue* L, int nBits, u32 w) {
    if (!L->getIsDefined()) return;
    if (L->isCIH()) {
        if (!L->c_cih()->HasEvent(nBits)) return;
    } else {
        KytNativeHash* h = L->GetNativeHashVirtual();
        KytNativeHash* p = h && h->mp__proto__ ? h->mp__proto__->GetNativeHashVirtual() : nullptr;
        // A plain object is dropped only when both its own hash and its prototype's hash lack the
        // bit. Without a prototype hash it goes on to the lookup by name.
        if (h && !(h->nEventHandlers & u32(nBits)) && p && !(p->nEventHandlers & u32(nBits))) return;
    }
    for (const ListenerRow& r : kListenerRows) {
        if (!(r.nBit & nBits)) continue;
        ZoStringC sName(r.szName);
        // The bit alone is not enough: the member found under the name must be a script function,
        // which is also what makes the cast below valid.
        KytValue* f = L->findChild(&sName, L);
        if (!f || !f->isScriptFunction() || !m_pKytActionPool) continue;
        m_pKytActionPool->AddFunctionBack(L, f, static_cast<KytScriptFunctionBase*>(f)->GetNumArguments(), w);
    }
}

// Looks up "_up", "_down", "_left" or "_right" on the timeline of the focused button. The member
// may be a path string, a function or a clip. Returns 1 only if a function ran and gave back
// something other than a holder. A target left in *ppNew carries a reference that the caller must
// release.
int KytAnimationPoolData::HandleFocusButton(int t, int s, KytCIH** ppNew) {
    *ppNew = nullptr;
    if (!pFocusButton || s != KytInputState_Pressed || !IsDirection(t)) return 0;
    const char* szMember = t == KytInputType_Up      ? "_up"
                           : t == KytInputType_Left  ? "_left"
                           : t == KytInputType_Right ? "_right"
                                                     : "_down";
    KytCIH* P = pFocusButton->pParent;
    KytNativeHash* h = P ? P->getNativeHash() : nullptr;
    ZoStringC sMember(szMember);
    KytValue* v = h ? h->Lookup(&sMember) : nullptr;
    if (!v) return 0;
    KytActionInterpreter& I = gKytActionInterpreter;
    if (v->isString()) {
        ZoStringC sPath, sRest;
        v->toString(sPath);
        KytValue* pCtx = nullptr;
        // A plain name is a member of the timeline itself.
        if (!I.getContext(P, nullptr, &sPath, &pCtx, sRest) || !pCtx) {
            pCtx = P;
            sRest = sPath;
        }
        KytCIH* c = DefinedHolder(pCtx);
        // With nothing left of the path, the context itself is the target. Otherwise the rest
        // names a member of that clip, which then goes through the function and clip cases below.
        if (sRest.GetLength() == 0) {
            if (IsButtonOrClip(c)) {
                c->AddRef();
                *ppNew = c;
            }
            return 0;
        }
        if (!c || !c->isSpriteInstBase()) return 0;
        KytNativeHash* ch = c->getNativeHash();
        KytValue* m = ch ? ch->Lookup(&sRest) : nullptr;
        if (!m) return 0;
        v = m;
    }
    if (v->isScriptFunction()) {
        // The stack height before the call tells afterwards whether the function left a result.
        s32 nBase = I.stack.m_nElements;
        // P and v are held across the call because the script may delete the timeline or overwrite
        // the member.
        P->AddRef();
        v->AddRef();
        I.pushValuePtr(I.thisStack, P, "this");
        P->AddRef();
        KytActionSetup setup;
        void* pSaved = I.PrepareForExecution(&setup);
        I.callFunction(P, v, 0);
        I.CleanupAfterExecution(pSaved, &setup);
        I.popValuePtr(I.thisStack);
        P->Release();
        // The result is referenced before the stack is unwound, since popping may drop the last
        // other reference. gpUndefinedValue stands in when nothing was returned.
        KytValue* r = I.stack.m_nElements > nBase ? I.stackAt(0) : gpUndefinedValue;
        r->AddRef();
        while (I.stack.m_nElements > nBase)
            I.stackPop();
        v->Release();
        P->Release();
        if (!r->isCIH()) {
            r->Release();
            return 1;
        }
        KytCIH* c = r->c_cih();
        // An accepted clip keeps the reference taken on r, which passes to the caller through
        // *ppNew; a refused one is released.
        if (IsButtonOrClip(c) && !isInputMasked(c))
            *ppNew = c;
        else
            r->Release();
        return 0;
    }
    KytCIH* c = DefinedHolder(v);
    if (IsButtonOrClip(c) && !isInputMasked(c)) {
        c->AddRef();
        *ppNew = c;
    }
    return 0;
}

// Makes sure the focus sits on a button with a grid position, as _getBestButton needs one to
// measure from. A focus without one is rolled out and dropped, then the first grid-named button of
// the set is rolled over.
void KytAnimationPoolData::setValidFocusButton() {
    int x, y;
    if (pFocusButton && _getCharacterGridPosition(pFocusButton->mMyName.c_str(), &x, &y)) return;
    if (pFocusButton) {
        KytCIH* old = pFocusButton;
        old->gotoState(KytButtonState_Up);
        _doButtonActions(old, 0x2);
        pFocusButton = nullptr;
        old->Release();
    }
    for (int i = 0; i < buttonSet.mnMaxElements; ++i) {
        KytCIH* b = DefinedHolder(buttonSet.maElements[i]);
        if (!b || b->mMyName.GetLength() == 0 || !_getCharacterGridPosition(b->mMyName.c_str(), &x, &y))
            continue;
        // pFocusButton owns a reference, taken here and given back when focus moves on or the
        // holder is removed.
        b->AddRef();
        pFocusButton = b;
        b->gotoState(KytButtonState_Over);
        _doButtonActions(b, 0x1);
        return;
    }
}

// Moves the focus for a direction press. If nothing had focus, setValidFocusButton picks a button
// first and the same press then moves on from it. Nothing happens while bButtonDown is set.
void KytAnimationPoolData::HandleAutoNav(KytCIH* pNew, int t, int s) {
    if (!IsDirection(t) || bButtonDown || s != KytInputState_Pressed) return;
    setValidFocusButton();
    if (!pFocusButton) return;
    KytCIH* pNext;
    if (pNew)
        pNext = pNew->isSpriteInstBase() ? _getBestButton(t, pNew, nullptr) : pNew;
    else
        pNext = _getBestButton(t, pFocusButton->pParent, pFocusButton);
    if (!pNext || pNext == pFocusButton) return;
    KytCIH* old = pFocusButton;
    pNext->AddRef();
    // Both visual states change before either roll action runs, so the roll-out script already
    // sees the new button in its over state.
    old->gotoState(KytButtonState_Up);
    pNext->gotoState(KytButtonState_Over);
    _doButtonActions(old, 0x2);
    _doButtonActions(pNext, 0x1);
    pFocusButton = pNext;
    old->Release();
}

// Runs what a transition mask calls for: matching condition blocks, then handler functions stored
// on the button, then one sound. Without a button record or an action queue it does nothing, not
// even the sound.
void KytAnimationPoolData::_doButtonActions(KytCIH* b, int nTransitions) {
    KytCharacter* r = ButtonRecord(b);
    if (!r || !m_pKytActionPool) return;
    // The reference keeps the button alive through runActions, whose scripts may remove it.
    b->AddRef();
    for (s32 k = 0; k < r->button.nActionConditions; ++k) {
        const KytActionConditionBlock& a = r->button.aActionConditions[k];
        if ((a.nConditions & u32(nTransitions)) && b->pParent)
            m_pKytActionPool->AddActionBack(a.pActions, b->pParent, gNullInput);
    }
    // Translates the mask into handler bits: 0x1 becomes 0x2000, which selects "onRollOver" below.
    int nEvents = 0;
    for (const Transition& x : kTransitions)
        if (x.nCondition & nTransitions) nEvents |= x.nEvent;
    KytNativeHash* h = b->getNativeHash();
    if (h && (h->nEventHandlers & u32(nEvents))) {
        for (const Transition& x : kTransitions) {
            if (!(x.nEvent & nEvents)) continue;
            ZoStringC sName(x.szName);
            if (KytValue* f = h->Lookup(&sName))
                m_pKytActionPool->AddFunctionFront(
                    b, f, 0,
                    KytMakeInputWord(KytInputType(0), KytInputState(x.eState), KytInputController_Mouse));
        }
    }
    if (KytCharacterButtonSound* snd = r->button.pButtonSound) {
        // The first set bit in this order picks the slot, so a mask with several bits plays a
        // single sound. A roll-over (0x1) uses slot 1 and a roll-out (0x2) slot 0.
        int nSlot = nTransitions & 0x1   ? 1
                    : nTransitions & 0x2 ? 0
                    : nTransitions & 0x4 ? 2
                    : nTransitions & 0x8 ? 3
                                         : -1;
        KytCharacter* c = nSlot >= 0 ? snd->apSounds[nSlot] : nullptr;
        if (c && c->eType == KytCharacterType_Sound && gKytFuncs.pfnStartSound)
            gKytFuncs.pfnStartSound(c->sound.zID, nullptr);
    }
    runActions();
    b->Release();
}
