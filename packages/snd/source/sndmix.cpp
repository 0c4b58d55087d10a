// The main-CPU mixer: builds each voice's chain, pulls every playing voice
// once a pass into per-channel float buffers (ramping gain changes and fading
// stopped voices over 16 frames) and converts the channels to integers.
#include "sndmix.h"

#include "ai.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Creation and destruction both overwrite this whole, so the heap blocks it points to must be
// freed before it is reset.
SNDMIXSTATE sndmix;

namespace {
// Set only once the bus tables exist. Buses() reports 0 without it, which keeps the bus loops off
// null tables.
s32 s_FxGlobalsCreated = 0;
// The recording aid: voices marked, and their dry output over the last pass.
bool s_Recorded[SND_MAXMIXVOICES];
f32 s_Record[SND_MAXCHANNELS][SNDMIX_PASSFRAMES];
void* s_FxBlock = nullptr; // wet pointer, active state and declick of every bus

// A zeroed block of the engine heap.
void* Zalloc(u32 size) {
    void* p = SNDMEMI_allocz(size);
    if (p) std::memset(p, 0, size);
    return p;
}

// Rounds up to the next multiple of 64, for example 0x1010 to 0x1040. Callers allocate 64 bytes
// more than they use to leave room for the shift, and must free the raw pointer, not this result.
f32* Aligned64(void* raw) {
    return reinterpret_cast<f32*>((uptr(raw) + 63) & ~uptr(63));
}

// Gives null before creation, after destruction and for an index out of range, so the control
// calls that go through it do nothing then.
SNDMIXVOICE* Voice(s32 v) {
    if (!sndmix.created || v < 0 || v >= sndmix.voices) return nullptr;
    return &sndmix.voice[v];
}

void MIX_createFxglobals() {
    u32 buses = u32(Snd::gMaxFxBuses > 0 ? Snd::gMaxFxBuses : 0);
    // One block holds three arrays, each with pointer-sized room per bus. With 4 buses and 8-byte
    // pointers they start at bytes 0, 32 and 64. The extra 16 bytes keep the size above zero when
    // there are no buses.
    s_FxBlock = Zalloc(buses * 3 * u32(sizeof(void*)) + 16);
    if (!s_FxBlock) return;
    u8* p = static_cast<u8*>(s_FxBlock);
    sndmix.wetbuffers = reinterpret_cast<f32**>(p);
    sndmix.busactive = reinterpret_cast<s32*>(p + buses * sizeof(void*));
    sndmix.busdeclick = reinterpret_cast<f32*>(p + 2 * buses * sizeof(void*));
    s_FxGlobalsCreated = 1;
}

void MIX_destroyFxglobals() {
    if (!s_FxGlobalsCreated) return;
    SNDMEMI_free(s_FxBlock);
    s_FxBlock = nullptr;
    sndmix.wetbuffers = nullptr;
    sndmix.busactive = nullptr;
    sndmix.busdeclick = nullptr;
    s_FxGlobalsCreated = 0;
}

s32 Buses() {
    return s_FxGlobalsCreated ? Snd::gMaxFxBuses : 0;
}

// Frees a voice's stages from the head upstream, restoring each first.
void FreeChain(SNDMIXVOICE* v) {
    SFILTERHDR* st = v->head;
    while (st) {
        // The link is read before the stage is freed, since it lives inside that stage.
        SFILTERHDR* up = st->upstream;
        if (st->restore) st->restore(st);
        SNDMEMI_free(st);
        st = up;
    }
    v->head = nullptr;
    // These point at stages of the chain just freed, so they must be cleared with it. The setters
    // take a non-null pointer to mean the stage is in place.
    v->unpacker = v->stretch = v->resampler = v->lowpass = v->highpass = nullptr;
    v->getframe = nullptr;
}

// Maps a codec number to its row in the unpack table. The -1 for other numbers makes MIX_playinit
// refuse the sound.
s32 CodecRow(s32 codec) {
    switch (codec) {
    case 7:
        return 0;
    case 10:
        return 1;
    case 4:
        return 2;
    case 22:
        return 3;
    case 16:
        return 4;
    case 23:
        return 5;
    default:
        return -1;
    }
}

// T must have its SFILTERHDR first, as hdr: chains hold header pointers, which are later freed or
// cast back to the full state. Everything but order and channel stays zero until the stage's own
// init runs.
template <typename T> T* NewStage(u16 order, u8 channel) {
    T* s = static_cast<T*>(Zalloc(sizeof(T)));
    if (!s) return nullptr;
    s->hdr.order = order;
    s->hdr.channel = channel;
    return s;
}
} // namespace

void* SNDI_New(u32 size) {
    return Zalloc(size);
}

void SNDI_Delete(void* p) {
    SNDMEMI_free(p);
}

// The kernels below work four or eight frames at once where the build has
// the vector unit: each lane does the scalar loop's operations in its order
// (no fused steps), so the samples are the same bits.
void mixc(s32 frames, const f32* src, f32* dst, f32 gain) {
    s32 i = 0;
#if defined(__SSE2__)
    const __m128 g = _mm_set1_ps(gain);
    for (; i + 4 <= frames; i += 4)
        _mm_storeu_ps(dst + i, _mm_add_ps(_mm_loadu_ps(dst + i), _mm_mul_ps(_mm_loadu_ps(src + i), g)));
#endif
    // Finishes what the vector loop leaves: with 10 frames it starts at 8 and does two. Without
    // the vector unit it does them all.
    for (; i < frames; i++)
        dst[i] += src[i] * gain;
}

void decode16x87(s32 frames, const u8* src, f32* dst) {
    s32 i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= frames; i += 8) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)); // big-endian words
        // Pairing each word with itself puts the sample in the top half of a 32-bit lane, and the
        // arithmetic shift brings it down with its sign. Bytes FF FE become the word 0xFFFE and
        // then -2. Values keep the 16-bit scale and are not brought down to 1.0.
        const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
        const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
        _mm_storeu_ps(dst + i, _mm_cvtepi32_ps(lo));
        _mm_storeu_ps(dst + i + 4, _mm_cvtepi32_ps(hi));
    }
#endif
    for (; i < frames; i++)
        dst[i] = f32(s16(u16((src[2 * i] << 8) | src[2 * i + 1])));
}

// The decoder of samples nobody reads.
void DecodeNothing(s32, const u8*, f32*) {}

void MIXI_interpolatemix(const f32* src, f32* dst, f32 from, f32 to) {
    // The factor is 1/17, so the 16 frames lie strictly between the two gains. From 0 to 1 the
    // first frame gets about 0.059 and the last about 0.941, and the frame after the ramp is the
    // first at the full target.
    f32 step = (to - from) * 0.0588235f;
    for (s32 i = 0; i < 16; i++)
        dst[i] += src[i] * (from + f32(i + 1) * step);
}

// Fades a leftover level over 16 frames: a value of 17 adds 16, 15 and so on down to 1. Clearing
// the value afterwards makes the fade happen once.
void MIXI_interpolateto0(f32* value, f32* dst) {
    for (s32 i = 0; i < 16; i++)
        dst[i] += *value * f32(16 - i) / 17.0f;
    *value = 0.0f;
}

void MIX_reset() {
    sndmix.mix = mixc;
    sndmix.decode16 = decode16x87;
}

void MIX_create(const SNDMIXINIT* params) {
    Snd::CODASetNew(SNDI_New);
    Snd::CODASetDelete(SNDI_Delete);
    Snd::Coda::System::SetMemCpy(Snd::Util::MemCpy);
    SNDPKTPLAYI_init();
    // Starts from a zeroed state, so that MIX_destroy can tell what was allocated if a later step
    // fails. An existing mixer must be destroyed before this runs, or its blocks are lost.
    sndmix = SNDMIXSTATE{};
    sndmix.outputrate = params->outputrate;
    sndmix.voicefree = params->voicefree;
    sndmix.voices = params->voices > SND_MAXMIXVOICES ? SND_MAXMIXVOICES : params->voices;
    sndmix.channels = params->channels > SND_MAXCHANNELS ? SND_MAXCHANNELS : params->channels;
    SNDSYS_entercritical();
    // After the first failure the remaining allocations are skipped and this flag carries the
    // result to the cleanup below.
    bool ok = true;
    MIX_createFxglobals();
    ok = s_FxGlobalsCreated != 0;
    for (s32 k = 0; k < 2 && ok; k++) {
        sndmix.scratchraw[k] = Zalloc(SNDMIX_SLICEBYTES + 64);
        ok = sndmix.scratchraw[k] != nullptr;
        if (ok) sndmix.scratch[k] = Aligned64(sndmix.scratchraw[k]);
    }
    for (s32 c = 0; c < sndmix.channels && ok; c++) {
        sndmix.chanraw[c] = Zalloc(SNDMIX_PASSFRAMES * 4 + 64);
        ok = sndmix.chanraw[c] != nullptr;
        if (ok) sndmix.chanbuf[c] = Aligned64(sndmix.chanraw[c]);
        sndmix.converter[c] = ok ? NewStage<FT24_32STATE>(SFILTER_ORDER_OUTPUT, 0) : nullptr;
        ok = ok && sndmix.converter[c];
        if (ok) {
            SFILTER_ft24_32init(sndmix.converter[c]);
            sndmix.outhead[c] = nullptr;
            SFILTER_add(&sndmix.outhead[c], &sndmix.converter[c]->hdr);
        }
    }
    u32 buses = u32(Snd::gMaxFxBuses > 0 ? Snd::gMaxFxBuses : 0);
    u32 voiceBytes = u32(sizeof(SNDMIXVOICE)) * sndmix.voices;
    if (ok) {
        // The wet gains of all voices follow the voice array in the same block, current gains then
        // targets for each voice. With 4 buses, voice 2 has its current gains at float 16 and its
        // targets at float 20.
        sndmix.voice = static_cast<SNDMIXVOICE*>(Zalloc(voiceBytes + 2 * buses * 4 * sndmix.voices + 4));
        ok = sndmix.voice != nullptr;
    }
    if (ok) {
        std::memset(static_cast<void*>(sndmix.voice), 0, voiceBytes);
        f32* wet = reinterpret_cast<f32*>(reinterpret_cast<u8*>(sndmix.voice) + voiceBytes);
        for (s32 v = 0; v < sndmix.voices; v++) {
            sndmix.voice[v].wetcur = wet + 2 * buses * u32(v);
            sndmix.voice[v].wettarget = wet + 2 * buses * u32(v) + buses;
        }
    }
    sndmix.created = ok;
    SNDSYS_leavecritical();
    // Cleanup waits until the critical section is left, because MIX_destroy enters it itself.
    if (!ok) {
        MIX_destroy();
        return;
    }
    MIXI_initunpack16();
    MIXI_initunpackxa();
    MIXI_initunpackmt();
    MIX_reset();
    for (s32 c = 0; c < sndmix.channels; c++)
        std::memset(sndmix.chanbuf[c], 0, SNDMIX_PASSFRAMES * sizeof(f32));
}

// Also serves a creation that failed halfway, so each pointer is tested and the channel loop
// covers the maximum rather than the count in use.
void MIX_destroy() {
    SNDSYS_entercritical();
    MIX_destroyFxglobals();
    if (sndmix.voice) {
        for (s32 v = 0; v < sndmix.voices; v++)
            FreeChain(&sndmix.voice[v]);
        // The wet gain arrays are part of this block and go with it.
        SNDMEMI_free(sndmix.voice);
    }
    for (void* raw : sndmix.scratchraw)
        if (raw) SNDMEMI_free(raw);
    for (s32 c = 0; c < SND_MAXCHANNELS; c++) {
        if (sndmix.chanraw[c]) SNDMEMI_free(sndmix.chanraw[c]);
        if (sndmix.converter[c]) SNDMEMI_free(sndmix.converter[c]);
    }
    // This also clears created, after which MIX_audioslice writes silence and Voice() finds no
    // voice.
    sndmix = SNDMIXSTATE{};
    std::memset(s_Recorded, 0, sizeof s_Recorded);
    SNDSYS_leavecritical();
}

// Builds the source end of a voice's chain: an unpacker and, with a splice map, a stretch stage.
// Resampler and filters are added later by their setters. The old chain and the recording mark are
// gone even when the call then fails.
s32 MIX_playinit(s32 vi, s32 codec, s32 source, const void* data, const void* loopData, const void* spliceMap,
                 s32 channels, u32 samples, s32 loopStart, s32 loopEnd, s32 dataBytes, s32 loopBytes,
                 s32 unpack, s32 channel, u32 spliceBytes) {
    SNDMIXVOICE* v = Voice(vi);
    if (!v) return SND_ERR_NOVOICE;
    FreeChain(v);
    v->state = 0;
    s_Recorded[vi] = false; // a new sound is not recorded until marked
    s32 row = CodecRow(codec);
    if (row < 0) return SND_ERR_NOVOICE;
    s32 mode = SNDMIX_ONESHOT;
    if (source == 0) {
        mode = SNDMIX_PACKET;
    } else if (source == 1 && loopEnd > 0) {
        // A loop the data cannot hold plays once rather than spinning.
        bool good = loopStart >= 0 && loopStart <= loopEnd && u32(loopEnd) < samples;
        // The loop end is an inclusive frame index: with 1000 samples, 999 is accepted and 1000
        // makes the sound a one-shot.
        mode = good ? SNDMIX_LOOPED : SNDMIX_ONESHOT;
    }
    const SNDMIXUNPACK& u = sndmix.unpack[row][mode];
    if (u.init) {
        SFILTERHDR* st = static_cast<SFILTERHDR*>(Zalloc(u.size));
        if (!st) return SND_ERR_NOVOICE;
        // The header is filled before init runs, so init can install its own restore, which the
        // failure path below then honours.
        st->restore = nullptr;
        st->order = SFILTER_ORDER_UNPACK;
        st->channel = u8(channel);
        s32 (*getframe)(void*) = nullptr;
        UNPACKINITPARAMS p = {static_cast<const u8*>(data),
                              static_cast<const u8*>(loopData),
                              channels,
                              samples > 0x7FFFFFFFu ? 0x7FFFFFFF : s32(samples),
                              loopStart,
                              loopEnd,
                              1,
                              vi,
                              0,
                              unpack,
                              &getframe,
                              data && dataBytes > 0 ? u32(dataBytes) : 0,
                              loopData && loopBytes > 0 ? u32(loopBytes) : 0};
        if (!u.init(st, &p)) {
            // The stage is not linked into the chain yet, so FreeChain would miss it and it is
            // released by hand.
            if (st->restore) st->restore(st);
            SNDMEMI_free(st);
            return SND_ERR_NOVOICE;
        }
        v->getframe = getframe;
        v->unpacker = st;
        SFILTER_add(&v->head, st);
    }
    if (spliceMap) {
        TIMESTRETCHSTATE* ts = NewStage<TIMESTRETCHSTATE>(SFILTER_ORDER_STRETCH, u8(channel));
        if (!ts) {
            // The unpacker may already be linked, so the whole chain is taken down.
            FreeChain(v);
            return SND_ERR_NOVOICE;
        }
        // A map that cannot describe a unit (L = 0, no header) gets no stage.
        if (SFILTER_timestretchinit(ts, static_cast<const u8*>(spliceMap), spliceBytes,
                                    mode == SNDMIX_PACKET ? vi : -1)) {
            v->stretch = &ts->hdr;
            SFILTER_add(&v->head, &ts->hdr);
        } else {
            // This is not an error: the voice plays without a stretch stage, and MIX_settimemult
            // then has no effect on it.
            SNDMEMI_free(ts);
        }
    }
    // State 1 means prepared but silent. The mixer pulls only voices in state 2, which MIX_play
    // sets.
    v->state = 1;
    return 0;
}

void MIX_play(s32 vi) {
    SNDMIXVOICE* v = Voice(vi);
    if (!v) return;
    v->lastsample = 0.0f;
    v->gainschanged = 0;
    // Gains set before the start become current at once, so a sound begins at its level instead of
    // ramping up from the previous sound's gains.
    for (s32 b = 0; b < Buses(); b++)
        v->wetcur[b] = v->wettarget[b];
    for (s32 c = 0; c < SND_MAXCHANNELS; c++)
        v->drycur[c] = v->drytarget[c];
    v->state = 2;
}

// Adds the level the voice breaks off at to each declick sum, which the next kept pass fades out.
// A last sample of 1000 at gain 0.5 adds 500, fading from about 471 to 29 over 16 frames. It adds
// rather than assigns because several voices can stop before that pass.
void MIX_stop(s32 vi) {
    SNDMIXVOICE* v = Voice(vi);
    if (!v || v->state == 0) return;
    for (s32 b = 0; b < Buses(); b++)
        sndmix.busdeclick[b] += v->lastsample * v->wetcur[b];
    for (s32 c = 0; c < sndmix.channels; c++)
        sndmix.declick[c] += v->lastsample * v->drycur[c];
    FreeChain(v);
    v->state = 0;
}

void SNDMIX_setdrygain(s32 vi, s32 channel, f32 gain) {
    SNDMIXVOICE* v = Voice(vi);
    if (!v || channel < 0 || channel >= SND_MAXCHANNELS) return;
    // Only the target changes here. The next pass ramps to it from the current gain, and several
    // changes before that pass make a single ramp.
    v->drytarget[channel] = gain;
    v->gainschanged = 1;
}

void SNDMIX_setwetgain(s32 vi, s32 bus, f32 gain) {
    SNDMIXVOICE* v = Voice(vi);
    if (!v || bus < 0 || bus >= Buses()) return;
    v->wettarget[bus] = gain;
    v->gainschanged = 1;
}

void MIX_setpitch(s32 vi, u32 ratio) {
    SNDMIXVOICE* v = Voice(vi);
    if (!v) return;
    if (ratio > 0x40000) ratio = 0x40000;
    // The resampler is created by the first pitch call and stays until the chain is freed.
    if (!v->resampler) {
        RSFSTATE* r = NewStage<RSFSTATE>(SFILTER_ORDER_RESAMPLE, 0);
        if (!r) return; // the chain stays as it was
        SFILTER_rsfinit(r, 0, 0);
        v->resampler = &r->hdr;
        SFILTER_add(&v->head, &r->hdr);
    }
    SFILTER_rsfsetpitch(reinterpret_cast<RSFSTATE*>(v->resampler), ratio);
}

void MIX_settimemult(s32 vi, u32 mult) {
    SNDMIXVOICE* v = Voice(vi);
    if (v && v->stretch) SFILTER_timestretchsetratio(reinterpret_cast<TIMESTRETCHSTATE*>(v->stretch), mult);
}

void MIX_setlowpass(s32 vi, f32 f) {
    SNDMIXVOICE* v = Voice(vi);
    if (!v) return;
    // Written as a negation so that a NaN also removes the filter instead of reaching the
    // conversion below.
    if (!(f < 1.0f)) {
        if (v->lowpass) {
            SFILTER_remove(&v->head, v->lowpass);
            SNDMEMI_free(v->lowpass);
            v->lowpass = nullptr;
        }
        return;
    }
    if (!v->lowpass) {
        LPFRCSTATE* s = NewStage<LPFRCSTATE>(SFILTER_ORDER_LOWPASS, 0);
        if (!s) return;
        SFILTER_createLPFRC(s);
        v->lowpass = &s->hdr;
        SFILTER_add(&v->head, &s->hdr);
    }
    s32 c = SNDI_ftoiround(f * f32(sndmix.outputrate));
    // The first two values are in the ratio f / 2. With f = 0.5 at 48000, c is 24000 and they are
    // 3072000 and 12288000, a quarter.
    s32 params[3] = {c * 128, s32(sndmix.outputrate) * 256, 256};
    SFILTER_modifyLPFRC(reinterpret_cast<LPFRCSTATE*>(v->lowpass), params);
}

void MIX_sethighpass(s32 vi, s32 value) {
    SNDMIXVOICE* v = Voice(vi);
    if (!v) return;
    // Zero or less takes the stage out of the chain. It must be unlinked before it is freed, or
    // the chain would still run it.
    if (value <= 0) {
        if (v->highpass) {
            SFILTER_remove(&v->head, v->highpass);
            SNDMEMI_free(v->highpass);
            v->highpass = nullptr;
        }
        return;
    }
    if (!v->highpass) {
        HPFSTATE* s = NewStage<HPFSTATE>(SFILTER_ORDER_HIGHPASS, 0);
        if (!s) return;
        SFILTER_createHPFFIR8(s);
        v->highpass = &s->hdr;
        SFILTER_add(&v->head, &s->hdr);
    }
    // The largest value whose product with 256 still fits in 32 signed bits: 0x7FFFFF becomes
    // 0x7FFFFF00.
    if (value > 0x7FFFFF) value = 0x7FFFFF;
    s32 params[2] = {value * 256, s32(sndmix.outputrate) * 256};
    SFILTER_modifyHPFFIR8(reinterpret_cast<HPFSTATE*>(v->highpass), params);
}

s32 MIX_filteradd(s32 vi, s32 channel, const SNDFILTERDEF* def) {
    SNDMIXVOICE* v = Voice(vi);
    // The state must at least hold the header, since the chain fields are written into it below.
    if (!v || !def || def->statesize < s32(sizeof(SFILTERHDR))) return SND_ERR_NOFILTER;
    SFILTERHDR* st = static_cast<SFILTERHDR*>(Zalloc(u32(def->statesize)));
    if (!st) return SND_ERR_NOFILTER;
    if (def->init) def->init(st, def->value, channel);
    // These are written after init, so the definition decides them whatever init stored. The voice
    // keeps no separate pointer to the stage, which therefore lives until the chain is freed.
    st->order = u16(def->order);
    st->process = def->process;
    st->restore = def->restore;
    st->channel = 0;
    SFILTER_add(&v->head, st);
    return 0;
}

s32 MIX_getframe(s32 vi) {
    SNDMIXVOICE* v = Voice(vi);
    if (!v || !v->getframe || !v->unpacker) return -1;
    return v->getframe(v->unpacker);
}

f32* MIX_getwetbuffer(s32 bus) {
    if (bus < 0 || bus >= Buses()) return nullptr;
    return sndmix.wetbuffers[bus];
}

// `kept`: whether anybody keeps the mix; a voice's recording is made either way.
s32 SNDMIXI_volramp(s32 vi, bool kept) {
    SNDMIXVOICE* v = &sndmix.voice[vi];
    f32* s2 = sndmix.scratch[1];
    const bool rec = s_Recorded[vi];
    // Pulls just the 16 frames that the ramp covers. The caller has already checked that the chain
    // has a head.
    s32 r = v->head->process(v->head, 16, sndmix.scratch[0], s2, 0);
    if (r <= 0) {
        // With no samples there is nothing to ramp over, so the gains jump to their targets.
        // Returning 0 makes the caller ask the chain for the whole pass, and it handles the end of
        // the sound there.
        for (s32 b = 0; b < Buses(); b++)
            v->wetcur[b] = v->wettarget[b];
        for (s32 c = 0; c < SND_MAXCHANNELS; c++)
            v->drycur[c] = v->drytarget[c];
        return 0;
    }
    v->lastsample = s2[15];
    for (s32 b = 0; b < Buses() && kept; b++) {
        if (!sndmix.busactive[b] || !sndmix.wetbuffers[b]) continue;
        if (v->wetcur[b] != v->wettarget[b]) {
            MIXI_interpolatemix(s2, sndmix.wetbuffers[b], v->wetcur[b], v->wettarget[b]);
            v->wetcur[b] = v->wettarget[b];
        } else if (v->wettarget[b] != 0.0f) {
            sndmix.mix(16, s2, sndmix.wetbuffers[b], v->wettarget[b]);
        }
    }
    // The current dry gain is brought up to the target even when nobody keeps the mix, so a later
    // pass does not ramp from an outdated gain.
    for (s32 c = 0; c < sndmix.channels; c++) {
        if (v->drycur[c] != v->drytarget[c]) {
            if (kept) MIXI_interpolatemix(s2, sndmix.chanbuf[c], v->drycur[c], v->drytarget[c]);
            if (rec) MIXI_interpolatemix(s2, s_Record[c], v->drycur[c], v->drytarget[c]);
            v->drycur[c] = v->drytarget[c];
        } else if (v->drytarget[c] != 0.0f) {
            if (kept) sndmix.mix(16, s2, sndmix.chanbuf[c], v->drytarget[c]);
            if (rec) sndmix.mix(16, s2, s_Record[c], v->drytarget[c]);
        }
    }
    return 16;
}

// Runs one pass: clear the channel buffers, fade what stopped voices left, add each playing voice,
// convert. A voice that ends in this pass leaves its level for the next pass to fade.
void MIX_audioslice(s32** outputs, s32 frames) {
    if (!sndmix.created) {
        for (s32 c = 0; c < SND_MAXCHANNELS && outputs && outputs[c]; c++)
            std::memset(outputs[c], 0, size_t(frames) * sizeof(s32));
        return;
    }
    if (frames > SNDMIX_PASSFRAMES) frames = SNDMIX_PASSFRAMES;
    // Nobody keeping the mix, every voice's chain still runs (its ends and
    // positions are the game's), but samples no later step reads are not
    // made: not resampled or summed, not even decoded where no stretch
    // chooses its splices by them.
    const bool kept = AIHostIsOutputKept();
    // A level that cannot be faded now, because its bus is inactive or the mix is not kept, stays
    // stored for a later pass.
    for (s32 b = 0; b < Buses() && kept; b++)
        if (sndmix.busactive[b] && sndmix.busdeclick[b] != 0.0f && sndmix.wetbuffers[b])
            MIXI_interpolateto0(&sndmix.busdeclick[b], sndmix.wetbuffers[b]);
    std::memset(s_Record, 0, sizeof s_Record);
    for (s32 c = 0; c < sndmix.channels && kept; c++) {
        // The clear has to come before the fade, which adds into the same buffer.
        std::memset(sndmix.chanbuf[c], 0, size_t(frames) * sizeof(f32));
        if (sndmix.declick[c] != 0.0f) MIXI_interpolateto0(&sndmix.declick[c], sndmix.chanbuf[c]);
    }
    f32* s1 = sndmix.scratch[0];
    f32* s2 = sndmix.scratch[1];
    const auto decode = sndmix.decode16;
    for (s32 vi = 0; vi < sndmix.voices; vi++) {
        SNDMIXVOICE* v = &sndmix.voice[vi];
        if (v->state != 2) continue;
        const bool heard = kept || s_Recorded[vi];
        // Chosen anew each pass, since both the output and the recording mark can change between
        // passes.
        if (v->resampler) reinterpret_cast<RSFSTATE*>(v->resampler)->interp = heard ? rsflc : rsfadvance;
        // The decoder is shared by all voices, so it is set again for each one before its chain
        // runs.
        sndmix.decode16 = heard || v->stretch ? decode : DecodeNothing;
        s32 got = 0;
        s32 r = 0;
        // After a gain change the pass is split in two: of 256 frames, 16 are ramped and the other
        // 240 are mixed at the target gain from offset 16.
        if (v->head && v->gainschanged) {
            r = SNDMIXI_volramp(vi, kept);
            v->gainschanged = 0;
        }
        s32 rest = frames - r;
        if (rest > 0) got = v->head ? v->head->process(v->head, rest, s1, s2, 0) : 0;
        // A negative count is the end of the sound. The voice is stopped before the callback, so
        // it is already idle and its chain freed when the callback runs.
        if (got < 0) {
            MIX_stop(vi);
            if (sndmix.voicefree) sndmix.voicefree(vi);
            continue;
        }
        // Zero frames is not an end: the voice adds no more to this pass and is asked again in the
        // next.
        if (got == 0) continue;
        if (got > rest) got = rest;
        // Kept for MIX_stop, which works out from it the level to fade.
        v->lastsample = s2[got - 1];
        for (s32 c = 0; c < sndmix.channels; c++) {
            if (v->drytarget[c] == 0.0f) continue;
            if (kept) sndmix.mix(got, s2, sndmix.chanbuf[c] + r, v->drytarget[c]);
            if (s_Recorded[vi]) sndmix.mix(got, s2, s_Record[c] + r, v->drytarget[c]);
        }
        for (s32 b = 0; b < Buses() && kept; b++)
            if (sndmix.busactive[b] && sndmix.wetbuffers[b] && v->wettarget[b] != 0.0f)
                sndmix.mix(got, s2, sndmix.wetbuffers[b] + r, v->wettarget[b]);
    }
    // Without this the next pass could take DecodeNothing for the real decoder and every voice
    // would go silent.
    sndmix.decode16 = decode;
    // When the mix is not kept the output buffers are left as they were.
    for (s32 c = 0; c < sndmix.channels && kept; c++) {
        SFILTERHDR* h = sndmix.outhead[c];
        if (h && outputs[c]) h->process(h, frames, sndmix.chanbuf[c], reinterpret_cast<f32*>(outputs[c]), 0);
    }
}

// Takes effect with the next pass. Preparing a new sound on the voice clears the mark.
void MIX_setrecorded(s32 vi, bool on) {
    if (Voice(vi)) s_Recorded[vi] = on;
}

// The samples are the float sum before integer conversion, with dry gains applied and no bus
// output. They last until the next pass clears them.
const f32* MIX_recorded(s32 channel) {
    return channel >= 0 && channel < SND_MAXCHANNELS ? s_Record[channel] : nullptr;
}

// ---------------------------------------------------------------- the driver's table
namespace {
void PlayVoid(s32 voice) {
    MIX_play(voice);
}
} // namespace

// Only fills in the table; nothing is allocated until init runs MIX_create. Entries not assigned
// here stay null.
void SNDSYS_linkmaincpumixer() {
    SNDMIXFNS f = {};
    f.init = MIX_create;
    f.restore = MIX_destroy;
    f.audioslice = MIX_audioslice;
    f.playinit = MIX_playinit;
    f.play = PlayVoid;
    f.stop = MIX_stop;
    f.setpitch = MIX_setpitch;
    f.setdrygain = SNDMIX_setdrygain;
    f.setwetgain = SNDMIX_setwetgain;
    f.settimemult = MIX_settimemult;
    f.setlowpass = MIX_setlowpass;
    f.sethighpass = MIX_sethighpass;
    f.filteradd = MIX_filteradd;
    f.getframe = MIX_getframe;
    f.flushcallbackdata = SNDPKTPLAYI_flushcallbackdata;
    SNDSYS_setmixerfns(&f);
}
