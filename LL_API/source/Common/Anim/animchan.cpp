// Channels, weight functions and the sequence interpreter. Each channel
// plays one sequence of 16-bit opcodes at a fixed frame time; weights move
// by one of the weight functions; user opcodes call back into the game with
// the channel's context on two small stacks.
#include "Anim.h"
#include "Mem.h"
#include "System.h"
#include "animint.h"

#include <cstring>

/* ---- User-callback context ---- */

namespace {
// Plays frame sequences on an object's channels: AnimChanStartAnimPerState takes a channel and
// primes its sequence through AnimSeqStart, then AnimChanProcess moves the weight and grows the
// sequence on each call. Parse is the interpreter behind both, and it calls the game for user
// opcodes. The arguments of those calls come from the two stacks here, which the channel code
// pushes before it runs a sequence and pops afterwards. AnimWgtInit has to run before weights can
// move, since AnimWgtProcess does nothing without its tables.
enum { CONTEXT_DEPTH = 3 };
void* _Anim_pCurrentUserData[CONTEXT_DEPTH];
u32 _Anim_UserCallbackState[CONTEXT_DEPTH];
// Index of the newest entry, from 0 to 2; -1 means the stack is empty and Parse passes null.
s8 s_UserDataTop = -1;
s8 s_StateTop = -1;
} // namespace

// Set by Parse just before it makes a user callback, so the callback can reach the running
// sequence. It isn't cleared afterwards, so read it only inside the callback.
AnimSeqAnimInfo_t* _AnimSeq_CurrentInfo = nullptr;

void AnimResetUserContext(void) {
    s_UserDataTop = -1;
    s_StateTop = -1;
}

// Pushes and pops must pair up within three levels: a push onto a full stack is dropped, but its
// pop would still remove an older entry.
void AnimPushUserContext(void* pUserData, u32 State) {
    if (s_UserDataTop < CONTEXT_DEPTH - 1) _Anim_pCurrentUserData[++s_UserDataTop] = pUserData;
    if (s_StateTop < CONTEXT_DEPTH - 1) _Anim_UserCallbackState[++s_StateTop] = State;
}

void AnimPopUserContext(void) {
    if (s_UserDataTop >= 0) s_UserDataTop--;
    if (s_StateTop >= 0) s_StateTop--;
}

/* ---- Weight functions ---- */

namespace {

// Indexed by FunctionIndex together with the size table, which tells AnimWgtSet how many bytes of
// data to copy. Both are null until AnimWgtInit.
AnimWgtFunc_t* _AnimWgt_pFunctions = nullptr;
u32* _AnimWgt_TypeStructSize = nullptr;
u32 _AnimWgt_NumFunctions = 0;

// Views the raw pData bytes as the state of one weight function; the assertion rejects a state
// type that would not fit in them.
template <class T> T* Data(AnimWgtInfo_t* w) {
    static_assert(sizeof(T) <= sizeof(w->pData));
    return reinterpret_cast<T*>(w->pData);
}

void _AnimWgtConstantFunction(AnimWgtInfo_t*, f32) {}

// A ramp over 0 frames reaches its destination at once.
void _AnimWgtLinearFunction(AnimWgtInfo_t* w, f32 Ticks) {
    if (w->Weight == w->DestWeight) return;
    const AnimWgtLinearData_t d = *Data<AnimWgtLinearData_t>(w);
    if (d.TransFrames == 0) {
        w->Weight = w->DestWeight;
        return;
    }
    // The slope comes from the stored start weight, not the current one, so it stays constant.
    // From 0 to 1 over 10 frames, 2 ticks add 0.2.
    w->Weight += Ticks * (w->DestWeight - d.StartWeight) / f32(d.TransFrames);
    // The direction of the ramp decides which side counts as overshoot.
    if (d.StartWeight < w->DestWeight) {
        if (w->Weight > w->DestWeight) w->Weight = w->DestWeight;
    } else if (w->Weight < w->DestWeight) {
        w->Weight = w->DestWeight;
    }
}

// Holds the weight until the wait runs out, then drops it to 0, which makes AnimChanProcess finish
// the channel.
void _AnimWgtWaitToStopFunction(AnimWgtInfo_t* w, f32 Ticks) {
    AnimWgtWaitData_t* d = Data<AnimWgtWaitData_t>(w);
    d->Ticks -= Ticks;
    if (d->Ticks <= 0.0f) w->Weight = 0.0f;
}

// Adds the share of a src-to-target ramp that falls in time, clamped at target. It keeps no
// progress of its own, so the caller must pass the same src, target and frames throughout a phase.
void Ramp(AnimWgtInfo_t* w, f32 time, f32 src, f32 target, u32 frames) {
    if (frames == 0) {
        w->Weight = target;
        return;
    }
    w->Weight += time * (target - src) / f32(frames);
    if (src < target ? w->Weight > target : w->Weight < target) w->Weight = target;
}

// Phases run 0 ramp in, 1 hold, 2 ramp out, with FrameCount as the time left in the phase. Time
// beyond a phase's end carries into the next: with 4 frames outside, 10 inside and 6 ticks, the
// ramp uses 4 and completes, and the hold uses 2, leaving 8.
void _AnimWgtLinearInAndOutFunction(AnimWgtInfo_t* w, f32 Ticks) {
    AnimWgtInOutData_t* d = Data<AnimWgtInOutData_t>(w);
    f32 t = Ticks;
    while (t > 0.0f) {
        if (d->TransStatus == 0) {
            if (d->FrameCount > t) {
                Ramp(w, t, d->StartWeight, w->DestWeight, d->TransFramesOutside);
                d->FrameCount -= t;
                t = 0.0f;
            } else {
                Ramp(w, d->FrameCount, d->StartWeight, w->DestWeight, d->TransFramesOutside);
                t -= d->FrameCount;
                d->TransStatus = 1;
                d->FrameCount = d->TransFramesInside;
            }
        } else if (d->TransStatus == 1) {
            if (d->FrameCount > t) {
                d->FrameCount -= t;
                t = 0.0f;
            } else {
                t -= d->FrameCount;
                d->TransStatus = 2;
                d->FrameCount = d->TransFramesOutside;
            }
        } else {
            // The last phase has no successor: once back at StartWeight the weight is clamped
            // there, however far FrameCount falls below 0.
            Ramp(w, t, w->DestWeight, d->StartWeight, d->TransFramesOutside);
            d->FrameCount -= t;
            t = 0.0f;
        }
    }
}

} // namespace

// Builds fresh tables, freeing earlier ones first. At least 4 entries are made because the
// built-in functions fill indices 0 to 3; higher ones stay null, and AnimWgtProcess skips them.
u32 AnimWgtInit(u32 MaxFunctions) {
    if (MaxFunctions < 4) MaxFunctions = 4;
    AnimWgtShutdown();
    _AnimWgt_pFunctions =
        static_cast<AnimWgtFunc_t*>(MemAllocMem(MaxFunctions * sizeof(AnimWgtFunc_t), 0, 0));
    _AnimWgt_TypeStructSize = static_cast<u32*>(MemAllocMem(MaxFunctions * sizeof(u32), 0, 0));
    if (!_AnimWgt_pFunctions || !_AnimWgt_TypeStructSize) {
        // Read before the shutdown so that nothing done there can replace it. The fallback of 1
        // keeps a failure from being returned as 0.
        const u32 status = SysGetLastError();
        AnimWgtShutdown();
        return status ? status : 1;
    }
    for (u32 i = 0; i < MaxFunctions; i++) {
        _AnimWgt_pFunctions[i] = nullptr;
        _AnimWgt_TypeStructSize[i] = 0;
    }
    _AnimWgt_pFunctions[0] = _AnimWgtConstantFunction;
    _AnimWgt_pFunctions[1] = _AnimWgtLinearFunction;
    _AnimWgt_TypeStructSize[1] = sizeof(AnimWgtLinearData_t);
    _AnimWgt_pFunctions[2] = _AnimWgtWaitToStopFunction;
    _AnimWgt_TypeStructSize[2] = sizeof(AnimWgtWaitData_t);
    _AnimWgt_pFunctions[3] = _AnimWgtLinearInAndOutFunction;
    _AnimWgt_TypeStructSize[3] = sizeof(AnimWgtInOutData_t);
    // Set only once both tables are filled, so a failed start leaves a count of 0.
    _AnimWgt_NumFunctions = MaxFunctions;
    return 0;
}

void AnimWgtShutdown(void) {
    if (_AnimWgt_pFunctions) MemFree(_AnimWgt_pFunctions);
    if (_AnimWgt_TypeStructSize) MemFree(_AnimWgt_TypeStructSize);
    _AnimWgt_pFunctions = nullptr;
    _AnimWgt_TypeStructSize = nullptr;
    _AnimWgt_NumFunctions = 0;
}

// A weight of -1 means "keep the present value".
void AnimWgtSet(AnimWgtInfo_t* pInfo, f32 Weight, f32 DestWeight, u32 FunctionIndex, const void* pData) {
    if (Weight != -1.0f) pInfo->Weight = Weight;
    if (DestWeight != -1.0f) pInfo->DestWeight = DestWeight;
    pInfo->FunctionIndex = FunctionIndex;
    // The data is copied only for an index inside the table, and never beyond pData. An index
    // outside it is still stored, and AnimWgtProcess then ignores it.
    if (pData && FunctionIndex < _AnimWgt_NumFunctions) {
        u32 n = _AnimWgt_TypeStructSize[FunctionIndex];
        if (n > sizeof(pInfo->pData)) n = sizeof(pInfo->pData);
        std::memcpy(pInfo->pData, pData, n);
    }
}

void AnimWgtSetLinear(AnimWgtInfo_t* pInfo, f32 StartWeight, f32 DestWeight, u32 NumFrames) {
    // Built before Weight is overwritten, so a StartWeight of -1 ramps from the weight the channel
    // has now.
    AnimWgtLinearData_t d{StartWeight == -1.0f ? pInfo->Weight : StartWeight, NumFrames};
    pInfo->FunctionIndex = ANIMWGT_LINEAR;
    std::memcpy(pInfo->pData, &d, sizeof(d));
    if (StartWeight != -1.0f) pInfo->Weight = StartWeight;
    if (DestWeight != -1.0f) pInfo->DestWeight = DestWeight;
}

void AnimWgtSetLinearInAndOut(AnimWgtInfo_t* pInfo, f32 StartWeight, f32 DestWeight, u8 NumFramesOutside,
                              u16 NumFramesInside) {
    // Starts in phase 0 with the whole outside time left; the same outside length serves again for
    // the ramp out.
    AnimWgtInOutData_t d{StartWeight == -1.0f ? pInfo->Weight : StartWeight, f32(NumFramesOutside),
                         NumFramesOutside, 0, NumFramesInside};
    pInfo->FunctionIndex = ANIMWGT_LINEARINOUT;
    std::memcpy(pInfo->pData, &d, sizeof(d));
    if (StartWeight != -1.0f) pInfo->Weight = StartWeight;
    if (DestWeight != -1.0f) pInfo->DestWeight = DestWeight;
}

void AnimWgtProcess(AnimWgtInfo_t* pInfo, f32 Ticks) {
    if (!_AnimWgt_pFunctions || pInfo->FunctionIndex >= _AnimWgt_NumFunctions) return;
    if (AnimWgtFunc_t f = _AnimWgt_pFunctions[pInfo->FunctionIndex]) f(pInfo, Ticks);
}

/* ---- Sequences ---- */

namespace {

// Cannot be mistaken for a frame, since frame numbers lie below 0x8000.
enum : u16 { SEQ_END = 0xFFFF };
// Passes over its sequence one start, grow or life may read, so a call's
// work is bounded by the file's size. Loops without frames, restarts and
// time adjustments that never let the time run forward end the sequence
// there; a grow of a few ticks plays at most a few dozen frames (a frame
// lasts at least 1/16 tick), each read about once.
enum : u32 { SEQ_PASSES = 256 };

// The largest opcode count, 65535, gives 65536 * 256 = 16777216, well inside 32 bits.
u32 Budget(const AnimSeqAnimInfo_t* s) {
    return (u32(s->NumOpcodes) + 1) * SEQ_PASSES;
}

// Reading beyond the measured opcodes yields the end opcode, so an index that runs past the end
// finishes the sequence instead of reading foreign memory.
u16 Op(const AnimSeqAnimInfo_t* s, u32 i) {
    return i < s->NumOpcodes ? u16(s->pAnimation->Opcodes[i]) : 0x8000;
}

// An operand has 12 value bits; 0x0800 extends the sign to 16 bits, and 0x1000 makes this word the
// high half of a 32-bit value whose low half follows. For example 0x1FFF, 0xFFF0 gives 0xFFFFFFF0,
// which is -16 as s32.
u32 Param(AnimSeqAnimInfo_t* s) {
    const u16 p = Op(s, s->AnimIndex++);
    u32 v = p & 0x0FFF;
    if (p & 0x0800) v |= 0xF000;
    if (p & 0x1000) v = (v << 16) + Op(s, s->AnimIndex++);
    return v;
}

// The next frame, reading at most *budget opcodes (each taken off it).
u16 Parse(AnimSeqAnimInfo_t* s, f32 L, bool skip, u32* budget) {
    while (*budget) {
        --*budget;
        const u16 op = Op(s, s->AnimIndex++);
        // Anything below 0x8000 is a frame number and ends the search; L, the time the step
        // accounts for, is added to the life only when Parse returns.
        if (op < 0x8000) {
            s->CurFrameCount++;
            s->AnimLife += L;
            return op;
        }
        switch (op) {
        case 0x8000:
            // 0xFFFF means the length is not yet known, so only the first arrival at an end or
            // restart records it.
            if (s->FrameCount == 0xFFFF) s->FrameCount = s->CurFrameCount;
            s->AnimIndex--; // stays on the end
            s->AnimLife += L;
            return SEQ_END;
        case 0x8001:
            s->AnimIndex = 0;
            if (s->FrameCount == 0xFFFF) s->FrameCount = s->CurFrameCount;
            break;
        case 0x8002:
            // Two nested levels are kept; a deeper start is ignored. The saved index already
            // points past this opcode, at the loop's body.
            if (s->NumLoops < 2) s->LoopInfo[s->NumLoops++] = {s->AnimIndex, 0, s->AnimLife + L};
            break;
        case 0x8003: {
            // Read before the check for an open loop, because the operand must be stepped over
            // either way.
            const u16 count = u16(Param(s));
            if (!s->NumLoops) break;
            AnimSeqLoopInfo_t& lvl = s->LoopInfo[s->NumLoops - 1];
            // A count of 0 marks the first arrival here. With an operand of 3 the count goes 3, 2,
            // 1, 0 and jumps back three times, so the body plays four times; an operand of 0 plays
            // it once.
            if (lvl.LoopCount == 0)
                lvl.LoopCount = count;
            else
                lvl.LoopCount--;
            if (lvl.LoopCount != 0) {
                s->AnimIndex = lvl.LoopStart;
                // The saved life already includes the step that led into the loop, so it is
                // restored and nothing more is added for this step.
                L = 0.0f;
                s->AnimLife = lvl.StartAnimLife;
            } else {
                s->NumLoops--;
            }
            break;
        }
        case 0x8004:
            // The operand is in sixteenths of a tick: 0x0010 delays the next frame by 1 tick.
            s->AnimTimeToNext += f32(s32(Param(s))) / 16.0f;
            break;
        case 0x8005:
            s->Flags |= 0x09;
            break;
        case 0x8006:
            s->Flags |= 0x24;
            break;
        default:
            if (op >= 0xB000 && op < 0xC000) {
                // These opcodes carry one operand word, which must not be read as a frame.
                s->AnimIndex++;
            } else if (op >= 0xC000) {
                _AnimSeq_CurrentInfo = s;
                u8 r = 0;
                if (skip) {
                    if (_Anim_pUserOpcodeSkipCallback) r = _Anim_pUserOpcodeSkipCallback(nullptr, op, 0);
                } else if (_Anim_pUserOpcodeCallback) {
                    r = _Anim_pUserOpcodeCallback(
                        s_UserDataTop >= 0 ? _Anim_pCurrentUserData[s_UserDataTop] : nullptr, op,
                        s_StateTop >= 0 ? _Anim_UserCallbackState[s_StateTop] : 0);
                }
                // A callback that returns 0 leaves the operand word for this line to step over;
                // after any other result AnimIndex stays where the callback left it.
                if (r == 0 && (op & 0x1000)) s->AnimIndex++;
            }
            break;
        }
    }
    s->AnimLife += L;
    return SEQ_END;
}

// Resets the playback state and reads the first two frames, so that there is a pair to tween
// between. FrameTime is in sixteenths of a tick: 32 gives 2 ticks, and 0 falls back to 1. User
// opcodes met on the way are already run here.
u32 Start(AnimSeqAnimInfo_t* s, const AnimSeqFrameList_t* seq, bool skip) {
    const f32 t = f32(seq->FrameTime) / 16.0f;
    s->pAnimation = seq;
    // Without a terminator in the first 65535 opcodes this is 0, and the sequence reads as ended
    // at once.
    s->NumOpcodes = u16(AnimSeqMeasure(seq, 0xFFFF));
    s->AnimTime = t > 0.0f ? t : 1.0f;
    s->AnimLife = 0.0f;
    // Set before parsing, because a time opcode ahead of the first frames adjusts it.
    s->AnimTimeToNext = s->AnimTime;
    s->AnimIndex = 0;
    s->NumLoops = 0;
    s->Flags = 0;
    s->CurFrameCount = 0;
    s->FrameCount = 0xFFFF;
    s->bEnded = 0;
    u32 budget = Budget(s);
    s->AnimPrevFrame = Parse(s, 0.0f, skip, &budget);
    s->AnimNextFrame = Parse(s, 0.0f, skip, &budget);
    s->Tween = 0.0f;
    // A sequence with no second frame holds its first one and counts as ended already.
    if (s->AnimNextFrame == SEQ_END) {
        s->AnimNextFrame = s->AnimPrevFrame;
        s->bEnded = 1;
    }
    return s->bEnded;
}

} // namespace

// Counts opcodes up to and including the end or restart, or returns 0 if neither comes within
// maxOpcodes. Operands are stepped over so that a value of 0x8000 inside one isn't taken for the
// end: 0x0001, 0x8004, 0x0010, 0x8000 measures 4. The operand rules must match those in Parse and
// Param.
u32 AnimSeqMeasure(const AnimSeqFrameList_t* pSeq, u32 maxOpcodes) {
    for (u32 i = 0; i < maxOpcodes; i++) {
        const u16 op = pSeq->Opcodes[i];
        if (op == 0x8000 || op == 0x8001) return i + 1;
        u32 words = 0;
        if (op == 0x8003 || op == 0x8004) {
            if (++i >= maxOpcodes) return 0;
            if (u16(pSeq->Opcodes[i]) & 0x1000) words = 1;
        } else if ((op >= 0xB000 && op < 0xC000) || (op >= 0xC000 && (op & 0x1000))) {
            words = 1;
        }
        i += words;
    }
    return 0;
}

u32 AnimSeqStart(AnimSeqAnimInfo_t* pInfo, const AnimSeqFrameList_t* pSeq) {
    return Start(pInfo, pSeq, false);
}

// Advances by Ticks and may pass several frames. With a frame time of 2, 2 ticks left and Ticks 5,
// two frames are passed, 1 tick is left, the life grows by 2 + 2 + 1 = 5 and Tween becomes 0.5.
u32 AnimSeqGrow(AnimSeqAnimInfo_t* s, f32 Ticks) {
    const f32 old = s->AnimTimeToNext;
    s->AnimTimeToNext -= Ticks;
    if (s->AnimTimeToNext >= 0.0f) {
        s->AnimLife += Ticks;
    } else {
        bool first = true;
        // One budget covers all frames of this call, so time opcodes that keep pushing the time
        // back cannot hold the loop forever.
        u32 budget = Budget(s);
        while (s->AnimTimeToNext < 0.0f && !s->bEnded) {
            s->AnimPrevFrame = s->AnimNextFrame;
            // The first step had only the old remainder left to run; later steps last a whole
            // frame time.
            const u16 next = Parse(s, first ? old : s->AnimTime, false, &budget);
            first = false;
            if (next == SEQ_END) {
                s->AnimNextFrame = s->AnimPrevFrame;
                s->bEnded = 1;
            } else {
                s->AnimNextFrame = next;
            }
            s->AnimTimeToNext += s->AnimTime;
        }
        s->AnimLife += s->AnimTime - s->AnimTimeToNext;
    }
    if (s->bEnded)
        s->Tween = 1.0f;
    else
        s->Tween = s->AnimTime != 0.0f ? (s->AnimTime - s->AnimTimeToNext) / s->AnimTime : 0.0f;
    return s->bEnded;
}

// Works out the length on a local copy, using the skip callback in place of the game's normal one.
f32 AnimSeqGetLife(const AnimSeqFrameList_t* pSeq) {
    AnimSeqAnimInfo_t s;
    Start(&s, pSeq, true);
    // Start read two frames without adding time, so they are counted here.
    s.AnimLife += 2.0f * s.AnimTimeToNext;
    for (u32 budget = Budget(&s); budget; budget--) {
        const u16 op = Op(&s, s.AnimIndex++);
        if (op < 0x8000) {
            s.AnimLife += s.AnimTimeToNext;
        } else if (op >= 0xC000) {
            if (_Anim_pUserOpcodeSkipCallback) _Anim_pUserOpcodeSkipCallback(nullptr, op, 0);
        } else if (op == 0x8001) {
            break;
        } else if (op == 0x8000) {
            // The last frame has nothing to move on to: three frames of 1 tick, then an end, give
            // 2. With a restart the last frame leads back to the first, and the result stays 3.
            s.AnimLife -= s.AnimTimeToNext;
            break;
        } else if (op >= 0xB000) {
            s.AnimIndex++;
        }
    }
    return s.AnimLife;
}

/* ---- Channels ---- */

void AnimChanInitChannels(const AnimObjHdr_t* pHdr, AnimChannel_t* pChannels) {
    // pChannels must hold at least NumChannels entries.
    for (u32 i = 0; i < pHdr->NumChannels; i++) {
        std::memset(static_cast<void*>(&pChannels[i]), 0, sizeof(AnimChannel_t));
        pChannels[i].ChannelType = pHdr->ObjectType ? 4 : 1;
        pChannels[i].Status = ANIMCHAN_IDLE;
        pChannels[i].AnimSeqInfo.pAnimation = nullptr;
    }
}

namespace {

// Prefers an idle channel, then a finished one. Failing both, it takes the lowest weight among
// channels whose state has bit 0x8000 and whose weight is at most 1; on a tie the later one wins,
// so weights 0.5, 0.2, 0.2 give index 2. Returns 0xFFFFFFFF if none qualifies.
u32 TakeChannel(const AnimObjHdr_t* pHdr, AnimChannel_t* ch) {
    const u32 n = pHdr->NumChannels;
    for (u32 i = 0; i < n; i++)
        if (ch[i].Status == ANIMCHAN_IDLE) return i;
    for (u32 i = 0; i < n; i++)
        if (ch[i].Status == ANIMCHAN_FINISHED) return i;
    u32 best = 0xFFFFFFFF;
    for (u32 i = 0; i < n; i++)
        if ((ch[i].State & 0x8000) && ch[i].WeightInfo.Weight <= 1.0f &&
            (best == 0xFFFFFFFF || ch[i].WeightInfo.Weight <= ch[best].WeightInfo.Weight))
            best = i;
    if (best != 0xFFFFFFFF) ch[best].Status = ANIMCHAN_IDLE;
    return best;
}

u16 StateRef16(const AnimFileFormat_t* f, u16 state) {
    const s32 r = AnimFileGetStateRef(f, state);
    return r < 0 ? 0xFFFF : u16(r);
}

} // namespace

u32 AnimChanStartAnimPerState(const AnimObjHdr_t* pHdr, AnimChannel_t* pChannels, u16 Slot, u16 AnimNum,
                              f32 Weight, u16 State, void* pUserInfo, u16 uAltState) {
    AnimFileFormat_t* file = AnimFileGetPtrFromSlot(Slot);
    // Looked up before a channel is taken, so a bad number displaces nothing. A null file also
    // ends here, because it counts as having no animations.
    const AnimSeqFrameList_t* seq = AnimFileGetAnimation(file, AnimNum);
    if (!seq) return 0xFFFFFFFF;
    const u32 idx = TakeChannel(pHdr, pChannels);
    if (idx == 0xFFFFFFFF) return idx;
    AnimChannel_t& c = pChannels[idx];
    AnimWgtSet(&c.WeightInfo, Weight, Weight, ANIMWGT_CONSTANT, nullptr);
    c.AnimFileNum = file->FileNum;
    c.AnimSlotNum = u8(Slot);
    c.AnimNum = s16(AnimNum);
    c.State = State;
    // uAltState holds an index into the file's states, not a state number: that of the given
    // alternative if there is one, otherwise that of State, with 0xFFFF for states with bit 0x8000
    // or not found.
    if (uAltState != 0xFFFF)
        c.uAltState = StateRef16(file, uAltState);
    else if (State & 0x8000)
        c.uAltState = 0xFFFF;
    else
        c.uAltState = StateRef16(file, State);
    c.CurOrient = {0, 0, 0};
    c.LastRot = 0;
    c.RotScale = 0x1000000;
    c.LastPos = {0.0f, 0.0f};
    c.PosScale = 1.0f;
    c.ObjStartDir = pHdr->ObjectRot;
    c.DelayTime = 0.0f;
    // Needed around the start because opcodes ahead of the second frame call back into the game
    // straight away.
    AnimPushUserContext(pUserInfo, State);
    const u32 ended = AnimSeqStart(&c.AnimSeqInfo, seq);
    AnimPopUserContext();
    c.Flags = seq->Flags;
    // A sequence that has already ended leaves its channel idle and free to be taken again, though
    // its index is still returned.
    c.Status = ended ? ANIMCHAN_IDLE : ANIMCHAN_PLAYING;
    return idx;
}

u32 AnimChanStartAnim(const AnimObjHdr_t* pHdr, AnimChannel_t* pChannels, u16 Slot, u16 AnimNum, f32 Weight,
                      u16 State, void* pUserInfo) {
    return AnimChanStartAnimPerState(pHdr, pChannels, Slot, AnimNum, Weight, State, pUserInfo, 0xFFFF);
}

void AnimChanProcess(const AnimObjHdr_t* pHdr, AnimChannel_t* pChannels, f32 Ticks, void* pUserInfo) {
    for (u32 i = 0; i < pHdr->NumChannels; i++) {
        AnimChannel_t& c = pChannels[i];
        // A finished channel keeps that status until the next call, which gives callers one
        // interval in which to notice it.
        if (c.Status == ANIMCHAN_FINISHED) c.Status = ANIMCHAN_IDLE;
        if (c.Status == ANIMCHAN_IDLE) continue;
        c.DelayTime -= Ticks;
        // The delay only gates playback: with 3 left and 2 ticks a call, the first call waits and
        // the second plays its full 2 ticks.
        if (c.DelayTime >= 0.0f) continue;
        c.DelayTime = 0.0f;
        AnimWgtProcess(&c.WeightInfo, Ticks);
        // Tested after the weight has moved, so a ramp starting at 0 gets its first step. A
        // constant weight of 0 goes on playing.
        if (c.WeightInfo.Weight < 1e-7f && c.WeightInfo.FunctionIndex != ANIMWGT_CONSTANT)
            c.Status = ANIMCHAN_FINISHED;
        AnimPushUserContext(pUserInfo, c.State);
        if (AnimSeqGrow(&c.AnimSeqInfo, Ticks)) c.Status = ANIMCHAN_FINISHED;
        AnimPopUserContext();
    }
}

// Matches the state number itself, and idles finished channels too.
void AnimChanStopByStateIndex(const AnimObjHdr_t* pHdr, AnimChannel_t* pChannels, u16 State) {
    for (u32 i = 0; i < pHdr->NumChannels; i++)
        if (pChannels[i].Status != ANIMCHAN_IDLE && pChannels[i].State == State)
            pChannels[i].Status = ANIMCHAN_IDLE;
}

u32 AnimChanGetNumActiveByState(const AnimObjHdr_t* pHdr, const AnimChannel_t* pChannels, u16 State) {
    u32 n = 0;
    for (u32 i = 0; i < pHdr->NumChannels; i++)
        if (pChannels[i].Status == ANIMCHAN_PLAYING && pChannels[i].State == State) n++;
    return n;
}

u32 AnimChanGetStateChannelByIndex(const AnimObjHdr_t* pHdr, const AnimChannel_t* pChannels, u16 State,
                                   u32 n) {
    // n is lowered only on a matching channel: with n = 1 and matches at 0, 2 and 3 the result is
    // 2. The failure value is 0xFFFF here, not the 0xFFFFFFFF of the start functions.
    for (u32 i = 0; i < pHdr->NumChannels; i++)
        if (pChannels[i].Status == ANIMCHAN_PLAYING && pChannels[i].State == State && n-- == 0) return i;
    return 0xFFFF;
}

// Replaces any delay still running; channels that aren't playing are left alone.
void AnimChanSetDelayByState(const AnimObjHdr_t* pHdr, AnimChannel_t* pChannels, u16 State, f32 Delay) {
    for (u32 i = 0; i < pHdr->NumChannels; i++)
        if (pChannels[i].Status == ANIMCHAN_PLAYING && pChannels[i].State == State)
            pChannels[i].DelayTime = Delay;
}
