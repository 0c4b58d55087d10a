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

// One vertex's direction to each light, distance and N.L, worked out once
// for the four channel halves that may use them.
struct LightVecs {
    u32 have = 0;
    f32 L[8][3], dist[8], nl[8];
};

// The light sum of one channel half (rgb when comps = 3 from offset 0, alpha
// when comps = 1 from offset 3), scaled 0..1 per component.
void LightSum(const GXHostChanCtrl& cc, const f32 eye[3], const f32 n[3], u32 first, u32 comps, f32* sum,
              LightVecs& vecs) {
    const GXHostState& s = g_State;
    for (u32 l = 0; l < 8; l++) {
        if (!(cc.lightMask & (1u << l))) continue;
        const GXLightObj& lt = s.lights[l];
        if (!(vecs.have & (1u << l))) {
            f32* V = vecs.L[l];
            V[0] = lt.pos[0] - eye[0], V[1] = lt.pos[1] - eye[1], V[2] = lt.pos[2] - eye[2];
            vecs.dist[l] = std::sqrt(Dot(V, V));
            Normalize(V);
            vecs.nl[l] = Dot(n, V);
            vecs.have |= 1u << l;
        }
        const f32* L = vecs.L[l];
        const f32 dist = vecs.dist[l], nl = vecs.nl[l];
        f32 diff = cc.diffFn == GX_DF_SIGN ? nl : cc.diffFn == GX_DF_CLAMP ? std::max(0.0f, nl) : 1.0f;
        f32 att = 1.0f;
        if (cc.attnFn == GX_AF_SPOT) {
            f32 c = Dot(L, lt.dir);
            f32 a = std::max(0.0f, lt.a[0] + lt.a[1] * c + lt.a[2] * c * c);
            f32 k = lt.k[0] + lt.k[1] * dist + lt.k[2] * dist * dist;
            att = k > 0.0f ? a / k : 0.0f;
        } else if (cc.attnFn == GX_AF_SPEC) {
            f32 c = nl > 0.0f ? std::max(0.0f, Dot(n, lt.dir)) : 0.0f;
            f32 a = std::max(0.0f, lt.a[0] + lt.a[1] * c + lt.a[2] * c * c);
            f32 k = lt.k[0] + lt.k[1] * c + lt.k[2] * c * c;
            att = k > 0.0f ? a / k : 0.0f;
        }
        const u8 col[4] = {lt.color.r, lt.color.g, lt.color.b, lt.color.a};
        for (u32 i = 0; i < comps; i++)
            sum[i] += f32(col[first + i]) / 255.0f * diff * att;
    }
}

// One channel half: rgb (alpha = false) or alpha, into out (0..255).
void Channel(u32 ch, bool alpha, const f32 eye[3], const f32 n[3], const f32 vtx[4], bool haveVtx, f32* out,
             LightVecs& vecs) {
    const GXHostState& s = g_State;
    const GXHostChanCtrl& cc = s.chanCtrl[ch + (alpha ? 2 : 0)];
    const GXColor& m = s.chanMat[ch];
    const GXColor& am = s.chanAmb[ch];
    u32 first = alpha ? 3 : 0, comps = alpha ? 1 : 3;
    const u8 matReg[4] = {m.r, m.g, m.b, m.a}, ambReg[4] = {am.r, am.g, am.b, am.a};
    f32 mat[4], amb[4];
    for (u32 i = 0; i < 4; i++) {
        f32 v = haveVtx ? vtx[i] : 255.0f;
        mat[i] = cc.matSrc == GX_SRC_VTX ? v : f32(matReg[i]);
        amb[i] = cc.ambSrc == GX_SRC_VTX ? v : f32(ambReg[i]);
    }
    if (!cc.enable) {
        for (u32 i = 0; i < comps; i++)
            out[first + i] = mat[first + i];
        return;
    }
    f32 sum[3];
    for (u32 i = 0; i < comps; i++)
        sum[i] = amb[first + i] / 255.0f;
    LightSum(cc, eye, n, first, comps, sum, vecs);
    for (u32 i = 0; i < comps; i++)
        out[first + i] = mat[first + i] * std::clamp(sum[i], 0.0f, 1.0f);
}

} // namespace

namespace gxhost {

void LightAndTexGen(const f32 pos[3], const f32 nrm[3], bool haveNrm, const f32 clr[2][4],
                    const bool haveClr[2], const f32 tex[GX_MAX_TEXCOORD][2], u32 mtxSlot, f32* vary) {
    const GXHostState& s = g_State;
    u32 slot = mtxSlot < 10 ? mtxSlot : 0;
    bool lit = s.chanCtrl[0].enable || s.chanCtrl[1].enable || s.chanCtrl[2].enable || s.chanCtrl[3].enable;
    f32 eye[3] = {0, 0, 0}, n[3] = {0, 0, 0};
    if (lit) {
        const f32(*m)[4] = s.posMtx[slot];
        const f32(*nm)[3] = s.nrmMtx[slot];
        for (u32 r = 0; r < 3; r++) {
            eye[r] = m[r][0] * pos[0] + m[r][1] * pos[1] + m[r][2] * pos[2] + m[r][3];
            n[r] = haveNrm ? nm[r][0] * nrm[0] + nm[r][1] * nrm[1] + nm[r][2] * nrm[2] : 0.0f;
        }
        Normalize(n);
    }
    LightVecs vecs;
    for (u32 ch = 0; ch < 2; ch++) {
        if (lit) {
            Channel(ch, false, eye, n, clr[ch], haveClr[ch], vary + ch * 4, vecs);
            Channel(ch, true, eye, n, clr[ch], haveClr[ch], vary + ch * 4, vecs);
            continue;
        }
        // Unlit: each half is its material, from the vertex or the register.
        const GXColor& m = s.chanMat[ch];
        const f32 reg[4] = {f32(m.r), f32(m.g), f32(m.b), f32(m.a)};
        for (u32 i = 0; i < 4; i++)
            vary[ch * 4 + i] = s.chanCtrl[ch + (i == 3 ? 2 : 0)].matSrc != GX_SRC_VTX ? reg[i]
                               : haveClr[ch]                                          ? clr[ch][i]
                                                                                      : 255.0f;
    }
    // Texture coordinates: (x, y, z, 1) of the source through the generator's
    // matrix (texture coordinates enter as (s, t, 1, 1)), normalised when
    // asked; the post-transform is the identity.
    u32 ng = std::min<u32>(s.numTexGens, GX_MAX_TEXCOORD);
    for (u32 g = 0; g < GX_MAX_TEXCOORD; g++) {
        f32* out = vary + kVaryTex + 3 * g;
        out[0] = out[1] = 0.0f, out[2] = 1.0f;
        if (g >= ng) continue;
        const GXHostTexGen& tg = s.texGen[g];
        f32 in[4] = {0, 0, 1, 1};
        if (tg.src == GX_TG_POS) {
            in[0] = pos[0], in[1] = pos[1], in[2] = pos[2];
        } else if (tg.src == GX_TG_NRM) {
            in[0] = nrm[0], in[1] = nrm[1], in[2] = nrm[2];
        } else if (tg.src >= GX_TG_TEX0 && tg.src <= GX_TG_TEX7) {
            in[0] = tex[tg.src - GX_TG_TEX0][0], in[1] = tex[tg.src - GX_TG_TEX0][1];
        } else {
            continue; // bump and colour sources are not generated by the host
        }
        f32 m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        if (tg.mtx >= GX_TEXMTX0 && tg.mtx <= GX_TEXMTX9 && (tg.mtx - GX_TEXMTX0) % 3 == 0) {
            const f32(*t)[4] = s.texMtx[(tg.mtx - GX_TEXMTX0) / 3];
            for (u32 r = 0; r < 3; r++)
                for (u32 c = 0; c < 4; c++)
                    m[r][c] = t[r][c];
        } else if (tg.mtx < GX_TEXMTX0 && tg.mtx % 3 == 0) {
            const f32(*t)[4] = s.posMtx[tg.mtx / 3];
            for (u32 r = 0; r < 3; r++)
                for (u32 c = 0; c < 4; c++)
                    m[r][c] = t[r][c];
        }
        f32 r[3];
        for (u32 i = 0; i < 3; i++)
            r[i] = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2] + m[i][3] * in[3];
        if (tg.func != GX_TG_MTX3x4) r[2] = 1.0f;
        if (tg.normalize) Normalize(r);
        out[0] = r[0], out[1] = r[1], out[2] = r[2];
    }
}

} // namespace gxhost
