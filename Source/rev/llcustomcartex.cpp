// Custom car textures on the console side: the conversion between the
// linear images the bakes compose and the graphics processor's tiles, and
// the patch of a baked 8-bit body into a car texture resource.
#include "Mem.h"
#include "Tex.h"
#include "V3DbStmt.h"
#include "createacar/CustomCarMem.h"
#include "createacar/CustomCarTex.h"
#include "llobjects/llcustomcar.h"

#include <cstring>

namespace {

enum : u32 { TEX_C8 = 9 };

// Linear to tiled, 8 bits: each band of 4 rows becomes its 8 x 4 tiles.
void Tile8(u8* p, u32 w, u32 h, u8* scratch) {
    for (u32 band = 0; band < h / 4; band++) {
        u8* b = p + size_t(band) * 4 * w;
        std::memcpy(scratch, b, size_t(4) * w);
        u8* out = b;
        for (u32 tx = 0; tx < w / 8; tx++)
            for (u32 r = 0; r < 4; r++, out += 8)
                std::memcpy(out, scratch + size_t(r) * w + 8 * tx, 8);
    }
}

void Untile8(u8* p, u32 w, u32 h, u8* scratch) {
    std::memcpy(scratch, p, size_t(w) * h);
    const u32 tw = w / 8;
    for (u32 t = 0; t < tw * (h / 4); t++) {
        const u32 tx = t % tw, ty = t / tw;
        for (u32 r = 0; r < 4; r++)
            std::memcpy(p + size_t(4 * ty + r) * w + 8 * tx, scratch + size_t(t) * 32 + 8 * r, 8);
    }
}

// Linear to tiled, 32 bits: each 4 x 4 tile holds its (A, R) pairs, then
// its (G, B) pairs; a linear texel is stored A, R, G, B.
void Tile32(u8* p, u32 w, u32 h, u8* scratch) {
    for (u32 band = 0; band < h / 4; band++) {
        u8* b = p + size_t(band) * 16 * w;
        std::memcpy(scratch, b, size_t(16) * w);
        for (u32 tx = 0; tx < w / 4; tx++) {
            u8* ar = b + size_t(tx) * 64;
            u8* gb = ar + 32;
            for (u32 i = 0; i < 16; i++) {
                const u8* s = scratch + (size_t(i / 4) * w + 4 * tx + i % 4) * 4;
                ar[2 * i] = s[0], ar[2 * i + 1] = s[1];
                gb[2 * i] = s[2], gb[2 * i + 1] = s[3];
            }
        }
    }
}

void Untile32(u8* p, u32 w, u32 h, u8* scratch) {
    std::memcpy(scratch, p, size_t(w) * h * 4);
    const u32 tw = w / 4;
    for (u32 t = 0; t < tw * (h / 4); t++) {
        const u32 tx = t % tw, ty = t / tw;
        const u8* ar = scratch + size_t(t) * 64;
        const u8* gb = ar + 32;
        for (u32 i = 0; i < 16; i++) {
            u8* d = p + (size_t(4 * ty + i / 4) * w + 4 * tx + i % 4) * 4;
            d[0] = ar[2 * i], d[1] = ar[2 * i + 1], d[2] = gb[2 * i], d[3] = gb[2 * i + 1];
        }
    }
}

} // namespace

void LLCustomCarTexSwizzleTexture(void* pData, u32 w, u32 h, u8 bits, u8 toTiled) {
    if (!pData || w == 0 || h == 0) return;
    const bool eight = bits == 8;
    if (toTiled && bits != 8 && bits != 32) return; // other depths need nothing
    // Only whole tiles convert.
    if (h % 4 || (eight ? w % 8 : w % 4)) return;
    const u64 size = u64(w) * h * (eight ? 1 : 4);
    if (size > 0xFFFFFFFFu) return;
    // Tiling works a band of 4 rows at a time; untiling needs the whole image.
    const u64 scratchSize = toTiled ? u64(eight ? 4 : 16) * w : size;
    u8* scratch = static_cast<u8*>(MemAllocMem(u32(scratchSize), 0, 0));
    if (!scratch) return; // nothing converts without room
    u8* p = static_cast<u8*>(pData);
    if (eight)
        toTiled ? Tile8(p, w, h, scratch) : Untile8(p, w, h, scratch);
    else
        toTiled ? Tile32(p, w, h, scratch) : Untile32(p, w, h, scratch);
    MemFree(scratch);
}

void LLCustomCarTexSwizzlePalette(u32, u32*, u8) {}

bool LLCustomCarTexPatchTex(TexMatTypeHdr_t* src, TexMatTypeHdr_t* dst) {
    if (!src || !dst || src == dst) return false;
    TexTextureChunk_t* st = TexGetTextureByIndex(src, 0);
    TexTextureChunk_t* dt = TexGetTextureByIndex(dst, 0);
    TexPaletteChunk_t* sp = TexGetNumPalettes(src) ? TexGetPaletteByIndex(src, 0) : nullptr;
    TexPaletteChunk_t* dp = TexGetNumPalettes(dst) ? TexGetPaletteByIndex(dst, 0) : nullptr;
    if (!st || !dt || !sp || !dp) return false;
    const u32 w = dt->Width, h = dt->Height;
    const u32 texels = u32(st->DataSize), palBytes = u32(sp->DataSize);
    u8* sd = st->pData.Get<u8>();
    u8* dd = dt->pData.Get<u8>();
    u8* spd = sp->pData.Get<u8>();
    u8* dpd = dp->pData.Get<u8>();
    // Both 8-bit, uncompressed, the same size; the destination holds the
    // source's texels and palette; whole tiles only.
    if (u32(st->TexStorageType) != TEX_C8 || u32(dt->TexStorageType) != TEX_C8) return false;
    if (u32(st->CompressionType) != 0 || u32(dt->CompressionType) != 0) return false;
    if (u32(st->Width) != w || u32(st->Height) != h || w % 8 || h % 4 || w == 0 || h == 0) return false;
    if (texels != w * h || u32(dt->DataSize) < texels || u32(dp->DataSize) < palBytes) return false;
    if (!sd || !dd || !spd || !dpd) return false;
    std::memmove(dd, sd, texels);
    LLCustomCarTexSwizzleTexture(dd, w, h, 8, 1);
    std::memmove(dpd, spd, palBytes);
    return true;
}

void LLCustomCarTexBakeTexture32b(CustomCarInfoT* pInfo, TexMatTypeHdr_t* pDst, _CustomCarTex_t* pTexs,
                                  CustomCarKern_t* kern, CustomCarKern_t* smallKern, u8 bTestCar) {
    CustomCarTexBakeTexture32b(pInfo, pDst, pTexs, kern, smallKern, bTestCar);
}

// The in-game custom car builds: the 8-bit body bake patched into the
// car's template copy, and the pit banner copied into its buffer.
TexMatTypeHdr_t* LLCarObjCustomBuildDecal(s32 carId, TexMatTypeHdr_t* pNewTex, u32) {
    // The player column is read as the game reads it; nothing uses it.
    s32 player = -1;
    VDbCompilePerformOp(nullptr, "select 'DILP' into \x82 from 'PMRC' where 'DIRC' = \x82\n", &player, carId);
    // Without a bake the car races in the template's plain paint.
    if (TexMatTypeHdr_t* baked = CustomCarMemIGBakeInOven(carId, CC_BAKEOUTPUT_8BIT))
        LLCustomCarTexPatchTex(baked, pNewTex);
    return pNewTex;
}

TexMatTypeHdr_t* LLCarObjCustomBuildPitBnr(s32 carId, TexMatTypeHdr_t* pNewTex, u32) {
    u32 size = 0;
    if (TexMatTypeHdr_t* banner = CustomCarMemIGBakeBannerInOven(carId, &size))
        if (pNewTex && size) TexMipmapDuplicate(pNewTex, banner, size);
    return pNewTex;
}
