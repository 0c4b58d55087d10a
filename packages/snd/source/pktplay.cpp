// The packet player: a ring of packets between the stream service, which
// submits them, and the mixer's packet unpackers, which fetch them channel by
// channel; release and frames-played events are queued in the mixer pass and
// delivered after it. Also the note sequencer, present and never fed.
#include "sndmix.h"

#include <cstring>

namespace {
// For a released packet `data` is its first channel's pointer and frames is 0; for played frames
// `data` is null.
struct PKTEVENT {
    u16 kind; // 1 packet released, 0 frames played
    u16 player;
    const u8* data;
    u32 frames;
};
struct SNDPPS {
    s32 count;
    PKTEVENT events[SNDPKT_MAXEVENTS];
    SNDPKTPLAYER* players[32];
    u32 unreported[32]; // frames whose event found the queue full
};
SNDPPS sndpps;

// Keeps the configured number of streams within 1 to 32, the size of the tables above.
s32 Slots() {
    s32 n = sndgs.opts.set.streams;
    return n < 1 ? 1 : n > 32 ? 32 : n;
}

// Gives null for an index out of range as well as for an empty slot, so callers need just one
// test.
SNDPKTPLAYER* Get(s32 p) {
    if (p < 0 || p >= Slots()) return nullptr;
    return sndpps.players[p];
}

bool QueueFull() {
    return sndpps.count >= SNDPKT_MAXEVENTS;
}

s32 Clamp(s32 v, s32 lo, s32 hi) {
    return v < lo ? lo : v > hi ? hi : v;
}
} // namespace

SNDPKTPLAYER* SNDPKTPLAYI_player(s32 p) {
    return Get(p);
}

s32 SNDPKTPLAYI_eventcount() {
    return sndpps.count;
}

void SNDPKTPLAYI_init() {
    // Forgets the players without freeing anything, since their memory belongs to whoever called
    // create.
    std::memset(static_cast<void*>(&sndpps), 0, sizeof sndpps);
}

void SNDPKTPLAYI_restore() {
    SNDPKTPLAYI_init();
}

// Builds a player in the caller's memory, the record first and the ring behind it, and returns its
// slot index or a negative code. The memory must be 8-byte aligned and outlive the player, because
// destroy only forgets it.
s32 SNDPKTPLAY_create(void (*releaseCb)(const u8*, void*, s32, s32), void (*framesCb)(s32, s32, void*, s32),
                      void* user, void* memory, u32 memorySize) {
    SNDSYS_entercritical();
    s32 slot = -1;
    for (s32 i = 0; i < Slots() && slot < 0; i++)
        if (!sndpps.players[i]) slot = i;
    if (slot < 0) {
        SNDSYS_leavecritical();
        return SND_ERR_NOVOICE;
    }
    // Memory below the record and two slots cannot hold a ring.
    if (!memory || memorySize < SNDPKTPLAY_overhead(2) || (uptr(memory) & 7)) {
        SNDSYS_leavecritical();
        return SND_ERR_TABLEFULL;
    }
    SNDPKTPLAYER* pl = static_cast<SNDPKTPLAYER*>(memory);
    std::memset(static_cast<void*>(pl), 0, sizeof *pl);
    // The ring gets as many slots as fit, capped at what the 16-bit ringsize can hold.
    u32 ring = (memorySize - SNDPKTPLAY_basebytes) / SNDPKTPLAY_slotbytes;
    pl->ringsize = u16(ring > 0xFFFF ? 0xFFFF : ring);
    pl->ring = reinterpret_cast<SNDPKTSLOT*>(static_cast<u8*>(memory) + SNDPKTPLAY_basebytes);
    pl->handle = -1;
    pl->memory = memory;
    pl->releasecb = releaseCb;
    pl->framescb = framesCb;
    pl->user = user;
    sndpps.players[slot] = pl;
    sndpps.unreported[slot] = 0;
    SNDSYS_leavecritical();
    return slot;
}

// Only takes the player out of the table; it does not stop the sound, and afterwards
// SNDPKTPLAY_stop no longer finds the player.
s32 SNDPKTPLAY_destroy(s32 p) {
    SNDSYS_entercritical();
    if (Get(p)) sndpps.players[p] = nullptr;
    // Events of the player go with it.
    s32 k = 0;
    // Closes the gaps in place and keeps the order. Events left behind would go to the next player
    // created in this slot.
    for (s32 i = 0; i < sndpps.count; i++)
        if (sndpps.events[i].player != u16(p)) sndpps.events[k++] = sndpps.events[i];
    sndpps.count = k;
    SNDSYS_leavecritical();
    return 0;
}

// Picks the channel whose voice has the highest number; voices 4, 9, 7 give channel 1. Only that
// channel's reports count in SNDPKTPLAYI_freeframes, so a stereo packet is not counted twice.
s32 SNDPKTPLAYI_gethighchannel(s32 master, s32 n) {
    CHANPUB* m = &sndgs.chanpub[master];
    s32 best = 0;
    for (s32 k = 1; k < n && k < SND_MAXCHANNELS; k++)
        if (m->members[k] > m->members[best]) best = k;
    return best;
}

// Tries the configured render modes in order and returns the sound handle of the first that plays,
// or the last error. It also resets the ring and all counters, so packets have to be submitted
// after it; earlier ones are forgotten without a release event.
s32 SNDPKTPLAY_start(s32 p, const SNDSAMPLEFORMAT* format, const SNDSAMPLEATTR* attr, SNDPLAYOPTS* o) {
    SNDPKTPLAYER* pl = Get(p);
    if (!pl) return SND_ERR_NOOBJECT;
    if (!format || !attr || !o || format->channels < 1 || format->channels > SND_MAXCHANNELS)
        return SND_ERR_INVALID;
    // The limited value is written back, so the caller's options change.
    o->timemult = Clamp(o->timemult, 2048, 8192);
    pl->rate = format->rate;
    pl->channels = format->channels;
    pl->codec = format->codec;
    pl->submitted = pl->released = pl->fetchedall = 0;
    pl->releasepos = pl->writepos = 0;
    pl->framessubmitted = pl->frameswaiting = pl->framesinmixer = 0;
    std::memset(pl->chan, 0, sizeof pl->chan);
    for (s32 k = 0; k < SND_MAXCHANNELS; k++)
        pl->codecstate[k] = attr->codecblock[k];
    s32 n = format->channels;
    s32 last = SND_ERR_NOVOICE;
    for (s32 mi = 0; mi < sndgs.opts.set.rendermodecount; mi++) {
        u16 use;
        if (!SNDI_validrendermode(attr->rendermode, sndgs.opts.set.rendermodes[mi], &use)) continue;
        if (!(use & SND_RENDER_MIXER)) continue; // packets play only on main-CPU voices
        s32 first = 0, lastVoice = 0;
        SNDPLATFORM_getvoicerange(use, &first, &lastVoice);
        s32 handle = 0;
        s32 master = SNDVOICEI_alloc(n, 101, &handle, first, lastVoice);
        if (master < 0) continue;
        CHANPUB* m = &sndgs.chanpub[master];
        pl->handle = handle;
        pl->highchannel = u8(SNDPKTPLAYI_gethighchannel(master, n));
        m->loopend = -1;
        m->samplecount = 0;
        m->samplerate = format->rate;
        m->codec = format->codec;
        m->membercount = u8(n);
        m->panazimuth = 0;
        m->bank = 0xFFFF;
        m->bendrange = s16(attr->bendrange * 100);
        m->basepitch = 0;
        m->pitchmult = u16(Clamp(o->pitchmult, 0, 65535));
        m->bend = s8(Clamp(o->bend, 0, 127));
        m->timemult = u16(o->timemult);
        m->linearpitch = 0;
        m->patchkey = 0;
        m->bendcurve = nullptr;
        m->pitchsteps = nullptr;
        m->pitchstepcount = 0;
        static const u8 kHeld[8] = {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 127};
        f32 vol = f32(Clamp(o->vol, 0, 127)) / 127.0f;
        for (s32 k = 0; k < n; k++) {
            s32 v = m->members[k];
            CHANPUB* c = &sndgs.chanpub[v];
            // Holds how far the sample's azimuth lies from the default for its channel. With
            // several channels the default is added back below, which gives the sample's own
            // azimuth; a mono sound adds the offset to the azimuth in the options instead.
            m->chanoffset[k] = s16(attr->azimuth[k] - SNDI_defaultazimuth(n, k));
            c->rendermode = use;
            c->drylevel = s8(Clamp(o->drylevel, 0, 127));
            c->timbrevol = s8(attr->volume > 127 ? 127 : attr->volume);
            c->fadelevel = vol;
            c->fadestep = 0.0f;
            c->volcurve = nullptr;
            c->envsegcount = 1;
            c->releaseseg = 0;
            c->envseg = 0;
            c->envelope = kHeld;
            c->envlevel = 127 << 16;
            c->envticks = 0x7FFFFFFF;
            c->envstep = 0;
            c->volsteps = nullptr;
            c->volstepcount = 0;
            c->lowfreq = k == 5 ? 1 : 0;
            c->fxlevel = s8(Clamp(o->fxlevel0, 0, 127));
            for (s32 b = 0; b < Snd::gMaxFxBuses; b++)
                c->fxsend[b] = f32(c->fxlevel) / 127.0f;
            if (n == 1) {
                c->azimuth = u16(o->azimuth + m->chanoffset[0]);
                c->elevation = s16(Clamp(o->elevation, -16384, 16383));
            } else {
                c->azimuth = u16(SNDI_defaultazimuth(n, k) + m->chanoffset[k]);
                c->elevation = 0;
            }
            iSNDcalcvol(v);
        }
        iSNDcalcpitch(master);
        s32 r =
            SNDPLATFORM_packetplay(master, format, attr, o->timemult, o->lowpasscutoff, o->highpasscutoff);
        // Gives back the voices taken for this mode and clears the handle before trying the next
        // one, so a failed start leaves no voices allocated and no handle behind.
        if (r < 0) {
            for (s32 k = 0; k < n; k++) {
                s32 v = m->members[k];
                if (v >= 0 && sndgs.chanpub[v].state != SNDVOICE_FREE) SNDVOICEI_free(v);
            }
            pl->handle = -1;
            last = r;
            continue;
        }
        return handle;
    }
    return last;
}

// Copies the packet's description into the ring, but not the sample data, which must stay valid
// until its release event. Returns the packet's id.
s32 SNDPKTPLAY_submit(s32 p, const SNDPACKET* packet) {
    SNDPKTPLAYER* pl = Get(p);
    if (!pl) return SND_ERR_NOOBJECT;
    s32 n = pl->channels ? pl->channels : 1;
    // One slot stays free for the packet that all channels have fetched but that is not yet
    // released, as its release still reads the slot. A ring of 4 therefore takes 3 queued packets.
    for (s32 c = 0; c < n; c++)
        if (pl->chan[c].queued >= pl->ringsize - 1) return SND_ERR_QUEUEFULL;
    SNDPKTSLOT& slot = pl->ring[pl->writepos];
    slot.id = pl->submitted++;
    slot.packet = *packet;
    // The low bit is a flag and the rest is the frame count: 2049 means 1024 frames with the flag
    // set.
    u32 frames = packet->frames2 >> 1;
    for (s32 c = 0; c < n; c++)
        pl->chan[c].queued++;
    pl->framessubmitted += frames;
    pl->frameswaiting += frames;
    pl->writepos = u16(pl->writepos + 1 == pl->ringsize ? 0 : pl->writepos + 1);
    // The top bit is masked off so an id can never look like a negative error code.
    return s32(slot.id & 0x7FFFFFFF);
}

// Goes by the fullest channel, matching the test in submit, so this many submits succeed if
// nothing else changes the ring.
s32 SNDPKTPLAY_submitspace(s32 p) {
    SNDPKTPLAYER* pl = Get(p);
    if (!pl) return SND_ERR_NOOBJECT;
    s32 most = 0;
    s32 n = pl->channels ? pl->channels : 1;
    for (s32 c = 0; c < n; c++)
        most = pl->chan[c].queued > most ? pl->chan[c].queued : most;
    return pl->ringsize - 1 - most;
}

s32 SNDPKTPLAY_framesoutstanding(s32 p) {
    SNDPKTPLAYER* pl = Get(p);
    if (!pl) return SND_ERR_NOOBJECT;
    return s32(pl->frameswaiting + pl->framesinmixer);
}

s32 SNDPKTPLAY_stop(s32 p) {
    SNDPKTPLAYER* pl = Get(p);
    if (!pl) return SND_ERR_NOOBJECT;
    if (pl->handle < 0) return 0;
    SNDstop(pl->handle);
    // Delivers the queued events of all players, not just this one, so callbacks may run inside
    // this call.
    SNDPKTPLAYI_flushcallbackdata();
    pl->handle = -1;
    for (void*& cs : pl->codecstate)
        cs = nullptr; // the stream owns the copies and frees them at purge
    return 0;
}

// Hands channel c its next packet, or null if there is none. Each channel has its own read
// position in the shared ring, so channels may be a packet apart. A call adds at most one event,
// so the single test for a full queue is enough.
const u8* SNDPKTPLAYI_get(s32 p, s32 c, s32* frames, s32* continues, u32* bytes) {
    SNDPKTPLAYER* pl = Get(p);
    if (!pl || c < 0 || c >= SND_MAXCHANNELS) return nullptr;
    // A full event queue answers "nothing this pass": the fetch waits for the flush.
    if (QueueFull()) return nullptr;
    s32 n = pl->channels ? pl->channels : 1;
    u32 least = 0xFFFFFFFFu;
    for (s32 k = 0; k < n; k++)
        least = pl->chan[k].fetched < least ? pl->chan[k].fetched : least;
    // A packet is released one fetch late: once both channels of a stereo player have taken packet
    // 0, the next call by either queues its release. This comes before the empty test, so the last
    // packet is released by a fetch that finds nothing.
    if (least > pl->released) {
        const SNDPKTSLOT& old = pl->ring[pl->releasepos];
        if (pl->releasecb) sndpps.events[sndpps.count++] = PKTEVENT{1, u16(p), old.packet.data[0], 0};
        pl->releasepos = u16(pl->releasepos + 1 == pl->ringsize ? 0 : pl->releasepos + 1);
        pl->released++;
    }
    SNDPKTCHAN& ch = pl->chan[c];
    if (ch.queued <= 0) return nullptr;
    const SNDPKTSLOT& slot = pl->ring[ch.readpos];
    *frames = s32(slot.packet.frames2 >> 1);
    *continues = (slot.packet.frames2 & 1) ? -1 : 0;
    if (bytes) *bytes = slot.packet.bytes[c];
    ch.readpos++;
    ch.fetched++;
    least = 0xFFFFFFFFu;
    for (s32 k = 0; k < n; k++)
        least = pl->chan[k].fetched < least ? pl->chan[k].fetched : least;
    // True only when the slowest channel takes the packet, so its frames move from waiting to the
    // mixer once, not once per channel.
    if (least > pl->fetchedall) {
        pl->fetchedall++;
        u32 f = slot.packet.frames2 >> 1;
        // Limits the subtraction so the unsigned counter cannot wrap below zero.
        f = f > pl->frameswaiting ? pl->frameswaiting : f;
        pl->frameswaiting -= f;
        pl->framesinmixer += f;
    }
    if (ch.readpos >= s16(pl->ringsize)) ch.readpos = 0;
    ch.queued--;
    return slot.packet.data[c];
}

// Counts frames the mixer has finished and queues the event that tells the player's owner.
void SNDPKTPLAYI_freeframes(s32 p, s32 c, s32 frames) {
    SNDPKTPLAYER* pl = Get(p);
    if (!pl || c != pl->highchannel || frames <= 0) return;
    u32 f = u32(frames) > pl->framesinmixer ? pl->framesinmixer : u32(frames);
    pl->framesinmixer -= f;
    if (!pl->framescb) return;
    // Frames that find the queue full are kept and join the next event: 256 held back plus 256 new
    // ones are reported as 512.
    if (QueueFull()) {
        sndpps.unreported[p] += u32(frames);
        return;
    }
    u32 all = u32(frames) + sndpps.unreported[p];
    sndpps.unreported[p] = 0;
    sndpps.events[sndpps.count++] = PKTEVENT{0, u16(p), nullptr, all};
}

// Delivers the events in the order they were queued and then empties the queue. Until this runs, a
// full queue makes SNDPKTPLAYI_get return null, so it has to follow each mixer pass.
void SNDPKTPLAYI_flushcallbackdata() {
    for (s32 i = 0; i < sndpps.count; i++) {
        const PKTEVENT& e = sndpps.events[i];
        // Looked up again for each event, because an earlier callback may have destroyed the
        // player.
        SNDPKTPLAYER* pl = Get(e.player);
        if (!pl) continue;
        if (e.kind == 1 && pl->releasecb)
            pl->releasecb(e.data, pl->user, 1, e.player);
        else if (e.kind == 0 && pl->framescb)
            pl->framescb(e.player, s32(e.frames), pl->user, e.player);
    }
    sndpps.count = 0;
}

// Compares the voice each player's handle stands for now and returns the player's index, or -1 if
// none matches.
s32 SNDPKTPLAYI_voicetopackethandle(s32 voice) {
    if (voice < 0) return -1;
    for (s32 p = 0; p < Slots(); p++) {
        SNDPKTPLAYER* pl = sndpps.players[p];
        if (pl && pl->handle >= 0 && SNDVOICEI_get(pl->handle) == voice) return p;
    }
    return -1;
}

// ---------------------------------------------------------------- sequencer
namespace {
struct SEQSLOT {
    s32 handle;
    u8 state; // 0 free, 2 stopped, 3 playing
};
// Ties a sounding note to its sequence through `sequence`, which SNDseqstop uses to find the notes
// to end. -1 marks an unused slot.
struct NOTESLOT {
    s32 handle;
    s32 sequence;
    u8 channel;
};
SEQSLOT s_Seq[16];
NOTESLOT s_Notes[24];

void SNDI_midiserver() {
    // No sequence is ever started: nothing to advance.
}
} // namespace

void SNDmidiinit() {
    SNDSYS_entercritical();
    // Both tables are set to unused before the 100 Hz client is added, so a tick never sees slots
    // that look like handle 0.
    for (NOTESLOT& n : s_Notes)
        n = NOTESLOT{-1, -1, 0xFF};
    for (SEQSLOT& s : s_Seq)
        s = SEQSLOT{-1, 0};
    SNDSYS_add100hzclient(SNDI_midiserver);
    sndgs.restorehooks[SNDRESTORE_SEQ] = [](s32) { SNDmidirestore(); };
    SNDSYS_leavecritical();
}

void SNDmidistopall() {
    // Free slots hold -1, which SNDseqstop turns away, so no test is needed here.
    for (SEQSLOT& s : s_Seq)
        SNDseqstop(s.handle);
}

// Undoes SNDmidiinit: ends the sequences, then removes the timer client and the hook that leads
// here.
void SNDmidirestore() {
    SNDmidistopall();
    SNDSYS_remove100hzclient(SNDI_midiserver);
    sndgs.restorehooks[SNDRESTORE_SEQ] = nullptr;
}

// Stops every note that belongs to the sequence and frees the note slots before giving up the
// handle. A handle that matches no slot gives SND_ERR_NOOBJECT, so a second stop of the same
// sequence changes nothing.
s32 SNDseqstop(s32 h) {
    if (h < 0) return SND_ERR_INVALID;
    for (SEQSLOT& s : s_Seq) {
        if (s.handle != h) continue;
        for (NOTESLOT& n : s_Notes)
            if (n.sequence == h) {
                if (n.handle >= 0) SNDstop(n.handle);
                n = NOTESLOT{-1, -1, 0xFF};
            }
        s.handle = -1;
        s.state = 2;
        return 0;
    }
    return SND_ERR_NOOBJECT;
}
