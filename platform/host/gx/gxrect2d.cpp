// Host graphics processor: the screen-space rectangle loop. 2D layers and
// full-screen passes draw upright rectangles with flat colours, no depth and
// one of three blends; the span loops take them pixel chunk by pixel chunk
// through the general shader. Here the state is resolved once per draw, the
// texel coordinates of a row once per draw where they do not change from row
// to row, texels are read straight from the decoded map's rows, and whole
// rows are blended four (SSE2) or eight (AVX2, chosen at run time) pixels at
// a time. Every value is computed with the span loops' own operations, so the
// pixels are theirs bit for bit.
#include "gxint.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>

using namespace gxhost;

namespace {

u32 s_Level = 2; // GXHostSetRectLoop
u32 s_Draws = 0;
u32 s_QuadCommands = 0;
u32 s_KernelDraws = 0; // rectangles a row kernel shaded

enum : int { kNone = 0, kAlpha = 1, kAdd = 2 };

// ---------------------------------------------------------------- pixel engine rows

// Blend, the pixel format's quantisation and the write mask on four pixels,
// as the span loops' four-wide pixel engine gives them.
template <int kBlend, int kFmt> inline __m128i Pixels4(__m128i src, __m128i dst, __m128i mask) {
    const __m128i out = PixelEngine4<kBlend, kFmt>(src, dst);
    return _mm_or_si128(_mm_and_si128(out, mask), _mm_andnot_si128(mask, dst));
}

// n pixels of a row: dst[k] takes src[k] through the pixel engine.
template <int kBlend, int kFmt> void RowSse2(u32* dst, const u32* src, u32 n, u32 writeMask) {
    const __m128i mask = _mm_set1_epi32(s32(writeMask));
    u32 k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), Pixels4<kBlend, kFmt>(s, d, mask));
    }
    if (k == n) return;
    alignas(16) u32 s[4] = {}, d[4] = {};
    std::memcpy(s, src + k, 4 * (n - k));
    std::memcpy(d, dst + k, 4 * (n - k));
    const __m128i o = Pixels4<kBlend, kFmt>(_mm_load_si128(reinterpret_cast<const __m128i*>(s)),
                                            _mm_load_si128(reinterpret_cast<const __m128i*>(d)), mask);
    _mm_store_si128(reinterpret_cast<__m128i*>(d), o);
    std::memcpy(dst + k, d, 4 * (n - k));
}

// Pixels4 on eight pixels.
template <int kBlend, int kFmt>
[[gnu::target("avx2")]] inline __m256i Pixels8(__m256i src, __m256i dst, __m256i mask) {
    const __m256i out = PixelEngine8<kBlend, kFmt>(src, dst);
    return _mm256_or_si256(_mm256_and_si256(out, mask), _mm256_andnot_si256(mask, dst));
}

template <int kBlend, int kFmt>
[[gnu::target("avx2")]] void RowAvx2(u32* dst, const u32* src, u32 n, u32 writeMask) {
    const __m256i mask = _mm256_set1_epi32(s32(writeMask));
    u32 k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), Pixels8<kBlend, kFmt>(s, d, mask));
    }
    if (k == n) return;
    // The last pixels under a lane mask: nothing read or written past them.
    const __m256i live =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(s32(n - k)), _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    const __m256i s = _mm256_maskload_epi32(reinterpret_cast<const int*>(src + k), live);
    const __m256i d = _mm256_maskload_epi32(reinterpret_cast<const int*>(dst + k), live);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + k), live, Pixels8<kBlend, kFmt>(s, d, mask));
}

using RowFn = void (*)(u32*, const u32*, u32, u32);
// Blend (none, source alpha, additive), pixel format (RGBA6, RGB565, RGB8).
const RowFn kRowSse2[3][3] = {{RowSse2<0, 0>, RowSse2<0, 1>, RowSse2<0, 2>},
                              {RowSse2<1, 0>, RowSse2<1, 1>, RowSse2<1, 2>},
                              {RowSse2<2, 0>, RowSse2<2, 1>, RowSse2<2, 2>}};
const RowFn kRowAvx2[3][3] = {{RowAvx2<0, 0>, RowAvx2<0, 1>, RowAvx2<0, 2>},
                              {RowAvx2<1, 0>, RowAvx2<1, 1>, RowAvx2<1, 2>},
                              {RowAvx2<2, 0>, RowAvx2<2, 1>, RowAvx2<2, 2>}};

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// ---------------------------------------------------------------- shading values

// A plane at four pixels of a row, as the span loops evaluate it.
inline __m128 At4(const RectJob& j, u32 k, s32 rx, f32 fy) {
    const __m128 fx = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(rx), _mm_set_epi32(3, 2, 1, 0)));
    return _mm_add_ps(_mm_add_ps(_mm_set1_ps(j.a0[k]), _mm_mul_ps(_mm_set1_ps(j.adx[k]), fx)),
                      _mm_mul_ps(_mm_set1_ps(j.ady[k]), _mm_set1_ps(fy)));
}

// A plane at one pixel of four rows, ry .. ry + 3: with no slope across
// (adx 0) the same value any pixel of the row gives.
inline __m128 AtRows4(const RectJob& j, u32 k, s32 ry) {
    const __m128 fy = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(ry), _mm_set_epi32(3, 2, 1, 0)));
    return _mm_add_ps(_mm_add_ps(_mm_set1_ps(j.a0[k]), _mm_mul_ps(_mm_set1_ps(j.adx[k]), _mm_setzero_ps())),
                      _mm_mul_ps(_mm_set1_ps(j.ady[k]), fy));
}

inline __m128i Wrap4(__m128i x, s32 size, u8 mode) {
    if (mode == GX_REPEAT && (size & (size - 1)) == 0) return _mm_and_si128(x, _mm_set1_epi32(size - 1));
    if (mode != GX_REPEAT && mode != GX_MIRROR) {
        x = _mm_and_si128(x, _mm_cmpgt_epi32(x, _mm_setzero_si128()));
        const __m128i hi = _mm_set1_epi32(size - 1), over = _mm_cmpgt_epi32(x, hi);
        return _mm_or_si128(_mm_andnot_si128(over, x), _mm_and_si128(over, hi));
    }
    alignas(16) s32 l[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(l), x);
    for (s32& e : l)
        e = Wrap(e, size, mode);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(l));
}

inline __m128i PadIndex4(__m128i x, s32 size, u8 mode) {
    const __m128i one = _mm_set1_epi32(1);
    if (mode == GX_REPEAT) return _mm_add_epi32(Wrap4(x, size, mode), one);
    const __m128i hi = _mm_set1_epi32(size);
    x = _mm_add_epi32(x, one);
    x = _mm_and_si128(x, _mm_cmpgt_epi32(x, _mm_setzero_si128()));
    const __m128i over = _mm_cmpgt_epi32(x, hi);
    return _mm_or_si128(_mm_andnot_si128(over, x), _mm_and_si128(over, hi));
}

// A map coordinate (normalised) on four lanes as the texel-walking chunks
// take it: the texel's column (row) in the decoded level (path 0) or its
// padded copy, and whether the lane sits on the texel's centre (always for
// nearest; bilinear lanes off centre need the filter).
inline void TexelIndex4(__m128 s, s32 size, u8 wrap, u8 path, __m128i* index, __m128i* centred) {
    const __m128 u = Tame4(_mm_mul_ps(s, _mm_set1_ps(f32(size))));
    if (path == 0) {
        *index = Wrap4(FloorInt4(u), size, wrap);
        *centred = _mm_set1_epi32(-1);
        return;
    }
    const __m128i U = FloorInt4(_mm_mul_ps(_mm_sub_ps(u, _mm_set1_ps(0.5f)), _mm_set1_ps(256.0f)));
    *centred = _mm_cmpeq_epi32(_mm_and_si128(U, _mm_set1_epi32(255)), _mm_setzero_si128());
    const __m128i x0 = _mm_srai_epi32(U, 8);
    *index = path == 3 ? _mm_add_epi32(_mm_and_si128(x0, _mm_set1_epi32(size - 1)), _mm_set1_epi32(1))
                       : PadIndex4(x0, size, wrap);
}

// Texel times weight, or the constant, per channel (the blit's modulation).
void Modulate(u32* out, const u32* in, u32 n, const BlitRows& b) {
    const __m128i mul =
        _mm_set_epi16(b.mul[3], b.mul[2], b.mul[1], b.mul[0], b.mul[3], b.mul[2], b.mul[1], b.mul[0]);
    const __m128i konst = _mm_set_epi16(b.konst[3], b.konst[2], b.konst[1], b.konst[0], b.konst[3],
                                        b.konst[2], b.konst[1], b.konst[0]);
    const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128);
    auto four = [&](const u32* i, u32* o) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(i));
        __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
        lo = _mm_or_si128(_mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(lo, mul), c128), 8), konst);
        hi = _mm_or_si128(_mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(hi, mul), c128), 8), konst);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(lo, hi));
    };
    u32 k = 0;
    for (; k + 4 <= n; k += 4)
        four(in + k, out + k);
    if (k == n) return;
    // The input may be a map's last row: nothing is read past it.
    alignas(16) u32 t[4] = {};
    std::memcpy(t, in + k, 4 * (n - k));
    four(t, t);
    std::memcpy(out + k, t, 4 * (n - k));
}

constexpr u32 kRowMax = GX_EFB_MAX_WIDTH + kRowChunkMax;

// The texel columns (rows) a draw's pixels walk, for the plane, the
// rectangle's size and the map's size, wrap and path they come from.
struct IndexKey {
    f32 plane[3];
    u32 n;
    s32 size;
    u8 wrap, path, pad[2];
};
struct Indexes {
    IndexKey key;
    bool valid = false, allCentred = false, walk = false;
    alignas(16) s32 index[kRowMax];
    alignas(16) s32 centred[kRowMax];
};

// Per stage of a draw, the map rows its pixels read: the texel columns and
// rows the rectangle walks, worked out once a draw, and for bilinear maps
// the weights of the next column and row (1/256 steps).
struct StageWalk {
    bool on;
    bool walk;   // one texel a pixel, columns index[0], index[0] + 1, ...: a row's texels in place
    bool filter; // bilinear off the texel centres
    bool gray;   // every texel's channels equal: channel 0 filtered for all
    const u32* texels;
    s32 stride;
    alignas(16) s32 col[kRowMax];
    alignas(16) s32 row[kRowMax];
    alignas(16) s32 fx[kRowMax];
    alignas(16) s32 fy[kRowMax];
    s32 hKey[2];            // the padded rows whose filtered columns s_HRow holds
    u32 runs;               // nearest, not a walk: 0, or the runs of neighbouring columns,
    u16 runAt[kRowMax + 1]; // each from pixel runAt[r] to runAt[r + 1] - 1
};
StageWalk s_Walk[GX_MAX_TEVSTAGE];
alignas(32) u32 s_Fetched[GX_MAX_TEVSTAGE][kRowMax];
// A row of one texel value for a kernel whose map is that value (eight
// more for the kernel's last group).
alignas(32) u32 s_UniformLine[kRowMax + 8];
// A texel row filtered across: per channel and column, texel x (256 - fx)
// + right neighbour x fx, as the sampler's first step takes it.
alignas(16) u16 s_HRow[GX_MAX_TEVSTAGE][2][4][kRowMax];

// A map coordinate (normalised) on four lanes as the bilinear sampler takes
// it: the padded copy's column (row) of the footprint's first texel and the
// weight of the second.
inline void FilterIndex4(__m128 s, s32 size, u8 wrap, u8 path, __m128i* index, __m128i* frac) {
    const __m128 u = Tame4(_mm_mul_ps(s, _mm_set1_ps(f32(size))));
    const __m128i U = FloorInt4(_mm_mul_ps(_mm_sub_ps(u, _mm_set1_ps(0.5f)), _mm_set1_ps(256.0f)));
    *frac = _mm_and_si128(U, _mm_set1_epi32(255));
    const __m128i x0 = _mm_srai_epi32(U, 8);
    *index = path == 3 ? _mm_add_epi32(_mm_and_si128(x0, _mm_set1_epi32(size - 1)), _mm_set1_epi32(1))
                       : PadIndex4(x0, size, wrap);
}

// At4() on eight pixels of a row, rx .. rx + 7.
[[gnu::target("avx2")]] inline __m256 At8(const RectJob& j, u32 k, s32 rx, f32 fy) {
    const __m256 fx = _mm256_cvtepi32_ps(
        _mm256_add_epi32(_mm256_set1_epi32(rx), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    return _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(j.a0[k]), _mm256_mul_ps(_mm256_set1_ps(j.adx[k]), fx)),
                         _mm256_mul_ps(_mm256_set1_ps(j.ady[k]), _mm256_set1_ps(fy)));
}

// FilterIndex4() on eight lanes for path 3 and for clamped maps (the
// wraps with no scalar step), n pixels of a row from lo: the columns and
// weights, and the least and greatest column; 0 when every weight is 0
// and the columns walk one texel a pixel.
[[gnu::target("avx2")]] s32 FilterCols8(const RectJob& j, u32 k, s32 lo, u32 n, f32 fy, const BlitRows& b,
                                        s32* col, s32* fx, s32* c0, s32* c1) {
    const __m256 lim = _mm256_set1_ps(1048576.0f), nlim = _mm256_set1_ps(-1048576.0f);
    const __m256 size = _mm256_set1_ps(f32(b.w)), half = _mm256_set1_ps(0.5f), k256 = _mm256_set1_ps(256.0f);
    const __m256i one = _mm256_set1_epi32(1), frac = _mm256_set1_epi32(255), zero = _mm256_setzero_si256();
    const __m256i mask = _mm256_set1_epi32(b.w - 1), top = _mm256_set1_epi32(b.w);
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i lo8 = _mm256_set1_epi32(0x7FFFFFFF), hi8 = _mm256_set1_epi32(s32(0x80000000u)), any = zero;
    for (u32 i = 0; i < n; i += 8) {
        __m256 u = _mm256_mul_ps(At8(j, k, lo + s32(i), fy), size);
        u = _mm256_and_ps(u, _mm256_cmp_ps(u, u, _CMP_ORD_Q));
        u = _mm256_min_ps(_mm256_max_ps(u, nlim), lim);
        const __m256 v = _mm256_mul_ps(_mm256_sub_ps(u, half), k256);
        __m256i U = _mm256_cvttps_epi32(v);
        U = _mm256_add_epi32(U, _mm256_castps_si256(_mm256_cmp_ps(v, _mm256_cvtepi32_ps(U), _CMP_LT_OQ)));
        const __m256i x0 = _mm256_srai_epi32(U, 8);
        const __m256i x = b.path == 3
                              ? _mm256_add_epi32(_mm256_and_si256(x0, mask), one)
                              : _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(x0, one), zero), top);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(col + i), x);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(fx + i), _mm256_and_si256(U, frac));
        // Lanes past n count for neither end nor the weights.
        const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(s32(n - i)), iota);
        any = _mm256_or_si256(any, _mm256_and_si256(_mm256_and_si256(U, frac), live));
        // Columns off the walk col[0], col[0] + 1, ...
        const __m256i walk = _mm256_add_epi32(_mm256_set1_epi32(col[0] + s32(i)), iota);
        any = _mm256_or_si256(any, _mm256_andnot_si256(_mm256_cmpeq_epi32(x, walk), live));
        lo8 = _mm256_min_epi32(lo8, _mm256_blendv_epi8(lo8, x, live));
        hi8 = _mm256_max_epi32(hi8, _mm256_blendv_epi8(hi8, x, live));
    }
    alignas(32) s32 l[8], h[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), lo8);
    _mm256_store_si256(reinterpret_cast<__m256i*>(h), hi8);
    *c0 = *std::min_element(l, l + 8), *c1 = *std::max_element(h, h + 8);
    return _mm256_testz_si256(any, any) ? 0 : 1;
}

// A rasterised component's n bytes along a row from lo, as the chunks'
// conversion gives them (rounded, held to 0..255), eight at a time.
[[gnu::target("avx2")]] void RasBytes8(const RectJob& j, u32 k, s32 lo, u32 n, f32 fy, s16* out) {
    const __m256 half = _mm256_set1_ps(0.5f), top = _mm256_set1_ps(255.0f);
    for (u32 i = 0; i < n; i += 8) {
        __m256i b = _mm256_cvttps_epi32(_mm256_min_ps(top, _mm256_add_ps(At8(j, k, lo + s32(i), fy), half)));
        b = _mm256_and_si256(b, _mm256_cmpgt_epi32(b, _mm256_setzero_si256()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packs_epi32(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1)));
    }
}

// Rows of the triangle the span path draws: each row's covered run.
s64 s_RunLo[GX_EFB_MAX_HEIGHT], s_RunHi[GX_EFB_MAX_HEIGHT];

// A row coordinate (lane 0) in the sampler's fixed point before wrapping:
// the texel row for nearest, the row times 256 plus the weight for
// bilinear.
inline s32 RowFixed(__m128 t, const BlitRows& b) {
    const __m128 u = Tame4(_mm_mul_ps(t, _mm_set1_ps(f32(b.h))));
    if (b.path == 0) return _mm_cvtsi128_si32(FloorInt4(u));
    return _mm_cvtsi128_si32(FloorInt4(_mm_mul_ps(_mm_sub_ps(u, _mm_set1_ps(0.5f)), _mm_set1_ps(256.0f))));
}

// A padded texel row pair blended down the weight once per column (per
// channel, texel x (256 - fy) + the one below x fy, exact in 16 bits).
constexpr u32 kVRowMax = 1024 + 8;
alignas(16) u16 s_VRow[4 * (kVRowMax + 2)];

// SpanFilterLine()'s step across on four pixels at a time: a pixel's
// columns c and c' (each 16 bits a channel, held 32768 lower so they fit
// signed) multiplied by 256 - fx and fx and summed in one multiply-add, the
// 32768 x 256 given back: the same integer as c (256 - fx) + c' fx. The
// pixels done.
[[gnu::target("avx2")]] u32 SpanFilterAcrossAvx2(const StageWalk& sw, s32 c0, u32 n, u32* out) {
    const __m256i flip = _mm256_set1_epi16(s16(0x8000)), back = _mm256_set1_epi32(8388608 + 32768);
    // Per half: column c's and c''s value of each channel side by side.
    const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9,
                                           2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i pick01 = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1),
                  pick23 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
    const __m128i k256 = _mm_set1_epi32(256);
    auto at = [&](u32 k) { return reinterpret_cast<const __m128i*>(s_VRow + 4 * (sw.col[k] - c0)); };
    u32 i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256i ab = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(at(i))),
                                                   _mm_loadu_si128(at(i + 1)), 1);
        const __m256i cd = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(at(i + 2))),
                                                   _mm_loadu_si128(at(i + 3)), 1);
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sw.fx + i));
        const __m256i w = _mm256_castsi128_si256(_mm_or_si128(_mm_sub_epi32(k256, f), _mm_slli_epi32(f, 16)));
        const __m256i sab = _mm256_madd_epi16(_mm256_shuffle_epi8(_mm256_xor_si256(ab, flip), pairs),
                                              _mm256_permutevar8x32_epi32(w, pick01));
        const __m256i scd = _mm256_madd_epi16(_mm256_shuffle_epi8(_mm256_xor_si256(cd, flip), pairs),
                                              _mm256_permutevar8x32_epi32(w, pick23));
        const __m256i rab = _mm256_srli_epi32(_mm256_add_epi32(sab, back), 16);
        const __m256i rcd = _mm256_srli_epi32(_mm256_add_epi32(scd, back), 16);
        // Halves a c | b d after the packs: put back as a b c d.
        const __m256i p = _mm256_packus_epi16(_mm256_packus_epi32(rab, rcd), _mm256_setzero_si256());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_unpacklo_epi32(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1)));
    }
    return i;
}

// A row of n filtered texels for pixels at sw.col / sw.fx on padded row
// sw.row[0] with weight sw.fy[0]: the two texel rows blended once per
// column, then each pixel's two columns across. The sums are the
// sampler's, taken in the other order: the same integers, rounded alike.
// Columns c .. c1 + 1 of padded rows a and b blended down the weights,
// four at a time; the column it got to.
[[gnu::target("avx2")]] s32 SpanFilterDownAvx2(const u32* a, const u32* b, s32 c, s32 c0, s32 c1, s16 gy,
                                               s16 fy) {
    const __m256i GY = _mm256_set1_epi16(gy), FY = _mm256_set1_epi16(fy);
    for (; c + 3 <= c1 + 1; c += 4) {
        const __m256i p0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + c)));
        const __m256i p1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + c)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s_VRow + 4 * (c - c0)),
                            _mm256_add_epi16(_mm256_mullo_epi16(p0, GY), _mm256_mullo_epi16(p1, FY)));
    }
    return c;
}

// c0 and c1 the least and greatest of the n columns.
void SpanFilterLine(const StageWalk& sw, u32 n, u32* out, s32 c0, s32 c1) {
    const u32* a = sw.texels + size_t(sw.row[0]) * size_t(sw.stride);
    const u32* b = a + sw.stride;
    const __m128i GY = _mm_set1_epi16(s16(256 - sw.fy[0])), FY = _mm_set1_epi16(s16(sw.fy[0]));
    const __m128i zero = _mm_setzero_si128();
    const bool avx2 = s_Level >= 2 && HasAvx2();
    // Columns c0 .. c1 + 1, four or two at a time (the padded row holds them).
    s32 c = c0;
    if (avx2) c = SpanFilterDownAvx2(a, b, c, c0, c1, s16(256 - sw.fy[0]), s16(sw.fy[0]));
    for (; c <= c1 + 1; c += 2) {
        __m128i p0, p1;
        if (c + 1 <= c1 + 1) {
            p0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + c));
            p1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + c));
        } else {
            p0 = _mm_cvtsi32_si128(s32(a[c])), p1 = _mm_cvtsi32_si128(s32(b[c]));
        }
        const __m128i v = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p0, zero), GY),
                                        _mm_mullo_epi16(_mm_unpacklo_epi8(p1, zero), FY));
        _mm_store_si128(reinterpret_cast<__m128i*>(s_VRow + 4 * (c - c0)), v);
    }
    const __m128i round = _mm_set1_epi32(32768);
    u32 i = 0;
    if (avx2) i = SpanFilterAcrossAvx2(sw, c0, n, out);
    for (; i < n; i++) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_VRow + 4 * (sw.col[i] - c0)));
        const s16 f = s16(sw.fx[i]), g = s16(256 - sw.fx[i]);
        const __m128i w = _mm_set_epi16(f, f, f, f, g, g, g, g);
        const __m128i lo = _mm_mullo_epi16(v, w), hi = _mm_mulhi_epu16(v, w);
        __m128i sum = _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi));
        sum = _mm_srli_epi32(_mm_add_epi32(sum, round), 16);
        sum = _mm_packs_epi32(sum, sum);
        out[i] = u32(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
    }
}

// FilteredRow()'s sums eight columns at a time, whole groups of eight: the
// texel pairs gathered once for every channel, each channel's pair summed by
// its weights in one multiply-add. The columns done.
[[gnu::target("avx2")]] u32 FilterAcrossAvx2(const StageWalk& sw, const u32* base, u32 w, u32 chans,
                                             u16 (*out)[kRowMax]) {
    const __m256i byte = _mm256_set1_epi32(255), k256 = _mm256_set1_epi32(256);
    u32 x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256i col = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sw.col + x));
        const __m256i t0 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), col, 4);
        const __m256i t1 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base + 1), col, 4);
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sw.fx + x));
        const __m256i wts = _mm256_or_si256(_mm256_sub_epi32(k256, f), _mm256_slli_epi32(f, 16));
        for (u32 ch = 0; ch < chans; ch++) {
            const __m128i sh = _mm_cvtsi32_si128(s32(8 * ch));
            const __m256i c0 = _mm256_and_si256(_mm256_srl_epi32(t0, sh), byte);
            const __m256i c1 = _mm256_and_si256(_mm256_srl_epi32(t1, sh), byte);
            const __m256i v = _mm256_madd_epi16(_mm256_or_si256(c0, _mm256_slli_epi32(c1, 16)), wts);
            const __m256i p = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), _MM_SHUFFLE(3, 1, 2, 0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[ch] + x), _mm256_castsi256_si128(p));
        }
    }
    return x;
}

// Slot of s_HRow[k] holding padded row py filtered across, filtering it
// into the slot not holding row `keep` when neither holds it.
u32 FilteredRow(StageWalk& sw, u32 k, s32 py, u32 w, s32 keep) {
    for (u32 i = 0; i < 2; i++)
        if (sw.hKey[i] == py) return i;
    const u32 slot = sw.hKey[0] == keep ? 1 : 0;
    sw.hKey[slot] = py;
    const u32* base = sw.texels + size_t(py) * size_t(sw.stride);
    const u32 chans = sw.gray ? 1 : 4;
    const u32 done = s_Level >= 2 && HasAvx2() ? FilterAcrossAvx2(sw, base, w, chans, s_HRow[k][slot]) : 0;
    for (u32 ch = 0; ch < chans; ch++) {
        u16* out = s_HRow[k][slot][ch];
        const u32 sh = 8 * ch;
        for (u32 x = done; x < w; x++) {
            const u32 c0 = base[sw.col[x]] >> sh & 255, c1 = base[sw.col[x] + 1] >> sh & 255;
            out[x] = u16(c0 * u32(256 - sw.fx[x]) + c1 * u32(sw.fx[x]));
        }
    }
    return slot;
}

// Row ry of a filtering stage into out (RGBA): the filtered rows above and
// below weighted by the row's weight, rounded, as the sampler does it.
void FilterLine(StageWalk& sw, u32 k, u32 ry, u32 w, u32* out) {
    const s32 py = sw.row[ry];
    const u32 a = FilteredRow(sw, k, py, w, py + 1);
    const u32 b = FilteredRow(sw, k, py + 1, w, py);
    const __m128i GY = _mm_set1_epi16(s16(256 - sw.fy[ry])), FY = _mm_set1_epi16(s16(sw.fy[ry]));
    const __m128i round = _mm_set1_epi32(32768);
    auto vertical = [&](u32 ch, u32 x) {
        const __m128i r0 = _mm_load_si128(reinterpret_cast<const __m128i*>(s_HRow[k][a][ch] + x));
        const __m128i r1 = _mm_load_si128(reinterpret_cast<const __m128i*>(s_HRow[k][b][ch] + x));
        const __m128i l0 = _mm_mullo_epi16(r0, GY), h0 = _mm_mulhi_epu16(r0, GY);
        const __m128i l1 = _mm_mullo_epi16(r1, FY), h1 = _mm_mulhi_epu16(r1, FY);
        __m128i lo = _mm_add_epi32(_mm_unpacklo_epi16(l0, h0), _mm_unpacklo_epi16(l1, h1));
        __m128i hi = _mm_add_epi32(_mm_unpackhi_epi16(l0, h0), _mm_unpackhi_epi16(l1, h1));
        lo = _mm_srli_epi32(_mm_add_epi32(lo, round), 16);
        hi = _mm_srli_epi32(_mm_add_epi32(hi, round), 16);
        return _mm_packs_epi32(lo, hi); // eight values, 0..255
    };
    for (u32 x = 0; x < w; x += 8) {
        __m128i lo, hi;
        if (sw.gray) {
            const __m128i v = vertical(0, x);
            const __m128i vv = _mm_or_si128(v, _mm_slli_epi16(v, 8));
            lo = _mm_unpacklo_epi16(vv, vv), hi = _mm_unpackhi_epi16(vv, vv);
        } else {
            const __m128i rg = _mm_or_si128(vertical(0, x), _mm_slli_epi16(vertical(1, x), 8));
            const __m128i ba = _mm_or_si128(vertical(2, x), _mm_slli_epi16(vertical(3, x), 8));
            lo = _mm_unpacklo_epi16(rg, ba), hi = _mm_unpackhi_epi16(rg, ba);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), hi);
    }
}

// A rectangle whose every map-reading stage reads along separable planes
// (a column's texel coordinate the same on every row, a row's on every
// column): each stage's texels of a row gathered (or filtered) once, then
// the resolved combiner over them, by a row kernel or eight pixels a chunk.
// False, before drawing anything, when the draw is not one of these.
bool DrawWalked(const RectJob& j, FastChunk& c, u32 ng, u32 w, u32 h, u32* efb, RowFn row, u32 writeMask,
                u32* src, bool avx2) {
    const u32 stages = FastStageCount();
    bool any = false;
    for (u32 k = 0; k < stages; k++) {
        StageWalk& sw = s_Walk[k];
        sw.on = false;
        BlitRows m;
        const int r = FastStageRows(k, &m);
        if (r == 0) continue;
        if (r != 1 || m.coord >= ng) return false;
        const u32 sP = kVaryTex + 3 * m.coord, tP = sP + 1;
        if (j.ady[sP] != 0.0f || j.adx[tP] != 0.0f) return false;
        sw.texels = m.path == 0 ? m.texels : m.padded;
        sw.stride = m.path == 0 ? m.w : m.w + 2;
        sw.gray = m.gray;
        sw.hKey[0] = sw.hKey[1] = -1;
        // Weights of lanes inside the rectangle, or-ed: 0 when every pixel
        // sits on a texel centre.
        s32 frac = 0;
        for (u32 rx = 0; rx < w; rx += 4) {
            __m128i x, f = _mm_setzero_si128();
            if (m.path == 0)
                TexelIndex4(At4(j, sP, s32(rx), 0.0f), m.w, m.wrapS, m.path, &x, &f), f = _mm_setzero_si128();
            else
                FilterIndex4(At4(j, sP, s32(rx), 0.0f), m.w, m.wrapS, m.path, &x, &f);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sw.col + rx), x);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sw.fx + rx), f);
        }
        for (u32 ry = 0; ry < h; ry += 4) {
            __m128i t, f = _mm_setzero_si128();
            if (m.path == 0)
                TexelIndex4(AtRows4(j, tP, s32(ry)), m.h, m.wrapT, m.path, &t, &f), f = _mm_setzero_si128();
            else
                FilterIndex4(AtRows4(j, tP, s32(ry)), m.h, m.wrapT, m.path, &t, &f);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sw.row + ry), t);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sw.fy + ry), f);
        }
        for (u32 i = 0; i < w; i++)
            frac |= sw.fx[i];
        for (u32 i = 0; i < h; i++)
            frac |= sw.fy[i];
        // On every texel centre the filter gives the texel itself.
        sw.filter = frac != 0;
        sw.walk = !sw.filter;
        for (u32 i = 1; i < w && sw.walk; i++)
            sw.walk = sw.col[i] == sw.col[0] + s32(i);
        // Otherwise, runs of neighbouring texels (a walk held at a clamped
        // edge) are copied whole when there are few of them.
        sw.runs = 0;
        if (!sw.filter && !sw.walk) {
            for (u32 i = 0; i < w && sw.runs <= w / 8; i++)
                if (i == 0 || sw.col[i] != sw.col[i - 1] + 1) sw.runAt[sw.runs++] = u16(i);
            if (sw.runs > w / 8) sw.runs = 0;
            sw.runAt[sw.runs] = u16(w);
        }
        sw.on = any = true;
    }
    if (!any) return false;
    const bool kernel = FastRowKernelReady();
    s_KernelDraws += kernel;
    const u32* line[GX_MAX_TEVSTAGE] = {};
    const u32* at[GX_MAX_TEVSTAGE] = {};
    alignas(16) u32 tail[GX_MAX_TEVSTAGE][kChunk];
    for (u32 ry = 0; ry < h; ry++) {
        for (u32 k = 0; k < stages; k++) {
            StageWalk& sw = s_Walk[k];
            if (!sw.on) continue;
            u32* f = s_Fetched[k];
            line[k] = f;
            if (sw.filter) {
                FilterLine(sw, k, ry, w, f);
                continue;
            }
            const u32* base = sw.texels + size_t(sw.row[ry]) * size_t(sw.stride);
            if (sw.walk) {
                line[k] = base + sw.col[0];
                continue;
            }
            if (sw.runs) {
                for (u32 r = 0; r < sw.runs; r++) {
                    const u32 i = sw.runAt[r];
                    std::memcpy(f + i, base + sw.col[i], 4 * (sw.runAt[r + 1] - i));
                }
                continue;
            }
            for (u32 i = 0; i < w; i++)
                f[i] = base[sw.col[i]];
        }
        if (kernel) {
            FastShadeRowTexels(line, w, src, avx2);
            row(efb + ry * kEfbStride, src, w, writeMask);
            continue;
        }
        for (u32 rx = 0; rx < w; rx += kChunk) {
            c.n = std::min<u32>(kChunk, w - rx);
            for (u32 k = 0; k < stages; k++) {
                if (!s_Walk[k].on) continue;
                at[k] = line[k] + rx;
                if (c.n < kChunk && line[k] != s_Fetched[k]) { // nothing read past the map
                    std::memcpy(tail[k], at[k], 4 * c.n);
                    at[k] = tail[k];
                }
            }
            FastShadeChunkTexels(c, at);
            std::memcpy(src + rx, c.out, 4 * c.n);
        }
        row(efb + ry * kEfbStride, src, w, writeMask);
    }
    return true;
}

// ---------------------------------------------------------------- set-up

// A corner on screen: snapped position (1/16 pixel) and the values read.
struct Corner {
    s32 X, Y;
    f32 x, y;
    const f32* v; // the clip vertex's values: no perspective divides them
};

void Snap(const ClipVert& c, Corner* s) {
    const f32* vp = g_State.viewport;
    f32 iw = 1.0f / c.w;
    f32 sx = vp[0] + vp[2] * 0.5f * (1.0f + c.x * iw);
    f32 sy = vp[1] + vp[3] * 0.5f * (1.0f - c.y * iw);
    f32 lim = 1048576.0f;
    sx = std::clamp(sx, -lim, lim), sy = std::clamp(sy, -lim, lim);
    s->X = s32(RoundFixed(f64(sx) * 16.0));
    s->Y = s32(RoundFixed(f64(sy) * 16.0));
    s->x = f32(s->X) / 16.0f, s->y = f32(s->Y) / 16.0f;
    s->v = c.v;
}

// The planes of values `which` over triangle v0 v1 v2 (oriented as the
// rasteriser orients it), relative to pixel (px0, py0).
void Planes(const Corner* v0, const Corner* v1, const Corner* v2, s64 px0, s64 py0, const u32* which, u32 n,
            f32* a0, f32* adx, f32* ady) {
    s64 area = s64(v1->X - v0->X) * (v2->Y - v0->Y) - s64(v2->X - v0->X) * (v1->Y - v0->Y);
    if (area < 0) std::swap(v1, v2);
    f64 x1 = v1->x - v0->x, y1 = v1->y - v0->y, x2 = v2->x - v0->x, y2 = v2->y - v0->y;
    f64 inv = 1.0 / (x1 * y2 - x2 * y1);
    f64 bx = f64(px0) + 0.5 - v0->x, by = f64(py0) + 0.5 - v0->y;
    for (u32 k = 0; k < n; k++) {
        const u32 i = which[k];
        const f64 u0 = v0->v[i], u1 = v1->v[i], u2 = v2->v[i];
        f64 d1 = u1 - u0, d2 = u2 - u0;
        f64 ddx = (d1 * y2 - d2 * y1) * inv;
        f64 ddy = (d2 * x1 - d1 * x2) * inv;
        a0[i] = f32(u0 + ddx * bx + ddy * by), adx[i] = f32(ddx), ady[i] = f32(ddy);
    }
}

} // namespace

void GXHostSetRectLoop(u32 level) {
    s_Level = std::min<u32>(level, 2);
}

u32 GXHostGetRectLoopDraws(void) {
    return s_Draws;
}

u32 GXHostGetQuadCommands2D(void) {
    return s_QuadCommands;
}

u32 GXHostGetRowKernelDraws2D(void) {
    return s_KernelDraws;
}

namespace {

// The pixel engine and shading state one draw command's rectangles share,
// resolved once per command; the flat colours' shading kept for runs of
// equal colours.
struct RectState {
    int blend;
    u32 fmt, writeMask, ng;
    bool chanUsed[2];
    RowFn row;
    bool uniform;
    // The last rectangle's flat colours and what they shaded to.
    bool haveLast = false, lastBlit = false;
    alignas(16) s16 lastRas[2][4];
    u32 lastOut = 0;
    BlitRows lastRows;
};

bool PrepareRect(RectState* r) {
    if (s_Level == 0) return false;
    const GXHostState& s = g_State;
    // The pixel engine: depth neither compared (or always passing) nor
    // written, no alpha compare, destination alpha or fog.
    const bool alphaTest =
        !(s.alphaOp == GX_AOP_AND && s.alphaComp[0] == GX_ALWAYS && s.alphaComp[1] == GX_ALWAYS);
    if (alphaTest || s.dstAlphaEnable || s.zUpdate || (s.zCompare && s.zFunc != GX_ALWAYS) ||
        s.fogType != GX_FOG_NONE)
        return false;
    if (s.blendMode == GX_BM_NONE)
        r->blend = kNone;
    else if (s.blendMode == GX_BM_BLEND && s.blendSrc == GX_BL_SRCALPHA && s.blendDst == GX_BL_INVSRCALPHA)
        r->blend = kAlpha;
    else if (s.blendMode == GX_BM_BLEND && s.blendSrc == GX_BL_ONE && s.blendDst == GX_BL_ONE)
        r->blend = kAdd;
    else
        return false;
    r->fmt = s.pixelFmt == GX_PF_RGBA6_Z24 ? 0 : s.pixelFmt == GX_PF_RGB565_Z16 ? 1 : 2;
    r->writeMask = (s.colorUpdate ? 0x00FFFFFFu : 0u) | (s.alphaUpdate && r->fmt == 0 ? 0xFF000000u : 0u);
    // The shading: resolved, coordinates that need no divide.
    if (!FastShadeReady(r->chanUsed)) return false;
    r->ng = std::min<u32>(s.numTexGens, GX_MAX_TEXCOORD);
    for (u32 g = 0; g < r->ng; g++)
        if (s.texGen[g].func == GX_TG_MTX3x4 || s.texGen[g].normalize) return false;
    r->row = (s_Level >= 2 && HasAvx2() ? kRowAvx2 : kRowSse2)[r->blend][r->fmt];
    r->uniform = FastShadeUniform();
    r->haveLast = false;
    return true;
}

// One rectangle under the prepared state: flat rasterised colours and no
// perspective, or false having drawn nothing.
bool DrawRectPrepared(RectState& r, const RectJob& j) {
    const bool* chanUsed = r.chanUsed;
    const u32 ng = r.ng, writeMask = r.writeMask;
    if (!(j.a0[kMaxVary] == 1.0f && j.adx[kMaxVary] == 0.0f && j.ady[kMaxVary] == 0.0f)) return false;
    for (u32 ch = 0; ch < 2; ch++)
        for (u32 i = 0; i < 4 && chanUsed[ch]; i++)
            if (j.adx[4 * ch + i] != 0.0f || j.ady[4 * ch + i] != 0.0f) return false;

    s_Draws++;
    // The flat colours as the span loops round them (NaN and below 0 give
    // 0); values the draw does not set read 0.
    alignas(16) s16 ras[2][4] = {};
    for (u32 ch = 0; ch < 2; ch++)
        if (chanUsed[ch])
            for (u32 i = 0; i < 4; i++) {
                __m128i b = _mm_cvttps_epi32(_mm_min_ps(
                    _mm_set1_ps(255.0f), _mm_add_ps(_mm_set1_ps(j.a0[4 * ch + i]), _mm_set1_ps(0.5f))));
                b = _mm_and_si128(b, _mm_cmpgt_epi32(b, _mm_setzero_si128()));
                ras[ch][i] = s16(_mm_cvtsi128_si32(b));
            }
    // The chunk as the span loops start it, made only when something shades.
    FastChunk c;
    bool made = false;
    auto make = [&] {
        if (made) return;
        made = true;
        for (u32 ch = 0; ch < 2; ch++)
            for (u32 i = 0; i < 4; i++)
                for (u32 k = 0; k < kChunk; k++)
                    c.ras[ch][i][k] = ras[ch][i];
        for (u32 g = ng; g < GX_MAX_TEXCOORD; g++)
            for (u32 k = 0; k < kChunk; k++)
                c.s[g][k] = c.t[g][k] = 0.0f;
    };

    const RowFn row = r.row;
    const u32 w = u32(j.px1 - j.px0 + 1);
    u32* const efb = g_Efb->color + u32(j.py0) * kEfbStride + u32(j.px0);
    alignas(32) u32 src[kRowMax];

    // The flat colours shade (or pick the map's weights) as the previous
    // rectangle's did when they are the same.
    const bool same = r.haveLast && std::memcmp(ras, r.lastRas, sizeof ras) == 0;
    if (!same) std::memcpy(r.lastRas, ras, sizeof ras), r.haveLast = true;

    // One colour everywhere.
    if (r.uniform) {
        if (!same) {
            make();
            c.n = kChunk;
            FastShadeChunk(c);
            r.lastOut = c.out[0];
        }
        std::fill(src, src + w, r.lastOut);
        for (s64 y = j.py0; y <= j.py1; y++)
            row(efb + u32(y - j.py0) * kEfbStride, src, w, writeMask);
        return true;
    }

    // The general shader on the chunks of a row, with the span loops'
    // coordinates; a one-map draw's rows whole (the same values: flat
    // colours and coordinates without a divide).
    RowPlanes rp{j.a0, j.adx, j.ady, true, {}, {chanUsed[0], chanUsed[1]}, ng, FastShadeCoordNeed()};
    for (u32 g = 0; g < ng; g++)
        rp.affine[g] = true;
    const bool wholeRows = FastShadeRowReady();
    auto shadeRow = [&](s64 ry) {
        if (wholeRows) return FastShadeRow(rp, ry, 0, s64(w) - 1, src);
        make();
        const f32 fy = f32(ry);
        for (u32 rx = 0; rx < w; rx += kChunk) {
            for (u32 h = 0; h < kChunk; h += 4)
                for (u32 g = 0; g < ng; g++) {
                    const u32 b = kVaryTex + 3 * g;
                    _mm_storeu_ps(&c.s[g][h], At4(j, b, s32(rx + h), fy));
                    _mm_storeu_ps(&c.t[g][h], At4(j, b + 1, s32(rx + h), fy));
                }
            c.n = std::min<u32>(kChunk, w - rx);
            FastShadeChunk(c);
            std::memcpy(src + rx, c.out, 4 * c.n);
        }
    };

    if (!same) {
        make();
        r.lastBlit = FastBlitReady(c) && FastBlitRows(&r.lastRows);
    }
    if (!r.lastBlit) {
        make();
        if (DrawWalked(j, c, ng, w, u32(j.py1 - j.py0 + 1), efb, row, writeMask, src,
                       s_Level >= 2 && HasAvx2()))
            return true;
        for (s64 y = j.py0; y <= j.py1; y++) {
            shadeRow(y - j.py0);
            row(efb + u32(y - j.py0) * kEfbStride, src, w, writeMask);
        }
        return true;
    }
    const BlitRows& b = r.lastRows;

    // One map, texel for texel: each pixel's texel straight from the rows.
    const u32 sPlane = kVaryTex + 3 * b.coord, tPlane = sPlane + 1;
    const u32* texels = b.path == 0 ? b.texels : b.padded;
    const s32 stride = b.path == 0 ? b.w : b.w + 2;
    const bool identity = b.mul[0] == 256 && b.mul[1] == 256 && b.mul[2] == 256 && b.mul[3] == 256 &&
                          !(b.konst[0] | b.konst[1] | b.konst[2] | b.konst[3]);
    // Without a slope across the other axis, a column's texel is the same
    // on every row and a row's on every column: worked out once.
    const bool separable = j.ady[sPlane] == 0.0f && j.adx[tPlane] == 0.0f;
    alignas(32) u32 fetched[kRowMax];
    const u32 h = u32(j.py1 - j.py0 + 1);
    // Columns and rows as the previous draw left them, when its planes,
    // size and map layout were the same (runs of equal quads).
    static Indexes s_Cols, s_Rows;
    const Indexes& cols = s_Cols;
    const Indexes& rows = s_Rows;
    if (separable) {
        const IndexKey ck{{j.a0[sPlane], j.adx[sPlane], j.ady[sPlane]}, w, b.w, b.wrapS, b.path, {0, 0}};
        if (!s_Cols.valid || std::memcmp(&s_Cols.key, &ck, sizeof ck)) {
            s_Cols.key = ck, s_Cols.valid = true;
            for (u32 rx = 0; rx < w; rx += 4) {
                __m128i x, cen;
                TexelIndex4(At4(j, sPlane, s32(rx), 0.0f), b.w, b.wrapS, b.path, &x, &cen);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(s_Cols.index + rx), x);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(s_Cols.centred + rx), cen);
            }
            s_Cols.allCentred = true, s_Cols.walk = true;
            for (u32 k = 0; k < w; k++)
                s_Cols.allCentred = s_Cols.allCentred && s_Cols.centred[k],
                s_Cols.walk = s_Cols.walk && s_Cols.index[k] == s_Cols.index[0] + s32(k);
        }
        const IndexKey rk{{j.a0[tPlane], j.adx[tPlane], j.ady[tPlane]}, h, b.h, b.wrapT, b.path, {0, 0}};
        if (!s_Rows.valid || std::memcmp(&s_Rows.key, &rk, sizeof rk)) {
            s_Rows.key = rk, s_Rows.valid = true;
            for (u32 ry = 0; ry < h; ry += 4) {
                __m128i t, cen;
                TexelIndex4(AtRows4(j, tPlane, s32(ry)), b.h, b.wrapT, b.path, &t, &cen);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(s_Rows.index + ry), t);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(s_Rows.centred + ry), cen);
            }
        }
    }
    const bool colsOk = cols.allCentred, walk = cols.walk;
    const s32 *off = cols.index, *rowOff = rows.index, *rowOk = rows.centred;
    for (s64 y = j.py0; y <= j.py1; y++) {
        const s64 ry = y - j.py0;
        const f32 fy = f32(ry);
        const u32* line = nullptr; // the row's texels, when they are one run
        if (separable) {
            if (!colsOk || !rowOk[ry]) {
                shadeRow(ry);
                row(efb + u32(ry) * kEfbStride, src, w, writeMask);
                continue;
            }
            const u32* base = texels + size_t(rowOff[ry]) * size_t(stride);
            if (walk) {
                line = base + off[0];
            } else {
                for (u32 k = 0; k < w; k++)
                    fetched[k] = base[off[k]];
                line = fetched;
            }
        } else {
            bool centred = true;
            for (u32 rx = 0; rx < w; rx += 4) {
                __m128i x, y4, cx, cy;
                TexelIndex4(At4(j, sPlane, s32(rx), fy), b.w, b.wrapS, b.path, &x, &cx);
                TexelIndex4(At4(j, tPlane, s32(rx), fy), b.h, b.wrapT, b.path, &y4, &cy);
                alignas(16) s32 xs[4], ys[4], oks[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(xs), x);
                _mm_store_si128(reinterpret_cast<__m128i*>(ys), y4);
                _mm_store_si128(reinterpret_cast<__m128i*>(oks), _mm_and_si128(cx, cy));
                for (u32 k = 0; k < 4 && rx + k < w; k++) {
                    centred = centred && oks[k];
                    fetched[rx + k] = texels[size_t(ys[k]) * size_t(stride) + size_t(xs[k])];
                }
            }
            if (!centred) {
                shadeRow(ry);
                row(efb + u32(ry) * kEfbStride, src, w, writeMask);
                continue;
            }
            line = fetched;
        }
        if (!identity) {
            Modulate(src, line, w, b);
            line = src;
        }
        row(efb + u32(ry) * kEfbStride, line, w, writeMask);
    }
    return true;
}

} // namespace

namespace gxhost {

bool DrawRect2D(const RectJob& j) {
    RectState r;
    return PrepareRect(&r) && DrawRectPrepared(r, j);
}

} // namespace gxhost

namespace {

// Clip distances as the rasteriser takes them: every corner inside.
bool Inside(const ClipVert& v) {
    if (g_State.clipMode != GX_CLIP_ENABLE) return v.w - 1e-6f >= 0;
    return v.x + v.w >= 0 && v.w - v.x >= 0 && v.y + v.w >= 0 && v.w - v.y >= 0 && v.z + v.w >= 0 &&
           -v.z >= 0;
}

// The state the quads of one draw command share: false leaves them to
// the rasteriser.
bool TrisReady(RectState* r) {
    const GXHostState& s = g_State;
    if (s_Level == 0 || s.projType == GX_PERSPECTIVE || s.cullMode != GX_CULL_NONE || !NeedsShading())
        return false;
    return PrepareRect(r);
}

// Corners in order round the quad, and its two triangles as the rasteriser
// would draw them (indexes into the corners), after TrisReady.
bool DrawTrisPrepared(RectState& r, const ClipVert* const (&corner)[4], const u8 (&t1)[3],
                      const u8 (&t2)[3]) {
    const GXHostState& s = g_State;
    const bool* chanUsed = r.chanUsed;
    Corner q[4];
    for (u32 i = 0; i < 4; i++)
        Snap(*corner[i], &q[i]);
    const bool rows = q[0].Y == q[1].Y && q[1].X == q[2].X && q[2].Y == q[3].Y && q[3].X == q[0].X;
    const bool cols = q[0].X == q[1].X && q[1].Y == q[2].Y && q[2].X == q[3].X && q[3].Y == q[0].Y;
    if (!(rows || cols) || q[0].X == q[2].X || q[0].Y == q[2].Y) return false;
    // The covered box as the triangles' edges take it: inclusive on the top
    // and left sides, exclusive on the bottom and right.
    const s64 minX = std::min(q[0].X, q[2].X), maxX = std::max(q[0].X, q[2].X);
    const s64 minY = std::min(q[0].Y, q[2].Y), maxY = std::max(q[0].Y, q[2].Y);
    const s64 sx0 = s.scissor[0], sy0 = s.scissor[1];
    const s64 sx1 = std::min<s64>(sx0 + s64(s.scissor[2]) - 1, GX_EFB_MAX_WIDTH - 1);
    const s64 sy1 = std::min<s64>(sy0 + s64(s.scissor[3]) - 1, GX_EFB_MAX_HEIGHT - 1);
    RectJob j;
    j.px0 = std::max(sx0, FloorDiv16(minX - 8 + 15)), j.px1 = std::min(sx1, FloorDiv16(maxX - 8 - 1));
    j.py0 = std::max(sy0, FloorDiv16(minY - 8 + 15)), j.py1 = std::min(sy1, FloorDiv16(maxY - 8 - 1));
    if (j.px0 > j.px1 || j.py0 > j.py1) return false;
    // The values the shading reads: flat colours (equal at every corner,
    // so a plane of no slope) and the coordinates' s and t, whose planes
    // both triangles must share bit for bit.
    alignas(16) f32 a0[kMaxVary + 1], adx[kMaxVary + 1], ady[kMaxVary + 1];
    for (u32 ch = 0; ch < 2; ch++)
        for (u32 i = 0; i < 4 && chanUsed[ch]; i++) {
            const u32 k = 4 * ch + i;
            const f32 v = q[0].v[k];
            if (!(q[1].v[k] == v && q[2].v[k] == v && q[3].v[k] == v)) return false;
            a0[k] = v, adx[k] = 0.0f, ady[k] = 0.0f;
        }
    a0[kMaxVary] = 1.0f, adx[kMaxVary] = 0.0f, ady[kMaxVary] = 0.0f;
    const u32 ng = r.ng;
    u32 which[2 * GX_MAX_TEXCOORD];
    for (u32 g = 0; g < ng; g++)
        which[2 * g] = kVaryTex + 3 * g, which[2 * g + 1] = kVaryTex + 3 * g + 1;
    if (ng) {
        f32 b0[kMaxVary + 1], bdx[kMaxVary + 1], bdy[kMaxVary + 1];
        Planes(&q[t1[0]], &q[t1[1]], &q[t1[2]], j.px0, j.py0, which, 2 * ng, a0, adx, ady);
        Planes(&q[t2[0]], &q[t2[1]], &q[t2[2]], j.px0, j.py0, which, 2 * ng, b0, bdx, bdy);
        for (u32 k = 0; k < 2 * ng; k++) {
            const u32 i = which[k];
            if (std::memcmp(&a0[i], &b0[i], 4) || std::memcmp(&adx[i], &bdx[i], 4) ||
                std::memcmp(&ady[i], &bdy[i], 4))
                return false;
        }
    }
    j.a0 = a0, j.adx = adx, j.ady = ady;
    return DrawRectPrepared(r, j);
}

bool DrawTris2D(const ClipVert* const (&corner)[4], const u8 (&t1)[3], const u8 (&t2)[3]) {
    RectState r;
    return TrisReady(&r) && DrawTrisPrepared(r, corner, t1, t2);
}

} // namespace

namespace gxhost {

bool DrawSpans2D(const RectJob& j, SpanRunFn run, const void* ctx) {
    if (s_Level == 0) return false;
    const GXHostState& s = g_State;
    if (!(j.a0[kMaxVary] == 1.0f && j.adx[kMaxVary] == 0.0f && j.ady[kMaxVary] == 0.0f)) return false;
    const bool alphaTest =
        !(s.alphaOp == GX_AOP_AND && s.alphaComp[0] == GX_ALWAYS && s.alphaComp[1] == GX_ALWAYS);
    if (alphaTest || s.dstAlphaEnable || s.zUpdate || (s.zCompare && s.zFunc != GX_ALWAYS) ||
        s.fogType != GX_FOG_NONE)
        return false;
    int blend;
    if (s.blendMode == GX_BM_NONE)
        blend = kNone;
    else if (s.blendMode == GX_BM_BLEND && s.blendSrc == GX_BL_SRCALPHA && s.blendDst == GX_BL_INVSRCALPHA)
        blend = kAlpha;
    else if (s.blendMode == GX_BM_BLEND && s.blendSrc == GX_BL_ONE && s.blendDst == GX_BL_ONE)
        blend = kAdd;
    else
        return false;
    const u32 ng = std::min<u32>(s.numTexGens, GX_MAX_TEXCOORD);
    for (u32 g = 0; g < ng; g++)
        if (s.texGen[g].func == GX_TG_MTX3x4 || s.texGen[g].normalize) return false;
    bool chanUsed[2];
    if (!FastShadeReady(chanUsed)) return false;
    const u32 rasNeed[2] = {FastShadeRasNeed(0), FastShadeRasNeed(1)};
    // Every map-reading stage's row coordinate constant along a row: its
    // two texel rows are found once a row and filtered across the run.
    const u32 stages = FastStageCount();
    BlitRows m[GX_MAX_TEVSTAGE];
    bool any = false;
    for (u32 k = 0; k < stages; k++) {
        s_Walk[k].on = false;
        const int r = FastStageRows(k, &m[k]);
        if (r == 0) continue;
        s_Walk[k].on = true;
        if (r != 1 || m[k].coord >= ng || m[k].w + 2 > s32(kVRowMax)) return false;
        any = true;
    }
    // No map read per pixel: taken only by a row kernel whose map is one
    // texel value, its line that value throughout.
    u32 uniform = 0;
    s32 rasProbe = -1;
    if (!any && !(FastRowKernelReady(&rasProbe) && FastRowKernelUniform(&uniform))) return false;
    // Each row's run, and the texel row and weight its first and last
    // pixels take: every step from the plane to the texel row rounds
    // monotonically, so equal ends mean one texel row (and weight) across.
    // Set-up rounding leaves a slope of a few units in the last place where
    // the mesh has none; a row that crosses a texel row leaves the whole
    // triangle to the span loops.
    const s64 rows = j.py1 - j.py0 + 1;
    for (s64 ry = 0; ry < rows; ry++) {
        run(ctx, ry, &s_RunLo[ry], &s_RunHi[ry]);
        if (s_RunLo[ry] > s_RunHi[ry]) continue;
        for (u32 k = 0; k < stages; k++) {
            if (!s_Walk[k].on) continue;
            const u32 tP = kVaryTex + 3 * m[k].coord + 1;
            if (j.adx[tP] == 0.0f) continue;
            const f32 fy = f32(ry);
            if (RowFixed(At4(j, tP, s32(s_RunLo[ry]), fy), m[k]) !=
                RowFixed(At4(j, tP, s32(s_RunHi[ry]), fy), m[k]))
                return false;
        }
    }
    for (u32 k = 0; k < stages; k++) {
        StageWalk& sw = s_Walk[k];
        if (!sw.on) continue;
        sw.texels = m[k].path == 0 ? m[k].texels : m[k].padded;
        sw.stride = m[k].path == 0 ? m[k].w : m[k].w + 2;
        sw.gray = m[k].gray;
        sw.filter = m[k].path != 0;
    }
    s_Draws++;
    const u32 fmt = s.pixelFmt == GX_PF_RGBA6_Z24 ? 0 : s.pixelFmt == GX_PF_RGB565_Z16 ? 1 : 2;
    const u32 writeMask = (s.colorUpdate ? 0x00FFFFFFu : 0u) | (s.alphaUpdate && fmt == 0 ? 0xFF000000u : 0u);
    const RowFn row = (s_Level >= 2 && HasAvx2() ? kRowAvx2 : kRowSse2)[blend][fmt];

    // The chunk as the span loops fill it: values the draw does not set read 0.
    FastChunk c;
    std::memset(&c, 0, sizeof c);
    const __m128 half = _mm_set1_ps(0.5f), top = _mm_set1_ps(255.0f);
    auto toBytes = [&](__m128 v, s16* out) {
        __m128i b = _mm_cvttps_epi32(_mm_min_ps(top, _mm_add_ps(v, half)));
        b = _mm_and_si128(b, _mm_cmpgt_epi32(b, _mm_setzero_si128()));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(b, b));
    };
    alignas(32) u32 src[kRowMax];
    const u32* at[GX_MAX_TEVSTAGE] = {};
    if (!any) {
        std::fill_n(s_UniformLine, std::min<s64>(j.px1 - j.px0 + 1 + 8, kRowMax + 8), uniform);
        for (u32 k = 0; k < stages; k++)
            at[k] = s_UniformLine;
    }
    // A row kernel, with the one rasterised component it reads.
    s32 rasPlane = -1;
    const bool kernel = FastRowKernelReady(&rasPlane);
    s_KernelDraws += kernel;
    const bool avx2 = s_Level >= 2 && HasAvx2();
    alignas(16) s16 rasRow[kRowMax + 4];
    for (s64 ry = 0; ry <= j.py1 - j.py0; ry++) {
        const s64 lo = s_RunLo[ry], hi = s_RunHi[ry];
        if (lo > hi) continue;
        const u32 n = u32(hi - lo + 1);
        const f32 fy = f32(ry);
        for (u32 k = 0; k < stages; k++) {
            StageWalk& sw = s_Walk[k];
            if (!sw.on) continue;
            const BlitRows& b = m[k];
            const u32 sP = kVaryTex + 3 * b.coord, tP = sP + 1;
            s32 c0 = 0, c1 = 0, across = 1;
            if (avx2 && sw.filter && (b.path == 3 || (b.wrapS != GX_REPEAT && b.wrapS != GX_MIRROR))) {
                across = FilterCols8(j, sP, s32(lo), n, fy, b, sw.col, sw.fx, &c0, &c1);
            } else {
                for (u32 i = 0; i < n; i += 4) {
                    __m128i x, f = _mm_setzero_si128();
                    const __m128 sv = At4(j, sP, s32(lo + i), fy);
                    if (b.path == 0)
                        TexelIndex4(sv, b.w, b.wrapS, 0, &x, &f), f = _mm_setzero_si128();
                    else
                        FilterIndex4(sv, b.w, b.wrapS, b.path, &x, &f);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(sw.col + i), x);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(sw.fx + i), f);
                }
                c0 = c1 = sw.col[0];
                for (u32 i = 1; i < n && sw.filter; i++)
                    c0 = std::min(c0, sw.col[i]), c1 = std::max(c1, sw.col[i]);
            }
            __m128i t, f = _mm_setzero_si128();
            const __m128 tv = At4(j, tP, s32(lo), fy); // one texel row across: any lane
            if (b.path == 0)
                TexelIndex4(tv, b.h, b.wrapT, 0, &t, &f), f = _mm_setzero_si128();
            else
                FilterIndex4(tv, b.h, b.wrapT, b.path, &t, &f);
            sw.row[0] = _mm_cvtsi128_si32(t), sw.fy[0] = _mm_cvtsi128_si32(f);
            u32* out = s_Fetched[k];
            at[k] = out;
            const u32* base = sw.texels + size_t(sw.row[0]) * size_t(sw.stride);
            // Every pixel on a texel centre, one texel a pixel: the filter
            // gives the texels themselves, a run of neighbours copied whole.
            if (sw.filter && !across && sw.fy[0] == 0) {
                std::memcpy(out, base + c0, 4 * n);
                continue;
            }
            if (sw.filter) {
                SpanFilterLine(sw, n, out, c0, c1);
                continue;
            }
            for (u32 i = 0; i < n; i++)
                out[i] = base[sw.col[i]];
        }
        if (kernel) {
            if (rasPlane >= 0 && avx2)
                RasBytes8(j, u32(rasPlane), s32(lo), n, fy, rasRow);
            else if (rasPlane >= 0)
                for (u32 i = 0; i < n; i += 4)
                    toBytes(At4(j, u32(rasPlane), s32(lo + i), fy), &rasRow[i]);
            // With AVX2 the kernel runs whole groups of eight: every line
            // it reads (and src) has room past the run, whose values go
            // unstored.
            FastShadeRowTexels(at, avx2 ? (n + 7) & ~7u : n, src, avx2, rasRow);
            row(g_Efb->color + u32(j.py0 + ry) * kEfbStride + u32(j.px0 + lo), src, n, writeMask);
            continue;
        }
        const u32* chunkAt[GX_MAX_TEVSTAGE] = {};
        for (u32 rx = 0; rx < n; rx += kChunk) {
            c.n = std::min<u32>(kChunk, n - rx);
            for (u32 h = 0; h < c.n; h += 4) {
                const s32 px = s32(lo + rx + h);
                for (u32 ch = 0; ch < 2; ch++)
                    if (chanUsed[ch])
                        for (u32 i = 0; i < 4; i++)
                            if (rasNeed[ch] >> i & 1) toBytes(At4(j, 4 * ch + i, px, fy), &c.ras[ch][i][h]);
            }
            // Every stage reading a map per pixel takes its texels here,
            // the others none (no fog): the coordinates go unread.
            for (u32 k = 0; k < stages; k++)
                chunkAt[k] = s_Walk[k].on ? at[k] + rx : nullptr;
            FastShadeChunkTexels(c, chunkAt);
            std::memcpy(src + rx, c.out, 4 * c.n);
        }
        row(g_Efb->color + u32(j.py0 + ry) * kEfbStride + u32(j.px0 + lo), src, n, writeMask);
    }
    return true;
}

bool DrawQuad2D(const ClipVert& a, const ClipVert& b, const ClipVert& c, const ClipVert& d) {
    return DrawTris2D({&a, &b, &c, &d}, {0, 1, 2}, {0, 2, 3});
}

// A strip's triangles are v0 v1 v2 and v2 v1 v3: round the quad v0 v1 v3 v2.
bool DrawStrip2D(const ClipVert& v0, const ClipVert& v1, const ClipVert& v2, const ClipVert& v3) {
    if (!Inside(v0) || !Inside(v1) || !Inside(v2) || !Inside(v3)) return false;
    return DrawTris2D({&v0, &v1, &v3, &v2}, {0, 1, 3}, {3, 1, 2});
}

} // namespace gxhost

// ---------------------------------------------------------------- 2D draw commands

namespace {

constexpr u32 kQuadVertexSize = 24; // position xyz f32, colour rgba8, s t f32

// What every vertex of the command shares: the layout the 2D layers send,
// no lighting, and generators that copy a coordinate through a matrix.
struct QuadVerts {
    const f32 (*pos)[4];
    const f32* proj;
    bool perspective;
    bool fromVtx[2][4]; // a channel component from the vertex's colour
    f32 reg[2][4];      // or this
    u32 ng;
    u32 src[GX_MAX_TEXCOORD]; // 0 the coordinate, 1 a coordinate not sent
    f32 mtx[GX_MAX_TEXCOORD][3][4];
    bool keepQ[GX_MAX_TEXCOORD];
};

bool QuadVertsReady(u32 fmt, QuadVerts* q) {
    const GXHostState& s = g_State;
    for (u32 a = 0; a < GX_VA_MAX_ATTR; a++) {
        const u8 d = s.vtxDesc[a];
        if (a == GX_VA_POS || a == GX_VA_CLR0 || a == GX_VA_TEX0) {
            if (d != GX_DIRECT) return false;
        } else if (d != GX_NONE && d <= GX_INDEX16) {
            return false;
        }
    }
    const GXHostVtxAttrFmt* f = s.vtxFmt[fmt];
    if (f[GX_VA_POS].cnt != GX_POS_XYZ || f[GX_VA_POS].type != GX_F32 || f[GX_VA_CLR0].cnt != GX_CLR_RGBA ||
        f[GX_VA_CLR0].type != GX_RGBA8 || f[GX_VA_TEX0].cnt != GX_TEX_ST || f[GX_VA_TEX0].type != GX_F32)
        return false;
    for (const GXHostChanCtrl& cc : s.chanCtrl)
        if (cc.enable) return false;
    const u32 slot = s.currentMtx / 3;
    q->pos = s.posMtx[slot < 10 ? slot : 0];
    q->proj = s.proj;
    q->perspective = s.projType == GX_PERSPECTIVE;
    for (u32 ch = 0; ch < 2; ch++) {
        const GXColor& m = s.chanMat[ch];
        const f32 reg[4] = {f32(m.r), f32(m.g), f32(m.b), f32(m.a)};
        for (u32 i = 0; i < 4; i++) {
            // Channel 1 has no vertex colour: its vertex source reads 255.
            const bool vtx = s.chanCtrl[ch + (i == 3 ? 2 : 0)].matSrc == GX_SRC_VTX;
            q->fromVtx[ch][i] = vtx && ch == 0;
            q->reg[ch][i] = vtx ? 255.0f : reg[i];
        }
    }
    q->ng = std::min<u32>(s.numTexGens, GX_MAX_TEXCOORD);
    for (u32 g = 0; g < q->ng; g++) {
        const GXHostTexGen& tg = s.texGen[g];
        if (tg.src < GX_TG_TEX0 || tg.src > GX_TG_TEX7 || tg.normalize) return false;
        q->src[g] = tg.src == GX_TG_TEX0 ? 0 : 1;
        q->keepQ[g] = tg.func == GX_TG_MTX3x4;
        f32(*m)[4] = q->mtx[g];
        const f32 id[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        std::memcpy(m, id, sizeof id);
        if (tg.mtx >= GX_TEXMTX0 && tg.mtx <= GX_TEXMTX9 && (tg.mtx - GX_TEXMTX0) % 3 == 0)
            std::memcpy(m, s.texMtx[(tg.mtx - GX_TEXMTX0) / 3], sizeof id);
        else if (tg.mtx < GX_TEXMTX0 && tg.mtx % 3 == 0)
            std::memcpy(m, s.posMtx[tg.mtx / 3], sizeof id);
    }
    return true;
}

// One vertex as the general vertex path gives it: transformed to clip
// space, its channels and coordinates generated, the same operations in the
// same order.
void QuadVertex(const QuadVerts& q, const u8* p, ClipVert* out) {
    const f32 pos[3] = {BeF32(p), BeF32(p + 4), BeF32(p + 8)};
    ToClip(q.pos, q.proj, q.perspective, pos, out);
    for (u32 ch = 0; ch < 2; ch++)
        for (u32 i = 0; i < 4; i++)
            out->v[ch * 4 + i] = q.fromVtx[ch][i] ? f32(p[12 + i]) : q.reg[ch][i];
    // The coordinate sent, or 0 for one not sent; (s, t, 1, 1) through the
    // generator's matrix.
    const f32 ts = BeF32(p + 16), tt = BeF32(p + 20);
    f32* o = out->v + kVaryTex;
    for (u32 g = 0; g < q.ng; g++, o += 3) {
        const f32 in0 = q.src[g] ? 0.0f : ts, in1 = q.src[g] ? 0.0f : tt;
        const f32(*t)[4] = q.mtx[g];
        f32 r[3];
        for (u32 i = 0; i < 3; i++)
            r[i] = t[i][0] * in0 + t[i][1] * in1 + t[i][2] * 1.0f + t[i][3] * 1.0f;
        o[0] = r[0], o[1] = r[1], o[2] = q.keepQ[g] ? r[2] : 1.0f;
    }
    for (u32 g = q.ng; g < GX_MAX_TEXCOORD; g++, o += 3)
        o[0] = o[1] = 0.0f, o[2] = 1.0f;
}

} // namespace

namespace gxhost {

bool DrawQuads2D(const u8* p, u32 fmt, u32 count) {
    if (s_Level == 0 || g_Capture) return false;
    QuadVerts q;
    if (!QuadVertsReady(fmt, &q)) return false;
    s_QuadCommands++;
    FastShadeInvalidate();
    RectState r;
    const bool ready = TrisReady(&r);
    for (u32 i = 0; i + 3 < count; i += 4, p += 4 * kQuadVertexSize) {
        ClipVert v[4];
        for (u32 k = 0; k < 4; k++)
            QuadVertex(q, p + k * kQuadVertexSize, &v[k]);
        if (ready && Inside(v[0]) && Inside(v[1]) && Inside(v[2]) && Inside(v[3]) &&
            DrawTrisPrepared(r, {&v[0], &v[1], &v[2], &v[3]}, {0, 1, 2}, {0, 2, 3}))
            continue;
        DrawQuad(v[0], v[1], v[2], v[3]);
    }
    return true;
}

} // namespace gxhost
