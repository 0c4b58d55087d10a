// The console-side custom car services: tiling of baked textures, the
// in-game decal and pit-banner builds, the forwarder of the 32-bit bake,
// and the front-end car model with its eight texture slots.
#pragma once

#include "Tex.h"
#include "types.h"

struct CustomCarInfoT;
struct _CustomCarTex_t;
struct CustomCarKern_t;

// Runs the in-game 8-bit body bake for a car and patches it into dst.
TexMatTypeHdr_t* LLCarObjCustomBuildDecal(s32 carId, TexMatTypeHdr_t* dst, u32 size);
// Runs the pit-banner bake for a car and copies it into dst.
TexMatTypeHdr_t* LLCarObjCustomBuildPitBnr(s32 carId, TexMatTypeHdr_t* dst, u32 unused);
void LLCustomCarTexBakeTexture32b(CustomCarInfoT* pInfo, TexMatTypeHdr_t* pDst, _CustomCarTex_t* pTexs,
                                  CustomCarKern_t* kern, CustomCarKern_t* smallKern, u8 bTestCar);
// Linear to tiled (toTiled non-zero) or back, in place; 8 or 32 bits.
void LLCustomCarTexSwizzleTexture(void* pData, u32 uWidth, u32 uHeight, u8 bits, u8 toTiled);
void LLCustomCarTexSwizzlePalette(u32 entries, u32* palette, u8 flag);
// Copies the first texture and palette of an 8-bit source into an 8-bit
// destination of the same size and tiles the texels; false (nothing
// changed) when either is not such a texture or the destination is short.
bool LLCustomCarTexPatchTex(TexMatTypeHdr_t* src, TexMatTypeHdr_t* dst);

void UISCarObjInitModel(void);
void UISCarObjShutdownModel(void);
void UISCarObjInitTexture(TexMatTypeHdr_t* hdr, u8 slot);
void UISCarObjShutdownTexture(u8 slot);
