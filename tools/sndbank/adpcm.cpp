// DSP ADPCM encoder. Predictors: four fixed pairs and four fitted to the
// signal (second-order fits per frame, gathered into four groups). Each frame
// tries every predictor and scale through the decoder itself and keeps the
// one with the least squared error, so what is stored is what is heard.
#include "sndbanklib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Converts 16-bit PCM to 8-byte frames, one header byte and 14 four-bit codes, and back.
// SndAdpcmEncode first has ChooseCoefs settle the predictor table for the whole signal, then takes
// the frames strictly in order, because each one is predicted from the last two decoded samples of
// the frame before. TryFrame and SndAdpcmDecode share DecodeNibble, so both sides carry the same
// history; a change to its rounding changes what existing frames decode to.
constexpr u32 kFrameSamples = 14;

// Out-of-range sums are pinned to the 16-bit limits instead of wrapping to the other sign.
s16 Saturate(s32 x) {
    return s16(std::clamp(x, -32768, 32767));
}

// The decoder's rule for one nibble.
s16 DecodeNibble(s32 nib, u8 ps, const s16* coefs, s16 yn1, s16 yn2) {
    u32 pred = (ps >> 4) & 7;
    // Coefficients carry 11 fraction bits, so the nibble's step is multiplied by 2048 to match.
    // With the pair 2048, 0, yn1 = 100, nibble 3 and scale 4 the sum is 98304 + 204800; adding
    // 1024 and shifting gives 148.
    s32 acc = nib * (1 << (ps & 15)) * 2048 + s32(coefs[2 * pred]) * yn1 + s32(coefs[2 * pred + 1]) * yn2;
    return Saturate((acc + 1024) >> 11);
}

// One attempt at a frame. out holds the decoded samples, padding included, since the next frame's
// history comes from there.
struct Trial {
    u8 ps;
    u8 nibbles[kFrameSamples];
    s16 out[kFrameSamples];
    f64 error;
};

void TryFrame(const s16* x, u32 count, const s16* coefs, u8 pred, u8 scale, s16 yn1, s16 yn2, Trial* t) {
    t->ps = u8((pred << 4) | scale);
    t->error = 0.0;
    for (u32 i = 0; i < kFrameSamples; i++) {
        // Samples past the end aim at silence. They are still coded, to fill the frame, but do not
        // count in the error.
        s32 target = i < count ? x[i] : 0;
        s32 p = (s32(coefs[2 * pred]) * yn1 + s32(coefs[2 * pred + 1]) * yn2 + 1024) >> 11;
        f64 q = f64(target - p) / f64(1 << scale);
        s32 nib = s32(std::lround(q));
        nib = std::clamp(nib, -8, 7);
        // The nearer of the two neighbours as decoded.
        s16 best = DecodeNibble(nib, t->ps, coefs, yn1, yn2);
        // q comes from an already rounded prediction and ignores saturation, so a neighbouring
        // code can decode nearer. A tie keeps the rounded one.
        for (s32 alt : {nib - 1, nib + 1}) {
            if (alt < -8 || alt > 7) continue;
            s16 d = DecodeNibble(alt, t->ps, coefs, yn1, yn2);
            if (std::abs(d - target) < std::abs(best - target)) {
                best = d;
                nib = alt;
            }
        }
        // Four-bit two's complement: -3 is stored as 13, and the decoder takes 16 off again.
        t->nibbles[i] = u8(nib & 15);
        t->out[i] = best;
        if (i < count) t->error += f64(best - target) * f64(best - target);
        // The history follows the decoded value, not the input, as it will in the decoder.
        yn2 = yn1;
        yn1 = best;
    }
}

// Second-order least-squares fit of x[i] from x[i-1], x[i-2] over one frame.
bool FitFrame(const s16* x, u32 count, s16 h1, s16 h2, f64* a, f64* b) {
    f64 r11 = 0, r12 = 0, r22 = 0, r01 = 0, r02 = 0;
    f64 p1 = h1, p2 = h2;
    for (u32 i = 0; i < count; i++) {
        f64 v = x[i];
        r11 += p1 * p1;
        r12 += p1 * p2;
        r22 += p2 * p2;
        r01 += v * p1;
        r02 += v * p2;
        p2 = p1;
        p1 = v;
    }
    // The sums form a 2 by 2 system of normal equations, solved below by Cramer's rule.
    f64 det = r11 * r22 - r12 * r12;
    // Silence, or a history whose two columns are proportional, has no unique solution; the caller
    // leaves such a frame out.
    if (std::fabs(det) < 1e-3 || r11 < 1.0) return false;
    *a = (r01 * r22 - r02 * r12) / det;
    *b = (r02 * r11 - r01 * r12) / det;
    return std::isfinite(*a) && std::isfinite(*b);
}

// Gives 11 fraction bits: 1.5 becomes 3072, and 16.0 is held at 32767.
s16 ToCoef(f64 v) {
    return s16(std::clamp(std::lround(v * 2048.0), -32768L, 32767L));
}

void ChooseCoefs(const s16* pcm, u32 n, s16* coefs) {
    static const s16 kFixed[8] = {0, 0, 2048, 0, 4096, -2048, 3584, -1536};
    std::memcpy(coefs, kFixed, sizeof kFixed);
    std::vector<std::pair<f64, f64>> fits;
    for (u32 f = 0; f * kFrameSamples < n; f++) {
        u32 start = f * kFrameSamples;
        u32 count = std::min(kFrameSamples, n - start);
        // History here is the original PCM, zero before the first sample, because no frame has
        // been encoded yet.
        s16 h1 = start >= 1 ? pcm[start - 1] : 0;
        s16 h2 = start >= 2 ? pcm[start - 2] : 0;
        f64 a, b;
        if (FitFrame(pcm + start, count, h1, h2, &a, &b))
            fits.push_back({std::clamp(a, -15.9, 15.9), std::clamp(b, -15.9, 15.9)});
    }
    // Four groups: seeds spread over the fits sorted by the first coefficient,
    // then a few rounds of moving each seed to its group's mean.
    f64 centres[4][2] = {{1.0, 0.0}, {1.9, -0.95}, {1.5, -0.6}, {0.5, 0.0}};
    if (!fits.empty()) {
        std::vector<std::pair<f64, f64>> sorted = fits;
        std::sort(sorted.begin(), sorted.end());
        for (u32 k = 0; k < 4; k++) {
            // Takes the middle of each quarter: with 9 fits the indices are 1, 3, 5 and 7. Fewer
            // than four fits repeat some seeds.
            const auto& s = sorted[(sorted.size() - 1) * (2 * k + 1) / 8];
            centres[k][0] = s.first;
            centres[k][1] = s.second;
        }
        for (s32 round = 0; round < 8; round++) {
            f64 sum[4][3] = {};
            for (const auto& f : fits) {
                u32 best = 0;
                f64 bestD = 1e300;
                for (u32 k = 0; k < 4; k++) {
                    f64 d = (f.first - centres[k][0]) * (f.first - centres[k][0]) +
                            (f.second - centres[k][1]) * (f.second - centres[k][1]);
                    if (d < bestD) bestD = d, best = k;
                }
                sum[best][0] += f.first;
                sum[best][1] += f.second;
                sum[best][2] += 1.0;
            }
            // A group that drew no fits keeps its centre, which also avoids dividing by zero.
            for (u32 k = 0; k < 4; k++)
                if (sum[k][2] > 0)
                    centres[k][0] = sum[k][0] / sum[k][2], centres[k][1] = sum[k][1] / sum[k][2];
        }
    }
    // Predictors 0 to 3 stay fixed; the fitted pairs become 4 to 7.
    for (u32 k = 0; k < 4; k++) {
        coefs[8 + 2 * k] = ToCoef(centres[k][0]);
        coefs[9 + 2 * k] = ToCoef(centres[k][1]);
    }
}

} // namespace

void SndAdpcmEncode(const s16* pcm, u32 n, s32 loopStart, SndAdpcmChannel* out) {
    ChooseCoefs(pcm, n, out->coefs);
    u32 frames = (n + kFrameSamples - 1) / kFrameSamples;
    out->frames.assign(frames * 8, 0);
    out->initialPs = 0;
    out->loopPs = 0;
    out->loopYn1 = out->loopYn2 = 0;
    s16 yn1 = 0, yn2 = 0;
    for (u32 f = 0; f < frames; f++) {
        u32 start = f * kFrameSamples;
        u32 count = std::min(kFrameSamples, n - start);
        Trial best = {}, t;
        // A negative error marks that nothing has been tried yet. The strict comparison lets the
        // lowest predictor and scale win a tie.
        best.error = -1.0;
        for (u8 pred = 0; pred < 8; pred++) {
            for (u8 scale = 0; scale <= 12; scale++) {
                TryFrame(pcm + start, count, out->coefs, pred, scale, yn1, yn2, &t);
                if (best.error < 0.0 || t.error < best.error) best = t;
            }
        }
        u8* frame = &out->frames[f * 8];
        frame[0] = best.ps;
        for (u32 i = 0; i < kFrameSamples; i++)
            frame[1 + i / 2] |= u8(best.nibbles[i] << ((i & 1) ? 0 : 4));
        if (f == 0) out->initialPs = best.ps;
        if (loopStart >= 0 && u32(loopStart) >= start && u32(loopStart) < start + kFrameSamples) {
            // The state the decoder has on reaching the loop start.
            u32 i = u32(loopStart) - start;
            // For a loop start of 30, frame 2 begins at 28 and i is 2, so the history is out[1]
            // and out[0]. With i of 0 or 1 it reaches back into the previous frame.
            out->loopPs = best.ps;
            out->loopYn1 = i >= 1 ? best.out[i - 1] : yn1;
            out->loopYn2 = i >= 2 ? best.out[i - 2] : (i == 1 ? yn1 : yn2);
        }
        yn2 = best.out[kFrameSamples - 2];
        yn1 = best.out[kFrameSamples - 1];
    }
}

// Starts from zero history like the encoder; ch.frames must hold a frame for every 14 samples
// begun.
void SndAdpcmDecode(const SndAdpcmChannel& ch, u32 n, s16* out) {
    s16 yn1 = 0, yn2 = 0;
    for (u32 i = 0; i < n; i++) {
        const u8* frame = &ch.frames[(i / kFrameSamples) * 8];
        u32 k = i % kFrameSamples;
        s32 nib = (frame[1 + k / 2] >> ((k & 1) ? 0 : 4)) & 15;
        if (nib >= 8) nib -= 16;
        s16 s = DecodeNibble(nib, frame[0], ch.coefs, yn1, yn2);
        out[i] = s;
        yn2 = yn1;
        yn1 = s;
    }
}
