// Texture objects and palettes of the model renderer over the graphics
// processor's objects. The texel data belong to the resource they came from.
#include "TMRender.h"
#include "os.h"

#include <cstring>

namespace {

// A power of two has one bit set, so clearing the lowest bit leaves nothing: 8 & 7 is 0, but 12 &
// 11 is 8. Zero and negative sizes are refused first.
bool IsPow2(s32 v) {
    return v > 0 && (v & (v - 1)) == 0;
}
bool IsColourIndex(u32 format) {
    return format == GX_TF_C4 || format == GX_TF_C8;
}

} // namespace

// The texture object keeps the address of the texels, not a copy, so they must stay in place while
// the texture is in use.
void TMTextureSetTexData(TMTexture_t* tex, void* texels, s32 w, s32 h, s32 format, s32 nMips, s32 size,
                         TMClut_t*) {
    // Stored before the filter call below, which reads it to choose the filter and the highest
    // level.
    tex->nMipmaps = u16(nMips);
    tex->uDataSize = u32(size);
    tex->uWidth = u16(w);
    tex->uHeight = u16(h);
    if (format == s32(GLIB_TEXSTORAGETYPE_RAW8)) return; // never given to the graphics processor
    const GXBool mip = nMips > 1;
    // The graphics processor reads main memory, not the processor's cache, so the texels are
    // written back first, with all their levels when there are several.
    DCFlushRange(texels, GXGetTexBufferSize(u16(w), u16(h), u32(format), mip, u8(nMips)));
    // The hardware repeats only power-of-two sizes, and each axis is decided alone: 64 x 48
    // repeats across and clamps down.
    const GXTexWrapMode s = IsPow2(w) ? GX_REPEAT : GX_CLAMP;
    const GXTexWrapMode t = IsPow2(h) ? GX_REPEAT : GX_CLAMP;
    if (IsColourIndex(u32(format)))
        GXInitTexObjCI(&tex->TexObj, texels, u16(w), u16(h), u32(format), s, t, mip, GX_TLUT0);
    else
        GXInitTexObj(&tex->TexObj, texels, u16(w), u16(h), u32(format), s, t, mip);
    // Asks for the smoothest filter and lets TMTextureSetFilter lower it to what the level count
    // and format allow.
    TMTextureSetFilter(tex, GX_LIN_MIP_LIN, GX_LINEAR, 0.0f, 0, 0, GX_ANISO_1);
}

void TMTextureTexNew(TMTexture_t* tex, void* texels, s32 w, s32 h, s32 format, s32 nMips, s32 size,
                     TMClut_t* clut) {
    TMTextureSetTexData(tex, texels, w, h, format, nMips, size, clut);
}

void TMTextureSetFilter(TMTexture_t* tex, GXTexFilter min, GXTexFilter mag, f32 lodBias, u8 biasClamp,
                        u8 edgeLod, GXAnisotropy aniso) {
    if (!tex) return;
    if (tex->nMipmaps < 2) {
        // One level: a mipmapping filter falls back to its base.
        if (min == GX_NEAR_MIP_NEAR || min == GX_NEAR_MIP_LIN) min = GX_NEAR;
        if (min == GX_LIN_MIP_NEAR || min == GX_LIN_MIP_LIN) min = GX_LINEAR;
    }
    // The format is read back from the texture object, so that must be initialised before a filter
    // is set.
    if (IsColourIndex(GXGetTexObjFmt(&tex->TexObj))) {
        // Colour indexes cannot be blended between levels.
        if (min == GX_LIN_MIP_LIN) min = GX_LIN_MIP_NEAR;
        if (min == GX_NEAR_MIP_LIN) min = GX_NEAR_MIP_NEAR;
        aniso = GX_ANISO_1;
    }
    // Levels count from 0, so four of them give a highest level of 3; a count of 0 must not give
    // -1.
    const f32 maxLod = tex->nMipmaps > 0 ? f32(tex->nMipmaps - 1) : 0.0f;
    GXInitTexObjLOD(&tex->TexObj, min, mag, 0.0f, maxLod, lodBias, biasClamp, edgeLod, aniso);
}

void TMTextureSetFilterParm(TMTexture_t* tex, const TMTexFilter_t* f) {
    TMTextureSetFilter(tex, f->MinFilter, f->MagFilter, f->LodBias, f->bBiasClamp, f->bEdgeLod, f->MaxAniso);
}

void TMTextureSetWrap(TMTexture_t* tex, GXTexWrapMode s, GXTexWrapMode t) {
    if (!tex) return;
    GXInitTexObjWrapMode(&tex->TexObj, s, t);
}

void TMTextureSetWrapMode(TMTexture_t* tex, TMTexAddrMode_e u, TMTexAddrMode_e v) {
    // Indexed by the address mode's value; 3 or more falls back to repeat.
    static const GXTexWrapMode modes[3] = {GX_REPEAT, GX_MIRROR, GX_CLAMP};
    TMTextureSetWrap(tex, modes[u < 3 ? u32(u) : 0u], modes[v < 3 ? u32(v) : 0u]);
}

void TMTextureClutNew(TMClut_t* clut, void* entries, s32 format, s32 nEntries, u32 size) {
    std::memset(clut, 0, sizeof *clut);
    DCFlushRange(entries, u32(4 * nEntries));
    if (format >= 0 && format <= s32(GLIB_PALSTORAGETYPE_16BIT_RGB5A3)) {
        clut->Type = TM_CLUT_16;
        GXInitTlutObj(&clut->Clut16Obj, entries, GXTlutFmt(format), u16(nEntries));
    } else if (format == s32(GLIB_PALSTORAGETYPE_32BIT)) {
        // 32-bit entries are read as a small RGBA8 texture.
        clut->Type = TM_CLUT_32;
        // A 4 x 4 texture holds 16 entries and a 16 x 16 one 256, so 17 entries already need the
        // larger.
        const u16 side = nEntries <= 16 ? 4 : 16;
        GXInitTexObj(&clut->Clut32Obj, entries, side, side, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, 0);
        GXInitTexObjLOD(&clut->Clut32Obj, GX_NEAR, GX_NEAR, 0.0f, 0.0f, 0.0f, 0, 0, GX_ANISO_1);
    } else {
        clut->Type = TM_CLUT_RG_BA;
        GXInitTlutObj(&clut->ClutRG16Obj, entries, GX_TL_IA8, u16(nEntries));
        // The second half of the data holds the other palette: with a size of 1024 it starts at
        // byte 512.
        GXInitTlutObj(&clut->ClutBA16Obj, static_cast<u8*>(entries) + size / 2, GX_TL_IA8, u16(nEntries));
    }
    clut->uDataSize = size;
}

void TMTextureMakeNullTexture(TMTexture_t* tex) {
    // One buffer serves every null texture, so it is static and has the 32-byte alignment texture
    // data need. Texels of 0xFF read as full intensity.
    alignas(32) static u8 s_NullTexels[256];
    std::memset(s_NullTexels, 0xFF, sizeof s_NullTexels);
    TMTextureSetTexData(tex, s_NullTexels, 8, 8, GX_TF_I8, 1, 0, nullptr);
    TMTextureSetWrap(tex, GX_REPEAT, GX_REPEAT);
}

void TMTextureTexDelete(TMTexture_t*) {}
void TMTextureClutDelete(TMClut_t*) {}
void TMTextureSetTexName(TMTexture_t*, const char*) {}
