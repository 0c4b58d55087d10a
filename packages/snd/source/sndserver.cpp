// Engine lock, timer service (100 Hz ticks from the ~111 Hz pass beat, the
// variable timer), client tables and the small shared utilities.
#include "pelm.h"
#include "sndi.h"

#include <cstring>

namespace Snd {
// SNDSYS_entercritical locks through this hook and SNDSYS_leavecritical unlocks through the next,
// so the two must always name the same mutex.
void (*gMutexLockFn)() = DefaultMutexLockFn;
void (*gMutexUnlockFn)() = DefaultMutexUnlockFn;
f32 gVariableTimerPeriod = 20.0f;
s32 gVariableTimerTick = 0;
VariableTimerClient* gVariableTimerList = nullptr;

void DefaultMutexLockFn() {
    SNDI_mutexlock();
}
void DefaultMutexUnlockFn() {
    SNDI_mutexunlock();
}
void PelmMutexLock() {
    Pelm::System::Lock();
}
void PelmMutexUnlock() {
    Pelm::System::Unlock();
}

namespace System {
// Points both hooks at the Pelm system lock; a second call changes nothing. The swap takes no
// lock, so no thread may be inside a critical section: it would lock one mutex and unlock the
// other.
s32 VectorToPelmMutex() {
    if (gMutexLockFn == PelmMutexLock) return 0;
    gMutexLockFn = PelmMutexLock;
    gMutexUnlockFn = PelmMutexUnlock;
    return 0;
}
} // namespace System
} // namespace Snd

// ---------------------------------------------------------------- lock
void SNDI_mutexalloc() {
    OSInitMutex(&snddrv.mutex);
}
void SNDI_mutexfree() {}
void SNDI_mutexlock() {
    OSLockMutex(&snddrv.mutex);
}
void SNDI_mutexunlock() {
    OSUnlockMutex(&snddrv.mutex);
}

namespace {
thread_local u32 t_Holds = 0; // this thread's share of the nesting count
}

// The shared count changes only under the lock: raised after locking here, lowered before
// unlocking in SNDSYS_leavecritical. Enter and leave must pair up on the same thread, because
// t_Holds is per thread.
void SNDSYS_entercritical() {
    Snd::gMutexLockFn();
    sndgs.critcount++;
    t_Holds++;
}

void SNDSYS_leavecritical() {
    t_Holds--;
    sndgs.critcount--;
    Snd::gMutexUnlockFn();
}

u32 SNDSYSI_threadholds() {
    return t_Holds;
}

// ---------------------------------------------------------------- timers
void iSNDserve() {}

// Turns calls arriving at the given rate per second into 100 Hz ticks by comparing ticks done with
// ticks due. At rate 111 the first ten calls run one tick each; on the eleventh 1100 / 111 is
// still 9 with 10 ticks done, so none runs. Slower rates catch up with several ticks per call.
void SNDSYSI_timerservice(s32 rate) {
    if (!sndgs.initialised || rate <= 0) return;
    // Ticks due are counted from the first call at the current rate, so a new rate restarts both
    // counters.
    if (rate != sndgs.lastrate) {
        sndgs.lastrate = s16(rate);
        sndgs.tick100hz = 0;
        sndgs.servicecalls = 0;
    }
    sndgs.servicecalls++;
    u64 target = sndgs.servicecalls * 100 / u32(rate);
    while (sndgs.tick100hz <= target)
        SNDSYSI_100hzserver();
}

void SNDSYSI_100hzserver() {
    // This increment is what ends the loop in SNDSYSI_timerservice.
    sndgs.tick100hz++;
    iSNDserve();
    for (s32 i = 0; i < sndgs.num100hz; i++)
        sndgs.clients100hz[i]();
    for (s32 i = 0; i < sndgs.voicecount; i++) {
        CHANPUB* c = &sndgs.chanpub[i];
        if (c->state != SNDVOICE_PLAYING) continue;
        bool changed = false;
        // Pitch steps advance only on a voice that holds the handle itself; volume steps and fades
        // below run on member voices too.
        if (c->handle >= 0 && c->pitchsteps && c->pitchstepcount) {
            c->pitchstepindex = u8((c->pitchstepindex + 1) % c->pitchstepcount);
            c->linearpitch = 0;
            iSNDcalcpitch(i);
            SNDPLATFORM_setpitch(i);
        }
        if (c->volsteps && c->volstepcount) {
            c->volstepindex = u8((c->volstepindex + 1) % c->volstepcount);
            changed = true;
        }
        if (c->fadestep != 0.0f) {
            c->fadelevel += c->fadestep;
            changed = true;
            if ((c->fadestep < 0.0f && c->fadelevel <= c->fadetarget) ||
                (c->fadestep > 0.0f && c->fadelevel >= c->fadetarget)) {
                // The last step may overshoot, so the level is set to the target exactly.
                c->fadelevel = c->fadetarget;
                c->fadestep = 0.0f;
            }
            // Only a target below zero gets here: it fades the sound out and then stops it, while
            // a target of exactly 0 leaves it playing silently. A voice without a handle stops
            // through its master's.
            if (c->fadelevel < 0.0f) {
                SNDstop(c->handle >= 0 ? c->handle : sndgs.chanpub[c->master].handle);
                continue;
            }
        }
        if (c->envelope) {
            c->envticks--;
            if (c->envstep != 0) {
                c->envlevel += c->envstep;
                changed = true;
            }
            if (c->envticks <= 0) {
                // Running past the last segment stops the sound; otherwise the next 8-byte segment
                // is read, a big-endian tick count and then a level.
                c->envseg++;
                if (c->envseg >= c->envsegcount) {
                    SNDstop(c->handle >= 0 ? c->handle : sndgs.chanpub[c->master].handle);
                    continue;
                }
                const u8* seg = c->envelope + 8 * c->envseg;
                s32 ticks = SNDI_getb(seg, 4);
                s32 level = SNDI_getb(seg + 4, 4);
                // 0 ticks reach the level at once; negative ticks hold.
                if (ticks == 0) {
                    c->envlevel = level << 16;
                    c->envstep = 0;
                    // One tick remains, so the next pass moves on to the following segment.
                    c->envticks = 1;
                    changed = true;
                } else {
                    // With so large a count the division below truncates ordinary level
                    // differences to a step of 0, which is what holds the level.
                    if (ticks < 0) ticks = 0x7FFFFFFF;
                    c->envticks = ticks;
                    // Levels carry 16 fraction bits. Going from 0 to 100 in 50 ticks gives 6553600
                    // / 50 = 131072, or 2 per tick. What the division drops does not add up, as
                    // each segment starts from the level actually reached.
                    c->envstep = ((level << 16) - c->envlevel) / ticks;
                }
            }
        }
        if (changed) {
            iSNDcalcvol(i);
            Snd::Hal::SetVol(i);
        }
    }
}

// Duplicates are not checked: a function added twice runs twice per tick and needs two removals.
s32 SNDSYS_add100hzclient(void (*fn)()) {
    if (!sndgs.initialised) return SND_ERR_NOTRUNNING;
    SNDSYS_entercritical();
    s32 r = 0;
    if (sndgs.num100hz >= SND_NUM100HZ)
        r = SND_ERR_TABLEFULL;
    else
        sndgs.clients100hz[sndgs.num100hz++] = fn;
    SNDSYS_leavecritical();
    return r;
}

// Removes the first match and closes the gap, which keeps the others in calling order. An unknown
// function still returns 0.
s32 SNDSYS_remove100hzclient(void (*fn)()) {
    if (!sndgs.initialised) return SND_ERR_NOTRUNNING;
    SNDSYS_entercritical();
    for (s32 i = 0; i < sndgs.num100hz; i++) {
        if (sndgs.clients100hz[i] != fn) continue;
        for (s32 j = i; j < sndgs.num100hz - 1; j++)
            sndgs.clients100hz[j] = sndgs.clients100hz[j + 1];
        sndgs.num100hz--;
        break;
    }
    SNDSYS_leavecritical();
    return 0;
}

// Takes no lock itself; the stream code calls it and its counterpart inside the critical section.
s32 iSNDserveraddclient(void (*fn)()) {
    if (!sndgs.initialised) return SND_ERR_NOTRUNNING;
    if (sndgs.numservice >= SND_NUMSERVICE) return SND_ERR_TABLEFULL;
    sndgs.serviceclients[sndgs.numservice++] = fn;
    return 0;
}

s32 iSNDserverremoveclient(void (*fn)()) {
    if (!sndgs.initialised) return SND_ERR_NOTRUNNING;
    for (s32 i = 0; i < sndgs.numservice; i++) {
        if (sndgs.serviceclients[i] != fn) continue;
        for (s32 j = i; j < sndgs.numservice - 1; j++)
            sndgs.serviceclients[j] = sndgs.serviceclients[j + 1];
        sndgs.numservice--;
        break;
    }
    return 0;
}

void SNDSYS_service() {
    if (!sndgs.initialised) return;
    for (s32 i = 0; i < sndgs.numservice; i++)
        sndgs.serviceclients[i]();
}

// Runs the list once whenever the tick has changed since the last call, however far it moved.
void SNDSYSI_variabletimerservice() {
    static s32 s_lastTick = 0;
    if (Snd::gVariableTimerTick == s_lastTick) return;
    s_lastTick = Snd::gVariableTimerTick;
    for (Snd::VariableTimerClient* c = Snd::gVariableTimerList; c;) {
        // Fetched before the call, because a client may unlink itself and so clear its own next
        // pointer, as a finished StreamFader does.
        Snd::VariableTimerClient* next = c->next;
        c->function(c->arg);
        c = next;
    }
}

// A client that is not linked has null links and is not the list head, so removing it changes
// nothing; callers need not check first.
void Snd::Util::RemoveVariableTimerClient(VariableTimerClient* client) {
    if (client->prev)
        client->prev->next = client->next;
    else if (gVariableTimerList == client)
        gVariableTimerList = client->next;
    if (client->next) client->next->prev = client->prev;
    client->next = client->prev = nullptr;
}

void Snd::Util::MemCpy(void* dst, const void* src, u32 n) {
    if (n == 0 || dst == src) return;
    std::memmove(dst, src, n);
}

// Capacity counts elements and doubles until it fits: 10 with 35 needed becomes 40, while an empty
// buffer gets exactly what is needed. On failure the old buffer and capacity stay as they were.
bool Snd::Util::ReallocBuf(void** buf, u32* capacity, u32 needed, u32 elementSize) {
    if (*capacity >= needed) return true;
    u64 cap = *capacity ? *capacity : needed;
    while (cap < needed)
        cap *= 2;
    // The product is checked in 64 bits before it is narrowed for the allocator.
    if (cap * elementSize > 0x7FFFFFF0u) return false;
    void* grown = SNDMEMI_allocz(u32(cap * elementSize));
    if (!grown) return false;
    if (*buf) {
        MemCpy(grown, *buf, *capacity * elementSize);
        SNDMEMI_free(*buf);
    }
    *buf = grown;
    *capacity = u32(cap);
    return true;
}

// ---------------------------------------------------------------- random
namespace {
u32 SNDIrandseed[6];
const u32 SNDIrandseedorig[6] = {0xF22D0E56, 0x883126E9, 0xC624DD2F, 0x0702C49C, 0x9E353F7D, 0x6FDF3B64};
} // namespace

void SNDI_randomseed(u32 seed) {
    for (s32 i = 0; i < 6; i++)
        SNDIrandseed[i] = seed + SNDIrandseedorig[i];
}

u32 iSNDrandom() {
    u32* w = SNDIrandseed;
    u32 w4 = w[4] + w[5];
    u32 c = (w4 < w[5] || w4 < w[4]) ? 1 : 0;
    u32 w3 = w[3] + (w4 + c);
    c = w3 < w[3] ? 1 : 0;
    u32 w2 = w[2] + (w3 + c);
    c = w2 < w[2] ? 1 : 0;
    u32 w1 = w[1] + (w2 + c);
    c = w1 < w[1] ? 1 : 0;
    u32 w0 = w[0] + (w1 + c);
    w[5] += 1;
    if (w[5] == 0) {
        w[4] = w4 + 1;
        if (w[4] == 0) {
            w[3] = w3 + 1;
            if (w[3] == 0) {
                w[2] = w2 + 1;
                if (w[2] == 0) {
                    w[1] = w1 + 1;
                    if (w[1] == 0) w[0] = w0 + 1;
                }
            }
        }
    }
    return w[0];
}

// Returns a value from -n up to but not including n, with n limited to 0..65536. For n = 100 the
// extremes are -16384 * 100 >> 14 = -100 and 16383 * 100 >> 14 = 99.
s32 randrange(s32 n) {
    if (n < 0) n = 0;
    if (n > 65536) n = 65536;
    s32 r = s32(iSNDrandom() & 0x7FFF) - 16384;
    return s32((s64(r) * n) >> 14);
}

// ---------------------------------------------------------------- maths
namespace {
// A quarter wave needs 257 entries so that the mirrored index 256 - i can reach the peak when i is
// 0.
u16 sndsintbl[257];
bool sndsintblmade = false;
void MakeSin() {
    for (s32 i = 0; i <= 256; i++) {
        f64 v = 65535.0 * __builtin_sin(f64(i) * 3.14159265358979323846 / 512.0);
        sndsintbl[i] = u16(v + 0.5);
    }
    sndsintblmade = true;
}
} // namespace

// A full turn is 1024 steps: bits 8 and 9 pick the quarter, the low 8 bits the entry. For a = 300
// that is quarter 1, entry 44, read mirrored at 212. Negative angles wrap through the masks.
s32 iSNDsin(s32 a) {
    if (!sndsintblmade) MakeSin();
    s32 q = (a >> 8) & 3;
    s32 i = a & 255;
    switch (q) {
    case 0:
        return sndsintbl[i];
    case 1:
        return sndsintbl[256 - i];
    case 2:
        return -s32(sndsintbl[i]);
    default:
        return -s32(sndsintbl[256 - i]);
    }
}

f32 SNDI_sin(f32 x) {
    const f32 twoPi = 6.2831853f;
    while (x > twoPi)
        x -= twoPi;
    f32 x2 = x * x, term = x, sum = x;
    for (s32 k = 1; k <= 6; k++) {
        // Each series term is made from the one before: for k = 1, x becomes -x^3 / 6. The sum
        // runs to the x^13 term.
        term = -term * x2 / f32((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

f32 SNDI_cos(f32 x) {
    const f32 twoPi = 6.2831853f;
    while (x > twoPi)
        x -= twoPi;
    f32 x2 = x * x, term = 1.0f, sum = 1.0f;
    for (s32 k = 1; k <= 6; k++) {
        term = -term * x2 / f32((2 * k - 1) * (2 * k));
        sum += term;
    }
    return sum;
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. Out-of-range values saturate, since
// casting them would be undefined.
s32 SNDI_ftoiround(f32 x) {
    f32 r = x >= 0.0f ? x + 0.5f : x - 0.5f;
    // The negated test also catches NaN, which fails every comparison; it returns 0.
    if (!(r > -2147483648.0f)) return r != r ? 0 : INT32_MIN;
    if (r >= 2147483647.0f) return INT32_MAX;
    return s32(r);
}

s32 SNDI_ftoifast(f32 x) {
    return SNDI_ftoiround(x);
}

// Reads big-endian and sign-extends 1 to 3 bytes: FF FE with n = 2 gives -2. Callers wanting an
// unsigned 4-byte value cast the result.
s32 SNDI_getb(const u8* p, s32 n) {
    u32 v = 0;
    for (s32 i = 0; i < n; i++)
        v = (v << 8) | p[i];
    if (n == 1) return s8(v);
    if (n == 2) return s16(v);
    if (n == 3) return (v & 0x800000) ? s32(v | 0xFF000000u) : s32(v);
    return s32(v);
}

// ---------------------------------------------------------------- lists
void SNDLINKI_init(SNDLINKLIST* l) {
    l->head = l->tail = nullptr;
    l->count = 0;
}

void SNDLINKI_push(SNDLINKLIST* l, SNDLINKNODE* n) {
    n->prev = nullptr;
    n->next = l->head;
    if (l->head)
        l->head->prev = n;
    else
        l->tail = n;
    l->head = n;
    l->count++;
}

void SNDLINKI_pushtail(SNDLINKLIST* l, SNDLINKNODE* n) {
    n->next = nullptr;
    n->prev = l->tail;
    if (l->tail)
        l->tail->next = n;
    else
        l->head = n;
    l->tail = n;
    l->count++;
}

SNDLINKNODE* SNDLINKI_pop(SNDLINKLIST* l) {
    SNDLINKNODE* n = l->head;
    if (n) SNDLINKI_remove(l, n);
    return n;
}

// The node must be on this list, which is not checked: the count drops regardless, and null links
// are taken to mean head or tail.
void SNDLINKI_remove(SNDLINKLIST* l, SNDLINKNODE* n) {
    if (n->prev)
        n->prev->next = n->next;
    else
        l->head = n->next;
    if (n->next)
        n->next->prev = n->prev;
    else
        l->tail = n->prev;
    n->next = n->prev = nullptr;
    l->count--;
}
