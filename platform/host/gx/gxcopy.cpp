// Host graphics processor, copy half: the display copy from the embedded
// frame buffer into an external frame buffer (vertical filter, 4:2:2
// Y'CbCr), the clear that goes with it, and the host's buffer peeks.
//
// The vertical filter's seven taps weight rows: taps 0-1 the row above,
// 2-4 the row itself, 5-6 the row below (rows clamp at the source edges);
// the sum is divided by 64 with rounding.
#include "gxint.h"
#include "texel.h"
#include "yuvtables.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace gxhost;

namespace {

// The depth rectangle the last clear filled and its value, kept while no
// draw or poke has written depth since: a clear of the same value inside it
// has no depth left to do.
struct {
    bool valid = false;
    u32 left, top, x1, y1, z;
} s_DepthClean;

bool s_YuvRows = true; // GXHostSetYuvRows

// Colour rows cleared under a write mask: eight pixels a time.
[[gnu::target("avx2")]] void ClearColorAvx2(u32* row, u32 n, u32 color, u32 mask) {
    u32 x = 0;
    if (mask == 0xFFFFFFFFu) {
        const __m256i put = _mm256_set1_epi32(s32(color));
        for (; x + 8 <= n; x += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), put);
    } else {
        const __m256i keep = _mm256_set1_epi32(s32(~mask)), put = _mm256_set1_epi32(s32(color & mask));
        for (; x + 8 <= n; x += 8) {
            __m256i* p = reinterpret_cast<__m256i*>(row + x);
            _mm256_storeu_si256(p, _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(p), keep), put));
        }
    }
    for (; x < n; x++)
        row[x] = (color & mask) | (row[x] & ~mask);
}

void ClearColorSse2(u32* row, u32 n, u32 color, u32 mask) {
    u32 x = 0;
    const __m128i keep = _mm_set1_epi32(s32(~mask)), put = _mm_set1_epi32(s32(color & mask));
    for (; x + 4 <= n; x += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(row + x);
        _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), keep), put));
    }
    for (; x < n; x++)
        row[x] = (color & mask) | (row[x] & ~mask);
}

[[gnu::target("avx2")]] void FillAvx2(u32* row, u32 n, u32 v) {
    const __m256i put = _mm256_set1_epi32(s32(v));
    u32 x = 0;
    for (; x + 8 <= n; x += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), put);
    for (; x < n; x++)
        row[x] = v;
}

void ClearRect(u32 left, u32 top, u32 wd, u32 ht) {
    const GXHostState& s = g_State;
    u32 x1 = std::min<u32>(left + wd, GX_EFB_MAX_WIDTH), y1 = std::min<u32>(top + ht, GX_EFB_MAX_HEIGHT);
    const GXColor& cc = s.copyClearColor;
    u32 color = EfbStoreColor(PackColor(cc.r, cc.g, cc.b, cc.a), s.pixelFmt);
    bool hasAlpha = s.pixelFmt == GX_PF_RGBA6_Z24;
    u32 mask = (s.colorUpdate ? 0x00FFFFFFu : 0u) | (s.alphaUpdate && hasAlpha ? 0xFF000000u : 0u);
    u32 z = EfbClearDepth(s.pixelFmt);
    if (left >= x1 || top >= y1) return;
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const u32 n = x1 - left;
    if (mask != 0)
        for (u32 y = top; y < y1; y++) {
            u32* c = g_Efb->color + y * kEfbStride + left;
            if (avx2)
                ClearColorAvx2(c, n, color, mask);
            else if (mask == 0xFFFFFFFFu)
                std::fill(c, c + n, color);
            else
                ClearColorSse2(c, n, color, mask);
        }
    if (!s.zUpdate) return;
    const auto& d = s_DepthClean;
    if (d.valid && d.z == z && d.left <= left && d.top <= top && d.x1 >= x1 && d.y1 >= y1) return;
    for (u32 y = top; y < y1; y++) {
        u32* p = g_Efb->depth + y * kEfbStride + left;
        if (avx2)
            FillAvx2(p, n, z);
        else
            std::fill(p, p + n, z);
    }
    s_DepthClean = {true, left, top, x1, y1, z};
}

// Sixteen channels' weighted sum of three rows, rounded, over 64.
[[gnu::target("avx2")]] inline __m256i Filter16(__m256i a, __m256i m, __m256i b, __m256i wa, __m256i wc,
                                                __m256i wb) {
    const __m256i v = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, wa), _mm256_mullo_epi16(m, wc)),
                                       _mm256_add_epi16(_mm256_mullo_epi16(b, wb), _mm256_set1_epi16(32)));
    return _mm256_srli_epi16(v, 6);
}

// FilteredRow()'s weighted sums eight pixels at a time (every sum within 16
// bits): the pixels done.
[[gnu::target("avx2")]] u32 FilterRowsAvx2(const u32* ca, const u32* c, const u32* cb, u32 n, u32 wa, u32 wc,
                                           u32 wb, u32* out) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i WA = _mm256_set1_epi16(s16(wa)), WC = _mm256_set1_epi16(s16(wc)),
                  WB = _mm256_set1_epi16(s16(wb));
    const __m256i alpha = _mm256_set1_epi32(s32(0xFF000000u));
    u32 x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i A = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ca + x));
        const __m256i M = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + x));
        const __m256i B = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb + x));
        const __m256i lo = Filter16(_mm256_unpacklo_epi8(A, zero), _mm256_unpacklo_epi8(M, zero),
                                    _mm256_unpacklo_epi8(B, zero), WA, WC, WB);
        const __m256i hi = Filter16(_mm256_unpackhi_epi8(A, zero), _mm256_unpackhi_epi8(M, zero),
                                    _mm256_unpackhi_epi8(B, zero), WA, WC, WB);
        const __m256i v = _mm256_packus_epi16(lo, hi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_or_si256(_mm256_andnot_si256(alpha, v), _mm256_and_si256(alpha, M)));
    }
    return x;
}

// Source row `row` (pixels left .. left + n - 1) after the vertical filter,
// into out; the row itself when the filter is off.
const u32* FilteredRow(u32 left, u32 n, u32 row, u32 top, u32 bottom, std::vector<u32>& out) {
    const GXHostState& s = g_State;
    const u32* c = g_Efb->color + row * kEfbStride + left;
    if (!s.copyVf) return c;
    u32 above = row > top ? row - 1 : row, below = row + 1 < bottom ? row + 1 : row;
    const u32* ca = g_Efb->color + above * kEfbStride + left;
    const u32* cb = g_Efb->color + below * kEfbStride + left;
    u32 wa = s.vfilter[0] + s.vfilter[1], wc = s.vfilter[2] + s.vfilter[3] + s.vfilter[4],
        wb = s.vfilter[5] + s.vfilter[6];
    out.resize(n);
    u32 x = 0;
    // Eight or four pixels at a time while every weighted sum fits 16 bits;
    // the saturating pack clamps to 255 as the loop below does.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (wa + wc + wb <= 256 && avx2) x = FilterRowsAvx2(ca, c, cb, n, wa, wc, wb, out.data());
    if (wa + wc + wb <= 256) {
        const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(32);
        const __m128i WA = _mm_set1_epi16(s16(wa)), WC = _mm_set1_epi16(s16(wc)),
                      WB = _mm_set1_epi16(s16(wb));
        const __m128i alpha = _mm_set1_epi32(s32(0xFF000000u));
        auto half = [&](__m128i a, __m128i m, __m128i b) {
            __m128i v = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, WA), _mm_mullo_epi16(m, WC)),
                                      _mm_add_epi16(_mm_mullo_epi16(b, WB), round));
            return _mm_srli_epi16(v, 6);
        };
        for (; x + 4 <= n; x += 4) {
            const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ca + x));
            const __m128i M = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x));
            const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x));
            const __m128i lo =
                half(_mm_unpacklo_epi8(A, zero), _mm_unpacklo_epi8(M, zero), _mm_unpacklo_epi8(B, zero));
            const __m128i hi =
                half(_mm_unpackhi_epi8(A, zero), _mm_unpackhi_epi8(M, zero), _mm_unpackhi_epi8(B, zero));
            const __m128i v = _mm_packus_epi16(lo, hi);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + x),
                             _mm_or_si128(_mm_andnot_si128(alpha, v), _mm_and_si128(alpha, M)));
        }
    }
    for (; x < n; x++) {
        u32 v = c[x] & 0xFF000000u;
        for (u32 i = 0; i < 3; i++) {
            u32 sh = 8 * i;
            u32 f = (((ca[x] >> sh) & 0xFF) * wa + ((c[x] >> sh) & 0xFF) * wc + ((cb[x] >> sh) & 0xFF) * wb +
                     32) >>
                    6;
            v |= std::min<u32>(f, 255) << sh;
        }
        out[x] = v;
    }
    return out.data();
}

// Pixels x .. x + 1 of src as Y0 Cb Y1 Cr: the chroma of the pair averaged.
inline void YuvPair(const u32* src, u32 x, u8* o) {
    u32 c0 = src[x], c1 = src[x + 1];
    s32 r0 = c0 & 0xFF, g0 = (c0 >> 8) & 0xFF, b0 = (c0 >> 16) & 0xFF;
    s32 r1 = c1 & 0xFF, g1 = (c1 >> 8) & 0xFF, b1 = (c1 >> 16) & 0xFF;
    s32 cb = (RgbToCb(r0, g0, b0) + RgbToCb(r1, g1, b1) + 1) >> 1;
    s32 cr = (RgbToCr(r0, g0, b0) + RgbToCr(r1, g1, b1) + 1) >> 1;
    o[0] = RgbToY(r0, g0, b0);
    o[1] = YuvClamp(cb);
    o[2] = RgbToY(r1, g1, b1);
    o[3] = YuvClamp(cr);
}

// The weighted sum of four pixels' channels by k (16-bit r, g, b, a weights
// twice): one 32-bit sum a pixel, in order.
inline __m128i Dot4(__m128i px, __m128i k) {
    const __m128i zero = _mm_setzero_si128();
    auto two = [&](__m128i p) { // lanes 0 and 2
        const __m128i m = _mm_madd_epi16(p, k);
        return _mm_castsi128_ps(_mm_add_epi32(m, _mm_srli_epi64(m, 32)));
    };
    return _mm_castps_si128(_mm_shuffle_ps(two(_mm_unpacklo_epi8(px, zero)), two(_mm_unpackhi_epi8(px, zero)),
                                           _MM_SHUFFLE(2, 0, 2, 0)));
}

// Two pixels' channel pairs summed by weights k (madd), one sum a pixel in
// lanes 0 and 2 of each half.
[[gnu::target("avx2")]] inline __m256 Dot2x2(__m256i p, __m256i k) {
    const __m256i m = _mm256_madd_epi16(p, k);
    return _mm256_castsi256_ps(_mm256_add_epi32(m, _mm256_srli_epi64(m, 32)));
}

// Dot4() on two groups of four pixels, one a 128-bit half.
[[gnu::target("avx2")]] inline __m256i Dot8(__m256i px, __m256i k) {
    const __m256i zero = _mm256_setzero_si256();
    return _mm256_castps_si256(_mm256_shuffle_ps(Dot2x2(_mm256_unpacklo_epi8(px, zero), k),
                                                 Dot2x2(_mm256_unpackhi_epi8(px, zero), k),
                                                 _MM_SHUFFLE(2, 0, 2, 0)));
}

// Lanes 0 and 2 (evens) or 1 and 3 of each half of a, then of b.
[[gnu::target("avx2")]] inline __m256i Evens8(__m256i a, __m256i b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}
[[gnu::target("avx2")]] inline __m256i Odds8(__m256i a, __m256i b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
}

// (dot + 128) >> 8 plus an offset.
[[gnu::target("avx2")]] inline __m256i Scaled8(__m256i p, __m256i k, __m256i add) {
    return _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(Dot8(p, k), _mm256_set1_epi32(128)), 8), add);
}

// The two pixels' chroma averaged, rounded.
[[gnu::target("avx2")]] inline __m256i Average8(__m256i c0, __m256i c1) {
    return _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(Evens8(c0, c1), Odds8(c0, c1)), _mm256_set1_epi32(1)), 1);
}

// YuvRow() sixteen pixels at a time: the pixels done.
[[gnu::target("avx2")]] u32 YuvRowAvx2(const u32* src, u32 n, u8* o) {
    const __m256i kY = _mm256_set_epi16(0, 25, 129, 66, 0, 25, 129, 66, 0, 25, 129, 66, 0, 25, 129, 66),
                  kCb = _mm256_set_epi16(0, 112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0, 112, -74,
                                         -38),
                  kCr = _mm256_set_epi16(0, -18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0, -18, -94,
                                         112);
    const __m256i r128 = _mm256_set1_epi32(128), y16 = _mm256_set1_epi32(16);
    u32 x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
        const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x + 8));
        const __m256i y0 = Scaled8(p0, kY, y16), y1 = Scaled8(p1, kY, y16);
        const __m256i cb = Average8(Scaled8(p0, kCb, r128), Scaled8(p1, kCb, r128));
        const __m256i cr = Average8(Scaled8(p0, kCr, r128), Scaled8(p1, kCr, r128));
        const __m256i out =
            _mm256_or_si256(_mm256_or_si256(Evens8(y0, y1), _mm256_slli_epi32(cb, 8)),
                            _mm256_or_si256(_mm256_slli_epi32(Odds8(y0, y1), 16), _mm256_slli_epi32(cr, 24)));
        // The halves' shuffles leave the pairs' 64-bit quarters in the
        // order 0, 2, 1, 3: put back.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 2 * x),
                            _mm256_permute4x64_epi64(out, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    return x;
}

// A row of n pixels (n even) as 4:2:2 Y'CbCr: YuvPair() sixteen or eight
// pixels at a time, the same integers (every value stays within 0..255, so
// the clamps have nothing to do).
void YuvRow(const u32* src, u32 n, u8* o) {
    const __m128i kY = _mm_set_epi16(0, 25, 129, 66, 0, 25, 129, 66),
                  kCb = _mm_set_epi16(0, 112, -74, -38, 0, 112, -74, -38),
                  kCr = _mm_set_epi16(0, -18, -94, 112, 0, -18, -94, 112);
    const __m128i r128 = _mm_set1_epi32(128), one = _mm_set1_epi32(1), y16 = _mm_set1_epi32(16);
    auto evens = [](__m128i a, __m128i b) {
        return _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    };
    auto odds = [](__m128i a, __m128i b) {
        return _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
    };
    static const bool avx2 = __builtin_cpu_supports("avx2");
    u32 x = avx2 ? YuvRowAvx2(src, n, o) : 0;
    for (; x + 8 <= n; x += 8) {
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 4));
        auto y = [&](__m128i p) {
            return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(Dot4(p, kY), r128), 8), y16);
        };
        auto c = [&](__m128i p, __m128i k) {
            return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(Dot4(p, k), r128), 8), r128);
        };
        const __m128i y0 = y(p0), y1 = y(p1);
        const __m128i cb0 = c(p0, kCb), cb1 = c(p1, kCb), cr0 = c(p0, kCr), cr1 = c(p1, kCr);
        const __m128i cb =
            _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(evens(cb0, cb1), odds(cb0, cb1)), one), 1);
        const __m128i cr =
            _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(evens(cr0, cr1), odds(cr0, cr1)), one), 1);
        const __m128i out =
            _mm_or_si128(_mm_or_si128(evens(y0, y1), _mm_slli_epi32(cb, 8)),
                         _mm_or_si128(_mm_slli_epi32(odds(y0, y1), 16), _mm_slli_epi32(cr, 24)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * x), out);
    }
    for (; x < n; x += 2)
        YuvPair(src, x, o + 2 * x);
}

} // namespace

void GXCopyDisp(void* dest, GXBool clear) {
    if (!g_DrawPixels) return FifoAdvance(16);
    if (__builtin_expect(g_Capture != nullptr, 0)) CaptureCopy(true, dest, clear);
    const GXHostState& s = g_State;
    u32 left = s.dispCopySrc[0], top = s.dispCopySrc[1];
    u32 wd = std::min<u32>(s.dispCopySrc[2], GX_EFB_MAX_WIDTH - std::min<u32>(left, GX_EFB_MAX_WIDTH));
    u32 ht = std::min<u32>(s.dispCopySrc[3], GX_EFB_MAX_HEIGHT - std::min<u32>(top, GX_EFB_MAX_HEIGHT));
    u32 dstW = s.dispCopyDst[0], dstH = s.dispCopyDst[1];
    f32 scale = s.dispCopyYScale > 0.0f ? s.dispCopyYScale : 1.0f;
    u32 lines = std::min<u32>(dstH, u32(f32(ht) * scale));
    u32 cols = std::min<u32>(wd, dstW) & ~1u;
    u8* out = static_cast<u8*>(dest);
    if (out && cols > 0 && lines > 0) {
        thread_local std::vector<u32> line;
        for (u32 r = 0; r < lines; r++) {
            u32 row = top + std::min<u32>(ht - 1, u32(f32(r) / scale));
            u8* o = out + r * dstW * 2;
            const u32* src = FilteredRow(left, cols, row, top, top + ht, line);
            if (s_YuvRows)
                YuvRow(src, cols, o);
            else
                for (u32 x = 0; x < cols; x += 2)
                    YuvPair(src, x, o + 2 * x);
        }
    }
    FifoAdvance(16);
    if (clear) ClearRect(left, top, wd, ht);
}

namespace {

// What a texel of the copy's format reads back as: the colour quantised the
// way the encoder stores it and expanded the way the sampler decodes it.
inline u32 Expand5(u32 v) {
    return v << 3 | v >> 2;
}
inline u32 Quant(u32 v, u32 max) {
    return (v * max + 127) / 255;
}
// An RGB565 texel's channels as read back: 5 and 6 bits stored, expanded.
struct Table565 {
    u8 five[256], six[256];
    Table565() {
        for (u32 v = 0; v < 256; v++) {
            const u32 g = Quant(v, 63);
            five[v] = u8(Expand5(Quant(v, 31))), six[v] = u8(g << 2 | g >> 4);
        }
    }
};

// Four pixels' intensity, (77 r + 150 g + 29 b + 128) >> 8, in all four
// channels: TexelIntensity's integers.
inline __m128i Intensity4(__m128i px) {
    const __m128i v = _mm_srli_epi32(
        _mm_add_epi32(Dot4(px, _mm_set_epi16(0, 29, 150, 77, 0, 29, 150, 77)), _mm_set1_epi32(128)), 8);
    const __m128i two = _mm_or_si128(v, _mm_slli_epi32(v, 8));
    return _mm_or_si128(two, _mm_slli_epi32(two, 16));
}

// Four pixels as an RGB565 texel reads back: per channel q = (v m + 127) /
// 255 (m 31 or 63; the division as ((x + 1) 257) >> 16, exact over this
// range), expanded as q << 3 | q >> 2 or q << 2 | q >> 4; alpha opaque.
inline __m128i Read565x4(__m128i px) {
    const __m128i zero = _mm_setzero_si128(), m = _mm_set_epi16(0, 31, 63, 31, 0, 31, 63, 31);
    const __m128i k128 = _mm_set1_epi16(128), k257 = _mm_set1_epi16(257);
    const __m128i up = _mm_set_epi16(0, 8, 4, 8, 0, 8, 4, 8),
                  down = _mm_set_epi16(0, 1 << 14, 1 << 12, 1 << 14, 0, 1 << 14, 1 << 12, 1 << 14);
    auto half = [&](__m128i c) {
        const __m128i q = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(c, m), k128), k257);
        return _mm_or_si128(_mm_mullo_epi16(q, up), _mm_mulhi_epu16(q, down));
    };
    const __m128i v = _mm_packus_epi16(half(_mm_unpacklo_epi8(px, zero)), half(_mm_unpackhi_epi8(px, zero)));
    return _mm_or_si128(v, _mm_set1_epi32(s32(0xFF000000u)));
}

// n source pixels as the copy's format reads them back (I8, RGB565, RGBA8).
void AsFormat(u32 fmt, const u32* in, u32 n, u32* out) {
    if (fmt == GX_TF_RGBA8) {
        if (in != out) std::copy_n(in, n, out);
    } else if (fmt == GX_TF_I8) {
        u32 i = 0;
        for (; i + 4 <= n; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                             Intensity4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
        for (; i < n; i++)
            out[i] = TexelIntensity(in[i]) * 0x01010101u;
    } else {
        static const Table565 t;
        u32 i = 0;
        for (; i + 4 <= n; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                             Read565x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
        for (; i < n; i++) {
            const u32 c = in[i];
            out[i] = u32(t.five[c & 0xFF]) | u32(t.six[(c >> 8) & 0xFF]) << 8 |
                     u32(t.five[(c >> 16) & 0xFF]) << 16 | 0xFF000000u;
        }
    }
}

// EncodeRow()'s whole tile rows, each tile row's texels moved as one: the
// pixels done.
[[gnu::target("avx2")]] u32 EncodeTilesAvx2(u32 fmt, const u32* px, u32 w, u8* row) {
    u32 x = 0;
    if (fmt == GX_TF_I8) {
        // Eight texels' low bytes.
        const __m128i low = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        for (; x + 8 <= w; x += 8) {
            const __m128i a =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x)), low);
            const __m128i b =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x + 4)), low);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row + (x >> 3) * 32), _mm_unpacklo_epi32(a, b));
        }
    } else if (fmt == GX_TF_RGB565) {
        // r g b to the 16-bit value, then its two bytes high first.
        const __m128i be = _mm_setr_epi8(1, 0, 5, 4, 9, 8, 13, 12, -1, -1, -1, -1, -1, -1, -1, -1);
        for (; x + 4 <= w; x += 4) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x));
            const __m128i v =
                _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(c, _mm_set1_epi32(0xF8)), 8),
                                          _mm_and_si128(_mm_srli_epi32(c, 5), _mm_set1_epi32(0x7E0))),
                             _mm_and_si128(_mm_srli_epi32(c, 19), _mm_set1_epi32(0x1F)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row + (x >> 2) * 32), _mm_shuffle_epi8(v, be));
        }
    } else {
        // Alpha-red pairs in the low half, green-blue pairs in the high.
        const __m128i pairs = _mm_setr_epi8(3, 0, 7, 4, 11, 8, 15, 12, 1, 2, 5, 6, 9, 10, 13, 14);
        for (; x + 4 <= w; x += 4) {
            const __m128i v =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + x)), pairs);
            u8* o = row + (x >> 2) * 64;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), v);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 32), _mm_unpackhi_epi64(v, v));
        }
    }
    return x;
}

// Row y (w pixels, each its decoded value) written into the format's tiles:
// I8 8 x 4 texels a 32-byte tile, RGB565 4 x 4 (big-endian), RGBA8 4 x 4 a
// 64-byte tile (alpha-red pairs, then green-blue pairs).
void EncodeRow(u32 fmt, const u32* px, u32 w, u32 y, u8* image) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (fmt == GX_TF_I8) {
        const u32 tpr = (w + 7) / 8;
        u8* row = image + size_t(y / 4) * tpr * 32 + (y & 3) * 8;
        for (u32 x = avx2 ? EncodeTilesAvx2(fmt, px, w, row) : 0; x < w; x++)
            row[(x >> 3) * 32 + (x & 7)] = u8(px[x]);
        return;
    }
    const u32 tpr = (w + 3) / 4;
    if (fmt == GX_TF_RGB565) {
        u8* row = image + size_t(y / 4) * tpr * 32 + (y & 3) * 8;
        for (u32 x = avx2 ? EncodeTilesAvx2(fmt, px, w, row) : 0; x < w; x++) {
            const u32 c = px[x];
            const u32 v = ((c & 0xF8) << 8) | ((c >> 5) & 0x7E0) | ((c >> 19) & 0x1F);
            u8* o = row + (x >> 2) * 32 + (x & 3) * 2;
            o[0] = u8(v >> 8), o[1] = u8(v);
        }
        return;
    }
    u8* row = image + size_t(y / 4) * tpr * 64 + (y & 3) * 8;
    for (u32 x = avx2 ? EncodeTilesAvx2(fmt, px, w, row) : 0; x < w; x++) {
        const u32 c = px[x];
        u8* o = row + (x >> 2) * 64 + (x & 3) * 2;
        o[0] = u8(c >> 24), o[1] = u8(c);
        o[32] = u8(c >> 8), o[33] = u8(c >> 16);
    }
}

// BoxRow() four pixels at a time: the pixels done.
[[gnu::target("avx2")]] u32 BoxRowAvx2(const u32* a, const u32* b, u32 n, u32* out) {
    const __m256i zero = _mm256_setzero_si256(), two = _mm256_set1_epi16(2);
    u32 x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m256i A = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 2 * x));
        const __m256i B = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2 * x));
        const __m256i al = _mm256_unpacklo_epi8(A, zero), ah = _mm256_unpackhi_epi8(A, zero);
        const __m256i bl = _mm256_unpacklo_epi8(B, zero), bh = _mm256_unpackhi_epi8(B, zero);
        const __m256i left = _mm256_add_epi16(_mm256_unpacklo_epi64(al, ah), _mm256_unpacklo_epi64(bl, bh));
        const __m256i right = _mm256_add_epi16(_mm256_unpackhi_epi64(al, ah), _mm256_unpackhi_epi64(bl, bh));
        const __m256i v = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(left, right), two), 2);
        // Each half packs its two pixels into its low quarter.
        const __m256i p = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(p));
    }
    return x;
}

// The 2 x 2 box of rows a and b (2n pixels each) into n pixels, each
// channel's sum of four rounded: (sum + 2) / 4.
void BoxRow(const u32* a, const u32* b, u32 n, u32* out) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    u32 x = avx2 ? BoxRowAvx2(a, b, n, out) : 0;
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    for (; x + 2 <= n; x += 2) {
        const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * x));
        const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * x));
        const __m128i al = _mm_unpacklo_epi8(A, zero), ah = _mm_unpackhi_epi8(A, zero);
        const __m128i bl = _mm_unpacklo_epi8(B, zero), bh = _mm_unpackhi_epi8(B, zero);
        // Lanes: pixel 2x's channels, then pixel 2x + 2's; and their right neighbours.
        const __m128i left = _mm_add_epi16(_mm_unpacklo_epi64(al, ah), _mm_unpacklo_epi64(bl, bh));
        const __m128i right = _mm_add_epi16(_mm_unpackhi_epi64(al, ah), _mm_unpackhi_epi64(bl, bh));
        const __m128i v = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(left, right), two), 2);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(v, v));
    }
    for (; x < n; x++) {
        const u32 c[4] = {a[2 * x], a[2 * x + 1], b[2 * x], b[2 * x + 1]};
        u32 v = 0;
        for (u32 i = 0; i < 4; i++) {
            u32 sum = 0;
            for (u32 k = 0; k < 4; k++)
                sum += (c[k] >> (8 * i)) & 0xFF;
            v |= ((sum + 2) >> 2) << (8 * i);
        }
        out[x] = v;
    }
}

} // namespace

// The texture copy: the source rectangle (vertically filtered when the copy
// filter says so, then 2 x 2 box averaged, rounded, when the destination
// asks for the reduction) encoded into the destination size; source pixels
// past the rectangle read as the nearest edge pixel so a destination larger
// than its source stays defined. The copies the post passes sample (I8,
// RGB565, RGBA8) also hand their decoded texels to the texture cache, which
// keeps them while the destination's bytes stay as the copy wrote them.
void GXCopyTex(void* dest, GXBool clear) {
    if (!g_DrawPixels) return FifoAdvance(16);
    if (__builtin_expect(g_Capture != nullptr, 0)) CaptureCopy(false, dest, clear);
    const GXHostState& s = g_State;
    u32 left = s.texCopySrc[0], top = s.texCopySrc[1];
    u32 wd = std::min<u32>(s.texCopySrc[2], GX_EFB_MAX_WIDTH - std::min<u32>(left, GX_EFB_MAX_WIDTH));
    u32 ht = std::min<u32>(s.texCopySrc[3], GX_EFB_MAX_HEIGHT - std::min<u32>(top, GX_EFB_MAX_HEIGHT));
    u32 dw = s.texCopyDst[0], dh = s.texCopyDst[1], fmt = s.texCopyFmt;
    bool box = s.texCopyMipmap != 0;
    // A destination larger than the frame buffer is refused: nothing written.
    bool fits = dw <= GX_EFB_MAX_WIDTH && dh <= GX_EFB_MAX_HEIGHT;
    u32 size = fmt <= GX_TF_RGBA8 && fits ? TexelLevelSize(fmt, dw, dh) : 0;
    if (dest && size > 0 && wd > 0 && ht > 0) {
        thread_local std::vector<u32> px, lines[2], filtered[2];
        // Source row y (clamped to the rectangle), vertically filtered when
        // the filter is on, widened to n pixels by its edge pixel.
        const u32 n = box ? 2 * dw : dw;
        auto sourceRow = [&](u32 y, u32 k) -> const u32* {
            y = std::min(y, ht - 1);
            const u32* row = FilteredRow(left, wd, top + y, top, top + ht, filtered[k]);
            if (n <= wd) return row;
            std::vector<u32>& l = lines[k];
            l.resize(n);
            const u32 m = std::min(n, wd);
            std::copy(row, row + m, l.begin());
            std::fill(l.begin() + m, l.end(), row[wd - 1]);
            return l.data();
        };
        // The formats the post passes sample: each row read back as stored,
        // into the texture cache's entry for these bytes.
        const bool readBack = fmt == GX_TF_I8 || fmt == GX_TF_RGB565 || fmt == GX_TF_RGBA8;
        u32* texels = readBack ? CacheCopyTexels(dest, fmt, dw, dh) : nullptr;
        if (!texels) {
            px.resize(size_t(dw) * dh);
            texels = px.data();
        }
        for (u32 y = 0; y < dh; y++) {
            u32* out = texels + size_t(y) * dw;
            if (box)
                BoxRow(sourceRow(2 * y, 0), sourceRow(2 * y + 1, 1), dw, out);
            else if (readBack)
                AsFormat(fmt, sourceRow(y, 0), dw, out);
            else
                std::copy_n(sourceRow(y, 0), dw, out);
            if (box && readBack) AsFormat(fmt, out, dw, out);
        }
        u8* image = static_cast<u8*>(dest);
        if (readBack) {
            // Texels past the size in the last tiles are zero.
            if (dw * dh * (fmt == GX_TF_I8 ? 1u : fmt == GX_TF_RGB565 ? 2u : 4u) != size)
                std::memset(image, 0, size);
            for (u32 y = 0; y < dh; y++)
                EncodeRow(fmt, texels + size_t(y) * dw, dw, y, image);
            CacheStoreCopy();
        } else {
            TexelEncode(fmt, texels, dw, dh, image, size);
        }
    }
    FifoAdvance(16);
    if (clear) ClearRect(left, top, wd, ht);
}

bool GXHostPeekColor(u32 x, u32 y, GXColor* out) {
    if (!g_Efb || x >= GX_EFB_MAX_WIDTH || y >= GX_EFB_MAX_HEIGHT) return false;
    u32 c = g_Efb->color[y * kEfbStride + x];
    *out = {u8(c), u8(c >> 8), u8(c >> 16), u8(c >> 24)};
    return true;
}

bool GXHostPeekZ(u32 x, u32 y, u32* out) {
    if (!g_Efb || x >= GX_EFB_MAX_WIDTH || y >= GX_EFB_MAX_HEIGHT) return false;
    u32 z = g_Efb->depth[y * kEfbStride + x];
    *out = g_State.pixelFmt == GX_PF_RGB565_Z16 ? (z << 8 | z >> 8) : z;
    return true;
}

void GXHostPokeColor(u32 x, u32 y, GXColor c) {
    if (!g_Efb || x >= GX_EFB_MAX_WIDTH || y >= GX_EFB_MAX_HEIGHT) return;
    g_Efb->color[y * kEfbStride + x] = EfbStoreColor(PackColor(c.r, c.g, c.b, c.a), g_State.pixelFmt);
}

void GXHostPokeZ(u32 x, u32 y, u32 z) {
    if (!g_Efb || x >= GX_EFB_MAX_WIDTH || y >= GX_EFB_MAX_HEIGHT) return;
    DepthTouched();
    g_Efb->depth[y * kEfbStride + x] = EfbStoreDepth(z & 0xFFFFFF, g_State.pixelFmt);
}

namespace gxhost {
void DepthTouched() {
    s_DepthClean.valid = false;
}
} // namespace gxhost

void GXHostSetYuvRows(bool on) {
    s_YuvRows = on;
}
