// Scene lights: the two directional lights set from the track model's light
// chunk and the track's specular row, and light 0's binding to the hardware.
#include "V3DbStmt.h"
#include "lltrack/LLTrack.h"
#include "render/light.h"
#include "lllight.h"

#include <cmath>

// Holds two lights, of which LightBind sends only light 0 to the hardware. LightInit resets both
// to the default, overlays the chunk's definitions, then takes light 0's specular from the track's
// row, so that row must be current by then. The chunk fills LightDir while LightBind reads
// LightDirView, so the view-space vector has to be updated between the two.
LightParms_t Light_CurParms[2];
u8 _Light_bCurParmsInit;
GXLightObj _Light_GXLightObj;

const LightParms_t _Light_DefaultParm = {
    {0.0f, 0.0f, 1.0f},   {0.0f, 0.0f, 1.0f},   {60, 60, 70, 0},
    {140, 140, 120, 255}, {210, 205, 180, 255}, 150.0f,
};

namespace {

constexpr u32 kLightAmbient = 0, kLightSun = 1;

void SetDirection(LightParms_t* l, const TMLightDef_t& d) {
    // Swaps the axes from y up to z up: (3, 0, 4) becomes (3, -4, 0) with length 5, stored as
    // (0.6, -0.8, 0).
    const f32 x = d.Direction[0], y = -f32(d.Direction[2]), z = d.Direction[1];
    const f32 len = std::sqrt(x * x + y * y + z * z);
    // A zero or broken direction keeps the default one.
    if (!std::isfinite(len) || len <= 0.0f) return;
    l->LightDir = Vec3_t{x / len, y / len, z / len};
}

} // namespace

u8 LightClampByte(f32 b) {
    if (!(b > 0.0f)) return 0; // NaN and negatives
    // The limit is tested before the cast because converting a float beyond the byte's range is
    // undefined.
    return b >= 255.0f ? 255 : u8(b);
}

u8 LightColorByte(f32 v) {
    return LightClampByte(255.0f * v);
}

void LightInit(TMLightChunk_t* chunk) {
    Light_CurParms[0] = Light_CurParms[1] = _Light_DefaultParm;
    const u32 n = chunk ? u32(chunk->nLightDefs) : 0;
    const TMLightDef_t* defs = n ? chunk->pLightDefs.Get<const TMLightDef_t>() : nullptr;
    for (u32 i = 0; i < n; i++) {
        const TMLightDef_t& d = defs[i];
        const u8 r = LightColorByte(d.LightColor[0]), g = LightColorByte(d.LightColor[1]),
                 b = LightColorByte(d.LightColor[2]);
        if (d.LightType == kLightAmbient) {
            for (LightParms_t& l : Light_CurParms) {
                l.Ambient.r = r;
                l.Ambient.g = g;
                l.Ambient.b = b;
            }
            continue;
        }
        // Any type other than ambient and sun lands on light 1, and a later definition for the
        // same light replaces an earlier one.
        LightParms_t& l = Light_CurParms[d.LightType == kLightSun ? 0 : 1];
        l.Diffuse.r = r;
        l.Diffuse.g = g;
        l.Diffuse.b = b;
        SetDirection(&l, d);
    }
    // The colour bytes are stored signed; they mean 0 to 255.
    u8 colour[3] = {};
    f32 intensity = 0.0f, exponent = 0.0f;
    VDbCompilePerformOp(
        nullptr,
        "select 'KCRT'.'RCSX' into \x80 and 'KCRT'.'GCSX' into \x80 and 'KCRT'.'BCSX' into \x80 and "
        "'KCRT'.'NISX' into \x86 and 'KCRT'.'XESX' into \x86 from 'KCRT' inner join 'FNIG' on "
        "'KCRT'.'DIRT' = 'FNIG'.'DIRT'\n",
        &colour[0], &colour[1], &colour[2], &intensity, &exponent);
    LightSetSpecular(colour, intensity, exponent);
    _Light_bCurParmsInit = 1;
}

void LightSetSpecular(const u8 colour[3], f32 intensity, f32 exponent) {
    GXColor& s = Light_CurParms[0].Specular;
    s.r = LightClampByte(f32(colour[0]) * intensity);
    s.g = LightClampByte(f32(colour[1]) * intensity);
    s.b = LightClampByte(f32(colour[2]) * intensity);
    Light_CurParms[0].fShininess = 6.0f * exponent;
}

void LightBind(f32 shininess) {
    const LightParms_t& l = Light_CurParms[0];
    // A negative argument selects light 0's own shininess; zero counts as a real value.
    const f32 h = shininess >= 0.0f ? shininess : l.fShininess;
    // The last three terms sum to 1, so a fully aligned highlight keeps full strength for any h:
    // 60 gives 30, 0 and -29.
    GXInitLightAttn(&_Light_GXLightObj, 0.0f, 0.0f, 1.0f, h / 2.0f, 0.0f, 1.0f - h / 2.0f);
    GXSetTevKColor(GX_KCOLOR0, l.Specular);
    GXInitLightColor(&_Light_GXLightObj, l.Diffuse);
    // The stored vector points towards the light, while GX takes the direction the light travels.
    GXInitSpecularDir(&_Light_GXLightObj, -l.LightDirView.vx, -l.LightDirView.vy, -l.LightDirView.vz);
    GXLoadLightObjImm(&_Light_GXLightObj, GX_LIGHT0);
    GXSetChanAmbColor(GX_COLOR0, l.Ambient);
}
