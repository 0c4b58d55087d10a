// Custom car texture memory: the working buffers taken from the car data
// files, the per-player texture slots loaded on demand from the car-parts
// file, the resource id of each texture kind, and the in-game "oven" that
// bakes a car's body texture and pit banner in one call.
#pragma once

#include "Tex.h"
#include "createacar/BakeableCar.h"

enum CustomCarTexE : s32 {
    CUSTOMCAR_TEX_SCHEME = 0,
    CUSTOMCAR_TEX_DETAIL,
    CUSTOMCAR_TEX_HIGHLIGHT,
    CUSTOMCAR_TEX_WINDOW,
    CUSTOMCAR_TEX_FONT,
    CUSTOMCAR_TEX_SMALLFONT,
    CUSTOMCAR_TEX_LARGEFONT,
    CUSTOMCAR_TEX_HOOD,
    CUSTOMCAR_TEX_REAR,
    CUSTOMCAR_TEX_TRUNK,
    CUSTOMCAR_TEX_LEFTRQ,
    CUSTOMCAR_TEX_RIGHTRQ,
    CUSTOMCAR_TEX_LEFTTEAM,
    CUSTOMCAR_TEX_RIGHTTEAM,
    CUSTOMCAR_TEX_LEFTDRIVER,
    CUSTOMCAR_TEX_RIGHTDRIVER,
    CUSTOMCAR_TEX_LEFTSTICKERS,
    CUSTOMCAR_TEX_RIGHTSTICKERS,
    CUSTOMCAR_TEX_PITBANNER,
    CUSTOMCAR_TEX_MAX,
};
enum CustomCarBakeOutputE : s32 { CC_BAKEOUTPUT_8BIT = 0, CC_BAKEOUTPUT_32BIT = 1 };

struct _CustomCarTex_t {
    s32 iResId;
    TexMatTypeHdr_t* pHdr;
};

// One style's kerning table: K[a][b] is uOffset[b] of record a.
struct CustomCarKern_t {
    u16 uOffset[11];
};
enum : u32 {
    CUSTOMCAR_NUM_STYLES = 31,
    CUSTOMCAR_KERN_STYLE_BYTES = 11 * sizeof(CustomCarKern_t), // 242
    CUSTOMCAR_KERN_TABLE_BYTES = CUSTOMCAR_NUM_STYLES * CUSTOMCAR_KERN_STYLE_BYTES,
};
static_assert(CUSTOMCAR_KERN_STYLE_BYTES == 242);

// Resource ids of the data files.
enum : s32 {
    CUSTOMCAR_RES_FE_BUFFER32 = 399, // 399-401 in the front-end car data
    CUSTOMCAR_RES_IG_BUFFER8 = 404,
    CUSTOMCAR_RES_BANNER8 = 1932,
    CUSTOMCAR_RES_BANNER32 = 1933,
    CUSTOMCAR_RES_BANNER_LOGO = 1934,
    CUSTOMCAR_RES_CARDAT_TEMPLATE = 21, // the race's 8-bit body template
};

extern _CustomCarTex_t _CustomCarMemTexs[2][CUSTOMCAR_TEX_MAX];
extern TexMatTypeHdr_t* _CustomCarMemBuffer32[3];
extern u32 CustomCarMem_uTemplate32Size;
extern TexMatTypeHdr_t* _CustomCarMemBuffer8;
extern TexMatTypeHdr_t* _CustomCarMemPitBuffer32;
extern TexMatTypeHdr_t* _CustomCarMemPitBuffer8;
extern CustomCarKern_t* _CustomCarFontsKerning;
extern CustomCarKern_t* _CustomCarSmallFontsKerning;
extern CustomCarKern_t* _CustomCarLargeFontsKerning;

// A loaded texture resource of `size` bytes, relocated; null (with a print)
// when it is too short to be one or fails the relocation's checks.
TexMatTypeHdr_t* CustomCarMemUsable(void* data, u32 size);
// Resource id in the car-parts file of a texture kind and design id.
s32 _CustomCarMemConvertResId(CustomCarTexE eTexture, s32 iResId, CarModelE model, u8 inGame, SeriesE series);
// Sponsor logo index of a sponsor id ('NIPS'); 1 when it has none.
s32 _CustomCarMemSponsorLogo(s32 sponsor);

void CustomCarMemFEAllocateBuffers(void);
void CustomCarMemFEDeallocateBuffers(void);
void CustomCarMemFELoadTex(PlayerIdE ePlayer, CustomCarTexE eTexture, s32 iResIdx, CarModelE model);
void CustomCarMemGetCustomTextureSlot(PlayerIdE ePlayer, TexMatTypeHdr_t** ppHdr);

void CustomCarMemIGPreheatOven(void);
// Releases what the preheat loaded (ShutdownCars in game).
void CustomCarMemIGCoolOven(void);
// Null without cars or before the preheat.
TexMatTypeHdr_t* CustomCarMemIGBakeInOven(s32 carId, CustomCarBakeOutputE eOutputType);
TexMatTypeHdr_t* CustomCarMemIGBakeBannerInOven(s32 carId, u32* pSize);
