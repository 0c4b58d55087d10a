// Stream channels: each reads requests of a chunk stream, turns "SCHl"
// headers into formats and "SCDl" blocks into packets for its packet player,
// and follows playback through the player's callbacks.
//
// Threads: the service and the calls run on the main thread; the packet
// player's callbacks on the sound thread with the engine lock held; chunk
// streams read on the disc read thread. Lock order: the engine lock, then a
// chunk stream's mutex. Chunk-stream requests are made and killed outside
// the engine lock.
#include "sndstrm.h"

#include <cstring>

namespace Snd {
// Gives the role that voice k plays, from row channels - 1. In stereo, voices 0 and 1 have roles 1
// and 2; the volumes and azimuths in a channel's roles array are indexed by role.
const u8 gVoiceIndexToChannelLut[6][6] = {
    {0, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0},
    {1, 2, 3, 4, 0, 0}, {1, 2, 3, 4, 0, 0}, {1, 0, 2, 3, 4, 5},
};
// The inverse table, from role to voice; 128 means the layout has no voice for that role. In
// stereo, role 2 gives voice 1 and role 0 gives 128.
const u8 gChannelToVoiceIndexLut[6][6] = {
    {0, 128, 128, 128, 128, 128}, {128, 0, 1, 128, 128, 128}, {128, 0, 1, 128, 128, 128},
    {128, 0, 1, 2, 3, 128},       {128, 0, 1, 2, 3, 128},     {1, 0, 2, 3, 4, 5},
};
// Offsets of each voice from the stream's direction, in 256ths of a turn: 32 is 45 degrees to one
// side and 224 is 45 degrees to the other.
const u8 gAzimuthSpacingsLut[6][6] = {
    {0, 0, 0, 0, 0, 0},       {224, 32, 0, 0, 0, 0},    {224, 32, 0, 0, 0, 0},
    {224, 32, 160, 96, 0, 0}, {224, 32, 160, 96, 0, 0}, {224, 0, 32, 160, 96, 0},
};
} // namespace Snd

namespace {
constexpr s32 kSlots = 8;
// A stream's number is its index here, and a null entry is a free slot. Entries change under the
// engine lock.
SNDSTREAMCHANNEL* sndss[kSlots];

size_t Align8(size_t n) {
    return (n + 7) & ~size_t(7);
}

// The configured stream count, kept within 1..8 so it can bound loops over sndss.
s32 Slots() {
    s32 n = sndgs.opts.set.streams;
    return n < 1 ? 1 : n > kSlots ? kSlots : n;
}

SNDSTREAMCHANNEL* Get(s32 s) {
    if (s < 0 || s >= Slots()) return nullptr;
    return sndss[s];
}

// The cast holds only while link is the first member of SNDSTRMREQ.
SNDSTRMREQ* Req(SNDLINKNODE* n) {
    return reinterpret_cast<SNDSTRMREQ*>(n);
}

SNDSTRMREQ* First(SNDSTREAMCHANNEL* c) {
    return Req(c->active.head);
}

s32 Clamp(s32 v, s32 lo, s32 hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The voice playing channel k of the stream's sound, or -1.
s32 VoiceOf(SNDSTREAMCHANNEL* c, s32 k) {
    if (c->handle < 0) return -1;
    s32 master = SNDVOICEI_get(c->handle);
    if (master < 0 || k < 0 || k >= sndgs.chanpub[master].membercount) return -1;
    return sndgs.chanpub[master].members[k];
}

// Limited to 1..6 so that the result minus one can index the layout tables, even before a header
// has filled in the format.
s32 Channels(SNDSTREAMCHANNEL* c) {
    s32 n = c->format.channels;
    return n < 1 ? 1 : n > 6 ? 6 : n;
}

// Cancels a fade on the voice itself, which SNDSYSI_100hzserver would otherwise go on applying
// over the new level. A voice of -1 is ignored, so callers can pass a lookup result straight in.
void SetVoiceVolume(s32 v, f32 vol) {
    if (v < 0) return;
    CHANPUB* p = &sndgs.chanpub[v];
    p->fadestep = 0.0f;
    p->fadelevel = vol;
    p->gain = vol * Snd::gMasterVol;
    Snd::Hal::SetVol(v);
}

// The voice of a role, if the sound has one.
s32 RoleVoice(SNDSTREAMCHANNEL* c, s32 role) {
    s32 k = Snd::gChannelToVoiceIndexLut[Channels(c) - 1][role];
    return k == 128 ? -1 : VoiceOf(c, k);
}

// Clears each pointer after freeing it, so a repeated call frees nothing twice.
void FreeCodecBlocks(SNDSAMPLEATTR* a) {
    for (s32 k = 0; k < 6; k++) {
        if (a->codecblock[k]) SNDMEMI_free(a->codecblock[k]);
        a->codecblock[k] = nullptr;
        a->codecblocklen[k] = 0;
    }
}

void RemoveRequest(SNDSTREAMCHANNEL* c, SNDSTRMREQ* r) {
    SNDLINKI_remove(&c->active, &r->link);
    SNDLINKI_pushtail(&c->free, &r->link);
    // The node may be handed out again for another request, so current must not keep pointing at
    // it.
    if (c->current == r) c->current = nullptr;
}

// ---------------------------------------------------------------- callbacks
void SNDSTRMI_releasecallback(const u8* data, void* user, s32, s32) {
    SNDSTREAMCHANNEL* c = static_cast<SNDSTREAMCHANNEL*>(user);
    for (s32 i = 0; i < c->packets; i++)
        if (c->chunks[i].data == data && c->chunks[i].chunk) {
            STREAM_release(c->cs, c->chunks[i].chunk);
            c->chunks[i] = SNDSTRMCHUNK{nullptr, nullptr};
            return;
        }
}

// Charges played frames to the oldest request first. If it has 300 buffered and 500 were played,
// it takes 300; should that complete its section it is removed, and the other 200 go to the next
// request.
void SNDSTRMI_framescallback(s32, s32 frames, void* user, s32) {
    SNDSTREAMCHANNEL* c = static_cast<SNDSTREAMCHANNEL*>(user);
    for (s32 guard = 0; guard < 200 && frames > 0; guard++) {
        SNDSTRMREQ* r = First(c);
        if (!r) return;
        s32 take = frames;
        // Frames beyond what this request buffered belong to the next one.
        if (take > r->buffered && r->link.next) take = r->buffered > 0 ? r->buffered : 0;
        r->framesplayed += take;
        r->buffered -= take;
        frames -= take;
        // A request ends when all the frames its headers promised have been played. One without a
        // known frame count is not ended here.
        if (r->framesplayed >= r->sectionframes && r->sectionframes > 0) {
            RemoveRequest(c, r);
        } else if (take == 0) {
            break;
        }
    }
}

// ---------------------------------------------------------------- starting
void SNDSTRMI_startstream(SNDSTREAMCHANNEL* c) {
    c->handle = SNDPKTPLAY_start(c->player, &c->format, &c->attr, &c->opts);
    if (c->handle < 0) {
        c->handle = -1;
        // The stream counts as started even without a sound. ParseData drops data while the handle
        // is negative, and a later header of the same format tries the start again.
        c->state = 1;
        return;
    }
    s32 n = Channels(c);
    for (s32 k = 0; k < n; k++) {
        s32 v = VoiceOf(c, k);
        if (v < 0) continue;
        CHANPUB* p = &sndgs.chanpub[v];
        for (s32 b = 0; b < Snd::gMaxFxBuses; b++)
            p->fxsend[b] = c->sends[b];
        const Snd::StreamSourceChannelState& role = c->roles[Snd::gVoiceIndexToChannelLut[n - 1][k]];
        SetVoiceVolume(v, role.volume);
        if (!c->defaultazimuth) {
            if (role.azimuth == SNDSTRM_DEFAULTAZIMUTH) {
                p->azimuth = SNDI_defaultazimuth(n, k);
            } else {
                // 182.044 is 65536 / 360, so 90 degrees becomes 16384.
                s32 a = SNDI_ftoiround(role.azimuth * 182.044f);
                // An azimuth set for the whole stream is spread over its voices; one set for a
                // single role is used as given. In stereo at 90 degrees, voice 0 gets 16384 + 224
                // * 256 = 73728, which wraps to 8192, or 45 degrees.
                if (!role.azimuthset) a += Snd::gAzimuthSpacingsLut[n - 1][k] * 256;
                p->azimuth = u16(a);
            }
            Snd::Hal::SetPan(v);
        }
    }
    if (c->hasfilter) SNDCTRL_filteradd(c->handle, &c->filter);
    c->state = 1;
}

// Compares the playing format and attributes with the pending ones. A pending header that brings
// codec blocks always counts as different, so those blocks are taken over together with a new
// sound.
bool SameFormat(const SNDSTREAMCHANNEL* c) {
    const SNDSAMPLEATTR& a = c->attr;
    const SNDSAMPLEATTR& b = c->pendingattr;
    for (s32 k = 0; k < 6; k++)
        if (b.codecblock[k]) return false;
    return c->format.rate == c->pendingformat.rate && c->format.channels == c->pendingformat.channels &&
           c->format.codec == c->pendingformat.codec && a.priority == b.priority && a.volume == b.volume &&
           a.pan == b.pan && a.bendrange == b.bendrange && a.unpack == b.unpack &&
           a.rendermode == b.rendermode && std::memcmp(a.azimuth, b.azimuth, sizeof a.azimuth) == 0;
}

// The old blocks are freed before the copy overwrites their pointers. Clearing the pending
// pointers afterwards keeps a later FreeCodecBlocks on the pending side from freeing blocks the
// current side still uses.
void TakePending(SNDSTREAMCHANNEL* c) {
    FreeCodecBlocks(&c->attr);
    c->format = c->pendingformat;
    c->attr = c->pendingattr;
    // The copies now belong to the current attributes.
    for (s32 k = 0; k < 6; k++) {
        c->pendingattr.codecblock[k] = nullptr;
        c->pendingattr.codecblocklen[k] = 0;
    }
}

// ---------------------------------------------------------------- chunks
void ParseHeader(SNDSTREAMCHANNEL* c, STREAMCHUNKHDR* chunk) {
    if (!c->current) c->current = First(c);
    // The next request's header arrives while this one still plays: it
    // starts the next request, not a second section of this one.
    if (c->current && c->current->headed && c->current->link.next) c->current = Req(c->current->link.next);
    SNDSTRMREQ* r = c->current;
    // The size is in the low 24 bits, and the body follows 8 bytes of type and size.
    s32 size = STREAM_chunksize(chunk) & 0xFFFFFF;
    const u8* body = reinterpret_cast<const u8*>(chunk) + 8;
    // An earlier header may have left blocks here that were never taken over.
    FreeCodecBlocks(&c->pendingattr);
    SNDSAMPLEDESC desc;
    bool generic = false;
    s32 rr = size > 8 ? SNDI_patchtohdr(body, body, u32(size - 8), &c->pendingformat, &c->pendingattr, &desc,
                                        &generic)
                      : SND_ERR_INVALID;
    bool bad = rr < 0 || c->pendingformat.channels < 1 || c->pendingformat.channels > 6 ||
               c->pendingformat.rate == 0;
    STREAM_release(c->cs, chunk);
    if (!r) {
        FreeCodecBlocks(&c->pendingattr);
        return;
    }
    if (bad) {
        // A header that cannot be read ends its request: its data is dropped.
        FreeCodecBlocks(&c->pendingattr);
        if (!r->dead) ++c->damaged;
        r->dead = 1;
        // Removed at once only if it is first and has nothing left to play; otherwise ServiceOne
        // removes it when its buffered frames have run out.
        if (r->buffered <= 0 && r == First(c)) RemoveRequest(c, r);
        return;
    }
    r->dead = 0;
    // A further section of the same request plays on after the first.
    s32 frames = desc.samplecount > 0 ? desc.samplecount : 0;
    // Section lengths add up: headers of 1000 and then 500 frames make the request end after 1500.
    r->sectionframes = r->headed ? r->sectionframes + frames : frames;
    r->headed = 1;
    // Makes the next packet count as the first after a header; see frames2 in ParseData.
    r->started = 0;
    r->datarate = SNDSTRMI_calcdatarate(&c->pendingformat);
    // A rate of 0 means no format has been taken since the last purge. With the same format the
    // sound simply goes on, and is started only if an earlier start failed.
    if (c->format.rate != 0 && SameFormat(c)) {
        if (c->handle < 0) SNDSTRMI_startstream(c);
    } else if (c->format.rate != 0) {
        // State 2 means draining: packets already queued are in the old format, so ServiceOne
        // swaps formats once they have played.
        c->state = 2;
    } else {
        TakePending(c);
        SNDSTRMI_startstream(c);
    }
}

// Splits a data chunk into one packet with a pointer and byte count per channel, without copying.
// An accepted chunk therefore stays held until the player's release callback; a rejected one is
// released here.
void ParseData(SNDSTREAMCHANNEL* c, STREAMCHUNKHDR* chunk) {
    SNDSTRMREQ* r = c->current;
    const u8* base = reinterpret_cast<const u8*>(chunk);
    s64 size = STREAM_chunksize(chunk) & 0xFFFFFF;
    s32 n = Channels(c);
    // The frame count is at byte 8 and a 4-byte offset per channel follows from byte 12, counted
    // from the end of that table. In stereo the table ends at 20, so an offset of 0 points to byte
    // 20.
    s64 table = 12 + 4 * s64(n);
    bool usable = r && !r->dead && c->handle >= 0 && size >= table;
    s64 frames = usable ? u32(SNDI_getb(base + 8, 4)) : 0;
    if (!usable || frames == 0) {
        STREAM_release(c->cs, chunk);
        return;
    }
    // Frames beyond what a 24-bit chunk could describe are not believed.
    if (frames > 0xFFFFFF) frames = 0xFFFFFF;
    SNDPACKET pk = {};
    s64 start[6];
    for (s32 k = 0; k < n; k++) {
        s64 at = table + u32(SNDI_getb(base + 12 + 4 * k, 4));
        start[k] = at > size ? size : at; // offsets outside the chunk read nothing
    }
    for (s32 k = 0; k < n; k++) {
        s64 end = size;
        // A channel's data runs to the next channel's start, if that lies further on, or else to
        // the chunk's end. With starts at 20 and 520 in a 1020-byte chunk, each channel gets 500
        // bytes.
        if (k + 1 < n && start[k + 1] > start[k]) end = start[k + 1];
        pk.data[k] = base + start[k];
        pk.bytes[k] = u32(end - start[k]);
    }
    s32 slot = -1;
    for (s32 i = 0; i < c->packets && slot < 0; i++)
        if (!c->chunks[i].chunk) slot = i;
    // Without a free slot the chunk could not be found again for release, so its data is dropped.
    if (slot < 0) {
        STREAM_release(c->cs, chunk);
        return;
    }
    // Frames are stored doubled, with the low bit set on every packet but the first after a
    // header: 1000 frames give 2000 the first time, then 2001.
    pk.frames2 = u32(frames) * 2 | (r->started ? 1u : 0u);
    r->started = 1;
    if (SNDPKTPLAY_submit(c->player, &pk) < 0) {
        STREAM_release(c->cs, chunk);
        return;
    }
    // Recorded under the engine lock held by the service, so the release callback on the sound
    // thread cannot look for the chunk before it is here.
    c->chunks[slot] = SNDSTRMCHUNK{pk.data[0], chunk};
    // The chunk's type word takes the request's id.
    u32 id = u32(r->id);
    u8* type = reinterpret_cast<u8*>(chunk);
    type[0] = u8(id), type[1] = u8(id >> 8), type[2] = u8(id >> 16), type[3] = u8(id >> 24);
    // SNDSTRMI_framescallback counts this down again as the frames are played.
    r->buffered += s32(frames);
}

// Returns true when the chunk was a header (dispatch stops for this pass).
bool ParseChunk(SNDSTREAMCHANNEL* c, STREAMCHUNKHDR* chunk) {
    s32 type = STREAM_chunktype(chunk);
    if (type == SNDSTRM_SCDL) {
        ParseData(c, chunk);
        return false;
    }
    if (type == SNDSTRM_SCHL) {
        ParseHeader(c, chunk);
        return true;
    }
    STREAM_release(c->cs, chunk);
    return false;
}

// A positive hold waits for that many milliseconds of data, a negative one until the chunk stream
// has stopped. Once lifted, the hold is set to 0 and does not come back. There is no hold before a
// header or when the data rate is unknown.
bool IsHeld(SNDSTREAMCHANNEL* c) {
    SNDSTRMREQ* r = c->current;
    if (!r || r->datarate == 0 || r->hold == 0) return false;
    bool full = STREAM_state(c->cs) == STREAM_STOPPED;
    if (full) {
        r->hold = 0;
        return false;
    }
    if (r->hold < 0) return true;
    s64 bytes = STREAM_gettable(c->cs);
    s64 b = (bytes < 4000000 ? bytes : 4000000) * 1000;
    // Bytes become milliseconds through the data rate: 48000 bytes at 96000 per second are 500 ms.
    if (b / r->datarate >= r->hold) {
        r->hold = 0;
        return false;
    }
    // Keeps waiting while more requests can still be queued or the chunk stream is running;
    // otherwise the hold is given up.
    if (c->free.count > 0 || STREAM_state(c->cs) == STREAM_RUNNING) return true;
    r->hold = 0;
    return false;
}

// Every chunk of the stream given out and every frame played, yet a request
// waits on: its data ended before its header's frames (a damaged size or
// chunk ended the read), or no header came. Such a request would hold the
// stream for ever; it ends here, counted as damaged, and the next one plays.
// A request whose sound found no voice is left as it was: nothing is wrong
// with its data.
void EndShortRequests(SNDSTREAMCHANNEL* c) {
    SNDSTRMREQ* r = First(c);
    // Draining streams are left alone too, since the swap in ServiceOne still has a sound to start
    // for them.
    if (!r || (r->headed && c->handle < 0) || c->state == 2) return;
    if (c->handle >= 0 && SNDPKTPLAY_framesoutstanding(c->player) > 0) return;
    if (!STREAM_isendofstream(c->cs)) return;
    while ((r = First(c)) != nullptr) {
        if (!r->dead) ++c->damaged;
        RemoveRequest(c, r);
    }
}

// One pass for one stream: finish a format change, drop requests that have ended, then hand out
// chunks unless the request is held. Runs with the engine lock held.
void ServiceOne(SNDSTREAMCHANNEL* c) {
    if (c->state == 2) {
        // Stopping earlier would cut off queued frames of the old format.
        if (SNDPKTPLAY_framesoutstanding(c->player) > 0) return;
        TakePending(c);
        SNDPKTPLAY_stop(c->player);
        c->handle = -1;
        SNDSTRMI_startstream(c);
    }
    // A request whose header could not be read ends once nothing of it plays.
    while (First(c) && First(c)->dead && First(c)->buffered <= 0)
        RemoveRequest(c, First(c));
    EndShortRequests(c);
    if (c->active.count == 0) return;
    if (IsHeld(c)) return;
    // Without a sound a pass takes at most 8 chunks. With one, it takes no more than the player
    // has room for, so chunks are not fetched only to be refused.
    s32 budget = 8;
    if (c->handle >= 0) {
        budget = SNDPKTPLAY_submitspace(c->player);
        if (budget <= 0) return;
    }
    while (budget-- > 0) {
        STREAMCHUNKHDR* chunk = STREAM_get(c->cs);
        if (!chunk) break;
        // A header ends the pass, because it may have set the stream draining; data after it must
        // then wait for the new sound.
        if (ParseChunk(c, chunk)) break;
        if (c->state == 2) break;
    }
}

void Purge(SNDSTREAMCHANNEL* c, bool killChunks);

// Installed as the engine's restore hook while at least one stream exists.
void SNDSTRMI_destroyall(s32) {
    for (s32 s = 0; s < kSlots; s++)
        if (sndss[s]) SNDSTRM_destroy(s);
}
} // namespace

SNDSTREAMCHANNEL* SNDSTRMI_channel(s32 s) {
    return Get(s);
}

// Bytes per second over all channels. Codec 7 at 48000 Hz stereo gives 96000 * 2 = 192000, codec
// 10 gives 96000 * 136 / 256 = 51000. An unlisted codec gives 0, which turns off holds and
// byte-based time estimates.
s32 SNDSTRMI_calcdatarate(const SNDSAMPLEFORMAT* f) {
    s32 n = s32(f->rate) * f->channels;
    switch (f->codec) {
    case 10:
        return n * 136 / 256;
    case 4:
        return n * 51 / 256;
    case 22:
        return n * 102 / 256;
    case 7:
        return n * 2;
    case 16:
    case 23:
        return f->channels * 8;
    default:
        return 0;
    }
}

// Memory needed when the caller supplies the chunk stream. The parts must match what Create carves
// from the block, so a change to one needs the same change in the other.
s32 SNDSTRM_overheadtap(s32 requests, s32 packets) {
    if (requests < 1 || packets < 2) return SND_ERR_INVALID;
    size_t n = Align8(sizeof(SNDSTREAMCHANNEL)) + Align8(size_t(Snd::gMaxFxBuses) * sizeof(f32)) +
               size_t(requests) * sizeof(SNDSTRMREQ) + size_t(packets) * sizeof(SNDSTRMCHUNK) +
               SNDPKTPLAY_overhead(u32(packets));
    return s32(Align8(n));
}

// Adds room for the stream's own chunk stream, with the same requests + 2 that Create passes to
// it.
s32 SNDSTRM_overhead(s32 requests, s32 packets) {
    s32 tap = SNDSTRM_overheadtap(requests, packets);
    if (tap < 0) return tap;
    return tap + STREAM_overhead(requests + 2, 1, 1);
}

namespace {
// Lays everything out in the caller's block: channel, sends, request nodes, chunk slots, packet
// player and, without a tap, the chunk stream. The block must be aligned to 8 bytes and stay in
// place until SNDSTRM_destroy, since the lists, timers and player point into it.
s32 Create(STREAMHANDLE tap, const SNDPLAYOPTS* opts, s32 requests, s32 packets, void* memory,
           s32 memorySize) {
    s32 need = tap ? SNDSTRM_overheadtap(requests, packets) : SNDSTRM_overhead(requests, packets);
    if (!opts || need < 0 || !memory || (uptr(memory) & 7) || memorySize < need) return SND_ERR_INVALID;
    SNDSYS_entercritical();
    s32 slot = -1;
    for (s32 s = 0; s < Slots() && slot < 0; s++)
        if (!sndss[s]) slot = s;
    if (slot < 0) {
        SNDSYS_leavecritical();
        return SND_ERR_NOVOICE;
    }
    u8* p = static_cast<u8*>(memory);
    SNDSTREAMCHANNEL* c = reinterpret_cast<SNDSTREAMCHANNEL*>(p);
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    p += Align8(sizeof *c);
    c->sends = reinterpret_cast<f32*>(p);
    p += Align8(size_t(Snd::gMaxFxBuses) * sizeof(f32));
    c->nodes = reinterpret_cast<SNDSTRMREQ*>(p);
    c->requests = requests;
    std::memset(static_cast<void*>(c->nodes), 0, size_t(requests) * sizeof(SNDSTRMREQ));
    p += size_t(requests) * sizeof(SNDSTRMREQ);
    c->chunks = reinterpret_cast<SNDSTRMCHUNK*>(p);
    c->packets = packets;
    std::memset(static_cast<void*>(c->chunks), 0, size_t(packets) * sizeof(SNDSTRMCHUNK));
    p += size_t(packets) * sizeof(SNDSTRMCHUNK);
    SNDLINKI_init(&c->active);
    SNDLINKI_init(&c->free);
    for (s32 i = 0; i < requests; i++)
        SNDLINKI_pushtail(&c->free, &c->nodes[i].link);
    c->slot = slot;
    c->player = SNDPKTPLAY_create(SNDSTRMI_releasecallback, SNDSTRMI_framescallback, c, p,
                                  SNDPKTPLAY_overhead(u32(packets)));
    // The slot has not been filled yet, so an early return leaves no trace in sndss.
    if (c->player < 0) {
        SNDSYS_leavecritical();
        return c->player;
    }
    p += SNDPKTPLAY_overhead(u32(packets));
    u8* end = static_cast<u8*>(memory) + memorySize;
    if (tap) {
        c->cs = tap;
        c->tap = 1;
    } else {
        // The chunk stream gets all the remaining memory, so a block larger than the minimum means
        // more read-ahead.
        p = reinterpret_cast<u8*>(Align8(uptr(p)));
        c->cs = STREAM_create(requests + 2, 1, 1, p, s32(end - p));
        if (!c->cs) {
            SNDPKTPLAY_destroy(c->player);
            SNDSYS_leavecritical();
            return SND_ERR_NOVOICE;
        }
    }
    c->handle = -1;
    c->opts = *opts;
    for (s32 b = 0; b < Snd::gMaxFxBuses; b++)
        c->sends[b] = f32(Clamp(opts->fxlevel0, 0, 127)) / 127.0f;
    for (s32 r = 0; r < 6; r++) {
        Snd::StreamSourceChannelState& st = c->roles[r];
        st.volume = f32(Clamp(opts->vol, 0, 127)) / 127.0f;
        st.role = u8(r);
        st.azimuth = SNDSTRM_DEFAULTAZIMUTH;
        st.owner = c;
        st.timer.function = Snd::StreamFader;
        st.timer.arg = &st;
    }
    c->defaultazimuth = 1;
    bool first = true;
    for (s32 s = 0; s < kSlots; s++)
        first = first && !sndss[s];
    // The first stream registers the service and the restore hook; SNDSTRM_destroy removes them
    // with the last.
    if (first) {
        iSNDserveraddclient(SNDSTRMI_service);
        sndgs.restorehooks[SNDRESTORE_STREAM] = SNDSTRMI_destroyall;
    }
    // Published last and under the lock, so the service never meets a half-built channel.
    sndss[slot] = c;
    SNDSYS_leavecritical();
    if (!tap) STREAM_setgreedylevel(c->cs, STREAM_buffersize(c->cs) / 3);
    // Also gives the new channel its default attributes and an empty format.
    SNDSTRM_purge(slot);
    return slot;
}

// Returns the channel to its empty state in two locked halves, with the kill between them.
// Volumes, azimuths and sends are kept, and so is the generation, so ids from before the purge do
// not match new requests.
void Purge(SNDSTREAMCHANNEL* c, bool killChunks) {
    SNDSYS_entercritical();
    Snd::StreamRemoveFaders(c);
    SNDPKTPLAY_stop(c->player);
    c->handle = -1;
    SNDSYS_leavecritical();
    // Killing waits on the chunk stream's own lock: never under the engine's.
    if (killChunks && !c->tap) STREAM_kill(c->cs);
    SNDSYS_entercritical();
    FreeCodecBlocks(&c->pendingattr);
    FreeCodecBlocks(&c->attr);
    while (c->active.head) {
        SNDLINKNODE* n = c->active.head;
        SNDLINKI_remove(&c->active, n);
        SNDLINKI_pushtail(&c->free, n);
    }
    for (s32 i = 0; i < c->packets; i++)
        c->chunks[i] = SNDSTRMCHUNK{nullptr, nullptr};
    c->current = nullptr;
    c->state = 0;
    // The zero rate makes the next header start a new sound instead of being compared with the old
    // format.
    std::memset(&c->format, 0, sizeof c->format);
    std::memset(&c->pendingformat, 0, sizeof c->pendingformat);
    SND_attrsetdef(&c->attr);
    SND_attrsetdef(&c->pendingattr);
    SNDSYS_leavecritical();
}
} // namespace

s32 SNDSTRM_create(const SNDPLAYOPTS* opts, s32 requests, s32 packets, void* memory, s32 memorySize) {
    return Create(nullptr, opts, requests, packets, memory, memorySize);
}

s32 SNDSTRM_createtap(STREAMHANDLE chunkStream, const SNDPLAYOPTS* opts, s32 requests, s32 packets,
                      void* memory, s32 memorySize) {
    if (!chunkStream) return SND_ERR_NOVOICE;
    return Create(chunkStream, opts, requests, packets, memory, memorySize);
}

s32 SNDSTRM_purge(s32 s) {
    SNDSTREAMCHANNEL* c = Get(s);
    if (!c) return SND_ERR_INVALID;
    Purge(c, true);
    return 0;
}

s32 SNDSTRM_destroy(s32 s) {
    SNDSTREAMCHANNEL* c = Get(s);
    if (!c) return SND_ERR_INVALID;
    Purge(c, true);
    SNDSYS_entercritical();
    // The lock was free after Purge, so a fade may have been set since. A timer left linked would
    // point into memory the caller can reuse once this returns.
    Snd::StreamRemoveFaders(c);
    sndss[s] = nullptr;
    bool last = true;
    for (SNDSTREAMCHANNEL* o : sndss)
        last = last && !o;
    if (last) {
        iSNDserverremoveclient(SNDSTRMI_service);
        sndgs.restorehooks[SNDRESTORE_STREAM] = nullptr;
    }
    SNDPKTPLAY_destroy(c->player);
    SNDSYS_leavecritical();
    // Done outside the engine lock, after the slot is cleared and the service can no longer reach
    // the channel.
    if (!c->tap) STREAM_destroy(c->cs);
    return 0;
}

namespace {
s32 Queue(s32 s, s32 holdMs, s32 csRequest) {
    SNDSTREAMCHANNEL* c = Get(s);
    if (!c) return SND_ERR_INVALID;
    SNDSYS_entercritical();
    SNDLINKNODE* n = SNDLINKI_pop(&c->free);
    if (!n) {
        SNDSYS_leavecritical();
        return SND_ERR_QUEUEFULL;
    }
    SNDSTRMREQ* r = Req(n);
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    // The low byte of an id is the slot and the rest is a generation counter. On slot 2 the first
    // ids are 258 and 514. The counter restarts before an id could turn negative, as negative
    // values are errors.
    u32 g = c->generation + 256;
    if (g > 0x7FFFFF00u) g = 0;
    c->generation = g;
    r->csrequest = csRequest;
    r->id = s32(g | u32(s));
    r->hold = holdMs;
    SNDLINKI_pushtail(&c->active, &r->link);
    // Copied while locked; afterwards the request may already have ended and its node been reused.
    s32 id = r->id;
    SNDSYS_leavecritical();
    return id;
}
} // namespace

s32 SNDSTRM_queuefile(s32 s, s32 holdMs, const void* descriptor, s32 offset) {
    SNDSTREAMCHANNEL* c = Get(s);
    if (!c) return SND_ERR_INVALID;
    if (c->free.count == 0) return SND_ERR_QUEUEFULL;
    // Disc access may wait: the request is made outside the engine lock.
    s32 req = STREAM_queuefile(c->cs, descriptor, offset, SNDSTRM_SCEL);
    if (req == 0) return SND_ERR_NOOBJECT;
    s32 id = Queue(s, holdMs, req);
    // The free count was read without the lock, so another caller may have taken the last node.
    // The read is then cancelled, as no request would follow it.
    if (id < 0) STREAM_cancelrequest(c->cs, req);
    return id;
}

// For a request the caller has already made on the chunk stream; only the bookkeeping is added
// here.
s32 SNDSTRM_queuerequestid(s32 s, s32 holdMs, s32 requestId) {
    return Queue(s, holdMs, requestId);
}

// ---------------------------------------------------------------- the service
void SNDSTRMI_service() {
    // Held across all streams, which keeps the player's callbacks out while requests and slots
    // change.
    SNDSYS_entercritical();
    for (SNDSTREAMCHANNEL* c : sndss)
        if (c && c->active.count > 0) ServiceOne(c);
    SNDSYS_leavecritical();
}

// ---------------------------------------------------------------- volumes and placement
void Snd::StreamFader(void* arg) {
    StreamSourceChannelState* st = static_cast<StreamSourceChannelState*>(arg);
    st->volume += st->step;
    if ((st->step < 0.0f && st->volume <= st->target) || (st->step > 0.0f && st->volume >= st->target)) {
        st->volume = st->target;
        st->step = 0.0f;
    }
    SetVoiceVolume(RoleVoice(st->owner, st->role), st->volume);
    // Unlinking from inside the callback works because the timer service has already read the next
    // client.
    if (st->step == 0.0f) Util::RemoveVariableTimerClient(&st->timer);
}

// Ends any running fade, which would otherwise overwrite the new volume at its next step.
void Snd::StreamVolSetState(StreamSourceChannelState* st, f32 vol) {
    st->volume = vol;
    st->step = 0.0f;
    Util::RemoveVariableTimerClient(&st->timer);
}

void Snd::StreamRemoveFaders(SNDSTREAMCHANNEL* c) {
    for (StreamSourceChannelState& st : c->roles) {
        Util::RemoveVariableTimerClient(&st.timer);
        st.step = 0.0f;
    }
}

// Role -1 sets all six. The value is stored even when the role has no voice, and
// SNDSTRMI_startstream applies it to the next sound.
s32 SNDSTRM_setvol(s32 s, s32 role, f32 vol) {
    SNDSTREAMCHANNEL* c = Get(s);
    if (!c || role < -1 || role > 5) return SND_ERR_INVALID;
    SNDSYS_entercritical();
    for (s32 r = 0; r < 6; r++) {
        if (role >= 0 && r != role) continue;
        Snd::StreamVolSetState(&c->roles[r], vol);
        SetVoiceVolume(RoleVoice(c, r), vol);
    }
    SNDSYS_leavecritical();
    return 0;
}

// Fades all roles to vol / 127, each from its own current volume. A time of 0 or less sets the
// volume at once, which also avoids dividing by zero.
s32 SNDSTRM_autovol(s32 s, s32 ms, s32 vol) {
    SNDSTREAMCHANNEL* c = Get(s);
    if (!c) return SND_ERR_INVALID;
    f32 target = f32(vol) / 127.0f;
    if (ms <= 0) return SNDSTRM_setvol(s, -1, target);
    SNDSYS_entercritical();
    for (Snd::StreamSourceChannelState& st : c->roles) {
        // Unlinked first, because linking a timer that is already on the list would corrupt it.
        Snd::Util::RemoveVariableTimerClient(&st.timer);
        // Change per timer period: from 0 to 1 in 1000 ms with a 20 ms period is 0.02, or 50
        // steps. A role already at the target gets 0 and is not linked.
        st.step = (target - st.volume) * Snd::gVariableTimerPeriod / f32(ms);
        st.target = target;
        if (st.step != 0.0f) {
            st.timer.prev = nullptr;
            st.timer.next = Snd::gVariableTimerList;
            if (Snd::gVariableTimerList) Snd::gVariableTimerList->prev = &st.timer;
            Snd::gVariableTimerList = &st.timer;
        }
    }
    SNDSYS_leavecritical();
    return 0;
}

// Role -1 turns the whole layout, keeping the spacing between voices; any other role is placed on
// its own. The marker value SNDSTRM_DEFAULTAZIMUTH restores the default placement.
s32 SNDSTRM_setazimuth(s32 s, s32 role, f32 degrees) {
    SNDSTREAMCHANNEL* c = Get(s);
    if (!c || role < -1 || role > 5) return SND_ERR_INVALID;
    SNDSYS_entercritical();
    s32 a = SNDI_ftoiround(degrees * 182.044f);
    // From now on SNDSTRMI_startstream applies the stored azimuths to each new sound.
    c->defaultazimuth = 0;
    bool marker = degrees == SNDSTRM_DEFAULTAZIMUTH;
    if (role < 0) {
        for (Snd::StreamSourceChannelState& st : c->roles) {
            st.azimuth = marker ? SNDSTRM_DEFAULTAZIMUTH : degrees;
            st.azimuthset = 0;
        }
    } else {
        c->roles[role].azimuth = degrees;
        c->roles[role].azimuthset = marker ? 0 : 1;
    }
    if (c->handle >= 0) {
        s32 n = Channels(c);
        for (s32 k = 0; k < n; k++) {
            s32 v = VoiceOf(c, k);
            s32 r = Snd::gVoiceIndexToChannelLut[n - 1][k];
            if (v < 0 || (role >= 0 && r != role)) continue;
            if (marker)
                sndgs.chanpub[v].azimuth = SNDI_defaultazimuth(n, k);
            else if (role >= 0)
                sndgs.chanpub[v].azimuth = u16(a);
            else
                sndgs.chanpub[v].azimuth = u16(a + Snd::gAzimuthSpacingsLut[n - 1][k] * 256);
            Snd::Hal::SetPan(v);
        }
    }
    SNDSYS_leavecritical();
    return 0;
}

// Stores the send for later sounds as well as changing the voices playing now.
s32 SNDSTRM_fxlevel(s32 s, s32 bus, s32 level) {
    SNDSTREAMCHANNEL* c = Get(s);
    if (!c || bus < 0 || bus >= Snd::gMaxFxBuses) return SND_ERR_INVALID;
    SNDSYS_entercritical();
    c->sends[bus] = f32(Clamp(level, 0, 127)) / 127.0f;
    for (s32 k = 0; k < Channels(c); k++) {
        s32 v = VoiceOf(c, k);
        if (v >= 0) sndgs.chanpub[v].fxsend[bus] = c->sends[bus];
    }
    if (c->handle >= 0) SNDfxlevel(c->handle, bus, level);
    SNDSYS_leavecritical();
    return 0;
}

namespace {
// Runs a change under the engine lock. The setters below store their value in opts, which the next
// start passes on, and also apply it to a sound that is playing.
template <typename F> s32 Apply(s32 s, F f) {
    SNDSTREAMCHANNEL* c = Get(s);
    if (!c) return SND_ERR_INVALID;
    SNDSYS_entercritical();
    f(c);
    SNDSYS_leavecritical();
    return 0;
}
} // namespace

s32 SNDSTRM_drylevel(s32 s, s32 level) {
    return Apply(s, [level](SNDSTREAMCHANNEL* c) {
        c->opts.drylevel = level;
        if (c->handle >= 0) SNDCTRL_drylevel(c->handle, level);
    });
}

s32 SNDSTRM_lowpass(s32 s, s32 cutoff) {
    return Apply(s, [cutoff](SNDSTREAMCHANNEL* c) {
        c->opts.lowpasscutoff = cutoff;
        if (c->handle >= 0) SNDCTRL_lowpass(c->handle, cutoff);
    });
}

s32 SNDSTRM_highpass(s32 s, s32 value) {
    return Apply(s, [value](SNDSTREAMCHANNEL* c) {
        c->opts.highpasscutoff = value;
        if (c->handle >= 0) SNDCTRL_highpass(c->handle, value);
    });
}

s32 SNDSTRM_pitchmult(s32 s, s32 mult) {
    return Apply(s, [mult](SNDSTREAMCHANNEL* c) {
        c->opts.pitchmult = mult > 16384 ? 16384 : mult;
        if (c->handle >= 0) SNDpitchmult(c->handle, c->opts.pitchmult);
    });
}

s32 SNDSTRM_timemult(s32 s, s32 mult) {
    return Apply(s, [mult](SNDSTREAMCHANNEL* c) {
        c->opts.timemult = Clamp(mult, 2048, 8192);
        if (c->handle >= 0) SNDCTRL_timemult(c->handle, c->opts.timemult);
    });
}

s32 SNDSTRM_getprogvol(s32 s) {
    SNDSTREAMCHANNEL* c = Get(s);
    if (!c) return SND_ERR_INVALID;
    SNDSYS_entercritical();
    s32 r = c->handle >= 0 ? SNDCTRL_getprogvol(c->handle) : -1;
    // Without a sound, or if the query fails, role 0's stored volume stands in: 0.5 * 127 = 63.5
    // gives 64.
    if (r < 0) r = SNDI_ftoiround(c->roles[0].volume * 127.0f);
    SNDSYS_leavecritical();
    return r;
}

s32 SNDSTRM_setgreedylevel(s32 s, s32 a, s32, s32) {
    SNDSTREAMCHANNEL* c = Get(s);
    if (!c) return SND_ERR_INVALID;
    STREAM_setgreedylevel(c->cs, a);
    return 0;
}

// ---------------------------------------------------------------- status
s32 SNDSTRM_status(s32 s, SNDSTREAMSTATUS* st) {
    SNDSTREAMCHANNEL* c = Get(s);
    if (!c || !st) return SND_ERR_INVALID;
    SNDSYS_entercritical();
    st->outstandingrequests = c->active.count;
    SNDSTRMREQ* first = First(c);
    st->currentrequest = first ? first->id : 0;
    s64 waiting = 0;
    if (SNDPKTPLAYER* pl = SNDPKTPLAYI_player(c->player)) waiting = pl->frameswaiting;
    // Frames waiting in the player as milliseconds: 24000 at 48000 Hz are 500. Only when that is 0
    // is the time estimated from the chunk stream's bytes and the first request's data rate.
    s64 t = c->format.rate ? waiting * 1000 / c->format.rate : 0;
    if (t == 0 && first && first->datarate > 0) {
        s64 bytes = STREAM_gettable(c->cs);
        t = (bytes < 4000000 ? bytes : 4000000) * 1000 / first->datarate;
    }
    st->timebuffered = s32(t);
    st->damagedrequests = c->damaged;
    SNDSYS_leavecritical();
    return 0;
}

// An id that is not active, because it has ended or never existed, reports state 3 and is no
// error. The slot comes from the id's low byte.
s32 SNDSTRM_requeststatus(s32 id, SNDREQUESTSTATUS* st) {
    if (!st) return SND_ERR_INVALID;
    *st = SNDREQUESTSTATUS{3, 0, 0, 0};
    SNDSTREAMCHANNEL* c = Get(id & 0xFF);
    if (!c || id < 0) return 0;
    SNDSYS_entercritical();
    for (SNDLINKNODE* n = c->active.head; n; n = n->next) {
        SNDSTRMREQ* r = Req(n);
        if (r->id != id) continue;
        bool first = n == c->active.head;
        // State 2 is the first request with packets submitted, 1 a later request with packets
        // submitted, and 0 one without any yet.
        st->state = first && r->started ? 2 : r->started ? 1 : 0;
        // Requests not yet in state 2 are timed with the last parsed header's rate. At 48000 Hz,
        // 24000 of 72000 frames played gives 500 ms done and 1000 ms to go.
        s64 rate = st->state == 2 ? c->format.rate : c->pendingformat.rate;
        if (rate > 0) {
            st->currenttime = s32(s64(r->framesplayed) * 1000 / rate);
            st->timetoend = s32((s64(r->sectionframes) - r->framesplayed) * 1000 / rate);
            st->timebuffered = s32(s64(r->buffered) * 1000 / rate);
        }
        break;
    }
    SNDSYS_leavecritical();
    return 0;
}
