// Host graphics processor, raster half: clipping to the view volume, the
// viewport, culling, a tiled half-space rasteriser with incremental edge
// values, and the pixel engine (alpha compare, depth, blending, update masks)
// into the embedded frame buffer.
//
// Rules (platform/README.md): pixel centres at +0.5; vertices snapped to
// 1/16 pixel; top-left fill rule; front faces run clockwise on screen;
// colours interpolated perspective-correct, depth linear in screen space.
#include "gxint.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace gxhost;

namespace gxhost {

u32 EfbStoreColor(u32 c, u8 pixelFmt) {
    switch (pixelFmt) {
    case GX_PF_RGBA6_Z24: {
        u32 q = c & 0xFCFCFCFCu;
        return q | ((q >> 6) & 0x03030303u);
    }
    case GX_PF_RGB565_Z16: {
        u32 rb = c & 0x00F800F8u;
        rb |= (rb >> 5) & 0x00070007u;
        u32 g = c & 0x0000FC00u;
        g |= (g >> 6) & 0x00000300u;
        return rb | g | 0xFF000000u;
    }
    default:
        return c | 0xFF000000u;
    }
}

u32 EfbStoreDepth(u32 z24, u8 pixelFmt) {
    return pixelFmt == GX_PF_RGB565_Z16 ? z24 >> 8 : z24;
}

u32 EfbClearDepth(u8 pixelFmt) {
    return EfbStoreDepth(g_State.copyClearZ, pixelFmt);
}

} // namespace gxhost

namespace {

constexpr u32 kBlock = 8;

struct ScreenVert {
    f32 x, y; // snapped, pixels
    s32 X, Y; // 1/16 pixel
    f64 z;    // 0..0xFFFFFF
    f32 iw;
    f32 c[4];        // the rasterised colour, divided by w when perspective
    f32 v[kMaxVary]; // every interpolated value, divided by w (shaded path)
};

// The pixel engine's settings for one triangle.
struct PixelSetup {
    u8 pixelFmt;
    bool zCompare, zUpdate, zEarly;
    u8 zFunc;
    bool alphaTest;
    u8 alphaComp[2], alphaRef[2], alphaOp;
    u8 blendMode, blendSrc, blendDst, logicOp;
    u32 writeMask; // bits of the stored colour that change
    bool dstAlpha;
    u8 dstAlphaValue;
    bool z16;
};

inline bool Compare(u8 func, u32 a, u32 b) {
    switch (func) {
    case GX_NEVER:
        return false;
    case GX_LESS:
        return a < b;
    case GX_EQUAL:
        return a == b;
    case GX_LEQUAL:
        return a <= b;
    case GX_GREATER:
        return a > b;
    case GX_NEQUAL:
        return a != b;
    case GX_GEQUAL:
        return a >= b;
    default:
        return true;
    }
}

inline bool AlphaTest(const PixelSetup& ps, u32 a) {
    bool r0 = Compare(ps.alphaComp[0], a, ps.alphaRef[0]);
    bool r1 = Compare(ps.alphaComp[1], a, ps.alphaRef[1]);
    switch (ps.alphaOp) {
    case GX_AOP_AND:
        return r0 && r1;
    case GX_AOP_OR:
        return r0 || r1;
    case GX_AOP_XOR:
        return r0 != r1;
    default:
        return r0 == r1;
    }
}

inline u32 Chan(u32 c, u32 i) {
    return (c >> (8 * i)) & 0xFF;
}

inline u32 Factor(u8 f, bool isSrc, u32 i, u32 s, u32 d) {
    switch (f) {
    case GX_BL_ZERO:
        return 0;
    case GX_BL_ONE:
        return 255;
    case GX_BL_SRCCLR:
        return isSrc ? Chan(d, i) : Chan(s, i);
    case GX_BL_INVSRCCLR:
        return 255 - (isSrc ? Chan(d, i) : Chan(s, i));
    case GX_BL_SRCALPHA:
        return Chan(s, 3);
    case GX_BL_INVSRCALPHA:
        return 255 - Chan(s, 3);
    case GX_BL_DSTALPHA:
        return Chan(d, 3);
    default:
        return 255 - Chan(d, 3);
    }
}

inline u32 Logic(u8 op, u32 s, u32 d) {
    switch (op) {
    case GX_LO_CLEAR:
        return 0;
    case GX_LO_AND:
        return s & d;
    case GX_LO_REVAND:
        return s & ~d;
    case GX_LO_COPY:
        return s;
    case GX_LO_INVAND:
        return ~s & d;
    case GX_LO_NOOP:
        return d;
    case GX_LO_XOR:
        return s ^ d;
    case GX_LO_OR:
        return s | d;
    case GX_LO_NOR:
        return ~(s | d);
    case GX_LO_EQUIV:
        return ~(s ^ d);
    case GX_LO_INV:
        return ~d;
    case GX_LO_REVOR:
        return s | ~d;
    case GX_LO_INVCOPY:
        return ~s;
    case GX_LO_INVOR:
        return ~s | d;
    case GX_LO_NAND:
        return ~(s & d);
    default:
        return 0xFFFFFFFFu;
    }
}

// BlendSrcAlpha() on four 16-bit lanes: x / 255 for x <= 65152 is
// (x + 1 + (x >> 8)) >> 8 exactly.
inline u32 BlendSrcAlphaPacked(u32 s, u32 d) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sw = _mm_unpacklo_epi8(_mm_cvtsi32_si128(s32(s)), zero);
    __m128i dw = _mm_unpacklo_epi8(_mm_cvtsi32_si128(s32(d)), zero);
    short sa = short(s >> 24);
    __m128i x = _mm_add_epi16(_mm_mullo_epi16(sw, _mm_set1_epi16(sa)),
                              _mm_mullo_epi16(dw, _mm_set1_epi16(short(255 - sa))));
    x = _mm_add_epi16(x, _mm_set1_epi16(127));
    __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
    return u32(_mm_cvtsi128_si32(_mm_packus_epi16(q, q)));
}

u32 Blend(const PixelSetup& ps, u32 s, u32 d) {
    switch (ps.blendMode) {
    case GX_BM_BLEND: {
        u32 out = 0;
        for (u32 i = 0; i < 4; i++) {
            u32 v = Chan(s, i) * Factor(ps.blendSrc, true, i, s, d) +
                    Chan(d, i) * Factor(ps.blendDst, false, i, s, d);
            v = (v + 127) / 255;
            out |= std::min<u32>(v, 255) << (8 * i);
        }
        return out;
    }
    case GX_BM_SUBTRACT: {
        u32 out = 0;
        for (u32 i = 0; i < 4; i++) {
            s32 v = s32(Chan(d, i)) - s32(Chan(s, i));
            out |= u32(v < 0 ? 0 : v) << (8 * i);
        }
        return out;
    }
    case GX_BM_LOGIC:
        return Logic(ps.logicOp, s, d);
    default:
        return s;
    }
}

// One fragment at EFB index idx with depth z24 and colour src.
inline void Fragment(const PixelSetup& ps, u32 idx, u32 z24, u32 src) {
    u32* zp = &g_Efb->depth[idx];
    u32 z = ps.z16 ? z24 >> 8 : z24;
    if (ps.zEarly) {
        if (ps.zCompare && !Compare(ps.zFunc, z, *zp)) return;
        if (ps.zUpdate) *zp = z;
        if (ps.alphaTest && !AlphaTest(ps, src >> 24)) return;
    } else {
        if (ps.alphaTest && !AlphaTest(ps, src >> 24)) return;
        if (ps.zCompare && !Compare(ps.zFunc, z, *zp)) return;
        if (ps.zUpdate) *zp = z;
    }
    u32* cp = &g_Efb->color[idx];
    u32 d = *cp;
    // The usual alpha blend in its packed form: the same integers as Blend().
    const bool alphaBlend =
        ps.blendMode == GX_BM_BLEND && ps.blendSrc == GX_BL_SRCALPHA && ps.blendDst == GX_BL_INVSRCALPHA;
    u32 out = ps.blendMode == GX_BM_NONE ? src : alphaBlend ? BlendSrcAlphaPacked(src, d) : Blend(ps, src, d);
    if (ps.dstAlpha) out = (out & 0x00FFFFFFu) | u32(ps.dstAlphaValue) << 24;
    out = EfbStoreColor(out, ps.pixelFmt);
    *cp = (out & ps.writeMask) | (d & ~ps.writeMask);
}

PixelSetup MakePixelSetup() {
    const GXHostState& s = g_State;
    PixelSetup ps{};
    ps.pixelFmt = s.pixelFmt;
    ps.z16 = s.pixelFmt == GX_PF_RGB565_Z16;
    ps.zUpdate = s.zUpdate != 0;
    // A compare that always passes decides nothing: without the write it is
    // no depth work at all.
    ps.zCompare = s.zCompare != 0 && !(s.zFunc == GX_ALWAYS && !ps.zUpdate);
    ps.zFunc = s.zFunc;
    ps.zEarly = s.zCompBeforeTex != 0;
    ps.alphaComp[0] = s.alphaComp[0], ps.alphaComp[1] = s.alphaComp[1];
    ps.alphaRef[0] = s.alphaRef[0], ps.alphaRef[1] = s.alphaRef[1];
    ps.alphaOp = s.alphaOp;
    ps.alphaTest = !(s.alphaOp == GX_AOP_AND && s.alphaComp[0] == GX_ALWAYS && s.alphaComp[1] == GX_ALWAYS);
    ps.blendMode = s.blendMode, ps.blendSrc = s.blendSrc, ps.blendDst = s.blendDst, ps.logicOp = s.logicOp;
    bool hasAlpha = s.pixelFmt == GX_PF_RGBA6_Z24;
    ps.writeMask = (s.colorUpdate ? 0x00FFFFFFu : 0u) | (s.alphaUpdate && hasAlpha ? 0xFF000000u : 0u);
    ps.dstAlpha = s.dstAlphaEnable != 0;
    ps.dstAlphaValue = s.dstAlpha;
    return ps;
}

inline u8 ToByte(f32 v) {
    v += 0.5f;
    return v > 0.0f ? (v < 255.0f ? u8(v) : 255) : 0; // NaN gives 0
}

// One triangle's set-up for the span loops: edges, depth in 1/65536 units,
// colours as floats (perspective, with 1/w) or 16.16 fixed point.
struct TriSetup {
    s64 px0, py0, px1, py1;
    s64 e0[3], stepX[3], stepY[3];
    f64 invStepX[3]; // 1 / |stepX|, 0 for a level edge
    s64 z0, zdx, zdy;
    f32 a0[5], adx[5], ady[5];
    s64 c0[4], cdx[4], cdy[4];
    bool packed; // colour steps fit the 32-bit lanes of the packed path
    PixelSetup ps;
};

// The first k in lo..hi + 1 with e + sx k >= 0 for sx > 0 (inv = 1 / sx):
// an estimate, corrected to the exact integer.
inline s64 FirstInside(s64 e, s64 sx, f64 inv, s64 lo, s64 hi) {
    if (e + sx * lo >= 0) return lo;
    const f64 kf = f64(-e) * inv;
    if (!(kf < f64(hi + 1))) return hi + 1;
    s64 k = std::max<s64>(lo, s64(kf));
    while (k > lo && e + sx * (k - 1) >= 0)
        k--;
    while (k <= hi && e + sx * k < 0)
        k++;
    return k;
}

// The last k in lo - 1..hi with e + sx k >= 0 for sx < 0 (inv = 1 / -sx).
inline s64 LastInside(s64 e, s64 sx, f64 inv, s64 lo, s64 hi) {
    if (e + sx * hi >= 0) return hi;
    if (e + sx * lo < 0) return lo - 1;
    s64 k = std::min<s64>(hi, s64(f64(e) * inv)); // e >= 0 here
    while (k < hi && e + sx * (k + 1) >= 0)
        k++;
    while (k >= lo && e + sx * k < 0)
        k--;
    return k;
}

inline u32 DepthAt(s64 zf) {
    s64 z = (zf + 32768) >> 16;
    return u32(z < 0 ? 0 : z > 0xFFFFFF ? 0xFFFFFF : z);
}

inline u32 FixedByte(s64 c) {
    s64 v = (c + 32768) >> 16;
    return u32(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Alpha blend with source alpha and its inverse, as Blend() computes it.
inline u32 BlendSrcAlpha(u32 s, u32 d) {
    u32 sa = s >> 24, da = 255 - sa, out = 0;
    for (u32 i = 0; i < 4; i++) {
        u32 v = (((s >> (8 * i)) & 0xFF) * sa + ((d >> (8 * i)) & 0xFF) * da + 127) / 255;
        out |= v << (8 * i);
    }
    return out;
}

// Colour of a pixel k steps into the row.
template <bool kPersp> inline u32 ColorAt(const TriSetup& t, const f32* av, const s64* cv, s64 k) {
    if (kPersp) {
        f32 fk = f32(k);
        f32 inv = 1.0f / (av[4] + t.adx[4] * fk);
        return PackColor(ToByte((av[0] + t.adx[0] * fk) * inv), ToByte((av[1] + t.adx[1] * fk) * inv),
                         ToByte((av[2] + t.adx[2] * fk) * inv), ToByte((av[3] + t.adx[3] * fk) * inv));
    }
    return FixedByte(cv[0] + t.cdx[0] * k) | FixedByte(cv[1] + t.cdx[1] * k) << 8 |
           FixedByte(cv[2] + t.cdx[2] * k) << 16 | FixedByte(cv[3] + t.cdx[3] * k) << 24;
}

constexpr u8 kFmtCodes[3] = {GX_PF_RGBA6_Z24, GX_PF_RGB565_Z16, GX_PF_RGB8_Z24};

// Four pixels' depths (24 bits) from the 16.16 depth of the first and its step.
// With base = zf + 1/2 = 65536 B + r, each lane's depth is B + (r + j zdx) >>
// 16 exactly, on 32 bits while the steps are small; B held to +-2^28 clamps
// the same.
[[gnu::always_inline]] inline __m128i Depth4(s64 zf, s64 zdx) {
    if (zdx >= (s64(1) << 26) || zdx <= -(s64(1) << 26))
        return _mm_set_epi32(s32(DepthAt(zf + 3 * zdx)), s32(DepthAt(zf + 2 * zdx)), s32(DepthAt(zf + zdx)),
                             s32(DepthAt(zf)));
    const s64 base = zf + 32768, B = base >> 16;
    const s32 r = s32(base - B * 65536), b = s32(std::clamp<s64>(B, -(s64(1) << 28), s64(1) << 28));
    const s32 dz = s32(zdx);
    __m128i z = _mm_add_epi32(_mm_set1_epi32(r), _mm_set_epi32(3 * dz, 2 * dz, dz, 0));
    z = _mm_add_epi32(_mm_srai_epi32(z, 16), _mm_set1_epi32(b));
    z = _mm_and_si128(z, _mm_cmpgt_epi32(z, _mm_setzero_si128()));
    const __m128i top = _mm_set1_epi32(0xFFFFFF), over = _mm_cmpgt_epi32(z, top);
    return _mm_or_si128(_mm_andnot_si128(over, z), _mm_and_si128(over, top));
}

// Lanes below `lanes` set.
inline __m128i InSpan4(u32 lanes) {
    return _mm_cmpgt_epi32(_mm_set1_epi32(s32(lanes)), _mm_set_epi32(3, 2, 1, 0));
}

// The pixel engine on four neighbouring pixels with the usual depth test
// (kZ 1), the same test without the write (2, as particles draw) or none at
// all (0: depth neither compared nor written, as 2D passes draw) and no
// alpha compare or destination alpha: z and src (packed RGBA) per lane, only
// lanes in `live` may change. Depth compares on 24 bits, below 2^24.
template <int kMode, int kFmt, int kZ = 1>
inline void StoreZFast4(const PixelSetup& ps, u32 idx, __m128i z, __m128i src, __m128i live) {
    u32* depth = g_Efb->depth + idx;
    u32* color = g_Efb->color + idx;
    __m128i pass = live;
    if (kZ) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth));
        pass = _mm_andnot_si128(_mm_cmpgt_epi32(z, d), live);
        if (kZ == 1)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(depth),
                             _mm_or_si128(_mm_and_si128(pass, z), _mm_andnot_si128(pass, d)));
    }
    const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(color));
    // BlendSrcAlphaPacked() (mode 1) or Blend() with one and one (mode 3),
    // then EfbStoreColor()'s quantisation, four pixels at a time.
    __m128i out = PixelEngine4 < kMode == 1 ? 1 : kMode == 3 ? 2 : 0, kFmt > (src, dst);
    const __m128i mask = _mm_set1_epi32(s32(ps.writeMask));
    out = _mm_or_si128(_mm_and_si128(out, mask), _mm_andnot_si128(mask, dst));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(color),
                     _mm_or_si128(_mm_and_si128(pass, out), _mm_andnot_si128(pass, dst)));
}

// StoreZFast4() along a run of n pixels from idx0, eight at a time (AVX2):
// depths from zf stepping zdx (below 2^40), colours src[k] (src[0] for every
// pixel when flat). Nothing past the run is read or written.
template <int kMode, int kFmt, int kZ>
[[gnu::target("avx2")]] void StoreRunAvx2(const PixelSetup& ps, u32 idx0, u32 n, s64 zf, s64 zdx,
                                          const u32* src, bool flat) {
    u32* depth = g_Efb->depth + idx0;
    u32* color = g_Efb->color + idx0;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                  mask = _mm256_set1_epi32(s32(ps.writeMask));
    // zdx = 65536 q + rest: lane j's depth is B + j q + (r + j rest) >> 16
    // for base = zf + 1/2 = 65536 B + r, exactly DepthAt(zf + j zdx) before
    // the clamp; B held to +-2^28 (and |j q| below 2^27) clamps the same.
    const s64 q = zdx >> 16;
    const __m256i laneQ = _mm256_mullo_epi32(lane, _mm256_set1_epi32(s32(q)));
    const __m256i laneR = _mm256_mullo_epi32(lane, _mm256_set1_epi32(s32(zdx - q * 65536)));
    const __m256i flatSrc = _mm256_set1_epi32(s32(src[0]));
    for (u32 k = 0; k < n; k += 8, zf += 8 * zdx) {
        const bool whole = n - k >= 8;
        const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(s32(std::min<u32>(8, n - k))), lane);
#define GX_LOAD(p)                                                                                           \
    (whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))                                         \
           : _mm256_maskload_epi32(reinterpret_cast<const int*>(p), live))
#define GX_STORE(p, v)                                                                                       \
    (whole ? _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v)                                           \
           : _mm256_maskstore_epi32(reinterpret_cast<int*>(p), live, v))
        __m256i pass = live;
        if (kZ) {
            const s64 base = zf + 32768, B = base >> 16;
            const s32 r = s32(base - B * 65536), b = s32(std::clamp<s64>(B, -(s64(1) << 28), s64(1) << 28));
            __m256i z = _mm256_add_epi32(_mm256_srli_epi32(_mm256_add_epi32(_mm256_set1_epi32(r), laneR), 16),
                                         _mm256_add_epi32(laneQ, _mm256_set1_epi32(b)));
            z = _mm256_min_epi32(_mm256_max_epi32(z, _mm256_setzero_si256()), _mm256_set1_epi32(0xFFFFFF));
            const __m256i d = GX_LOAD(depth + k);
            pass = _mm256_andnot_si256(_mm256_cmpgt_epi32(z, d), live);
            if (kZ == 1) GX_STORE(depth + k, _mm256_blendv_epi8(d, z, pass));
        }
        const __m256i dst = GX_LOAD(color + k);
        const __m256i in = flat ? flatSrc : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k));
        __m256i out = PixelEngine8 < kMode == 1 ? 1 : kMode == 3 ? 2 : 0, kFmt > (in, dst);
        out = _mm256_or_si256(_mm256_and_si256(out, mask), _mm256_andnot_si256(mask, dst));
        GX_STORE(color + k, _mm256_blendv_epi8(dst, out, pass));
#undef GX_STORE
#undef GX_LOAD
    }
}

// Up to four neighbouring pixels (`lanes`) of the packed path with the usual
// depth test, without branches: what the pixel loop below stores, pixel for
// pixel. c holds the first pixel's 16.16 colour, dc the step; the buffers are
// read and written four pixels wide.
template <int kMode, int kFmt>
inline void PixelsZFast4(const PixelSetup& ps, u32 idx, s64 zf, s64 zdx, __m128i c, __m128i dc, u32 lanes) {
    const __m128i half = _mm_set1_epi32(32768);
    __m128i p[4];
    for (u32 j = 0; j < 4; j++, c = _mm_add_epi32(c, dc))
        p[j] = _mm_srai_epi32(_mm_add_epi32(c, half), 16);
    __m128i src = _mm_packus_epi16(_mm_packs_epi32(p[0], p[1]), _mm_packs_epi32(p[2], p[3]));
    StoreZFast4<kMode, kFmt>(ps, idx, Depth4(zf, zdx), src, InSpan4(lanes));
}

// kMode 0: no blending; 1: source-alpha blending; 2: everything (alpha
// compare, other blends, destination alpha) through Fragment(). kFmt picks
// the pixel format (0 RGBA6, 1 RGB565, 2 RGB8); kZFast is the usual
// compare-less-or-equal-and-write on 24 bits. Interpolants are evaluated only
// at covered pixels, so the empty parts of partly covered blocks cost edge
// steps alone.
template <bool kPersp, int kMode, int kFmt, bool kZFast> void Spans(const TriSetup& t) {
    const PixelSetup& ps = t.ps;
    u32* color = g_Efb->color;
    u32* depth = g_Efb->depth;
    for (s64 by0 = t.py0; by0 <= t.py1; by0 += kBlock) {
        s64 by1 = std::min<s64>(by0 + kBlock - 1, t.py1);
        for (s64 bx0 = t.px0; bx0 <= t.px1; bx0 += kBlock) {
            s64 bx1 = std::min<s64>(bx0 + kBlock - 1, t.px1);
            s64 cx = bx0 - t.px0, cy = by0 - t.py0, w = bx1 - bx0, h = by1 - by0;
            bool skip = false, full = true;
            s64 eb[3], rowMax[3];
            for (u32 i = 0; i < 3; i++) {
                eb[i] = t.e0[i] + t.stepX[i] * cx + t.stepY[i] * cy;
                rowMax[i] = std::max<s64>(0, t.stepX[i] * w);
                s64 hi = eb[i] + rowMax[i] + std::max<s64>(0, t.stepY[i] * h);
                s64 lo = eb[i] + std::min<s64>(0, t.stepX[i] * w) + std::min<s64>(0, t.stepY[i] * h);
                if (hi < 0) skip = true;
                if (lo < 0) full = false;
            }
            if (skip) continue;
            // The next block's lines are on their way while this one fills.
            if (bx1 < t.px1)
                for (s64 y = by0; y <= by1; y++) {
                    const u32 next = u32(y) * kEfbStride + u32(bx1 + 1);
                    _mm_prefetch(reinterpret_cast<const char*>(depth + next), _MM_HINT_T0);
                    _mm_prefetch(reinterpret_cast<const char*>(color + next), _MM_HINT_T0);
                }
            for (s64 y = by0; y <= by1; y++) {
                s64 e0 = eb[0] + t.stepY[0] * (y - by0), e1 = eb[1] + t.stepY[1] * (y - by0),
                    e2 = eb[2] + t.stepY[2] * (y - by0);
                if (!full && (e0 + rowMax[0] < 0 || e1 + rowMax[1] < 0 || e2 + rowMax[2] < 0)) continue;
                s64 ry = y - t.py0, rx = bx0 - t.px0;
                s64 zrow = t.z0 + t.zdx * rx + t.zdy * ry;
                f32 av[5];
                s64 cv[4];
                if (kPersp) {
                    for (u32 i = 0; i < 5; i++)
                        av[i] = t.a0[i] + t.adx[i] * f32(rx) + t.ady[i] * f32(ry);
                } else {
                    for (u32 i = 0; i < 4; i++)
                        cv[i] = t.c0[i] + t.cdx[i] * rx + t.cdy[i] * ry;
                }
                // The covered run of this row: every edge gives a bound,
                // found by stepping across the block's few pixels.
                s64 lo = 0, hi = w;
                if (!full) {
                    s64 ev[3] = {e0, e1, e2};
                    for (u32 i = 0; i < 3 && lo <= hi; i++) {
                        s64 sx = t.stepX[i], e = ev[i];
                        if (sx == 0) {
                            if (e < 0) hi = -1;
                        } else if (sx > 0) {
                            lo = FirstInside(e, sx, t.invStepX[i], lo, hi);
                        } else {
                            hi = LastInside(e, sx, t.invStepX[i], lo, hi);
                        }
                    }
                }
                u32 rowIdx = u32(y) * kEfbStride + u32(bx0);
                if (!kPersp && kMode != 2 && t.packed) {
                    // Four channels at once in 16.16 lanes; the saturating
                    // packs clamp to 0..255 as FixedByte() does.
                    __m128i c = _mm_set_epi32(s32(cv[3] + t.cdx[3] * lo), s32(cv[2] + t.cdx[2] * lo),
                                              s32(cv[1] + t.cdx[1] * lo), s32(cv[0] + t.cdx[0] * lo));
                    const __m128i dc =
                        _mm_set_epi32(s32(t.cdx[3]), s32(t.cdx[2]), s32(t.cdx[1]), s32(t.cdx[0]));
                    const __m128i half = _mm_set1_epi32(32768);
                    s64 zf = zrow + t.zdx * lo;
                    s64 k = lo;
                    if (kZFast && rowIdx + u32(hi) + 3 < kEfbStride * GX_EFB_MAX_HEIGHT)
                        for (; k <= hi; k += 4, zf += 4 * t.zdx) {
                            const u32 idx = rowIdx + u32(k);
                            PixelsZFast4<kMode, kFmt>(ps, idx, zf, t.zdx, c, dc,
                                                      u32(std::min<s64>(4, hi - k + 1)));
                            c = _mm_add_epi32(c, _mm_slli_epi32(dc, 2));
                        }
                    for (; k <= hi; k++, zf += t.zdx, c = _mm_add_epi32(c, dc)) {
                        u32 idx = rowIdx + u32(k);
                        u32 zi = DepthAt(zf);
                        bool pass;
                        if (kZFast) {
                            pass = zi <= depth[idx];
                            if (pass) depth[idx] = zi;
                        } else {
                            u32 z = ps.z16 ? zi >> 8 : zi;
                            pass = !ps.zCompare || Compare(ps.zFunc, z, depth[idx]);
                            if (pass && ps.zUpdate) depth[idx] = z;
                        }
                        if (!pass) continue;
                        __m128i v = _mm_srai_epi32(_mm_add_epi32(c, half), 16);
                        v = _mm_packs_epi32(v, v);
                        u32 src = u32(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
                        u32 d = color[idx];
                        u32 out = kMode == 1 ? BlendSrcAlphaPacked(src, d) : src;
                        out = EfbStoreColor(out, kFmtCodes[kFmt]);
                        color[idx] = (out & ps.writeMask) | (d & ~ps.writeMask);
                    }
                    continue;
                }
                for (s64 k = lo; k <= hi; k++) {
                    u32 idx = rowIdx + u32(k);
                    u32 zi = DepthAt(zrow + t.zdx * k);
                    if (kMode == 2) {
                        Fragment(ps, idx, zi, ColorAt<kPersp>(t, av, cv, k));
                        continue;
                    }
                    bool pass;
                    if (kZFast) {
                        pass = zi <= depth[idx];
                        if (pass) depth[idx] = zi;
                    } else {
                        u32 z = ps.z16 ? zi >> 8 : zi;
                        pass = !ps.zCompare || Compare(ps.zFunc, z, depth[idx]);
                        if (pass && ps.zUpdate) depth[idx] = z;
                    }
                    if (pass) {
                        u32 src = ColorAt<kPersp>(t, av, cv, k);
                        u32 d = color[idx];
                        u32 out = kMode == 1 ? BlendSrcAlpha(src, d) : src;
                        out = EfbStoreColor(out, kFmtCodes[kFmt]);
                        color[idx] = (out & ps.writeMask) | (d & ~ps.writeMask);
                    }
                }
            }
        }
    }
}

template <bool kPersp, int kMode> void SpansFor(const TriSetup& t) {
    const PixelSetup& ps = t.ps;
    bool zFast = ps.zCompare && ps.zFunc == GX_LEQUAL && ps.zUpdate && !ps.z16;
    u32 fmt = ps.pixelFmt == GX_PF_RGBA6_Z24 ? 0 : ps.pixelFmt == GX_PF_RGB565_Z16 ? 1 : 2;
    if (kMode == 2) return Spans<kPersp, 2, 0, false>(t);
    switch (fmt * 2 + (zFast ? 1 : 0)) {
    case 0:
        return Spans<kPersp, kMode, 0, false>(t);
    case 1:
        return Spans<kPersp, kMode, 0, true>(t);
    case 2:
        return Spans<kPersp, kMode, 1, false>(t);
    case 3:
        return Spans<kPersp, kMode, 1, true>(t);
    case 4:
        return Spans<kPersp, kMode, 2, false>(t);
    default:
        return Spans<kPersp, kMode, 2, true>(t);
    }
}

// The shaded path: every covered pixel runs the texture and combiner
// stages (ShadePixel) before the pixel engine. Values are interpolated as
// planes of value/w; a coordinate's projected (s, t) is (s/w) / (q/w), so
// the level of detail sees the coordinates of the pixel's horizontal and
// vertical neighbours in its 2 x 2 block.
struct ShadePlanes {
    f32 a0[kMaxVary + 1], adx[kMaxVary + 1], ady[kMaxVary + 1]; // last: 1/w
};

// The covered run [lo, hi] of row ry (relative to the box): every edge
// gives a bound.
inline void RowRun(const TriSetup& t, s64 ry, s64* lo, s64* hi) {
    *lo = 0, *hi = t.px1 - t.px0;
    for (u32 i = 0; i < 3 && *lo <= *hi; i++) {
        s64 sx = t.stepX[i], e = t.e0[i] + t.stepY[i] * ry;
        if (sx == 0) {
            if (e < 0) *hi = -1;
        } else if (sx > 0) {
            *lo = FirstInside(e, sx, t.invStepX[i], *lo, *hi);
        } else {
            *hi = LastInside(e, sx, t.invStepX[i], *lo, *hi);
        }
    }
}

// The resolved shader's spans: no level of detail, so each coordinate is
// projected at the pixel only, and a 2x4 coordinate not normalised (q = 1
// at every vertex, so q/w is the 1/w plane) shares the pixel's 1/w. kMode
// -1 runs any pixel engine pixel by pixel; 0 (no blending), 1 (source-alpha
// blending) and 3 (additive blending) with the depth modes of StoreZFast4()
// (kZ), and no alpha compare or destination alpha, run it four pixels wide
// in format kFmt.
template <int kMode, int kFmt, int kZ>
void FastShadeSpans(const TriSetup& t, const ShadePlanes& pl, const bool chanUsed[2]) {
    const PixelSetup& ps = t.ps;
    u32 ng = std::min<u32>(g_State.numTexGens, GX_MAX_TEXCOORD);
    bool affine[GX_MAX_TEXCOORD];
    for (u32 g = 0; g < ng; g++)
        affine[g] = g_State.texGen[g].func != GX_TG_MTX3x4 && !g_State.texGen[g].normalize;
    u32* color = g_Efb->color;
    u32* depth = g_Efb->depth;
    u32 blend = 0; // the pixel engine: 0 Fragment(), 1 and 2 inline
    if (!ps.alphaTest && !ps.dstAlpha) {
        if (ps.blendMode == GX_BM_NONE) blend = 1;
        if (ps.blendMode == GX_BM_BLEND && ps.blendSrc == GX_BL_SRCALPHA && ps.blendDst == GX_BL_INVSRCALPHA)
            blend = 2;
    }
    // The early depth test: none, the usual less-or-equal on 24 bits, or any.
    const u32 early = !(ps.zEarly && ps.zCompare) ? 0 : ps.zFunc == GX_LEQUAL && !ps.z16 ? 1 : 2;
    FastChunk c;
    std::memset(&c, 0, sizeof c);
    // Depth is wanted by the depth test and the fog; without either, none.
    const bool fog = g_State.fogType != GX_FOG_NONE, needZ = kZ || fog;
    // A plane at four pixels of a row: a0 + adx x + ady y, as the pixel
    // loops evaluate it, lane by lane.
    // Without perspective 1/w is exactly 1 everywhere: values need no divide.
    const bool unitW = pl.a0[kMaxVary] == 1.0f && pl.adx[kMaxVary] == 0.0f && pl.ady[kMaxVary] == 0.0f;
    // The planes broadcast once; 1/w's last.
    __m128 A0[kMaxVary + 1], DX[kMaxVary + 1], DY[kMaxVary + 1];
    for (u32 k = 0; k <= kMaxVary; k++)
        if (k < kVaryTex + 3 * ng || k == kMaxVary)
            A0[k] = _mm_set1_ps(pl.a0[k]), DX[k] = _mm_set1_ps(pl.adx[k]), DY[k] = _mm_set1_ps(pl.ady[k]);
    auto at = [&](u32 k, __m128 fx, __m128 fy) {
        return _mm_add_ps(_mm_add_ps(A0[k], _mm_mul_ps(DX[k], fx)), _mm_mul_ps(DY[k], fy));
    };
    auto recip = [](__m128 v) { // 1 / v, 0 where v is 0
        __m128 r = _mm_div_ps(_mm_set1_ps(1.0f), v);
        return _mm_and_ps(r, _mm_cmpneq_ps(v, _mm_setzero_ps()));
    };
    const __m128 half = _mm_set1_ps(0.5f), top = _mm_set1_ps(255.0f);
    const u32 bufEnd = kEfbStride * GX_EFB_MAX_HEIGHT;
    // ToByte() on four lanes: NaN and below 0 give 0.
    auto toBytes = [&](__m128 v, s16* out) {
        __m128i b = _mm_cvttps_epi32(_mm_min_ps(top, _mm_add_ps(v, half)));
        b = _mm_and_si128(b, _mm_cmpgt_epi32(b, _mm_setzero_si128()));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(b, b));
    };
    // Flat spans: when nothing a pixel's shading reads varies across the
    // triangle (no perspective, flat rasterised colours, maps of one texel
    // value, no fog), one chunk shades them all and the spans store its
    // colour. A plane with no slope gives its value at every pixel.
    bool flatRas = unitW;
    for (u32 ch = 0; ch < 2 && flatRas; ch++)
        for (u32 i = 0; i < 4 && chanUsed[ch]; i++)
            flatRas = pl.adx[4 * ch + i] == 0.0f && pl.ady[4 * ch + i] == 0.0f && flatRas;
    // Flat rasterised colours are the same bytes in every chunk: set once.
    if (flatRas)
        for (u32 ch = 0; ch < 2; ch++)
            if (chanUsed[ch])
                for (u32 i = 0; i < 4; i++)
                    for (u32 h = 0; h < kChunk; h += 4)
                        toBytes(A0[4 * ch + i], &c.ras[ch][i][h]);
    // Flat weights on one map: chunks that walk its texels take the short path.
    const bool blit = flatRas && FastBlitReady(c);
    // What a chunk's values are made of: planes, colours that vary, the
    // coordinates sampled per pixel.
    RowPlanes rp{pl.a0, pl.adx, pl.ady, unitW, {}, {}, ng, FastShadeCoordNeed()};
    for (u32 g = 0; g < ng; g++)
        rp.affine[g] = affine[g];
    for (u32 ch = 0; ch < 2; ch++)
        rp.ras[ch] = chanUsed[ch] && !flatRas;
    // Eight wide (AVX2), and whole rows through the one-map kernel into a row
    // of colours.
    const bool wide8 = FastShadeWide(), rows = kMode >= 0 && wide8 && !flatRas && FastShadeRowReady();
    alignas(64) u32 rowOut[GX_EFB_MAX_WIDTH + kRowChunkMax];
    // A row's run lo..hi through the pixel engine, eight or four pixels at a time:
    // its colours from src (src[k - lo]), or src[0] everywhere when flat.
    const bool wideStore = FastShadeWide() && (!kZ || (t.zdx < (s64(1) << 40) && t.zdx > -(s64(1) << 40)));
    auto storeRun = [&](s64 y, s64 ry, s64 lo, s64 hi, const u32* src, bool flat) {
        if (lo > hi) return; // an empty row may end anywhere before its start
        s64 zf = t.z0 + t.zdx * lo + t.zdy * ry;
        const u32 idx0 = u32(y) * kEfbStride + u32(t.px0 + lo), n = u32(hi - lo + 1);
        if constexpr (kMode >= 0)
            if (wideStore) return StoreRunAvx2<kMode, kFmt, kZ>(ps, idx0, n, zf, t.zdx, src, flat);
        u32 k = 0;
        if (idx0 + n + 3 <= bufEnd) { // four pixels wide the buffers are read past the run
            const __m128i all = _mm_set1_epi32(-1), src4 = _mm_set1_epi32(s32(src[0]));
            for (; k + 4 <= n; k += 4, zf += 4 * t.zdx)
                StoreZFast4<kMode, kFmt, kZ>(
                    ps, idx0 + k, Depth4(zf, t.zdx),
                    flat ? src4 : _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)), all);
            if (k < n)
                StoreZFast4<kMode, kFmt, kZ>(
                    ps, idx0 + k, Depth4(zf, t.zdx),
                    flat ? src4 : _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)), InSpan4(n - k));
            return;
        }
        for (; k < n; k++, zf += t.zdx)
            Fragment(ps, idx0 + k, DepthAt(zf), src[flat ? 0 : k]);
    };
    if (kMode >= 0 && flatRas && FastShadeUniform()) {
        c.n = kChunk;
        FastShadeChunk(c);
        for (s64 y = t.py0; y <= t.py1; y++) {
            s64 ry = y - t.py0, lo, hi;
            RowRun(t, ry, &lo, &hi);
            storeRun(y, ry, lo, hi, c.out, true);
        }
        return;
    }
    s64 nextLo, nextHi;
    RowRun(t, 0, &nextLo, &nextHi);
    for (s64 y = t.py0; y <= t.py1; y++) {
        s64 ry = y - t.py0, lo = nextLo, hi = nextHi;
        const __m128 fy = _mm_set1_ps(f32(ry));
        // The next row's run, its buffers on their way while this one
        // shades: every cache line from its first pixel to its last.
        if (y < t.py1) {
            RowRun(t, ry + 1, &nextLo, &nextHi);
            if (nextLo <= nextHi) {
                const u32 first = u32(y + 1) * kEfbStride + u32(t.px0 + nextLo);
                const u32 last = first + u32(nextHi - nextLo);
                for (u32 k = first & ~15u; k <= last; k += 16) {
                    _mm_prefetch(reinterpret_cast<const char*>(depth + k), _MM_HINT_T0);
                    _mm_prefetch(reinterpret_cast<const char*>(color + k), _MM_HINT_T0);
                }
            }
        }
        // Whole rows: shaded, then stored as they are (a chunk the early
        // depth test would skip is shaded all the same, and stored as it).
        if (rows) {
            if (lo <= hi) {
                FastShadeRow(rp, ry, lo, hi, rowOut);
                storeRun(y, ry, lo, hi, rowOut, false);
            }
            continue;
        }
        for (s64 rx = lo; rx <= hi; rx += kChunk) {
            const u32 n = u32(std::min<s64>(kChunk, hi - rx + 1));
            bool live[kChunk], any = false;
            s64 zf = t.z0 + t.zdx * rx + t.zdy * ry;
            const u32 idx0 = u32(y) * kEfbStride + u32(t.px0 + rx);
            __m128i z4[2], live4[2];
            // Four pixels wide the buffers are read past the span's end.
            const bool wide = kMode >= 0 && idx0 + kChunk <= bufEnd;
            if (wide) {
                int mask = 0;
                for (u32 h = 0; h < 2; h++) {
                    z4[h] = needZ ? Depth4(zf + s64(4 * h) * t.zdx, t.zdx) : _mm_setzero_si128();
                    live4[h] = InSpan4(n > 4 * h ? n - 4 * h : 0);
                    if (early == 1) {
                        const __m128i d =
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + idx0 + 4 * h));
                        mask |= _mm_movemask_epi8(_mm_andnot_si128(_mm_cmpgt_epi32(z4[h], d), live4[h]));
                    } else {
                        mask |= _mm_movemask_epi8(live4[h]);
                    }
                }
                if (!mask) continue;
                for (u32 h = 0; h < 2 && fog; h++) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.z + 4 * h), z4[h]);
                    _mm_storeu_si128(
                        reinterpret_cast<__m128i*>(c.x + 4 * h),
                        _mm_add_epi32(_mm_set1_epi32(s32(t.px0 + rx + 4 * h)), _mm_set_epi32(3, 2, 1, 0)));
                }
            } else {
                for (u32 j = 0; j < n; j++, zf += t.zdx) {
                    const u32 idx = idx0 + j, zi = DepthAt(zf);
                    live[j] = early == 0   ? true
                              : early == 1 ? zi <= depth[idx]
                                           : Compare(ps.zFunc, ps.z16 ? zi >> 8 : zi, depth[idx]);
                    any |= live[j];
                    c.x[j] = u32(t.px0 + rx) + j, c.z[j] = zi, c.idx[j] = idx;
                }
                if (!any) continue;
            }
            c.n = n;
            if (wide8) {
                FastChunkValues8(rp, rx, ry, c);
            } else {
                for (u32 h = 0; h < n; h += 4) {
                    const __m128 fx = _mm_cvtepi32_ps(
                        _mm_add_epi32(_mm_set1_epi32(s32(rx + h)), _mm_set_epi32(3, 2, 1, 0)));
                    const __m128 inv = unitW ? _mm_set1_ps(1.0f) : recip(at(kMaxVary, fx, fy));
                    for (u32 ch = 0; ch < 2; ch++)
                        if (rp.ras[ch])
                            for (u32 i = 0; i < 4; i++) {
                                const __m128 v = at(4 * ch + i, fx, fy);
                                toBytes(unitW ? v : _mm_mul_ps(v, inv), &c.ras[ch][i][h]);
                            }
                    for (u32 g = 0; g < ng; g++) {
                        if (!(rp.coords & (1u << g))) continue;
                        u32 b = kVaryTex + 3 * g;
                        if (affine[g] && unitW) {
                            _mm_storeu_ps(&c.s[g][h], at(b, fx, fy));
                            _mm_storeu_ps(&c.t[g][h], at(b + 1, fx, fy));
                            continue;
                        }
                        __m128 iq = affine[g] ? inv : recip(at(b + 2, fx, fy));
                        _mm_storeu_ps(&c.s[g][h], _mm_mul_ps(at(b, fx, fy), iq));
                        _mm_storeu_ps(&c.t[g][h], _mm_mul_ps(at(b + 1, fx, fy), iq));
                    }
                }
            }
            if (!blit || !FastBlitChunk(c)) FastShadeChunk(c);
            if (wide) {
                for (u32 h = 0; h < n; h += 4)
                    StoreZFast4<kMode, kFmt, kZ>(ps, idx0 + h, z4[h / 4],
                                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.out + h)),
                                                 live4[h / 4]);
                continue;
            }
            if (blend == 0) {
                for (u32 j = 0; j < n; j++)
                    if (live[j]) Fragment(ps, c.idx[j], c.z[j], c.out[j]);
                continue;
            }
            // No alpha compare or destination alpha: depth, then no blend
            // (1) or source-alpha blending (2), as Fragment() gives them.
            for (u32 j = 0; j < n; j++) {
                if (!live[j]) continue;
                const u32 idx = c.idx[j], zi = c.z[j];
                u32 z = ps.z16 ? zi >> 8 : zi;
                if (ps.zCompare && !Compare(ps.zFunc, z, depth[idx])) continue;
                if (ps.zUpdate) depth[idx] = z;
                u32 d = color[idx];
                u32 out = blend == 2 ? BlendSrcAlphaPacked(c.out[j], d) : c.out[j];
                out = EfbStoreColor(out, ps.pixelFmt);
                color[idx] = (out & ps.writeMask) | (d & ~ps.writeMask);
            }
        }
    }
}

void ShadeSpans(const TriSetup& t, const ShadePlanes& pl) {
    const PixelSetup& ps = t.ps;
    // Screen-space maps whose row coordinate is constant along a row (the
    // full-screen meshes of the post pass): texel rows filtered once a row.
    if (pl.adx[kMaxVary] == 0.0f && pl.ady[kMaxVary] == 0.0f && pl.a0[kMaxVary] == 1.0f) {
        const RectJob j{t.px0, t.py0, t.px1, t.py1, pl.a0, pl.adx, pl.ady};
        auto run = [](const void* ctx, s64 ry, s64* lo, s64* hi) {
            RowRun(*static_cast<const TriSetup*>(ctx), ry, lo, hi);
        };
        if (DrawSpans2D(j, run, &t)) return;
    }
    bool chanUsed[2];
    if (FastShadeReady(chanUsed)) {
        const bool zFast = ps.zCompare && ps.zFunc == GX_LEQUAL && ps.zUpdate && !ps.z16;
        const bool zTest = ps.zCompare && ps.zFunc == GX_LEQUAL && !ps.zUpdate && !ps.z16;
        const bool zOff = !ps.zCompare && !ps.zUpdate;
        const bool simple = (zFast || zTest || zOff) && !ps.alphaTest && !ps.dstAlpha;
        const u32 fmt = ps.pixelFmt == GX_PF_RGBA6_Z24 ? 0 : ps.pixelFmt == GX_PF_RGB565_Z16 ? 1 : 2;
        s32 mode = -1;
        if (simple && ps.blendMode == GX_BM_NONE) mode = 0;
        if (simple && ps.blendMode == GX_BM_BLEND && ps.blendSrc == GX_BL_SRCALPHA &&
            ps.blendDst == GX_BL_INVSRCALPHA)
            mode = 1;
        if (simple && ps.blendMode == GX_BM_BLEND && ps.blendSrc == GX_BL_ONE && ps.blendDst == GX_BL_ONE)
            mode = 2;
        typedef void (*SpansFn)(const TriSetup&, const ShadePlanes&, const bool[2]);
        // Depth (off, usual test, test without write), blending (none,
        // source alpha, additive), pixel format (RGBA6, RGB565, RGB8).
#define GX_SPANS_ROW(z, m)                                                                                   \
    { FastShadeSpans<m, 0, z>, FastShadeSpans<m, 1, z>, FastShadeSpans<m, 2, z> }
#define GX_SPANS_DEPTH(z)                                                                                    \
    { GX_SPANS_ROW(z, 0), GX_SPANS_ROW(z, 1), GX_SPANS_ROW(z, 3) }
        static const SpansFn kSpans[3][3][3] = {GX_SPANS_DEPTH(0), GX_SPANS_DEPTH(1), GX_SPANS_DEPTH(2)};
#undef GX_SPANS_DEPTH
#undef GX_SPANS_ROW
        if (mode < 0) return FastShadeSpans<-1, 0, 1>(t, pl, chanUsed);
        return kSpans[zFast ? 1 : zTest ? 2 : 0][mode][fmt](t, pl, chanUsed);
    }
    const u32 iw = kMaxVary;
    u32 ng = std::min<u32>(g_State.numTexGens, GX_MAX_TEXCOORD);
    f32 clr[kVaryTex];
    f32 st[GX_MAX_TEXCOORD][6] = {};
    for (s64 y = t.py0; y <= t.py1; y++) {
        s64 ry = y - t.py0, lo, hi;
        RowRun(t, ry, &lo, &hi);
        for (s64 rx = lo; rx <= hi; rx++) {
            s64 x = t.px0 + rx;
            u32 idx = u32(y) * kEfbStride + u32(x);
            u32 zi = DepthAt(t.z0 + t.zdx * rx + t.zdy * ry);
            if (ps.zEarly && ps.zCompare && !Compare(ps.zFunc, ps.z16 ? zi >> 8 : zi, g_Efb->depth[idx]))
                continue;
            f32 fx = f32(rx), fy = f32(ry);
            f32 w = pl.a0[iw] + pl.adx[iw] * fx + pl.ady[iw] * fy;
            f32 inv = w != 0.0f ? 1.0f / w : 0.0f;
            for (u32 i = 0; i < kVaryTex; i++)
                clr[i] = (pl.a0[i] + pl.adx[i] * fx + pl.ady[i] * fy) * inv;
            for (u32 g = 0; g < ng; g++) {
                u32 b = kVaryTex + 3 * g;
                f32 S = pl.a0[b] + pl.adx[b] * fx + pl.ady[b] * fy;
                f32 T = pl.a0[b + 1] + pl.adx[b + 1] * fx + pl.ady[b + 1] * fy;
                f32 Q = pl.a0[b + 2] + pl.adx[b + 2] * fx + pl.ady[b + 2] * fy;
                // The neighbour in the pixel's 2 x 2 block: both pixels of a
                // row pair (a column pair) see the same difference.
                f32 sx = (x & 1) ? -1.0f : 1.0f, sy = (y & 1) ? -1.0f : 1.0f;
                f32 offs[3][3] = {{S, T, Q},
                                  {S + sx * pl.adx[b], T + sx * pl.adx[b + 1], Q + sx * pl.adx[b + 2]},
                                  {S + sy * pl.ady[b], T + sy * pl.ady[b + 1], Q + sy * pl.ady[b + 2]}};
                for (u32 k = 0; k < 3; k++) {
                    f32 q = offs[k][2];
                    f32 iq = q != 0.0f ? 1.0f / q : 0.0f;
                    st[g][2 * k] = offs[k][0] * iq, st[g][2 * k + 1] = offs[k][1] * iq;
                }
            }
            Fragment(ps, idx, zi, ShadePixel(clr, st, u32(x), zi));
        }
    }
}

// A triangle's culling and covered box from its snapped corners: the
// pixels [px0, px1] x [py0, py1] within the scissor and the buffer, and
// whether its second and third corners swap to wind it positively; false
// when it has no area, is culled or covers no pixel's box.
struct TriBox {
    bool swap;
    s64 px0, py0, px1, py1;
};
bool CoverBox(s64 X0, s64 Y0, s64 X1, s64 Y1, s64 X2, s64 Y2, TriBox& b) {
    const GXHostState& s = g_State;
    const s64 area = (X1 - X0) * (Y2 - Y0) - (X2 - X0) * (Y1 - Y0);
    if (area == 0) return false;
    const bool front = area > 0;
    if (s.cullMode == GX_CULL_ALL || (s.cullMode == GX_CULL_FRONT && front) ||
        (s.cullMode == GX_CULL_BACK && !front))
        return false;
    b.swap = area < 0;

    // Scissor and buffer bounds, inclusive pixel range.
    s64 sx0 = s.scissor[0], sy0 = s.scissor[1];
    s64 sx1 = sx0 + s64(s.scissor[2]) - 1, sy1 = sy0 + s64(s.scissor[3]) - 1;
    sx1 = std::min<s64>(sx1, GX_EFB_MAX_WIDTH - 1);
    sy1 = std::min<s64>(sy1, GX_EFB_MAX_HEIGHT - 1);
    s64 minX = std::min({X0, X1, X2}), maxX = std::max({X0, X1, X2});
    s64 minY = std::min({Y0, Y1, Y2}), maxY = std::max({Y0, Y1, Y2});
    // Pixel p samples at 16p + 8.
    b.px0 = std::max(sx0, FloorDiv16(minX - 8 + 15)), b.px1 = std::min(sx1, FloorDiv16(maxX - 8));
    b.py0 = std::max(sy0, FloorDiv16(minY - 8 + 15)), b.py1 = std::min(sy1, FloorDiv16(maxY - 8));
    return b.px0 <= b.px1 && b.py0 <= b.py1;
}

// A triangle's set-up for the span loops: culling, the covered box, its
// edges and the planes of its values; false when nothing is drawn.
bool SetupTriangle(const ScreenVert* v0, const ScreenVert* v1, const ScreenVert* v2, bool shade, TriSetup& t,
                   ShadePlanes& pl) {
    const GXHostState& s = g_State;
    TriBox box;
    if (!CoverBox(v0->X, v0->Y, v1->X, v1->Y, v2->X, v2->Y, box)) return false;
    if (box.swap) std::swap(v1, v2);
    const s64 px0 = box.px0, py0 = box.py0, px1 = box.px1, py1 = box.py1;

    // Edges a->b: E(P) = (bx - ax)(Py - ay) - (by - ay)(Px - ax), positive
    // inside; a sample on a top or left edge is inside, on others outside.
    struct Edge {
        s64 e0, stepX, stepY;
    } edges[3];
    const ScreenVert* vs[3] = {v0, v1, v2};
    s64 ox = px0 * 16 + 8, oy = py0 * 16 + 8;
    for (u32 i = 0; i < 3; i++) {
        const ScreenVert* a = vs[i];
        const ScreenVert* b = vs[(i + 1) % 3];
        s64 dx = b->X - a->X, dy = b->Y - a->Y;
        bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        edges[i].e0 = dx * (oy - a->Y) - dy * (ox - a->X) - (topLeft ? 0 : 1);
        edges[i].stepX = -dy * 16;
        edges[i].stepY = dx * 16;
    }

    // Attribute planes over pixel centres, relative to v0.
    f64 x1 = v1->x - v0->x, y1 = v1->y - v0->y, x2 = v2->x - v0->x, y2 = v2->y - v0->y;
    f64 inv = 1.0 / (x1 * y2 - x2 * y1);
    f64 bx = f64(px0) + 0.5 - v0->x, by = f64(py0) + 0.5 - v0->y;
    auto plane = [&](f64 u0, f64 u1, f64 u2, f64* atOrigin, f64* ddx, f64* ddy) {
        f64 d1 = u1 - u0, d2 = u2 - u0;
        *ddx = (d1 * y2 - d2 * y1) * inv;
        *ddy = (d2 * x1 - d1 * x2) * inv;
        *atOrigin = u0 + *ddx * bx + *ddy * by;
    };
    f64 z0, zdx, zdy;
    plane(v0->z, v1->z, v2->z, &z0, &zdx, &zdy);
    f32 a0[5], adx[5], ady[5];
    for (u32 i = 0; i < 5; i++) {
        f64 o, dx, dy;
        if (i < 4)
            plane(v0->c[i], v1->c[i], v2->c[i], &o, &dx, &dy);
        else
            plane(v0->iw, v1->iw, v2->iw, &o, &dx, &dy);
        a0[i] = f32(o), adx[i] = f32(dx), ady[i] = f32(dy);
    }

    t.px0 = px0, t.py0 = py0, t.px1 = px1, t.py1 = py1;
    for (u32 i = 0; i < 3; i++)
        t.e0[i] = edges[i].e0, t.stepX[i] = edges[i].stepX, t.stepY[i] = edges[i].stepY;
    t.z0 = s64(RoundFixed(z0 * 65536.0)), t.zdx = s64(RoundFixed(zdx * 65536.0));
    t.zdy = s64(RoundFixed(zdy * 65536.0));
    for (u32 i = 0; i < 5; i++)
        t.a0[i] = a0[i], t.adx[i] = adx[i], t.ady[i] = ady[i];
    for (u32 i = 0; i < 4; i++) {
        t.c0[i] = s64(RoundFixed(f64(a0[i]) * 65536.0));
        t.cdx[i] = s64(RoundFixed(f64(adx[i]) * 65536.0));
        t.cdy[i] = s64(RoundFixed(f64(ady[i]) * 65536.0));
    }
    for (u32 i = 0; i < 3; i++)
        t.invStepX[i] = t.stepX[i] != 0 ? 1.0 / f64(t.stepX[i] > 0 ? t.stepX[i] : -t.stepX[i]) : 0.0;
    t.packed = true;
    for (u32 i = 0; i < 4; i++)
        if (t.cdx[i] > (s64(1) << 30) || t.cdx[i] < -(s64(1) << 30)) t.packed = false;
    t.ps = MakePixelSetup();
    if (shade) {
        u32 used = kVaryTex + 3 * std::min<u32>(s.numTexGens, GX_MAX_TEXCOORD);
        for (u32 i = 0; i <= kMaxVary; i++) {
            if (i >= used && i < kMaxVary) continue;
            f64 o, dx, dy;
            if (i < kMaxVary)
                plane(v0->v[i], v1->v[i], v2->v[i], &o, &dx, &dy);
            else
                plane(v0->iw, v1->iw, v2->iw, &o, &dx, &dy);
            pl.a0[i] = f32(o), pl.adx[i] = f32(dx), pl.ady[i] = f32(dy);
        }
    }
    return true;
}

// The span loops for a set-up triangle (or rectangle).
void RasterSetup(const TriSetup& t, const ShadePlanes& pl, bool perspective, bool shade) {
    const PixelSetup& ps = t.ps;
    if (shade) {
        ShadeSpans(t, pl);
        return;
    }
    bool simple = !ps.alphaTest && !ps.dstAlpha;
    u32 mode = 2;
    if (simple && ps.blendMode == GX_BM_NONE)
        mode = 0;
    else if (simple && ps.blendMode == GX_BM_BLEND && ps.blendSrc == GX_BL_SRCALPHA &&
             ps.blendDst == GX_BL_INVSRCALPHA)
        mode = 1;
    if (perspective) {
        if (mode == 0)
            SpansFor<true, 0>(t);
        else if (mode == 1)
            SpansFor<true, 1>(t);
        else
            SpansFor<true, 2>(t);
    } else {
        if (mode == 0)
            SpansFor<false, 0>(t);
        else if (mode == 1)
            SpansFor<false, 1>(t);
        else
            SpansFor<false, 2>(t);
    }
}

// Half-space rasteriser over 8x8 blocks: a block wholly outside an edge is
// skipped, one wholly inside every edge is filled without edge tests.
void Raster(const ScreenVert* v0, const ScreenVert* v1, const ScreenVert* v2, bool perspective, bool shade) {
    TriSetup t;
    ShadePlanes pl;
    if (SetupTriangle(v0, v1, v2, shade, t, pl)) RasterSetup(t, pl, perspective, shade);
}

// The same planes bit for bit: the values the shaded path reads (colours,
// the generated coordinates in use, 1/w) or the plain path's colour planes.
bool SamePlanes(const TriSetup& a, const ShadePlanes& pa, const TriSetup& b, const ShadePlanes& pb,
                bool shade) {
    if (a.px0 != b.px0 || a.py0 != b.py0 || a.px1 != b.px1 || a.py1 != b.py1 || a.z0 != b.z0 ||
        a.zdx != b.zdx || a.zdy != b.zdy || a.packed != b.packed)
        return false;
    if (std::memcmp(a.a0, b.a0, sizeof a.a0) || std::memcmp(a.adx, b.adx, sizeof a.adx) ||
        std::memcmp(a.ady, b.ady, sizeof a.ady) || std::memcmp(a.c0, b.c0, sizeof a.c0) ||
        std::memcmp(a.cdx, b.cdx, sizeof a.cdx) || std::memcmp(a.cdy, b.cdy, sizeof a.cdy))
        return false;
    if (!shade) return true;
    const u32 used = kVaryTex + 3 * std::min<u32>(g_State.numTexGens, GX_MAX_TEXCOORD);
    auto same = [&](u32 i) {
        return std::memcmp(&pa.a0[i], &pb.a0[i], 4) == 0 && std::memcmp(&pa.adx[i], &pb.adx[i], 4) == 0 &&
               std::memcmp(&pa.ady[i], &pb.ady[i], 4) == 0;
    };
    for (u32 i = 0; i < used; i++)
        if (!same(i)) return false;
    return same(kMaxVary);
}

// A quad a b c d that lands on screen as a rectangle with its sides along
// the axes, whose two triangles (a b c, a c d) carry the same planes, is
// drawn as one rectangle: the triangles' shared diagonal covers each pixel
// once by the fill rule, so the union is the rectangle's pixels, each with
// the values either triangle gives it. False when the quad is not such a
// rectangle (the caller draws its triangles).
bool RasterRect(const ScreenVert* q, bool perspective, bool shade) {
    const ScreenVert &a = q[0], &b = q[1], &c = q[2], &d = q[3];
    const bool rows = a.Y == b.Y && b.X == c.X && c.Y == d.Y && d.X == a.X;
    const bool cols = a.X == b.X && b.Y == c.Y && c.X == d.X && d.Y == a.Y;
    if (!rows && !cols) return false;
    TriSetup t, t2;
    ShadePlanes pl, pl2;
    const bool drawn = SetupTriangle(&a, &b, &c, shade, t, pl);
    if (!drawn) {
        // Culled or off the scissor: so is its twin when both agree.
        return !SetupTriangle(&a, &c, &d, shade, t2, pl2);
    }
    if (!SetupTriangle(&a, &c, &d, shade, t2, pl2) || !SamePlanes(t, pl, t2, pl2, shade)) return false;
    // The covered box: each side taken as the triangles' edges take it
    // (inclusive on the top and left sides, as the box already is, and
    // exclusive on the bottom and right).
    t.px1 = std::min<s64>(t.px1, FloorDiv16(s64(std::max(a.X, c.X)) - 8 - 1));
    t.py1 = std::min<s64>(t.py1, FloorDiv16(s64(std::max(a.Y, c.Y)) - 8 - 1));
    if (t.px0 > t.px1 || t.py0 > t.py1) return true;
    for (u32 i = 0; i < 3; i++)
        t.e0[i] = 0, t.stepX[i] = 0, t.stepY[i] = 0, t.invStepX[i] = 0.0;
    if (shade && !perspective && DrawRect2D({t.px0, t.py0, t.px1, t.py1, pl.a0, pl.adx, pl.ady})) return true;
    RasterSetup(t, pl, perspective, shade);
    return true;
}

// Clip planes, each a distance that is >= 0 inside: -w <= x, y <= w,
// -w <= z <= 0. A vertex exactly on a plane is inside.
inline f32 PlaneDist(const ClipVert& v, u32 plane) {
    switch (plane) {
    case 0:
        return v.x + v.w;
    case 1:
        return v.w - v.x;
    case 2:
        return v.y + v.w;
    case 3:
        return v.w - v.y;
    case 4:
        return v.z + v.w;
    case 5:
        return -v.z;
    default:
        return v.w - 1e-6f; // clipping off: only keep w positive
    }
}

u32 Outcode(const ClipVert& v, bool clip) {
    u32 code = 0;
    if (clip) {
        for (u32 p = 0; p < 6; p++)
            if (PlaneDist(v, p) < 0) code |= 1u << p;
    } else if (PlaneDist(v, 6) < 0) {
        code = 1u << 6;
    }
    return code;
}

ClipVert Lerp(const ClipVert& a, const ClipVert& b, f32 t) {
    ClipVert r;
    r.x = a.x + (b.x - a.x) * t;
    r.y = a.y + (b.y - a.y) * t;
    r.z = a.z + (b.z - a.z) * t;
    r.w = a.w + (b.w - a.w) * t;
    for (u32 i = 0; i < kMaxVary; i++)
        r.v[i] = a.v[i] + (b.v[i] - a.v[i]) * t;
    return r;
}

// A vertex's screen position in 1/16 pixel, iw = 1 / w.
void Snap(const ClipVert& c, f32 iw, s32* X, s32* Y) {
    const f32* vp = g_State.viewport;
    f32 sx = vp[0] + vp[2] * 0.5f * (1.0f + c.x * iw);
    f32 sy = vp[1] + vp[3] * 0.5f * (1.0f - c.y * iw);
    f32 lim = 1048576.0f; // keeps fixed point in range when clipping is off
    sx = std::clamp(sx, -lim, lim), sy = std::clamp(sy, -lim, lim);
    *X = s32(RoundFixed(f64(sx) * 16.0));
    *Y = s32(RoundFixed(f64(sy) * 16.0));
}

void Project(const ClipVert& c, u32 chan, bool shade, ScreenVert* s) {
    const f32* vp = g_State.viewport;
    const f32 iw = 1.0f / c.w;
    Snap(c, iw, &s->X, &s->Y);
    s->x = f32(s->X) / 16.0f, s->y = f32(s->Y) / 16.0f;
    s->z = (f64(vp[5]) + (f64(vp[5]) - f64(vp[4])) * (f64(c.z) * f64(iw))) * 16777215.0;
    bool persp = g_State.projType == GX_PERSPECTIVE;
    s->iw = persp ? iw : 1.0f;
    for (u32 i = 0; i < 4; i++) {
        f32 v = chan < 2 ? c.v[chan * 4 + i] : 0.0f;
        s->c[i] = persp ? v * iw : v;
    }
    // Only the values set-up reads: the colours and the coordinates in use.
    if (shade) {
        const u32 used = kVaryTex + 3 * std::min<u32>(g_State.numTexGens, GX_MAX_TEXCOORD);
        for (u32 i = 0; i < used; i++)
            s->v[i] = persp ? c.v[i] * iw : c.v[i];
    }
}

} // namespace

namespace gxhost {

void DrawTriangle(const ClipVert& a, const ClipVert& b, const ClipVert& c) {
    const bool clip = g_State.clipMode == GX_CLIP_ENABLE;
    DrawTriangleCoded(a, b, c, Outcode(a, clip), Outcode(b, clip), Outcode(c, clip));
}

void CodeVertices(const ClipVert* v, u32 n, VertexCode* out) {
    const bool clip = g_State.clipMode == GX_CLIP_ENABLE;
    for (u32 i = 0; i < n; i++) {
        out[i].code = Outcode(v[i], clip);
        if (out[i].code == 0) Snap(v[i], 1.0f / v[i].w, &out[i].X, &out[i].Y);
    }
}

bool TriangleShows(const VertexCode& a, const VertexCode& b, const VertexCode& c) {
    if (g_State.cullMode == GX_CULL_ALL || (a.code & b.code & c.code)) return false;
    if (a.code | b.code | c.code) return true; // clipped first: its corners are not known yet
    TriBox box;
    return CoverBox(a.X, a.Y, b.X, b.Y, c.X, c.Y, box);
}

void DrawTriangleCoded(const ClipVert& a, const ClipVert& b, const ClipVert& c, u32 ca, u32 cb, u32 cc) {
    const GXHostState& s = g_State;
    if (s.cullMode == GX_CULL_ALL) return;
    if (ca & cb & cc) return;

    // The pass-colour stage shows its rasterised channel.
    u8 ch = s.tev[0].channel;
    u32 chan = ch == GX_COLOR0A0 || ch == GX_COLOR0 || ch == GX_ALPHA0   ? 0
               : ch == GX_COLOR1A1 || ch == GX_COLOR1 || ch == GX_ALPHA1 ? 1
                                                                         : 2;
    bool persp = s.projType == GX_PERSPECTIVE;

    u32 planes = (ca | cb | cc);
    bool shade = NeedsShading();
    if (!planes) { // wholly inside: no copies to clip
        ScreenVert sv[3];
        Project(a, chan, shade, &sv[0]);
        Project(b, chan, shade, &sv[1]);
        Project(c, chan, shade, &sv[2]);
        Raster(&sv[0], &sv[1], &sv[2], persp, shade);
        return;
    }
    ClipVert buf[2][16];
    u32 n = 3;
    buf[0][0] = a, buf[0][1] = b, buf[0][2] = c;
    u32 cur = 0;
    for (u32 p = 0; p < 7 && planes; p++) {
        if (!(planes & (1u << p))) continue;
        const ClipVert* in = buf[cur];
        ClipVert* out = buf[cur ^ 1];
        u32 m = 0;
        for (u32 i = 0; i < n; i++) {
            const ClipVert& pv = in[(i + n - 1) % n];
            const ClipVert& cv = in[i];
            f32 dp = PlaneDist(pv, p), dc = PlaneDist(cv, p);
            if (dc >= 0) {
                if (dp < 0) out[m++] = Lerp(pv, cv, dp / (dp - dc));
                out[m++] = cv;
            } else if (dp >= 0) {
                out[m++] = Lerp(pv, cv, dp / (dp - dc));
            }
        }
        n = m;
        cur ^= 1;
        if (n < 3) return;
    }
    ScreenVert sv[16];
    for (u32 i = 0; i < n; i++)
        Project(buf[cur][i], chan, shade, &sv[i]);
    for (u32 i = 1; i + 1 < n; i++)
        Raster(&sv[0], &sv[i], &sv[i + 1], persp, shade);
}

void DrawQuad(const ClipVert& a, const ClipVert& b, const ClipVert& c, const ClipVert& d) {
    const bool clip = g_State.clipMode == GX_CLIP_ENABLE;
    const u32 code[4] = {Outcode(a, clip), Outcode(b, clip), Outcode(c, clip), Outcode(d, clip)};
    DrawQuadCoded(a, b, c, d, code, true, true);
}

void DrawQuadCoded(const ClipVert& a, const ClipVert& b, const ClipVert& c, const ClipVert& d,
                   const u32 code[4], bool abc, bool acd) {
    const GXHostState& s = g_State;
    if (s.cullMode == GX_CULL_ALL) return;
    // A quad wholly inside the view volume is projected once; one that
    // lands as an upright rectangle is drawn as one (2D passes, screen copies).
    if (code[0] | code[1] | code[2] | code[3]) {
        if (abc) DrawTriangleCoded(a, b, c, code[0], code[1], code[2]);
        if (acd) DrawTriangleCoded(a, c, d, code[0], code[2], code[3]);
        return;
    }
    if (DrawQuad2D(a, b, c, d)) return;
    const u8 ch = s.tev[0].channel;
    const u32 chan = ch == GX_COLOR0A0 || ch == GX_COLOR0 || ch == GX_ALPHA0   ? 0
                     : ch == GX_COLOR1A1 || ch == GX_COLOR1 || ch == GX_ALPHA1 ? 1
                                                                               : 2;
    const bool persp = s.projType == GX_PERSPECTIVE, shade = NeedsShading();
    ScreenVert sv[4];
    Project(a, chan, shade, &sv[0]);
    Project(b, chan, shade, &sv[1]);
    Project(c, chan, shade, &sv[2]);
    Project(d, chan, shade, &sv[3]);
    if (RasterRect(sv, persp, shade)) return;
    Raster(&sv[0], &sv[1], &sv[2], persp, shade);
    Raster(&sv[0], &sv[2], &sv[3], persp, shade);
}

} // namespace gxhost
