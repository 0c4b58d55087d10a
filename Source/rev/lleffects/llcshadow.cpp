// Car shadows, console half: the shadow texture and material, the draw
// state around the shadows, and one shadow's projection and strip.
#include "GLib.h"
#include "Matrix.h"
#include "Resource.h"
#include "TMRender.h"
#include "gx.h"
#include "interface/llscreenpass.h"
#include "llobjects/llcarmat.h"
#include "render/carsdw.h"
#include "resourceman/resourceman.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

// Draws a car's shadow as one textured strip flattened onto the ground plane. llCShadowInit builds
// the material that llCShadowPreDraw and llCShadowDraw bind, so it has to run before either. A
// shadow pass is llCShadowPreDraw, one llCShadowDraw per shadow, then llCShadowPostDraw, which
// puts back the depth range, depth writes and blending the pass changed. The depth range is what
// keeps a shadow from fighting with the ground it lies on.
struct llCShadow_t {
    s32 iShadowTextureResId;
    TexMatTypeHdr_t* pShadowRes;
    TMTexLib_t ShadowTex;
    TMMaterial_t ShadowMat;
    f32 fZBias;
};
llCShadow_t llCShadow_Info;

struct LLDMSdwInfo_t {
    GXColor ShadowMatColor;
    u8 bIsInitialized;
};
LLDMSdwInfo_t _LLDMSdw_Info;

namespace {

LLCarOwnMatDef_t s_ShadowDef;

} // namespace

// Both the offsets and the strings they point at lie inside d, so the definition needs no other
// storage.
void LLCarOwnMatDefSet(LLCarOwnMatDef_t* d, const char* name, const char* shader, const char* tex0,
                       const char* tex1) {
    // Zeroing first, then copying at most size - 1 characters, keeps every name terminated even
    // when it is cut short.
    std::memset(d, 0, sizeof *d);
    std::strncpy(d->name, name, sizeof d->name - 1);
    std::strncpy(d->shader, shader, sizeof d->shader - 1);
    auto rel = [](BESelfOffset& field, const char* target) {
        // The offset counts from the field's own address, so the lambda must take the field by
        // reference; a copy would give a wrong distance.
        field.SetRaw(u32(target - reinterpret_cast<const char*>(&field)));
    };
    rel(d->def.pName, d->name);
    rel(d->def.pShaderName, d->shader);
    s16 n = 0;
    for (const char* t : {tex0, tex1}) {
        // The first null ends the list, so tex1 counts only when tex0 is given.
        if (!t) break;
        std::strncpy(d->tex[n], t, sizeof d->tex[n] - 1);
        rel(d->def.pTextureNames[n], d->tex[n]);
        n++;
    }
    d->def.nTextureNames = n;
}

void llCShadowInit(void) {
    llCShadow_t& s = llCShadow_Info;
    s.iShadowTextureResId = 7;
    void* file = ResManGetResource(RESFILE_CARDAT);
    s.pShadowRes = nullptr;
    // The cast to unsigned also turns a negative id into a large one, which the range test
    // rejects.
    if (file && u32(s.iShadowTextureResId) < ResGetNumResources(file))
        s.pShadowRes = static_cast<TexMatTypeHdr_t*>(ResLoad(file, s.iShadowTextureResId, 0x40000000));
    if (!s.pShadowRes)
        std::fprintf(stderr, "cardata.dat: shadow texture 7 does not load; shadows draw untextured\n");
    TMTexLibLoad(&s.ShadowTex, s.pShadowRes, s.pShadowRes ? ResGetSize(file, s.iShadowTextureResId) : 0);
    TMTexLibRegister("ShadowTex", &s.ShadowTex);
    // The material is set up while the shadow library is registered, and the library is taken off
    // the list again once that is done.
    LLCarOwnMatDefSet(&s_ShadowDef, "CarSdw", "ComOnePassNL", "CARSHADOW", nullptr);
    TMMaterialReset(&s.ShadowMat);
    TMMaterialSelect(&s.ShadowMat);
    TMMaterialSetMatDef(&s_ShadowDef.def);
    TMMaterialSelect(nullptr);
    TMTexLibUnregister(&s.ShadowTex);
    s.fZBias = 0.998f;
}

void llCShadowShutdown(void) {
    llCShadow_t& s = llCShadow_Info;
    // The material goes first, then the library, then the resource data under it: the reverse of
    // the order in llCShadowInit.
    TMMaterialReset(&s.ShadowMat);
    TMTexLibUnload(&s.ShadowTex);
    void* file = ResManGetResource(RESFILE_CARDAT);
    if (s.pShadowRes && file && ResIsLoaded(file, s.iShadowTextureResId))
        ResUnLoad(file, s.iShadowTextureResId);
    s.pShadowRes = nullptr;
}

void llCShadowPreDraw(void) {
    LLScreenVtxFormat();
    TMRenderBindMaterial(&llCShadow_Info.ShadowMat);
    TMXform(0, &_Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack]);
    // Shadows test depth but do not write it, so they leave the depth buffer as the ground set it.
    TMRenderSetZMode(1, GX_LEQUAL, 0);
    TMRenderSetZRange(0.0f, llCShadow_Info.fZBias);
    TMRenderSetBlendMode(TMRENDER_BLEND_ALPHA);
}

void llCShadowPostDraw(void) {
    TMRenderSetZRange(0.0f, 1.0f);
    TMRenderSetZMode(1, GX_LEQUAL, 1);
    TMRenderSetBlendMode(TMRENDER_BLEND_NONE);
}

f32 llCShadowFarZ(f32 viewSpaceZ) {
    // The far value rises with distance between 20 and 40 units ahead, view space looking down
    // negative z. At z = -30, g is 0.5 and the result 0.9988; nearer than 20 it stays 0.9977,
    // beyond 40 it stays 0.9999.
    f32 g = (-viewSpaceZ - 20.0f) / 20.0f;
    g = g > 0.0f ? (g < 1.0f ? g : 1.0f) : 0.0f;
    return 0.9977f + 0.0022f * g;
}

// Returns false before touching any draw state when there is nothing to draw.
bool llCShadowDraw(CarSdwDraw_t* d, const CarSdwParm_t* p) {
    if (!d->pSdwModel || p->uTmpl >= CARSDW_NUM_TEMPLATES) return false;
    const CarSdwTemplate_t& t = d->CarTmpl[p->uTmpl];
    const u32 n = t.pTmpl ? t.pTmpl->uNumVerts : 0;
    const Vec4_t& pl = *p->pSurfPlane;
    const Vec3_t& L = *p->pLightVec;
    const f32 ln = L.vx * pl.vx + L.vy * pl.vy + L.vz * pl.vz;
    // A light along the ground casts no shadow on it.
    if (n < 3 || !(std::fabs(ln) >= 1e-6f)) return false;
    // Each draw starts again from the model's positions, since the loop writes projected ones
    // back.
    std::memcpy(d->pLitVtxArray, d->pSdwModel->pPos, d->pSdwModel->uNumPos * sizeof(Vec3_t));
    const f32* m = p->pOrientPos->m;
    TMRenderSetZRange(0.0f, llCShadowFarZ(p->fViewSpaceZ));
    TMRenderBindMaterial(&llCShadow_Info.ShadowMat);
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, u16(n));
    for (u32 j = 0; j < n; j++) {
        Vec3_t l = t.pVtxArray[j] ? *t.pVtxArray[j] : Vec3_t{0, 0, 0};
        // The outline is stretched in the car's own axes, before the transform turns it.
        l.vx *= 4.0f / 3.0f;
        l.vy *= 0.8f;
        Vec3_t v = {m[0] * l.vx + m[1] * l.vy + m[2] * l.vz + m[3],
                    m[4] * l.vx + m[5] * l.vy + m[6] * l.vz + m[7],
                    m[8] * l.vx + m[9] * l.vy + m[10] * l.vz + m[11]};
        // Slides the point along the light until it meets the plane. With plane (0, 1, 0, 0),
        // light (1, -1, 0) and point (0, 2, 0), ln is -1 and s is -2, giving (2, 0, 0). The
        // light's length cancels out.
        const f32 s = (pl.vx * v.vx + pl.vy * v.vy + pl.vz * v.vz + pl.vw) / ln;
        v.vx -= L.vx * s, v.vy -= L.vy * s, v.vz -= L.vz * s;
        if (t.pVtxArray[j]) *t.pVtxArray[j] = v;
        // The 0.3 lift goes only into the vertex sent, not into the position stored above.
        GXPosition3f32(v.vx, v.vy, v.vz + 0.3f);
        GXColor4u8(p->Color.r, p->Color.g, p->Color.b, p->Color.a);
        GXTexCoord2f32(t.pTmpl->pUV[j].vx, 1.0f - t.pTmpl->pUV[j].vy);
    }
    GXEnd();
    return true;
}

void llCShadowLogicalInit(u32) {}
void llCShadowLogicalShutdown(void) {}

void LLDMShadowInit(void) {
    _LLDMSdw_Info.ShadowMatColor = GXColor{0, 0, 0, 128};
    _LLDMSdw_Info.bIsInitialized = 1;
}
void LLDMShadowShutdown(void) {
    // Only the flag is cleared; the colour stays until the next start sets it.
    _LLDMSdw_Info.bIsInitialized = 0;
}
