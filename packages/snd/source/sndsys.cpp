// Engine system layer: options and their defaults, start-up and shut-down, the
// engine heap, the master volume and the settings layer of namespace Snd.
#include "sndi.h"

#include <cstring>

// Keeps the engine's options, heap and start-up state, all shared through the global sndgs.
// Options travel as a whole: a caller copies them with SNDSYS_getopts, changes fields and hands
// them to SNDSYS_setopts, which clamps them before start-up and rolls the settings back while
// running. The Snd functions build on that pair. System::Init passes the heap noted by SetHeap to
// SNDSYSI_init, which takes the voice records, bank slots and speaker table from it, and
// SNDSYS_restore releases them again and returns the peak heap use in percent.
SNDGS sndgs;
bool sndoptsfilled = false;

namespace Snd {
s32 outputmode = OUTPUT_SURROUND;
f32 gMasterVol = 1.0f;
s32 gMaxFxBuses = 1;
u8 gTotalOutputChannels = 0;
void* pheap = nullptr;
u32 heapsize = 0;
Pending gOutputModeNext;
Pending gVoicesNext[4];
Pending gOutputSampleRateNext[4];
} // namespace Snd

// ---------------------------------------------------------------- options
s32 SNDPLATFORM_outputcaps(SNDSYSOPTS* opts) {
    SNDSYSCAPS& c = opts->caps;
    std::memset(&c, 0, sizeof c);
    c.maxrate = SND_OUTPUTRATE;
    c.minrate = SND_OUTPUTRATE;
    c.minchannels = 1;
    c.maxchannels = 4;
    c.maxmixvoices = SND_MAXMIXVOICES;
    c.maxdspvoices = SND_MAXDSPVOICES;
    c.devices = 2;
    c.dspmodes = 0x220;
    c.mixmodes = 0x24;
    return 0;
}

// Validates the live settings; once running, changes are rolled back.
s32 SNDPLATFORM_outputset(SNDSYSOPTS* opts) {
    // While running, the caller's settings give way to the last applied ones, because the voice
    // array and bank slots were sized from them and can't follow a change.
    if (sndgs.initialised) opts->set = sndgs.applied;
    SNDSYSSET s = opts->set;
    s.outputrate = SND_OUTPUTRATE;
    if (s.outputchannels < opts->caps.minchannels) s.outputchannels = opts->caps.minchannels;
    if (s.outputchannels > opts->caps.maxchannels) s.outputchannels = opts->caps.maxchannels;
    if (s.mixervoices > SND_MAXMIXVOICES) s.mixervoices = SND_MAXMIXVOICES;
    if (s.dspvoices > SND_MAXDSPVOICES) s.dspvoices = SND_MAXDSPVOICES;
    if (s.streams > 32) s.streams = 32;
    if (s.rendermodecount > 4) s.rendermodecount = 4;
    if (!sndgs.initialised) {
        sndgs.voicecount = s16(s.mixervoices + s.dspvoices);
        opts->set = s;
    }
    return 0;
}

void SNDPLATFORM_ModeSetUp(SNDSYSOPTS* opts, s32 mode) {
    if (mode == Snd::OUTPUT_MONO) opts->set.outputchannels = 1;
    if (mode == Snd::OUTPUT_STEREO) opts->set.outputchannels = 2;
    if (mode == Snd::OUTPUT_SURROUND) opts->set.outputchannels = 4;
}

// Fills sndgs directly without SNDPLATFORM_outputset, so voicecount stays 0; SNDSYSI_init takes
// that zero as the sign that the options still have to go through SNDSYS_setopts.
static void SNDSYSI_filldefaults() {
    SNDSYSOPTS& o = sndgs.opts;
    std::memset(&o, 0, sizeof o);
    SNDPLATFORM_outputcaps(&o);
    SNDSYSSET& s = o.set;
    s.outputrate = SND_OUTPUTRATE;
    s.mixervoices = 8;
    s.dspvoices = SND_MAXDSPVOICES;
    s.streams = 8;
    s.outputchannels = 2;
    s.extrachannels = 0;
    s.rendermodecount = 2;
    s.rendermodes[0] = 0x220;
    s.rendermodes[1] = 0x24;
    s.maxbanks = 16;
    s.stealequal = 1;
    s.timerperiod = -1.0f;
    s.unread[0] = 1;
    s.unread[1] = 90;
    s.heap2base = 0;
    s.heap2size = 1280;
    sndgs.applied = s;
    sndoptsfilled = true;
}

s32 SNDSYS_getopts(SNDSYSOPTS* opts) {
    if (!sndoptsfilled) SNDSYSI_filldefaults();
    *opts = sndgs.opts;
    return 0;
}

// Leaves caps out of the copy, so a caller can't alter the reported limits. The abort and profiler
// handlers are stored even while running, since only set is rolled back.
s32 SNDSYS_setopts(SNDSYSOPTS* opts) {
    if (!sndoptsfilled) SNDSYSI_filldefaults();
    sndgs.opts.set = opts->set;
    std::memcpy(sndgs.opts.trailing, opts->trailing, sizeof opts->trailing);
    sndgs.opts.aborthandler = opts->aborthandler;
    sndgs.opts.profenter = opts->profenter;
    sndgs.opts.profleave = opts->profleave;
    SNDPLATFORM_outputset(&sndgs.opts);
    sndgs.applied = sndgs.opts.set;
    return 0;
}

// ---------------------------------------------------------------- heap
void SNDMEMI_init(void* heap, u32 size) {
    // The header opens the heap, blocks grow up from database and 8-byte records grow down from
    // top. freebytes spans database to the lowest record, so it shrinks with each record, not with
    // the size of a block.
    SNDMEMHDR* h = static_cast<SNDMEMHDR*>(heap);
    u8* block = static_cast<u8*>(heap);
    h->database = reinterpret_cast<u8*>((uptr(block) + sizeof(SNDMEMHDR) + 15) & ~uptr(15));
    h->top = block + size - 8;
    h->size = size;
    h->freebytes = h->top > h->database ? u32(h->top - h->database) : 0;
    h->lowwater = size - 15;
    h->negcount = 0;
    sndgs.heap = h;
}

namespace {
SNDMEMREC* Rec(SNDMEMHDR* h, s32 i) {
    return reinterpret_cast<SNDMEMREC*>(h->top) - 1 - i; // ascending offsets downward
}
} // namespace

// First fit: walks the records in offset order and takes the first gap that holds the size rounded
// up to 16. With blocks at 0 to 64 and from 128 on, a request for 20 becomes 32 and lands at
// offset 64. The memory is not cleared here, so callers zero it themselves, and they must handle
// null when no gap fits.
void* SNDMEMI_allocz(u32 size) {
    SNDMEMHDR* h = sndgs.heap;
    if (!h || size > 0x7FFFFFF0u) return nullptr;
    u32 rounded = (size + 15) & ~15u;
    s32 count = -h->negcount;
    if (h->freebytes < 8) return nullptr;
    u32 limit = h->freebytes - 8; // the data area loses 8 bytes to the new record
    u32 start = 0;
    s32 at = 0;
    for (;; at++) {
        u32 gapEnd = at < count ? Rec(h, at)->offset : limit;
        if (gapEnd > limit) gapEnd = limit;
        if (gapEnd >= start && gapEnd - start >= rounded) break;
        if (at >= count) return nullptr;
        start = Rec(h, at)->offset + Rec(h, at)->size;
    }
    // Later records move up one place so that offsets stay ascending, which the gap search relies
    // on.
    for (s32 i = count; i > at; i--)
        *Rec(h, i) = *Rec(h, i - 1);
    *Rec(h, at) = SNDMEMREC{start, rounded};
    h->negcount = -(count + 1);
    h->freebytes -= 8;
    u32 used = start + rounded;
    if (h->freebytes >= used && h->freebytes - used < h->lowwater) h->lowwater = h->freebytes - used;
    return h->database + start;
}

// Only the exact start of a block matches; null or an address inside a block is ignored. Free
// space has no record of its own, so dropping the record also joins neighbouring gaps.
void SNDMEMI_free(void* p) {
    SNDMEMHDR* h = sndgs.heap;
    if (!h || !p || static_cast<u8*>(p) < h->database) return;
    uptr off = uptr(static_cast<u8*>(p) - h->database);
    s32 count = -h->negcount;
    for (s32 i = 0; i < count; i++) {
        if (Rec(h, i)->offset != off) continue;
        for (s32 j = i; j < count - 1; j++)
            *Rec(h, j) = *Rec(h, j + 1);
        h->negcount = -(count - 1);
        h->freebytes += 8;
        return;
    }
}

// A size of 1000 with a low water of 250 gives 75. The 64-bit product keeps large heaps from
// overflowing.
s32 SNDMEM_gethighwater() {
    SNDMEMHDR* h = sndgs.heap;
    if (!h || h->size == 0) return 0;
    return s32((u64(h->size) - h->lowwater) * 100 / h->size);
}

s32 SNDmemlimits(s32 a, s32 b) {
    SNDSYS_entercritical();
    s32 r = SNDPLATFORM_memlimits(a, b);
    SNDSYS_leavecritical();
    return r;
}

s32 SNDPROFILE_outputlatency() {
    return sndgs.initialised ? SNDPLATFORM_outputlatency() : 0;
}

// ---------------------------------------------------------------- start-up
namespace {
// Undoes the parts of start-up made so far.
void SNDSYSI_undo() {
    // Either pointer may still be null, depending on which allocation failed. The mutex goes last,
    // once the critical section has been left.
    SNDSYS_entercritical();
    if (sndgs.chanpub) SNDMEMI_free(sndgs.chanpub);
    if (sndgs.banks) SNDMEMI_free(sndgs.banks);
    sndgs.chanpub = nullptr;
    sndgs.banks = nullptr;
    SNDSYS_leavecritical();
    SNDI_freespkrtable();
    sndgs.initialised = 0;
    SNDI_mutexfree();
}

// One block holds n voice records followed by n runs of gMaxFxBuses floats, so freeing chanpub
// frees the sends too. With 2 buses, the sends of voice 3 start at float 6.
bool SNDSYSI_chanpubinit() {
    s32 n = sndgs.voicecount;
    u32 bytes = u32(n) * sizeof(CHANPUB) + u32(n) * u32(Snd::gMaxFxBuses) * sizeof(f32);
    u8* block = static_cast<u8*>(SNDMEMI_allocz(bytes));
    if (!block) return false;
    std::memset(block, 0, bytes);
    sndgs.chanpub = reinterpret_cast<CHANPUB*>(block);
    f32* sends = reinterpret_cast<f32*>(block + u32(n) * sizeof(CHANPUB));
    for (s32 i = 0; i < n; i++) {
        sndgs.chanpub[i].fxsend = sends + i * Snd::gMaxFxBuses;
        sndgs.chanpub[i].master = -1;
    }
    return true;
}
} // namespace

s32 SNDSYSI_init(void* heap, u32 size, s32 startMode) {
    if (sndgs.initialised) return 0;
    if (!heap || size < 256) return SND_ERR_NOVOICE;
    std::memset(heap, 0, size);
    SNDMEMI_init(heap, size);
    if (sndgs.voicecount == 0) {
        SNDSYSOPTS o;
        SNDSYS_getopts(&o);
        SNDSYS_setopts(&o);
    }
    SNDI_randomseed(sndgs.opts.set.randseed);
    SNDI_mutexalloc();
    sndgs.initialised = 1;

    SNDSYS_entercritical();
    bool ok = SNDSYSI_chanpubinit();
    if (ok) {
        u32 bytes = u32(sndgs.opts.set.maxbanks) * sizeof(SNDBANKSLOT);
        // With maxbanks at 0 the pointer stays null, and that does not count as a failure.
        sndgs.banks = bytes ? static_cast<SNDBANKSLOT*>(SNDMEMI_allocz(bytes)) : nullptr;
        if (bytes && !sndgs.banks) ok = false;
        if (sndgs.banks) std::memset(sndgs.banks, 0, bytes);
    }
    SNDSYS_leavecritical();
    if (!ok) {
        SNDSYSI_undo();
        return SND_ERR_TABLEFULL;
    }

    sndgs.servicecalls = 0;
    sndgs.tick100hz = 0;
    sndgs.lastrate = 0;
    Snd::gMasterVol = 1.0f;
    sndgs.statebyte = 0;
    sndgs.num100hz = 0;
    sndgs.numservice = 0;

    s32 r = SNDPLATFORM_init(startMode);
    if (r < 0) {
        SNDPLATFORM_restore(startMode);
        SNDSYSI_undo();
        return r;
    }
    // The order matters: SNDI_spkrconfig places the speakers from this total, and
    // SNDI_precalcaztospkrvol builds its table from those positions.
    Snd::gTotalOutputChannels = u8(sndgs.opts.set.outputchannels + sndgs.opts.set.extrachannels);
    SNDI_spkrconfig();
    r = SNDI_precalcaztospkrvol();
    if (r < 0) {
        SNDPLATFORM_restore(startMode);
        SNDSYSI_undo();
        return r;
    }
    return 0;
}

// The hooks run while voices and banks still exist; the bank hook comes after the others and
// receives -1 instead of 0.
s32 SNDSYS_restore() {
    if (!sndgs.initialised) return SND_ERR_NOTRUNNING;
    for (s32 k :
         {SNDRESTORE_EVENT, SNDRESTORE_EVENTSTREAM, SNDRESTORE_UNSET, SNDRESTORE_STREAM, SNDRESTORE_SEQ})
        if (sndgs.restorehooks[k]) sndgs.restorehooks[k](0);
    SNDI_freespkrtable();
    if (sndgs.restorehooks[SNDRESTORE_BANK]) sndgs.restorehooks[SNDRESTORE_BANK](-1);
    SNDPLATFORM_restore(0);
    SNDSYS_entercritical();
    SNDMEMI_free(sndgs.chanpub);
    SNDMEMI_free(sndgs.banks);
    sndgs.chanpub = nullptr;
    sndgs.banks = nullptr;
    SNDSYS_leavecritical();
    // Read before returning, because the heap header lies in memory that belongs to the caller.
    s32 peak = SNDMEM_gethighwater();
    sndgs.initialised = 0;
    SNDI_mutexfree();
    for (auto& hook : sndgs.restorehooks)
        hook = nullptr;
    return peak;
}

// Values are clamped, so 64 gives about 0.504 and 200 gives 1.0. iSNDcalcvol multiplies gMasterVol
// into the stored gain, so voices already playing must be recalculated here to hear the change.
s32 SNDmastervol(s32 vol) {
    SNDSYS_entercritical();
    if (vol < 0) vol = 0;
    if (vol > 127) vol = 127;
    Snd::gMasterVol = f32(vol) / 127.0f;
    if (sndgs.initialised) {
        for (s32 i = 0; i < sndgs.voicecount; i++) {
            if (sndgs.chanpub[i].state != SNDVOICE_PLAYING) continue;
            iSNDcalcvol(i);
            Snd::Hal::SetVol(i);
        }
    }
    SNDSYS_leavecritical();
    return 0;
}

// ---------------------------------------------------------------- settings layer
namespace Snd {

s32 SndErrToResult(s32 e) {
    switch (e) {
    case -19:
        return -1;
    case -18:
        return -7;
    case -15:
        return -8;
    case -14:
        return -4;
    case -10:
        return -9;
    case -9:
        return -2;
    case -8:
        return -10;
    case -7:
        return -11;
    case -6:
        return -2;
    case 0:
        return 0;
    default:
        return -6;
    }
}

namespace System {

s32 CapOutputMode(s32 mode, bool* ok) {
    SNDSYSOPTS o;
    SNDSYS_getopts(&o);
    *ok =
        mode == OUTPUT_MONO || mode == OUTPUT_SURROUND || (mode == OUTPUT_STEREO && o.caps.maxchannels >= 2);
    return 0;
}

s32 SetOutputMode(s32 mode) {
    bool ok = false;
    CapOutputMode(mode, &ok);
    if (!ok) return -5;
    if (sndgs.initialised)
        gOutputModeNext = Pending{mode, true};
    else
        outputmode = mode;
    return 0;
}

s32 SetVoices(s32 device, s32 count) {
    if (device != DEVICE_MAIN && device != DEVICE_DSP) return -5;
    if (sndgs.initialised) {
        gVoicesNext[device] = Pending{count, true};
        return 0;
    }
    SNDSYSOPTS o;
    SNDSYS_getopts(&o);
    // Limited before the narrowing to 8 bits, where 256 would turn into 0; SNDPLATFORM_outputset
    // then applies the engine's own maximum.
    u8 v = u8(count < 0 ? 0 : count > 255 ? 255 : count);
    if (device == DEVICE_MAIN)
        o.set.mixervoices = v;
    else
        o.set.dspvoices = v;
    return SndErrToResult(SNDSYS_setopts(&o));
}

s32 SetMaxBanks(s32 n) {
    SNDSYSOPTS o;
    SNDSYS_getopts(&o);
    o.set.maxbanks = u16(n < 0 ? 0 : n > 0xFFFF ? 0xFFFF : n);
    return SndErrToResult(SNDSYS_setopts(&o));
}

s32 SetAbortHandler(void (*fn)(const char*)) {
    SNDSYSOPTS o;
    SNDSYS_getopts(&o);
    o.aborthandler = fn;
    return SndErrToResult(SNDSYS_setopts(&o));
}

s32 SetSndInitsAram(bool) {
    return -5;
}

// Drops requests left pending, then folds outputmode into the options. SNDSYS_setopts has to come
// before SNDSYSI_init, which sizes its memory from the resulting counts.
s32 Init(s32 startMode) {
    SNDSYSOPTS o;
    SNDSYS_getopts(&o);
    for (auto& p : gVoicesNext)
        p.pending = false;
    for (auto& p : gOutputSampleRateNext)
        p.pending = false;
    gOutputModeNext.pending = false;
    SNDPLATFORM_ModeSetUp(&o, outputmode);
    SNDSYS_setopts(&o);
    SNDSYSI_init(pheap, heapsize, startMode);
    return 0;
}

// Clears pheap, so SetHeap must be called again before the next Init: SNDSYSI_init refuses a null
// heap.
s32 Restore() {
    SNDSYS_restore();
    pheap = nullptr;
    return 0;
}

bool IsInited() {
    return sndgs.initialised == 1;
}

bool IsLockedAroundCallsToSTREAM_Queuefile() {
    return false;
}

} // namespace System

namespace Profile {
s32 SetFunctionProfiler(void (*enter)(const char*), void (*leave)(const char*)) {
    SNDSYSOPTS o;
    SNDSYS_getopts(&o);
    o.profenter = enter;
    o.profleave = leave;
    return SndErrToResult(SNDSYS_setopts(&o));
}
} // namespace Profile

namespace Memory {
// The main heap is only noted for the next Init, while the DSP heap goes into the options and is
// rolled back if the engine is running.
s32 SetHeap(s32 device, void* base, u32 size) {
    if (device == DEVICE_MAIN) {
        pheap = base;
        heapsize = size;
        return 0;
    }
    if (device == DEVICE_DSP) {
        SNDSYSOPTS o;
        SNDSYS_getopts(&o);
        o.set.heap2base = u32(uptr(base));
        o.set.heap2size = size;
        return SndErrToResult(SNDSYS_setopts(&o));
    }
    return -5;
}
} // namespace Memory

namespace GlobalFxProcessor {
// The send arrays are sized at start-up, so a call while running is ignored, as is a value below
// 1; both still return 0.
s32 SetMaxBuses(s32 n) {
    if (!sndgs.initialised && n >= 1) gMaxFxBuses = n;
    return 0;
}
} // namespace GlobalFxProcessor

} // namespace Snd
