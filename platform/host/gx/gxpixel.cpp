// Host graphics processor, pixel half: texture sampling (wrap, filters,
// levels of detail, palettes), the indirect stage, the sixteen combiner
// stages with constants and swap tables, and fog. The pixel engine after it
// (alpha compare, depth, blending) is in gxraster.cpp.
//
// Definitions (platform/README.md, "Texturing and combiners"): combiner
// values are integers, 8-bit inputs and signed 11-bit registers; the lerp
// weight c counts 255 as 256 so c = 255 gives b exactly; bilinear weights
// are 1/256 steps; the level of detail is taken per pixel from its 2 x 2 block.
#include "gxint.h"

#include "texel.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace gxhost;

namespace {

inline u32 Ch(u32 c, u32 i) {
    return (c >> (8 * i)) & 0xFF;
}

// A level's texel as RGBA, through the palette for indexed formats; an
// index past the palette's entries reads transparent black.
inline u32 Texel(const GXTexObj& o, const u8* level, u32 lw, s32 x, s32 y) {
    u32 v = TexelFetch(o.format, level, lw, u32(x), u32(y));
    if (!TexelIsIndexed(o.format)) return v;
    const GXTlutObj& pal = g_State.tluts[o.tlut < GX_MAX_TLUT ? o.tlut : 0];
    if (!pal.data || v >= pal.numEntries) return 0;
    const u8* e = static_cast<const u8*>(pal.data) + 2 * v;
    return TexelPaletteDecode(pal.format, u16(e[0] << 8 | e[1]));
}

// Keeps a float coordinate inside what the fixed-point steps can hold.
inline f32 Tame(f32 v) {
    if (!(v == v)) return 0.0f;
    return std::clamp(v, -1048576.0f, 1048576.0f);
}

// Rounds down a value Tame() has bounded (|v| < 2^29): no library call.
inline s32 FloorInt(f32 v) {
    s32 i = s32(v);
    return i - (v < f32(i) ? 1 : 0);
}

u32 SampleLevel(const GXTexObj& o, u32 level, bool linear, f32 s, f32 t) {
    u32 lw = o.width, lh = o.height;
    const u8* img = static_cast<const u8*>(o.image);
    if (level > 0) {
        TexelLevelDims(o.width, o.height, level, &lw, &lh);
        img += TexelLevelOffset(o.format, o.width, o.height, level);
    }
    f32 u = Tame(s * f32(lw)), v = Tame(t * f32(lh));
    if (!linear) {
        s32 x = Wrap(FloorInt(u), s32(lw), o.wrapS), y = Wrap(FloorInt(v), s32(lh), o.wrapT);
        return Texel(o, img, lw, x, y);
    }
    s32 U = FloorInt((u - 0.5f) * 256.0f), V = FloorInt((v - 0.5f) * 256.0f);
    s32 x0 = U >> 8, y0 = V >> 8;
    u32 fx = u32(U & 255), fy = u32(V & 255);
    s32 xa = Wrap(x0, s32(lw), o.wrapS), xb = Wrap(x0 + 1, s32(lw), o.wrapS);
    s32 ya = Wrap(y0, s32(lh), o.wrapT), yb = Wrap(y0 + 1, s32(lh), o.wrapT);
    u32 c00 = Texel(o, img, lw, xa, ya), c10 = Texel(o, img, lw, xb, ya);
    u32 c01 = Texel(o, img, lw, xa, yb), c11 = Texel(o, img, lw, xb, yb);
    u32 w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
    u32 out = 0;
    for (u32 i = 0; i < 4; i++)
        out |= ((Ch(c00, i) * w00 + Ch(c10, i) * w10 + Ch(c01, i) * w01 + Ch(c11, i) * w11 + 32768) >> 16)
               << (8 * i);
    return out;
}

u32 SampleObj(const GXTexObj& o, f32 s, f32 t, f32 dsdx, f32 dtdx, f32 dsdy, f32 dtdy) {
    TexelTile tile;
    if (!o.image || o.width == 0 || o.height == 0 || !TexelTileOf(o.format, &tile)) return 0;
    // Without mip levels and with one filter both ways the level of detail
    // changes nothing.
    if ((o.minFilter == GX_NEAR || o.minFilter == GX_LINEAR) && o.minFilter == o.magFilter)
        return SampleLevel(o, 0, o.minFilter == GX_LINEAR, s, t);
    f32 W = f32(o.width), H = f32(o.height);
    f32 rx = std::sqrt(dsdx * W * dsdx * W + dtdx * H * dtdx * H);
    f32 ry = std::sqrt(dsdy * W * dsdy * W + dtdy * H * dtdy * H);
    f32 rho = std::max(rx, ry);
    f32 lod = rho > 0.0f && rho == rho ? std::log2(rho) : -64.0f;
    f32 biased = lod + o.lodBias;
    if (o.biasClamp) { // the bias never carries the level across 0
        if (lod >= 0.0f && biased < 0.0f) biased = 0.0f;
        if (lod < 0.0f && biased > 0.0f) biased = 0.0f;
    }
    biased = std::clamp(biased, o.minLod, std::max(o.minLod, o.maxLod));
    if (!(biased <= 32.0f)) biased = 32.0f; // past every level; also NaN limits
    if (biased <= 0.0f) return SampleLevel(o, 0, o.magFilter != GX_NEAR, s, t);
    u32 maxLevel = 0;
    if (o.mipmap) {
        u32 w = o.width, h = o.height;
        while (w > 1 || h > 1)
            w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1, maxLevel++;
    }
    switch (o.minFilter) {
    case GX_NEAR:
    case GX_LINEAR:
        return SampleLevel(o, 0, o.minFilter == GX_LINEAR, s, t);
    case GX_NEAR_MIP_NEAR:
    case GX_LIN_MIP_NEAR: {
        u32 l = std::min(u32(biased + 0.5f), maxLevel);
        return SampleLevel(o, l, o.minFilter == GX_LIN_MIP_NEAR, s, t);
    }
    default: {
        bool lin = o.minFilter == GX_LIN_MIP_LIN;
        u32 l0 = std::min(u32(biased), maxLevel), l1 = std::min(l0 + 1, maxLevel);
        u32 f = u32((biased - std::floor(biased)) * 256.0f);
        if (u32(biased) >= maxLevel) f = 0;
        u32 a = SampleLevel(o, l0, lin, s, t);
        if (f == 0) return a;
        u32 b = SampleLevel(o, l1, lin, s, t), out = 0;
        for (u32 i = 0; i < 4; i++)
            out |= ((Ch(a, i) * (256 - f) + Ch(b, i) * f + 128) >> 8) << (8 * i);
        return out;
    }
    }
}

inline u8 ToByte(f32 v) {
    v += 0.5f;
    return v <= 0.0f ? 0 : v >= 255.0f ? 255 : u8(v);
}

// Constant selections: 0-7 the fractions 8/8 .. 1/8 ((255 k + 4) / 8),
// 0x0C-0x0F a constant's colour, 0x10-0x1F one component (r, g, b, a of
// K0..K3 in groups of four).
void Konst(u8 sel, bool alpha, s32 out[4]) {
    const GXHostState& s = g_State;
    if (sel < 8) {
        s32 v = (255 * (8 - sel) + 4) / 8;
        out[0] = out[1] = out[2] = out[3] = v;
        return;
    }
    if (sel >= 0x0C && sel <= 0x0F && !alpha) {
        const GXColor& k = s.tevKColor[sel - 0x0C];
        out[0] = k.r, out[1] = k.g, out[2] = k.b, out[3] = k.a;
        return;
    }
    if (sel >= 0x10 && sel <= 0x1F) {
        const GXColor& k = s.tevKColor[(sel - 0x10) & 3];
        u8 comp[4] = {k.r, k.g, k.b, k.a};
        out[0] = out[1] = out[2] = out[3] = comp[(sel - 0x10) >> 2];
        return;
    }
    out[0] = out[1] = out[2] = out[3] = 0;
}

inline s32 Clamp8(s32 v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// One combiner operation on one component: d op lerp(a, b, c), bias, scale,
// clamp. a, b and c are taken as 0..255, d as the signed 11-bit value.
inline s32 Combine(s32 a, s32 b, s32 c, s32 d, u8 op, u8 bias, u8 scale, bool clamp) {
    a = Clamp8(a), b = Clamp8(b), c = Clamp8(c);
    s32 w = c == 255 ? 256 : c;
    s32 lerp = (a * (256 - w) + b * w + 128) >> 8;
    s32 v = op == GX_TEV_SUB ? d - lerp : d + lerp;
    v += bias == GX_TB_ADDHALF ? 128 : bias == GX_TB_SUBHALF ? -128 : 0;
    switch (scale) {
    case GX_CS_SCALE_2:
        v *= 2;
        break;
    case GX_CS_SCALE_4:
        v *= 4;
        break;
    case GX_CS_DIVIDE_2:
        v >>= 1;
        break;
    default:
        break;
    }
    return clamp ? Clamp8(v) : std::clamp(v, -1024, 1023);
}

// Which channel's colour a stage rasterises: 0, 1, or none (2).
inline u32 StageChannel(u8 ch) {
    switch (ch) {
    case GX_COLOR0:
    case GX_ALPHA0:
    case GX_COLOR0A0:
        return 0;
    case GX_COLOR1:
    case GX_ALPHA1:
    case GX_COLOR1A1:
        return 1;
    default:
        return 2;
    }
}

inline bool StageIsIndirect(const GXHostTevStage& t) {
    return t.indStage < g_State.numIndStages &&
           (t.indMtx != GX_ITM_OFF || t.indWrapS || t.indWrapT || t.indAddPrev);
}

// Wrap of a regular coordinate in texels before the indirect offset.
inline f32 IndWrap(f32 v, u8 wrap) {
    if (wrap == GX_ITW_OFF || wrap > GX_ITW_0) return v;
    if (wrap == GX_ITW_0) return 0.0f;
    f32 n = f32(256 >> (wrap - 1));
    f32 m = std::fmod(v, n);
    return m < 0 ? m + n : m;
}

// Fog: eye distance from the stored depth, the range table, the curve.
void Fog(u32 x, u32 z24, u32* r, u32* g, u32* b) {
    const GXHostState& s = g_State;
    f64 d = f64(z24) / 16777215.0, nz = s.fogNearZ, fz = s.fogFarZ;
    bool ortho = (s.fogType & 8) != 0;
    f64 ze;
    if (ortho) {
        ze = nz + d * (fz - nz);
    } else {
        f64 den = fz - d * (fz - nz);
        ze = den != 0.0 ? nz * fz / den : fz;
    }
    if (s.fogRangeAdj) {
        f64 off = std::fabs(f64(x) + 0.5 - f64(s.fogRangeCenter));
        u32 band = u32(off / 32.0);
        if (band > 0) {
            u16 e = s.fogAdjTable.r[std::min<u32>(band, 10) - 1];
            if (e > 0) ze *= 256.0 / f64(e);
        }
    }
    f64 span = f64(s.fogEndZ) - f64(s.fogStartZ);
    f64 f = span != 0.0 ? (ze - s.fogStartZ) / span : (ze >= s.fogEndZ ? 1.0 : 0.0);
    f = std::clamp(f, 0.0, 1.0);
    switch (s.fogType & 7) {
    case 4: // exponential
        f = 1.0 - std::exp2(-8.0 * f);
        break;
    case 5: // exponential squared
        f = 1.0 - std::exp2(-8.0 * f * f);
        break;
    case 6: // reverse exponential
        f = std::exp2(-8.0 * (1.0 - f));
        break;
    case 7: // reverse exponential squared
        f = std::exp2(-8.0 * (1.0 - f) * (1.0 - f));
        break;
    default: // linear
        break;
    }
    u32 F = u32(f * 256.0 + 0.5);
    const GXColor& fc = s.fogColor;
    *r = (*r * (256 - F) + fc.r * F + 128) >> 8;
    *g = (*g * (256 - F) + fc.g * F + 128) >> 8;
    *b = (*b * (256 - F) + fc.b * F + 128) >> 8;
}

} // namespace

namespace gxhost {

u32 SampleMap(u32 map, f32 s, f32 t, f32 dsdx, f32 dtdx, f32 dsdy, f32 dtdy) {
    if (map >= GX_MAX_TEXMAP) return 0;
    return SampleObj(g_State.texMaps[map], s, t, dsdx, dtdx, dsdy, dtdy);
}

bool NeedsShading() {
    const GXHostState& s = g_State;
    if (s.numTevStages != 1 || s.fogType != GX_FOG_NONE || s.numIndStages != 0) return true;
    const GXHostTevStage& t = s.tev[0];
    static const u8 kPassC[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC};
    static const u8 kPassA[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA};
    for (u32 i = 0; i < 4; i++)
        if (t.colorIn[i] != kPassC[i] || t.alphaIn[i] != kPassA[i]) return true;
    if (t.colorOp != GX_TEV_ADD || t.colorBias != GX_TB_ZERO || t.colorScale != GX_CS_SCALE_1 ||
        !t.colorClamp)
        return true;
    if (t.alphaOp != GX_TEV_ADD || t.alphaBias != GX_TB_ZERO || t.alphaScale != GX_CS_SCALE_1 ||
        !t.alphaClamp)
        return true;
    for (u32 i = 0; i < 4; i++)
        if (s.swapTable[t.rasSwap & 3][i] != i) return true;
    return false;
}

u32 ShadePixel(const f32* clr, const f32 (*st)[6], u32 x, u32 z24) {
    const GXHostState& s = g_State;
    s32 reg[4][4];
    for (u32 r = 0; r < 4; r++) {
        const GXColorS10& c = s.tevReg[r];
        reg[r][0] = c.r, reg[r][1] = c.g, reg[r][2] = c.b, reg[r][3] = c.a;
    }
    s32 ras[3][4];
    for (u32 ch = 0; ch < 2; ch++)
        for (u32 i = 0; i < 4; i++)
            ras[ch][i] = ToByte(clr[ch * 4 + i]);
    ras[2][0] = ras[2][1] = ras[2][2] = ras[2][3] = 0;
    s32 last[4] = {0, 0, 0, 0};
    f32 prevS = 0.0f, prevT = 0.0f; // the previous stage's coordinate in texels
    u32 n = std::clamp<u32>(s.numTevStages, 1, GX_MAX_TEVSTAGE);
    for (u32 k = 0; k < n; k++) {
        const GXHostTevStage& t = s.tev[k];
        // Texture colour, swapped.
        s32 tex[4] = {0, 0, 0, 0};
        if (t.texMap < GX_MAX_TEXMAP && t.texCoord < GX_MAX_TEXCOORD) {
            const f32* c = st[t.texCoord];
            const GXTexObj& o = s.texMaps[t.texMap];
            u32 texel;
            if (StageIsIndirect(t)) {
                u32 is = t.indStage;
                u32 ic = s.indTexCoord[is] < GX_MAX_TEXCOORD ? s.indTexCoord[is] : 0;
                f32 sc = 1.0f / f32(1u << std::min<u32>(s.indTexScale[is][0], 8));
                f32 tc = 1.0f / f32(1u << std::min<u32>(s.indTexScale[is][1], 8));
                // A coordinate scaled by hand reaches the indirect map in
                // texels of that size; otherwise in the map's own.
                if (s.texScaleManual[ic] && s.indTexMap[is] < GX_MAX_TEXMAP) {
                    const GXTexObj& im = s.texMaps[s.indTexMap[is]];
                    sc *= f32(s.texScale[ic][0]) / f32(im.width ? im.width : 1);
                    tc *= f32(s.texScale[ic][1]) / f32(im.height ? im.height : 1);
                }
                const f32* q = st[ic];
                u32 ind = SampleMap(s.indTexMap[is], q[0] * sc, q[1] * tc, (q[2] - q[0]) * sc,
                                    (q[3] - q[1]) * tc, (q[4] - q[0]) * sc, (q[5] - q[1]) * tc);
                // Offsets: s from red (intensity), t from alpha, u from blue.
                static const u32 kBits[4] = {255, 31, 15, 7};
                u32 mask = kBits[t.indFormat & 3];
                s32 comp[3] = {s32(Ch(ind, 0) & mask), s32(Ch(ind, 3) & mask), s32(Ch(ind, 2) & mask)};
                for (u32 i = 0; i < 3; i++)
                    if (t.indBias & (1u << i)) comp[i] += t.indFormat == GX_ITF_8 ? -128 : 1;
                f32 offS = 0.0f, offT = 0.0f;
                if (t.indMtx >= GX_ITM_0 && t.indMtx <= GX_ITM_2) {
                    const f32(*m)[3] = s.indMtx[t.indMtx - GX_ITM_0];
                    f32 scale = std::ldexp(1.0f, s.indMtxScale[t.indMtx - GX_ITM_0]);
                    offS = (m[0][0] * f32(comp[0]) + m[0][1] * f32(comp[1]) + m[0][2] * f32(comp[2])) * scale;
                    offT = (m[1][0] * f32(comp[0]) + m[1][1] * f32(comp[1]) + m[1][2] * f32(comp[2])) * scale;
                }
                f32 W = f32(o.width ? o.width : 1), H = f32(o.height ? o.height : 1);
                const bool manual = s.texScaleManual[t.texCoord] != 0;
                f32 rs = c[0] * (manual ? f32(s.texScale[t.texCoord][0]) : W);
                f32 rt = c[1] * (manual ? f32(s.texScale[t.texCoord][1]) : H);
                f32 cs = IndWrap(rs, t.indWrapS) + offS, ct = IndWrap(rt, t.indWrapT) + offT;
                if (t.indAddPrev) cs += prevS, ct += prevT;
                prevS = cs, prevT = ct;
                texel =
                    SampleMap(t.texMap, cs / W, ct / H, c[2] - c[0], c[3] - c[1], c[4] - c[0], c[5] - c[1]);
            } else {
                texel = SampleMap(t.texMap, c[0], c[1], c[2] - c[0], c[3] - c[1], c[4] - c[0], c[5] - c[1]);
                prevS = c[0] * f32(o.width), prevT = c[1] * f32(o.height);
            }
            const u8* sw = s.swapTable[t.texSwap & 3];
            for (u32 i = 0; i < 4; i++)
                tex[i] = s32(Ch(texel, sw[i] & 3));
        }
        s32 rc[4];
        {
            const s32* r = ras[StageChannel(t.channel)];
            const u8* sw = s.swapTable[t.rasSwap & 3];
            for (u32 i = 0; i < 4; i++)
                rc[i] = r[sw[i] & 3];
        }
        s32 kc[4] = {0, 0, 0, 0}, ka[4] = {0, 0, 0, 0};
        bool useKc = false, useKa = false;
        for (u32 i = 0; i < 4; i++)
            useKc |= t.colorIn[i] == GX_CC_KONST, useKa |= t.alphaIn[i] == GX_CA_KONST;
        if (useKc) Konst(t.kcolorSel, false, kc);
        if (useKa) Konst(t.kalphaSel, true, ka);
        // Colour inputs.
        s32 in[4][3];
        for (u32 a = 0; a < 4; a++) {
            for (u32 i = 0; i < 3; i++) {
                s32 v;
                switch (t.colorIn[a]) {
                case GX_CC_CPREV:
                    v = reg[0][i];
                    break;
                case GX_CC_APREV:
                    v = reg[0][3];
                    break;
                case GX_CC_C0:
                case GX_CC_C1:
                case GX_CC_C2:
                    v = reg[1 + (t.colorIn[a] - GX_CC_C0) / 2][i];
                    break;
                case GX_CC_A0:
                case GX_CC_A1:
                case GX_CC_A2:
                    v = reg[1 + (t.colorIn[a] - GX_CC_A0) / 2][3];
                    break;
                case GX_CC_TEXC:
                    v = tex[i];
                    break;
                case GX_CC_TEXA:
                    v = tex[3];
                    break;
                case GX_CC_RASC:
                    v = rc[i];
                    break;
                case GX_CC_RASA:
                    v = rc[3];
                    break;
                case GX_CC_ONE:
                    v = 255;
                    break;
                case GX_CC_HALF:
                    v = 128;
                    break;
                case GX_CC_KONST:
                    v = kc[i];
                    break;
                default:
                    v = 0;
                    break;
                }
                in[a][i] = v;
            }
        }
        s32 ain[4];
        for (u32 a = 0; a < 4; a++) {
            switch (t.alphaIn[a]) {
            case GX_CA_APREV:
                ain[a] = reg[0][3];
                break;
            case GX_CA_A0:
            case GX_CA_A1:
            case GX_CA_A2:
                ain[a] = reg[t.alphaIn[a]][3];
                break;
            case GX_CA_TEXA:
                ain[a] = tex[3];
                break;
            case GX_CA_RASA:
                ain[a] = rc[3];
                break;
            case GX_CA_KONST:
                ain[a] = ka[3];
                break;
            default:
                ain[a] = 0;
                break;
            }
        }
        s32 out[4];
        for (u32 i = 0; i < 3; i++)
            out[i] = Combine(in[0][i], in[1][i], in[2][i], in[3][i], t.colorOp, t.colorBias, t.colorScale,
                             t.colorClamp != 0);
        out[3] =
            Combine(ain[0], ain[1], ain[2], ain[3], t.alphaOp, t.alphaBias, t.alphaScale, t.alphaClamp != 0);
        for (u32 i = 0; i < 3; i++)
            reg[t.colorOut & 3][i] = out[i];
        reg[t.alphaOut & 3][3] = out[3];
        for (u32 i = 0; i < 4; i++)
            last[i] = out[i];
    }
    u32 r = u32(Clamp8(last[0])), g = u32(Clamp8(last[1])), b = u32(Clamp8(last[2])),
        a = u32(Clamp8(last[3]));

    if (s.fogType != GX_FOG_NONE) Fog(x, z24, &r, &g, &b);
    return PackColor(u8(r), u8(g), u8(b), u8(a));
}

} // namespace gxhost

// ---------------------------------------------------------------- resolved shading
// The general ShadePixel() reads the state and decodes texels at every
// pixel. Between two draw commands the state cannot change, so a draw
// resolves it once: each stage's inputs become indexes into one array of
// values, its texture a decoded copy of level 0 (kept in a cache while the
// texels and palette stay the same), its swap tables plain permutations.
// Draws with indirect stages or a level of detail to take keep the general
// path. Results are ShadePixel()'s, bit for bit.

namespace {

// Value slots: the four registers (r, g, b, a each), texture and rasterised
// colour, constants; each stage's konst colour (r, g, b) and alpha at
// kKonst + 4 x stage.
enum : u32 { kRegs = 0, kTex = 16, kRas = 20, kOne = 24, kHalf = 25, kZero = 26, kKonst = 28 };
constexpr u32 kSlots = kKonst + 4 * GX_MAX_TEVSTAGE;

struct DecodedTex {
    const void* image = nullptr;
    u32 format = 0, w = 0, h = 0;
    const void* pal = nullptr;
    u32 palFormat = 0, palEntries = 0;
    std::vector<u8> raw, rawPal; // the texels and palette it was decoded from
    std::vector<u32> texels;     // level 0, RGBA, rows of w
    bool gray = false;           // every texel's four channels equal (intensity maps)
    bool uniform = false;        // every texel the same: any filter gives that value
    // Level 0 with a border of one texel all round, as the wrap modes padS
    // and padT give it (repeat or clamp): texel (x, y) at (x + 1, y + 1), so
    // a bilinear footprint is two pairs of neighbours, rows of w + 2.
    std::vector<u32> padded;
    u8 padS = 0xFF, padT = 0xFF;
    // Every row one texel value (a gradient across rows, as the sky's): a
    // bilinear sample then hangs on its row coordinate alone, so a table by
    // padded row and row weight gives it (RowTable()), built for wrap mode
    // rowT.
    bool rowsOnly = false;
    std::vector<u32> rowTable;
    u8 rowT = 0xFF;
};

// A race frame binds some fifty maps: fewer entries than that decode every
// map again on every frame; a whole frame's copy decodes as well. The entries' bytes are bounded as well (a
// 512 x 512 map decodes to some 3 MB with its copies); past the budget the
// least recently used maps go, but never one the draw being set up holds.
constexpr u32 kCacheEntries = 128, kMaxDecodedTexels = GX_EFB_MAX_WIDTH * GX_EFB_MAX_HEIGHT;
constexpr size_t kDefaultCacheBudget = size_t(48) << 20;
DecodedTex s_Cache[kCacheEntries];
u64 s_CacheUse[kCacheEntries];   // last use on s_CacheClock; 0: empty
u64 s_CacheBuild[kCacheEntries]; // the draw set-up that last used it (64 bits: never wraps)
size_t s_CacheCost[kCacheEntries];
u64 s_CacheClock = 0;
u64 s_CacheDraw = 0;
size_t s_CacheBytes = 0, s_CacheBudget = kDefaultCacheBudget;

// Bytes an entry of a map holds once decoded and padded.
size_t DecodedCost(u32 w, u32 h, size_t raw, size_t rawPal) {
    return raw + rawPal + 4 * (size_t(w) * h + size_t(w + 2) * (h + 2));
}

// Maps of at most this many rows get a row table: (rows + 1) x 256 entries.
constexpr u32 kRowTableMaxRows = 64;

// Whether every row of a decoded level holds one texel value.
bool RowsOnly(const DecodedTex& d) {
    if (d.h > kRowTableMaxRows || d.w < 2) return false;
    for (u32 y = 0; y < d.h; y++) {
        const u32* row = d.texels.data() + size_t(y) * d.w;
        if (!std::all_of(row + 1, row + d.w, [&](u32 c) { return c == row[0]; })) return false;
    }
    return true;
}

// Frees an entry's row table and its bytes.
void DropRowTable(u32 i) {
    DecodedTex& d = s_Cache[i];
    const size_t bytes = 4 * d.rowTable.size();
    s_CacheBytes -= bytes, s_CacheCost[i] -= bytes;
    d.rowTable = std::vector<u32>{};
    d.rowT = 0xFF;
}

void CacheDrop(u32 i) {
    DecodedTex& d = s_Cache[i];
    s_CacheBytes -= s_CacheCost[i];
    s_CacheCost[i] = 0, s_CacheUse[i] = 0;
    d = DecodedTex{}; // frees the vectors' storage
}

// A free entry with room for cost more bytes, the least recently used
// entries dropped first (with keepDraw, none the draw being set up holds);
// kCacheEntries when there is no such room.
u32 CacheMakeRoom(size_t cost, bool keepDraw) {
    u32 slot = kCacheEntries;
    for (;;) {
        u32 lru = kCacheEntries;
        for (u32 i = 0; i < kCacheEntries; i++) {
            if (!s_CacheUse[i]) {
                if (slot == kCacheEntries) slot = i;
                continue;
            }
            if (keepDraw && s_CacheBuild[i] == s_CacheDraw) continue;
            if (lru == kCacheEntries || s_CacheUse[i] < s_CacheUse[lru]) lru = i;
        }
        if (slot != kCacheEntries && s_CacheBytes + cost <= s_CacheBudget) return slot;
        if (lru == kCacheEntries) return kCacheEntries;
        CacheDrop(lru);
    }
}

// Level 0 of a texture object decoded, from the cache when its texels and
// palette are unchanged; null when it cannot fit the budget (the general
// path samples it instead).
DecodedTex* Decoded(const GXTexObj& o) {
    const GXTlutObj* pal = nullptr;
    if (TexelIsIndexed(o.format)) pal = &g_State.tluts[o.tlut < GX_MAX_TLUT ? o.tlut : 0];
    const u8* img = static_cast<const u8*>(o.image);
    const size_t size = TexelLevelSize(o.format, o.width, o.height);
    const u8* palBytes = pal && pal->data ? static_cast<const u8*>(pal->data) : nullptr;
    const size_t palSize = palBytes ? 2u * pal->numEntries : 0;
    // The bytes themselves are compared: between two draws a copy or the
    // game's own stores may have rewritten a map in place. Within one draw's
    // set-up nothing else runs, so an entry this set-up already compared (a
    // map on two stages) still holds.
    for (u32 i = 0; i < kCacheEntries; i++) {
        DecodedTex& d = s_Cache[i];
        if (s_CacheUse[i] && d.image == o.image && d.format == o.format && d.w == o.width &&
            d.h == o.height && d.pal == (pal ? pal->data : nullptr) &&
            d.palFormat == (pal ? pal->format : 0) && d.palEntries == (pal ? pal->numEntries : 0) &&
            d.raw.size() == size && d.rawPal.size() == palSize &&
            (s_CacheBuild[i] == s_CacheDraw ||
             (std::memcmp(d.raw.data(), img, size) == 0 &&
              (palSize == 0 || std::memcmp(d.rawPal.data(), palBytes, palSize) == 0)))) {
            s_CacheUse[i] = ++s_CacheClock, s_CacheBuild[i] = s_CacheDraw;
            return &d;
        }
    }
    const size_t cost = DecodedCost(o.width, o.height, size, palSize);
    if (cost > s_CacheBudget) return nullptr;
    const u32 slot = CacheMakeRoom(cost, true);
    if (slot == kCacheEntries) return nullptr;
    DecodedTex& d = s_Cache[slot];
    s_CacheUse[slot] = ++s_CacheClock, s_CacheBuild[slot] = s_CacheDraw;
    s_CacheCost[slot] = cost, s_CacheBytes += cost;
    d.image = o.image, d.format = o.format, d.w = o.width, d.h = o.height;
    d.raw.assign(img, img + size);
    d.rawPal.assign(palBytes, palBytes + palSize);
    d.pal = pal ? pal->data : nullptr, d.palFormat = pal ? pal->format : 0,
    d.palEntries = pal ? pal->numEntries : 0;
    d.texels.resize(size_t(d.w) * d.h);
    for (u32 y = 0; y < d.h; y++)
        for (u32 x = 0; x < d.w; x++)
            d.texels[size_t(y) * d.w + x] = Texel(o, img, o.width, s32(x), s32(y));
    d.gray =
        std::all_of(d.texels.begin(), d.texels.end(), [](u32 c) { return c == (c & 255) * 0x01010101u; });
    d.uniform = std::all_of(d.texels.begin(), d.texels.end(), [&](u32 c) { return c == d.texels[0]; });
    d.rowsOnly = RowsOnly(d);
    d.padded.clear();
    d.padS = d.padT = 0xFF;
    DropRowTable(slot);
    return &d;
}

// The padded copy of a decoded level for wrap modes wrapS and wrapT.
const u32* PaddedTexels(DecodedTex& d, u8 wrapS, u8 wrapT) {
    if (d.padded.empty() || d.padS != wrapS || d.padT != wrapT) {
        const s32 w = s32(d.w), h = s32(d.h), stride = w + 2;
        d.padded.resize(size_t(stride) * size_t(h + 2));
        for (s32 y = 0; y < h + 2; y++) {
            const u32* src = d.texels.data() + size_t(Wrap(y - 1, h, wrapT)) * d.w;
            u32* dst = d.padded.data() + size_t(y) * size_t(stride);
            dst[0] = src[Wrap(-1, w, wrapS)];
            std::copy(src, src + w, dst + 1);
            dst[w + 1] = src[Wrap(w, w, wrapS)];
        }
        d.padS = wrapS, d.padT = wrapT;
    }
    return d.padded.data();
}

// The row table of a rows-only map over wrap mode wrapT: entry (r << 8) | fy
// holds padded rows r and r + 1 filtered with row weight fy, each channel
// as the bilinear sums of Sample8() give it (a footprint's two texels of a
// row being equal, the column weights sum to 256); null when the cache has
// no room for it.
const u32* RowTable(DecodedTex& d, u8 wrapS, u8 wrapT) {
    if (!d.rowTable.empty() && d.rowT == wrapT) return d.rowTable.data();
    const u32 slot = u32(&d - s_Cache);
    DropRowTable(slot);
    const size_t n = size_t(d.h + 1) * 256;
    if (s_CacheBytes + 4 * n > s_CacheBudget) return nullptr;
    const u32* pad = PaddedTexels(d, wrapS, wrapT);
    const size_t stride = size_t(d.w) + 2;
    d.rowTable.resize(n);
    for (u32 r = 0; r <= d.h; r++) {
        const u32 a = pad[r * stride], b = pad[(r + 1) * stride];
        for (u32 fy = 0; fy < 256; fy++) {
            u32 out = 0;
            for (u32 i = 0; i < 4; i++)
                out |= ((256 * Ch(a, i) * (256 - fy) + 256 * Ch(b, i) * fy + 32768) >> 16) << (8 * i);
            d.rowTable[(size_t(r) << 8) | fy] = out;
        }
    }
    d.rowT = wrapT;
    s_CacheBytes += 4 * n, s_CacheCost[slot] += 4 * n;
    return d.rowTable.data();
}

struct FastStage {
    bool textured;     // reads a map (else texture colour 0)
    const u32* texels; // decoded level 0, null for a map without texels
    const u32* padded; // its padded copy for bilinear repeat and clamp, or null
    const u32* rows;   // with it, the row table of a map whose rows are each one value, or null
    bool gray;         // its four channels equal everywhere: filtered once
    u8 path;           // SampleChunk's: 0 nearest, 1 bilinear, 2 padded, 3 padded repeat over powers of
                       // two; 4 a map of one texel value, taken as it is
    bool wide;         // paths 2 and 3 sampled eight lanes at once (SampleChunkAvx2)
    u32 uniformTexel;  // that value, swapped (path 4)
    s32 w, h;
    u8 wrapS, wrapT;
    bool linear;
    u8 coord;
    u8 texSwap[4], rasSwap[4];
    bool swapTex, swapRas; // not the identity
    u8 chan;               // rasterised channel 0, 1 or 2 (none)
    bool usesRas;
    u16 cin[4];  // slot of component 0 of each colour input
    u8 cstep[4]; // 1: r, g, b; 0: the same slot three times
    u16 ain[4];
    u16 in[4][4];  // component (r, g, b, a), input: its slot
    u8 clampIn[4]; // component: inputs a, b, c (bits 0-2) that may leave 0..255
    bool plain[2]; // colour, alpha: add, no bias, scale 1, clamped
    u8 product;    // components (bits 0-3) that are plain with a and d zero: b times c alone
    u8 colorOp, colorBias, colorScale, alphaOp, alphaBias, alphaScale;
    bool colorClamp, alphaClamp;
    u8 colorOut, alphaOut;
    bool alphaLive; // its alpha is read later, or is the pixel's and the pixel engine reads it
    u8 texNeed;     // map channels (bits 0-3, before the swap) the stage's live inputs read
};

struct FastShadeState {
    bool valid = false, usable = false;
    u32 stages = 0;
    FastStage st[GX_MAX_TEVSTAGE];
    s32 init[kSlots]; // registers' set values and the constants
    bool chanUsed[2];
    u8 rasNeed[2]; // rasterised components (bits 0-3) a live input reads, per channel
    bool fog;
    // Register components a chunk may read after a stage wrote them: set
    // back before each chunk.
    u8 reset[kTex];
    u32 numReset;
};
FastShadeState s_Fast;
// The slots on eight lanes: their values at the start of a chunk, and the
// working copy.
__m128i s_LaneInit[kSlots], s_Lanes[kSlots];

u16 ColorSlot(u8 in, u32 stage, u8* step) {
    *step = 1;
    switch (in) {
    case GX_CC_CPREV:
        return kRegs;
    case GX_CC_APREV:
        return *step = 0, kRegs + 3;
    case GX_CC_C0:
    case GX_CC_C1:
    case GX_CC_C2:
        return u16(kRegs + 4 * (1 + (in - GX_CC_C0) / 2));
    case GX_CC_A0:
    case GX_CC_A1:
    case GX_CC_A2:
        return *step = 0, u16(kRegs + 4 * (1 + (in - GX_CC_A0) / 2) + 3);
    case GX_CC_TEXC:
        return kTex;
    case GX_CC_TEXA:
        return *step = 0, kTex + 3;
    case GX_CC_RASC:
        return kRas;
    case GX_CC_RASA:
        return *step = 0, kRas + 3;
    case GX_CC_ONE:
        return *step = 0, kOne;
    case GX_CC_HALF:
        return *step = 0, kHalf;
    case GX_CC_KONST:
        return u16(kKonst + 4 * stage);
    default:
        return *step = 0, kZero;
    }
}

u16 AlphaSlot(u8 in, u32 stage) {
    switch (in) {
    case GX_CA_APREV:
        return kRegs + 3;
    case GX_CA_A0:
    case GX_CA_A1:
    case GX_CA_A2:
        return u16(kRegs + 4 * in + 3);
    case GX_CA_TEXA:
        return kTex + 3;
    case GX_CA_RASA:
        return kRas + 3;
    case GX_CA_KONST:
        return u16(kKonst + 4 * stage + 3);
    default:
        return kZero;
    }
}

// Row kernels: combiner set-ups of the full-screen passes, resolved at
// draw time into a loop over whole rows of fetched texels (one texel a
// pixel a map). Each gives ShadeChunk's values bit for bit.
// kDiff, the edge blur's two stages: stage a puts its texel, scaled by 1 or
// 1/2, in a register; stage b subtracts from it the lerp of its own texel
// and constant b by constant c; alpha 0, nothing reads it.
// kKernelOne, one stage: d plus or minus the lerp of constant a and its texel by
// constant c, biased and scaled (the bloom's add); alpha 0.
enum : u8 { kKernelDiff = 0, kKernelOne = 1 };
struct RowKernelState {
    bool on = false;
    u8 kind;
    u8 first, second; // the stages reading texel lines
    bool div2;
    u16 mulA[4];  // kKernelDiff: 256 - w; kKernelOne: w, per channel
    u16 addKw[4]; // kKernelDiff: b w + 128; kKernelOne: a (256 - w) + 128, per channel
    s16 d[4];     // kKernelOne: d plus the bias
    bool sub;     // kKernelOne: d minus the lerp
    u8 scale;     // kKernelOne: the stage's scale
    // kKernelOne's alpha: 0, or the rasterised alpha (plane rasPlane)
    // times a constant weight, (r w + 128) >> 8.
    bool rasAlpha;
    u16 alphaW;
    u8 rasPlane;
};
RowKernelState s_RowKernel;

// Alpha 0 whatever the inputs: what the kernels write, so a frame buffer
// that stores alpha may read it.
bool AlphaZero(const FastStage& fs) {
    return fs.ain[0] == kZero && fs.ain[1] == kZero && fs.ain[2] == kZero && fs.ain[3] == kZero &&
           (fs.alphaOp == GX_TEV_ADD || fs.alphaOp == GX_TEV_SUB) && fs.alphaBias == GX_TB_ZERO;
}

void MatchOneStageKernel(const FastShadeState& f) {
    RowKernelState& r = s_RowKernel;
    const FastStage& a = f.st[0];
    // A map of one texel value (path 4) has its swap already applied: its
    // line holds that value.
    if (!a.textured || !a.texels || a.path == 1 || (a.swapTex && a.path != 4)) return;
    // Alpha: 0, or the plain product of the rasterised alpha and a constant
    // (the radial blur's fade).
    r.rasAlpha = false;
    if (a.alphaLive && !AlphaZero(a)) {
        const u16* in = a.in[3];
        if (!(a.plain[1] && in[0] == kZero && in[1] == kRas + 3 && in[2] >= kOne && in[3] == kZero &&
              a.chan < 2))
            return;
        const s32 kc = Clamp8(f.init[in[2]]);
        r.rasAlpha = true, r.alphaW = u16(kc == 255 ? 256 : kc), r.rasPlane = u8(4 * a.chan + a.rasSwap[3]);
    }
    if ((a.colorOp != GX_TEV_ADD && a.colorOp != GX_TEV_SUB) || a.colorBias > GX_TB_SUBHALF) return;
    auto constant = [](u16 slot) { return slot < kTex || slot >= kOne; };
    const s32 bias = a.colorBias == GX_TB_ADDHALF ? 128 : a.colorBias == GX_TB_SUBHALF ? -128 : 0;
    r.sub = a.colorOp == GX_TEV_SUB;
    bool texD = false;
    for (u32 i = 0; i < 3; i++) {
        const u16* in = a.in[i];
        s32 d;
        if (in[1] == kTex + i && constant(in[0]) && constant(in[2]) && constant(in[3])) {
            // The texel lerped from a by c, onto d.
            const s32 ka = Clamp8(f.init[in[0]]), kc = Clamp8(f.init[in[2]]);
            const s32 w = kc == 255 ? 256 : kc;
            d = f.init[in[3]] + bias;
            r.mulA[i] = u16(w), r.addKw[i] = u16(ka * (256 - w) + 128);
        } else if (in[3] == kTex + i && constant(in[0]) && constant(in[1]) && constant(in[2])) {
            // The texel as d and a lerp of constants added or taken away:
            // the texel itself by weight 256, the lerp folded into d.
            const s32 ka = Clamp8(f.init[in[0]]), kb = Clamp8(f.init[in[1]]), kc = Clamp8(f.init[in[2]]);
            const s32 w = kc == 255 ? 256 : kc;
            const s32 lerp = (ka * (256 - w) + kb * w + 128) >> 8;
            d = (r.sub ? -lerp : lerp) + bias;
            r.mulA[i] = 256, r.addKw[i] = 128;
            texD = true;
        } else {
            return;
        }
        if (d < -1152 || d > 1151) return; // a register's 11 bits and the bias: 16-bit lanes hold it
        r.d[i] = s16(d);
    }
    if (texD) {
        // Each channel the same form: the texel then always added.
        for (u32 i = 0; i < 3; i++)
            if (a.in[i][3] != kTex + i) return;
        r.sub = false;
    }
    r.mulA[3] = 0, r.addKw[3] = 0, r.d[3] = 0;
    r.scale = a.colorScale;
    r.kind = kKernelOne;
    r.first = 0;
    r.on = true;
}

void MatchRowKernel(const FastShadeState& f) {
    RowKernelState& r = s_RowKernel;
    r.on = false;
    if (f.fog) return;
    if (f.stages == 1) return MatchOneStageKernel(f);
    if (f.stages != 2) return;
    const FastStage &a = f.st[0], &b = f.st[1];
    auto alphaZero = AlphaZero;
    for (const FastStage* fs : {&a, &b})
        if (!fs->textured || !fs->texels || fs->path == 1 || fs->path == 4 || fs->swapTex ||
            (fs->alphaLive && !alphaZero(*fs)))
            return;
    if (!(a.colorOp == GX_TEV_ADD && a.colorBias == GX_TB_ZERO && a.colorClamp &&
          (a.colorScale == GX_CS_SCALE_1 || a.colorScale == GX_CS_DIVIDE_2)))
        return;
    if (!(b.colorOp == GX_TEV_SUB && b.colorBias == GX_TB_ZERO && b.colorScale == GX_CS_SCALE_1 &&
          b.colorClamp))
        return;
    for (u32 i = 0; i < 3; i++) {
        if (a.in[i][0] != kZero || a.in[i][1] != kZero || a.in[i][2] != kZero || a.in[i][3] != kTex + i)
            return;
        // Constants only (no register, texture or rasterised value) for b and c.
        if (b.in[i][0] != kTex + i || b.in[i][1] < kOne || b.in[i][2] < kOne ||
            b.in[i][3] != kRegs + 4 * a.colorOut + i)
            return;
        const s32 kb = f.init[b.in[i][1]], kc = f.init[b.in[i][2]];
        if (kb < 0 || kb > 255 || kc < 0 || kc > 255) return;
        const s32 w = kc == 255 ? 256 : kc;
        r.mulA[i] = u16(256 - w), r.addKw[i] = u16(kb * w + 128);
    }
    r.mulA[3] = 0, r.addKw[3] = 0;
    r.first = 0, r.second = 1;
    r.div2 = a.colorScale == GX_CS_DIVIDE_2;
    r.kind = kKernelDiff;
    r.on = true;
}

// kDiff on four pixels (SSE2) or eight (AVX2), 16-bit lanes.
template <bool kDiv2> inline __m128i Diff4(__m128i t1, __m128i t0, __m128i mulA, __m128i addKw) {
    const __m128i zero = _mm_setzero_si128();
    __m128i res[2];
    for (u32 h = 0; h < 2; h++) {
        __m128i p = h ? _mm_unpackhi_epi8(t1, zero) : _mm_unpacklo_epi8(t1, zero);
        const __m128i q = h ? _mm_unpackhi_epi8(t0, zero) : _mm_unpacklo_epi8(t0, zero);
        if (kDiv2) p = _mm_srli_epi16(p, 1);
        const __m128i lerp = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(q, mulA), addKw), 8);
        res[h] = _mm_subs_epu16(p, lerp); // held at 0; never above the first value
    }
    return _mm_and_si128(_mm_packus_epi16(res[0], res[1]), _mm_set1_epi32(0x00FFFFFF));
}

template <bool kDiv2>
[[gnu::target("avx2")]] inline __m256i Diff8(__m256i t1, __m256i t0, __m256i mulA, __m256i addKw) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i res[2];
    for (u32 h = 0; h < 2; h++) {
        __m256i p = h ? _mm256_unpackhi_epi8(t1, zero) : _mm256_unpacklo_epi8(t1, zero);
        const __m256i q = h ? _mm256_unpackhi_epi8(t0, zero) : _mm256_unpacklo_epi8(t0, zero);
        if (kDiv2) p = _mm256_srli_epi16(p, 1);
        const __m256i lerp = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(q, mulA), addKw), 8);
        res[h] = _mm256_subs_epu16(p, lerp);
    }
    return _mm256_and_si256(_mm256_packus_epi16(res[0], res[1]), _mm256_set1_epi32(0x00FFFFFF));
}

// Four 16-bit values as both halves of a vector (two pixels' channels).
inline __m128i Lanes4(const u16 v[4]) {
    const __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v));
    return _mm_unpacklo_epi64(m, m);
}

template <bool kDiv2> void DiffRowSse2(const u32* t1, const u32* t0, u32 n, u32* out) {
    const RowKernelState& r = s_RowKernel;
    const __m128i mulA = Lanes4(r.mulA), addKw = Lanes4(r.addKw);
    u32 k = 0;
    for (; k + 4 <= n; k += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         Diff4<kDiv2>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t1 + k)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(t0 + k)), mulA,
                                      addKw));
    if (k == n) return;
    alignas(16) u32 a[4] = {}, b[4] = {};
    std::memcpy(a, t1 + k, 4 * (n - k));
    std::memcpy(b, t0 + k, 4 * (n - k));
    _mm_store_si128(reinterpret_cast<__m128i*>(a),
                    Diff4<kDiv2>(_mm_load_si128(reinterpret_cast<const __m128i*>(a)),
                                 _mm_load_si128(reinterpret_cast<const __m128i*>(b)), mulA, addKw));
    std::memcpy(out + k, a, 4 * (n - k));
}

template <bool kDiv2>
[[gnu::target("avx2")]] void DiffRowAvx2(const u32* t1, const u32* t0, u32 n, u32* out) {
    const RowKernelState& r = s_RowKernel;
    const __m256i mulA = _mm256_broadcastq_epi64(Lanes4(r.mulA)),
                  addKw = _mm256_broadcastq_epi64(Lanes4(r.addKw));
    u32 k = 0;
    for (; k + 8 <= n; k += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            Diff8<kDiv2>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t1 + k)),
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t0 + k)), mulA,
                                         addKw));
    if (k < n) DiffRowSse2<kDiv2>(t1 + k, t0 + k, n - k, out + k);
}

// kKernelOne on four pixels, 16-bit lanes: t w + a (256 - w) + 128 stays below
// 65536, and d with the lerp, scaled, within -5632..5632.
template <u8 kScale> inline __m128i One4(__m128i t, __m128i mulW, __m128i addK, __m128i d, bool sub) {
    const __m128i zero = _mm_setzero_si128();
    __m128i res[2];
    for (u32 h = 0; h < 2; h++) {
        const __m128i p = h ? _mm_unpackhi_epi8(t, zero) : _mm_unpacklo_epi8(t, zero);
        const __m128i lerp = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(p, mulW), addK), 8);
        __m128i v = sub ? _mm_sub_epi16(d, lerp) : _mm_add_epi16(d, lerp);
        if (kScale == GX_CS_SCALE_2) v = _mm_slli_epi16(v, 1);
        if (kScale == GX_CS_SCALE_4) v = _mm_slli_epi16(v, 2);
        if (kScale == GX_CS_DIVIDE_2) v = _mm_srai_epi16(v, 1);
        res[h] = v;
    }
    // The pack clamps to 0..255, as the stage's clamp and the pixel's do.
    return _mm_and_si128(_mm_packus_epi16(res[0], res[1]), _mm_set1_epi32(0x00FFFFFF));
}

// Four alphas (r w + 128) >> 8 from four rasterised values, in the top bytes.
inline __m128i RasAlpha4(const s16* ras, __m128i w) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ras));
    const __m128i a = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(v, w), _mm_set1_epi16(128)), 8);
    return _mm_slli_epi32(_mm_unpacklo_epi16(a, _mm_setzero_si128()), 24);
}

template <u8 kScale> void OneRowSse2(const u32* t, const s16* ras, u32 n, u32* out) {
    const RowKernelState& r = s_RowKernel;
    const __m128i mulW = Lanes4(r.mulA), addK = Lanes4(r.addKw),
                  d = Lanes4(reinterpret_cast<const u16*>(r.d)), aw = _mm_set1_epi16(s16(r.alphaW));
    u32 k = 0;
    for (; k + 4 <= n; k += 4) {
        __m128i v =
            One4<kScale>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + k)), mulW, addK, d, r.sub);
        if (ras) v = _mm_or_si128(v, RasAlpha4(ras + k, aw));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
    }
    if (k == n) return;
    alignas(16) u32 a[4] = {};
    alignas(16) s16 ra[4] = {};
    std::memcpy(a, t + k, 4 * (n - k));
    __m128i v = One4<kScale>(_mm_load_si128(reinterpret_cast<const __m128i*>(a)), mulW, addK, d, r.sub);
    if (ras) {
        std::memcpy(ra, ras + k, 2 * (n - k));
        v = _mm_or_si128(v, RasAlpha4(ra, aw));
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(a), v);
    std::memcpy(out + k, a, 4 * (n - k));
}

// One4 on eight pixels.
template <u8 kScale>
[[gnu::target("avx2")]] inline __m256i One8(__m256i t, __m256i mulW, __m256i addK, __m256i d, bool sub) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i res[2];
    for (u32 h = 0; h < 2; h++) {
        const __m256i p = h ? _mm256_unpackhi_epi8(t, zero) : _mm256_unpacklo_epi8(t, zero);
        const __m256i lerp = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(p, mulW), addK), 8);
        __m256i v = sub ? _mm256_sub_epi16(d, lerp) : _mm256_add_epi16(d, lerp);
        if (kScale == GX_CS_SCALE_2) v = _mm256_slli_epi16(v, 1);
        if (kScale == GX_CS_SCALE_4) v = _mm256_slli_epi16(v, 2);
        if (kScale == GX_CS_DIVIDE_2) v = _mm256_srai_epi16(v, 1);
        res[h] = v;
    }
    return _mm256_and_si256(_mm256_packus_epi16(res[0], res[1]), _mm256_set1_epi32(0x00FFFFFF));
}

// OneRowSse2 eight pixels at a time; the last few through it.
template <u8 kScale> [[gnu::target("avx2")]] void OneRowAvx2(const u32* t, const s16* ras, u32 n, u32* out) {
    const RowKernelState& r = s_RowKernel;
    const __m256i mulW = _mm256_broadcastq_epi64(Lanes4(r.mulA)),
                  addK = _mm256_broadcastq_epi64(Lanes4(r.addKw)),
                  d = _mm256_broadcastq_epi64(Lanes4(reinterpret_cast<const u16*>(r.d)));
    const __m256i aw = _mm256_set1_epi32(r.alphaW), c128 = _mm256_set1_epi32(128);
    u32 k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256i v =
            One8<kScale>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + k)), mulW, addK, d, r.sub);
        if (ras) {
            // (r w + 128) >> 8 in the top byte: r and w at most 256, so 32-bit lanes hold it.
            const __m256i rv =
                _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ras + k)));
            const __m256i a = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(rv, aw), c128), 8);
            v = _mm256_or_si256(v, _mm256_slli_epi32(a, 24));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), v);
    }
    if (k < n) OneRowSse2<kScale>(t + k, ras ? ras + k : nullptr, n - k, out + k);
}

void TwoMapBuild(const FastShadeState& f);

void BuildFast(FastShadeState& f) {
    const GXHostState& s = g_State;
    f.valid = true;
    f.usable = false;
    s_RowKernel.on = false;
    s_CacheDraw++;
    f.stages = std::clamp<u32>(s.numTevStages, 1, GX_MAX_TEVSTAGE);
    f.fog = s.fogType != GX_FOG_NONE;
    f.chanUsed[0] = f.chanUsed[1] = false;
    for (u32 r = 0; r < 4; r++) {
        const GXColorS10& c = s.tevReg[r];
        f.init[4 * r] = c.r, f.init[4 * r + 1] = c.g, f.init[4 * r + 2] = c.b, f.init[4 * r + 3] = c.a;
    }
    for (u32 i = kTex; i < kSlots; i++)
        f.init[i] = 0;
    f.init[kOne] = 255, f.init[kHalf] = 128;
    // Register components that hold 0..255 here; every other slot does.
    bool inRange[kTex];
    for (u32 i = 0; i < kTex; i++)
        inRange[i] = f.init[i] >= 0 && f.init[i] <= 255;
    for (u32 k = 0; k < f.stages; k++) {
        const GXHostTevStage& t = s.tev[k];
        FastStage& fs = f.st[k];
        if (StageIsIndirect(t)) return;
        fs.textured = t.texMap < GX_MAX_TEXMAP && t.texCoord < GX_MAX_TEXCOORD;
        fs.texels = fs.padded = fs.rows = nullptr;
        fs.wide = false;
        if (fs.textured) {
            const GXTexObj& o = s.texMaps[t.texMap];
            TexelTile tile;
            bool hasTexels = o.image && o.width != 0 && o.height != 0 && TexelTileOf(o.format, &tile);
            if (hasTexels) {
                // Without one filter both ways the level of detail matters;
                // the largest maps stay undecoded.
                if (!((o.minFilter == GX_NEAR || o.minFilter == GX_LINEAR) && o.minFilter == o.magFilter))
                    return;
                if (u32(o.width) * o.height > kMaxDecodedTexels) return;
                DecodedTex* d = Decoded(o);
                if (!d) return;
                fs.texels = d->texels.data();
                fs.gray = d->gray;
                fs.w = o.width, fs.h = o.height, fs.wrapS = o.wrapS, fs.wrapT = o.wrapT;
                fs.linear = o.minFilter == GX_LINEAR;
                // Mirroring can swap a footprint's two texels: not padded.
                const bool padS = fs.wrapS == GX_REPEAT || fs.wrapS == GX_CLAMP;
                const bool padT = fs.wrapT == GX_REPEAT || fs.wrapT == GX_CLAMP;
                fs.padded = fs.linear && padS && padT ? PaddedTexels(*d, fs.wrapS, fs.wrapT) : nullptr;
                if (fs.padded && d->rowsOnly && !d->uniform) fs.rows = RowTable(*d, fs.wrapS, fs.wrapT);
                const bool pow2 = (fs.w & (fs.w - 1)) == 0 && (fs.h & (fs.h - 1)) == 0;
                fs.path = d->uniform                                               ? 4
                          : !fs.linear                                             ? 0
                          : !fs.padded                                             ? 1
                          : fs.wrapS == GX_REPEAT && fs.wrapT == GX_REPEAT && pow2 ? 3
                                                                                   : 2;
                // Sample8's wraps: repeat over a power of two, and clamp.
                auto wide = [](u8 mode, s32 size) {
                    return mode == GX_CLAMP || (mode == GX_REPEAT && (size & (size - 1)) == 0);
                };
                fs.wide = FastShadeWide() && fs.padded && (fs.path == 2 || fs.path == 3) &&
                          wide(fs.wrapS, fs.w) && wide(fs.wrapT, fs.h) && fs.w <= 16384 && fs.h <= 16384;
            }
            fs.coord = t.texCoord;
            const u8* sw = s.swapTable[t.texSwap & 3];
            fs.swapTex = false;
            for (u32 i = 0; i < 4; i++)
                fs.texSwap[i] = sw[i] & 3, fs.swapTex |= fs.texSwap[i] != i;
            if (fs.texels && fs.path == 4) {
                fs.uniformTexel = 0;
                for (u32 i = 0; i < 4; i++)
                    fs.uniformTexel |= Ch(fs.texels[0], fs.texSwap[i]) << (8 * i);
            }
        }
        fs.chan = u8(StageChannel(t.channel));
        const u8* rs = s.swapTable[t.rasSwap & 3];
        fs.swapRas = false;
        for (u32 i = 0; i < 4; i++)
            fs.rasSwap[i] = rs[i] & 3, fs.swapRas |= fs.rasSwap[i] != i;
        fs.usesRas = false;
        for (u32 a = 0; a < 4; a++) {
            fs.cin[a] = ColorSlot(t.colorIn[a], k, &fs.cstep[a]);
            fs.ain[a] = AlphaSlot(t.alphaIn[a], k);
            fs.usesRas |= (fs.cin[a] >= kRas && fs.cin[a] < kRas + 4) || fs.ain[a] == kRas + 3;
        }
        if (fs.usesRas && fs.chan < 2) f.chanUsed[fs.chan] = true;
        bool useKc = false, useKa = false;
        for (u32 i = 0; i < 4; i++)
            useKc |= t.colorIn[i] == GX_CC_KONST, useKa |= t.alphaIn[i] == GX_CA_KONST;
        s32 kc[4] = {0, 0, 0, 0}, ka[4] = {0, 0, 0, 0};
        if (useKc) Konst(t.kcolorSel, false, kc);
        if (useKa) Konst(t.kalphaSel, true, ka);
        f.init[kKonst + 4 * k] = kc[0], f.init[kKonst + 4 * k + 1] = kc[1],
                            f.init[kKonst + 4 * k + 2] = kc[2];
        f.init[kKonst + 4 * k + 3] = ka[3];
        fs.colorOp = t.colorOp, fs.colorBias = t.colorBias, fs.colorScale = t.colorScale;
        fs.alphaOp = t.alphaOp, fs.alphaBias = t.alphaBias, fs.alphaScale = t.alphaScale;
        fs.colorClamp = t.colorClamp != 0, fs.alphaClamp = t.alphaClamp != 0;
        fs.colorOut = t.colorOut & 3, fs.alphaOut = t.alphaOut & 3;
        fs.plain[0] = fs.colorOp == GX_TEV_ADD && fs.colorBias == GX_TB_ZERO &&
                      fs.colorScale == GX_CS_SCALE_1 && fs.colorClamp;
        fs.plain[1] = fs.alphaOp == GX_TEV_ADD && fs.alphaBias == GX_TB_ZERO &&
                      fs.alphaScale == GX_CS_SCALE_1 && fs.alphaClamp;
        for (u32 i = 0; i < 4; i++) {
            fs.clampIn[i] = 0;
            for (u32 a = 0; a < 4; a++) {
                fs.in[i][a] = i == 3 ? fs.ain[a] : u16(fs.cin[a] + i * fs.cstep[a]);
                if (a < 3 && fs.in[i][a] < kTex && !inRange[fs.in[i][a]]) fs.clampIn[i] |= u8(1u << a);
            }
        }
        fs.product = 0;
        for (u32 i = 0; i < 4; i++)
            if (fs.plain[i == 3] && fs.in[i][0] == kZero && fs.in[i][3] == kZero) fs.product |= u8(1u << i);
        for (u32 i = 0; i < 3; i++)
            inRange[4 * fs.colorOut + i] = fs.colorClamp;
        inRange[4 * fs.alphaOut + 3] = fs.alphaClamp;
    }
    // A register component needs its set value back before a chunk when a
    // stage writes it and a stage reads it before the first write.
    bool written[kTex] = {}, readFirst[kTex] = {};
    for (u32 k = 0; k < f.stages; k++) {
        const FastStage& fs = f.st[k];
        for (u32 i = 0; i < 4; i++)
            for (u32 a = 0; a < 4; a++)
                if (fs.in[i][a] < kTex && !written[fs.in[i][a]]) readFirst[fs.in[i][a]] = true;
        for (u32 i = 0; i < 3; i++)
            written[4 * fs.colorOut + i] = true;
        written[4 * fs.alphaOut + 3] = true;
    }
    f.numReset = 0;
    for (u32 i = 0; i < kTex; i++)
        if (written[i] && readFirst[i]) f.reset[f.numReset++] = u8(i);
    // Alpha nothing reads is not computed: the pixel's alpha matters to an
    // alpha compare, to blend factors of source alpha and to a format that
    // stores alpha; a stage's, to later stages reading its register.
    const bool alphaTest =
        !(s.alphaOp == GX_AOP_AND && s.alphaComp[0] == GX_ALWAYS && s.alphaComp[1] == GX_ALWAYS);
    auto factorPlain = [](u8 f) { return f != GX_BL_SRCALPHA && f != GX_BL_INVSRCALPHA; };
    const bool blendPlain = s.blendMode == GX_BM_NONE || (s.blendMode == GX_BM_BLEND &&
                                                          factorPlain(s.blendSrc) && factorPlain(s.blendDst));
    const bool finalAlpha = alphaTest || !blendPlain || s.pixelFmt == GX_PF_RGBA6_Z24;
    bool regLive[4] = {false, false, false, false};
    f.rasNeed[0] = f.rasNeed[1] = 0;
    for (u32 k = f.stages; k-- > 0;) {
        FastStage& fs = f.st[k];
        fs.alphaLive = (k + 1 == f.stages && finalAlpha) || regLive[fs.alphaOut];
        regLive[fs.alphaOut] = false;
        fs.texNeed = 0;
        for (u32 i = 0; i < 4; i++) {
            if (i == 3 && !fs.alphaLive) continue;
            for (u32 a = 0; a < 4; a++) {
                if (fs.in[i][a] < kTex && fs.in[i][a] % 4 == 3) regLive[fs.in[i][a] / 4] = true;
                if (fs.in[i][a] >= kTex && fs.in[i][a] < kTex + 4)
                    fs.texNeed |= u8(1u << (fs.textured ? fs.texSwap[fs.in[i][a] - kTex] : 0));
                if (fs.in[i][a] >= kRas && fs.in[i][a] < kRas + 4 && fs.chan < 2)
                    f.rasNeed[fs.chan] |= u8(1u << fs.rasSwap[fs.in[i][a] - kRas]);
            }
        }
    }
    f.usable = true;
    for (u32 i = 0; i < kSlots; i++)
        s_LaneInit[i] = s_Lanes[i] = _mm_set1_epi16(s16(f.init[i]));
    MatchRowKernel(f);
    TwoMapBuild(f);
}

// Wrap() on four lanes: repeat over a power of two and clamp in registers,
// the other cases lane by lane.
inline __m128i Wrap4(__m128i x, s32 size, u8 mode) {
    if (mode == GX_REPEAT && (size & (size - 1)) == 0) return _mm_and_si128(x, _mm_set1_epi32(size - 1));
    if (mode != GX_REPEAT && mode != GX_MIRROR) {
        __m128i lo = _mm_setzero_si128(), hi = _mm_set1_epi32(size - 1);
        x = _mm_and_si128(x, _mm_cmpgt_epi32(x, lo)); // max(x, 0)
        __m128i over = _mm_cmpgt_epi32(x, hi);
        return _mm_or_si128(_mm_andnot_si128(over, x), _mm_and_si128(over, hi));
    }
    alignas(16) s32 l[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(l), x);
    for (s32& e : l)
        e = Wrap(e, size, mode);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(l));
}

// Eight gathered texels (two vectors of four, packed RGBA) as their four
// channels, 16-bit lanes in pixel order: a byte transpose.
inline void Channels8(__m128i lo, __m128i hi, __m128i out[4]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i t0 = _mm_unpacklo_epi8(lo, hi), t1 = _mm_unpackhi_epi8(lo, hi);
    const __m128i u0 = _mm_unpacklo_epi8(t0, t1), u1 = _mm_unpackhi_epi8(t0, t1);
    const __m128i v0 = _mm_unpacklo_epi8(u0, u1), v1 = _mm_unpackhi_epi8(u0, u1);
    out[0] = _mm_unpacklo_epi8(v0, zero), out[1] = _mm_unpackhi_epi8(v0, zero);
    out[2] = _mm_unpacklo_epi8(v1, zero), out[3] = _mm_unpackhi_epi8(v1, zero);
}

// A padded copy's column (row) for four lanes: the wrapped coordinate + 1
// for repeat, the coordinate held to -1 .. size - 1, + 1, for clamp.
inline __m128i PadIndex4(__m128i x, s32 size, u8 mode) {
    const __m128i one = _mm_set1_epi32(1);
    if (mode == GX_REPEAT) return _mm_add_epi32(Wrap4(x, size, mode), one);
    const __m128i hi = _mm_set1_epi32(size);
    x = _mm_add_epi32(x, one);
    x = _mm_and_si128(x, _mm_cmpgt_epi32(x, _mm_setzero_si128())); // max(x, 0)
    const __m128i over = _mm_cmpgt_epi32(x, hi);
    return _mm_or_si128(_mm_andnot_si128(over, x), _mm_and_si128(over, hi));
}

// Two neighbouring texels of four pixels (at offsets o[0..3]) as two vectors:
// the left ones and the right ones.
inline void Pairs4(const u32* tx, const s32* o, __m128i* left, __m128i* right) {
    auto pair2 = [&](s32 a, s32 b) {
        __m128d v = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(tx + a)));
        return _mm_castpd_ps(_mm_loadh_pd(v, reinterpret_cast<const double*>(tx + b)));
    };
    const __m128 p01 = pair2(o[0], o[1]), p23 = pair2(o[2], o[3]);
    *left = _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)));
    *right = _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
}

// The bilinear sums of SampleLevel() on eight lanes of one channel: the four
// weights' products split as (256 - fy) (c00 (256 - fx) + c10 fx) + fy (c01
// (256 - fx) + c11 fx), the inner sums exact in 16 bits, the outer in 32.
inline __m128i Bilinear8(__m128i c00, __m128i c10, __m128i c01, __m128i c11, __m128i FX, __m128i FY) {
    const __m128i c256 = _mm_set1_epi16(256), round = _mm_set1_epi32(32768);
    const __m128i GX = _mm_sub_epi16(c256, FX), GY = _mm_sub_epi16(c256, FY);
    __m128i r0 = _mm_add_epi16(_mm_mullo_epi16(c00, GX), _mm_mullo_epi16(c10, FX));
    __m128i r1 = _mm_add_epi16(_mm_mullo_epi16(c01, GX), _mm_mullo_epi16(c11, FX));
    __m128i l0 = _mm_mullo_epi16(r0, GY), h0 = _mm_mulhi_epu16(r0, GY);
    __m128i l1 = _mm_mullo_epi16(r1, FY), h1 = _mm_mulhi_epu16(r1, FY);
    __m128i sumLo = _mm_add_epi32(_mm_unpacklo_epi16(l0, h0), _mm_unpacklo_epi16(l1, h1));
    __m128i sumHi = _mm_add_epi32(_mm_unpackhi_epi16(l0, h0), _mm_unpackhi_epi16(l1, h1));
    sumLo = _mm_srli_epi32(_mm_add_epi32(sumLo, round), 16);
    sumHi = _mm_srli_epi32(_mm_add_epi32(sumHi, round), 16);
    return _mm_packs_epi32(sumLo, sumHi);
}

// SampleLevel() on a decoded level 0 for the chunk's eight lanes, each
// channel (swapped) as 16-bit lanes.
template <int kPath> void SampleChunk(const FastStage& fs, const f32* s, const f32* t, __m128i out[4]) {
    constexpr bool kLinear = kPath > 0, kPadded = kPath >= 2;
    const __m128 W = _mm_set1_ps(f32(fs.w)), H = _mm_set1_ps(f32(fs.h));
    const __m128 half = _mm_set1_ps(0.5f), k256 = _mm_set1_ps(256.0f);
    const u32* tx = fs.texels;
    alignas(16) u32 g[4][8]; // texels 00, 10, 01, 11
    __m128i q[4][2];         // the same from the padded copy
    __m128i fx[2], fy[2];
    __m128i offs[2]; // the padded copy's footprint corners
    auto load = [&](u32 k, u32 h) { return _mm_load_si128(reinterpret_cast<const __m128i*>(&g[k][4 * h])); };
    __m128i ch[4][4]; // texel set, channel
    if (!kLinear) {
        // Nearest: the texels' row offsets; pixels walking one row of
        // texels, one texel each (copies drawn texel for pixel), take
        // them in two loads.
        __m128i o[2];
        for (u32 h = 0; h < 2; h++) {
            const __m128 u = Tame4(_mm_mul_ps(_mm_loadu_ps(s + 4 * h), W));
            const __m128 v = Tame4(_mm_mul_ps(_mm_loadu_ps(t + 4 * h), H));
            const __m128i x = Wrap4(FloorInt4(u), fs.w, fs.wrapS), y = Wrap4(FloorInt4(v), fs.h, fs.wrapT);
            // Rows and columns below 2^15: one 16-bit multiply per lane.
            if (fs.w <= 32767 && fs.h <= 32767) {
                o[h] = _mm_add_epi32(_mm_madd_epi16(y, _mm_set1_epi32(fs.w)), x);
            } else {
                alignas(16) s32 xs[4], ys[4], os[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(xs), x);
                _mm_store_si128(reinterpret_cast<__m128i*>(ys), y);
                for (u32 j = 0; j < 4; j++)
                    os[j] = ys[j] * fs.w + xs[j];
                o[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(os));
            }
        }
        const s32 o0 = _mm_cvtsi128_si32(o[0]);
        const __m128i step = _mm_set_epi32(3, 2, 1, 0), base = _mm_set1_epi32(o0);
        const __m128i run =
            _mm_and_si128(_mm_cmpeq_epi32(o[0], _mm_add_epi32(base, step)),
                          _mm_cmpeq_epi32(o[1], _mm_add_epi32(base, _mm_add_epi32(step, _mm_set1_epi32(4)))));
        if (_mm_movemask_epi8(run) == 0xFFFF) {
            Channels8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tx + o0)),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(tx + o0 + 4)), ch[0]);
        } else {
            alignas(16) s32 os[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(os), o[0]);
            _mm_store_si128(reinterpret_cast<__m128i*>(os + 4), o[1]);
            for (u32 j = 0; j < 8; j++)
                g[0][j] = tx[os[j]];
            Channels8(load(0, 0), load(0, 1), ch[0]);
        }
        for (u32 i = 0; i < 4; i++)
            out[i] = ch[0][fs.texSwap[i]];
        return;
    }
    for (u32 h = 0; h < 2; h++) {
        __m128 u = Tame4(_mm_mul_ps(_mm_loadu_ps(s + 4 * h), W));
        __m128 v = Tame4(_mm_mul_ps(_mm_loadu_ps(t + 4 * h), H));
        alignas(16) s32 xa[4], xb[4], ya[4], yb[4];
        __m128i U = FloorInt4(_mm_mul_ps(_mm_sub_ps(u, half), k256));
        __m128i V = FloorInt4(_mm_mul_ps(_mm_sub_ps(v, half), k256));
        const __m128i m255 = _mm_set1_epi32(255), one = _mm_set1_epi32(1);
        fx[h] = _mm_and_si128(U, m255), fy[h] = _mm_and_si128(V, m255);
        __m128i x0 = _mm_srai_epi32(U, 8), y0 = _mm_srai_epi32(V, 8);
        if (kPadded) {
            // Rows below 2^15 texels: one 16-bit multiply per lane.
            const s32 stride = fs.w + 2;
            __m128i px, py;
            if (kPath == 3) {
                px = _mm_add_epi32(_mm_and_si128(x0, _mm_set1_epi32(fs.w - 1)), one);
                py = _mm_add_epi32(_mm_and_si128(y0, _mm_set1_epi32(fs.h - 1)), one);
            } else {
                px = PadIndex4(x0, fs.w, fs.wrapS), py = PadIndex4(y0, fs.h, fs.wrapT);
            }
            offs[h] = _mm_add_epi32(_mm_madd_epi16(py, _mm_set1_epi32(stride)), px);
            continue;
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(xa), Wrap4(x0, fs.w, fs.wrapS));
        _mm_store_si128(reinterpret_cast<__m128i*>(xb), Wrap4(_mm_add_epi32(x0, one), fs.w, fs.wrapS));
        _mm_store_si128(reinterpret_cast<__m128i*>(ya), Wrap4(y0, fs.h, fs.wrapT));
        _mm_store_si128(reinterpret_cast<__m128i*>(yb), Wrap4(_mm_add_epi32(y0, one), fs.h, fs.wrapT));
        for (u32 j = 0; j < 4; j++) {
            const u32* ra = tx + ya[j] * fs.w;
            const u32* rb = tx + yb[j] * fs.w;
            g[0][4 * h + j] = ra[xa[j]], g[1][4 * h + j] = ra[xb[j]];
            g[2][4 * h + j] = rb[xa[j]], g[3][4 * h + j] = rb[xb[j]];
        }
    }
    // Every lane on a texel's centre (texel for pixel): the weights give
    // texel 00 exactly, so the other three are not fetched; neighbouring
    // pixels on neighbouring texels take them in one load.
    const bool centred = kPadded && _mm_movemask_epi8(_mm_cmpeq_epi32(
                                        _mm_or_si128(_mm_or_si128(fx[0], fx[1]), _mm_or_si128(fy[0], fy[1])),
                                        _mm_setzero_si128())) == 0xFFFF;
    if (kPadded) {
        const s32 stride = fs.w + 2;
        for (u32 h = 0; h < 2; h++) {
            alignas(16) s32 o[4], o2[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(o), offs[h]);
            if (centred) {
                if (o[1] == o[0] + 1 && o[2] == o[0] + 2 && o[3] == o[0] + 3)
                    q[0][h] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fs.padded + o[0]));
                else
                    q[0][h] = _mm_set_epi32(s32(fs.padded[o[3]]), s32(fs.padded[o[2]]), s32(fs.padded[o[1]]),
                                            s32(fs.padded[o[0]]));
                continue;
            }
            _mm_store_si128(reinterpret_cast<__m128i*>(o2), _mm_add_epi32(offs[h], _mm_set1_epi32(stride)));
            Pairs4(fs.padded, o, &q[0][h], &q[1][h]);
            Pairs4(fs.padded, o2, &q[2][h], &q[3][h]);
        }
    }
    const __m128i FX = _mm_packs_epi32(fx[0], fx[1]), FY = _mm_packs_epi32(fy[0], fy[1]);
    if (fs.gray) { // one channel filtered stands for all four, whatever the swap
        const __m128i m255 = _mm_set1_epi32(255);
        if (centred) {
            const __m128i v = _mm_packs_epi32(_mm_and_si128(q[0][0], m255), _mm_and_si128(q[0][1], m255));
            for (u32 i = 0; i < 4; i++)
                out[i] = v;
            return;
        }
        __m128i c[4];
        for (u32 k = 0; k < 4; k++)
            c[k] = _mm_packs_epi32(_mm_and_si128(kPadded ? q[k][0] : load(k, 0), m255),
                                   _mm_and_si128(kPadded ? q[k][1] : load(k, 1), m255));
        const __m128i v = Bilinear8(c[0], c[1], c[2], c[3], FX, FY);
        for (u32 i = 0; i < 4; i++)
            out[i] = v;
        return;
    }
    __m128i res[4];
    if (centred || _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(FX, FY), _mm_setzero_si128())) == 0xFFFF) {
        // Every lane on a texel's centre (texel for pixel): the weights
        // give that texel exactly.
        Channels8(kPadded ? q[0][0] : load(0, 0), kPadded ? q[0][1] : load(0, 1), res);
    } else {
        for (u32 k = 0; k < 4; k++)
            Channels8(kPadded ? q[k][0] : load(k, 0), kPadded ? q[k][1] : load(k, 1), ch[k]);
        for (u32 c = 0; c < 4; c++) // channels no input reads stay 0
            res[c] = fs.texNeed & (1u << c) ? Bilinear8(ch[0][c], ch[1][c], ch[2][c], ch[3][c], FX, FY)
                                            : _mm_setzero_si128();
    }
    if (!fs.swapTex) {
        for (u32 i = 0; i < 4; i++)
            out[i] = res[i];
        return;
    }
    for (u32 i = 0; i < 4; i++)
        out[i] = res[fs.texSwap[i]];
}

// A draw whose one stage multiplies an unswapped map by values that stay
// the same across it (flat rasterised colours, constants): each channel is
// the texel's times a weight, or a constant.
struct FastBlitState {
    const FastStage* fs = nullptr;
    __m128i mul, konst; // per channel, two pixels of 16-bit lanes
};
FastBlitState s_Blit;

// The two-map kernel: a draw that modulates a bilinear map by the
// rasterised colour, then blends the result toward a constant colour by a
// second bilinear map (alpha passed on), over power-of-two repeating maps
// and no fog, takes it whole instead of the per-slot combiner; the same
// integer steps, so the same bytes. Resolved once per draw.
struct TwoMapKernel {
    bool ready = false;
    const FastStage* st[2];
    __m128i konst[3];
    bool alphaLive;
    u16 fadeW; // kFade's constant weight on the rasterised alpha (255 as 256)
    u64 build; // the resolve it belongs to
    void (*run)(FastChunk&) = nullptr;
    // The one-map kernel's rows (OneMapRowAvx2), or null.
    void (*row)(const RowPlanes&, s64, s64, s64, u32*) = nullptr;
};
TwoMapKernel s_TwoMap;
u32 s_TwoMapLevel = 3, s_TwoMapDraws = 0;

// The stages a padded repeating map over powers of two can feed, one pixel
// per lane (16-bit rows, so offsets stay exact in one multiply).
bool TwoMapStageOk(const FastStage& fs) {
    return fs.textured && fs.texels && fs.padded && fs.path == 3 && (fs.gray || !fs.swapTex) &&
           fs.w <= 16384 && fs.h <= 16384;
}

// Tame4(), FloorInt4() and the halves, eight lanes wide.
#define GX_AVX2 __attribute__((target("avx2"), always_inline)) inline
GX_AVX2 __m256 Tame8(__m256 v) {
    const __m256 lim = _mm256_set1_ps(1048576.0f);
    v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_sub_ps(_mm256_setzero_ps(), lim)), lim);
}
GX_AVX2 __m256i FloorInt8(__m256 v) { // exact below 2^31, as FloorInt4
    return _mm256_cvttps_epi32(_mm256_round_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}
GX_AVX2 __m128i Lo8(__m256i x) {
    return _mm256_castsi256_si128(x);
}
GX_AVX2 __m128i Hi8(__m256i x) {
    return _mm256_extracti128_si256(x, 1);
}
#undef GX_AVX2

// Bilinear sample of a padded repeating map at eight pixels, channels as
// SampleChunk<3> gives them. AVX2: the coordinates and offsets eight wide,
// the four footprint texels gathered.
__attribute__((target("avx2"))) void TwoMapSampleAvx2(const FastStage& fs, const f32* s, const f32* t,
                                                      __m128i out[4]) {
    const __m256 W = _mm256_set1_ps(f32(fs.w)), H = _mm256_set1_ps(f32(fs.h));
    const __m256 half = _mm256_set1_ps(0.5f), k256 = _mm256_set1_ps(256.0f);
    const __m256 u = Tame8(_mm256_mul_ps(_mm256_loadu_ps(s), W));
    const __m256 v = Tame8(_mm256_mul_ps(_mm256_loadu_ps(t), H));
    const __m256i U = FloorInt8(_mm256_mul_ps(_mm256_sub_ps(u, half), k256));
    const __m256i V = FloorInt8(_mm256_mul_ps(_mm256_sub_ps(v, half), k256));
    const __m256i m255 = _mm256_set1_epi32(255), one = _mm256_set1_epi32(1);
    const __m256i fx = _mm256_and_si256(U, m255), fy = _mm256_and_si256(V, m255);
    const __m256i px =
        _mm256_add_epi32(_mm256_and_si256(_mm256_srai_epi32(U, 8), _mm256_set1_epi32(fs.w - 1)), one);
    const __m256i py =
        _mm256_add_epi32(_mm256_and_si256(_mm256_srai_epi32(V, 8), _mm256_set1_epi32(fs.h - 1)), one);
    const s32 stride = fs.w + 2;
    const __m256i offs = _mm256_add_epi32(_mm256_mullo_epi32(py, _mm256_set1_epi32(stride)), px);
    const int* base = reinterpret_cast<const int*>(fs.padded);
    const __m128i FX = _mm_packs_epi32(_mm256_castsi256_si128(fx), _mm256_extracti128_si256(fx, 1));
    const __m128i FY = _mm_packs_epi32(_mm256_castsi256_si128(fy), _mm256_extracti128_si256(fy, 1));
    const bool centred = _mm256_testz_si256(_mm256_or_si256(fx, fy), _mm256_or_si256(fx, fy));
    __m256i g[4];
    g[0] = _mm256_i32gather_epi32(base, offs, 4);
    if (!centred) {
        g[1] = _mm256_i32gather_epi32(base + 1, offs, 4);
        g[2] = _mm256_i32gather_epi32(base + stride, offs, 4);
        g[3] = _mm256_i32gather_epi32(base + stride + 1, offs, 4);
    }
    if (fs.gray) {
        const __m128i c8 = _mm_set1_epi32(255);
#define GX_CH0(x) _mm_packs_epi32(_mm_and_si128(Lo8(x), c8), _mm_and_si128(Hi8(x), c8))
        const __m128i r = centred ? GX_CH0(g[0])
                                  : Bilinear8(GX_CH0(g[0]), GX_CH0(g[1]), GX_CH0(g[2]), GX_CH0(g[3]), FX, FY);
#undef GX_CH0
        for (u32 i = 0; i < 4; i++)
            out[i] = r;
        return;
    }
    if (centred) {
        Channels8(Lo8(g[0]), Hi8(g[0]), out);
        return;
    }
    __m128i ch[4][4];
    for (u32 k = 0; k < 4; k++)
        Channels8(Lo8(g[k]), Hi8(g[k]), ch[k]);
    for (u32 c = 0; c < 4; c++)
        out[c] = Bilinear8(ch[0][c], ch[1][c], ch[2][c], ch[3][c], FX, FY);
}

// The combiner steps the kernel's state reduces to, after its two samples.
inline void TwoMapCombine(FastChunk& c, const __m128i t0[4], const __m128i t1[4]) {
    const TwoMapKernel& k = s_TwoMap;
    const FastStage& s0 = *k.st[0];
    const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), c256 = _mm_set1_epi16(256),
                  c128 = _mm_set1_epi16(128);
    auto weight = [&](__m128i C) { return _mm_sub_epi16(C, _mm_cmpeq_epi16(C, c255)); }; // 255 counts as 256
    auto clamp8 = [&](__m128i x) { return _mm_min_epi16(_mm_max_epi16(x, zero), c255); };
    __m128i last[4];
    __m128i p[4];
    for (u32 i = 0; i < 4; i++) {
        if (i == 3 && !k.alphaLive) break;
        const __m128i R = _mm_load_si128(reinterpret_cast<const __m128i*>(c.ras[s0.chan][i]));
        p[i] = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(t0[i], weight(R)), c128), 8);
    }
    for (u32 i = 0; i < 3; i++) {
        const __m128i W = weight(t1[i]);
        const __m128i sum =
            _mm_add_epi16(_mm_mullo_epi16(p[i], _mm_sub_epi16(c256, W)), _mm_mullo_epi16(k.konst[i], W));
        last[i] = clamp8(_mm_srli_epi16(_mm_add_epi16(sum, c128), 8));
    }
    last[3] = k.alphaLive ? clamp8(p[3]) : zero;
    const __m128i rg = _mm_or_si128(last[0], _mm_slli_epi16(last[1], 8));
    const __m128i ba = _mm_or_si128(last[2], _mm_slli_epi16(last[3], 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.out), _mm_unpacklo_epi16(rg, ba));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.out + 4), _mm_unpackhi_epi16(rg, ba));
}

void TwoMapRunSse2(FastChunk& c) {
    const FastStage &a = *s_TwoMap.st[0], &b = *s_TwoMap.st[1];
    __m128i t0[4], t1[4];
    SampleChunk<3>(a, c.s[a.coord], c.t[a.coord], t0);
    SampleChunk<3>(b, c.s[b.coord], c.t[b.coord], t1);
    TwoMapCombine(c, t0, t1);
}

__attribute__((target("avx2"))) void TwoMapRunAvx2(FastChunk& c) {
    const FastStage &a = *s_TwoMap.st[0], &b = *s_TwoMap.st[1];
    __m128i t0[4], t1[4];
    TwoMapSampleAvx2(a, c.s[a.coord], c.t[a.coord], t0);
    TwoMapSampleAvx2(b, c.s[b.coord], c.t[b.coord], t1);
    TwoMapCombine(c, t0, t1);
}

// The one-map kernel (the sky and the large surfaces): one stage, a
// bilinear map over a padded copy (or a map of one texel value) times the
// rasterised colour, component by component; alpha too when it is read,
// else 0. kForm kDoubled: the stage scales by 2, clamped (the products
// doubled, held at 255); kFade: the texel's colour as it is and the
// rasterised alpha times a constant (the radial blur's fade).
enum : int { kProduct = 0, kDoubled = 1, kFade = 2 };
// The texels' channels t (16-bit lanes) times the rasterised colour, packed.
template <int kForm> inline void OneMapModulate(FastChunk& c, const __m128i t[4]) {
    const TwoMapKernel& k = s_TwoMap;
    const FastStage& a = *k.st[0];
    const __m128i c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
    __m128i p[4];
    for (u32 i = 0; i < 4; i++) {
        if (i == 3 && !k.alphaLive) {
            p[3] = _mm_setzero_si128();
            break;
        }
        const __m128i R = _mm_load_si128(reinterpret_cast<const __m128i*>(c.ras[a.chan][i]));
        if (kForm == kFade) {
            p[i] = i < 3 ? t[i]
                         : _mm_srli_epi16(
                               _mm_add_epi16(_mm_mullo_epi16(R, _mm_set1_epi16(s16(k.fadeW))), c128), 8);
            continue;
        }
        const __m128i W = _mm_sub_epi16(R, _mm_cmpeq_epi16(R, c255)); // 255 counts as 256
        p[i] = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(t[i], W), c128), 8);
        if (kForm == kDoubled) p[i] = _mm_min_epi16(_mm_slli_epi16(p[i], 1), c255);
    }
    const __m128i rg = _mm_or_si128(p[0], _mm_slli_epi16(p[1], 8));
    const __m128i ba = _mm_or_si128(p[2], _mm_slli_epi16(p[3], 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.out), _mm_unpacklo_epi16(rg, ba));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.out + 4), _mm_unpackhi_epi16(rg, ba));
}

template <int kPath, int kForm> void OneMapRun(FastChunk& c) {
    const TwoMapKernel& k = s_TwoMap;
    const FastStage& a = *k.st[0];
    __m128i t[4];
    if constexpr (kPath == 4) // a map of one texel value
        for (u32 i = 0; i < 4; i++)
            t[i] = _mm_set1_epi16(s16(Ch(a.uniformTexel, i)));
    else
        SampleChunk<kPath>(a, c.s[a.coord], c.t[a.coord], t);
    OneMapModulate<kForm>(c, t);
}

#define GX_AVX2 __attribute__((target("avx2"), always_inline)) inline

// PadIndex4() eight wide, for repeat over a power of two and clamp.
GX_AVX2 __m256i PadIndex8(__m256i x, s32 size, u8 mode) {
    const __m256i one = _mm256_set1_epi32(1);
    if (mode == GX_REPEAT) return _mm256_add_epi32(_mm256_and_si256(x, _mm256_set1_epi32(size - 1)), one);
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(x, one), _mm256_setzero_si256()),
                            _mm256_set1_epi32(size));
}

// Bilinear8()'s sums on eight lanes of 32 bits: each lane's texels of one
// channel as pairs p0 = c00 | c10 << 16 and p1 = c01 | c11 << 16, its
// weights as wx = (256 - fx) | fx << 16, gy = 256 - fy and fy; the pair
// products (madd) are Bilinear8's exact inner sums.
GX_AVX2 __m256i Bilinear8Pairs(__m256i wx, __m256i gy, __m256i fy, __m256i p0, __m256i p1) {
    const __m256i r0 = _mm256_madd_epi16(wx, p0), r1 = _mm256_madd_epi16(wx, p1);
    const __m256i sum = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(r0, gy), _mm256_mullo_epi32(r1, fy)), _mm256_set1_epi32(32768));
    return _mm256_srli_epi32(sum, 16);
}

// Two texels a lane (RGBA) as their channels' pairs a | b << 16.
GX_AVX2 void Pairs8(__m256i a, __m256i b, __m256i out[4]) {
    const __m256i m = _mm256_set1_epi32(0x00FF00FF);
    const __m256i a02 = _mm256_and_si256(a, m), b02 = _mm256_and_si256(b, m);
    const __m256i a13 = _mm256_and_si256(_mm256_srli_epi32(a, 8), m);
    const __m256i b13 = _mm256_and_si256(_mm256_srli_epi32(b, 8), m);
    out[0] = _mm256_blend_epi16(a02, _mm256_slli_epi32(b02, 16), 0xAA);
    out[1] = _mm256_blend_epi16(a13, _mm256_slli_epi32(b13, 16), 0xAA);
    out[2] = _mm256_blend_epi16(_mm256_srli_epi32(a02, 16), b02, 0xAA);
    out[3] = _mm256_blend_epi16(_mm256_srli_epi32(a13, 16), b13, 0xAA);
}

// SampleChunk<kPath>() (2 or 3, over the padded copy) at eight pixels, each
// channel (swapped) as 32-bit lanes. Lanes below n on one footprint (a map
// magnified many times over, as the sky's) take its four texels once for
// every lane; otherwise each lane's are gathered. kPlain: the channels not
// swapped and not gray, so each is filtered from its own texel pairs, and
// alpha only when it is read.
template <int kPath, bool kPlain = false>
GX_AVX2 void Sample8(const FastStage& a, __m256 s, __m256 t, u32 n, __m256i out[4], bool alpha = true) {
    const __m256 half = _mm256_set1_ps(0.5f), k256 = _mm256_set1_ps(256.0f);
    const __m256 u = Tame8(_mm256_mul_ps(s, _mm256_set1_ps(f32(a.w))));
    const __m256 v = Tame8(_mm256_mul_ps(t, _mm256_set1_ps(f32(a.h))));
    const __m256i U = FloorInt8(_mm256_mul_ps(_mm256_sub_ps(u, half), k256));
    const __m256i V = FloorInt8(_mm256_mul_ps(_mm256_sub_ps(v, half), k256));
    const __m256i m255 = _mm256_set1_epi32(255);
    const __m256i fx = _mm256_and_si256(U, m255), fy = _mm256_and_si256(V, m255);
    const __m256i x0 = _mm256_srai_epi32(U, 8), y0 = _mm256_srai_epi32(V, 8);
    const s32 stride = a.w + 2;
    // Rows below 2^15 texels: one 16-bit multiply per lane.
    const __m256i offs =
        _mm256_add_epi32(_mm256_madd_epi16(PadIndex8(y0, a.h, a.wrapT), _mm256_set1_epi32(stride)),
                         PadIndex8(x0, a.w, a.wrapS));
    const __m256i wx =
        _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(fx, 16), fx), _mm256_set1_epi32(256));
    const __m256i gy = _mm256_sub_epi32(_mm256_set1_epi32(256), fy);
    const s32 o0 = _mm_cvtsi128_si32(_mm256_castsi256_si128(offs));
    const u32 live = (1u << n) - 1;
    const u32 same =
        u32(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(offs, _mm256_set1_epi32(o0)))));
    __m256i p0[4], p1[4];
    if ((same & live) == live) {
        // The two texel pairs as 16-bit channels, then each channel's pair
        // (a lane of four) for every lane.
        const u32* q = a.padded + o0;
        const __m128i zero = _mm_setzero_si128();
        const __m128i t0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), zero);
        const __m128i t1 =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + stride)), zero);
        alignas(16) s32 pr[2][4];
        _mm_store_si128(reinterpret_cast<__m128i*>(pr[0]), _mm_unpacklo_epi16(t0, _mm_srli_si128(t0, 8)));
        _mm_store_si128(reinterpret_cast<__m128i*>(pr[1]), _mm_unpacklo_epi16(t1, _mm_srli_si128(t1, 8)));
        for (u32 c = 0; c < 4; c++)
            p0[c] = _mm256_set1_epi32(pr[0][c]), p1[c] = _mm256_set1_epi32(pr[1][c]);
    } else {
        const int* base = reinterpret_cast<const int*>(a.padded);
        Pairs8(_mm256_i32gather_epi32(base, offs, 4), _mm256_i32gather_epi32(base + 1, offs, 4), p0);
        Pairs8(_mm256_i32gather_epi32(base + stride, offs, 4),
               _mm256_i32gather_epi32(base + stride + 1, offs, 4), p1);
    }
    if constexpr (kPlain) {
#pragma GCC unroll 3
        for (u32 i = 0; i < 3; i++)
            out[i] = Bilinear8Pairs(wx, gy, fy, p0[i], p1[i]);
        out[3] = alpha ? Bilinear8Pairs(wx, gy, fy, p0[3], p1[3]) : _mm256_setzero_si256();
        return;
    }
    if (a.gray) { // one channel filtered stands for all four, whatever the swap
        out[0] = out[1] = out[2] = out[3] = Bilinear8Pairs(wx, gy, fy, p0[0], p1[0]);
        return;
    }
#pragma GCC unroll 4
    for (u32 i = 0; i < 4; i++)
        out[i] = Bilinear8Pairs(wx, gy, fy, p0[a.texSwap[i]], p1[a.texSwap[i]]);
}

// Sample8() over a map whose rows are each one value, from its row table:
// the row coordinate alone picks the entry, the same bits.
GX_AVX2 void RowSample8(const FastStage& a, __m256 t, __m256i out[4], bool alpha) {
    const __m256 v = Tame8(_mm256_mul_ps(t, _mm256_set1_ps(f32(a.h))));
    const __m256i V =
        FloorInt8(_mm256_mul_ps(_mm256_sub_ps(v, _mm256_set1_ps(0.5f)), _mm256_set1_ps(256.0f)));
    const __m256i m255 = _mm256_set1_epi32(255);
    const __m256i row = PadIndex8(_mm256_srai_epi32(V, 8), a.h, a.wrapT);
    const __m256i at = _mm256_or_si256(_mm256_slli_epi32(row, 8), _mm256_and_si256(V, m255));
    const __m256i e = _mm256_i32gather_epi32(reinterpret_cast<const int*>(a.rows), at, 4);
    for (u32 i = 0; i < 4; i++)
        out[i] = i == 3 && !alpha
                     ? _mm256_setzero_si256()
                     : _mm256_and_si256(_mm256_srl_epi32(e, _mm_cvtsi32_si128(8 * a.texSwap[i])), m255);
}

// OneMapModulate() on eight lanes of 32 bits: the texels' channels t times
// the rasterised colour's (0..255), packed RGBA.
template <int kForm> GX_AVX2 __m256i Modulate8(const __m256i t[4], const __m256i ras[4], bool alphaLive) {
    const __m256i c255 = _mm256_set1_epi32(255), c128 = _mm256_set1_epi32(128);
    __m256i out = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (u32 i = 0; i < 4; i++) {
        if (i == 3 && !alphaLive) break;
        if (kForm == kFade) {
            const __m256i f =
                i < 3 ? t[i]
                      : _mm256_srli_epi32(
                            _mm256_add_epi32(_mm256_mullo_epi16(ras[3], _mm256_set1_epi32(s_TwoMap.fadeW)),
                                             c128),
                            8);
            out = _mm256_or_si256(out, _mm256_slli_epi32(f, 8 * i));
            continue;
        }
        const __m256i w = _mm256_sub_epi32(ras[i], _mm256_cmpeq_epi32(ras[i], c255)); // 255 counts as 256
        // Both factors below 2^16 and their product too: one 16-bit multiply.
        __m256i p = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi16(t[i], w), c128), 8);
        if (kForm == kDoubled) p = _mm256_min_epi32(_mm256_slli_epi32(p, 1), c255);
        out = _mm256_or_si256(out, _mm256_slli_epi32(p, 8 * i));
    }
    return out;
}

// A plane at eight pixels of a row: a0 + adx x + ady y, its row's part
// taken once.
struct Plane8 {
    __m256 a0, dx, dyy;
};
GX_AVX2 Plane8 RowPlane8(const RowPlanes& p, u32 k, __m256 fy) {
    return {_mm256_set1_ps(p.a0[k]), _mm256_set1_ps(p.adx[k]), _mm256_mul_ps(_mm256_set1_ps(p.ady[k]), fy)};
}
GX_AVX2 __m256 At8(const Plane8& q, __m256 fx) {
    return _mm256_add_ps(_mm256_add_ps(q.a0, _mm256_mul_ps(q.dx, fx)), q.dyy);
}
// 1 / v, 0 where v is 0.
GX_AVX2 __m256 Recip8(__m256 v) {
    const __m256 r = _mm256_div_ps(_mm256_set1_ps(1.0f), v);
    return _mm256_and_ps(r, _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_NEQ_UQ));
}

// ToByte() on eight lanes of 32 bits: NaN and below 0 give 0.
GX_AVX2 __m256i ToBytes8(__m256 v) {
    const __m256i c =
        _mm256_cvttps_epi32(_mm256_min_ps(_mm256_set1_ps(255.0f), _mm256_add_ps(v, _mm256_set1_ps(0.5f))));
    return _mm256_max_epi32(c, _mm256_setzero_si256()); // NaN converts to the least integer
}

// The row driver's lane-width trait, eight lanes (AVX2).
struct Lanes8 {
    static constexpr u32 kLanes = 8;
    using F = __m256;
    using I = __m256i;
    using Plane = Plane8;
    GX_AVX2 static F Set(f32 x) { return _mm256_set1_ps(x); }
    GX_AVX2 static I SetI(s32 x) { return _mm256_set1_epi32(x); }
    GX_AVX2 static F Add(F x, F y) { return _mm256_add_ps(x, y); }
    GX_AVX2 static F Mul(F x, F y) { return _mm256_mul_ps(x, y); }
    GX_AVX2 static F Iota(s64 lo) { // lo, lo + 1, ... as floats
        return _mm256_cvtepi32_ps(
            _mm256_add_epi32(_mm256_set1_epi32(s32(lo)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    }
    GX_AVX2 static Plane RowPlane(const RowPlanes& p, u32 k, F fy) { return RowPlane8(p, k, fy); }
    GX_AVX2 static F At(const Plane& q, F fx) { return At8(q, fx); }
    GX_AVX2 static F Recip(F v) { return Recip8(v); }
    GX_AVX2 static I ToBytes(F v) { return ToBytes8(v); }
    template <int kPath, bool kPlain>
    GX_AVX2 static void Sample(const FastStage& a, F s, F t, u32 n, I out[4], bool alpha) {
        Sample8<kPath, kPlain>(a, s, t, n, out, alpha);
    }
    GX_AVX2 static void RowSample(const FastStage& a, F t, I out[4], bool alpha) {
        RowSample8(a, t, out, alpha);
    }
    template <int kForm> GX_AVX2 static void Store(u32* out, const I t[4], const I ras[4], bool alphaLive) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Modulate8<kForm>(t, ras, alphaLive));
    }
};

#undef GX_AVX2

// The one-map kernel's row driver eight pixels at a time (AVX2).
#define GX_ROW_TARGET "avx2"
#define GX_ROW_LANES Lanes8
#define GX_ROW_NAME OneMapRowAvx2
#include "gxonemaprow.inc"

// The row kernel sixteen pixels wide (AVX-512): Sample8(), Modulate8()
// and the planes lane for lane, so the same bits, in half the steps and
// with room for every plane in a register. The masked forms with every
// lane set: g++ 12 warns on the unmasked ones' undefined sources.
constexpr __mmask16 kAll16 = 0xFFFF;
#define GX_AVX512 __attribute__((target("avx512f,avx512bw"), always_inline)) inline
GX_AVX512 __m512 Tame16(__m512 v) {
    const __m512 lim = _mm512_set1_ps(1048576.0f);
    v = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(v, v, _CMP_ORD_Q), v);
    return _mm512_maskz_min_ps(kAll16,
                               _mm512_maskz_max_ps(kAll16, v, _mm512_sub_ps(_mm512_setzero_ps(), lim)), lim);
}
GX_AVX512 __m512i FloorInt16(__m512 v) {
    return _mm512_maskz_cvttps_epi32(
        kAll16, _mm512_maskz_roundscale_ps(kAll16, v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}
GX_AVX512 __m512i PadIndex16(__m512i x, s32 size, u8 mode) {
    const __m512i one = _mm512_set1_epi32(1);
    if (mode == GX_REPEAT) return _mm512_add_epi32(_mm512_and_si512(x, _mm512_set1_epi32(size - 1)), one);
    return _mm512_maskz_min_epi32(
        kAll16, _mm512_maskz_max_epi32(kAll16, _mm512_add_epi32(x, one), _mm512_setzero_si512()),
        _mm512_set1_epi32(size));
}
GX_AVX512 __m512i Bilinear16Pairs(__m512i wx, __m512i gy, __m512i fy, __m512i p0, __m512i p1) {
    const __m512i r0 = _mm512_madd_epi16(wx, p0), r1 = _mm512_madd_epi16(wx, p1);
    const __m512i sum = _mm512_add_epi32(
        _mm512_add_epi32(_mm512_mullo_epi32(r0, gy), _mm512_mullo_epi32(r1, fy)), _mm512_set1_epi32(32768));
    return _mm512_maskz_srli_epi32(kAll16, sum, 16);
}
GX_AVX512 void Pairs16(__m512i a, __m512i b, __m512i out[4]) {
    const __m512i m = _mm512_set1_epi32(0x00FF00FF);
    const __mmask32 odd = 0xAAAAAAAAu;
    const __m512i a02 = _mm512_and_si512(a, m), b02 = _mm512_and_si512(b, m);
    const __m512i a13 = _mm512_and_si512(_mm512_maskz_srli_epi32(kAll16, a, 8), m);
    const __m512i b13 = _mm512_and_si512(_mm512_maskz_srli_epi32(kAll16, b, 8), m);
    out[0] = _mm512_mask_blend_epi16(odd, a02, _mm512_maskz_slli_epi32(kAll16, b02, 16));
    out[1] = _mm512_mask_blend_epi16(odd, a13, _mm512_maskz_slli_epi32(kAll16, b13, 16));
    out[2] = _mm512_mask_blend_epi16(odd, _mm512_maskz_srli_epi32(kAll16, a02, 16), b02);
    out[3] = _mm512_mask_blend_epi16(odd, _mm512_maskz_srli_epi32(kAll16, a13, 16), b13);
}
// Lane k of v.
GX_AVX512 s32 Lane16(__m512i v, u32 k) {
    return _mm_cvtsi128_si32(_mm512_maskz_extracti32x4_epi32(
        0xF, _mm512_maskz_permutexvar_epi32(kAll16, _mm512_set1_epi32(s32(k)), v), 0));
}
template <int kPath, bool kPlain>
GX_AVX512 void Sample16(const FastStage& a, __m512 s, __m512 t, u32 n, __m512i out[4], bool alpha) {
    const __m512 half = _mm512_set1_ps(0.5f), k256 = _mm512_set1_ps(256.0f);
    const __m512 u = Tame16(_mm512_mul_ps(s, _mm512_set1_ps(f32(a.w))));
    const __m512 v = Tame16(_mm512_mul_ps(t, _mm512_set1_ps(f32(a.h))));
    const __m512i U = FloorInt16(_mm512_mul_ps(_mm512_sub_ps(u, half), k256));
    const __m512i V = FloorInt16(_mm512_mul_ps(_mm512_sub_ps(v, half), k256));
    const __m512i m255 = _mm512_set1_epi32(255);
    const __m512i fx = _mm512_and_si512(U, m255), fy = _mm512_and_si512(V, m255);
    const __m512i x0 = _mm512_maskz_srai_epi32(kAll16, U, 8), y0 = _mm512_maskz_srai_epi32(kAll16, V, 8);
    const s32 stride = a.w + 2;
    const __m512i offs =
        _mm512_add_epi32(_mm512_madd_epi16(PadIndex16(y0, a.h, a.wrapT), _mm512_set1_epi32(stride)),
                         PadIndex16(x0, a.w, a.wrapS));
    const __m512i wx = _mm512_add_epi32(_mm512_sub_epi32(_mm512_maskz_slli_epi32(kAll16, fx, 16), fx),
                                        _mm512_set1_epi32(256));
    const __m512i gy = _mm512_sub_epi32(_mm512_set1_epi32(256), fy);
    // Lanes on one footprint, or on two (the first lane's and the last's: a
    // map magnified, as the sky's, past eight pixels a texel), take their
    // texels once for every lane; otherwise each lane's are gathered.
    const u32 live = n >= 16 ? 0xFFFFu : (1u << n) - 1;
    const s32 o0 = Lane16(offs, 0), o1 = Lane16(offs, n - 1);
    const __mmask16 on0 = _mm512_cmpeq_epi32_mask(offs, _mm512_set1_epi32(o0));
    const __mmask16 on1 = _mm512_cmpeq_epi32_mask(offs, _mm512_set1_epi32(o1));
    __m512i p0[4], p1[4];
    if (((on0 | on1) & live) == live) {
        // Each footprint's two texel pairs as 16-bit channels, then each
        // channel's pair (a lane of four).
        alignas(16) s32 pr[2][2][4];
        for (u32 f = 0; f < 2; f++) {
            const u32* q = a.padded + (f ? o1 : o0);
            const __m128i zero = _mm_setzero_si128();
            const __m128i t0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), zero);
            const __m128i t1 =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + stride)), zero);
            _mm_store_si128(reinterpret_cast<__m128i*>(pr[f][0]),
                            _mm_unpacklo_epi16(t0, _mm_srli_si128(t0, 8)));
            _mm_store_si128(reinterpret_cast<__m128i*>(pr[f][1]),
                            _mm_unpacklo_epi16(t1, _mm_srli_si128(t1, 8)));
        }
        const __mmask16 second = on1 & ~on0;
        for (u32 c = 0; c < 4; c++) {
            p0[c] = _mm512_mask_blend_epi32(second, _mm512_set1_epi32(pr[0][0][c]),
                                            _mm512_set1_epi32(pr[1][0][c]));
            p1[c] = _mm512_mask_blend_epi32(second, _mm512_set1_epi32(pr[0][1][c]),
                                            _mm512_set1_epi32(pr[1][1][c]));
        }
    } else {
        // Each lane's two neighbours of a row in one 64-bit element: half
        // the elements gathered, then parted into the left and right texels.
        const u32* base = a.padded;
        const __m256i oLo = _mm512_maskz_extracti64x4_epi64(0xF, offs, 0),
                      oHi = _mm512_maskz_extracti64x4_epi64(0xF, offs, 1);
        const __m512i zero16 = _mm512_setzero_si512();
        const __m512i left = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        const __m512i right = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
        for (u32 r = 0; r < 2; r++) {
            const u32* row = base + (r ? stride : 0);
            const __m512i lo = _mm512_mask_i32gather_epi64(zero16, 0xFF, oLo, row, 4);
            const __m512i hi = _mm512_mask_i32gather_epi64(zero16, 0xFF, oHi, row, 4);
            Pairs16(_mm512_permutex2var_epi32(lo, left, hi), _mm512_permutex2var_epi32(lo, right, hi),
                    r ? p1 : p0);
        }
    }
    if constexpr (kPlain) {
#pragma GCC unroll 3
        for (u32 i = 0; i < 3; i++)
            out[i] = Bilinear16Pairs(wx, gy, fy, p0[i], p1[i]);
        out[3] = alpha ? Bilinear16Pairs(wx, gy, fy, p0[3], p1[3]) : _mm512_setzero_si512();
        return;
    }
    if (a.gray) {
        out[0] = out[1] = out[2] = out[3] = Bilinear16Pairs(wx, gy, fy, p0[0], p1[0]);
        return;
    }
#pragma GCC unroll 4
    for (u32 i = 0; i < 4; i++)
        out[i] = Bilinear16Pairs(wx, gy, fy, p0[a.texSwap[i]], p1[a.texSwap[i]]);
}
GX_AVX512 void RowSample16(const FastStage& a, __m512 t, __m512i out[4], bool alpha) {
    const __m512 v = Tame16(_mm512_mul_ps(t, _mm512_set1_ps(f32(a.h))));
    const __m512i V =
        FloorInt16(_mm512_mul_ps(_mm512_sub_ps(v, _mm512_set1_ps(0.5f)), _mm512_set1_ps(256.0f)));
    const __m512i m255 = _mm512_set1_epi32(255);
    const __m512i row = PadIndex16(_mm512_maskz_srai_epi32(kAll16, V, 8), a.h, a.wrapT);
    const __m512i at = _mm512_or_si512(_mm512_maskz_slli_epi32(kAll16, row, 8), _mm512_and_si512(V, m255));
    const __m512i e = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), kAll16, at, a.rows, 4);
    for (u32 i = 0; i < 4; i++)
        out[i] = i == 3 && !alpha
                     ? _mm512_setzero_si512()
                     : _mm512_and_si512(
                           _mm512_maskz_srl_epi32(kAll16, e, _mm_cvtsi32_si128(8 * a.texSwap[i])), m255);
}
template <int kForm> GX_AVX512 __m512i Modulate16(const __m512i t[4], const __m512i ras[4], bool alphaLive) {
    const __m512i c255 = _mm512_set1_epi32(255), c128 = _mm512_set1_epi32(128), one = _mm512_set1_epi32(1);
    __m512i out = _mm512_setzero_si512();
#pragma GCC unroll 4
    for (u32 i = 0; i < 4; i++) {
        if (i == 3 && !alphaLive) break;
        if (kForm == kFade) {
            const __m512i f =
                i < 3 ? t[i]
                      : _mm512_maskz_srli_epi32(
                            kAll16,
                            _mm512_add_epi32(_mm512_mullo_epi16(ras[3], _mm512_set1_epi32(s_TwoMap.fadeW)),
                                             c128),
                            8);
            out = _mm512_or_si512(out, _mm512_maskz_slli_epi32(kAll16, f, 8 * i));
            continue;
        }
        const __m512i w = _mm512_mask_add_epi32(ras[i], _mm512_cmpeq_epi32_mask(ras[i], c255), ras[i], one);
        __m512i p = _mm512_maskz_srli_epi32(kAll16, _mm512_add_epi32(_mm512_mullo_epi16(t[i], w), c128), 8);
        if (kForm == kDoubled)
            p = _mm512_maskz_min_epi32(kAll16, _mm512_maskz_slli_epi32(kAll16, p, 1), c255);
        out = _mm512_or_si512(out, _mm512_maskz_slli_epi32(kAll16, p, 8 * i));
    }
    return out;
}
struct Plane16 {
    __m512 a0, dx, dyy;
};
GX_AVX512 Plane16 RowPlane16(const RowPlanes& p, u32 k, __m512 fy) {
    return {_mm512_set1_ps(p.a0[k]), _mm512_set1_ps(p.adx[k]), _mm512_mul_ps(_mm512_set1_ps(p.ady[k]), fy)};
}
GX_AVX512 __m512 At16(const Plane16& q, __m512 fx) {
    return _mm512_add_ps(_mm512_add_ps(q.a0, _mm512_mul_ps(q.dx, fx)), q.dyy);
}
GX_AVX512 __m512 Recip16(__m512 v) {
    const __m512 r = _mm512_div_ps(_mm512_set1_ps(1.0f), v);
    return _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_NEQ_UQ), r);
}
GX_AVX512 __m512i ToBytes16(__m512 v) {
    const __m512i c = _mm512_maskz_cvttps_epi32(
        kAll16, _mm512_maskz_min_ps(kAll16, _mm512_set1_ps(255.0f), _mm512_add_ps(v, _mm512_set1_ps(0.5f))));
    return _mm512_maskz_max_epi32(kAll16, c, _mm512_setzero_si512());
}

// The row driver's lane-width trait, sixteen lanes (AVX-512).
struct Lanes16 {
    static constexpr u32 kLanes = 16;
    using F = __m512;
    using I = __m512i;
    using Plane = Plane16;
    GX_AVX512 static F Set(f32 x) { return _mm512_set1_ps(x); }
    GX_AVX512 static I SetI(s32 x) { return _mm512_set1_epi32(x); }
    GX_AVX512 static F Add(F x, F y) { return _mm512_add_ps(x, y); }
    GX_AVX512 static F Mul(F x, F y) { return _mm512_mul_ps(x, y); }
    GX_AVX512 static F Iota(s64 lo) {
        return _mm512_maskz_cvtepi32_ps(
            kAll16,
            _mm512_add_epi32(_mm512_set1_epi32(s32(lo)),
                             _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
    }
    GX_AVX512 static Plane RowPlane(const RowPlanes& p, u32 k, F fy) { return RowPlane16(p, k, fy); }
    GX_AVX512 static F At(const Plane& q, F fx) { return At16(q, fx); }
    GX_AVX512 static F Recip(F v) { return Recip16(v); }
    GX_AVX512 static I ToBytes(F v) { return ToBytes16(v); }
    template <int kPath, bool kPlain>
    GX_AVX512 static void Sample(const FastStage& a, F s, F t, u32 n, I out[4], bool alpha) {
        Sample16<kPath, kPlain>(a, s, t, n, out, alpha);
    }
    GX_AVX512 static void RowSample(const FastStage& a, F t, I out[4], bool alpha) {
        RowSample16(a, t, out, alpha);
    }
    template <int kForm> GX_AVX512 static void Store(u32* out, const I t[4], const I ras[4], bool alphaLive) {
        _mm512_storeu_si512(out, Modulate16<kForm>(t, ras, alphaLive));
    }
};
#undef GX_AVX512

// The same driver sixteen pixels at a time (AVX-512).
#define GX_ROW_TARGET "avx512f,avx512bw"
#define GX_ROW_LANES Lanes16
#define GX_ROW_NAME OneMapRowAvx512
#include "gxonemaprow.inc"

// The one-map kernel over a padded copy, eight lanes of 32 bits (AVX2).
template <int kPath, int kForm> __attribute__((target("avx2"))) void OneMapRunAvx2(FastChunk& c) {
    const TwoMapKernel& k = s_TwoMap;
    const FastStage& a = *k.st[0];
    __m256i t[4], ras[4];
    Sample8<kPath>(a, _mm256_loadu_ps(c.s[a.coord]), _mm256_loadu_ps(c.t[a.coord]), c.n, t);
#pragma GCC unroll 4
    for (u32 i = 0; i < 4; i++)
        ras[i] = _mm256_cvtepi16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(c.ras[a.chan][i])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(c.out), Modulate8<kForm>(t, ras, k.alphaLive));
}

// SampleChunk<kPath>() (2 or 3) of a stage whose `wide` is set, eight lanes
// at once: the same channels, lanes at n and beyond aside.
template <int kPath>
__attribute__((target("avx2"))) void SampleChunkAvx2(const FastStage& fs, const f32* s, const f32* t, u32 n,
                                                     __m128i out[4]) {
    __m256i w[4];
    Sample8<kPath>(fs, _mm256_loadu_ps(s), _mm256_loadu_ps(t), n, w);
#pragma GCC unroll 4
    for (u32 i = 0; i < 4; i++)
        out[i] = _mm_packs_epi32(_mm256_castsi256_si128(w[i]), _mm256_extracti128_si256(w[i], 1));
}

// A stage's texels for a chunk's eight lanes (its map's texels set), as
// the general shader takes them: each channel (swapped) as 16-bit lanes.
inline void SampleStage(const FastStage& fs, const FastChunk& c, __m128i out[4]) {
    const f32 *cs = c.s[fs.coord], *ct = c.t[fs.coord];
    switch (fs.path) {
    case 0:
        return SampleChunk<0>(fs, cs, ct, out);
    case 1:
        return SampleChunk<1>(fs, cs, ct, out);
    case 2:
        return fs.wide ? SampleChunkAvx2<2>(fs, cs, ct, c.n, out) : SampleChunk<2>(fs, cs, ct, out);
    case 4:
        for (u32 i = 0; i < 4; i++)
            out[i] = _mm_set1_epi16(s16(Ch(fs.uniformTexel, i)));
        return;
    default:
        return fs.wide ? SampleChunkAvx2<3>(fs, cs, ct, c.n, out) : SampleChunk<3>(fs, cs, ct, out);
    }
}

// Two stages sample the same texels (one map, coordinate and sampler) and
// the channels b reads cover a's (the sampler may skip the others): b's
// samples serve both.
bool SameSamples(const FastStage& a, const FastStage& b) {
    return a.texels == b.texels && a.coord == b.coord && a.path == b.path && a.wide == b.wide && a.w == b.w &&
           a.h == b.h && a.wrapS == b.wrapS && a.wrapT == b.wrapT && a.padded == b.padded &&
           a.gray == b.gray && (a.path != 4 || a.uniformTexel == b.uniformTexel) &&
           std::equal(a.texSwap, a.texSwap + 4, b.texSwap) && (a.texNeed & ~b.texNeed) == 0;
}

// The lit-texture kernels: combiner set-ups of the lit models (the cars'
// bodies and their parts), resolved once per draw into straight-line steps
// on the chunk's lanes instead of the per-slot combiner; the same integer
// steps, so the same bytes. Each stage is plain (add, no bias, scale 1,
// clamped) and reads no register before a stage writes it.
// LitTwoRun: stage 0 the map times channel 1's colour, stage 1 that plus the
// map times channel 0's colour; alpha the map's (when read).
// LitFourRun: stage 0 channel 1's colour, alpha a constant faded by its
// alpha; stage 1 adds channel 0's colour and squares that alpha; stage 2
// takes the colour times the map, plus the squared alpha, alpha the map's;
// stage 3 adds half channel 0's alpha and half a second map, or all of
// channel 0's alpha without one.
struct LitKernel {
    const FastStage* st[2]; // the stages that sample (two stages: 0, 1; four: 2, 3)
    bool shared;            // two stages: stage 0 takes stage 1's texels
    bool envMap;            // four stages: stage 3 samples
    s16 konstA;             // four stages: stage 0's constant alpha
};
LitKernel s_Lit;

inline __m128i Weight16(__m128i C) { // 255 counts as 256
    return _mm_sub_epi16(C, _mm_cmpeq_epi16(C, _mm_set1_epi16(255)));
}
inline __m128i Clamp16(__m128i x) {
    return _mm_min_epi16(_mm_max_epi16(x, _mm_setzero_si128()), _mm_set1_epi16(255));
}
// (b w + 128) >> 8: a lerp from 0.
inline __m128i Times16(__m128i B, __m128i W) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(B, W), _mm_set1_epi16(128)), 8);
}
inline void StoreChunk(FastChunk& c, const __m128i last[4]) {
    const __m128i rg = _mm_or_si128(last[0], _mm_slli_epi16(last[1], 8));
    const __m128i ba = _mm_or_si128(last[2], _mm_slli_epi16(last[3], 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.out), _mm_unpacklo_epi16(rg, ba));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.out + 4), _mm_unpackhi_epi16(rg, ba));
}
inline __m128i Ras16(const FastChunk& c, u32 ch, u32 i) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(c.ras[ch][i]));
}

template <bool kAlpha> void LitTwoRun(FastChunk& c) {
    const LitKernel& k = s_Lit;
    __m128i t0[4], t1[4];
    SampleStage(*k.st[1], c, t1);
    if (k.shared)
        for (u32 i = 0; i < 4; i++)
            t0[i] = t1[i];
    else
        SampleStage(*k.st[0], c, t0);
    __m128i last[4];
    for (u32 i = 0; i < 3; i++) {
        const __m128i prev = Times16(t0[i], Weight16(Ras16(c, 1, i)));
        last[i] = Clamp16(_mm_add_epi16(prev, Times16(t1[i], Weight16(Ras16(c, 0, i)))));
    }
    last[3] = kAlpha ? t1[3] : _mm_setzero_si128();
    StoreChunk(c, last);
}

template <bool kAlpha> void LitFourRun(FastChunk& c) {
    const LitKernel& k = s_Lit;
    const __m128i c256 = _mm_set1_epi16(256), c128 = _mm_set1_epi16(128);
    // Stages 0 and 1: the channels' colours added, the faded constant squared.
    const __m128i w0 = Weight16(Ras16(c, 1, 3));
    const __m128i a0 = Clamp16(_mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(_mm_set1_epi16(k.konstA), _mm_sub_epi16(c256, w0)), c128), 8));
    const __m128i a1 = Times16(a0, Weight16(a0));
    __m128i t2[4];
    SampleStage(*k.st[0], c, t2);
    __m128i t3[4];
    if (k.envMap) SampleStage(*k.st[1], c, t3);
    const __m128i r0a = Ras16(c, 0, 3);
    __m128i last[4];
    for (u32 i = 0; i < 3; i++) {
        // (p 256 + 128) >> 8 is p: the lerp of stage 1 from its register alone.
        const __m128i p1 = Clamp16(_mm_add_epi16(Ras16(c, 0, i), Clamp16(Ras16(c, 1, i))));
        const __m128i p2 = Clamp16(_mm_add_epi16(a1, Times16(p1, Weight16(t2[i]))));
        const __m128i add3 = k.envMap
                                 ? _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r0a, c128),
                                                                              _mm_mullo_epi16(t3[i], c128)),
                                                                c128),
                                                  8)
                                 : r0a;
        last[i] = Clamp16(_mm_add_epi16(p2, add3));
    }
    last[3] = kAlpha ? t2[3] : _mm_setzero_si128();
    StoreChunk(c, last);
}

// Whether the state just resolved is a lit-texture kernel's: every slot,
// operation and map the kernel assumes, checked here once.
bool LitBuild(const FastShadeState& f) {
    for (u32 k = 0; k < f.stages; k++) {
        const FastStage& fs = f.st[k];
        if (!fs.plain[0] || !fs.plain[1] || fs.swapRas || fs.colorOut != 0 || fs.alphaOut != 0 ||
            fs.clampIn[0] | fs.clampIn[1] | fs.clampIn[2] | fs.clampIn[3])
            return false;
        if (fs.textured && fs.texels && fs.swapTex) return false;
    }
    // The inputs (a, b, c, d) of component i of stage k.
    auto is = [&](u32 k, u32 i, u16 a, u16 b, u16 c, u16 d) {
        const u16* in = f.st[k].in[i];
        return in[0] == a && in[1] == b && in[2] == c && in[3] == d;
    };
    auto sampled = [&](u32 k) { return f.st[k].textured && f.st[k].texels; };
    LitKernel& l = s_Lit;
    TwoMapKernel& k = s_TwoMap;
    if (f.stages == 2) {
        const FastStage &s0 = f.st[0], &s1 = f.st[1];
        if (!sampled(0) || !sampled(1) || s0.chan != 1 || s1.chan != 0 || s0.alphaLive) return false;
        for (u32 i = 0; i < 3; i++)
            if (!is(0, i, kZero, kTex + i, kRas + i, kZero) ||
                !is(1, i, kZero, kTex + i, kRas + i, kRegs + i))
                return false;
        if (s1.alphaLive && !is(1, 3, kZero, kZero, kZero, kTex + 3)) return false;
        l.st[0] = &s0, l.st[1] = &s1;
        l.shared = SameSamples(s0, s1);
        k.alphaLive = s1.alphaLive;
        k.run = k.alphaLive ? LitTwoRun<true> : LitTwoRun<false>;
        return true;
    }
    if (f.stages != 4) return false;
    const FastStage &s0 = f.st[0], &s1 = f.st[1], &s2 = f.st[2], &s3 = f.st[3];
    if (sampled(0) || sampled(1) || !sampled(2) || s0.chan != 1 || s1.chan != 0 || s3.chan != 0) return false;
    if (!s0.alphaLive || !s1.alphaLive || s2.alphaLive != s3.alphaLive) return false;
    const u16 konstA = u16(kKonst + 3); // stage 0's constant alpha
    if (f.init[konstA] < 0 || f.init[konstA] > 255) return false;
    l.envMap = sampled(3);
    for (u32 i = 0; i < 3; i++)
        if (!is(0, i, kZero, kZero, kZero, kRas + i) || !is(1, i, kRegs + i, kZero, kZero, kRas + i) ||
            !is(2, i, kZero, kRegs + i, kTex + i, kRegs + 3) ||
            !(l.envMap ? is(3, i, kRas + 3, kTex + i, kHalf, kRegs + i)
                       : is(3, i, kRas + 3, kZero, kZero, kRegs + i)))
            return false;
    if (!is(0, 3, konstA, kZero, kRas + 3, kZero) || !is(1, 3, kZero, kRegs + 3, kRegs + 3, kZero))
        return false;
    if (s3.alphaLive &&
        (!is(2, 3, kZero, kZero, kZero, kTex + 3) || !is(3, 3, kZero, kZero, kZero, kRegs + 3)))
        return false;
    l.st[0] = &s2, l.st[1] = &s3;
    l.konstA = s16(f.init[konstA]);
    k.alphaLive = s3.alphaLive;
    k.run = k.alphaLive ? LitFourRun<true> : LitFourRun<false>;
    return true;
}

// The one-map kernel's chunks and rows for the state just resolved.
template <int kForm> void OneMapPick(const FastStage& s0, TwoMapKernel& k) {
    k.run = s0.path == 4 ? OneMapRun<4, kForm> : s0.path == 3 ? OneMapRun<3, kForm> : OneMapRun<2, kForm>;
    k.row = nullptr;
    if (!FastShadeWide()) return;
    // Eight wide: maps of one texel value, and padded copies over repeat on
    // powers of two and clamp (the stage's `wide`).
    // Sixteen wide where the processor has AVX-512 and the level allows it.
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    const bool w16 = avx512 && s_TwoMapLevel >= 3;
    if (s0.path == 4) {
        k.row = w16 ? OneMapRowAvx512<4, false, kForm> : OneMapRowAvx2<4, false, kForm>;
    } else if (s0.wide) {
        k.run = s0.path == 3 ? OneMapRunAvx2<3, kForm> : OneMapRunAvx2<2, kForm>;
        const bool plain = !s0.swapTex && !s0.gray;
        if (s0.rows)
            k.row = w16 ? OneMapRowAvx512<5, false, kForm> : OneMapRowAvx2<5, false, kForm>;
        else if (w16)
            k.row = s0.path == 3
                        ? (plain ? OneMapRowAvx512<3, true, kForm> : OneMapRowAvx512<3, false, kForm>)
                        : (plain ? OneMapRowAvx512<2, true, kForm> : OneMapRowAvx512<2, false, kForm>);
        else
            k.row = s0.path == 3 ? (plain ? OneMapRowAvx2<3, true, kForm> : OneMapRowAvx2<3, false, kForm>)
                                 : (plain ? OneMapRowAvx2<2, true, kForm> : OneMapRowAvx2<2, false, kForm>);
    }
}

// Whether the state just resolved is the one-map kernel's.
bool OneMapBuild(const FastShadeState& f) {
    TwoMapKernel& k = s_TwoMap;
    const FastStage& s0 = f.st[0];
    const bool padded = s0.padded && (s0.path == 2 || s0.path == 3);
    if (!s0.textured || !s0.texels || !(padded || s0.path == 4) || s0.chan >= 2 || s0.swapRas) return false;
    k.alphaLive = s0.alphaLive;
    // The fade: each colour component the texel's (d, the lerp of zeros
    // added), alpha the rasterised alpha lerped from 0 by a constant.
    bool fade = s0.colorOp == GX_TEV_ADD && s0.colorBias == GX_TB_ZERO && s0.colorScale == GX_CS_SCALE_1;
    for (u32 i = 0; i < 3 && fade; i++) {
        const u16* in = s0.in[i];
        fade = in[0] == kZero && in[1] == kZero && in[2] == kZero && in[3] == kTex + i && !s0.clampIn[i];
    }
    if (fade && k.alphaLive) {
        const u16* in = s0.in[3];
        fade = s0.alphaOp == GX_TEV_ADD && s0.alphaBias == GX_TB_ZERO && s0.alphaScale == GX_CS_SCALE_1 &&
               in[0] == kZero && in[1] == kRas + 3 && in[2] >= kOne && in[3] == kZero && !s0.clampIn[3] &&
               f.init[in[2]] >= 0 && f.init[in[2]] <= 255;
        if (fade) k.fadeW = u16(f.init[in[2]] == 255 ? 256 : f.init[in[2]]);
    }
    if (fade) {
        k.st[0] = &s0;
        OneMapPick<kFade>(s0, k);
        return true;
    }
    // Each component the map times the colour: added to 0, no bias, scaled
    // by 1 (the plain product) or 2 throughout, clamped.
    const bool twice = s0.colorScale == GX_CS_SCALE_2;
    for (u32 i = 0; i < (k.alphaLive ? 4u : 3u); i++) {
        const bool alpha = i == 3;
        const u8 op = alpha ? s0.alphaOp : s0.colorOp, bias = alpha ? s0.alphaBias : s0.colorBias;
        const u8 scale = alpha ? s0.alphaScale : s0.colorScale;
        const bool clamp = alpha ? s0.alphaClamp : s0.colorClamp;
        const u16* in = s0.in[i];
        if (op != GX_TEV_ADD || bias != GX_TB_ZERO || !clamp ||
            scale != (twice ? GX_CS_SCALE_2 : GX_CS_SCALE_1) || in[0] != kZero || in[1] != kTex + i ||
            in[2] != kRas + i || in[3] != kZero || s0.clampIn[i])
            return false;
    }
    k.st[0] = &s0;
    if (twice)
        OneMapPick<kDoubled>(s0, k);
    else
        OneMapPick<kProduct>(s0, k);
    return true;
}

// Whether the state just resolved is a kernel's: every input, operation
// and map property the kernel assumes, checked here once.
void TwoMapBuild(const FastShadeState& f) {
    TwoMapKernel& k = s_TwoMap;
    k.ready = false;
    k.row = nullptr;
    if (s_TwoMapLevel == 0 || !f.usable || f.fog || f.numReset != 0) return;
    if ((f.stages == 1 && OneMapBuild(f)) || LitBuild(f)) {
        k.build = s_CacheDraw;
        k.ready = true;
        s_TwoMapDraws++;
        return;
    }
    if (f.stages != 2) return;
    const FastStage &s0 = f.st[0], &s1 = f.st[1];
    if (!TwoMapStageOk(s0) || !TwoMapStageOk(s1) || s0.chan >= 2 || s0.swapRas) return;
    // Stage 0: the map times the rasterised colour, component by component.
    for (u32 i = 0; i < 4; i++)
        if (!(s0.product & (1u << i)) || s0.in[i][1] != kTex + i || s0.in[i][2] != kRas + i || s0.clampIn[i])
            return;
    if (s0.colorOut != s0.alphaOut) return;
    const u32 prev = kRegs + 4 * s0.colorOut;
    // Stage 1: its colour from stage 0's toward a constant by the map; its
    // alpha stage 0's.
    for (u32 i = 0; i < 3; i++) {
        const u16* in = s1.in[i];
        if (!s1.plain[0] || (s1.product & (1u << i)) || s1.clampIn[i] || in[0] != prev + i || in[1] < kOne ||
            in[2] != kTex + i || in[3] != kZero)
            return;
        k.konst[i] = _mm_set1_epi16(s16(f.init[in[1]]));
    }
    k.alphaLive = s1.alphaLive;
    if (k.alphaLive) {
        const u16* in = s1.in[3];
        if (!s1.plain[1] || s1.clampIn[3] || in[0] != kZero || in[1] != kZero || in[2] != kZero ||
            in[3] != prev + 3)
            return;
        if (!s0.alphaLive) return;
    }
    k.st[0] = &s0, k.st[1] = &s1;
    static const bool avx2 = __builtin_cpu_supports("avx2");
    k.run = s_TwoMapLevel >= 2 && avx2 ? TwoMapRunAvx2 : TwoMapRunSse2;
    k.build = s_CacheDraw;
    k.ready = true;
    s_TwoMapDraws++;
}

} // namespace

namespace gxhost {

bool FastBlitReady(const FastChunk& c) {
    const FastShadeState& f = s_Fast;
    s_Blit.fs = nullptr;
    if (!f.valid || !f.usable || f.fog || f.stages != 1) return false;
    const FastStage& fs = f.st[0];
    if (!fs.textured || !fs.texels || fs.swapTex || (fs.path != 0 && fs.path != 2 && fs.path != 3))
        return false;
    // A slot's value for every pixel of the draw, or false for the texture.
    auto flat = [&](u16 slot, bool clamp, s32* v) {
        if (slot >= kTex && slot < kTex + 4) return false;
        if (slot >= kRas && slot < kRas + 4)
            *v = fs.chan < 2 ? c.ras[fs.chan][fs.rasSwap[slot - kRas]][0] : 0;
        else
            *v = f.init[slot];
        if (clamp) *v = Clamp8(*v);
        return true;
    };
    s16 mul[4], konst[4];
    for (u32 i = 0; i < 4; i++) {
        const u16* in = fs.in[i];
        s32 C, B;
        if (!(fs.product & (1u << i)) || !flat(in[2], fs.clampIn[i] & 4, &C)) return false;
        const s32 W = C == 255 ? 256 : C;
        if (in[1] == kTex + i) {
            mul[i] = s16(W), konst[i] = 0;
        } else {
            if (!flat(in[1], fs.clampIn[i] & 2, &B)) return false;
            mul[i] = 0, konst[i] = s16((B * W + 128) >> 8);
        }
    }
    s_Blit.mul = _mm_set_epi16(mul[3], mul[2], mul[1], mul[0], mul[3], mul[2], mul[1], mul[0]);
    s_Blit.konst =
        _mm_set_epi16(konst[3], konst[2], konst[1], konst[0], konst[3], konst[2], konst[1], konst[0]);
    s_Blit.fs = &fs;
    return true;
}

bool FastBlitChunk(FastChunk& c) {
    const FastStage& fs = *s_Blit.fs;
    const f32 *s = c.s[fs.coord], *t = c.t[fs.coord];
    const __m128 W = _mm_set1_ps(f32(fs.w)), H = _mm_set1_ps(f32(fs.h));
    const __m128 half = _mm_set1_ps(0.5f), k256 = _mm_set1_ps(256.0f);
    const bool padded = fs.path != 0;
    alignas(16) s32 xs[8], ys[8];
    for (u32 h = 0; h < 2; h++) {
        __m128 u = Tame4(_mm_mul_ps(_mm_loadu_ps(s + 4 * h), W));
        __m128 v = Tame4(_mm_mul_ps(_mm_loadu_ps(t + 4 * h), H));
        __m128i x, y;
        if (!padded) {
            x = Wrap4(FloorInt4(u), fs.w, fs.wrapS), y = Wrap4(FloorInt4(v), fs.h, fs.wrapT);
        } else {
            // Only texel centres: then the bilinear weights give texel 00.
            const __m128i U = FloorInt4(_mm_mul_ps(_mm_sub_ps(u, half), k256));
            const __m128i V = FloorInt4(_mm_mul_ps(_mm_sub_ps(v, half), k256));
            const __m128i frac = _mm_and_si128(_mm_or_si128(U, V), _mm_set1_epi32(255));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(frac, _mm_setzero_si128())) != 0xFFFF) return false;
            const __m128i x0 = _mm_srai_epi32(U, 8), y0 = _mm_srai_epi32(V, 8), one = _mm_set1_epi32(1);
            if (fs.path == 3) {
                x = _mm_add_epi32(_mm_and_si128(x0, _mm_set1_epi32(fs.w - 1)), one);
                y = _mm_add_epi32(_mm_and_si128(y0, _mm_set1_epi32(fs.h - 1)), one);
            } else {
                x = PadIndex4(x0, fs.w, fs.wrapS), y = PadIndex4(y0, fs.h, fs.wrapT);
            }
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(xs + 4 * h), x);
        _mm_store_si128(reinterpret_cast<__m128i*>(ys + 4 * h), y);
    }
    // The pixels walk one row of texels, one texel each.
    for (u32 j = 1; j < c.n; j++)
        if (ys[j] != ys[0] || xs[j] != xs[0] + s32(j)) return false;
    const u32* row =
        padded ? fs.padded + size_t(ys[0]) * size_t(fs.w + 2) : fs.texels + size_t(ys[0]) * size_t(fs.w);
    const u32* src = row + xs[0];
    alignas(16) u32 tmp[kChunk] = {};
    if (c.n < kChunk) {
        for (u32 j = 0; j < c.n; j++)
            tmp[j] = src[j];
        src = tmp;
    }
    const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128);
    for (u32 h = 0; h < 2; h++) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * h));
        __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
        lo = _mm_or_si128(_mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(lo, s_Blit.mul), c128), 8),
                          s_Blit.konst);
        hi = _mm_or_si128(_mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(hi, s_Blit.mul), c128), 8),
                          s_Blit.konst);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c.out + 4 * h), _mm_packus_epi16(lo, hi));
    }
    return true;
}

bool FastBlitRows(BlitRows* out) {
    if (!s_Blit.fs) return false;
    const FastStage& fs = *s_Blit.fs;
    out->texels = fs.texels, out->padded = fs.padded;
    out->w = fs.w, out->h = fs.h, out->wrapS = fs.wrapS, out->wrapT = fs.wrapT;
    out->path = fs.path, out->coord = fs.coord;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out->mul), s_Blit.mul);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out->konst), s_Blit.konst);
    return true;
}

void FastShadeInvalidate() {
    s_Fast.valid = false;
}

bool FastShadeReady(bool chanUsed[2]) {
    if (!s_Fast.valid) BuildFast(s_Fast);
    chanUsed[0] = s_Fast.chanUsed[0], chanUsed[1] = s_Fast.chanUsed[1];
    return s_Fast.usable;
}

u32 FastShadeRasNeed(u32 ch) {
    return s_Fast.valid && ch < 2 ? s_Fast.rasNeed[ch] : 0xF;
}

bool FastShadeUniform() {
    const FastShadeState& f = s_Fast;
    if (!f.valid || !f.usable || f.fog) return false;
    for (u32 k = 0; k < f.stages; k++)
        if (f.st[k].textured && f.st[k].texels && f.st[k].path != 4) return false;
    return true;
}

bool FastShadeRowReady() {
    const TwoMapKernel& k = s_TwoMap;
    return s_Fast.valid && s_Fast.usable && k.ready && k.build == s_CacheDraw && k.row;
}

void FastShadeRow(const RowPlanes& p, s64 ry, s64 lo, s64 hi, u32* out) {
    s_TwoMap.row(p, ry, lo, hi, out);
}

__attribute__((target("avx2"))) void FastChunkValues8(const RowPlanes& p, s64 rx, s64 ry, FastChunk& c) {
    const __m256 fx = _mm256_cvtepi32_ps(
        _mm256_add_epi32(_mm256_set1_epi32(s32(rx)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m256 fy = _mm256_set1_ps(f32(ry));
    const __m256 inv = p.unitW ? _mm256_set1_ps(1.0f) : Recip8(At8(RowPlane8(p, kMaxVary, fy), fx));
    for (u32 ch = 0; ch < 2; ch++)
        if (p.ras[ch])
            for (u32 i = 0; i < 4; i++) {
                const __m256 v = At8(RowPlane8(p, 4 * ch + i, fy), fx);
                const __m256i b = ToBytes8(p.unitW ? v : _mm256_mul_ps(v, inv));
                _mm_store_si128(reinterpret_cast<__m128i*>(c.ras[ch][i]),
                                _mm_packs_epi32(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1)));
            }
    for (u32 g = 0; g < p.ng; g++) {
        if (!(p.coords & (1u << g))) continue;
        const u32 b = kVaryTex + 3 * g;
        __m256 s = At8(RowPlane8(p, b, fy), fx), t = At8(RowPlane8(p, b + 1, fy), fx);
        if (!(p.affine[g] && p.unitW)) {
            const __m256 iq = p.affine[g] ? inv : Recip8(At8(RowPlane8(p, b + 2, fy), fx));
            s = _mm256_mul_ps(s, iq), t = _mm256_mul_ps(t, iq);
        }
        _mm256_storeu_ps(c.s[g], s);
        _mm256_storeu_ps(c.t[g], t);
    }
}

u32 FastShadeCoordNeed() {
    const FastShadeState& f = s_Fast;
    if (!f.valid || !f.usable) return 0xFF;
    u32 need = 0;
    for (u32 k = 0; k < f.stages; k++)
        if (f.st[k].textured && f.st[k].texels && f.st[k].path != 4) need |= 1u << f.st[k].coord;
    return need;
}

bool FastShadeWide() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && s_TwoMapLevel >= 2;
}

u32 FastStageCount() {
    return s_Fast.valid && s_Fast.usable ? s_Fast.stages : 0;
}

int FastStageRows(u32 k, BlitRows* out) {
    const FastShadeState& f = s_Fast;
    if (!f.valid || !f.usable || k >= f.stages) return 2;
    const FastStage& fs = f.st[k];
    if (!fs.textured || !fs.texels || fs.path == 4) return 0;
    if (fs.path == 1) return 2;
    out->gray = fs.gray;
    out->texels = fs.texels, out->padded = fs.padded;
    out->w = fs.w, out->h = fs.h, out->wrapS = fs.wrapS, out->wrapT = fs.wrapT;
    out->path = fs.path, out->coord = fs.coord;
    return 1;
}

} // namespace gxhost

namespace {

// Eight pixels at a time, one 16-bit lane each: the combiner's integer
// rules fit (inputs 0..255, lerp sums below 65536, results within
// -5632..5632 before the clamp). With kPre, a stage whose pre[k] is set
// takes its eight texels from there instead of sampling.
template <bool kPre> inline void ShadeChunk(FastChunk& c, const u32* const* pre) {
    const FastShadeState& f = s_Fast;
    // The kernel samples for itself: not with texels fetched beforehand.
    if (!kPre && s_TwoMap.ready && s_TwoMap.build == s_CacheDraw) return s_TwoMap.run(c);
    // Constants stay from the build; registers start at their set values.
    __m128i* v = s_Lanes;
    for (u32 i = 0; i < f.numReset; i++)
        v[f.reset[i]] = s_LaneInit[f.reset[i]];
    __m128i ras[3][4];
    for (u32 ch = 0; ch < 2; ch++)
        if (f.chanUsed[ch])
            for (u32 i = 0; i < 4; i++)
                ras[ch][i] = _mm_load_si128(reinterpret_cast<const __m128i*>(c.ras[ch][i]));
    for (u32 i = 0; i < 4; i++)
        ras[2][i] = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), c256 = _mm_set1_epi16(256),
                  c128 = _mm_set1_epi16(128);
    __m128i last[4] = {zero, zero, zero, zero};
    for (u32 k = 0; k < f.stages; k++) {
        const FastStage& fs = f.st[k];
        if (kPre && pre[k]) {
            __m128i ch[4];
            Channels8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pre[k])),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(pre[k] + 4)), ch);
            for (u32 i = 0; i < 4; i++)
                v[kTex + i] = ch[fs.texSwap[i]];
        } else if (fs.textured && fs.texels) {
            SampleStage(fs, c, v + kTex);
        } else {
            for (u32 i = 0; i < 4; i++)
                v[kTex + i] = zero;
        }
        if (fs.usesRas)
            for (u32 i = 0; i < 4; i++)
                v[kRas + i] = ras[fs.chan][fs.rasSwap[i]];
        __m128i out[4];
        for (u32 i = 0; i < 4; i++) {
            const bool alpha = i == 3;
            if (alpha && !fs.alphaLive) {
                out[3] = zero;
                continue;
            }
            const u16* in = fs.in[i];
            const u8 cl = fs.clampIn[i];
            auto clamp8 = [&](__m128i x) { return _mm_min_epi16(_mm_max_epi16(x, zero), c255); };
            __m128i B = cl & 2 ? clamp8(v[in[1]]) : v[in[1]];
            __m128i C = cl & 4 ? clamp8(v[in[2]]) : v[in[2]];
            __m128i W = _mm_sub_epi16(C, _mm_cmpeq_epi16(C, c255)); // 255 counts as 256
            if (fs.product & (1u << i)) { // modulate: (b w + 128) >> 8 stays in 0..255
                out[i] = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(B, W), c128), 8);
                continue;
            }
            __m128i A = cl & 1 ? clamp8(v[in[0]]) : v[in[0]];
            __m128i sum = _mm_add_epi16(_mm_mullo_epi16(A, _mm_sub_epi16(c256, W)), _mm_mullo_epi16(B, W));
            __m128i lerp = _mm_srli_epi16(_mm_add_epi16(sum, c128), 8);
            if (fs.plain[alpha]) { // d + lerp, clamped: most stages
                out[i] = clamp8(_mm_add_epi16(v[in[3]], lerp));
                continue;
            }
            const u8 op = alpha ? fs.alphaOp : fs.colorOp, bias = alpha ? fs.alphaBias : fs.colorBias,
                     scale = alpha ? fs.alphaScale : fs.colorScale;
            __m128i r = op == GX_TEV_SUB ? _mm_sub_epi16(v[in[3]], lerp) : _mm_add_epi16(v[in[3]], lerp);
            if (bias == GX_TB_ADDHALF) r = _mm_add_epi16(r, c128);
            if (bias == GX_TB_SUBHALF) r = _mm_sub_epi16(r, c128);
            if (scale == GX_CS_SCALE_2) r = _mm_slli_epi16(r, 1);
            if (scale == GX_CS_SCALE_4) r = _mm_slli_epi16(r, 2);
            if (scale == GX_CS_DIVIDE_2) r = _mm_srai_epi16(r, 1);
            if (alpha ? fs.alphaClamp : fs.colorClamp)
                r = _mm_min_epi16(_mm_max_epi16(r, zero), c255);
            else
                r = _mm_min_epi16(_mm_max_epi16(r, _mm_set1_epi16(-1024)), _mm_set1_epi16(1023));
            out[i] = r;
        }
        for (u32 i = 0; i < 3; i++)
            v[kRegs + 4 * fs.colorOut + i] = out[i];
        if (fs.alphaLive) v[kRegs + 4 * fs.alphaOut + 3] = out[3];
        for (u32 i = 0; i < 4; i++)
            last[i] = out[i];
    }
    for (u32 i = 0; i < 4; i++)
        last[i] = _mm_min_epi16(_mm_max_epi16(last[i], zero), c255);
    if (!f.fog) { // r | g << 8 | b << 16 | a << 24, eight lanes at once
        const __m128i rg = _mm_or_si128(last[0], _mm_slli_epi16(last[1], 8));
        const __m128i ba = _mm_or_si128(last[2], _mm_slli_epi16(last[3], 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c.out), _mm_unpacklo_epi16(rg, ba));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c.out + 4), _mm_unpackhi_epi16(rg, ba));
        return;
    }
    alignas(16) s16 res[4][8];
    for (u32 i = 0; i < 4; i++)
        _mm_store_si128(reinterpret_cast<__m128i*>(res[i]), last[i]);
    for (u32 j = 0; j < c.n; j++) {
        u32 r = u32(res[0][j]), g = u32(res[1][j]), b = u32(res[2][j]), a = u32(res[3][j]);
        if (f.fog) Fog(c.x[j], c.z[j], &r, &g, &b);
        c.out[j] = PackColor(u8(r), u8(g), u8(b), u8(a));
    }
}

} // namespace

namespace gxhost {

void FastShadeChunk(FastChunk& c) {
    ShadeChunk<false>(c, nullptr);
}

void FastShadeChunkTexels(FastChunk& c, const u32* const texel[GX_MAX_TEVSTAGE]) {
    ShadeChunk<true>(c, texel);
}

bool FastRowKernelReady(s32* rasPlane) {
    if (!(s_Fast.valid && s_Fast.usable && s_RowKernel.on)) return false;
    const bool ras = s_RowKernel.kind == kKernelOne && s_RowKernel.rasAlpha;
    if (!rasPlane) return !ras;
    *rasPlane = ras ? s_RowKernel.rasPlane : -1;
    return true;
}

bool FastRowKernelUniform(u32* texel) {
    const RowKernelState& r = s_RowKernel;
    if (!(s_Fast.valid && s_Fast.usable && r.on && r.kind == kKernelOne)) return false;
    const FastStage& fs = s_Fast.st[r.first];
    if (!(fs.textured && fs.texels && fs.path == 4)) return false;
    *texel = fs.uniformTexel;
    return true;
}

void FastShadeRowTexels(const u32* const texel[GX_MAX_TEVSTAGE], u32 n, u32* out, bool avx2, const s16* ras) {
    const RowKernelState& r = s_RowKernel;
    if (r.kind == kKernelOne) {
        using OneRowFn = void (*)(const u32*, const s16*, u32, u32*);
        static const OneRowFn kRows[2][4] = {{OneRowSse2<GX_CS_SCALE_1>, OneRowSse2<GX_CS_SCALE_2>,
                                              OneRowSse2<GX_CS_SCALE_4>, OneRowSse2<GX_CS_DIVIDE_2>},
                                             {OneRowAvx2<GX_CS_SCALE_1>, OneRowAvx2<GX_CS_SCALE_2>,
                                              OneRowAvx2<GX_CS_SCALE_4>, OneRowAvx2<GX_CS_DIVIDE_2>}};
        return kRows[avx2][r.scale & 3](texel[r.first], r.rasAlpha ? ras : nullptr, n, out);
    }
    const u32 *a = texel[r.first], *b = texel[r.second];
    if (avx2)
        (r.div2 ? DiffRowAvx2<true> : DiffRowAvx2<false>)(a, b, n, out);
    else
        (r.div2 ? DiffRowSse2<true> : DiffRowSse2<false>)(a, b, n, out);
}

} // namespace gxhost

namespace gxhost {

namespace {
u32 s_CopySlot = kCacheEntries; // the entry a copy is writing, between the two calls
} // namespace

u32* CacheCopyTexels(const void* image, u32 format, u32 w, u32 h) {
    s_CopySlot = kCacheEntries;
    const size_t size = TexelLevelSize(format, w, h);
    if (size == 0 || u64(w) * h > kMaxDecodedTexels) return nullptr;
    const size_t cost = DecodedCost(w, h, size, 0);
    if (cost > s_CacheBudget) return nullptr; // sampled through the general path
    // The entry the previous copy to these bytes left is taken again: its
    // storage stays, and no stale twin lingers.
    u32 slot = kCacheEntries;
    for (u32 i = 0; i < kCacheEntries && slot == kCacheEntries; i++)
        if (s_CacheUse[i] && s_Cache[i].image == image && s_Cache[i].format == format && s_Cache[i].w == w &&
            s_Cache[i].h == h && !s_Cache[i].pal)
            slot = i;
    if (slot == kCacheEntries) {
        // Room as a decode makes it; a copy comes between draws, so no
        // entry is held by a draw being set up.
        slot = CacheMakeRoom(cost, false);
        if (slot == kCacheEntries) return nullptr;
        s_CacheCost[slot] = cost, s_CacheBytes += cost;
    }
    // A draw resolved before the copy may hold this entry's texels.
    s_Fast.valid = false;
    DecodedTex& d = s_Cache[slot];
    s_CacheUse[slot] = ++s_CacheClock;
    d.image = image, d.format = format, d.w = w, d.h = h;
    d.pal = nullptr, d.palFormat = 0, d.palEntries = 0;
    d.raw.clear(); // matches nothing until the copy is kept
    d.rawPal.clear();
    d.texels.resize(size_t(w) * h);
    d.padded.clear();
    d.padS = d.padT = 0xFF;
    d.rowsOnly = false;
    DropRowTable(slot);
    s_CopySlot = slot;
    return d.texels.data();
}

void CacheStoreCopy() {
    if (s_CopySlot == kCacheEntries) return;
    DecodedTex& d = s_Cache[s_CopySlot];
    s_CopySlot = kCacheEntries;
    const u8* bytes = static_cast<const u8*>(d.image);
    d.raw.assign(bytes, bytes + TexelLevelSize(d.format, d.w, d.h));
    d.gray =
        std::all_of(d.texels.begin(), d.texels.end(), [](u32 c) { return c == (c & 255) * 0x01010101u; });
    d.uniform = std::all_of(d.texels.begin(), d.texels.end(), [&](u32 c) { return c == d.texels[0]; });
    d.rowsOnly = RowsOnly(d);
}

} // namespace gxhost

u64 GXHostGetTextureCacheBytes(void) {
    return s_CacheBytes;
}

void GXHostSetTextureCacheBudget(u64 bytes) {
    s_CacheBudget = bytes ? size_t(bytes) : kDefaultCacheBudget;
    // The next draw resolves again, so no entry is held while they go.
    s_Fast.valid = false;
    for (u32 i = 0; i < kCacheEntries && s_CacheBytes > s_CacheBudget; i++)
        if (s_CacheUse[i]) CacheDrop(i);
}

void GXHostSetTwoMapKernel(u32 level) {
    s_TwoMapLevel = level;
    s_Fast.valid = false;
}

u32 GXHostGetTwoMapKernelDraws(void) {
    return s_TwoMapDraws;
}
