// Animation states: four state slots per object that fade in and out, the
// eviction order when all four are taken, and the transition chosen from the
// old state's transition lists (cut, blend, or a transition animation).
#include "Anim.h"
#include "Mem.h"
#include "System.h"
#include "animint.h"

#include <cstring>

namespace {

// Keeps a small set of animation states per object, each in a slot with its own weight, delay and
// state number, and fades them against one another. AnimStStartState demotes the current slot,
// claims slots for the new state and a possible transition animation, runs the select callback,
// then lets ApplyTransition turn the demoted slot into a fade. AnimStProcess advances delays and
// weights and ends the slots whose weight has run out. The type table and the two list buffers are
// shared by all objects, so their contents hold for the call in progress. AnimStInit must come
// before AnimStSetUpObjectType, which ignores types outside the table.
u32 _AnimSt_NumObjTypes = 0;
AnimStObjectTypeStateDef_t** _AnimSt_pObjTypeStateDefs = nullptr;
AnimFileStateAnimList_t _AnimSt_StatAnimList;
AnimTranTransListArray_t AnimTran_TransListArray;

// State numbers fall into three ranges: below 0x8000 are real states with select callbacks, 0x8000
// to 0xFFFE are ghosts (renamed states that are still fading), and 0xFFFF marks the slot of a
// transition animation.
enum : u16 { TRANS_STATE = 0xFFFF, GHOST_FIRST = 0x8000 };
constexpr f32 kDead = 1e-7f;
enum : u32 { DEFAULT_FADE = 10 };

struct Ctx {
    AnimStInfo_t* info;
    AnimObjHdr_t* hdr;
    AnimChannel_t* ch;
    void* user;
    AnimStStatus_t& S(u32 k) { return info->StatusArray[k]; }
};

bool IsGhost(u16 s) {
    return s >= GHOST_FIRST && s != TRANS_STATE;
}

// Ghosts and the transition slot have no callback and return at the first test. The list handed to
// the callback is the shared buffer, so it holds only until the next Select.
void Select(Ctx& c, u16 state, u32 reason) {
    if (state >= 0x8000 || c.hdr->ObjectTypeIndex >= _AnimSt_NumObjTypes) return;
    AnimStObjectTypeStateDef_t* def = _AnimSt_pObjTypeStateDefs[c.hdr->ObjectTypeIndex];
    if (!def || state >= def->NumStates || !def->pSelectAnimFuncs || !def->pSelectAnimFuncs[state]) return;
    AnimFileGetStateAnimList(c.hdr->ObjectTypeIndex, state, &_AnimSt_StatAnimList);
    def->pSelectAnimFuncs[state](&_AnimSt_StatAnimList, state, c.hdr, c.ch, c.user, reason);
}

void End(Ctx& c, u32 k) {
    AnimStStatus_t& s = c.S(k);
    // The callback runs while the channels still play and the slot is still active. The slot is
    // marked inactive but not moved; callers run Pack once they no longer need stable indices.
    if (s.State < 0x8000) Select(c, s.State, ANIMST_REASON_END);
    AnimChanStopByStateIndex(c.hdr, c.ch, s.State);
    s.Status = ANIMST_STATESTATUS_INACTIVE;
}

// Moves active slots to the front without changing their order, so a lower index means an older
// state. For example, [free, A, free, B] becomes [A, free, free, B] and then [A, B, free, free].
// Pointers and indices into the array may refer to another state afterwards.
void Pack(AnimStInfo_t* info) {
    u32 w = 0;
    for (u32 r = 0; r < ANIMST_MAXSTATES; r++)
        if (info->StatusArray[r].Status != ANIMST_STATESTATUS_INACTIVE) {
            if (w != r) {
                AnimStStatus_t t = info->StatusArray[w];
                info->StatusArray[w] = info->StatusArray[r];
                info->StatusArray[r] = t;
            }
            w++;
        }
}

u16 FreshGhost(AnimStInfo_t* info) {
    // At most four names can be in use, so a free one turns up within the first five tries and the
    // fallback below is not reached.
    for (u16 g = 0xFFFE; g >= GHOST_FIRST; g--) {
        bool taken = false;
        for (u32 k = 0; k < ANIMST_MAXSTATES; k++)
            if (info->StatusArray[k].Status != ANIMST_STATESTATUS_INACTIVE && info->StatusArray[k].State == g)
                taken = true;
        if (!taken) return g;
    }
    return GHOST_FIRST;
}

// Frees a state number for reuse while its old animation fades on. The playing channels are
// retagged together with the slot; otherwise they would be counted for, and stopped with, the new
// holder of the number.
void Rename(Ctx& c, u32 k) {
    AnimStStatus_t& s = c.S(k);
    const u16 old = s.State;
    const u16 g = FreshGhost(c.info);
    s.State = g;
    s.Flags &= u16(~1u);
    for (u32 i = 0; i < c.hdr->NumChannels; i++)
        if (c.ch[i].Status == ANIMCHAN_PLAYING && c.ch[i].State == old) c.ch[i].State = g;
}

bool HasPlaying(Ctx& c, u16 state) {
    return AnimChanGetNumActiveByState(c.hdr, c.ch, state) != 0;
}

// A free slot, evicting one when all four are taken.
u32 ObtainFree(Ctx& c) {
    // Packing first puts the slots in age order, so the passes below prefer the oldest among
    // equals.
    Pack(c.info);
    auto firstInactive = [&]() -> s32 {
        for (u32 k = 0; k < ANIMST_MAXSTATES; k++)
            if (c.S(k).Status == ANIMST_STATESTATUS_INACTIVE) return s32(k);
        return -1;
    };
    if (s32 k = firstInactive(); k >= 0) return u32(k);
    // The passes run from least to most noticeable loss: a state still waiting on its delay, a
    // ghost with no weight and no channel, a fading state with no channel, then the lightest
    // fading state. A later pass runs only if the earlier ones found nothing. The last three skip
    // the transition slot, so one claimed just before is not picked by them.
    s32 victim = -1;
    for (u32 k = 0; k < ANIMST_MAXSTATES && victim < 0; k++)
        if (c.S(k).DelayTime != 0.0f) victim = s32(k);
    for (u32 k = 0; k < ANIMST_MAXSTATES && victim < 0; k++) {
        AnimStStatus_t& s = c.S(k);
        if (s.Status == ANIMST_STATESTATUS_TRANSOUT && IsGhost(s.State) && s.WeightInfo.Weight <= kDead &&
            !HasPlaying(c, s.State))
            victim = s32(k);
    }
    for (u32 k = 0; k < ANIMST_MAXSTATES && victim < 0; k++) {
        AnimStStatus_t& s = c.S(k);
        if (s.Status == ANIMST_STATESTATUS_TRANSOUT && s.State != TRANS_STATE && !HasPlaying(c, s.State))
            victim = s32(k);
    }
    if (victim < 0) {
        for (u32 k = 0; k < ANIMST_MAXSTATES; k++) {
            AnimStStatus_t& s = c.S(k);
            // The strict comparison keeps the older slot on a tie: weights 0.5, 0.2, 0.2 give the
            // second slot.
            if (s.Status == ANIMST_STATESTATUS_TRANSOUT && s.State != TRANS_STATE &&
                s.WeightInfo.Weight < 1.1f &&
                (victim < 0 || s.WeightInfo.Weight < c.S(u32(victim)).WeightInfo.Weight))
                victim = s32(k);
        }
    }
    if (victim < 0) victim = 0;
    // After End and Pack the freed slot lies behind the survivors, so the new state is again the
    // youngest.
    End(c, u32(victim));
    Pack(c.info);
    return u32(firstInactive());
}

void Clear(AnimStStatus_t& s) {
    std::memset(static_cast<void*>(&s), 0, sizeof(s));
}

// A goal weight of 0 is what later lets AnimStProcess end the slot.
void Fade(AnimStStatus_t& s, u32 ticks) {
    AnimWgtSetLinear(&s.WeightInfo, -1.0f, 0.0f, ticks);
}

// The playing channel of a state with the greatest weight above 0.
s32 Strongest(Ctx& c, u16 state) {
    s32 best = -1;
    for (u32 i = 0; i < c.hdr->NumChannels; i++) {
        const AnimChannel_t& ch = c.ch[i];
        if (ch.Status == ANIMCHAN_PLAYING && ch.State == state && ch.WeightInfo.Weight > 0.0f &&
            (best < 0 || ch.WeightInfo.Weight > c.ch[best].WeightInfo.Weight))
            best = s32(i);
    }
    return best;
}

// With anyFrom set, entries whose FromAnim is the wildcard 0xFFFF are considered; otherwise the
// source animation must match and its current index must lie in the entry's frame range, both ends
// included.
const AnimTransTransition_t* Lookup(const AnimChannel_t& from, const AnimChannel_t& to, u16 S, bool anyFrom,
                                    bool stateLevel) {
    const AnimTransTransition_t* hit = nullptr;
    const AnimTranTransListArray_t& a = AnimTran_TransListArray;
    for (u32 l = 0; l < a.NumLists; l++) {
        const AnimTranTransitionList_t* list = a.Lists[l].pTransList;
        for (u32 i = 0; i < list->NumTrans; i++) {
            const AnimTransTransition_t& t = list->Trans[i];
            if (anyFrom) {
                if (t.FromAnim != 0xFFFF) continue;
            } else {
                const u16 pos = from.AnimSeqInfo.AnimIndex;
                if (t.FromAnim != u16(from.AnimNum) || pos < t.FromAnimFrameStart || pos > t.FromAnimFrameEnd)
                    continue;
            }
            // A state-level target is stored as a plain state number in ToAnim. A specific target
            // carries its file number with the top bit set: file 3, animation 7 matches
            // ToFileState 0x8003 and ToAnim 7.
            const bool toMatch =
                stateLevel ? (t.ToFileState < 0x8000 && t.ToAnim == S)
                           : (t.ToFileState == u16(0x8000 | to.AnimFileNum) && t.ToAnim == u16(to.AnimNum));
            // The search goes on after a match, so the last matching entry across the lists wins.
            if (toMatch) hit = &t;
        }
    }
    return hit;
}

s32 CurrentSlot(Ctx& c) {
    for (u32 k = 0; k < ANIMST_MAXSTATES; k++)
        if (c.S(k).Status == ANIMST_STATESTATUS_CURRENT) return s32(k);
    return -1;
}

s32 TransSlot(Ctx& c) {
    for (u32 k = 0; k < ANIMST_MAXSTATES; k++)
        if (c.S(k).Status != ANIMST_STATESTATUS_INACTIVE && c.S(k).State == TRANS_STATE) return s32(k);
    return -1;
}

// Converts one replaced slot by the transition found for it; false: the default fade applies.
bool Convert(Ctx& c, u32 k, u16 S) {
    AnimStStatus_t& old = c.S(k);
    const s32 fromCh = Strongest(c, old.State);
    const s32 toCh = Strongest(c, S);
    // Both states need a playing channel with weight, which is why the new state's select callback
    // has to run before this.
    if (fromCh < 0 || toCh < 0) return false;
    const AnimChannel_t& from = c.ch[fromCh];
    const AnimChannel_t& to = c.ch[toCh];
    // Tried from most to least specific: the source animation is matched exactly before the
    // wildcard is allowed, and within each of those the exact target animation goes before the
    // target state.
    const AnimTransTransition_t* t = Lookup(from, to, S, false, false);
    if (!t) t = Lookup(from, to, S, false, true);
    if (!t) t = Lookup(from, to, S, true, false);
    if (!t) t = Lookup(from, to, S, true, true);
    if (!t) return false;
    const auto* plug = t->pTransPlugInData.Get<const AnimTranStdPlugin_t>();
    if (!plug) return false;
    const u16 type = plug->Type;
    const u32 wbits = plug->Weight;
    f32 wt;
    // The field holds the bit pattern of a float; copying the bytes reinterprets it without a
    // numeric conversion.
    std::memcpy(&wt, &wbits, sizeof(wt));
    const s32 cur = CurrentSlot(c);
    // A cut: constant weight 0 makes the next advancing AnimStProcess end the old slot. The new
    // state keeps the fade-in set by AnimStStartState.
    if (type == 0 || type == 2) {
        AnimWgtSet(&old.WeightInfo, 0.0f, 0.0f, ANIMWGT_CONSTANT, nullptr);
        return true;
    }
    if (type == 1) {
        // The blend length is the frame count times a mix of both animations' AnimTime. With 8
        // frames, wt 0.25 and times 2 and 4, it is 8 * (0.75 * 2 + 0.25 * 4) = 20 ticks.
        const f32 T =
            f32(plug->Frames) * ((1.0f - wt) * from.AnimSeqInfo.AnimTime + wt * to.AnimSeqInfo.AnimTime);
        const s32 n = MathF32ToS32(T);
        const u32 ticks = n > 0 ? u32(n) : 0;
        const u16 oldState = old.State;
        // Ghosts from earlier changes are put on the same fade, so they run out together with the
        // replaced state.
        for (u32 j = 0; j < ANIMST_MAXSTATES; j++) {
            AnimStStatus_t& s = c.S(j);
            if (s.Status != ANIMST_STATESTATUS_INACTIVE && s.Status != ANIMST_STATESTATUS_CURRENT &&
                (s.State == oldState || IsGhost(s.State)))
                Fade(s, ticks);
        }
        if (cur >= 0)
            AnimWgtSetLinear(&c.S(u32(cur)).WeightInfo, 0.0f, c.S(u32(cur)).WeightInfo.DestWeight, ticks);
        return true;
    }
    // Each failure in this branch returns false, and ApplyTransition then gives the old state its
    // default fade.
    if (type == 3) {
        const s32 ts = TransSlot(c);
        if (ts < 0) return false;
        const u16 transState = AnimFileGetTransitionStateFromObjType(c.hdr->ObjectTypeIndex);
        c.S(u32(ts)).uSavedStateIndex = transState;
        const u32 slot = AnimFileGetSlotFromFileNum(c.hdr->ObjectTypeIndex, plug->TransAnimFileID);
        if (slot == 0xFFFFFF) return false;
        const AnimSeqFrameList_t* seq =
            AnimFileGetAnimation(AnimFileGetPtrFromSlot(slot), plug->TransAnimIndex);
        if (!seq) return false;
        if (AnimChanStartAnimPerState(c.hdr, c.ch, u16(slot), plug->TransAnimIndex, 1.0f, TRANS_STATE, c.user,
                                      transState) == 0xFFFFFFFF)
            return false;
        // F is limited to what the in-and-out weight holds (8 bits) and H
        // takes the rest, so every tick of the animation keeps a weighted pose.
        const f32 L = AnimSeqGetLife(seq);
        // F is the length of each cross-fade and H the hold between them. With L = 40 and wt =
        // 0.5, F = 10 and H = 20. With L = 1000 and wt = 0, F is cut from 500 to 255 and H becomes
        // 490, so 2 * F + H is still 1000.
        s32 F = MathF32ToS32(L * (1.0f - wt) * 0.5f);
        if (F < 0) F = 0;
        if (F > 255) F = 255;
        s32 H = MathF32ToS32(L) - 2 * F;
        if (H < 0) H = 0;
        if (H > 65535) H = 65535;
        Fade(old, u32(F));
        AnimWgtSetLinearInAndOut(&c.S(u32(ts)).WeightInfo, 0.0f, 1.0f, u8(F), u16(H));
        if (cur >= 0) {
            AnimStStatus_t& s = c.S(u32(cur));
            AnimWgtSetLinear(&s.WeightInfo, 0.0f, s.WeightInfo.DestWeight, u32(F));
            // The new state starts fading in as the transition animation starts fading out: with F
            // = 10 and H = 20 it waits 30 ticks. Slot and channels get the same delay so that
            // weight and playback start together.
            s.DelayTime = f32(H + F);
            AnimChanSetDelayByState(c.hdr, c.ch, s.State, f32(H + F));
        }
        return true;
    }
    return false;
}

void ApplyTransition(Ctx& c, u16 S, u16 convert) {
    const bool lists = AnimTran_TransListArray.NumLists > 0;
    for (u32 k = 0; k < ANIMST_MAXSTATES; k++) {
        AnimStStatus_t& s = c.S(k);
        if (s.Status == ANIMST_STATESTATUS_INACTIVE) continue;
        // The transition slot is never faded here. If Convert does not use it, its weight stays 0
        // and AnimStProcess ends it.
        if (s.State == TRANS_STATE) {
            s.uSavedStateIndex = AnimFileGetTransitionStateFromObjType(c.hdr->ObjectTypeIndex);
            continue;
        }
        if (s.Status != convert) continue;
        s.Status = ANIMST_STATESTATUS_TRANSOUT;
        if (!lists || !Convert(c, k, S)) Fade(s, DEFAULT_FADE);
    }
}

} // namespace

u32 AnimStInit(u32 NumObjectTypes) {
    AnimStShutdown();
    // Room for at least one pointer is requested, so zero types do not turn into a zero-byte
    // request. The count is raised only after the table is cleared, because it guards the
    // look-ups.
    _AnimSt_pObjTypeStateDefs = static_cast<AnimStObjectTypeStateDef_t**>(
        MemAllocMem((NumObjectTypes ? NumObjectTypes : 1) * sizeof(AnimStObjectTypeStateDef_t*), 0, 0));
    if (!_AnimSt_pObjTypeStateDefs) return SysGetLastError();
    for (u32 i = 0; i < NumObjectTypes; i++)
        _AnimSt_pObjTypeStateDefs[i] = nullptr;
    _AnimSt_NumObjTypes = NumObjectTypes;
    return 0;
}

void AnimStShutdown(void) {
    if (_AnimSt_pObjTypeStateDefs) MemFree(_AnimSt_pObjTypeStateDefs);
    _AnimSt_pObjTypeStateDefs = nullptr;
    _AnimSt_NumObjTypes = 0;
}

void AnimStSetUpObjectType(u32 objType, AnimStObjectTypeStateDef_t* pDef) {
    // The pointer is kept, not the contents, so the definition must outlive its use here.
    if (objType < _AnimSt_NumObjTypes) _AnimSt_pObjTypeStateDefs[objType] = pDef;
}

void AnimStInitStructure(AnimStInfo_t* pInfo) {
    std::memset(static_cast<void*>(pInfo), 0, sizeof(*pInfo));
    for (AnimStStatus_t& s : pInfo->StatusArray) {
        s.State = 0;
        s.Status = ANIMST_STATESTATUS_INACTIVE;
        s.uSavedStateIndex = 0xFFF0;
    }
}

u32 AnimStStartState(AnimStInfo_t* pInfo, AnimObjHdr_t* pHdr, AnimChannel_t* pChannels, u16 State,
                     f32 StartWeight, void* pUserInfo) {
    Ctx c{pInfo, pHdr, pChannels, pUserInfo};
    const s32 k = CurrentSlot(c);
    const u16 P = k >= 0 ? c.S(u32(k)).State : 0xFFFF;
    if (k >= 0) {
        AnimStStatus_t& s = c.S(u32(k));
        s.Status = ANIMST_STATESTATUS_PREVIOUS;
        Select(c, s.State, ANIMST_REASON_NOTCURRENT);
        // A delayed current state has not begun to fade in, so it is ended at once. The transition
        // animation it waited for sits one slot before it and is turned into a ghost with a
        // default fade.
        if (s.DelayTime != 0.0f && k > 0) {
            End(c, u32(k));
            AnimStStatus_t& t = c.S(u32(k - 1));
            if (t.Status != ANIMST_STATESTATUS_INACTIVE && t.State == TRANS_STATE) {
                Rename(c, u32(k - 1));
                Fade(t, DEFAULT_FADE);
            }
            Pack(pInfo);
        }
    }
    // Restarting a state that is still active is allowed: the old instance becomes a ghost and the
    // new one takes the number. P was read earlier, so the transition lists are still fetched for
    // the real old state.
    for (u32 j = 0; j < ANIMST_MAXSTATES; j++) {
        AnimStStatus_t& s = c.S(j);
        if (s.Status != ANIMST_STATESTATUS_INACTIVE && (s.State == State || s.State == TRANS_STATE))
            Rename(c, j);
    }
    AnimTran_TransListArray.NumLists = 0;
    if (P != 0xFFFF) AnimFileGetTransList(pHdr->ObjectTypeIndex, P, &AnimTran_TransListArray);
    // Claimed before the new state's slot so that it lies directly in front of it, the order the
    // delayed case above relies on.
    if (AnimTran_TransListArray.NumLists > 0) {
        AnimStStatus_t& t = c.S(ObtainFree(c));
        Clear(t);
        t.State = TRANS_STATE;
        t.Status = ANIMST_STATESTATUS_TRANSOUT;
        AnimWgtSet(&t.WeightInfo, 0.0f, 0.0f, ANIMWGT_CONSTANT, nullptr);
    }
    AnimStStatus_t& s = c.S(ObtainFree(c));
    Clear(s);
    s.State = State;
    s.Status = ANIMST_STATESTATUS_CURRENT;
    AnimWgtSetLinear(&s.WeightInfo, 0.0f, StartWeight, DEFAULT_FADE);
    // The slot must be filled in before this callback, and the callback must start the channels
    // before ApplyTransition looks for them.
    Select(c, State, ANIMST_REASON_START);
    ApplyTransition(c, State, ANIMST_STATESTATUS_PREVIOUS);
    return 0;
}

void AnimStProcess(AnimStInfo_t* pInfo, AnimObjHdr_t* pHdr, AnimChannel_t* pChannels, void* pUserInfo,
                   f32 Ticks) {
    Ctx c{pInfo, pHdr, pChannels, pUserInfo};
    // Counted before callbacks run, so slots filled behind this range during the loop wait for the
    // next call. The count stops at the first free slot and so relies on packed slots.
    u32 active = 0;
    while (active < ANIMST_MAXSTATES && c.S(active).Status != ANIMST_STATESTATUS_INACTIVE)
        active++;
    for (u32 k = 0; k < active; k++) {
        AnimStStatus_t& s = c.S(k);
        if (s.Status == ANIMST_STATESTATUS_INACTIVE) continue;
        // An undelayed slot goes from 0 to below 0 and is processed, while Ticks of 0 leaves it
        // untouched. A delay of 30 with 1 tick per call reaches 0 on the 30th call, and the weight
        // first moves on the 31st.
        s.DelayTime -= Ticks;
        if (s.DelayTime >= 0.0f) continue;
        s.DelayTime = 0.0f;
        AnimWgtProcess(&s.WeightInfo, Ticks);
        if (s.WeightInfo.Weight <= kDead) {
            End(c, k);
            continue;
        }
        if (s.Flags & 1) Select(c, s.State, ANIMST_REASON_TICK);
        // The status is read again because the tick callback may have ended the slot.
        if (s.Status != ANIMST_STATESTATUS_INACTIVE && !HasPlaying(c, s.State)) {
            if (s.Status == ANIMST_STATESTATUS_PREVIOUS)
                End(c, k);
            else
                Select(c, s.State, ANIMST_REASON_NOANIM);
        }
    }
    // Packing waits until the loop is done, as moving slots earlier would make it skip or repeat
    // some.
    Pack(pInfo);
}

void AnimStForceCurrentState(AnimStInfo_t* pInfo, AnimObjHdr_t* pHdr, AnimChannel_t* pChannels,
                             void* pUserInfo) {
    Ctx c{pInfo, pHdr, pChannels, pUserInfo};
    for (u32 k = ANIMST_MAXSTATES; k-- > 0;) {
        const u16 st = c.S(k).Status;
        if (st != ANIMST_STATESTATUS_INACTIVE && st != ANIMST_STATESTATUS_CURRENT) End(c, k);
    }
    Pack(pInfo);
    // With the others ended, a current state can only be in slot 0 after packing; if there was
    // none, nothing more happens.
    AnimStStatus_t& s = c.S(0);
    if (s.Status == ANIMST_STATESTATUS_CURRENT) {
        s.DelayTime = 0.0f;
        AnimWgtSet(&s.WeightInfo, 1.0f, 1.0f, ANIMWGT_CONSTANT, nullptr);
    }
}

// The result points into the slot array, so it should not be kept across calls that start or
// process states.
AnimStStatus_t* AnimStGetStateStatus(AnimStInfo_t* pInfo, u16 State) {
    for (AnimStStatus_t& s : pInfo->StatusArray)
        if (s.Status != ANIMST_STATESTATUS_INACTIVE && s.State == State) return &s;
    return nullptr;
}

void AnimStSetStateDelay(AnimStInfo_t* pInfo, u16 State, f32 Delay) {
    // Sets the slot's delay but not that of its channels. A nonzero delay also makes the slot the
    // first choice for eviction.
    for (AnimStStatus_t& s : pInfo->StatusArray)
        if (s.Status != ANIMST_STATESTATUS_INACTIVE && s.State == State) s.DelayTime = Delay;
}
