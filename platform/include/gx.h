// Host layer of the console's graphics processor: one state model holding
// every setting the game programs, a vertex pipeline (descriptors, formats,
// arrays, display lists, matrix memory, projection, clipping, culling), a
// software rasteriser into an embedded frame buffer with depth, and the
// display copy into the external frame buffer (4:2:2 Y'CbCr).
//
// Commands run at once: there is no real FIFO. Memory the graphics processor
// reads (vertex and matrix arrays, display lists, palettes, texels) is
// big-endian, as files store it; immediate-mode calls take native values.
// The host decisions (enumeration values, display-list bytes, rasterisation
// rules, YUV conversion) are written out in platform/README.md.
#pragma once

#include "mtx.h"
#include "types.h"

typedef u8 GXBool;
enum : u8 { GX_FALSE = 0, GX_TRUE = 1, GX_DISABLE = 0, GX_ENABLE = 1 };

struct GXColor {
    u8 r, g, b, a;
};
struct GXColorS10 {
    s16 r, g, b, a;
};

// ---------------------------------------------------------------- render modes
enum GXTvMode : u32 { VI_TVMODE_NTSC_INT = 0, VI_TVMODE_NTSC_DS = 1, VI_TVMODE_NTSC_PROG = 2 };
enum GXXfbMode : u32 { VI_XFBMODE_SF = 0, VI_XFBMODE_DF = 1 };

struct _GXRenderModeObj {
    u32 viTVmode;
    u16 fbWidth;
    u16 efbHeight;
    u16 xfbHeight;
    u16 viXOrigin;
    u16 viYOrigin;
    u16 viWidth;
    u16 viHeight;
    u32 xFBmode;
    u8 field_rendering;
    u8 aa;
    u8 sample_pattern[12][2];
    u8 vfilter[7];
};
typedef _GXRenderModeObj GXRenderModeObj;

// NTSC 480 lines, interlaced, double-field frame buffer.
extern GXRenderModeObj GXNtsc480IntDf;

// Copies rmin into rmout less hor pixels on each side and ver lines at top and
// bottom (frame-buffer, embedded and external heights, VI size and origin).
void GXAdjustForOverscan(const GXRenderModeObj* rmin, GXRenderModeObj* rmout, u16 hor, u16 ver);

// ---------------------------------------------------------------- enumerations
enum GXPrimitive : u8 {
    GX_QUADS = 0x80,
    GX_TRIANGLES = 0x90,
    GX_TRIANGLESTRIP = 0x98,
    GX_TRIANGLEFAN = 0xA0,
    GX_LINES = 0xA8,
    GX_LINESTRIP = 0xB0,
    GX_POINTS = 0xB8,
};
enum GXVtxFmt : u8 {
    GX_VTXFMT0 = 0,
    GX_VTXFMT1,
    GX_VTXFMT2,
    GX_VTXFMT3,
    GX_VTXFMT4,
    GX_VTXFMT5,
    GX_VTXFMT6,
    GX_VTXFMT7,
    GX_MAX_VTXFMT
};

enum GXAttr : u32 {
    GX_VA_PNMTXIDX = 0,
    GX_VA_TEX0MTXIDX = 1, // 1..8: texture matrix indexes (described, not used)
    GX_VA_TEX7MTXIDX = 8,
    GX_VA_POS = 9,
    GX_VA_NRM = 10,
    GX_VA_CLR0 = 11,
    GX_VA_CLR1 = 12,
    GX_VA_TEX0 = 13,
    GX_VA_TEX7 = 20,
    GX_VA_MAX_ATTR = 21,
    GX_VA_NULL = 0xFF,
};
enum GXAttrType : u8 { GX_NONE = 0, GX_DIRECT = 1, GX_INDEX8 = 2, GX_INDEX16 = 3 };
enum GXCompCnt : u8 {
    GX_POS_XY = 0,
    GX_POS_XYZ = 1,
    GX_NRM_XYZ = 0,
    GX_CLR_RGB = 0,
    GX_CLR_RGBA = 1,
    GX_TEX_S = 0,
    GX_TEX_ST = 1,
};
enum GXCompType : u8 {
    GX_U8 = 0,
    GX_S8 = 1,
    GX_U16 = 2,
    GX_S16 = 3,
    GX_F32 = 4,
    GX_RGB565 = 0,
    GX_RGB8 = 1,
    GX_RGBX8 = 2,
    GX_RGBA4 = 3,
    GX_RGBA6 = 4,
    GX_RGBA8 = 5,
};

// Matrix memory: ten position/normal slots addressed 0, 3, ..., 27; texture
// matrices 30, 33, ..., 57; 60 is the identity.
enum GXPosNrmMtx : u32 {
    GX_PNMTX0 = 0,
    GX_PNMTX1 = 3,
    GX_PNMTX2 = 6,
    GX_PNMTX3 = 9,
    GX_PNMTX4 = 12,
    GX_PNMTX5 = 15,
    GX_PNMTX6 = 18,
    GX_PNMTX7 = 21,
    GX_PNMTX8 = 24,
    GX_PNMTX9 = 27,
};
enum GXTexMtx : u32 {
    GX_TEXMTX0 = 30,
    GX_TEXMTX1 = 33,
    GX_TEXMTX2 = 36,
    GX_TEXMTX3 = 39,
    GX_TEXMTX4 = 42,
    GX_TEXMTX5 = 45,
    GX_TEXMTX6 = 48,
    GX_TEXMTX7 = 51,
    GX_TEXMTX8 = 54,
    GX_TEXMTX9 = 57,
    GX_IDENTITY = 60,
};
enum GXPTTexMtx : u32 { GX_PTTEXMTX0 = 64, GX_PTIDENTITY = 125 };
enum GXTexMtxType : u8 { GX_MTX3x4 = 0, GX_MTX2x4 = 1 };
enum GXProjectionType : u8 { GX_PERSPECTIVE = 0, GX_ORTHOGRAPHIC = 1 };

enum GXCullMode : u8 { GX_CULL_NONE = 0, GX_CULL_FRONT = 1, GX_CULL_BACK = 2, GX_CULL_ALL = 3 };
enum GXClipMode : u8 { GX_CLIP_ENABLE = 0, GX_CLIP_DISABLE = 1 };

enum GXCompare : u8 {
    GX_NEVER = 0,
    GX_LESS = 1,
    GX_EQUAL = 2,
    GX_LEQUAL = 3,
    GX_GREATER = 4,
    GX_NEQUAL = 5,
    GX_GEQUAL = 6,
    GX_ALWAYS = 7,
};
enum GXAlphaOp : u8 { GX_AOP_AND = 0, GX_AOP_OR = 1, GX_AOP_XOR = 2, GX_AOP_XNOR = 3 };

enum GXBlendMode : u8 { GX_BM_NONE = 0, GX_BM_BLEND = 1, GX_BM_LOGIC = 2, GX_BM_SUBTRACT = 3 };
// Factors 2 and 3 name the other side's colour: as a source factor the
// destination colour, as a destination factor the source colour.
enum GXBlendFactor : u8 {
    GX_BL_ZERO = 0,
    GX_BL_ONE = 1,
    GX_BL_SRCCLR = 2,
    GX_BL_INVSRCCLR = 3,
    GX_BL_SRCALPHA = 4,
    GX_BL_INVSRCALPHA = 5,
    GX_BL_DSTALPHA = 6,
    GX_BL_INVDSTALPHA = 7,
    GX_BL_DSTCLR = GX_BL_SRCCLR,
    GX_BL_INVDSTCLR = GX_BL_INVSRCCLR,
};
enum GXLogicOp : u8 {
    GX_LO_CLEAR = 0,
    GX_LO_AND,
    GX_LO_REVAND,
    GX_LO_COPY,
    GX_LO_INVAND,
    GX_LO_NOOP,
    GX_LO_XOR,
    GX_LO_OR,
    GX_LO_NOR,
    GX_LO_EQUIV,
    GX_LO_INV,
    GX_LO_REVOR,
    GX_LO_INVCOPY,
    GX_LO_INVOR,
    GX_LO_NAND,
    GX_LO_SET,
};

enum GXPixelFmt : u8 { GX_PF_RGB8_Z24 = 0, GX_PF_RGBA6_Z24 = 1, GX_PF_RGB565_Z16 = 2, GX_PF_Z24 = 3 };
enum GXZFmt16 : u8 { GX_ZC_LINEAR = 0, GX_ZC_NEAR = 1, GX_ZC_MID = 2, GX_ZC_FAR = 3 };
enum GXFogType : u8 {
    GX_FOG_NONE = 0,
    GX_FOG_PERSP_LIN = 2,
    GX_FOG_PERSP_EXP = 4,
    GX_FOG_PERSP_EXP2 = 5,
    GX_FOG_PERSP_REVEXP = 6,
    GX_FOG_PERSP_REVEXP2 = 7,
    GX_FOG_ORTHO_LIN = 10,
    GX_FOG_ORTHO_EXP = 12,
    GX_FOG_ORTHO_EXP2 = 13,
    GX_FOG_ORTHO_REVEXP = 14,
    GX_FOG_ORTHO_REVEXP2 = 15,
};

// Colour channels.
enum GXChannelID : u8 {
    GX_COLOR0 = 0,
    GX_COLOR1 = 1,
    GX_ALPHA0 = 2,
    GX_ALPHA1 = 3,
    GX_COLOR0A0 = 4,
    GX_COLOR1A1 = 5,
    GX_COLOR_ZERO = 6,
    GX_ALPHA_BUMP = 7,
    GX_ALPHA_BUMPN = 8,
    GX_COLOR_NULL = 0xFF,
};
enum GXColorSrc : u8 { GX_SRC_REG = 0, GX_SRC_VTX = 1 };
enum GXDiffuseFn : u8 { GX_DF_NONE = 0, GX_DF_SIGN = 1, GX_DF_CLAMP = 2 };
enum GXAttnFn : u8 { GX_AF_SPEC = 0, GX_AF_SPOT = 1, GX_AF_NONE = 2 };
enum GXLightID : u32 {
    GX_LIGHT0 = 0x01,
    GX_LIGHT1 = 0x02,
    GX_LIGHT2 = 0x04,
    GX_LIGHT3 = 0x08,
    GX_LIGHT4 = 0x10,
    GX_LIGHT5 = 0x20,
    GX_LIGHT6 = 0x40,
    GX_LIGHT7 = 0x80,
    GX_LIGHT_NULL = 0,
};
enum GXSpotFn : u8 {
    GX_SP_OFF = 0,
    GX_SP_FLAT,
    GX_SP_COS,
    GX_SP_COS2,
    GX_SP_SHARP,
    GX_SP_RING1,
    GX_SP_RING2
};
enum GXDistAttnFn : u8 { GX_DA_OFF = 0, GX_DA_GENTLE, GX_DA_MEDIUM, GX_DA_STEEP };

// Texture-coordinate generation.
enum GXTexCoordID : u8 {
    GX_TEXCOORD0 = 0,
    GX_TEXCOORD1,
    GX_TEXCOORD2,
    GX_TEXCOORD3,
    GX_TEXCOORD4,
    GX_TEXCOORD5,
    GX_TEXCOORD6,
    GX_TEXCOORD7,
    GX_MAX_TEXCOORD,
    GX_TEXCOORD_NULL = 0xFF,
};
enum GXTexGenType : u8 { GX_TG_MTX3x4 = 0, GX_TG_MTX2x4 = 1, GX_TG_BUMP0 = 2, GX_TG_SRTG = 10 };
enum GXTexGenSrc : u8 {
    GX_TG_POS = 0,
    GX_TG_NRM = 1,
    GX_TG_BINRM = 2,
    GX_TG_TANGENT = 3,
    GX_TG_TEX0 = 4,
    GX_TG_TEX7 = 11,
    GX_TG_TEXCOORD0 = 12,
    GX_TG_COLOR0 = 19,
    GX_TG_COLOR1 = 20,
};

// Texture environment (combiner) stages.
enum GXTevStageID : u8 {
    GX_TEVSTAGE0 = 0,
    GX_TEVSTAGE1,
    GX_TEVSTAGE2,
    GX_TEVSTAGE3,
    GX_TEVSTAGE4,
    GX_TEVSTAGE5,
    GX_TEVSTAGE6,
    GX_TEVSTAGE7,
    GX_TEVSTAGE8,
    GX_TEVSTAGE9,
    GX_TEVSTAGE10,
    GX_TEVSTAGE11,
    GX_TEVSTAGE12,
    GX_TEVSTAGE13,
    GX_TEVSTAGE14,
    GX_TEVSTAGE15,
    GX_MAX_TEVSTAGE,
};
enum GXTexMapID : u8 {
    GX_TEXMAP0 = 0,
    GX_TEXMAP1,
    GX_TEXMAP2,
    GX_TEXMAP3,
    GX_TEXMAP4,
    GX_TEXMAP5,
    GX_TEXMAP6,
    GX_TEXMAP7,
    GX_MAX_TEXMAP,
    GX_TEXMAP_NULL = 0xFF,
};
enum GXTevMode : u8 { GX_MODULATE = 0, GX_DECAL = 1, GX_BLEND = 2, GX_REPLACE = 3, GX_PASSCLR = 4 };
enum GXTevColorArg : u8 {
    GX_CC_CPREV = 0,
    GX_CC_APREV,
    GX_CC_C0,
    GX_CC_A0,
    GX_CC_C1,
    GX_CC_A1,
    GX_CC_C2,
    GX_CC_A2,
    GX_CC_TEXC,
    GX_CC_TEXA,
    GX_CC_RASC,
    GX_CC_RASA,
    GX_CC_ONE,
    GX_CC_HALF,
    GX_CC_KONST,
    GX_CC_ZERO,
};
enum GXTevAlphaArg : u8 {
    GX_CA_APREV = 0,
    GX_CA_A0,
    GX_CA_A1,
    GX_CA_A2,
    GX_CA_TEXA,
    GX_CA_RASA,
    GX_CA_KONST,
    GX_CA_ZERO,
};
enum GXTevOp : u8 { GX_TEV_ADD = 0, GX_TEV_SUB = 1 };
enum GXTevBias : u8 { GX_TB_ZERO = 0, GX_TB_ADDHALF = 1, GX_TB_SUBHALF = 2 };
enum GXTevScale : u8 { GX_CS_SCALE_1 = 0, GX_CS_SCALE_2 = 1, GX_CS_SCALE_4 = 2, GX_CS_DIVIDE_2 = 3 };
enum GXTevRegID : u8 { GX_TEVPREV = 0, GX_TEVREG0 = 1, GX_TEVREG1 = 2, GX_TEVREG2 = 3 };
enum GXTevKColorID : u8 { GX_KCOLOR0 = 0, GX_KCOLOR1, GX_KCOLOR2, GX_KCOLOR3 };
// Constant selections: 0x00-0x07 fractions 8/8 down to 1/8, 0x0C-0x0F the
// four constants' rgb, 0x10-0x1F their single components.
enum GXTevKColorSel : u8 {
    GX_TEV_KCSEL_1 = 0x00,
    GX_TEV_KCSEL_K0 = 0x0C,
    GX_TEV_KCSEL_K3 = 0x0F,
    GX_TEV_KCSEL_K0_A = 0x1C
};
enum GXTevKAlphaSel : u8 { GX_TEV_KASEL_1 = 0x00, GX_TEV_KASEL_K0_A = 0x1C, GX_TEV_KASEL_K3_A = 0x1F };
enum GXTevSwapSel : u8 { GX_TEV_SWAP0 = 0, GX_TEV_SWAP1, GX_TEV_SWAP2, GX_TEV_SWAP3 };
enum GXTevColorChan : u8 { GX_CH_RED = 0, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA };
enum GXIndTexStageID : u8 {
    GX_INDTEXSTAGE0 = 0,
    GX_INDTEXSTAGE1,
    GX_INDTEXSTAGE2,
    GX_INDTEXSTAGE3,
    GX_MAX_INDTEXSTAGE
};

// Textures and palettes. Format codes are those of the game's texture files.
enum GXTexFmt : u32 {
    GX_TF_I4 = 0,
    GX_TF_I8 = 1,
    GX_TF_IA4 = 2,
    GX_TF_IA8 = 3,
    GX_TF_RGB565 = 4,
    GX_TF_RGB5A3 = 5,
    GX_TF_RGBA8 = 6,
    GX_TF_CMPR = 14,
};
enum GXCITexFmt : u32 { GX_TF_C4 = 8, GX_TF_C8 = 9, GX_TF_C14X2 = 10 };
enum GXTlutFmt : u32 { GX_TL_IA8 = 0, GX_TL_RGB565 = 1, GX_TL_RGB5A3 = 2 };
// Sixteen 256-entry palettes, then four of 1024 entries.
enum GXTlut : u32 { GX_TLUT0 = 0, GX_TLUT15 = 15, GX_BIGTLUT0 = 16, GX_BIGTLUT3 = 19, GX_MAX_TLUT = 20 };
enum GXTexWrapMode : u8 { GX_CLAMP = 0, GX_REPEAT = 1, GX_MIRROR = 2 };
enum GXTexFilter : u8 {
    GX_NEAR = 0,
    GX_LINEAR = 1,
    GX_NEAR_MIP_NEAR = 2,
    GX_LIN_MIP_NEAR = 3,
    GX_NEAR_MIP_LIN = 4,
    GX_LIN_MIP_LIN = 5,
};
enum GXAnisotropy : u8 { GX_ANISO_1 = 0, GX_ANISO_2 = 1, GX_ANISO_4 = 2 };

// ---------------------------------------------------------------- plain records
// Filled by their init calls and copied into the state by the load calls.
struct GXTexObj {
    const void* image;
    u16 width, height;
    u32 format; // GXTexFmt or GXCITexFmt
    u8 wrapS, wrapT;
    u8 mipmap;
    u8 isIndexed;
    u32 tlut; // palette slot of an indexed texture
    u8 minFilter, magFilter;
    f32 minLod, maxLod, lodBias;
    u8 biasClamp, edgeLod, maxAniso;
};
struct GXTlutObj {
    const void* data; // big-endian 16-bit entries
    u32 format;       // GXTlutFmt
    u16 numEntries;
};
struct GXLightObj {
    GXColor color;
    f32 pos[3];
    f32 dir[3];
    f32 a[3]; // angle attenuation
    f32 k[3]; // distance attenuation
};
struct GXFogAdjTable {
    u16 r[10];
};
struct GXFifoObj {
    u8* base;
    u32 size;
    u8* readPtr;
    u8* writePtr;
};

// ---------------------------------------------------------------- start-up
// Takes the FIFO memory, resets every setting to the start-up state and the
// embedded frame buffer to the clear colour; returns the FIFO object.
GXFifoObj* GXInit(void* base, u32 size);

// ---------------------------------------------------------------- vertex set-up
void GXClearVtxDesc(void);
void GXSetVtxDesc(GXAttr attr, GXAttrType type);
void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt cnt, GXCompType type, u8 frac);
// Array of big-endian elements for an indexed attribute (or matrix loads:
// GX_VA_POS's matrix array is set with GX_POS_MTX_ARRAY, normals with
// GX_NRM_MTX_ARRAY).
enum : u32 { GX_POS_MTX_ARRAY = 21, GX_NRM_MTX_ARRAY = 22, GX_TEX_MTX_ARRAY = 23, GX_LIGHT_ARRAY = 24 };
void GXSetArray(u32 attr, const void* base, u8 stride);
void GXInvalidateVtxCache(void);

// ---------------------------------------------------------------- immediate mode
// Between GXBegin and GXEnd, each vertex's attributes in descriptor order.
void GXBegin(GXPrimitive prim, GXVtxFmt fmt, u16 nverts);
void GXEnd(void);
void GXPosition3f32(f32 x, f32 y, f32 z);
void GXPosition2f32(f32 x, f32 y);
void GXPosition3s16(s16 x, s16 y, s16 z);
void GXPosition2s16(s16 x, s16 y);
void GXPosition3u16(u16 x, u16 y, u16 z);
void GXPosition3s8(s8 x, s8 y, s8 z);
void GXPosition3u8(u8 x, u8 y, u8 z);
void GXPosition1x8(u8 index);
void GXPosition1x16(u16 index);
void GXNormal3f32(f32 x, f32 y, f32 z);
void GXNormal3s16(s16 x, s16 y, s16 z);
void GXNormal3s8(s8 x, s8 y, s8 z);
void GXNormal1x8(u8 index);
void GXNormal1x16(u16 index);
void GXColor4u8(u8 r, u8 g, u8 b, u8 a);
void GXColor3u8(u8 r, u8 g, u8 b);
void GXColor1u32(u32 rgba); // RGBA8 or RGBX8: red in the top byte
void GXColor1u16(u16 c);    // RGB565 or RGBA4
void GXColor1x8(u8 index);
void GXColor1x16(u16 index);
void GXTexCoord2f32(f32 s, f32 t);
void GXTexCoord1f32(f32 s);
void GXTexCoord2s16(s16 s, s16 t);
void GXTexCoord2u16(u16 s, u16 t);
void GXTexCoord2u8(u8 s, u8 t);
void GXTexCoord1x8(u8 index);
void GXTexCoord1x16(u16 index);
void GXMatrixIndex1u8(u8 index);

// Display lists: big-endian command bytes (platform/README.md).
void GXCallDisplayList(const void* list, u32 nbytes);

// ---------------------------------------------------------------- transform
void GXSetProjection(const Mtx44 m, GXProjectionType type);
// Seven values: type, then the six projection parameters (see GXGetProjectionv).
void GXSetProjectionv(const f32* p);
void GXGetProjectionv(f32* p);
void GXLoadPosMtxImm(const Mtx m, u32 id);
void GXLoadNrmMtxImm(const Mtx m, u32 id);
void GXLoadNrmMtxImm3x3(const f32 m[3][3], u32 id);
// Index into the GX_POS_MTX_ARRAY / GX_NRM_MTX_ARRAY arrays (big-endian).
// A normal index reads three rows of three floats, 16 bytes apart, from
// index x stride: the upper-left 3x3 of a row-major 3x4 matrix.
void GXLoadPosMtxIndx(u16 index, u32 id);
void GXLoadNrmMtxIndx3x3(u16 index, u32 id);
void GXLoadTexMtxImm(const Mtx m, u32 id, GXTexMtxType type);
void GXSetCurrentMtx(u32 id);
void GXSetViewport(f32 left, f32 top, f32 wd, f32 ht, f32 nearz, f32 farz);
void GXSetViewportJitter(f32 left, f32 top, f32 wd, f32 ht, f32 nearz, f32 farz, u32 field);
void GXGetViewportv(f32* vp); // left, top, width, height, near, far
void GXSetScissor(u32 left, u32 top, u32 wd, u32 ht);
void GXGetScissor(u32* left, u32* top, u32* wd, u32* ht);
void GXSetScissorBoxOffset(s32 xoffset, s32 yoffset);
void GXSetClipMode(GXClipMode mode);
void GXSetCullMode(GXCullMode mode);

// ---------------------------------------------------------------- lighting
void GXSetNumChans(u8 nChans);
void GXSetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc ambSrc, GXColorSrc matSrc, u32 lightMask,
                   GXDiffuseFn diffFn, GXAttnFn attnFn);
void GXSetChanAmbColor(GXChannelID chan, GXColor color);
void GXSetChanMatColor(GXChannelID chan, GXColor color);
void GXInitLightColor(GXLightObj* lt, GXColor color);
void GXInitLightPos(GXLightObj* lt, f32 x, f32 y, f32 z);
void GXInitLightDir(GXLightObj* lt, f32 nx, f32 ny, f32 nz);
void GXInitLightAttn(GXLightObj* lt, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2);
void GXInitLightAttnA(GXLightObj* lt, f32 a0, f32 a1, f32 a2);
void GXInitLightAttnK(GXLightObj* lt, f32 k0, f32 k1, f32 k2);
void GXInitLightSpot(GXLightObj* lt, f32 cutoff, GXSpotFn spotFn);
void GXInitLightDistAttn(GXLightObj* lt, f32 refDistance, f32 refBrightness, GXDistAttnFn distFn);
void GXInitSpecularDir(GXLightObj* lt, f32 nx, f32 ny, f32 nz);
void GXLoadLightObjImm(const GXLightObj* lt, GXLightID light);

// ---------------------------------------------------------------- texture coordinates
void GXSetNumTexGens(u8 nTexGens);
void GXSetTexCoordGen(GXTexCoordID dst, GXTexGenType func, GXTexGenSrc src, u32 mtx);
void GXSetTexCoordGen2(GXTexCoordID dst, GXTexGenType func, GXTexGenSrc src, u32 mtx, GXBool normalize,
                       u32 postMtx);
// A coordinate read in texels of the given size rather than of the map its
// stage samples (an indirect stage's coordinate can serve two maps).
void GXSetTexCoordScaleManually(GXTexCoordID coord, GXBool enable, u16 ss, u16 ts);

// ---------------------------------------------------------------- textures
void GXInitTexObj(GXTexObj* obj, const void* image, u16 width, u16 height, u32 format, GXTexWrapMode wrapS,
                  GXTexWrapMode wrapT, GXBool mipmap);
void GXInitTexObjCI(GXTexObj* obj, const void* image, u16 width, u16 height, u32 format, GXTexWrapMode wrapS,
                    GXTexWrapMode wrapT, GXBool mipmap, u32 tlut);
void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilt, GXTexFilter magFilt, f32 minLod, f32 maxLod,
                     f32 lodBias, GXBool biasClamp, GXBool edgeLod, GXAnisotropy maxAniso);
void GXInitTexObjWrapMode(GXTexObj* obj, GXTexWrapMode s, GXTexWrapMode t);
void GXInitTexObjTlut(GXTexObj* obj, u32 tlut);
const void* GXGetTexObjData(const GXTexObj* obj);
u16 GXGetTexObjWidth(const GXTexObj* obj);
u16 GXGetTexObjHeight(const GXTexObj* obj);
u32 GXGetTexObjFmt(const GXTexObj* obj);
void GXLoadTexObj(const GXTexObj* obj, GXTexMapID id);
void GXInitTlutObj(GXTlutObj* obj, const void* data, GXTlutFmt format, u16 numEntries);
void GXLoadTlut(const GXTlutObj* obj, u32 tlut);
// Bytes of a tiled texture image, all levels from 0 to maxLod when mipmapped.
u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, GXBool mipmap, u8 maxLod);
void GXInvalidateTexAll(void);
// Frame-buffer-to-texture copy settings.
void GXSetTexCopySrc(u16 left, u16 top, u16 wd, u16 ht);
// With mipmap set the source is reduced by a 2 x 2 box filter. Formats:
// GX_TF_I4 to GX_TF_RGBA8 (intensity from TexelIntensity()).
void GXSetTexCopyDst(u16 wd, u16 ht, u32 format, GXBool mipmap);
// Writes the source rectangle into dest as a tiled texture of the copy
// format; clears the source when asked.
void GXCopyTex(void* dest, GXBool clear);

// ---------------------------------------------------------------- combiner
void GXSetNumTevStages(u8 nStages);
void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, u32 map, GXChannelID color);
void GXSetTevOp(GXTevStageID stage, GXTevMode mode);
void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d);
void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d);
void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                     GXTevRegID out);
void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                     GXTevRegID out);
void GXSetTevColor(GXTevRegID id, GXColor color);
void GXSetTevColorS10(GXTevRegID id, GXColorS10 color);
void GXSetTevKColor(GXTevKColorID id, GXColor color);
void GXSetTevKColorSel(GXTevStageID stage, u8 sel);
void GXSetTevKAlphaSel(GXTevStageID stage, u8 sel);
void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel ras, GXTevSwapSel tex);
void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan r, GXTevColorChan g, GXTevColorChan b,
                           GXTevColorChan a);
void GXSetNumIndStages(u8 nStages);
void GXSetIndTexOrder(GXIndTexStageID stage, GXTexCoordID coord, u32 map);
void GXSetTevDirect(GXTevStageID stage);
void GXSetTevIndirect(GXTevStageID stage, GXIndTexStageID indStage, u8 format, u8 biasSel, u8 mtxSel,
                      u8 wrapS, u8 wrapT, GXBool addPrev, GXBool utcLod, u8 alphaSel);
// Indirect formats (bits of each offset component), matrices, wraps.
enum GXIndTexFormat : u8 { GX_ITF_8 = 0, GX_ITF_5 = 1, GX_ITF_4 = 2, GX_ITF_3 = 3 };
enum GXIndTexBiasSel : u8 {
    GX_ITB_NONE = 0,
    GX_ITB_S = 1,
    GX_ITB_T = 2,
    GX_ITB_ST = 3,
    GX_ITB_U = 4,
    GX_ITB_STU = 7
};
enum GXIndTexMtxID : u8 { GX_ITM_OFF = 0, GX_ITM_0 = 1, GX_ITM_1 = 2, GX_ITM_2 = 3 };
enum GXIndTexWrap : u8 { GX_ITW_OFF = 0, GX_ITW_256, GX_ITW_128, GX_ITW_64, GX_ITW_32, GX_ITW_16, GX_ITW_0 };
enum GXIndTexScale : u8 {
    GX_ITS_1 = 0,
    GX_ITS_2,
    GX_ITS_4,
    GX_ITS_8,
    GX_ITS_16,
    GX_ITS_32,
    GX_ITS_64,
    GX_ITS_128,
    GX_ITS_256
};
// Indirect matrix mtxId (GX_ITM_0..2): offset = m x (s, t, u) x 2^scaleExp.
void GXSetIndTexMtx(u32 mtxId, const f32 offset[2][3], s8 scaleExp);
void GXSetIndTexCoordScale(GXIndTexStageID stage, GXIndTexScale scaleS, GXIndTexScale scaleT);

// ---------------------------------------------------------------- pixel engine
void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1);
void GXSetZMode(GXBool compareEnable, GXCompare func, GXBool updateEnable);
void GXSetZCompLoc(GXBool beforeTex);
void GXSetBlendMode(GXBlendMode type, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op);
void GXSetColorUpdate(GXBool update);
void GXSetAlphaUpdate(GXBool update);
void GXSetDither(GXBool dither); // recorded; the host never dithers
void GXSetDstAlpha(GXBool enable, u8 alpha);
void GXSetPixelFmt(GXPixelFmt pixFmt, GXZFmt16 zFmt);
void GXSetFieldMask(GXBool oddMask, GXBool evenMask);
void GXSetFieldMode(GXBool fieldMode, GXBool halfAspectRatio);
void GXSetFog(GXFogType type, f32 startz, f32 endz, f32 nearz, f32 farz, GXColor color);
void GXInitFogAdjTable(GXFogAdjTable* table, u16 width, const Mtx44 projmtx);
void GXSetFogRangeAdj(GXBool enable, u16 center, const GXFogAdjTable* table);

// ---------------------------------------------------------------- display copy
void GXSetDispCopySrc(u16 left, u16 top, u16 wd, u16 ht);
void GXSetDispCopyDst(u16 wd, u16 ht);
f32 GXGetYScaleFactor(u16 efbHeight, u16 xfbHeight);
u32 GXSetDispCopyYScale(f32 vscale); // returns the number of lines written
void GXSetCopyClear(GXColor color, u32 z);
void GXSetCopyFilter(GXBool aa, const u8 samplePattern[12][2], GXBool vf, const u8 vfilter[7]);
enum GXGamma : u8 { GX_GM_1_0 = 0, GX_GM_1_7 = 1, GX_GM_2_2 = 2 };
void GXSetDispCopyGamma(GXGamma gamma);
// Copies the source rectangle into dest as words Y0 U Y1 V (most significant
// byte first), rows of the destination width; clears the source when asked.
void GXCopyDisp(void* dest, GXBool clear);

// ---------------------------------------------------------------- sync
typedef void (*GXDrawDoneCallback)(void);
typedef void (*GXDrawSyncCallback)(u16 token);
void GXFlush(void);
void GXDrawDone(void);
void GXSetDrawDone(void);
void GXSetDrawSync(u16 token);
u16 GXReadDrawSync(void);
GXDrawDoneCallback GXSetDrawDoneCallback(GXDrawDoneCallback cb);
GXDrawSyncCallback GXSetDrawSyncCallback(GXDrawSyncCallback cb);
void GXPixModeSync(void);
GXFifoObj* GXGetCPUFifo(void);
GXFifoObj* GXGetGPFifo(void);
void GXGetFifoPtrs(const GXFifoObj* fifo, void** readPtr, void** writePtr);
void GXEnableBreakPt(void* breakPt);
void GXDisableBreakPt(void);
// Frame-buffer writes through the write-gather pipe: on the host plain
// stores, so both only mark the redirection.
void* GXRedirectWriteGatherPipe(void* ptr);
void GXRestoreWriteGatherPipe(void);

// ---------------------------------------------------------------- host only
// The whole state model, for tests and the next pixel paths.
struct GXHostTevStage {
    u8 texCoord, texMap, channel;
    u8 colorIn[4], alphaIn[4];
    u8 colorOp, colorBias, colorScale, colorClamp, colorOut;
    u8 alphaOp, alphaBias, alphaScale, alphaClamp, alphaOut;
    u8 kcolorSel, kalphaSel;
    u8 rasSwap, texSwap;
    u8 indStage, indFormat, indBias, indMtx, indWrapS, indWrapT, indAddPrev, indUtcLod, indAlpha;
};
struct GXHostChanCtrl {
    u8 enable, ambSrc, matSrc, diffFn, attnFn;
    u32 lightMask;
};
struct GXHostTexGen {
    u8 func, src, normalize;
    u32 mtx, postMtx;
};
struct GXHostVtxAttrFmt {
    u8 cnt, type, frac;
};
struct GXHostArray {
    const u8* base;
    u8 stride;
};
struct GXHostState {
    // vertex
    u8 vtxDesc[GX_VA_MAX_ATTR];
    GXHostVtxAttrFmt vtxFmt[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
    GXHostArray arrays[25];
    // transform
    f32 posMtx[10][3][4];
    f32 nrmMtx[10][3][3];
    f32 texMtx[10][3][4];
    u8 texMtxType[10];
    u32 currentMtx;
    u8 projType;
    f32 proj[6];
    f32 viewport[6];
    u32 scissor[4];
    s32 scissorOffset[2];
    u8 clipMode, cullMode;
    // lighting
    u8 numChans;
    GXHostChanCtrl chanCtrl[4]; // COLOR0, COLOR1, ALPHA0, ALPHA1
    GXColor chanAmb[2], chanMat[2];
    GXLightObj lights[8];
    // texturing
    u8 numTexGens;
    GXHostTexGen texGen[GX_MAX_TEXCOORD];
    u8 texScaleManual[GX_MAX_TEXCOORD];
    u16 texScale[GX_MAX_TEXCOORD][2];
    GXTexObj texMaps[GX_MAX_TEXMAP];
    GXTlutObj tluts[GX_MAX_TLUT];
    u16 texCopySrc[4], texCopyDst[2];
    u32 texCopyFmt;
    u8 texCopyMipmap;
    // combiner
    u8 numTevStages, numIndStages;
    GXHostTevStage tev[GX_MAX_TEVSTAGE];
    GXColorS10 tevReg[4];
    GXColor tevKColor[4];
    u8 swapTable[4][4];
    u8 indTexCoord[GX_MAX_INDTEXSTAGE], indTexMap[GX_MAX_INDTEXSTAGE];
    u8 indTexScale[GX_MAX_INDTEXSTAGE][2];
    f32 indMtx[3][2][3];
    s8 indMtxScale[3];
    // pixel engine
    u8 alphaComp[2], alphaRef[2], alphaOp;
    u8 zCompare, zFunc, zUpdate, zCompBeforeTex;
    u8 blendMode, blendSrc, blendDst, logicOp;
    u8 colorUpdate, alphaUpdate, dither, dstAlphaEnable, dstAlpha;
    u8 pixelFmt, zFmt;
    u8 fieldMask[2], fieldMode, halfAspect;
    u8 fogType;
    f32 fogStartZ, fogEndZ, fogNearZ, fogFarZ;
    GXColor fogColor;
    u8 fogRangeAdj;
    u16 fogRangeCenter;
    GXFogAdjTable fogAdjTable;
    // display copy
    u16 dispCopySrc[4], dispCopyDst[2];
    f32 dispCopyYScale;
    GXColor copyClearColor;
    u32 copyClearZ;
    u8 copyAA, copyVf;
    u8 samplePattern[12][2];
    u8 vfilter[7];
    u8 gamma;
    // sync
    u16 drawSyncToken;
    u8 breakPtEnabled;
    void* breakPt;
    GXDrawDoneCallback drawDoneCallback;
    GXDrawSyncCallback drawSyncCallback;
    u32 drawDoneCount;
};
const GXHostState* GXHostGetState(void);
// On by default. Off, draws read no vertex and copies touch no pixel: a
// headless run that keeps no picture skips the pixel work, and everything
// else (state, the FIFO, draw syncs) goes on as before.
void GXHostSetDrawPixels(bool on);
// Screen-aligned rectangles in screen-space state (2D layers, full-screen
// passes) take a dedicated loop with the same pixels: 0 turns it off (every
// draw takes the general path), 1 keeps it to SSE2, 2 (the default) uses
// AVX2 where the processor has it. For tests and benchmarks.
void GXHostSetRectLoop(u32 level);
// Draws the loop has taken since the program started.
u32 GXHostGetRectLoopDraws(void);
// Draws of two bilinear maps (the first times the rasterised colour, the
// second blending it toward a constant), or of one map times the rasterised
// colour, take a fixed kernel with the same pixels: 0 turns it off, 1 keeps
// it and the span loop's values to SSE2, 2 uses AVX2 where the processor
// has it, eight pixels wide (the general shader's bilinear samples too), and
// 3 (the default) shades one map's rows sixteen pixels wide where it has
// AVX-512. Draws resolved for it since the start.
void GXHostSetTwoMapKernel(u32 level);
u32 GXHostGetTwoMapKernelDraws(void);
// Decoded maps are kept between draws within a byte budget (0 sets the
// default back); the bytes they hold now.
void GXHostSetTextureCacheBudget(u64 bytes);
u64 GXHostGetTextureCacheBytes(void);

constexpr u32 GX_EFB_MAX_WIDTH = 640;
constexpr u32 GX_EFB_MAX_HEIGHT = 528;
// Embedded frame buffer read back as 8-bit RGBA (stored bits expanded) and
// 24-bit depth; false outside the buffer.
bool GXHostPeekColor(u32 x, u32 y, GXColor* out);
bool GXHostPeekZ(u32 x, u32 y, u32* out);
// Writes through the pixel format's quantisation, as a drawn pixel would.
void GXHostPokeColor(u32 x, u32 y, GXColor c);
void GXHostPokeZ(u32 x, u32 y, u32 z);
// The next n GXReadDrawSync calls still answer the token before the last
// one set, so tests see the swap wait.
void GXHostHoldDrawSync(u32 polls);
u32 GXHostGetDrawSyncPolls(void);

// Display-list decoding, for tests and tools: one record per command.
enum GXHostDlCommandE : u8 {
    GX_HOST_DL_NOP = 0x00,
    GX_HOST_DL_LOAD_POS_MTX = 0x20,
    GX_HOST_DL_LOAD_NRM_MTX = 0x28,
    GX_HOST_DL_DRAW = 0x80, // 0x80..0xBF: primitive | vertex format
};
struct GXHostDlRecord {
    u8 command;   // GXHostDlCommandE, or the draw byte's primitive
    u8 vtxFmt;    // draws
    u16 count;    // draws: vertices; loads: array index
    u32 matrixId; // loads
    u32 offset;   // byte offset of the command
    u32 size;     // bytes the command takes
};
// Walks list[0..nbytes): fills up to max records, returns how many commands
// it read. *stopReason: 0 end reached, 1 unknown command, 2 a command runs
// past the end.
u32 GXHostDecodeDisplayList(const void* list, u32 nbytes, GXHostDlRecord* out, u32 max, u32* stopReason);
// Bytes one vertex of format fmt takes under the current descriptors.
u32 GXHostVertexSize(GXVtxFmt fmt);

// A vertex description given explicitly rather than taken from the state:
// what a resource loader checks a list against before it is ever drawn.
struct GXHostVtxLayout {
    u8 desc[GX_VA_MAX_ATTR]; // GXAttrType per attribute
    GXHostVtxAttrFmt fmt[GX_VA_MAX_ATTR];
};
// Called for each command, and for each vertex's matrix index byte
// (attr < GX_VA_POS) and indexed attribute (its index); false stops the walk.
struct GXHostDlVisitor {
    void* ctx;
    bool (*command)(void* ctx, const GXHostDlRecord& r);
    bool (*value)(void* ctx, u32 attr, u32 value);
};
// Walks list[0..nbytes) as GXCallDisplayList would, every draw read under
// `layout` whatever its format number. *stopReason as above, 3 when the
// visitor stopped it. Returns the commands read.
u32 GXHostWalkDisplayList(const void* list, u32 nbytes, const GXHostVtxLayout& layout,
                          const GXHostDlVisitor& v, u32* stopReason);
// Bytes one vertex takes under `layout`.
u32 GXHostLayoutVertexSize(const GXHostVtxLayout& layout);
