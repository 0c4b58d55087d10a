// Time stretch: units of L source frames are copied, lengthened by a
// crossfade into themselves shifted by the unit's splice distance, or two at a
// time shortened by one, whichever keeps the timing error smallest.
#include "sndmix.h"

#include <cstring>

namespace {
// The unit's splice offset, clipped to L/2; a map too short for its frame
// count reads 0 past its end.
s32 SpliceOffset(const u8* cursor, const u8* end, s32 unit) {
    // With half a unit added, the distance determineaction builds from this stays between half a
    // unit and a full one, which keeps crossfade's reads inside two units.
    s32 s = cursor < end ? *cursor : 0;
    return s > unit / 2 ? unit / 2 : s;
}

f32 Abs(f32 v) {
    return v < 0.0f ? -v : v;
}
} // namespace

// Byte 1 of the map is half the unit length, bytes 2 to 5 hold the frame count, and splice offsets
// follow from byte 6. A zero unit is refused because the stretch loops would never advance.
bool SFILTER_timestretchinit(TIMESTRETCHSTATE* s, const u8* map, u32 mapBytes, s32 voice) {
    if (!map || mapBytes < 6 || map[1] == 0) return false;
    s->hdr.process = SFILTER_timestretch;
    s->hdr.restore = SFILTER_timestretchrestore;
    s->player = voice >= 0 ? SNDPKTPLAYI_voicetopackethandle(SNDDRV_getmastervoice(voice)) : -1;
    s->ratio = 1.0f;
    s->error = 0.0f;
    s->cursor = map + 6;
    s->mapend = map + mapBytes;
    s->unit = 2 * map[1];
    u32 frames = u32(SNDI_getb(map + 2, 4));
    s->remaining = frames > 0x7FFFFFFFu ? 0x7FFFFFFF : s32(frames);
    s->pending = 0;
    s->staged = 0;
    s->readpos = 0;
    s->ownbuf = nullptr;
    s->owncapacity = 0;
    s->slicelimit = SNDMIX_SLICEBYTES;
    return true;
}

// 4096 gives ratio 1, normal length; 8192 gives ratio 2, about twice the output per input frame.
void SFILTER_timestretchsetratio(TIMESTRETCHSTATE* s, u32 mult) {
    s->ratio = f32(mult) * 0.000244140625f;
}

void SFILTER_timestretchrestore(void* sv) {
    TIMESTRETCHSTATE* s = static_cast<TIMESTRETCHSTATE*>(sv);
    if (s->ownbuf) SNDMEMI_free(s->ownbuf);
    s->ownbuf = nullptr;
    s->owncapacity = 0;
}

// Returns 0 to copy, d to lengthen or -d to shorten; error is the output produced minus ratio
// times the input used. With unit 40, splice offset 10 (d = 30), ratio 1.5 and no error, copying
// gives -20 and lengthening 10, so it lengthens. From 10, the next unit gives -10 against 20 and
// is copied. The cursor moves one byte per unit used.
s32 determineaction(s32 unit, f32 ratio, const u8** cursor, const u8* mapend, f32* error) {
    s32 d = SpliceOffset(*cursor, mapend, unit) + unit / 2;
    f32 L = f32(unit);
    f32 e0 = *error + L - ratio * L;
    if (ratio >= 1.0f) {
        f32 e1 = *error + (L + f32(d)) - ratio * L;
        *cursor += 1;
        if (Abs(e0) < Abs(e1)) {
            *error = e0;
            return 0;
        }
        *error = e1;
        return d;
    }
    f32 e1 = *error + (2.0f * L - f32(d)) - 2.0f * ratio * L;
    if (Abs(e0) < Abs(e1)) {
        *cursor += 1;
        *error = e0;
        return 0;
    }
    *cursor += 2;
    *error = e1;
    return -d;
}

// Fades between a and the run of a and b read d frames later. When lengthening, the output starts
// on the later signal, continuing the d frames already copied, and ends near a; when shortening,
// it starts on a and ends near the later signal, where the rest of b takes over.
void crossfade(const f32* a, const f32* b, f32* out, s32 unit, s32 action) {
    s32 d = action < 0 ? -action : action;
    f32 step = 1.0f / f32(unit);
    f32 g = action > 0 ? 1.0f : 0.0f;
    if (action > 0) step = -step;
    for (s32 j = 0; j < unit; j++) {
        f32 x = j + d < unit ? a[j + d] : b[j + d - unit];
        out[j] = g * x + (1.0f - g) * a[j];
        g += step;
    }
}

namespace {
s32 TransferFrames(TIMESTRETCHSTATE* s, s32* n, f32** out) {
    s32 k = *n < s->staged ? *n : s->staged;
    std::memcpy(*out, s->staging + s->readpos, size_t(k) * sizeof(f32));
    s->readpos += k;
    s->staged -= k;
    *n -= k;
    *out += k;
    return k;
}
} // namespace

s32 stretch(TIMESTRETCHSTATE* s, s32 n, const f32* in, f32* out) {
    s32 written = TransferFrames(s, &n, &out);
    if (n == 0) return written;
    const s32 L = s->unit;
    bool lengthened = false;
    // Frames are still wanted here only once staging is drained, so each round may overwrite it
    // from the start.
    while (n > 0 && s->remaining >= L) {
        // A splice needs two units; with fewer left the unit is copied and the map cursor stays.
        s32 action =
            s->remaining >= 2 * L ? determineaction(L, s->ratio, &s->cursor, s->mapend, &s->error) : 0;
        const f32* src;
        if (s->pending > 0) {
            src = s->pendingbuf;
        } else {
            src = in;
            in += L;
        }
        if (action == 0) {
            std::memcpy(s->staging, src, size_t(L) * sizeof(f32));
            s->staged = L;
            s->remaining -= L;
        } else if (action < 0) {
            s32 d = -action;
            crossfade(src, in, s->staging, L, action);
            std::memcpy(s->staging + L, in + d, size_t(L - d) * sizeof(f32));
            s->staged = 2 * L - d;
            s->remaining -= 2 * L;
            in += L;
        } else {
            s32 d = action;
            std::memcpy(s->staging, src, size_t(d) * sizeof(f32));
            // Reads the following unit without using it up: in does not advance, and the unit
            // still counts in remaining.
            crossfade(src, in, s->staging + d, L, action);
            s->staged = L + d;
            s->remaining -= L;
        }
        lengthened = action > 0;
        s->pending = 0;
        s->readpos = 0;
        written += TransferFrames(s, &n, &out);
    }
    if (lengthened) {
        // The following unit was pulled already: keep it for the next pass.
        std::memcpy(s->pendingbuf, in, size_t(L) * sizeof(f32));
        s->pending = L;
        in += L;
    }
    if (n > 0) {
        s32 k = n < s->remaining ? n : s->remaining;
        if (k > 0) std::memcpy(out, in, size_t(k) * sizeof(f32));
        s->remaining -= k;
        written += k;
    }
    return written;
}

// Dry run of stretch on copies of its state; both must make the same decisions, or stretch would
// read past what was pulled. For 100 frames with the numbers at determineaction and plenty
// remaining, 70 + 40 frames come from 80 input frames and 10 stay staged.
s32 stretchframesneeded(TIMESTRETCHSTATE* s, s32 n) {
    if (n <= s->staged) return 0;
    s32 want = n - s->staged;
    s32 remaining = s->remaining;
    const u8* cursor = s->cursor;
    f32 error = s->error;
    const s32 L = s->unit;
    s64 total = 0;
    bool lengthened = false;
    while (want > 0 && remaining >= L) {
        s32 action = remaining >= 2 * L ? determineaction(L, s->ratio, &cursor, s->mapend, &error) : 0;
        s32 consumed = action < 0 ? 2 * L : L;
        total += consumed;
        remaining -= consumed;
        want -= consumed + action;
        lengthened = action > 0;
    }
    if (lengthened) total += L;
    if (want > 0) total += want < remaining ? want : remaining;
    // A unit kept from the last pass is counted above but already held.
    total -= s->pending;
    return total > 0 ? s32(total) : 0;
}

s32 SFILTER_timestretch(void* sv, s32 n, f32* in, f32* out, s32) {
    TIMESTRETCHSTATE* s = static_cast<TIMESTRETCHSTATE*>(sv);
    SFILTERHDR* up = s->hdr.upstream;
    if (s->remaining == 0) {
        if (!up) return -1;
        return up->process(up, n, in, out, s->hdr.channel);
    }
    s32 need = stretchframesneeded(s, n);
    // The stretch state has not changed yet, so the same request can be repeated once more frames
    // are there.
    if (s->player >= 0 && need > SNDPKTPLAY_framesoutstanding(s->player)) return 0;
    f32* src = in;
    if (need > 0) {
        // A ratio below 1 pulls more than n frames, which may exceed the slice limit; the state's
        // own buffer then takes them.
        if (s64(need) * 4 > s->slicelimit) {
            void* buf = s->ownbuf;
            if (!Snd::Util::ReallocBuf(&buf, &s->owncapacity, u32(need), sizeof(f32))) {
                std::memset(out, 0, size_t(n) * sizeof(f32));
                return n; // no room to pull this pass: silence
            }
            s->ownbuf = static_cast<f32*>(buf);
            src = s->ownbuf;
        }
        s32 r;
        if (up) {
            // out serves as the upstream filter's input buffer here; stretch overwrites it
            // afterwards.
            r = up->process(up, need, out, src, s->hdr.channel);
        } else {
            std::memset(src, 0, size_t(need) * sizeof(f32));
            r = need;
        }
        if (r <= 0) return r;
    }
    s32 written = stretch(s, n, src, out);
    if (written < n) std::memset(out + written, 0, size_t(n - written) * sizeof(f32));
    return n;
}
