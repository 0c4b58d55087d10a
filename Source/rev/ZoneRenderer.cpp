// The zone renderer (see render/ZoneRenderer.h): textured quads raised a
// little above the track, alpha blended without depth writes.
#include "render/ZoneRenderer.h"

#include <cmath>

#include "AnimTexLib.h"
#include "Matrix.h"
#include "Resource.h"
#include "TMRender.h"
#include "cars/car.h"
#include "cars/physobj.h"
#include "gx.h"
#include "interface/llscreenpass.h"

namespace {

constexpr s32 kDevice = 44;
// Added to the z of each corner as it is sent, so callers pass corners at the cars' own height.
constexpr f32 kRaise = 0.3f;
// Serves both ends of a tether's fill: below it nothing is drawn, and within it of 1 the tether
// counts as full.
constexpr f32 kEpsilon = 0.0000001f;

// The low 8 bits of the integer part of 255 x c; NaN gives 0.
u8 ColorByte(f32 c) {
    // Values outside 0 to 1 wrap instead of clamping: 0.5 gives 127, 1.0 gives 255, but 2.0 gives
    // 510, whose low byte is 254.
    const f32 v = 255.0f * c;
    // Tested before the cast, since converting a NaN or an out-of-range float to s32 is undefined.
    if (!(v == v) || v >= 2147483648.0f || v <= -2147483648.0f) return 0;
    return u8(s32(v) & 0xFF);
}

// A null result is what the draw methods test to skip a quad.
AnimTexObj_t* Load(void* file, s32 index) {
    if (!file) return nullptr;
    AnimTexRes res = {file, index};
    return AnimTexObjAddRes(&res, 0);
}

// The texture object goes before the resource it was made from. The pointer is cleared through the
// reference, so a second call does nothing.
void Unload(void* file, s32 index, AnimTexObj_t*& tex) {
    if (tex) {
        AnimTexObjDelete(tex);
        ResUnLoad(file, index);
    }
    tex = nullptr;
}

bool Finite(const Vec3_t& v) {
    return std::isfinite(v.vx) && std::isfinite(v.vy) && std::isfinite(v.vz);
}

Vec3_t V3(const Vec4_t& v) {
    return Vec3_t{v.vx, v.vy, v.vz};
}

// One quad of four corners with the frame's cell of the texture.
void DrawTexturedQuad(const AnimTexObj_t* tex, const Vec3_t corners[4], GXColor color, s32 frame) {
    Vec2_t uv[4];
    // Each uv is paired with the corner of the same index, so the callers' corner order sets how
    // the picture lies.
    AnimTexGenUVsWithOffset(tex, 0, u32(frame), 0, uv);
    TMRenderBindShader(TMShaderLibGetShader("OnePass2XModNL"));
    const LLTexBindParm& bind = tex->LLTexBindInfo;
    // Only a paletted texture has a lookup table to load.
    if (tex->texture.pPaletteData) GXLoadTlut(&bind.tlutObj, GX_TLUT0);
    GXLoadTexObj(&bind.texObj, GX_TEXMAP0);
    LLScreenVtxFormat();
    TMXform(0, nullptr);
    TMRenderSetZRange(0.0f, 0.9999f);
    // GX expects exactly four vertices here, each sent as position, colour, then texture
    // coordinate.
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (u32 i = 0; i < 4; i++) {
        GXPosition3f32(corners[i].vx, corners[i].vy, corners[i].vz + kRaise);
        GXColor4u8(color.r, color.g, color.b, color.a);
        GXTexCoord2f32(uv[i].vx, uv[i].vy);
    }
    GXEnd();
    // The full depth range is put back for whatever draws next.
    TMRenderSetZRange(0.0f, 1.0f);
}

} // namespace

ZoneRenderer::ZoneRenderer() {
    mZoneTextureResourceFile = ResOpenDevice("effect.dat", kDevice);
    if (!mZoneTextureResourceFile) return;
    ResSetFlags(mZoneTextureResourceFile, 1);
    mpaZoneTetherTexture = Load(mZoneTextureResourceFile, ZONE_TEX_TETHER);
    mpaZoneIncompleteTetherTexture = Load(mZoneTextureResourceFile, ZONE_TEX_INCOMPLETE_TETHER);
    mpaZoneIndicatorTexture = Load(mZoneTextureResourceFile, ZONE_TEX_INDICATOR);
}

// Unloads in reverse order of loading and closes the file last, because each unload still needs
// it.
ZoneRenderer::~ZoneRenderer() {
    if (!mZoneTextureResourceFile) return;
    Unload(mZoneTextureResourceFile, ZONE_TEX_INDICATOR, mpaZoneIndicatorTexture);
    Unload(mZoneTextureResourceFile, ZONE_TEX_INCOMPLETE_TETHER, mpaZoneIncompleteTetherTexture);
    Unload(mZoneTextureResourceFile, ZONE_TEX_TETHER, mpaZoneTetherTexture);
    ResClose(mZoneTextureResourceFile);
    mZoneTextureResourceFile = nullptr;
}

// Call before the draw methods, which set neither blending nor depth mode themselves. Quads are
// still hidden by nearer geometry but do not hide one another.
void ZoneRenderer::RenderBegin() {
    TMRenderSetBlendMode(TMRENDER_BLEND_ALPHA);
    TMRenderSetZMode(1, GX_LEQUAL, 0);
}

// Sets fixed values, not those in force before RenderBegin.
void ZoneRenderer::RenderEnd() {
    TMRenderSetZMode(1, GX_LEQUAL, 1);
    TMRenderSetBlendMode(TMRENDER_BLEND_NONE);
}

// A full tether plays the tether texture at the given frame; a partial one
// shows the incomplete tether's frame for its fill (16 frames). Two cars at
// one place give no side direction and no quad.
void ZoneRenderer::DrawZoneTether(const Car_t* a, const Car_t* b, f32 width, f32 red, f32 green, f32 blue,
                                  f32 alpha, f32 fill, s32 frame) {
    // Written as a negated comparison so that a NaN fill is refused too.
    if (!(fill >= kEpsilon) || !a || !b || !a->pPhysObj || !b->pPhysObj) return;
    const bool full = 1.0f - fill < kEpsilon;
    const AnimTexObj_t* tex = full ? mpaZoneTetherTexture : mpaZoneIncompleteTetherTexture;
    if (!tex) return;
    // The caller's frame is replaced: a fill of 0.5 gives frame 8, and the largest partial fill
    // gives 15.
    if (!full) frame = s32(u16(s32(16.0f * fill)));
    const Vec3_t pa = V3(a->pPhysObj->ObjPositionCopy), pb = V3(b->pPhysObj->ObjPositionCopy);
    const Vec3_t up = V3(a->pPhysObj->UpDirCopy);
    const Vec3_t d = {pb.vx - pa.vx, pb.vy - pa.vy, pb.vz - pa.vz};
    // Cross product of the first car's up and the line between the cars, so the quad's width lies
    // across the tether. With up (0,0,1), d (10,0,0) and width 4, side is (0,10,0), then scaled by
    // 0.2 to (0,2,0), half the width each way.
    Vec3_t side = {up.vy * d.vz - up.vz * d.vy, up.vz * d.vx - up.vx * d.vz, up.vx * d.vy - up.vy * d.vx};
    const f32 len = std::sqrt(side.vx * side.vx + side.vy * side.vy + side.vz * side.vz);
    // Also catches a line parallel to up, and prevents a division by zero below.
    if (!(len > 0.0f) || !std::isfinite(len)) return;
    const f32 k = width * 0.5f / len;
    side = {side.vx * k, side.vy * k, side.vz * k};
    // Corners run round the outline; another order could make the quad cross itself.
    const Vec3_t corners[4] = {{pb.vx + side.vx, pb.vy + side.vy, pb.vz + side.vz},
                               {pa.vx + side.vx, pa.vy + side.vy, pa.vz + side.vz},
                               {pa.vx - side.vx, pa.vy - side.vy, pa.vz - side.vz},
                               {pb.vx - side.vx, pb.vy - side.vy, pb.vz - side.vz}};
    // These two corners between them use both positions and the side vector, so a non-finite value
    // in any of them shows here.
    if (!Finite(corners[0]) || !Finite(corners[2])) return;
    DrawTexturedQuad(tex, corners,
                     GXColor{ColorByte(red), ColorByte(green), ColorByte(blue), ColorByte(alpha)}, frame);
}

// A square of side 2 x radius under the car, aligned with it.
void ZoneRenderer::DrawZoneIndicator(const Car_t* car, f32 radius, f32 red, f32 green, f32 blue, f32 alpha,
                                     s32 frame) {
    if (!mpaZoneIndicatorTexture || !car || !car->pPhysObj) return;
    const Vec3_t p = V3(car->pPhysObj->ObjPositionCopy);
    const Vec3_t f = V3(car->pPhysObj->ForwardDirCopy), l = V3(car->pPhysObj->LateralDirCopy);
    // Half diagonals of the square. With forward (1,0,0), lateral (0,1,0) and radius 3 they are
    // (3,3,0) and (3,-3,0), giving corners 3 either side of the car.
    const Vec3_t a = {(f.vx + l.vx) * radius, (f.vy + l.vy) * radius, (f.vz + l.vz) * radius};
    const Vec3_t b = {(f.vx - l.vx) * radius, (f.vy - l.vy) * radius, (f.vz - l.vz) * radius};
    const Vec3_t corners[4] = {{p.vx - a.vx, p.vy - a.vy, p.vz - a.vz},
                               {p.vx + b.vx, p.vy + b.vy, p.vz + b.vz},
                               {p.vx + a.vx, p.vy + a.vy, p.vz + a.vz},
                               {p.vx - b.vx, p.vy - b.vy, p.vz - b.vz}};
    DrawTexturedQuad(mpaZoneIndicatorTexture, corners,
                     GXColor{ColorByte(red), ColorByte(green), ColorByte(blue), ColorByte(alpha)}, frame);
}
