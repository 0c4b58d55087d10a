// Movie frame conversion: table-driven colour for textures, a plain byte
// shuffle for the frame buffer.
#include "YuvConv.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "yuvtables.h"

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// The three table sums of one pixel, before clamping.
struct Chroma {
    s32 r, g, b;
};

inline Chroma ChromaOf(u8 u, u8 v) {
    return {lutcb[u].r + lutcr[v].r, lutcb[u].g + lutcr[v].g, lutcb[u].b + lutcr[v].b};
}

inline void PutBGR(char* d, u8 y, const Chroma& c) {
    s32 l = luty[y].r;
    d[0] = char(YuvClamp(l + c.b));
    d[1] = char(YuvClamp(l + c.g));
    d[2] = char(YuvClamp(l + c.r));
}

} // namespace

void _yuvtoRGBA32_C(u8* y, u8* u, u8* v, char* start, char* end) {
    for (char* d = start; d < end; d += 8, y += 2, u++, v++) {
        Chroma c = ChromaOf(*u, *v);
        PutBGR(d, y[0], c);
        d[3] = char(255);
        PutBGR(d + 4, y[1], c);
        d[7] = char(255);
    }
}

void _yuvtoRGB32_C(u8* y, u8* u, u8* v, char* start, char* end) {
    for (char* d = start; d < end; d += 8, y += 2, u++, v++) {
        Chroma c = ChromaOf(*u, *v);
        PutBGR(d, y[0], c);
        PutBGR(d + 4, y[1], c);
    }
}

// An alpha movie's brightness becomes texture alpha: the pixel's red.
void _yuvtoA32_C(u8* y, u8* u, u8* v, char* start, char* end) {
    for (char* d = start; d < end; d += 8, y += 2, u++, v++) {
        s32 cr = lutcb[*u].r + lutcr[*v].r;
        d[3] = char(YuvClamp(luty[y[0]].r + cr));
        d[7] = char(YuvClamp(luty[y[1]].r + cr));
    }
}

// ---------------------------------------------------------------- AVX2 rows
// 32 pixels of two rows a step, the rows sharing their chroma. The tables'
// values are computed, not looked up, each exactly for all 256 entries (the
// tests compare every chroma pair with the tables): a sample x enters as the
// 16-bit word x * 256 (luma: y * 256 + 191), and each table is
// floor((+-mulhi_unsigned(word, m) + b) / 2^shift). Luma is
// mulhi(y * 256 + 191, 298) - 19, the -19 carried by one chroma term of each
// channel. The luma is taken in groups of four pixels, 0, 2, 4, 6 in lane 0
// and 1, 3, 5, 7 in lane 1 (the chroma words to match), so that in-lane
// unpacks leave eight consecutive texels in each store.
// The rest of a row goes through the plain loop.
using RowsFn = s32 (*)(u8* const y[2], u8* u, u8* v, char* const d[2], s32 rows, s32 n);
#if defined(__x86_64__)
namespace {

struct Term {
    s16 m, b;
    s32 shift;
};
// With the luma's -19 in: blue's, green's (through Cb) and red's. Both
// green terms subtract their products.
constexpr Term kCbB{8266, -4429, 4}, kCbG{6406, 2018, 6}, kCrG{3330, 1672, 4}, kCrR{26150, -14259, 6};

[[gnu::target("avx2")]] inline __m256i Product(__m256i x, const Term& t) {
    return _mm256_mulhi_epu16(x, _mm256_set1_epi16(t.m));
}
[[gnu::target("avx2")]] inline __m256i Plus(__m256i x, const Term& t) {
    return _mm256_sra_epi16(_mm256_add_epi16(_mm256_set1_epi16(t.b), Product(x, t)),
                            _mm_cvtsi32_si128(t.shift));
}
[[gnu::target("avx2")]] inline __m256i Minus(__m256i x, const Term& t) {
    return _mm256_sra_epi16(_mm256_sub_epi16(_mm256_set1_epi16(t.b), Product(x, t)),
                            _mm_cvtsi32_si128(t.shift));
}

// 16 chroma samples as words x * 256: lane 0 holds samples 0, 1, 4, 5, 8,
// 9, 12, 13, lane 1 the others, matching the luma order.
[[gnu::target("avx2")]] inline __m256i ChromaWords(const u8* c) {
    const __m256i order = _mm256_setr_epi8(-1, 0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, //
                                           -1, 2, -1, 3, -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15);
    return _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c))), order);
}

// A channel's chroma term for pixels 0-15 (lo) and 16-31 (hi), each value
// twice, in the luma order.
struct Pair {
    __m256i lo, hi;
};
[[gnu::target("avx2")]] inline Pair Double(__m256i c) {
    return {_mm256_unpacklo_epi16(c, c), _mm256_unpackhi_epi16(c, c)};
}

// The luma table, less its -19, over the words of y's low (pixels 0-3 and
// 8-11 in lane 0, 4-7 and 12-15 in lane 1) or high bytes of each lane.
[[gnu::target("avx2")]] inline __m256i Luma(__m256i y, bool hi) {
    const __m256i k = _mm256_set1_epi8(char(191));
    return _mm256_mulhi_epu16(hi ? _mm256_unpackhi_epi8(k, y) : _mm256_unpacklo_epi8(k, y),
                              _mm256_set1_epi16(298));
}

// Mode 0: colour and opaque alpha; 1: colour, the texel's alpha kept; 2:
// alpha from red, the texel's colour kept.
template <int Mode> [[gnu::target("avx2")]] inline void Store(char* d, __m256i w) {
    const __m256i alpha = _mm256_set1_epi32(s32(0xFF000000u));
    __m256i* at = reinterpret_cast<__m256i*>(d);
    if constexpr (Mode == 1)
        w = _mm256_or_si256(_mm256_andnot_si256(alpha, w), _mm256_and_si256(alpha, _mm256_loadu_si256(at)));
    if constexpr (Mode == 2)
        w = _mm256_or_si256(_mm256_and_si256(alpha, _mm256_slli_epi32(w, 8)),
                            _mm256_andnot_si256(alpha, _mm256_loadu_si256(at)));
    _mm256_storeu_si256(at, w);
}

// rows (1 or 2) rows of n pixels sharing one chroma row, as far as whole
// steps go; returns the pixels done.
template <int Mode>
[[gnu::target("avx2")]] s32 RowsAvx2(u8* const y[2], u8* u, u8* v, char* const d[2], s32 rows, s32 n) {
    const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i opaque = _mm256_set1_epi8(char(255));
    s32 x = 0;
    for (; x + 32 <= n; x += 32) {
        const __m256i cu = ChromaWords(u + x / 2), cv = ChromaWords(v + x / 2);
        const Pair cb = Double(Plus(cu, kCbB));
        const Pair cg = Double(_mm256_add_epi16(Minus(cu, kCbG), Minus(cv, kCrG)));
        const Pair cr = Double(Plus(cv, kCrR));
        for (s32 r = 0; r < rows; r++) {
            const __m256i yy = _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y[r] + x)), order);
            const __m256i l0 = Luma(yy, false), l1 = Luma(yy, true);
            // Lane 0 holds pixels 0-3, 8-11, 16-19, 24-27; lane 1 the others.
            const __m256i B = _mm256_packus_epi16(_mm256_add_epi16(l0, cb.lo), _mm256_add_epi16(l1, cb.hi));
            const __m256i G = _mm256_packus_epi16(_mm256_add_epi16(l0, cg.lo), _mm256_add_epi16(l1, cg.hi));
            const __m256i R = _mm256_packus_epi16(_mm256_add_epi16(l0, cr.lo), _mm256_add_epi16(l1, cr.hi));
            const __m256i bgLo = _mm256_unpacklo_epi8(B, G), bgHi = _mm256_unpackhi_epi8(B, G);
            const __m256i raLo = _mm256_unpacklo_epi8(R, opaque), raHi = _mm256_unpackhi_epi8(R, opaque);
            char* o = d[r] + 4 * x;
            Store<Mode>(o, _mm256_unpacklo_epi16(bgLo, raLo));
            Store<Mode>(o + 32, _mm256_unpackhi_epi16(bgLo, raLo));
            Store<Mode>(o + 64, _mm256_unpacklo_epi16(bgHi, raHi));
            Store<Mode>(o + 96, _mm256_unpackhi_epi16(bgHi, raHi));
        }
    }
    return x;
}

} // namespace
#endif

s32 YUV_convert_RGBA(void* y, void* u, void* v, s32 ystride, s32 width, s32 height, void* dest,
                     s32 deststride, s32 iType) {
    if (ystride & 1) return 2;
    if (deststride % 8 != 0) return 3;
    uintptr_t addr = reinterpret_cast<uintptr_t>(dest);
    if (addr & 3) return 4;
    char* d = static_cast<char*>(dest);
    s32 n;
    if (addr & 7) {
        // Four past an 8-byte boundary: the first slot is skipped.
        d += 4;
        n = (width - 1) & ~1;
    } else {
        n = width & ~1;
    }
    if (n < 2 || height < 1) return 0;
    void (*row)(u8*, u8*, u8*, char*, char*) = iType == 0   ? _yuvtoRGBA32_C
                                               : iType == 1 ? _yuvtoRGB32_C
                                               : iType == 2 ? _yuvtoA32_C
                                                            : nullptr;
    if (!row) return 0;
    RowsFn wide = nullptr;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) wide = iType == 0 ? RowsAvx2<0> : iType == 1 ? RowsAvx2<1> : RowsAvx2<2>;
#endif
    u8* py = static_cast<u8*>(y);
    u8* pu = static_cast<u8*>(u);
    u8* pv = static_cast<u8*>(v);
    // Two rows at a time: they share a chroma row.
    for (s32 r = 0; r < height; r += 2) {
        const s32 rows = height - r < 2 ? 1 : 2;
        u8* const ys[2] = {py, rows == 2 ? py + ystride : py};
        char* const ds[2] = {d, rows == 2 ? d + deststride : d};
        const s32 x = wide ? wide(ys, pu, pv, ds, rows, n) : 0;
        if (x < n)
            for (s32 k = 0; k < rows; k++)
                row(ys[k] + x, pu + x / 2, pv + x / 2, ds[k] + s64(x) * 4, ds[k] + s64(n) * 4);
        py += s64(ystride) * 2;
        pu += ystride / 2;
        pv += ystride / 2;
        d += s64(deststride) * 2;
    }
    return 0;
}

// The host's frame buffer is ordinary memory: written directly, two pixels
// per 32-bit word in the order Y0, U, Y1, V.
#if defined(__x86_64__)
namespace {
// 32 pairs of a frame-buffer row a step: chroma in groups of four pairs and
// luma in groups of eight pixels put in the order the in-lane unpacks want,
// so each store gets 16 consecutive pixels.
[[gnu::target("avx2")]] s32 FullPairsAvx2(const u8* ly, const u8* lu, const u8* lv, s32 pairs, u8* d) {
    const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    s32 i = 0;
    for (; i + 32 <= pairs; i += 32) {
        const __m256i u =
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lu + i)), order);
        const __m256i v =
            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lv + i)), order);
        // Pairs 0-3, 8-11 | 4-7, 12-15, and 16-19, 24-27 | 20-23, 28-31.
        const __m256i uvA = _mm256_unpacklo_epi8(u, v), uvB = _mm256_unpackhi_epi8(u, v);
        // Pixels 0-7, 16-23 | 8-15, 24-31 of each half.
        const __m256i yA =
            _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ly + 2 * i)), 0xD8);
        const __m256i yB = _mm256_permute4x64_epi64(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ly + 2 * i + 32)), 0xD8);
        __m256i* o = reinterpret_cast<__m256i*>(d + 4 * i);
        _mm256_storeu_si256(o, _mm256_unpacklo_epi8(yA, uvA));
        _mm256_storeu_si256(o + 1, _mm256_unpackhi_epi8(yA, uvA));
        _mm256_storeu_si256(o + 2, _mm256_unpacklo_epi8(yB, uvB));
        _mm256_storeu_si256(o + 3, _mm256_unpackhi_epi8(yB, uvB));
    }
    return i;
}
} // namespace
#endif

s32 YUV_convertFull(u8** buffer, s32 x, s32 y, s32 stride, s32 videowidth, s32 videoheight, void* fb) {
    if (videoheight < 1) return 0;
    const u8* yp = buffer[0];
    const u8* up = buffer[1];
    const u8* vp = buffer[2];
    s32 pairs = videowidth / 2;
    for (s32 r = 0; r < videoheight; r++) {
        u8* d = static_cast<u8*>(fb) + (s64(y + r) * stride + x) * 2;
        const u8* ly = yp + s64(r) * videowidth;
        const u8* lu = up + s64(r / 2) * pairs;
        const u8* lv = vp + s64(r / 2) * pairs;
        // Words assembled so their bytes land in memory as Y0, U, Y1, V;
        // two pairs a step on a little-endian host.
        s32 i = 0;
#if defined(__x86_64__)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2) i = FullPairsAvx2(ly, lu, lv, pairs, d);
#endif
#if defined(__SSE2__)
        // 16 pairs a step: the chroma bytes paired, then laid between the luma.
        for (; i + 16 <= pairs; i += 16) {
            const __m128i u16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lu + i));
            const __m128i v16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lv + i));
            const __m128i uvLo = _mm_unpacklo_epi8(u16, v16), uvHi = _mm_unpackhi_epi8(u16, v16);
            const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ly + 2 * i));
            const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ly + 2 * i + 16));
            __m128i* o = reinterpret_cast<__m128i*>(d + 4 * i);
            _mm_storeu_si128(o, _mm_unpacklo_epi8(y0, uvLo));
            _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(y0, uvLo));
            _mm_storeu_si128(o + 2, _mm_unpacklo_epi8(y1, uvHi));
            _mm_storeu_si128(o + 3, _mm_unpackhi_epi8(y1, uvHi));
        }
#endif
        if constexpr (std::endian::native == std::endian::little) {
            for (; i + 1 < pairs; i += 2) {
                u64 w = u64(ly[2 * i]) | u64(lu[i]) << 8 | u64(ly[2 * i + 1]) << 16 | u64(lv[i]) << 24 |
                        u64(ly[2 * i + 2]) << 32 | u64(lu[i + 1]) << 40 | u64(ly[2 * i + 3]) << 48 |
                        u64(lv[i + 1]) << 56;
                std::memcpy(d + 4 * i, &w, 8);
            }
        }
        for (; i < pairs; i++) {
            u32 w = u32(ly[2 * i]) | u32(lu[i]) << 8 | u32(ly[2 * i + 1]) << 16 | u32(lv[i]) << 24;
            if constexpr (std::endian::native == std::endian::big)
                w = (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24);
            std::memcpy(d + 4 * i, &w, 4);
        }
    }
    return 0;
}
