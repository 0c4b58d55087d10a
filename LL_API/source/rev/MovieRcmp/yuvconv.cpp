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
// 32 pixels a step with the tables' values computed, not looked up, each
// exactly for all 256 entries (the tests compare every chroma pair with the
// tables). Luma is floor((149 y + 111) / 128) - 19; the -19 is carried by
// one chroma term of each channel. Cb to blue and green and Cr to green are
// floor((mulhi(x * 128, m) + b) / 2^shift) in 16-bit lanes; Cr to red needs
// finer steps than 16-bit products give: floor((x * m + 64 b) / 2^shift)
// in 32-bit lanes. The rest of a row goes through the plain loop.
#if defined(__x86_64__)
namespace {

struct Term {
    s16 m, b;
    s32 shift;
};
// With the luma's -19 in: blue's, green's (through Cb) and red's.
constexpr Term kCbB{16532, -4429, 4}, kCbG{-12812, 2019, 6}, kCrG{-6660, 1673, 4}, kCrR{13075, -28518, 13};

// A 16-bit chroma term over 16 samples already multiplied by 128.
[[gnu::target("avx2")]] inline __m256i ShortTerm(__m256i x128, const Term& t) {
    const __m256i h = _mm256_mulhi_epi16(x128, _mm256_set1_epi16(t.m));
    return _mm256_sra_epi16(_mm256_add_epi16(h, _mm256_set1_epi16(t.b)), _mm_cvtsi32_si128(t.shift));
}

// A 32-bit chroma term over 16 samples given as (x, 64) pairs, in order.
[[gnu::target("avx2")]] inline __m256i LongTerm(__m256i lo, __m256i hi, const Term& t) {
    const __m256i mb = _mm256_set1_epi32(s32(u32(u16(t.m)) | u32(u16(t.b)) << 16));
    const __m128i sh = _mm_cvtsi32_si128(t.shift);
    return _mm256_packs_epi32(_mm256_sra_epi32(_mm256_madd_epi16(lo, mb), sh),
                              _mm256_sra_epi32(_mm256_madd_epi16(hi, mb), sh));
}

// The luma table over 16 samples, less its -19.
[[gnu::target("avx2")]] inline __m256i Luma(__m128i y8) {
    const __m256i y = _mm256_cvtepu8_epi16(y8);
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(y, _mm256_set1_epi16(149)), _mm256_set1_epi16(111)), 7);
}

// Each of 16 chroma values twice, for pixels 0-15 (lo) and 16-31 (hi).
[[gnu::target("avx2")]] inline void Double(__m256i c, __m256i* lo, __m256i* hi) {
    const __m256i a = _mm256_unpacklo_epi16(c, c), b = _mm256_unpackhi_epi16(c, c);
    *lo = _mm256_permute2x128_si256(a, b, 0x20);
    *hi = _mm256_permute2x128_si256(a, b, 0x31);
}

// 32 pixels as b, g, r, 255 into out[0..3], eight pixels each.
[[gnu::target("avx2")]] inline void Pixels32(const u8* y, const u8* u, const u8* v, __m256i out[4]) {
    const __m256i k64 = _mm256_set1_epi16(64);
    const __m256i uw = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u)));
    const __m256i vw = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v)));
    const __m256i u128 = _mm256_slli_epi16(uw, 7), v128 = _mm256_slli_epi16(vw, 7);
    const __m256i vlo = _mm256_unpacklo_epi16(vw, k64), vhi = _mm256_unpackhi_epi16(vw, k64);
    const __m256i cb = ShortTerm(u128, kCbB);
    const __m256i cg = _mm256_add_epi16(ShortTerm(u128, kCbG), ShortTerm(v128, kCrG));
    const __m256i cr = LongTerm(vlo, vhi, kCrR);
    __m256i b0, b1, g0, g1, r0, r1;
    Double(cb, &b0, &b1);
    Double(cg, &g0, &g1);
    Double(cr, &r0, &r1);
    const __m256i y8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    const __m256i l0 = Luma(_mm256_castsi256_si128(y8)), l1 = Luma(_mm256_extracti128_si256(y8, 1));
    // Clamped to bytes: lane 0 holds pixels 0-7 and 16-23, lane 1 8-15 and 24-31.
    const __m256i B = _mm256_packus_epi16(_mm256_add_epi16(l0, b0), _mm256_add_epi16(l1, b1));
    const __m256i G = _mm256_packus_epi16(_mm256_add_epi16(l0, g0), _mm256_add_epi16(l1, g1));
    const __m256i R = _mm256_packus_epi16(_mm256_add_epi16(l0, r0), _mm256_add_epi16(l1, r1));
    const __m256i A = _mm256_set1_epi8(char(255));
    const __m256i bgLo = _mm256_unpacklo_epi8(B, G), bgHi = _mm256_unpackhi_epi8(B, G);
    const __m256i raLo = _mm256_unpacklo_epi8(R, A), raHi = _mm256_unpackhi_epi8(R, A);
    const __m256i p0 = _mm256_unpacklo_epi16(bgLo, raLo), p1 = _mm256_unpackhi_epi16(bgLo, raLo);
    const __m256i p2 = _mm256_unpacklo_epi16(bgHi, raHi), p3 = _mm256_unpackhi_epi16(bgHi, raHi);
    out[0] = _mm256_permute2x128_si256(p0, p1, 0x20);
    out[1] = _mm256_permute2x128_si256(p0, p1, 0x31);
    out[2] = _mm256_permute2x128_si256(p2, p3, 0x20);
    out[3] = _mm256_permute2x128_si256(p2, p3, 0x31);
}

// Mode 0: colour and opaque alpha; 1: colour, the texel's alpha kept; 2:
// alpha from red, the texel's colour kept.
template <int Mode> [[gnu::target("avx2")]] void RowAvx2(u8* y, u8* u, u8* v, char* start, char* end) {
    char* d = start;
    const __m256i alpha = _mm256_set1_epi32(s32(0xFF000000u));
    for (; end - d >= 128; d += 128, y += 32, u += 16, v += 16) {
        __m256i px[4];
        Pixels32(y, u, v, px);
        for (s32 k = 0; k < 4; k++) {
            __m256i* at = reinterpret_cast<__m256i*>(d + 32 * k);
            __m256i w = px[k];
            if constexpr (Mode == 1)
                w = _mm256_or_si256(_mm256_andnot_si256(alpha, w),
                                    _mm256_and_si256(alpha, _mm256_loadu_si256(at)));
            if constexpr (Mode == 2)
                w = _mm256_or_si256(_mm256_and_si256(alpha, _mm256_slli_epi32(w, 8)),
                                    _mm256_andnot_si256(alpha, _mm256_loadu_si256(at)));
            _mm256_storeu_si256(at, w);
        }
    }
    if (d < end) (Mode == 0 ? _yuvtoRGBA32_C : Mode == 1 ? _yuvtoRGB32_C : _yuvtoA32_C)(y, u, v, d, end);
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
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && row) row = iType == 0 ? RowAvx2<0> : iType == 1 ? RowAvx2<1> : RowAvx2<2>;
#endif
    u8* py = static_cast<u8*>(y);
    u8* pu = static_cast<u8*>(u);
    u8* pv = static_cast<u8*>(v);
    for (s32 r = 0; r < height; r++) {
        if (row) row(py, pu, pv, d, d + s64(n) * 4);
        py += ystride;
        if (r & 1) {
            pu += ystride / 2;
            pv += ystride / 2;
        }
        d += deststride;
    }
    return 0;
}

// The host's frame buffer is ordinary memory: written directly, two pixels
// per 32-bit word in the order Y0, U, Y1, V.
#if defined(__x86_64__)
namespace {
// 32 pairs of a frame-buffer row a step: the chroma quarters put in the
// order the in-lane unpacks want, so luma and chroma lanes meet.
[[gnu::target("avx2")]] s32 FullPairsAvx2(const u8* ly, const u8* lu, const u8* lv, s32 pairs, u8* d) {
    s32 i = 0;
    for (; i + 32 <= pairs; i += 32) {
        const __m256i u =
            _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lu + i)), 0xD8);
        const __m256i v =
            _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lv + i)), 0xD8);
        // Pairs 0-7 | 8-15, and 16-23 | 24-31.
        const __m256i uvA = _mm256_unpacklo_epi8(u, v), uvB = _mm256_unpackhi_epi8(u, v);
        const __m256i yA = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ly + 2 * i));
        const __m256i yB = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ly + 2 * i + 32));
        const __m256i a0 = _mm256_unpacklo_epi8(yA, uvA), a1 = _mm256_unpackhi_epi8(yA, uvA);
        const __m256i b0 = _mm256_unpacklo_epi8(yB, uvB), b1 = _mm256_unpackhi_epi8(yB, uvB);
        __m256i* o = reinterpret_cast<__m256i*>(d + 4 * i);
        _mm256_storeu_si256(o, _mm256_permute2x128_si256(a0, a1, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(a0, a1, 0x31));
        _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(b0, b1, 0x20));
        _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(b0, b1, 0x31));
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
