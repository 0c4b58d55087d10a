// The mixer's chain and its built-in stages: resampler, one-pole low-pass,
// 9-tap high-pass FIR and the output converter.
#include "sndmix.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---------------------------------------------------------------- chain
// Inserts before the first stage of equal or higher order, so a new stage of
// an existing order sits downstream of the others.
void SFILTER_add(SFILTERHDR** head, SFILTERHDR* stage) {
    // The list runs from the downstream end at *head upstream, with order rising, and this walk
    // relies on that. Adding order 20 to a chain of 10, 20 stops at the old 20 and gives 10, new
    // 20, old 20.
    SFILTERHDR* prev = nullptr; // downstream of the new stage
    SFILTERHDR* at = *head;
    while (at && at->order < stage->order) {
        prev = at;
        at = at->upstream;
    }
    stage->downstream = prev;
    stage->upstream = at;
    if (at) at->downstream = stage;
    if (prev)
        prev->upstream = stage;
    else
        *head = stage;
}

void SFILTER_remove(SFILTERHDR** head, SFILTERHDR* stage) {
    SFILTERHDR* at = *head;
    while (at && at != stage)
        at = at->upstream;
    if (!at) return;
    if (stage->downstream)
        stage->downstream->upstream = stage->upstream;
    else
        *head = stage->upstream;
    if (stage->upstream) stage->upstream->downstream = stage->downstream;
    stage->upstream = stage->downstream = nullptr;
}

// The buffers swap roles at each link: upstream renders into this stage's in and gets its out as
// working space. A stage must therefore write out only after the pull. Without an upstream the
// input is n frames of silence.
s32 SFILTER_pull(SFILTERHDR* stage, s32 n, f32* in, f32* out) {
    SFILTERHDR* up = stage->upstream;
    if (!up) {
        std::memset(in, 0, size_t(n) * sizeof(f32));
        return n;
    }
    return up->process(up, n, out, in, stage->channel);
}

// ---------------------------------------------------------------- resampler
void rsflc(s32 n, const f32* in, f32* out, u32* position, u32* fraction, u32 stepInt, u32 stepFrac) {
    u32 step = (stepInt << 16) | stepFrac;
    u32 pos = 0;
    u32 frac = *fraction;
    // The fraction enters in the low 16 bits and leaves in the high 16. With step 0x18000 and
    // fraction 0, four samples read at 0, 1.5, 3 and 4.5 and the walk ends at position 6. Each
    // sample also reads in[pos + 1], so that frame must exist.
    for (s32 i = 0; i < n; i++) {
        out[i] = in[pos] + (f32(frac) * 1.5258e-5f) * (in[pos + 1] - in[pos]);
        frac += step;
        pos += frac >> 16;
        frac &= 0xFFFF;
    }
    *fraction = frac << 16;
    *position = pos;
}

// rsflc's walk alone, for a mix nobody keeps: the position and fraction it
// leaves, with no samples made.
void rsfadvance(s32 n, const f32*, f32*, u32* position, u32* fraction, u32 stepInt, u32 stepFrac) {
    const u64 walked = u64(*fraction) + u64((stepInt << 16) | stepFrac) * u64(n > 0 ? n : 0);
    *fraction = u32(walked & 0xFFFF) << 16;
    *position = u32(walked >> 16);
}

// step is not set here; SFILTER_rsfsetpitch supplies it in 16.16 source frames per output frame.
// Clearing started makes the first pull prime the four-frame look-ahead.
void SFILTER_rsfinit(RSFSTATE* s, s32, s32) {
    s->hdr.process = SFILTER_rsf;
    s->hdr.restore = nullptr;
    s->interp = rsflc;
    s->fraction = 0;
    s->started = 0;
    s->histcount = 0;
    for (f32& h : s->history)
        h = 0.0f;
}

void SFILTER_rsfsetpitch(RSFSTATE* s, u32 step) {
    s->step = step;
}

s32 SFILTER_rsf(void* sv, s32 n, f32* in, f32* out, s32) {
    RSFSTATE* s = static_cast<RSFSTATE*>(sv);
    SFILTERHDR* up = s->hdr.upstream;
    // After a failed pull the look-ahead is four zero frames and counts as primed, so the next
    // call does not ask upstream for extra frames.
    auto fail = [s](s32 r) {
        s->started = 1;
        for (f32& h : s->history)
            h = 0.0f;
        return r;
    };
    if (s->step == 0) {
        // A voice held at pitch 0 (paused) is still: silence, not its last
        // sample held as a constant level; it resumes where it stopped.
        std::memset(out, 0, size_t(n) * sizeof(f32));
        return n;
    }
    if (s->step == 0x10000) {
        // Pass-through with four frames of look-ahead, straight into out.
        s32 r;
        // The first call pulls n + 4 frames; later ones put the saved four in front of n new ones.
        // Either way out needs room for n + 4 frames, though only n are returned.
        if (!s->started) {
            r = up ? up->process(up, n + 4, in, out, s->hdr.channel) : n + 4;
            if (!up) std::memset(out, 0, size_t(n + 4) * sizeof(f32));
        } else {
            std::memcpy(out, s->history, sizeof s->history);
            r = up ? up->process(up, n, in, out + 4, s->hdr.channel) : n;
            if (!up) std::memset(out + 4, 0, size_t(n) * sizeof(f32));
        }
        if (r <= 0) return fail(r);
        s->started = 1;
        std::memcpy(s->history, out + n, sizeof s->history);
        return n;
    }
    // Source frames the walk will use up: step 0x18000, n = 160 and fraction 0 give 240. This
    // equals the position interp ends on, so the four frames left at in + pos become the next
    // call's history.
    s32 need = s32((s->fraction + s->step * u32(n)) >> 16);
    f32* dst = in;
    if (!s->started) {
        need += 4;
    } else {
        std::memcpy(in, s->history, sizeof s->history);
        dst = in + 4;
    }
    if (need > 0) {
        if (up) {
            s32 r = up->process(up, need, out, dst, s->hdr.channel);
            if (r <= 0) return fail(r);
        } else {
            std::memset(dst, 0, size_t(need) * sizeof(f32));
        }
    }
    s->started = 1;
    u32 pos = 0;
    u32 frac = s->fraction;
    s->interp(n, in, out, &pos, &frac, s->step >> 16, s->step & 0xFFFF);
    std::memcpy(s->history, in + pos, sizeof s->history);
    // interp hands the fraction back in the upper half, while the state keeps it in the lower.
    s->fraction = frac >> 16;
    return n;
}

// ---------------------------------------------------------------- low-pass
void SFILTER_createLPFRC(LPFRCSTATE* s) {
    s->hdr.process = SFILTER_lpfRC;
    s->hdr.restore = nullptr;
    s->y = 0.0f;
}

// The input weight is p[0] over half of p[1], and p[2] is a scale in 256ths. With p = {3000,
// 24000, 256}, b is 0.25 and a is 0.75. p[1] is a divisor and must not be zero.
void SFILTER_modifyLPFRC(LPFRCSTATE* s, const s32* p) {
    f32 b = 2.0f * f32(p[0]) / f32(p[1]);
    f32 a = 1.0f - b;
    s->a = a * f32(p[2]) * 0.00390625f;
    s->b = b * f32(p[2]) * 0.00390625f;
}

s32 SFILTER_lpfRC(void* sv, s32 n, f32* in, f32* out, s32) {
    LPFRCSTATE* s = static_cast<LPFRCSTATE*>(sv);
    s32 r = SFILTER_pull(&s->hdr, n, in, out);
    if (r <= 0) return r;
    f32 y = s->y;
    for (s32 i = 0; i < n; i++) {
        y = s->a * y + s->b * in[i];
        out[i] = y;
    }
    s->y = y;
    return n;
}

// ---------------------------------------------------------------- high-pass FIR
void SNDI_fir8init(SNDFIRSTATE* fir) {
    for (f32& h : fir->hist)
        h = 0.0f;
}

void SNDI_fir8(SNDFIRSTATE* fir, s32 count, const f32* in, f32* out) {
    f32* x = fir->hist; // x[0] = x[n-1] .. x[7] = x[n-8]
    const f32* c = fir->c;
    for (s32 i = 0; i < count; i++) {
        f32 xn = in[i];
        // The taps are symmetric about x[3], the sample four back, so five coefficients serve nine
        // taps and the output lags by four samples.
        out[i] = c[0] * (xn + x[7]) + c[1] * (x[0] + x[6]) + c[2] * (x[1] + x[5]) + c[3] * (x[2] + x[4]) +
                 c[4] * x[3];
        for (s32 k = 7; k > 0; k--)
            x[k] = x[k - 1];
        x[0] = xn;
    }
}

// Hamming-windowed sinc design, with f1 and f2 as fractions of the Nyquist frequency. Type 2 is a
// low-pass at f2, type 3 a high-pass at f1, other types a band between them. c[4] is the centre
// tap and c[4 - k] lies k samples to either side.
void calcFIRCoeffs(SNDFIRSTATE* fir, s32 type) {
    const f32 pi = 3.14159265f;
    f32* c = fir->c;
    if (type == 3 || type == 4) fir->f1 = fir->f1 < 0.8f ? fir->f1 : 0.8f;
    f32 f1 = fir->f1, f2 = fir->f2;
    for (s32 k = 1; k <= 4; k++) {
        f32 pk = pi * f32(k);
        if (type == 2)
            c[4 - k] = SNDI_sin(pk * f2) / pk;
        else if (type == 3)
            c[4 - k] = SNDI_sin(pk * f1) / pk;
        else
            c[4 - k] = 2.0f * SNDI_sin(pk * (f2 - f1) / 2.0f) * SNDI_cos(pk * (f2 + f1) / 2.0f) / pk;
    }
    c[4] = type == 2 ? f2 : type == 3 ? f1 : f2 - f1;
    f32 sum = 0.0f;
    for (s32 j = 0; j <= 4; j++) {
        f32 w = 0.54f - 0.46f * SNDI_cos(f32(j) * pi / 4.0f);
        c[j] = type == 3 ? -c[j] * w : c[j] * w;
    }
    // The high-pass is a unit impulse minus the low-pass. Its sum alternates signs to measure the
    // gain at Nyquist; the other types measure it at DC.
    if (type == 3) {
        sum = c[0] - c[1] + c[2] - c[3] + c[4];
        c[4] = c[4] + 1.0f;
        sum = sum + 1.0f;
    } else {
        for (s32 j = 0; j <= 4; j++)
            sum += c[j];
    }
    // sum counts each side tap once, so doubling it and taking one centre away gives the gain of
    // all nine taps, which the division brings to 1 in magnitude.
    f32 d = 2.0f * sum - c[4];
    if (d < 0.0f) d = -d;
    if (d != 0.0f)
        for (s32 j = 0; j <= 4; j++)
            c[j] /= d;
}

void SFILTER_createHPFFIR8(HPFSTATE* s) {
    s->hdr.process = SFILTER_hpfFIR8;
    s->hdr.restore = nullptr;
    SNDI_fir8init(&s->fir);
}

void SFILTER_modifyHPFFIR8(HPFSTATE* s, const s32* p) {
    // The shifts make f1 about 2 * p[0] / p[1]: 1280 and 25600 give 10 / 100 = 0.1. A p[0] of 0 to
    // 127 gives 0, which leaves only the centre tap, a plain four-sample delay.
    s32 den = p[1] >> 8;
    s->fir.f1 = den ? f32(p[0] >> 7) / f32(den) : 0.0f;
    calcFIRCoeffs(&s->fir, 3);
}

s32 SFILTER_hpfFIR8(void* sv, s32 n, f32* in, f32* out, s32) {
    HPFSTATE* s = static_cast<HPFSTATE*>(sv);
    s32 r = n;
    if (s->hdr.upstream) {
        r = SFILTER_pull(&s->hdr, n, in, out);
        if (r <= 0) return r;
    } else {
        std::memset(in, 0, size_t(n) * sizeof(f32));
    }
    SNDI_fir8(&s->fir, r, in, out);
    return r;
}

// ---------------------------------------------------------------- output
void SFILTER_ft24_32init(FT24_32STATE* s) {
    s->hdr.process = SFILTER_ft24_32;
    s->hdr.restore = nullptr;
}

// Truncation toward zero, limited to -32767..32767; NaN is silence.
s32 SFILTER_ft24_32value(f32 v) {
    if (!(v == v)) return 0;
    if (v >= 32767.0f) return 32767;
    if (v <= -32767.0f) return -32767;
    return s32(v);
}

// Converts what is already in in and pulls nothing itself. out keeps its f32 type but receives s32
// values.
s32 SFILTER_ft24_32(void*, s32 n, f32* in, f32* out, s32) {
    s32* dst = reinterpret_cast<s32*>(out);
    s32 i = 0;
#if defined(__SSE2__)
    // Four at once: clamped, truncated, and NaN lanes cleared to 0.
    const __m128 hi = _mm_set1_ps(32767.0f), lo = _mm_set1_ps(-32767.0f);
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(in + i);
        // _mm_max_ps returns its second operand for a NaN lane, so NaN would come out as -32767
        // without the mask below.
        const __m128i t = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, lo), hi));
        const __m128i ordered = _mm_castps_si128(_mm_cmpord_ps(v, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_and_si128(t, ordered));
    }
#endif
    for (; i < n; i++)
        dst[i] = SFILTER_ft24_32value(in[i]);
    return n;
}
