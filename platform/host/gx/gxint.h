// Private to the host graphics processor: the state, the embedded frame
// buffer and the stages that pass work between the files of this folder.
#pragma once

#include "gx.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <vector>

struct GXHostCapture;

namespace gxhost {

extern GXHostState g_State;
extern bool g_DrawPixels; // GXHostSetDrawPixels

// Embedded frame buffer: fixed-stride rows. Colour is kept as the 8-bit RGBA
// the stored bits expand to (so a read gives back what a write stored), depth
// as the format's depth (24 bits, or 16 for RGB565_Z16).
constexpr u32 kEfbStride = GX_EFB_MAX_WIDTH;
struct Efb {
    u32 color[GX_EFB_MAX_WIDTH * GX_EFB_MAX_HEIGHT]; // r | g << 8 | b << 16 | a << 24
    u32 depth[GX_EFB_MAX_WIDTH * GX_EFB_MAX_HEIGHT];
};
extern Efb* g_Efb;
void EfbMake();

// Quantise an 8-bit RGBA colour to the pixel format and expand it back.
u32 EfbStoreColor(u32 rgba, u8 pixelFmt);
u32 EfbStoreDepth(u32 z24, u8 pixelFmt);
u32 EfbClearDepth(u8 pixelFmt);

inline u32 PackColor(u8 r, u8 g, u8 b, u8 a) {
    return u32(r) | u32(g) << 8 | u32(b) << 16 | u32(a) << 24;
}

// A vertex after transform, in clip space, with the values interpolated
// across a triangle: the two colour channels (rgba each, 0..255), then the
// eight generated texture coordinates (s, t, q each; q is 1 for 2x4 ones).
constexpr u32 kVaryTex = 8;
constexpr u32 kMaxVary = kVaryTex + 3 * GX_MAX_TEXCOORD;
struct ClipVert {
    f32 x, y, z, w;
    f32 v[kMaxVary];
};

// The pixel engine on four packed pixels: the blend (kBlend 1: source alpha
// over, (s a + d (255 - a) + 127) / 255 a channel; 2: one and one, s + d at
// most 255; else the source) and the frame buffer format's quantisation
// (kFmt 0: RGBA6; 1: RGB565 with alpha opaque; else RGB8 with alpha opaque).
// The span loops and the screen-space loop both store through it.
template <int kBlend, int kFmt> inline __m128i PixelEngine4(__m128i src, __m128i dst) {
    __m128i out = src;
    if (kBlend == 1) {
        const __m128i zero = _mm_setzero_si128(), k255 = _mm_set1_epi16(255), k127 = _mm_set1_epi16(127),
                      one = _mm_set1_epi16(1);
        __m128i res[2];
        for (u32 h = 0; h < 2; h++) {
            const __m128i sw = h ? _mm_unpackhi_epi8(src, zero) : _mm_unpacklo_epi8(src, zero);
            const __m128i dw = h ? _mm_unpackhi_epi8(dst, zero) : _mm_unpacklo_epi8(dst, zero);
            const __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sw, 0xFF), 0xFF);
            const __m128i x = _mm_add_epi16(
                _mm_add_epi16(_mm_mullo_epi16(sw, sa), _mm_mullo_epi16(dw, _mm_sub_epi16(k255, sa))), k127);
            res[h] = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
        }
        out = _mm_packus_epi16(res[0], res[1]);
    }
    if (kBlend == 2) out = _mm_adds_epu8(src, dst);
    if (kFmt == 0) {
        const __m128i q = _mm_and_si128(out, _mm_set1_epi32(s32(0xFCFCFCFCu)));
        out = _mm_or_si128(q, _mm_and_si128(_mm_srli_epi32(q, 6), _mm_set1_epi32(0x03030303)));
    } else if (kFmt == 1) {
        __m128i rb = _mm_and_si128(out, _mm_set1_epi32(0x00F800F8));
        rb = _mm_or_si128(rb, _mm_and_si128(_mm_srli_epi32(rb, 5), _mm_set1_epi32(0x00070007)));
        __m128i g = _mm_and_si128(out, _mm_set1_epi32(0x0000FC00));
        g = _mm_or_si128(g, _mm_and_si128(_mm_srli_epi32(g, 6), _mm_set1_epi32(0x00000300)));
        out = _mm_or_si128(_mm_or_si128(rb, g), _mm_set1_epi32(s32(0xFF000000u)));
    } else {
        out = _mm_or_si128(out, _mm_set1_epi32(s32(0xFF000000u)));
    }
    return out;
}

// PixelEngine4 on eight packed pixels (AVX2).
template <int kBlend, int kFmt>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i PixelEngine8(__m256i src, __m256i dst) {
    __m256i out = src;
    if (kBlend == 1) {
        const __m256i zero = _mm256_setzero_si256(), k255 = _mm256_set1_epi16(255),
                      k127 = _mm256_set1_epi16(127), one = _mm256_set1_epi16(1);
        __m256i res[2];
        for (u32 h = 0; h < 2; h++) {
            const __m256i sw = h ? _mm256_unpackhi_epi8(src, zero) : _mm256_unpacklo_epi8(src, zero);
            const __m256i dw = h ? _mm256_unpackhi_epi8(dst, zero) : _mm256_unpacklo_epi8(dst, zero);
            const __m256i sa = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sw, 0xFF), 0xFF);
            const __m256i x =
                _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(sw, sa),
                                                  _mm256_mullo_epi16(dw, _mm256_sub_epi16(k255, sa))),
                                 k127);
            res[h] =
                _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, one), _mm256_srli_epi16(x, 8)), 8);
        }
        out = _mm256_packus_epi16(res[0], res[1]);
    }
    if (kBlend == 2) out = _mm256_adds_epu8(src, dst);
    if (kFmt == 0) {
        const __m256i q = _mm256_and_si256(out, _mm256_set1_epi32(s32(0xFCFCFCFCu)));
        out = _mm256_or_si256(q, _mm256_and_si256(_mm256_srli_epi32(q, 6), _mm256_set1_epi32(0x03030303)));
    } else if (kFmt == 1) {
        __m256i rb = _mm256_and_si256(out, _mm256_set1_epi32(0x00F800F8));
        rb = _mm256_or_si256(rb, _mm256_and_si256(_mm256_srli_epi32(rb, 5), _mm256_set1_epi32(0x00070007)));
        __m256i g = _mm256_and_si256(out, _mm256_set1_epi32(0x0000FC00));
        g = _mm256_or_si256(g, _mm256_and_si256(_mm256_srli_epi32(g, 6), _mm256_set1_epi32(0x00000300)));
        out = _mm256_or_si256(_mm256_or_si256(rb, g), _mm256_set1_epi32(s32(0xFF000000u)));
    } else {
        out = _mm256_or_si256(out, _mm256_set1_epi32(s32(0xFF000000u)));
    }
    return out;
}

// A position through a modelview matrix and the projection into clip space;
// the 2D layer's direct path repeats the vertex path's operations through
// this one copy, in the same order, so both give the same bits.
inline void ToClip(const f32 (*m)[4], const f32* pr, bool perspective, const f32 pos[3], ClipVert* out) {
    const f32 ex = m[0][0] * pos[0] + m[0][1] * pos[1] + m[0][2] * pos[2] + m[0][3];
    const f32 ey = m[1][0] * pos[0] + m[1][1] * pos[1] + m[1][2] * pos[2] + m[1][3];
    const f32 ez = m[2][0] * pos[0] + m[2][1] * pos[1] + m[2][2] * pos[2] + m[2][3];
    if (perspective) {
        out->x = pr[0] * ex + pr[1] * ez;
        out->y = pr[2] * ey + pr[3] * ez;
        out->z = pr[4] * ez + pr[5];
        out->w = -ez;
    } else {
        out->x = pr[0] * ex + pr[1];
        out->y = pr[2] * ey + pr[3];
        out->z = pr[4] * ez + pr[5];
        out->w = 1.0f;
    }
}

// Draws one triangle given in clip space: clipping, culling, rasterising.
void DrawTriangle(const ClipVert& a, const ClipVert& b, const ClipVert& c);
// A vertex's clip code (a bit per view-volume plane it lies outside) and,
// when inside, its snapped screen position as the rasteriser takes it.
struct VertexCode {
    u32 code;
    s32 X, Y;
};
// The codes of n vertices from their clip-space positions alone.
void CodeVertices(const ClipVert* v, u32 n, VertexCode* out);
// False for a triangle DrawTriangle would draw nothing of that its corners'
// codes already show (all outside one plane; inside, and culled, without
// area or off the scissor): its vertices need no colours or coordinates.
bool TriangleShows(const VertexCode& a, const VertexCode& b, const VertexCode& c);
// DrawTriangle with the corners' clip codes already taken.
void DrawTriangleCoded(const ClipVert& a, const ClipVert& b, const ClipVert& c, u32 ca, u32 cb, u32 cc);
// Draws a quad as its two triangles a b c and a c d, or as one rectangle
// when it lands on screen as one: the same pixels either way.
void DrawQuad(const ClipVert& a, const ClipVert& b, const ClipVert& c, const ClipVert& d);
// DrawQuad with the corners' clip codes taken; where some corner is outside,
// only the triangles flagged (a b c, a c d) are drawn.
void DrawQuadCoded(const ClipVert& a, const ClipVert& b, const ClipVert& c, const ClipVert& d,
                   const u32 code[4], bool abc, bool acd);

void FifoAdvance(u32 bytes);
// Depth may change outside a clear (a draw with depth writes on, a poke,
// GXInit): the copy's clear no longer takes the buffer as cleared.
void DepthTouched();

// Vertex lighting and texture-coordinate generation (gxlight.cpp), resolved
// from the state by LightPlanBegin before each draw command's vertices: model
// position and normal in, the channels' colours and the coordinates out
// (ClipVert::v layout).
void LightPlanBegin();
// One vertex's inputs to them, as read from its attributes.
struct VertexIn {
    f32 pos[3], nrm[3], clr[2][4], tex[GX_MAX_TEXCOORD][2];
    bool haveNrm, haveClr[2];
    u32 mtxSlot;
};
// The channels' colours and the coordinates of the vertices in[idx[k]],
// k < n, into out[idx[k]].v, the same values LightAndTexGen gives each: lit
// vertices four at a time.
void LightAndTexGenSome(const VertexIn* in, const u32* idx, u32 n, ClipVert* out);
void LightAndTexGen(const f32 pos[3], const f32 nrm[3], bool haveNrm, const f32 clr[2][4],
                    const bool haveClr[2], const f32 tex[GX_MAX_TEXCOORD][2], u32 mtxSlot, f32* vary);

// The pixel pipeline beyond the pass-colour stage (gxpixel.cpp).
// True when the current state needs it: textures, other combiner
// operations, more stages, indirect texturing or fog.
bool NeedsShading();
// One pixel's colour (packed RGBA) from its interpolated values: the two
// channels' colours (vary[0..7]), and per coordinate generator the projected
// (s, t) at the pixel and at its horizontal and vertical neighbours in its
// 2 x 2 block (st[i][0..5]).
// x and z24 (depth before storage) feed the fog.
u32 ShadePixel(const f32* clr, const f32 (*st)[6], u32 x, u32 z24);
// The same shading resolved once per draw command (gxpixel.cpp): invalidate
// before each command; Ready builds it and answers whether the state allows
// it (no indirect stage, no level of detail to take) and which channels it
// reads; Chunk shades up to eight pixels from their channels' bytes and
// each coordinate's projected (s, t).
void FastShadeInvalidate();
bool FastShadeReady(bool chanUsed[2]);
// The rasterised components (bits 0-3: r, g, b, a) of channel ch that the
// resolved shader reads: the others may be left unset in a chunk.
u32 FastShadeRasNeed(u32 ch);
constexpr u32 kChunk = 8;
constexpr u32 kRowChunkMax = 16; // the widest chunk a row kernel writes
struct FastChunk {
    u32 n;
    alignas(16) s16 ras[2][4][kChunk]; // channel, component, pixel: 0..255
    f32 s[GX_MAX_TEXCOORD][kChunk], t[GX_MAX_TEXCOORD][kChunk];
    u32 x[kChunk], z[kChunk], idx[kChunk];
    u32 out[kChunk]; // packed RGBA
};
void FastShadeChunk(FastChunk& c);
// After FastShadeReady, with the chunk's flat rasterised colours in place:
// true when the draw's one stage multiplies an unswapped map (nearest, or
// bilinear over repeat and clamp) by values that stay the same across it.
// Then FastBlitChunk shades a chunk whose pixels walk one row of texels,
// one texel each, as FastShadeChunk would, and answers false for any other.
bool FastBlitReady(const FastChunk& c);
bool FastBlitChunk(FastChunk& c);
// After FastBlitReady answered true: the map its chunks walk (decoded level
// 0, and its padded copy for the bilinear paths 2 and 3), its coordinate,
// and per channel the weight (256 passes the texel) or the constant.
struct BlitRows {
    const u32* texels;
    const u32* padded;
    s32 w, h;
    u8 wrapS, wrapT, path, coord;
    s16 mul[4], konst[4];
    bool gray; // every texel's four channels equal (FastStageRows)
};
bool FastBlitRows(BlitRows* out);
// After FastShadeReady: the draw's stages, and per stage what it reads of
// a map: 0 nothing per pixel (no map, or a map of one texel value); 1 the
// map `out` gives (path 0 nearest over the texels; 2 and 3 bilinear over
// the padded copy), mul and konst unset; 2 texels only the sampler can
// give (bilinear over mirror).
u32 FastStageCount();
int FastStageRows(u32 k, BlitRows* out);
// FastShadeChunk with each stage k whose texel[k] is set taking its eight
// texels (RGBA, unswapped, eight readable) from there instead of sampling.
void FastShadeChunkTexels(FastChunk& c, const u32* const texel[GX_MAX_TEVSTAGE]);
// After FastShadeReady: true when the draw's combiner has a kernel over
// whole rows (every stage reading a map reads texel lines); then
// FastShadeRowTexels shades n pixels from n texels at each stage's line as
// FastShadeChunkTexels would, eight (AVX2) or four at a time, reading
// nothing past n. A kernel may also read one rasterised component: with
// rasPlane null such a kernel is not offered; otherwise *rasPlane is that
// component's plane (4 channel + component, -1 for none) and ras holds its
// n values as a chunk's ras would.
bool FastRowKernelReady(s32* rasPlane = nullptr);
void FastShadeRowTexels(const u32* const texel[GX_MAX_TEVSTAGE], u32 n, u32* out, bool avx2,
                        const s16* ras = nullptr);
// After FastRowKernelReady: true when the kernel's map is one texel value
// (read per pixel by no stage), then *texel is that value as its lines hold it.
bool FastRowKernelUniform(u32* texel);
// After FastShadeReady: the coordinates (bits 0-7) a stage samples per
// pixel; the others (unread, or read by a map of one texel value only) may
// be left unset in a chunk.
u32 FastShadeCoordNeed();
// Chunks may be worked eight lanes wide (AVX2, and the kernels' level,
// GXHostSetTwoMapKernel, allows it).
bool FastShadeWide();
// The planes of a draw's interpolated values as the span loops read them
// (a0 + adx x + ady y over the box's pixels: colours, coordinates, 1/w
// last, the ClipVert::v layout), and what a chunk takes from them.
struct RowPlanes {
    const f32 *a0, *adx, *ady;
    bool unitW;                   // 1/w is 1 everywhere: values need no divide
    bool affine[GX_MAX_TEXCOORD]; // a coordinate's q is 1/w
    bool ras[2];                  // the channels' colours vary (else set once)
    u32 ng, coords;               // coordinates in use; those sampled (FastShadeCoordNeed)
};
// A chunk's values at pixels rx .. rx + 7 of row ry eight lanes at once
// (AVX2): lane by lane the operations of the span loops' four-wide loop,
// in the same order, so the same bits.
void FastChunkValues8(const RowPlanes& p, s64 rx, s64 ry, FastChunk& c);
// After FastShadeReady: true when the draw shades whole rows at a time
// (its one stage a map, bilinear or of one texel value, times varying
// rasterised colours; eight or sixteen pixels wide); then FastShadeRow
// shades pixels lo..hi of row ry as the span loops' chunks would, into out,
// writing whole chunks (room for hi - lo + kRowChunkMax).
bool FastShadeRowReady();
void FastShadeRow(const RowPlanes& p, s64 ry, s64 lo, s64 hi, u32* out);
// After FastShadeReady: true when no pixel's shading depends on its place
// beyond the rasterised colours (no fog, every map of one texel value).
bool FastShadeUniform();
// A frame-buffer copy's decoded texels (w x h, RGBA as the sampler reads
// them) kept in the texture cache for the bytes the copy writes at image: a
// later draw binding those bytes unchanged samples them without a decode;
// once anyone writes the bytes, the entry no longer matches. The copy writes
// its texels where CacheCopyTexels says (the storage of the entry the last
// copy to those bytes left, so a copy each frame allocates nothing; null
// when the cache has no room), then CacheStoreCopy keeps them with the
// bytes it wrote.
u32* CacheCopyTexels(const void* image, u32 format, u32 w, u32 h);
void CacheStoreCopy();
// A quad the rasteriser found to land as a rectangle whose two triangles
// carry the same planes, set up as gxraster.cpp does it: pixels [px0, px1]
// x [py0, py1], the shading planes (colours, the coordinates in use, 1/w
// last) over pixel centres relative to (px0, py0). DrawRect2D (gxrect2d.cpp)
// draws it when its state is one the screen-space loop handles (no
// perspective, flat colours, depth neither tested nor written, no fog,
// alpha compare or destination alpha, blending none, source alpha or
// additive) and answers whether it did: the same pixels the span loops give.
struct RectJob {
    s64 px0, py0, px1, py1;
    const f32 *a0, *adx, *ady;
};
bool DrawRect2D(const RectJob& j);
// The same for a quad wholly inside the view volume, before the rasteriser's
// own set-up: its snapped corners and the planes the loop reads worked out
// here, as the rasteriser works them out. False leaves it to the rasteriser.
bool DrawQuad2D(const ClipVert& a, const ClipVert& b, const ClipVert& c, const ClipVert& d);
// A strip of four vertices (full-screen passes), its triangles v0 v1 v2 and
// v2 v1 v3 drawn as the loop draws a quad when they form one; this one also
// checks that every corner is inside the view volume.
bool DrawStrip2D(const ClipVert& v0, const ClipVert& v1, const ClipVert& v2, const ClipVert& v3);
// A draw command of quads, count vertices of format fmt at p, taken here
// when its vertices are the 2D layers' (position xyz f32, colour rgba8, one
// coordinate pair, direct; no lighting; no capture): each vertex decoded and
// transformed as the general vertex path does it, and the quads that land as
// rectangles drawn under state resolved once for the command. False, having
// drawn nothing, leaves the command to the general path.
bool DrawQuads2D(const u8* p, u32 fmt, u32 count);
} // namespace gxhost
// The commands DrawQuads2D has taken so far: a host-only probe for tests,
// kept out of the public header.
u32 GXHostGetQuadCommands2D(void);
// The rectangles a row kernel has shaded so far (a probe of the same kind).
u32 GXHostGetRowKernelDraws2D(void);
// The display copy's conversion eight pixels at a time (on) or pixel pair
// by pixel pair, for tests that compare the two.
void GXHostSetYuvRows(bool on);
namespace gxhost {
// A triangle's spans, set up as gxraster.cpp does it (box [px0, px1] x
// [py0, py1], planes relative to (px0, py0); run gives row ry's covered
// pixels [lo, hi] relative to px0), drawn when its state is one the
// screen-space loop handles (as DrawRect2D) and every map a stage reads
// takes one texel row (and weight) along each row: the two texel rows are
// filtered once a row. False, before drawing anything, otherwise.
using SpanRunFn = void (*)(const void* ctx, s64 ry, s64* lo, s64* hi);
bool DrawSpans2D(const RectJob& j, SpanRunFn run, const void* ctx);
// Samples texture map `map` at normalised (s, t) with the coordinate's
// screen derivatives in normalised units (host-only, also for tests).
u32 SampleMap(u32 map, f32 s, f32 t, f32 dsdx, f32 dtdx, f32 dsdy, f32 dtdy);

// Capture of the frame's work (gxcapture.cpp): the hooks run only while
// g_Capture is set.
extern ::GXHostCapture* g_Capture;
void CaptureDraw(u8 prim, u32 count);
void CaptureVertex(const f32 pos[3], const f32 nrm[3], const f32 clr[2][4], const f32 tex[GX_MAX_TEXCOORD][2],
                   u32 mtxSlot);
void CaptureCopy(bool disp, const void* dest, bool clear);

// Runs display-list bytes (also the immediate-mode buffer).
void RunCommands(const u8* p, u32 n);

inline u16 Be16(const u8* p) {
    return u16(p[0] << 8 | p[1]);
}
inline u32 Be32(const u8* p) {
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}
inline f32 BeF32(const u8* p) {
    u32 u = Be32(p);
    f32 f;
    __builtin_memcpy(&f, &u, 4);
    return f;
}

// Shared by the rasteriser, the sampler and the rectangle loop, which must
// agree operation for operation (the loop's pixels are the general path's).

// Nearest integer, halves away from zero; inline where the C library's
// rounding calls would cost more than the rest of a triangle's set-up.
// Garbage vertices (NaN, huge) come out bounded, so no conversion or later
// step along a span can overflow; real depths and colours stay far inside.
inline s64 RoundFixed(f64 v) {
    constexpr f64 kLimit = 70368744177664.0; // 2^46
    if (!(v > -kLimit)) return v != v ? 0 : -s64(kLimit);
    if (v > kLimit) return s64(kLimit);
    return s64(v + (v >= 0.0 ? 0.5 : -0.5));
}

inline s64 FloorDiv16(s64 v) {
    return v >= 0 ? v / 16 : -((-v + 15) / 16);
}

// Texel coordinate x wrapped into 0..size-1.
inline s32 Wrap(s32 x, s32 size, u8 mode) {
    if (u32(x) < u32(size)) return x;
    switch (mode) {
    case GX_REPEAT: {
        s32 m = x % size;
        return m < 0 ? m + size : m;
    }
    case GX_MIRROR: {
        s32 p = 2 * size, m = x % p;
        if (m < 0) m += p;
        return m < size ? m : p - 1 - m;
    }
    default:
        return x < 0 ? 0 : x >= size ? size - 1 : x;
    }
}

// Tame() on four lanes: NaN gives 0, the rest held to +-2^20.
inline __m128 Tame4(__m128 v) {
    const __m128 lim = _mm_set1_ps(1048576.0f);
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    return _mm_min_ps(_mm_max_ps(v, _mm_sub_ps(_mm_setzero_ps(), lim)), lim);
}

// Floor of four values Tame4() has bounded, as FloorInt() takes it.
inline __m128i FloorInt4(__m128 v) {
    __m128i i = _mm_cvttps_epi32(v);
    return _mm_add_epi32(i, _mm_castps_si128(_mm_cmplt_ps(v, _mm_cvtepi32_ps(i))));
}

} // namespace gxhost
