// Custom car texture compositing: the scheme painted with the player's
// colours, sponsor logos and stickers, the car number on both sides, the
// roof and in small print, the detail and highlight layer, the windows, and
// the reduction of the 32-bit result to an 8-bit indexed texture.
//
// Every texture is outside input: each one is checked (format, sizes, data
// length) before use, and a missing or wrong one skips its layer with one
// print. Blends, glyphs and layers are clipped to both textures.
#pragma once

#include "Tex.h"
#include "createacar/CustomCarMem.h"

struct CustomCarDecal_t {
    u16 x, y, w, h;
};
extern const CustomCarDecal_t CustomCar_DecalsCoords[4][15];

// A checked view of texture i of a texture-material resource: 8-bit texels
// with a 256-entry RGB5A3 palette, or 32-bit big-endian A, R, G, B words.
struct CustomCarImage_t {
    u8* pTexels;
    u8* pPalette; // 256 big-endian u16, 8-bit images only
    s32 w, h;
    u8 bits; // 8 or 32
};
// False (with a print naming `what`) when the texture is not usable.
bool CustomCarTexGetImage(TexMatTypeHdr_t* hdr, u16 i, u8 bits, CustomCarImage_t* out, const char* what);

u32 CustomCarTexDecodeRGB5A3(u16 entry);
// Decodes a 256-entry palette into 0xAARRGGBB words.
void CustomCarTexDecodePalette(const u8* pal, u32* out);

void CustomCarTexBakeTexture32b(CustomCarInfoT* pInfo, TexMatTypeHdr_t* pDst, _CustomCarTex_t* pTexs,
                                CustomCarKern_t* kern, CustomCarKern_t* smallKern, u8 bTestCar);
void CustomCarTexGeneratePalette32b(CustomCarInfoT* pInfo, TexMatTypeHdr_t* pDst, _CustomCarTex_t* pTexs,
                                    u8 bTestCar);
void CustomCarTexBlendDecal(CustomCarInfoT* pInfo, TexMatTypeHdr_t* pDst, _CustomCarTex_t* pTexs,
                            CustomCarKern_t* kern, u8 bTestCar, CustomCarTexE eTexture);
void CustomCarTexCreateColorGradient(u32* palette, u32 c0, u32 c1, s32 start, s32 end, s32 lo, s32 hi);
void _CustomCarTexRePaintScheme(TexMatTypeHdr_t* pDst, TexMatTypeHdr_t* pSrc, u32* palette, u32 x, u32 y,
                                u32 w, u32 h);
void CustomCarTexClearTexture(TexMatTypeHdr_t* pDst, u32 colour);
void CustomCarTexAlphaBlend(TexMatTypeHdr_t* pDest, TexMatTypeHdr_t* pSticker, u32 x, u32 y);
void _CustomCarTexDetailHighlight(TexMatTypeHdr_t* pDst, TexMatTypeHdr_t* pDetail,
                                  TexMatTypeHdr_t* pHighlight);
void CustomCarTexKernFont(TexMatTypeHdr_t* pFont, CustomCarKern_t* kern, s32 glyphW, s32 glyphH);
s32 _CustomCarTexCalculateOffsets(s32* out, s32 number, s32 glyphW, const CustomCarKern_t* kern);
void CustomCarTexGenerateNumberPalette32b(const CustomCarInfoT* pInfo, u32* palette, SchemeColorsE which);
void _CustomCarTexBakeNumberOnCar(const CustomCarInfoT* pInfo, const char* text, TexMatTypeHdr_t* pDst,
                                  TexMatTypeHdr_t* pFont, const CustomCarKern_t* kern);
void _CustomCarTexBakeSmallNumberOnCar(const CustomCarInfoT* pInfo, const char* text, TexMatTypeHdr_t* pDst,
                                       TexMatTypeHdr_t* pFont, const CustomCarKern_t* kern);
void _CustomCarTexBakeBnrNumber(const CustomCarInfoT* pInfo, const char* text, TexMatTypeHdr_t* pDst,
                                TexMatTypeHdr_t* pFont, const CustomCarKern_t* kern);
void CustomCarTexWindow(TexMatTypeHdr_t* pDst32, TexMatTypeHdr_t* pWin8);
void CustomCarTexConvert32to8b(TexMatTypeHdr_t* pSrc32, TexMatTypeHdr_t* pDst8, TexMatTypeHdr_t* pWin8);
