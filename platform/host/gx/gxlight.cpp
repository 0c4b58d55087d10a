// Host graphics processor, per-vertex colour channels and texture
// coordinates. Lighting works in eye space: the position through the
// current position matrix, the normal through the normal matrix, normalised.
//
// Per light (platform/README.md, "Lighting"): L = the unit vector to the
// light; diffuse none 1, signed N.L, clamped max(0, N.L); attenuation none 1;
// spot max(0, a0 + a1 c + a2 c^2) / (k0 + k1 d + k2 d^2) with c = L.dir and
// d the distance to the light; specular, with c = N.H (0 when N.L <= 0),
// max(0, a0 + a1 c + a2 c^2) / (k0 + k1 c + k2 c^2). A channel is
// material x clamp(ambient + sum(light colour x diffuse x attenuation)).
#include "gxint.h"

#include <algorithm>
#include <cmath>

using namespace gxhost;

namespace {

void Normalize(f32 v[3]) {
    f32 l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0f) v[0] /= l, v[1] /= l, v[2] /= l;
}
inline f32 Dot(const f32 a[3], const f32 b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The lighting and coordinate generation of one draw command, resolved
// from the state once (it cannot change within a command) so each vertex
// runs only the work its state asks for, in the same operations.
struct HalfPlan {
    bool enable, matVtx, ambVtx;
    u8 first, comps, diffFn, attnFn, nLights;
    u8 light[8];
    f32 matReg[4], ambReg[4];
};
struct GenPlan {
    u8 src; // 0 position, 1 normal, 2 a texture coordinate, 3 none generated
    u8 tex;
    bool mtx3x4, normalize;
    f32 m[3][4];
};
struct Plan {
    bool lit;
    u32 lightMask;       // the lights some enabled half reads
    HalfPlan half[2][2]; // channel, alpha
    f32 col[8][4];       // light colour / 255
    u32 ng;
    GenPlan gen[GX_MAX_TEXCOORD];
};
Plan s_Plan;

void BuildPlan(Plan& p) {
    const GXHostState& s = g_State;
    p.lit = s.chanCtrl[0].enable || s.chanCtrl[1].enable || s.chanCtrl[2].enable || s.chanCtrl[3].enable;
    p.lightMask = 0;
    for (u32 ch = 0; ch < 2; ch++)
        for (u32 al = 0; al < 2; al++) {
            HalfPlan& h = p.half[ch][al];
            const GXHostChanCtrl& cc = s.chanCtrl[ch + (al ? 2 : 0)];
            const GXColor& m = s.chanMat[ch];
            const GXColor& am = s.chanAmb[ch];
            const u8 matReg[4] = {m.r, m.g, m.b, m.a}, ambReg[4] = {am.r, am.g, am.b, am.a};
            for (u32 i = 0; i < 4; i++)
                h.matReg[i] = f32(matReg[i]), h.ambReg[i] = f32(ambReg[i]);
            h.enable = cc.enable != 0;
            h.matVtx = cc.matSrc == GX_SRC_VTX, h.ambVtx = cc.ambSrc == GX_SRC_VTX;
            h.first = al ? 3 : 0, h.comps = al ? 1 : 3;
            h.diffFn = cc.diffFn, h.attnFn = cc.attnFn;
            h.nLights = 0;
            for (u32 l = 0; l < 8; l++)
                if (cc.lightMask & (1u << l)) h.light[h.nLights++] = u8(l);
            if (h.enable) p.lightMask |= cc.lightMask & 0xFF;
        }
    for (u32 l = 0; l < 8; l++) {
        const GXColor& c = s.lights[l].color;
        const u8 col[4] = {c.r, c.g, c.b, c.a};
        for (u32 i = 0; i < 4; i++)
            p.col[l][i] = f32(col[i]) / 255.0f;
    }
    p.ng = std::min<u32>(s.numTexGens, GX_MAX_TEXCOORD);
    for (u32 g = 0; g < p.ng; g++) {
        const GXHostTexGen& tg = s.texGen[g];
        GenPlan& gp = p.gen[g];
        gp.src = tg.src == GX_TG_POS                            ? 0
                 : tg.src == GX_TG_NRM                          ? 1
                 : tg.src >= GX_TG_TEX0 && tg.src <= GX_TG_TEX7 ? 2
                                                                : 3;
        gp.tex = gp.src == 2 ? u8(tg.src - GX_TG_TEX0) : 0;
        gp.mtx3x4 = tg.func == GX_TG_MTX3x4;
        gp.normalize = tg.normalize != 0;
        const f32 id[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        const f32(*t)[4] = id;
        if (tg.mtx >= GX_TEXMTX0 && tg.mtx <= GX_TEXMTX9 && (tg.mtx - GX_TEXMTX0) % 3 == 0)
            t = s.texMtx[(tg.mtx - GX_TEXMTX0) / 3];
        else if (tg.mtx < GX_TEXMTX0 && tg.mtx % 3 == 0)
            t = s.posMtx[tg.mtx / 3];
        for (u32 r = 0; r < 3; r++)
            for (u32 c = 0; c < 4; c++)
                gp.m[r][c] = t[r][c];
    }
}

// One vertex's direction to each light, distance and N.L.
struct LightVecs {
    f32 L[8][3], dist[8], nl[8];
};

// One channel half (HalfPlan) into out (0..255): material x clamp(ambient
// + the lights' sum), or the material alone when unlit.
inline void Channel(const Plan& p, const HalfPlan& h, const f32 n[3], const f32 vtx[4], bool haveVtx,
                    f32* out, const LightVecs& vecs) {
    const GXHostState& s = g_State;
    const u32 first = h.first, comps = h.comps;
    f32 mat[4], amb[4];
    for (u32 i = first; i < first + comps; i++) {
        f32 v = haveVtx ? vtx[i] : 255.0f;
        mat[i] = h.matVtx ? v : h.matReg[i];
        amb[i] = h.ambVtx ? v : h.ambReg[i];
    }
    if (!h.enable) {
        for (u32 i = first; i < first + comps; i++)
            out[i] = mat[i];
        return;
    }
    f32 sum[3];
    for (u32 i = 0; i < comps; i++)
        sum[i] = amb[first + i] / 255.0f;
    for (u32 j = 0; j < h.nLights; j++) {
        const u32 l = h.light[j];
        const GXLightObj& lt = s.lights[l];
        const f32* L = vecs.L[l];
        const f32 dist = vecs.dist[l], nl = vecs.nl[l];
        f32 diff = h.diffFn == GX_DF_SIGN ? nl : h.diffFn == GX_DF_CLAMP ? std::max(0.0f, nl) : 1.0f;
        f32 att = 1.0f;
        if (h.attnFn == GX_AF_SPOT) {
            f32 c = Dot(L, lt.dir);
            f32 a = std::max(0.0f, lt.a[0] + lt.a[1] * c + lt.a[2] * c * c);
            f32 k = lt.k[0] + lt.k[1] * dist + lt.k[2] * dist * dist;
            att = k > 0.0f ? a / k : 0.0f;
        } else if (h.attnFn == GX_AF_SPEC) {
            f32 c = nl > 0.0f ? std::max(0.0f, Dot(n, lt.dir)) : 0.0f;
            f32 a = std::max(0.0f, lt.a[0] + lt.a[1] * c + lt.a[2] * c * c);
            f32 k = lt.k[0] + lt.k[1] * c + lt.k[2] * c * c;
            att = k > 0.0f ? a / k : 0.0f;
        }
        for (u32 i = 0; i < comps; i++)
            sum[i] += p.col[l][first + i] * diff * att;
    }
    for (u32 i = 0; i < comps; i++)
        out[first + i] = mat[first + i] * std::clamp(sum[i], 0.0f, 1.0f);
}

// Texture coordinates of one vertex into vary (ClipVert::v layout).
void TexGen(const Plan& p, const f32 pos[3], const f32 nrm[3], const f32 tex[GX_MAX_TEXCOORD][2], f32* vary) {
    // Texture coordinates: (x, y, z, 1) of the source through the generator's
    // matrix (texture coordinates enter as (s, t, 1, 1)), normalised when
    // asked; the post-transform is the identity.
    for (u32 g = 0; g < GX_MAX_TEXCOORD; g++) {
        f32* out = vary + kVaryTex + 3 * g;
        out[0] = out[1] = 0.0f, out[2] = 1.0f;
        if (g >= p.ng) continue;
        const GenPlan& gp = p.gen[g];
        f32 in[4] = {0, 0, 1, 1};
        if (gp.src == 0) {
            in[0] = pos[0], in[1] = pos[1], in[2] = pos[2];
        } else if (gp.src == 1) {
            in[0] = nrm[0], in[1] = nrm[1], in[2] = nrm[2];
        } else if (gp.src == 2) {
            in[0] = tex[gp.tex][0], in[1] = tex[gp.tex][1];
        } else {
            continue; // bump and colour sources are not generated by the host
        }
        const f32(*m)[4] = gp.m;
        f32 r[3];
        for (u32 i = 0; i < 3; i++)
            r[i] = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2] + m[i][3] * in[3];
        if (!gp.mtx3x4) r[2] = 1.0f;
        if (gp.normalize) Normalize(r);
        out[0] = r[0], out[1] = r[1], out[2] = r[2];
    }
}

// Four lanes of f32 and their masks. Each lane runs the scalar Channel()'s
// operations in the same order, so the colours are the same bit for bit.
typedef f32 F4 __attribute__((vector_size(16)));
typedef s32 I4 __attribute__((vector_size(16)));
inline F4 Splat(f32 v) {
    return F4{v, v, v, v};
}
inline F4 Sqrt4(F4 v) {
    return F4(_mm_sqrt_ps(__m128(v)));
}
// std::max(0.0f, v) and std::clamp(v, 0.0f, 1.0f), NaN as they take it.
inline F4 Max0(F4 v) {
    const F4 zero = Splat(0.0f);
    return zero < v ? v : zero;
}
inline F4 Clamp01(F4 v) {
    const F4 zero = Splat(0.0f), one = Splat(1.0f);
    return v < zero ? zero : one < v ? one : v;
}

// The channels of up to four lit vertices (lanes) into out[j]->v; the
// lanes past them repeat the last.
void Lit4(const Plan& p, const VertexIn* const v[4], ClipVert* const out[4], u32 lanes) {
    const GXHostState& s = g_State;
    auto lane = [&](auto get) { return F4{get(v[0]), get(v[1]), get(v[2]), get(v[3])}; };
    F4 pos[3], nrm[3], m[3][4], nm[3][3];
    for (u32 c = 0; c < 3; c++) {
        pos[c] = lane([c](const VertexIn* x) { return x->pos[c]; });
        nrm[c] = lane([c](const VertexIn* x) { return x->nrm[c]; });
    }
    u32 slot[4];
    for (u32 j = 0; j < 4; j++)
        slot[j] = v[j]->mtxSlot < 10 ? v[j]->mtxSlot : 0;
    for (u32 r = 0; r < 3; r++) {
        for (u32 c = 0; c < 4; c++)
            m[r][c] = F4{s.posMtx[slot[0]][r][c], s.posMtx[slot[1]][r][c], s.posMtx[slot[2]][r][c],
                         s.posMtx[slot[3]][r][c]};
        for (u32 c = 0; c < 3; c++)
            nm[r][c] = F4{s.nrmMtx[slot[0]][r][c], s.nrmMtx[slot[1]][r][c], s.nrmMtx[slot[2]][r][c],
                          s.nrmMtx[slot[3]][r][c]};
    }
    const I4 haveNrm = {-s32(v[0]->haveNrm), -s32(v[1]->haveNrm), -s32(v[2]->haveNrm), -s32(v[3]->haveNrm)};
    F4 eye[3], n[3];
    for (u32 r = 0; r < 3; r++) {
        eye[r] = m[r][0] * pos[0] + m[r][1] * pos[1] + m[r][2] * pos[2] + m[r][3];
        n[r] = haveNrm ? nm[r][0] * nrm[0] + nm[r][1] * nrm[1] + nm[r][2] * nrm[2] : Splat(0.0f);
    }
    {
        const F4 l = Sqrt4(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const I4 some = l > Splat(0.0f);
        for (u32 r = 0; r < 3; r++)
            n[r] = some ? n[r] / l : n[r];
    }
    F4 L[8][3], dist[8], nl[8];
    for (u32 mask = p.lightMask; mask; mask &= mask - 1) {
        const u32 l = u32(__builtin_ctz(mask));
        const GXLightObj& lt = s.lights[l];
        F4* V = L[l];
        for (u32 c = 0; c < 3; c++)
            V[c] = Splat(lt.pos[c]) - eye[c];
        const F4 d = Sqrt4(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
        dist[l] = d;
        const I4 some = d > Splat(0.0f);
        for (u32 c = 0; c < 3; c++)
            V[c] = some ? V[c] / d : V[c];
        nl[l] = n[0] * V[0] + n[1] * V[1] + n[2] * V[2];
    }
    for (u32 ch = 0; ch < 2; ch++) {
        const I4 haveVtx = {-s32(v[0]->haveClr[ch]), -s32(v[1]->haveClr[ch]), -s32(v[2]->haveClr[ch]),
                            -s32(v[3]->haveClr[ch])};
        for (u32 al = 0; al < 2; al++) {
            const HalfPlan& h = p.half[ch][al];
            for (u32 i = h.first; i < u32(h.first + h.comps); i++) {
                const F4 vtx =
                    haveVtx ? lane([ch, i](const VertexIn* x) { return x->clr[ch][i]; }) : Splat(255.0f);
                const F4 mat = h.matVtx ? vtx : Splat(h.matReg[i]);
                F4 res = mat;
                if (h.enable) {
                    const F4 amb = h.ambVtx ? vtx : Splat(h.ambReg[i]);
                    F4 sum = amb / Splat(255.0f);
                    for (u32 k = 0; k < h.nLights; k++) {
                        const u32 l = h.light[k];
                        const GXLightObj& lt = s.lights[l];
                        const F4 diff = h.diffFn == GX_DF_SIGN    ? nl[l]
                                        : h.diffFn == GX_DF_CLAMP ? Max0(nl[l])
                                                                  : Splat(1.0f);
                        F4 att = Splat(1.0f);
                        if (h.attnFn == GX_AF_SPOT) {
                            const F4 c = L[l][0] * Splat(lt.dir[0]) + L[l][1] * Splat(lt.dir[1]) +
                                         L[l][2] * Splat(lt.dir[2]);
                            const F4 a = Max0(Splat(lt.a[0]) + Splat(lt.a[1]) * c + Splat(lt.a[2]) * c * c);
                            const F4 kk = Splat(lt.k[0]) + Splat(lt.k[1]) * dist[l] +
                                          Splat(lt.k[2]) * dist[l] * dist[l];
                            att = kk > Splat(0.0f) ? a / kk : Splat(0.0f);
                        } else if (h.attnFn == GX_AF_SPEC) {
                            const F4 dn =
                                n[0] * Splat(lt.dir[0]) + n[1] * Splat(lt.dir[1]) + n[2] * Splat(lt.dir[2]);
                            const F4 c = nl[l] > Splat(0.0f) ? Max0(dn) : Splat(0.0f);
                            const F4 a = Max0(Splat(lt.a[0]) + Splat(lt.a[1]) * c + Splat(lt.a[2]) * c * c);
                            const F4 kk = Splat(lt.k[0]) + Splat(lt.k[1]) * c + Splat(lt.k[2]) * c * c;
                            att = kk > Splat(0.0f) ? a / kk : Splat(0.0f);
                        }
                        sum += Splat(p.col[l][i]) * diff * att;
                    }
                    res = mat * Clamp01(sum);
                }
                for (u32 j = 0; j < lanes; j++)
                    out[j]->v[ch * 4 + i] = res[j];
            }
        }
    }
}

} // namespace

namespace gxhost {

void LightPlanBegin() {
    BuildPlan(s_Plan);
}

void LightAndTexGen(const f32 pos[3], const f32 nrm[3], bool haveNrm, const f32 clr[2][4],
                    const bool haveClr[2], const f32 tex[GX_MAX_TEXCOORD][2], u32 mtxSlot, f32* vary) {
    const GXHostState& s = g_State;
    const Plan& p = s_Plan;
    u32 slot = mtxSlot < 10 ? mtxSlot : 0;
    if (p.lit) {
        f32 eye[3], n[3];
        const f32(*m)[4] = s.posMtx[slot];
        const f32(*nm)[3] = s.nrmMtx[slot];
        for (u32 r = 0; r < 3; r++) {
            eye[r] = m[r][0] * pos[0] + m[r][1] * pos[1] + m[r][2] * pos[2] + m[r][3];
            n[r] = haveNrm ? nm[r][0] * nrm[0] + nm[r][1] * nrm[1] + nm[r][2] * nrm[2] : 0.0f;
        }
        Normalize(n);
        LightVecs vecs;
        for (u32 mask = p.lightMask; mask; mask &= mask - 1) {
            const u32 l = u32(__builtin_ctz(mask));
            const GXLightObj& lt = s.lights[l];
            f32* V = vecs.L[l];
            V[0] = lt.pos[0] - eye[0], V[1] = lt.pos[1] - eye[1], V[2] = lt.pos[2] - eye[2];
            const f32 d = std::sqrt(Dot(V, V));
            vecs.dist[l] = d;
            if (d > 0.0f) V[0] /= d, V[1] /= d, V[2] /= d;
            vecs.nl[l] = Dot(n, V);
        }
        for (u32 ch = 0; ch < 2; ch++) {
            Channel(p, p.half[ch][0], n, clr[ch], haveClr[ch], vary + ch * 4, vecs);
            Channel(p, p.half[ch][1], n, clr[ch], haveClr[ch], vary + ch * 4, vecs);
        }
    } else {
        // Unlit: each half is its material, from the vertex or the register.
        for (u32 ch = 0; ch < 2; ch++)
            for (u32 i = 0; i < 4; i++) {
                const HalfPlan& h = p.half[ch][i == 3];
                vary[ch * 4 + i] = !h.matVtx ? h.matReg[i] : haveClr[ch] ? clr[ch][i] : 255.0f;
            }
    }
    TexGen(p, pos, nrm, tex, vary);
}

void LightAndTexGenSome(const VertexIn* in, const u32* idx, u32 n, ClipVert* out) {
    const Plan& p = s_Plan;
    if (!p.lit) {
        for (u32 k = 0; k < n; k++) {
            const VertexIn& v = in[idx[k]];
            LightAndTexGen(v.pos, v.nrm, v.haveNrm, v.clr, v.haveClr, v.tex, v.mtxSlot, out[idx[k]].v);
        }
        return;
    }
    for (u32 k = 0; k < n; k += 4) {
        const u32 lanes = std::min<u32>(4, n - k);
        const VertexIn* v[4];
        ClipVert* o[4];
        for (u32 j = 0; j < 4; j++) {
            const u32 i = idx[k + std::min(j, lanes - 1)];
            v[j] = &in[i], o[j] = &out[i];
        }
        Lit4(p, v, o, lanes);
    }
    for (u32 k = 0; k < n; k++)
        TexGen(p, in[idx[k]].pos, in[idx[k]].nrm, in[idx[k]].tex, out[idx[k]].v);
}

} // namespace gxhost
