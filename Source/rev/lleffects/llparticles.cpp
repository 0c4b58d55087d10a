// The particle pass: the systems the manager updated this frame drawn as
// textured quads, one quad list per system, sent already in view space. Also
// the 33 animated particle textures.
#include <cmath>

#include "AnimTexLib.h"
#include "Matrix.h"
#include "Resource.h"
#include "TMRender.h"
#include "effects/particlesys.h"
#include "gx.h"
#include "render/RaceRender.h"

namespace {

// LLParticlesDraw draws no quads while this is null, which is the case before LLParticlesInit and
// after LLParticlesShutdown.
TMShader_T* _LLParticle_pShader;
TMShader_T* _LLParticle_pShaderNoTex;
u8 _LLParticle_bInitialized;

// Corners run from -1 to 1, so a particle's size is half its edge: size 2 gives a quad 4 units
// wide. Both tables list corners in the order the texture coordinates are paired with them.
constexpr Vec3_t _LLParticle_UnitQuad[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
constexpr Vec3_t _LLParticle_UnitQuadWorld[4] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};

// FLAG_QUARTER_X has an effect only together with FLAG_SYSTEM_SPACE.
enum : u8 { FLAG_PARENT_IS_CAMERA = 0x01, FLAG_SYSTEM_SPACE = 0x02, FLAG_QUARTER_X = 0x20 };

// Returns a reference to the live entry, so after a push or pop a new call is needed to reach the
// new top.
Mat_t& Top() {
    return _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
}

// 255 x c truncated; NaN gives 0, the rest is clamped to a byte.
u8 ColorByte(f32 c) {
    const f32 v = 255.0f * c;
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return u8(v);
}

// Degrees as 24-bit angle units, truncated; a value no angle can hold gives 0.
s32 Angle(f32 degrees) {
    const f32 a = MATH_ANGLE_UNITS * degrees / 360.0f;
    // The range test comes before the cast because converting a float that does not fit in s32 is
    // undefined; NaN fails both comparisons.
    return a > -2147483648.0f && a < 2147483648.0f ? s32(a) : 0;
}

// Leaves out the translation column, because the corners are offsets added to a centre that has
// already been moved.
Vec3_t Rot(const Mat_t& m, const Vec3_t& p) {
    return {m.m[0] * p.vx + m.m[1] * p.vy + m.m[2] * p.vz, m.m[4] * p.vx + m.m[5] * p.vy + m.m[6] * p.vz,
            m.m[8] * p.vx + m.m[9] * p.vy + m.m[10] * p.vz};
}

void Blend(PBlendTypeT type) {
    switch (type) {
    case PBT_ALPHA:
        TMRenderSetBlendMode(TMRENDER_BLEND_ALPHA);
        break;
    case PBT_BLEND:
        // The factors are then set directly: source plus destination times (1 - source). Source
        // 0.5 over 0.5 gives 0.75, and black changes nothing. Alpha plays no part, which is why
        // LLParticlesColor fades this type through its colour.
        TMRenderSetBlendMode(TMRENDER_BLEND_CUSTOM);
        GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_INVSRCCLR, GX_LO_NOOP);
        break;
    default:
        TMRenderSetBlendMode(TMRENDER_BLEND_ADDALPHA);
        break;
    }
}

} // namespace

// A particle's colour: the system's, or its ramp's at the particle's life
// (the 3-colour smooth ramp from its three values), faded in and out on the
// colour for PBT_BLEND and on alpha otherwise. A fade that would divide by
// zero is not applied.
GXColor LLParticlesColor(const ParticleSysObjT* s, Particle* p, const Vec3_t* c) {
    const ColorRampT* ramp = s->useColorRamp ? s->pColorRamp : nullptr;
    const f32 t = p->percentLife;
    f32 rgb[3] = {s->color.vx, s->color.vy, s->color.vz};
    f32 a = s->color.vw;
    if (c) {
        // The three weights always sum to 1. At t = 0.5 they are 0.25, 0.5 and 0.25, so the middle
        // value pulls the curve without being reached unless the outer two average to it.
        const f32 u = 1.0f - t, w0 = u * u, w1 = 2.0f * t * u, w2 = t * t;
        rgb[0] = c[0].vx * w0 + c[1].vx * w1 + c[2].vx * w2;
        rgb[1] = c[0].vy * w0 + c[1].vy * w1 + c[2].vy * w2;
        rgb[2] = c[0].vz * w0 + c[1].vz * w1 + c[2].vz * w2;
    } else if (ramp) {
        Vec3_t v;
        // The index found is kept in the particle and handed back on its next evaluation.
        p->uColorIndex = u8(ColorRampEval(ramp, t, &v, p->uColorIndex));
        rgb[0] = v.vx;
        rgb[1] = v.vy;
        rgb[2] = v.vz;
    }
    if (s->useFade) {
        f32 f = 1.0f;
        // With fadeOut 0.75, a life of 0.9 gives 0.1 / 0.25 = 0.4. The fade-in test comes second,
        // so it wins where the two ranges overlap.
        if (t >= s->fadeOut && s->fadeOut < 1.0f) f = (1.0f - t) / (1.0f - s->fadeOut);
        if (t < s->fadeIn && s->fadeIn > 0.0f) f = t / s->fadeIn;
        if (s->blendType == PBT_BLEND) {
            rgb[0] *= f;
            rgb[1] *= f;
            rgb[2] *= f;
        } else {
            a *= f;
        }
    }
    return GXColor{ColorByte(rgb[0]), ColorByte(rgb[1]), ColorByte(rgb[2]), ColorByte(a)};
}

namespace {

// Expects the system's matrix on top of the stack and a non-null pAnimDat, both arranged by
// LLParticlesDraw.
void DrawParticles(ParticleSysObjT* s) {
    const AnimTexObj_t* tex = s->pAnimDat;
    const ColorRampT* ramp = s->useColorRamp ? s->pColorRamp : nullptr;
    const bool smooth3 = ramp && ramp->numColors == 3 && ramp->interpType == COLOR_INTERP_SMOOTH;
    Vec3_t c[3] = {};
    // The ramp is sampled once per system here; LLParticlesColor then only weights the three
    // values for each particle.
    if (smooth3) {
        ColorRampEval(ramp, 0.0f, &c[0], 0);
        ColorRampEval(ramp, 0.5f, &c[1], 0);
        ColorRampEval(ramp, 1.0f, &c[2], 0);
    }
    const LLTexBindParm& bind = tex->LLTexBindInfo;
    if (tex->texture.pPaletteData) GXLoadTlut(&bind.tlutObj, GX_TLUT0);
    GXLoadTexObj(&bind.texObj, GX_TEXMAP0);
    TMRenderBindShader(_LLParticle_pShader);
    // Position, colour and texture coordinate are sent inline, and the loop below must write them
    // in this order for each vertex.
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    const u32 n = s->numParticles;
    // The count is promised up front, so the loop may not skip a particle. It is 16 bits wide,
    // which 4 x n fits up to n = 16383.
    GXBegin(GX_QUADS, GX_VTXFMT0, u16(4 * n));
    // A copy, so the centres use the system's matrix whatever the loop does to the stack.
    const Mat_t view = Top();
    for (u32 i = 0; i < n; i++) {
        Particle* p = s->pArray[i];
        const GXColor col = LLParticlesColor(s, p, smooth3 ? c : nullptr);
        Vec2_t uv[4];
        AnimTexGenUVsWithOffset(tex, p->age, p->startFrame, s->playSpeed, uv);
        const f32 size = PSysRenderCalcParticleScale(s, p);
        const Vec3_t& q = p->pos[1];
        const Vec3_t C = {view.m[0] * q.vx + view.m[1] * q.vy + view.m[2] * q.vz + view.m[3],
                          view.m[4] * q.vx + view.m[5] * q.vy + view.m[6] * q.vz + view.m[7],
                          view.m[8] * q.vx + view.m[9] * q.vy + view.m[10] * q.vz + view.m[11]};
        Vec3_t corner[4];
        // Pushed and popped for each particle, so one roll never adds to the next.
        MatPush();
        if (s->uUserFlags & FLAG_SYSTEM_SPACE) {
            // The turn is applied on top of the system's matrix, so the quad lies in the system's
            // own plane, and all its particles share one angle.
            MatRotZ(Angle(s->rollStartRange));
            if (s->uUserFlags & FLAG_QUARTER_X) MatRotX(MATH_ANGLE_QUARTERTURN);
            for (u32 k = 0; k < 4; k++) {
                const Vec3_t v = {_LLParticle_UnitQuadWorld[k].vx * size,
                                  _LLParticle_UnitQuadWorld[k].vy * size,
                                  _LLParticle_UnitQuadWorld[k].vz * size};
                corner[k] = Rot(Top(), v);
            }
        } else {
            // Starting from the unit matrix drops the view rotation: the quad stays flat to the
            // screen and only its own roll turns it.
            MatMakeUnit();
            MatRotZ(Angle(p->currRoll));
            for (u32 k = 0; k < 4; k++) {
                const Vec3_t v = {_LLParticle_UnitQuad[k].vx * size, _LLParticle_UnitQuad[k].vy * size, 0.0f};
                corner[k] = Rot(Top(), v);
            }
        }
        MatPop();
        for (u32 k = 0; k < 4; k++) {
            GXPosition3f32(C.vx + corner[k].vx, C.vy + corner[k].vy, C.vz + corner[k].vz);
            GXColor4u8(col.r, col.g, col.b, col.a);
            GXTexCoord2f32(uv[k].vx, uv[k].vy);
        }
    }
    GXEnd();
}

} // namespace

void LLParticlesInit(void) {
    _LLParticle_pShader = TMShaderLibGetShader("ComOnePassNL");
    _LLParticle_pShaderNoTex = TMShaderLibGetShader("ComColorNL");
    _LLParticle_bInitialized = 1;
}

void LLParticlesShutdown(void) {
    _LLParticle_pShader = nullptr;
    _LLParticle_pShaderNoTex = nullptr;
    _LLParticle_bInitialized = 0;
}

void LLParticlesLoadAnimTexLib(AnimTexRes* res, AnimTexObj_t** tex, void* file) {
    // Both arrays must hold PARTICLES_NUM_ANIMTEX entries. Without a file every texture is null,
    // and LLParticlesDraw skips systems that have none.
    for (u32 i = 0; i < PARTICLES_NUM_ANIMTEX; i++) {
        res[i].resFile = file;
        tex[i] = file ? AnimTexObjAddRes(&res[i], 0) : nullptr;
        // The texture keeps its own copy of the texels.
        if (file) ResUnLoad(file, res[i].resIndex);
    }
}

void LLParticlesUnLoadAnimTexLib(AnimTexObj_t** tex) {
    for (u32 i = 0; i < PARTICLES_NUM_ANIMTEX; i++) {
        if (tex[i]) AnimTexObjDelete(tex[i]);
        // Clearing the entry makes a second unload do nothing.
        tex[i] = nullptr;
    }
}

void LLParticlesResetBuffer(void) {}

void LLParticlesDrawSetup(void) {
    // The unit matrix is there only for TMXform; the pop brings back the caller's matrix, which
    // DrawParticles applies itself.
    MatPushUnit();
    TMXform(0, nullptr);
    MatPop();
    GXSetDither(GX_FALSE);
}

void LLParticlesDrawDone(void) {
    // This also turns dithering back on after LLParticlesDrawSetup switched it off.
    RenderstReset();
}

// The header must be the one inside a ParticleSysObjT, as ParticlesDrawAll passes it. The result
// is 1 whether or not anything was drawn.
s32 LLParticlesDraw(ObjHdr_t* obj, s32) {
    auto* s = reinterpret_cast<ParticleSysObjT*>(obj);
    if (!s || !s->active || s->numParticles == 0) return 1;
    MatPush();
    // Loading replaces the pushed copy of the matrix, so the caller's own is untouched and returns
    // with the pop.
    if ((s->uUserFlags & FLAG_PARENT_IS_CAMERA) && s->pParentXform) MatLoad(s->pParentXform);
    if (!s->hasParentXform && s->pParentXform) {
        // The product goes to a temporary because the stack top is also one of its inputs.
        Mat_t m;
        MatMulMatrices4x4(&m, &Top(), s->pParentXform);
        Top() = m;
    }
    // With depth writes off, overlapping quads blend instead of hiding one another; writes come
    // back on after the system.
    TMRenderSetZMode(1, GX_LEQUAL, 0);
    Blend(s->blendType);
    if (s->useTexture && s->pAnimDat && _LLParticle_pShader) DrawParticles(s);
    MatPop();
    TMRenderSetZMode(1, GX_LEQUAL, 1);
    TMRenderSetBlendMode(TMRENDER_BLEND_NONE);
    return 1;
}

void ParticlesDrawAll(s32 iTicks) {
    // With no active system the draw state is left exactly as it was.
    if (_Particles_SysCache.uNumActive == 0) return;
    LLParticlesDrawSetup();
    for (u32 i = 0; i < _Particles_SysCache.uNumActive; i++)
        LLParticlesDraw(&_Particles_SysCache.pList[i]->header, iTicks);
    LLParticlesDrawDone();
}
