// Recording doubles of the console's custom car services. The tiling hook
// converts for real (it is what the bakes hand their texels to), so a test
// can tile a texture back and compare.
#include "llcustomcar_double.h"

#include <cstring>
#include <vector>

#include "createacar/CustomCarMem.h"
#include "createacar/CustomCarTex.h"
#include "llobjects/llcustomcar.h"

LLCustomCarLog g_LLCustomCar;

size_t LLCustomCarLog::Count(const std::string& prefix) const {
    size_t n = 0;
    // rfind with position 0 can only match at the start, so each call that begins with prefix adds
    // 1. A shorter prefix counts more: "SwizzleTexture" alone takes in all sizes and depths.
    for (const std::string& c : calls)
        n += c.rfind(prefix, 0) == 0;
    return n;
}

TexMatTypeHdr_t* LLCarObjCustomBuildDecal(s32 carId, TexMatTypeHdr_t* dst, u32 size) {
    g_LLCustomCar.calls.push_back("BuildDecal " + std::to_string(carId) + " " + std::to_string(size));
    // Calls the oven from inside the build and stores whatever comes back, null included, for
    // tests to compare. dst is returned untouched; nothing is copied into it.
    g_LLCustomCar.decals.push_back(CustomCarMemIGBakeInOven(carId, CC_BAKEOUTPUT_8BIT));
    return dst;
}

TexMatTypeHdr_t* LLCarObjCustomBuildPitBnr(s32 carId, TexMatTypeHdr_t* dst, u32) {
    g_LLCustomCar.calls.push_back("BuildPitBnr " + std::to_string(carId));
    u32 size = 0;
    g_LLCustomCar.banners.push_back(CustomCarMemIGBakeBannerInOven(carId, &size));
    return dst;
}

void LLCustomCarTexBakeTexture32b(CustomCarInfoT* pInfo, TexMatTypeHdr_t* pDst, _CustomCarTex_t* pTexs,
                                  CustomCarKern_t* kern, CustomCarKern_t* smallKern, u8 bTestCar) {
    g_LLCustomCar.calls.push_back("BakeTexture32b");
    // Hands over to the real bake after logging, so pDst receives real texels.
    CustomCarTexBakeTexture32b(pInfo, pDst, pTexs, kern, smallKern, bTestCar);
}

void LLCustomCarTexSwizzleTexture(void* pData, u32 w, u32 h, u8 bits, u8 toTiled) {
    g_LLCustomCar.calls.push_back("SwizzleTexture " + std::to_string(w) + "x" + std::to_string(h) + " " +
                                  std::to_string(bits) + " " + std::to_string(toTiled));
    u8* p = static_cast<u8*>(pData);
    if (bits == 8) {
        // Only whole 8 by 4 tiles can be converted. Other sizes leave the texels as they are,
        // though the call has already been logged.
        if (w % 8 || h % 4) return;
        std::vector<u8> src(p, p + size_t(w) * h), out(src.size());
        size_t k = 0;
        for (u32 ty = 0; ty < h / 4; ++ty)
            for (u32 tx = 0; tx < w / 8; ++tx)
                for (u32 r = 0; r < 4; ++r)
                    for (u32 c = 0; c < 8; ++c, ++k) {
                        // k runs through the tiled order, while lin is the same texel counted row
                        // by row. With w 16, row 1, column 0 of the second tile has lin 1 * 16 + 8
                        // = 24 and k 32 + 8 = 40.
                        const size_t lin = size_t(ty * 4 + r) * w + tx * 8 + c;
                        if (toTiled)
                            out[k] = src[lin];
                        else
                            out[lin] = src[k];
                    }
        std::memcpy(p, out.data(), out.size());
        return;
    }
    if (w % 4 || h % 4) return;
    std::vector<u8> src(p, p + size_t(w) * h * 4), out(src.size());
    size_t tile = 0;
    for (u32 ty = 0; ty < h / 4; ++ty)
        for (u32 tx = 0; tx < w / 4; ++tx, ++tile)
            for (u32 i = 0; i < 16; ++i) {
                const size_t lin = (size_t(ty * 4 + i / 4) * w + tx * 4 + i % 4) * 4;
                // A 4 by 4 tile takes 64 bytes, the first two bytes of all 16 texels and then the
                // last two. With w 8, tile 1 and i 5, lin is 13 * 4 = 52, so bytes 52 and 53 go to
                // 74 and 75, and bytes 54 and 55 to 106 and 107.
                const size_t ar = tile * 64 + i * 2, gb = tile * 64 + 32 + i * 2;
                if (toTiled) {
                    out[ar] = src[lin];
                    out[ar + 1] = src[lin + 1];
                    out[gb] = src[lin + 2];
                    out[gb + 1] = src[lin + 3];
                } else {
                    out[lin] = src[ar];
                    out[lin + 1] = src[ar + 1];
                    out[lin + 2] = src[gb];
                    out[lin + 3] = src[gb + 1];
                }
            }
    std::memcpy(p, out.data(), out.size());
}

void LLCustomCarTexSwizzlePalette(u32 entries, u32*, u8 flag) {
    g_LLCustomCar.calls.push_back("SwizzlePalette " + std::to_string(entries) + " " + std::to_string(flag));
}

void UISCarObjInitModel(void) {
    g_LLCustomCar.calls.push_back("UISCarObjInitModel");
}
void UISCarObjShutdownModel(void) {
    g_LLCustomCar.calls.push_back("UISCarObjShutdownModel");
}
void UISCarObjInitTexture(TexMatTypeHdr_t* hdr, u8 slot) {
    g_LLCustomCar.calls.push_back("UISCarObjInitTexture " + std::to_string(slot));
    // The list grows to fit the slot and is not shrunk, so slot 2 on an empty list makes three
    // entries, the first two null. UISCarObjShutdownTexture leaves the stored pointer in place.
    if (g_LLCustomCar.uisTextures.size() <= slot) g_LLCustomCar.uisTextures.resize(slot + 1u);
    g_LLCustomCar.uisTextures[slot] = hdr;
}
void UISCarObjShutdownTexture(u8 slot) {
    g_LLCustomCar.calls.push_back("UISCarObjShutdownTexture " + std::to_string(slot));
}
