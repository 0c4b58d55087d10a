// Sample unpackers: the source stage of a mixer voice, for 16-bit PCM, XA and
// MT data, one-shot or looped from memory, or fed by the packet player. Each
// reads only within the byte extent it was given; frames past it are silence.
#include "sndmix.h"

#include <cstring>

namespace {
// 16-bit frames from data at frame pos, as far as the extent holds them.
void Decode16(s32 n, const u8* data, u32 bytes, s32 pos, f32* out, bool silent) {
    // A frame is 2 bytes, so this counts the whole frames left after pos. With 101 bytes and pos
    // 48 it is (101 - 96) / 2 = 2, and the odd last byte is ignored. The 64-bit arithmetic keeps 2
    // * pos from overflowing, and a silent voice or a negative pos counts as holding nothing, so
    // data is never touched.
    s64 have = silent || pos < 0 ? 0 : (s64(bytes) - 2 * s64(pos)) / 2;
    // A pos beyond the extent gives a negative count: 10 bytes at pos 8 give -3, which becomes 0
    // and turns the whole request into silence.
    if (have < 0) have = 0;
    s32 k = have < n ? s32(have) : n;
    if (k > 0) sndmix.decode16(k, data + 2 * s64(pos), out);
    if (k < n) std::memset(out + k, 0, size_t(n - k) * sizeof(f32));
}

// Clears out[from..n) and does nothing when from has reached n, so callers can pass their
// delivered count without checking for a full buffer first.
void Zero(f32* out, s32 from, s32 n) {
    if (from < n) std::memset(out + from, 0, size_t(n - from) * sizeof(f32));
}

s32 PlayerOf(s32 voice) {
    return SNDPKTPLAYI_voicetopackethandle(SNDDRV_getmastervoice(voice));
}

// The offset of a byte position within an extent, clipped to it.
u32 Clip(u64 offset, u32 bytes) {
    // Clipping to bytes rather than failing means a start past the end leaves an extent of zero
    // length, so bytes - offset cannot wrap. The offset comes in as 64 bits so that it is compared
    // before it is narrowed.
    return offset > bytes ? bytes : u32(offset);
}

// Every unpacker keeps its frame in position, so one reader serves them all.
template <typename T> s32 FrameOf(void* sv) {
    return static_cast<T*>(sv)->position;
}

// ---------------------------------------------------------------- 16-bit
struct UNPACK16 {
    // hdr comes first in each state struct, so a pointer to the state is also a pointer to its
    // header. Keep it there when adding fields.
    SFILTERHDR hdr;
    const u8* data;
    // Next frame to read. It runs past samples on the last pass, and that is what ends the voice
    // on the pass after.
    s32 position;
    s32 samples;
    // When zero, the pass still advances position but decodes nothing, leaving the frames it would
    // have decoded in out unwritten.
    s32 decode;
    u32 bytes;
    bool silent;
};
struct UNPACK16L {
    SFILTERHDR hdr;
    const u8* data;
    s32 position;
    s32 loopstart;
    // Inclusive: the frame at loopend is played before the jump back to loopstart.
    s32 loopend;
    s32 decode;
    u32 bytes;
    bool silent;
};
struct UNPACK16P {
    SFILTERHDR hdr;
    const u8* data;
    s32 frames;
    // Counts within the current packet, not from the start of the stream, and returns to 0
    // whenever a packet is fetched.
    s32 position;
    s32 player;
    // Frames handed out by the latest pass. They are reported to the player at the start of the
    // next pass, so the count has to survive between calls.
    s32 delivered;
    u8 decode;
    u8 channel;
    u32 bytes;
    bool silent;
};

// Returns 1 for a pass that starts before the end, even a partial one, and -1 afterwards. With 100
// samples and n = 96, the first pass decodes 96, the second decodes 4 and clears 92, and the third
// returns -1 with out untouched.
s32 SFILTER_unpackf(void* sv, s32 n, f32*, f32* out, s32) {
    UNPACK16* s = static_cast<UNPACK16*>(sv);
    if (s->position >= s->samples) return -1;
    s32 old = s->position;
    s->position += n;
    // position has already moved, so the frames left are measured from old. Using the new position
    // here would give a count of zero or less on the last pass.
    s32 take = s->position < s->samples ? n : s->samples - old;
    if (s->decode) Decode16(take, s->data, s->bytes, old, out, s->silent);
    Zero(out, take, n);
    return 1;
}

// Fills n frames, wrapping as often as needed. With a loop of 10 to 19, position 15 and n = 12, it
// takes frames 15 to 19, jumps to 10, takes 10 to 16 and stops with position at 17. It relies on
// loopstart not exceeding loopend, which keeps left at 1 or more so that every turn makes
// progress.
s32 SFILTER_unpacklf(void* sv, s32 n, f32*, f32* out, s32) {
    UNPACK16L* s = static_cast<UNPACK16L*>(sv);
    s32 done = 0;
    while (done < n) {
        s32 take = n - done;
        s32 left = s->loopend - s->position + 1;
        if (take > left) take = left;
        if (s->decode) Decode16(take, s->data, s->bytes, s->position, out + done, s->silent);
        s->position += take;
        done += take;
        if (s->position > s->loopend) s->position = s->loopstart;
    }
    return 1;
}

// Returns the frames delivered, which may be fewer than n. When the player runs dry midway the
// rest of out is silence; when nothing was delivered the result is 0 and out is not written.
s32 SFILTER_unpackpf(void* sv, s32 n, f32*, f32* out, s32) {
    UNPACK16P* s = static_cast<UNPACK16P*>(sv);
    // The previous pass's count is settled before any new packet is asked for, then cleared at
    // once so the same frames are not reported twice.
    SNDPKTPLAYI_freeframes(s->player, s->channel, s->delivered);
    s->delivered = 0;
    while (s->delivered < n) {
        // Fetching only when the current packet is used up lets one packet span several passes.
        // The continue sends a packet of zero frames straight back here for another fetch.
        if (s->position >= s->frames) {
            s32 frames = 0, continues = 0;
            u32 bytes = 0;
            const u8* d = SNDPKTPLAYI_get(s->player, s->channel, &frames, &continues, &bytes);
            // position and frames stay as they are, so the packet still counts as used up and the
            // next pass asks the player again.
            if (!d) {
                if (s->delivered > 0) Zero(out, s->delivered, n);
                return s->delivered;
            }
            s->data = d;
            s->bytes = bytes;
            s->position = 0;
            s->frames = frames;
            continue;
        }
        s32 take = n - s->delivered;
        if (take > s->frames - s->position) take = s->frames - s->position;
        if (s->decode) Decode16(take, s->data, s->bytes, s->position, out + s->delivered, s->silent);
        s->position += take;
        s->delivered += take;
    }
    return s->delivered;
}

// ---------------------------------------------------------------- MT
struct UNPACKMT {
    SFILTERHDR hdr;
    s32 samples;
    s32 position;
    s32 unpack;
    Snd::CMTBLKDecf* decoder;
};
struct UNPACKMTL {
    SFILTERHDR hdr;
    Snd::CMTBLKDecf* decoder;
    s32 position;
    s32 loopstart;
    s32 loopend;
    const u8* loopdata;
    u32 loopbytes;
};
struct UNPACKMTP {
    SFILTERHDR hdr;
    const u8* data;
    s32 frames;
    s32 player;
    s32 delivered;
    u16 position;
    s32 unpack;
    Snd::CMTBLKDecf* decoder;
    u8 channel;
};

// Installed as the restore hook of the states that own a decoder. Deleting a null pointer does
// nothing, and clearing the field lets a second call pass without freeing the decoder twice.
template <typename T> void DeleteDecoder(void* sv) {
    T* s = static_cast<T*>(sv);
    delete s->decoder;
    s->decoder = nullptr;
}

// Reads the state, changes it and writes it back, so the fields not named here keep their values.
// A freshly built MTFSTATE would reset them too.
void HeaderFlag(Snd::CMTBLKDecf* d, s32 flag, bool clearFrame) {
    Snd::MTFSTATE st;
    d->GetState(&st);
    st.headerflag = flag;
    if (clearFrame) st.framesamplesleft = 0;
    d->SetState(&st, 0);
}

// One pass of a one-shot decoder: -1 once the sample has ended, else the frames
// decoded, the rest of out silenced. A dry decoder ends the sample.
template <typename T> s32 OneShotPass(T* s, s32 n, f32* out) {
    // The end is tested before decoding, so the pass that reaches the last sample still returns
    // its frames and only the following one reports -1.
    if (s->position >= s->samples) return -1;
    s32 got = s->decoder->Decode(&out, n);
    s->position += got;
    // Without this, a decoder that runs out before samples frames would hold position below the
    // end, and the voice would play silence forever. The dry pass itself returns 0, and the next
    // returns -1.
    if (got == 0) s->position = s->samples;
    Zero(out, got, n);
    return got;
}

// One pass of a looped decoder; rewind refeeds it whenever it runs short.
// Two dry decodes in a row mean the loop yields nothing: silence the rest.
template <typename T, typename Rewind> s32 LoopPass(T* s, s32 n, f32* out, Rewind rewind) {
    s32 done = 0;
    s32 dry = 0;
    while (done < n) {
        f32* at = out + done;
        s32 got = s->decoder->Decode(&at, n - done);
        s->position += got;
        done += got;
        // One dry decode is normal: when the previous pass ended exactly on the loop end, the
        // decoder starts this one empty and only needs a rewind. A second in a row means the refed
        // loop gave nothing, and going on would never finish.
        dry = got ? 0 : dry + 1;
        if (dry > 1) {
            Zero(out, done, n);
            break;
        }
        // A pass that is exactly filled leaves the rewind to the next one. Otherwise, with n = 96
        // and 40 frames left, it decodes 40, rewinds, then decodes the other 56.
        if (done < n) rewind();
    }
    return done;
}

// One pass of a packet-fed decoder; feed hands each new packet to it. An empty
// feed ends the pass, silencing the rest once anything was delivered.
template <typename T, typename Feed> s32 PacketPass(T* s, s32 n, f32* out, Feed feed) {
    SNDPKTPLAYI_freeframes(s->player, s->channel, s->delivered);
    s->delivered = 0;
    while (s->delivered < n) {
        f32* at = out + s->delivered;
        // Decoding comes before fetching, so frames left over from the last packet are played out
        // before the decoder is fed a new one.
        s32 got = s->decoder->Decode(&at, n - s->delivered);
        s->delivered += got;
        // Leaves before the fetch below, so a full pass does not take a packet it has no room to
        // play.
        if (s->delivered >= n) break;
        s32 frames = 0, continues = 0;
        u32 bytes = 0;
        const u8* d = SNDPKTPLAYI_get(s->player, s->channel, &frames, &continues, &bytes);
        if (!d) {
            if (s->delivered > 0) Zero(out, s->delivered, n);
            s->frames = 0;
            break;
        }
        feed(d, frames, continues, bytes);
    }
    return s->delivered;
}

s32 SFILTER_unpackmtf(void* sv, s32 n, f32*, f32* out, s32) {
    // The decoded count is reduced to 1 or -1; a short pass still counts as 1 because OneShotPass
    // has silenced the remainder.
    return OneShotPass(static_cast<UNPACKMT*>(sv), n, out) < 0 ? -1 : 1;
}

// The init feeds the frames before loopstart, so the first rewind happens as playback reaches the
// loop, and later ones happen at its end. Each one feeds the loop's own data from its beginning.
s32 SFILTER_unpackmtlf(void* sv, s32 n, f32*, f32* out, s32) {
    UNPACKMTL* s = static_cast<UNPACKMTL*>(sv);
    LoopPass(s, n, out, [s] {
        s->position = s->loopstart;
        Snd::MTFSTATE st = {0, 0, 1};
        // The state is set before the feed, so the decoder meets the loop data already reset
        // rather than carrying on from the frames before it.
        s->decoder->SetState(&st, 0);
        s->decoder->Feed(s->loopdata, s32(s->loopbytes), s->loopend - s->loopstart + 1);
    });
    return 1;
}

// Feeds the decoder one packet at a time through PacketPass, and returns the frames delivered.
s32 SFILTER_unpackmtpf(void* sv, s32 n, f32*, f32* out, s32) {
    UNPACKMTP* s = static_cast<UNPACKMTP*>(sv);
    return PacketPass(s, n, out, [s](const u8* d, s32 frames, s32 continues, u32 bytes) {
        s->data = d;
        s->frames = frames;
        s->position = 0;
        // A packet that continues the previous one clears the header flag and keeps the partial
        // frame count. One that does not sets the flag, and for unpack above 2 also drops the
        // samples left from the old frame.
        HeaderFlag(s->decoder, continues ? 0 : 1, s->unpack > 2 && !continues);
        s->decoder->SetCodecVersion(s->unpack > 2 ? 1 : 0);
        // The first byte of a packet is not passed to the decoder. The test keeps bytes - 1 from
        // wrapping on an empty packet, which is fed as zero bytes instead.
        if (bytes >= 1)
            s->decoder->Feed(d + 1, s32(bytes - 1), frames);
        else
            s->decoder->Feed(d, 0, frames);
    });
}

// ---------------------------------------------------------------- XA
struct UNPACKXA {
    SFILTERHDR hdr;
    Snd::CZoXABLKDecf* decoder;
    const u8* data;
    s32 samples;
    s32 position;
};
struct UNPACKXAL {
    SFILTERHDR hdr;
    Snd::CZoXABLKDecf* decoder;
    s32 position;
    s32 loopstart;
    s32 loopend;
    const u8* loopdata;
    s32 unpack;
    const u8* data;
    s32 samples;
    // Set once saved holds the decoder state at the start of the loop's block; until then there is
    // nothing to restore.
    s32 loopsaved;
    // Keeps the intro from being fed again on later passes. It is consulted only when unpack is 2
    // or less, since the init feeds the intro in the other case.
    s32 introfed;
    s32 loopstart2;
    s32 loopend2;
    Snd::XAFSTATE saved;
    u32 bytes;
    u32 loopbytes;
};
struct UNPACKXAP {
    SFILTERHDR hdr;
    Snd::CZoXABLKDecf* decoder;
    const u8* data;
    s32 frames;
    s32 position;
    s32 unpack;
    s32 player;
    s32 delivered;
    u8 channel;
};

s32 SFILTER_unpackxaf(void* sv, s32 n, f32*, f32* out, s32) {
    s32 got = OneShotPass(static_cast<UNPACKXA*>(sv), n, out);
    // A short pass is reported as a full n because its tail has been silenced: 4 decoded frames of
    // 96 return 96. The -1 for an ended sample passes through unchanged.
    return got >= 0 && got < n ? n : got;
}

s32 SFILTER_unpackxalf(void* sv, s32 n, f32*, f32* out, s32) {
    UNPACKXAL* s = static_cast<UNPACKXAL*>(sv);
    if (s->unpack <= 2 && !s->introfed) {
        // Feeds only the whole 28-frame blocks before the loop. With loopstart 100 that is 28 * 3
        // = 84 frames; frames 84 to 99 share a block with the loop start and come from the first
        // rewind.
        s->decoder->Feed(s->data, s32(s->bytes), 28 * (s->loopstart / 28));
        s->introfed = 1;
    }
    return LoopPass(s, n, out, [s] {
        if (s->unpack > 2) {
            s->position = s->loopstart;
            s->decoder->Feed(s->loopdata, s32(s->loopbytes), s->loopend - s->loopstart + 1);
            return;
        }
        // Decoding can only restart on a block boundary, so the rewind goes back to the block that
        // contains loopstart. For loopstart 100, k is 16 and blockStart is 84.
        s32 k = s->loopstart % 28;
        s32 blockStart = s->loopstart - k;
        s->position = blockStart;
        // Each 28 frames take 15 bytes, so blockStart 84 lies at byte 45. The product is 64-bit,
        // and Clip turns an offset past the extent into an empty feed.
        u32 off = Clip(u64(blockStart / 28) * 15, s->bytes);
        s->decoder->Feed(s->data + off, s32(s->bytes - off), s->loopend - blockStart + 1);
        // The first rewind arrives from the intro, so the k frames before loopstart have yet to be
        // heard and are kept. The state is saved here because later rewinds arrive from the loop
        // end with a different decoder history.
        if (!s->loopsaved) {
            s->saved = s->decoder->GetState();
            s->loopsaved = 1;
        } else {
            s->decoder->SetState(&s->saved);
            f32 drop[28];
            f32* dp = drop;
            // On later rewinds those k frames were already played, so they are decoded into
            // scratch and dropped. This brings the history up to loopstart and moves position from
            // 84 to 100 in the example. k is at most 27, so drop is large enough.
            s->position += s->decoder->Decode(&dp, k);
        }
    });
}

s32 SFILTER_unpackxapf(void* sv, s32 n, f32*, f32* out, s32) {
    UNPACKXAP* s = static_cast<UNPACKXAP*>(sv);
    return PacketPass(s, n, out, [s](const u8* d, s32 frames, s32, u32 bytes) {
        if (s->unpack <= 2) {
            // Zeroed first, so a packet shorter than 4 bytes yields zeros for the missing part of
            // the state.
            u8 h[4] = {};
            for (u32 i = 0; i < 4 && i < bytes; i++)
                h[i] = d[i];
            // Two big-endian signed 16-bit values seed the decoder state for this packet. The s16
            // cast before f32 keeps the sign: bytes FF FE become -2, not 65534.
            Snd::XAFSTATE st = {f32(s16(u16((h[0] << 8) | h[1]))), f32(s16(u16((h[2] << 8) | h[3])))};
            s->decoder->SetState(&st);
            // Skips the state bytes, but no more than the packet holds, so bytes cannot wrap below
            // zero.
            u32 skip = bytes < 4 ? bytes : 4;
            d += skip;
            bytes -= skip;
        }
        s->data = d;
        s->frames = frames;
        s->position = 0;
        s->decoder->Feed(d, s32(bytes), frames);
    });
}

// ---------------------------------------------------------------- silent
s32 SFILTER_unpacksilentlf(void*, s32 n, f32*, f32* out, s32) {
    Zero(out, 0, n);
    return 1;
}
} // namespace

// ---------------------------------------------------------------- inits
bool SFILTER_unpackfinit(void* sv, UNPACKINITPARAMS* p) {
    UNPACK16* s = static_cast<UNPACK16*>(sv);
    s->hdr.process = SFILTER_unpackf;
    // No restore hook is needed, as this state only borrows the data pointer and owns no decoder.
    s->hdr.restore = nullptr;
    s->data = p->data;
    s->bytes = p->databytes;
    s->position = 0;
    s->samples = p->samples;
    s->decode = p->decode;
    *p->getframe = FrameOf<UNPACK16>;
    return true;
}

bool SFILTER_unpacklfinit(void* sv, UNPACKINITPARAMS* p) {
    UNPACK16L* s = static_cast<UNPACK16L*>(sv);
    s->hdr.process = SFILTER_unpacklf;
    s->hdr.restore = nullptr;
    s->data = p->data;
    s->bytes = p->databytes;
    s->position = 0;
    s->loopstart = p->loopstart;
    s->loopend = p->loopend;
    s->decode = p->decode;
    *p->getframe = FrameOf<UNPACK16L>;
    return true;
}

bool SFILTER_unpackpfinit(void* sv, UNPACKINITPARAMS* p) {
    UNPACK16P* s = static_cast<UNPACK16P*>(sv);
    s->hdr.process = SFILTER_unpackpf;
    s->hdr.restore = nullptr;
    s->data = nullptr;
    s->bytes = 0;
    // Any value not above position marks the packet as used up, so the first pass fetches one.
    s->frames = -1;
    s->position = 0;
    s->player = PlayerOf(p->voice);
    s->delivered = 0;
    s->decode = u8(p->decode);
    s->channel = u8(SNDDRV_getsamplechan(p->voice));
    return true;
}

bool SFILTER_unpackmtfinit(void* sv, UNPACKINITPARAMS* p) {
    UNPACKMT* s = static_cast<UNPACKMT*>(sv);
    s->hdr.process = SFILTER_unpackmtf;
    s->hdr.restore = DeleteDecoder<UNPACKMT>;
    s->decoder = new Snd::CMTBLKDecf;
    if (!s->decoder) return false;
    // The header flag and codec version are set before the data is fed, so the decoder has both
    // when it starts on the stream.
    HeaderFlag(s->decoder, 1, false);
    s->decoder->SetCodecVersion(p->unpack > 2 ? 1 : 0);
    s->samples = p->samples;
    s->position = 0;
    s->unpack = p->unpack;
    s->decoder->Feed(p->data, s32(p->databytes), p->samples);
    *p->getframe = FrameOf<UNPACKMT>;
    return true;
}

bool SFILTER_unpackmtlfinit(void* sv, UNPACKINITPARAMS* p) {
    UNPACKMTL* s = static_cast<UNPACKMTL*>(sv);
    s->hdr.process = SFILTER_unpackmtlf;
    s->hdr.restore = DeleteDecoder<UNPACKMTL>;
    s->decoder = new Snd::CMTBLKDecf;
    if (!s->decoder) return false;
    HeaderFlag(s->decoder, 1, false);
    s->position = 0;
    s->loopstart = p->loopstart;
    s->loopend = p->loopend;
    s->loopdata = p->loopdata;
    s->loopbytes = p->loopbytes;
    // Only the loopstart frames before the loop are promised to the decoder. When they run out,
    // LoopPass rewinds into loopdata.
    s->decoder->Feed(p->data, s32(p->databytes), p->loopstart);
    *p->getframe = FrameOf<UNPACKMTL>;
    return true;
}

bool SFILTER_unpackmtpfinit(void* sv, UNPACKINITPARAMS* p) {
    UNPACKMTP* s = static_cast<UNPACKMTP*>(sv);
    s->hdr.process = SFILTER_unpackmtpf;
    s->hdr.restore = DeleteDecoder<UNPACKMTP>;
    s->decoder = new Snd::CMTBLKDecf;
    if (!s->decoder) return false;
    // Nothing is fed here. The first decode comes up empty, and PacketPass then fetches a packet
    // whose feed step sets the header flag and codec version.
    s->data = nullptr;
    s->frames = 0;
    s->player = PlayerOf(p->voice);
    s->delivered = 0;
    s->position = 0;
    s->unpack = p->unpack;
    s->channel = u8(SNDDRV_getsamplechan(p->voice));
    return true;
}

bool SFILTER_unpackxafinit(void* sv, UNPACKINITPARAMS* p) {
    UNPACKXA* s = static_cast<UNPACKXA*>(sv);
    s->hdr.process = SFILTER_unpackxaf;
    s->hdr.restore = DeleteDecoder<UNPACKXA>;
    s->decoder = new Snd::CZoXABLKDecf;
    if (!s->decoder) return false;
    s->data = p->data;
    s->samples = p->samples;
    s->position = 0;
    s->decoder->Feed(p->data, s32(p->databytes), p->samples);
    *p->getframe = FrameOf<UNPACKXA>;
    return true;
}

bool SFILTER_unpackxalfinit(void* sv, UNPACKINITPARAMS* p) {
    UNPACKXAL* s = static_cast<UNPACKXAL*>(sv);
    s->hdr.process = SFILTER_unpackxalf;
    s->hdr.restore = DeleteDecoder<UNPACKXAL>;
    s->decoder = new Snd::CZoXABLKDecf;
    if (!s->decoder) return false;
    s->position = 0;
    s->loopstart = s->loopstart2 = p->loopstart;
    s->loopend = s->loopend2 = p->loopend;
    s->loopdata = p->loopdata;
    s->loopbytes = p->loopbytes;
    s->unpack = p->unpack;
    s->data = p->data;
    s->bytes = p->databytes;
    s->samples = p->samples;
    s->loopsaved = 0;
    s->introfed = 0;
    // For unpack of 2 or less the intro is left to the first pass, which feeds whole blocks only.
    if (p->unpack > 2) s->decoder->Feed(p->data, s32(p->databytes), p->loopstart);
    *p->getframe = FrameOf<UNPACKXAL>;
    return true;
}

bool SFILTER_unpackxapfinit(void* sv, UNPACKINITPARAMS* p) {
    UNPACKXAP* s = static_cast<UNPACKXAP*>(sv);
    s->hdr.process = SFILTER_unpackxapf;
    s->hdr.restore = DeleteDecoder<UNPACKXAP>;
    s->decoder = new Snd::CZoXABLKDecf;
    if (!s->decoder) return false;
    s->data = nullptr;
    s->frames = 0;
    s->position = 0;
    s->unpack = p->unpack;
    s->player = PlayerOf(p->voice);
    s->delivered = 0;
    s->channel = u8(SNDDRV_getsamplechan(p->voice));
    return true;
}

// Codecs 16 and 23: silence that ends, loops and reports frames as 16-bit
// data would, so the chain downstream never reads a buffer nobody filled.
namespace {
bool SilentOneShot(void* sv, UNPACKINITPARAMS* p) {
    SFILTER_unpackfinit(sv, p);
    // The flag makes Decode16 write zeros without reading data, while position still runs towards
    // samples, so the voice ends on time.
    static_cast<UNPACK16*>(sv)->silent = true;
    return true;
}
bool SilentLooped(void* sv, UNPACKINITPARAMS* p) {
    SFILTER_unpacklfinit(sv, p);
    static_cast<UNPACK16L*>(sv)->hdr.process = SFILTER_unpacksilentlf;
    return true;
}
bool SilentPacket(void* sv, UNPACKINITPARAMS* p) {
    SFILTER_unpackpfinit(sv, p);
    // Packets are still fetched and their frames reported back, so the player advances as it would
    // for audible data.
    static_cast<UNPACK16P*>(sv)->silent = true;
    return true;
}
} // namespace

void MIXI_initunpack16() {
    // Each entry pairs an init with the size of the state it casts sv to. Change the two together,
    // or the init will write past its storage.
    sndmix.unpack[0][SNDMIX_ONESHOT] = {SFILTER_unpackfinit, sizeof(UNPACK16)};
    sndmix.unpack[0][SNDMIX_LOOPED] = {SFILTER_unpacklfinit, sizeof(UNPACK16L)};
    sndmix.unpack[0][SNDMIX_PACKET] = {SFILTER_unpackpfinit, sizeof(UNPACK16P)};
    // The silent inits wrap the 16-bit ones, so these rows use the same state sizes as row 0.
    for (s32 row : {4, 5}) {
        sndmix.unpack[row][SNDMIX_ONESHOT] = {SilentOneShot, sizeof(UNPACK16)};
        sndmix.unpack[row][SNDMIX_LOOPED] = {SilentLooped, sizeof(UNPACK16L)};
        sndmix.unpack[row][SNDMIX_PACKET] = {SilentPacket, sizeof(UNPACK16P)};
    }
}

void MIXI_initunpackxa() {
    sndmix.unpack[1][SNDMIX_ONESHOT] = {SFILTER_unpackxafinit, sizeof(UNPACKXA)};
    sndmix.unpack[1][SNDMIX_LOOPED] = {SFILTER_unpackxalfinit, sizeof(UNPACKXAL)};
    sndmix.unpack[1][SNDMIX_PACKET] = {SFILTER_unpackxapfinit, sizeof(UNPACKXAP)};
}

void MIXI_initunpackmt() {
    // Both rows share the same inits; differences between streams are taken from p->unpack at init
    // time.
    for (s32 row : {2, 3}) {
        sndmix.unpack[row][SNDMIX_ONESHOT] = {SFILTER_unpackmtfinit, sizeof(UNPACKMT)};
        sndmix.unpack[row][SNDMIX_LOOPED] = {SFILTER_unpackmtlfinit, sizeof(UNPACKMTL)};
        sndmix.unpack[row][SNDMIX_PACKET] = {SFILTER_unpackmtpfinit, sizeof(UNPACKMTP)};
    }
}
