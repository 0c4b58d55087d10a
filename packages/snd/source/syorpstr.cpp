// Stream players: player kinds 1 (one-shot) and 2 (looped) play parts of a
// bank's stream file through a fixed pool of stream slots, each with an
// engine stream. A player takes a slot by priority and may take one from a
// lower-priority player, whose next call finds its handle stale. The stream
// task, run by the engine's server on the main thread, queues the files.
//
// Slots, lists and player calls are used under the engine lock. The task
// leaves the lock around each queue call (a queue call may wait for the disc)
// with the busy flag set, so that module ticks on the sound thread are
// deferred meanwhile; it runs them itself before it returns.
#include "sndi.h"
#include "sndstrm.h"
#include "syorp.h"

#include <cstring>

namespace {

constexpr s32 kRequests = 3;
constexpr s32 kPackets = 45;
constexpr s32 kForever = 2147483647;
const s32 kDefaults[9] = {4096, 4096, 32767, 0, 0, 0, 65535, 0, 32767};

u32 s_TaskPass = 0;

s32 Clip(s32 v, s32 lo, s32 hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

s32 Read32(const u8* p) {
    return s32((u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3]);
}

// ---------------------------------------------------------------- slot lists
void Unlink(SNDYORPSLOT** head, SNDYORPSLOT* s) {
    if (s->prev)
        s->prev->next = s->next;
    else if (*head == s)
        *head = s->next;
    if (s->next) s->next->prev = s->prev;
    s->next = s->prev = nullptr;
}

// Busy slots are kept in the order they were taken: ties go to the oldest.
void AppendBusy(SNDYORPSLOT* s) {
    SNDYORPSLOT** at = &sndyorp.busylist;
    SNDYORPSLOT* last = nullptr;
    while (*at) {
        last = *at;
        at = &(*at)->next;
    }
    *at = s;
    s->prev = last;
    s->next = nullptr;
    s->busy = 1;
}

void PushFree(SNDYORPSLOT* s) {
    s->next = sndyorp.freelist;
    s->prev = nullptr;
    if (sndyorp.freelist) sndyorp.freelist->prev = s;
    sndyorp.freelist = s;
    s->busy = 0;
}

void Free(SNDYORPSLOT* s) {
    if (!s->busy) return;
    Unlink(&sndyorp.busylist, s);
    PushFree(s);
}

// ---------------------------------------------------------------- parameter setters
void SNDYORPI_streampitchmult(SNDYORPSLOT* s, s32 v) {
    SNDSTRM_pitchmult(s->stream, Clip(v, 0, 65535));
}
void SNDYORPI_streamtimemult(SNDYORPSLOT* s, s32 v) {
    SNDSTRM_timemult(s->stream, Clip(v, 2048, 8192));
}
void SNDYORPI_streamvol(SNDYORPSLOT* s, s32 v) {
    SNDSTRM_setvol(s->stream, -1, f32(Clip(v, 0, 32767)) / 32767.0f);
}
void SNDYORPI_streamazimuth(SNDYORPSLOT* s, s32 v) {
    SNDSTRM_setazimuth(s->stream, -1, f32(v & 0xFFFF) * 360.0f / 65535.0f);
}
void SNDYORPI_streamstub(SNDYORPSLOT*, s32) {}
void SNDYORPI_streamfxwet0(SNDYORPSLOT* s, s32 v) {
    SNDSTRM_fxlevel(s->stream, 0, Clip(v, 0, 32767) >> 8);
}
void SNDYORPI_streamlowpass(SNDYORPSLOT* s, s32 v) {
    SNDSTRM_lowpass(s->stream, Clip(v, 0, 65535));
}
void SNDYORPI_streamhighpass(SNDYORPSLOT* s, s32 v) {
    SNDSTRM_highpass(s->stream, Clip(v, 0, 65535));
}
void SNDYORPI_streamdrylevel(SNDYORPSLOT* s, s32 v) {
    SNDSTRM_drylevel(s->stream, Clip(v, 0, 32767) >> 8);
}

// ---------------------------------------------------------------- player node access
u8 Byte(const SNDYORPPLAYERCTX* p, u32 field) {
    return p->state + field < p->size ? p->bytes[p->state + field] : 0;
}

// Offset (from the state) of the time outputs.
u32 TimeField(const SNDYORPPLAYERCTX* p) {
    return 28 + 12 * u32(Byte(p, 14));
}

// Applies the player's parameter inputs that differ from the slot's applied values.
void ApplyChanged(SNDYORPPLAYERCTX* p, SNDYORPSLOT* s) {
    s32 v[9];
    SNDYORPI_playerparams(p, v);
    for (s32 k = 0; k < 9; k++) {
        if (v[k] == s->applied[k]) continue;
        SNDYORPstreaminputfn[k](s, v[k]);
        s->applied[k] = v[k];
    }
}

SNDYORPSLOT* Slot(const SNDYORPPLAYERCTX* p) {
    return SNDYORPI_streamgetchannelptr(SNDYORPI_playerget(p, 8));
}

SNDSTRMREQ* FirstRequest(SNDSTREAMCHANNEL* c) {
    return reinterpret_cast<SNDSTRMREQ*>(c->active.head);
}

// ---------------------------------------------------------------- player operations
s32 SNDYORPI_playerplaystream(SNDYORPPLAYERCTX* p, const u8* entry) {
    s32 h = SNDYORPI_streamgethandle(entry[1]);
    if (h < 0) return h;
    SNDYORPSLOT* s = SNDYORPI_streamgetchannelptr(h);
    SNDSTRM_purge(s->stream);
    if (SNDSTREAMCHANNEL* c = SNDSTRMI_channel(s->stream)) {
        Snd::StreamRemoveFaders(c);
        // A fresh start: the stream's channels take their default places
        // until the player sets an azimuth.
        c->defaultazimuth = 1;
        for (Snd::StreamSourceChannelState& role : c->roles) {
            role.azimuth = SNDSTRM_DEFAULTAZIMUTH;
            role.azimuthset = 0;
        }
    }
    s->applied[3] = 0;
    s->kind = entry[0];
    s->firstoffset = Read32(entry + 4);
    s->loopoffset = Read32(entry + 8);
    s->filename = SNDYORPI_bankstreamname(p->bank);
    s->filebase = SNDYORPI_bankstreamarg(p->bank);
    s->queuestate = 0;
    s->firstid = -1;
    s->firstframes = 0;
    ApplyChanged(p, s);
    if (Byte(p, 15)) {
        SNDYORPI_playerset(p, TimeField(p), kForever);
        SNDYORPI_playerset(p, TimeField(p) + 4, 0);
    }
    return h;
}

void SNDYORPI_playerunpausestream(SNDYORPPLAYERCTX* p) {
    SNDYORPSLOT* s = Slot(p);
    if (!s) return;
    s32 v[9];
    SNDYORPI_playerparams(p, v);
    s->applied[0] = v[0];
    s->applied[2] = v[2];
    SNDYORPI_streampitchmult(s, v[0]);
    SNDYORPI_streamvol(s, v[2]);
}

void SNDYORPI_playerstopstream(SNDYORPPLAYERCTX* p) {
    SNDYORPSLOT* s = Slot(p);
    if (!s) return;
    SNDSTRM_purge(s->stream);
    Free(s);
    // A paused stream gets its pitch and volume back for the next player.
    if (Byte(p, 12) == 2) SNDYORPI_playerunpausestream(p);
}

void SNDYORPI_playerpausestream(SNDYORPPLAYERCTX* p) {
    SNDYORPSLOT* s = Slot(p);
    if (!s) return;
    SNDSTRM_setvol(s->stream, -1, 0.0f);
    SNDSTRM_pitchmult(s->stream, 0);
}

s32 Millis(s64 frames, s32 rate) {
    f64 ms = f64(frames) * 1000.0 / f64(rate);
    return SNDI_ftoiround(f32(ms));
}

s32 SNDYORPI_playerupdatestream(SNDYORPPLAYERCTX* p) {
    SNDYORPSLOT* s = Slot(p);
    if (!s) {
        SNDYORPI_playerresetoutputs(p);
        return 0;
    }
    SNDSTREAMCHANNEL* c = SNDSTRMI_channel(s->stream);
    if (s->queuestate == 1 && s->kind != 2 && (!c || c->active.count == 0)) {
        Free(s);
        SNDYORPI_playerresetoutputs(p);
        return 0;
    }
    ApplyChanged(p, s);
    if (Byte(p, 15)) {
        u32 t = TimeField(p);
        SNDSTRMREQ* r = c ? FirstRequest(c) : nullptr;
        if (s->queuestate == 0) {
            SNDYORPI_playerset(p, t, kForever);
            SNDYORPI_playerset(p, t + 4, 0);
        } else if (r && c->format.rate > 0) {
            s32 rate = s32(c->format.rate);
            if (s->kind == 2 && r->id == s->firstid) {
                s->firstframes = r->sectionframes;
                SNDYORPI_playerset(p, t + 4, Millis(r->framesplayed, rate));
            } else {
                SNDYORPI_playerset(p, t, Millis(s64(r->sectionframes) - r->framesplayed, rate));
                SNDYORPI_playerset(p, t + 4, Millis(s64(s->firstframes) + r->framesplayed, rate));
            }
        }
    }
    return 1;
}

void RestoreHook(s32) {
    SNDYORP_streamrestore();
}

// Queues a part of a slot's file outside the lock; returns the queue id.
// Only names of the sound module's stream slots ("YORPnn") are queued.
s32 QueuePart(SNDYORPSLOT* s, s32 offset, s32 holdMs) {
    char name[16] = {};
    if (s->filename) std::strncpy(name, s->filename, sizeof name - 1);
    s64 at = s64(s->filebase) + offset;
    s32 stream = s->stream;
    if (std::strncmp(name, "YORP", 4) != 0 || at < 0 || at > 0x7FFFFFFF) return SND_ERR_NOOBJECT;
    SNDSYS_leavecritical();
    s32 id = SNDSTRM_queuefile(stream, holdMs, name, s32(at));
    SNDSYS_entercritical();
    return id;
}

} // namespace

void (*SNDYORPstreaminputfn[12])(SNDYORPSLOT* slot, s32 value) = {
    SNDYORPI_streampitchmult, SNDYORPI_streamtimemult, SNDYORPI_streamvol,     SNDYORPI_streamazimuth,
    SNDYORPI_streamstub,      SNDYORPI_streamfxwet0,   SNDYORPI_streamlowpass, SNDYORPI_streamhighpass,
    SNDYORPI_streamdrylevel,  SNDYORPI_streamstub,     SNDYORPI_streamstub,    SNDYORPI_streamstub,
};

// ---------------------------------------------------------------- the pool
s32 SNDYORP_streaminit(void* memory, s32 size, s32 count) {
    SNDYORP_streamrestore();
    if (!sndgs.initialised) return SND_ERR_NOTRUNNING;
    if (!memory || (uptr(memory) & 7) || count < 1 || count > SNDYORP_MAXSLOTS) return SND_ERR_INVALID;
    s64 share = s64(size) - s64(SNDYORP_SLOTSIZE) * count;
    s32 buffer = share > 0 ? s32((share / count) & ~s64(7)) : 0;
    s32 overhead = SNDSTRM_overhead(kRequests, kPackets);
    if (overhead < 0 || buffer <= overhead) return SND_ERR_INVALID;
    SNDSYS_entercritical();
    SNDYORPSLOT* slots = static_cast<SNDYORPSLOT*>(memory);
    u8* buffers = static_cast<u8*>(memory) + s64(SNDYORP_SLOTSIZE) * count;
    SNDPLAYOPTS o;
    SNDplaysetdef(&o);
    o.fxlevel0 = 0;
    s32 made = 0, r = 0;
    for (; made < count; made++) {
        SNDYORPSLOT* s = &slots[made];
        std::memset(static_cast<void*>(s), 0, sizeof *s);
        r = SNDSTRM_create(&o, kRequests, kPackets, buffers + s64(buffer) * made, buffer);
        if (r < 0) break;
        s->stream = r;
        s->handle = made;
        s->firstid = -1;
        std::memcpy(s->applied, kDefaults, sizeof kDefaults);
    }
    if (made == count) r = iSNDserveraddclient(SNDYORPI_streamsystemtask);
    if (made < count || r < 0) {
        // More slots than the engine has streams (or no room): nothing stays.
        for (s32 k = 0; k < made; k++)
            SNDSTRM_destroy(slots[k].stream);
        SNDSYS_leavecritical();
        return r < 0 ? r : SND_ERR_NOVOICE;
    }
    sndyorp.slots = slots;
    sndyorp.numslots = u8(count);
    sndyorp.busylist = nullptr;
    sndyorp.freelist = nullptr;
    for (s32 k = count - 1; k >= 0; k--)
        PushFree(&slots[k]);
    sndgs.restorehooks[SNDRESTORE_EVENTSTREAM] = RestoreHook;
    for (s32 k = 1; k <= 2; k++) {
        SNDYORPplayerplayfn[k] = SNDYORPI_playerplaystream;
        SNDYORPplayerstopfn[k] = SNDYORPI_playerstopstream;
        SNDYORPplayerpausefn[k] = SNDYORPI_playerpausestream;
        SNDYORPplayerunpausefn[k] = SNDYORPI_playerunpausestream;
        SNDYORPplayerupdatefn[k] = SNDYORPI_playerupdatestream;
    }
    SNDSYS_leavecritical();
    return buffer - overhead;
}

s32 SNDYORP_streamrestore() {
    if (!sndyorp.slots) return 0;
    SNDSYS_entercritical();
    iSNDserverremoveclient(SNDYORPI_streamsystemtask);
    SNDYORPSLOT* slots = sndyorp.slots;
    s32 n = sndyorp.numslots;
    sndyorp.slots = nullptr;
    sndyorp.numslots = 0;
    sndyorp.busylist = sndyorp.freelist = nullptr;
    sndgs.restorehooks[SNDRESTORE_EVENTSTREAM] = nullptr;
    for (s32 k = 0; k < n; k++)
        SNDSTRM_destroy(slots[k].stream);
    SNDSYS_leavecritical();
    return 0;
}

void SNDYORPI_streampurge() {
    SNDSYS_entercritical();
    for (s32 k = 0; k < sndyorp.numslots; k++)
        SNDSTRM_purge(sndyorp.slots[k].stream);
    SNDSYS_leavecritical();
}

s32 SNDYORPI_streamgethandle(s32 priority) {
    SNDSYS_entercritical();
    SNDYORPSLOT* s = sndyorp.freelist;
    if (s) {
        Unlink(&sndyorp.freelist, s);
    } else {
        // The lowest priority below the requester's; the oldest among equals.
        for (SNDYORPSLOT* b = sndyorp.busylist; b; b = b->next)
            if (b->priority < priority && (!s || b->priority < s->priority)) s = b;
        if (!s) {
            SNDSYS_leavecritical();
            return SND_ERR_NOVOICE;
        }
        Unlink(&sndyorp.busylist, s);
        SNDSTRM_purge(s->stream);
    }
    AppendBusy(s);
    s->handle = (s->handle & 0x3FFFFFFF) + 128;
    s->acquired = u32(sndgs.tick100hz);
    s->priority = priority;
    s32 h = s->handle;
    SNDSYS_leavecritical();
    return h;
}

SNDYORPSLOT* SNDYORPI_streamgetchannelptr(s32 handle) {
    if (handle < 0 || (handle & 127) >= sndyorp.numslots) return nullptr;
    SNDYORPSLOT* s = &sndyorp.slots[handle & 127];
    return s->handle == handle ? s : nullptr;
}

s32 SNDYORPI_slotstream(const SNDYORPSLOT* slot) {
    return slot ? slot->stream : SND_ERR_INVALID;
}

// ---------------------------------------------------------------- the task
void SNDYORPI_streamsystemtask() {
    SNDSYS_entercritical();
    sndyorp.busy = 1;
    u32 pass = ++s_TaskPass;
    // The lock is left around each queue call, so the list may change: each
    // round starts again from the head and serves a slot once per run.
    for (;;) {
        SNDYORPSLOT* s = sndyorp.busylist;
        while (s && s->taskpass == pass)
            s = s->next;
        if (!s) break;
        s->taskpass = pass;
        s32 h = s->handle;
        s32 id = 0;
        if (s->queuestate == 0) {
            s->firstid = -1;
            s->firstframes = 0;
            bool looped = s->kind == 2;
            id = QueuePart(s, s->firstoffset, looped ? 1000 : 0);
            if (s->handle == h && s->busy) {
                if (looped) s->firstid = id;
                s->queuestate = 1;
            }
        } else if (s->kind == 2) {
            SNDSTREAMCHANNEL* c = SNDSTRMI_channel(s->stream);
            if (c && c->free.count > 0) id = QueuePart(s, s->loopoffset, 0);
        }
        // Taken or stopped while the lock was left: what was queued is not its new holder's.
        if (id > 0 && (s->handle != h || !s->busy)) SNDSTRM_purge(s->stream);
    }
    sndyorp.busy = 0;
    SNDYORPI_rundeferred();
    SNDSYS_leavecritical();
}
