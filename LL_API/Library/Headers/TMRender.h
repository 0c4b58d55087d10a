// Model renderer.
#pragma once

#include "types.h"
#include "TMModel.h"

void TMRenderBeginViewport(void);
// Frame start and end, called by the graphics library's frame protocol.
void TMRenderBeginFrame(void);
void TMRenderEndFrame(void);

// ---------------------------------------------------------------- cluster skinning
// Per-frame matrix buffers that skinned models take their matrices from.
enum TMClusterObjBuf_e : u32 {
    TMCLUSTEROBJ_SINGLEBUFFERED = 1,
    TMCLUSTEROBJ_DOUBLEBUFFERED = 2,
};
void TMClusterObjInit(s32 nMatrices, TMClusterObjBuf_e buffering);
void TMClusterObjShutdown(void);
void TMClusterObjResetMatrices(void);

// ---------------------------------------------------------------- array memory
// count x size bytes, 32-byte aligned, from the high heap; null when either is below 1.
void* TMMemAllocArray(s32 count, s32 size);
void TMMemFreeArray(void* p);

// ---------------------------------------------------------------- names and registries
// A name pointer at or above TM_HANDLE_BASE (within 32 bits) stands for the
// entry at index (value - TM_HANDLE_BASE); the range is reserved so no text lies there.
enum : u32 { TM_HANDLE_BASE = 0xFF000000u };
inline const char* TMNameHandle(u32 index) {
    return reinterpret_cast<const char*>(uptr(TM_HANDLE_BASE) + index);
}
bool TMNameIsHandle(const char* name);
// Reserves the handle range of the address space (idempotent).
void TMNameReserveHandles(void);

// Length of each part TMNameSplitPath writes, terminator included.
enum : u32 { TM_NAME_PART = 64 };
bool TMNameCompareExact(const char* a, const char* b);
bool TMNameCompareWildcard(const char* pattern, const char* name);
// A part of TM_NAME_PART characters or more is not cut: false, both parts empty.
bool TMNameSplitPath(const char* path, char* lib, char* name);

struct TMRegEntry_T {
    const char* pName;
    void* pData;
};
struct TMRegistry_T {
    s32 MaxEntries;
    s32 nEntries;
    TMRegEntry_T* pEntries;
    u8 bCompact;
    u8 Depth;
    u16 Pad;
};

s32 TMRegistryAlloc(TMRegistry_T* reg, s32 max, u8 compact, u8 depth);
void TMRegistryFree(TMRegistry_T* reg);
void TMRegistryReset(TMRegistry_T* reg);
// Both answer null (writing nothing) outside the registry's capacity.
TMRegEntry_T* TMRegistrySetEntry(TMRegistry_T* reg, s32 i, const char* name, void* data);
TMRegEntry_T* TMRegistryAddEntry(TMRegistry_T* reg, const char* name, void* data);
void TMRegistryRemoveEntryByName(TMRegistry_T* reg, const char* name);
void TMRegistryRemoveEntryByData(TMRegistry_T* reg, const void* data);
void* TMRegistryGetDataByName(const TMRegistry_T* reg, const char* name);
void* TMRegistryGetDataByIndex(const TMRegistry_T* reg, s32 i);
s32 TMRegistryGetNumEntries(const TMRegistry_T* reg);
void* TMRegistrySearch(const TMRegistry_T* reg, const char* const* names, s32 first, s32 count);
void* TMRegistrySearchPath(const TMRegistry_T* reg, const char* path);

// ---------------------------------------------------------------- texture objects
#include "Tex.h"
#include "gx.h"

struct TMTexture_t {
    GXTexObj TexObj;
    u16 nMipmaps;
    u16 Pad;
    u16 uWidth, uHeight;
    u32 uDataSize;
};
// TM_CLUT_NONE: a palette its resource could not back (never returned by a library).
enum : u32 { TM_CLUT_16 = 0, TM_CLUT_32 = 1, TM_CLUT_RG_BA = 2, TM_CLUT_NONE = 0xFFFFFFFFu };
struct TMClut_t {
    u32 Type;
    GXTlutObj Clut16Obj;   // type 0
    GXTexObj Clut32Obj;    // type 1
    GXTlutObj ClutRG16Obj; // type 2
    GXTlutObj ClutBA16Obj;
    u32 uDataSize;
};
struct TMTexFilter_t {
    GXTexFilter MinFilter, MagFilter;
    f32 LodBias;
    GXAnisotropy MaxAniso;
    u8 bBiasClamp, bEdgeLod;
};
enum TMTexAddrMode_e : u32 { TM_TEXADDR_REPEAT = 0, TM_TEXADDR_MIRROR = 1, TM_TEXADDR_CLAMP = 2 };

void TMTextureSetTexData(TMTexture_t* tex, void* texels, s32 w, s32 h, s32 format, s32 nMips, s32 size,
                         TMClut_t* clut);
void TMTextureTexNew(TMTexture_t* tex, void* texels, s32 w, s32 h, s32 format, s32 nMips, s32 size,
                     TMClut_t* clut);
void TMTextureSetFilter(TMTexture_t* tex, GXTexFilter min, GXTexFilter mag, f32 lodBias, u8 biasClamp,
                        u8 edgeLod, GXAnisotropy aniso);
void TMTextureSetFilterParm(TMTexture_t* tex, const TMTexFilter_t* f);
void TMTextureSetWrap(TMTexture_t* tex, GXTexWrapMode s, GXTexWrapMode t);
void TMTextureSetWrapMode(TMTexture_t* tex, TMTexAddrMode_e u, TMTexAddrMode_e v);
void TMTextureClutNew(TMClut_t* clut, void* entries, s32 format, s32 nEntries, u32 size);
void TMTextureMakeNullTexture(TMTexture_t* tex);
void TMTextureTexDelete(TMTexture_t* tex);
void TMTextureClutDelete(TMClut_t* clut);
void TMTextureSetTexName(TMTexture_t* tex, const char* name);

// ---------------------------------------------------------------- texture libraries
struct TMTexLib_t;
struct TMTexNode_t {
    const char* pName;
    TMTexLib_t* pTexLib;
    s16 iTexture;
    s16 iClut;
    s16 nCluts;
    s16 iTexXform;
};
struct TMTexLib_t {
    TMRegistry_T Registry;
    s32 nTextures;
    TMTexture_t* pTextures;
    s32 nCluts;
    TMClut_t* pCluts;
    s32 nTexNodes;
    TMTexNode_t* pTexNodes;
};
// `size` is the resource's byte count (a null resource gives an empty library).
void TMTexLibLoad(TMTexLib_t* lib, TexMatTypeHdr_t* hdr, u32 size);
void TMTexLibUnload(TMTexLib_t* lib);
TMTexture_t* TMTexLibGetTexture(TMTexLib_t* lib, const char* name);
TMClut_t* TMTexLibGetClut(TMTexLib_t* lib, const char* name, s32 i);
void TMTexLibSetFilterParm(TMTexLib_t* lib, const TMTexFilter_t* f);
void TMTexLibSetWrap(TMTexLib_t* lib, u32 s, u32 t);
void TMTexLibRegistryInit(s32 n);
void TMTexLibRegistryShutdown(void);
void TMTexLibRegistryReset(void);
void TMTexLibRegister(const char* name, TMTexLib_t* lib);
void TMTexLibUnregister(TMTexLib_t* lib);

// ---------------------------------------------------------------- shaders
// A shader programs the colour channels, texture-coordinate generators and
// combiner stages for the materials drawn with it, and names the texture
// states and constant words a material supplies.
enum TMShaderTypeT : u32 { TMSHADERTYPE_PIXEL = 0, TMSHADERTYPE_VERTEX = 1 };
enum TMShaderParmTypeT : u8 {
    TMSHADERPARM_TEXTURE = 1,   // the material supplies texture state iState
    TMSHADERPARM_TEVREG = 2,    // combiner colour register iState + 1
    TMSHADERPARM_TEVKCOLOR = 3, // combiner constant colour iState
    TMSHADERPARM_MATCOLOR = 4,  // channel iState's material colour
    TMSHADERPARM_AMBCOLOR = 5,  // channel iState's ambient colour
    TMSHADERPARM_TEXMTX = 6,    // texture matrix 0: scale u, scale v, offset u, offset v
};
struct TMShaderParm_T {
    char Name[16];
    u8 ParmType;
    u8 Address; // index of the material's constant word
    u16 iState;
};
enum : u32 { TM_SHADER_MAX_PARMS = 4, TM_SHADERPARM_TYPES = 13 };
struct TMShaderCode_T;
struct TMShaderDef_T {
    char Name[16];
    TMShaderTypeT Type;
    TMShaderCode_T* pCode;
    s32 nParms;
    TMShaderParm_T Parms[TM_SHADER_MAX_PARMS];
};
struct TMShader_T;
typedef void (*TMShaderFunc_T)(TMShader_T* s);
struct TMShader_T {
    const TMShaderDef_T* pShaderDef;
    TMShaderFunc_T pBindFunc;
    TMShaderFunc_T pUnbindFunc;
    TMShaderFunc_T pProcessFunc;       // never called by the renderer
    s32 nTexStates;                    // 1 + the highest texture state named, 0 without
    s32 nConstParms;                   // parameters other than textures
    const TMShaderParm_T* pConstParms; // the first of them; they follow each other
    s32 nData;                         // words of all constant parameters
    u32* pData;                        // vertex shaders only
};
// A library: a compact registry of depth 0 mapping names to shaders.
typedef TMRegistry_T TMShaderLib_T;

extern const s32 _TMShaderParm_SizeTable[TM_SHADERPARM_TYPES];
s32 TMShaderParmGetSize(u32 type);

void TMShaderLibRegistryInit(s32 nShaders, s32 nLibraries);
void TMShaderLibRegistryShutdown(void);
void TMShaderLibAlloc(TMShaderLib_T* lib, u32 n);
void TMShaderLibFree(TMShaderLib_T* lib);
// Null when the shader pool or the library is full.
TMShader_T* TMShaderLibAddShader(TMShaderLib_T* lib, const TMShaderDef_T* def, TMShaderFunc_T bind);
void TMShaderLibRemoveShader(TMShaderLib_T* lib, const char* name);
void TMShaderLibRegister(const char* name, TMShaderLib_T* lib);
void TMShaderLibUnregister(const char* name);
// The null shader for a null path; a bare name is looked for in every library.
TMShader_T* TMShaderLibGetShader(const char* path);
void TMShaderLibSetNullShader(TMShader_T* s);
void TMShaderNew(TMShader_T* s, const TMShaderDef_T* def);
void TMShaderDelete(TMShader_T* s);
void TMShaderSetBindFunc(TMShader_T* s, TMShaderFunc_T fn);
void TMShaderSetUnbindFunc(TMShader_T* s, TMShaderFunc_T fn);
void TMShaderCodeLoad(TMShaderCode_T* code);
// The shader TMShaderNew made last.
TMShader_T* TMShaderGetSelected(void);

void TMShaderStockInit(void);
void TMShaderStockShutdown(void);

// ---------------------------------------------------------------- materials
struct TMTexState_T {
    TMTexture_t* pTexture;
    TMClut_t* pClut; // null for direct-colour textures
    s32 TexMatRef;   // index into the bound model's texture transforms, -1 none
};
struct TMMaterial_t {
    s32 RefCount;
    TMMaterialDef_T* pMaterialDef;
    TMShader_T* pShader; // the null shader by default
    s32 iNumTexStates;
    TMTexState_T* TexState; // from pool iNumTexStates (one spare state), null when 0
    u32 ConstData[4];
};
struct TMMaterialList_t {
    u32 nMaterials;
    TMMaterial_t** ppMaterials;
};
// Pool k hands out blocks of k + 1 texture states.
enum : u32 { TM_TEXSTATE_POOLS = 9 };

void TMMaterialInit(const s32 counts[TM_TEXSTATE_POOLS]);
void TMMaterialShutdown(void);
void TMMaterialListInit(u32 count);
void TMMaterialListShutdown(void);
void TMMaterialReset(TMMaterial_t* m);
void TMMaterialSelect(TMMaterial_t* m);
void TMMaterialSetMatDef(TMMaterialDef_T* def);
void TMMaterialStateBindTextureClut(u32 i, TMTexture_t* tex, TMClut_t* clut);
void TMMaterialListAllocDefs(TMMaterialList_t* list, TMMaterialDefList_T* defs);
void TMMaterialListFree(TMMaterialList_t* list);
TMMaterial_t* TMMaterialListGetMaterial(const TMMaterialList_t* list, s32 i);
// Free blocks of texture-state pool k and free materials (tests, tools).
u32 TMMaterialTexStatePoolFree(u32 k);
u32 TMMaterialPoolFree(void);
// A material from the pool, reset with no reference, or null.
TMMaterial_t* TMMaterialAlloc(void);

// ---------------------------------------------------------------- cluster skinning
// 3x4 matrices as the graphics processor reads them: big-endian floats.
struct TMClusterMtx_t {
    BEF32 m[3][4];
};
enum : u32 { TM_CLUSTER_MTX_SIZE = 48 };
struct TMClusterObj_t {
    TMClusterMtx_t* pMatrices;
    void* pScratchBuf; // null: the matrices are computed in place
    s32 nMatrices;
};
struct CharOrient3_t;
void TMClusterObjInitObj(TMClusterObj_t* obj);
// n rounded up to even; past the end of the buffer: null matrices, count 0.
void TMClusterObjAllocMatrices(TMClusterObj_t* obj, s32 n);
void TMClusterObjSynthesizeMatrices(TMClusterObj_t* obj, const TMSkeleton_t* skel,
                                    const TMClusterList_t* clusters, const CharOrient3_t* pose);
// The first matrix of buffer i (tests).
TMClusterMtx_t* TMClusterObjGetBuffer(u32 i);

// ---------------------------------------------------------------- render state
struct Mat_t;
struct TMViewportCamInfo_t {
    f32 Pos[3];
    f32 fPercievedDistScale;
};
enum TMRenderBlendTypeT : u32 {
    TMRENDER_BLEND_CUSTOM = 0,
    TMRENDER_BLEND_NONE = 1,
    TMRENDER_BLEND_ALPHA = 2,
    TMRENDER_BLEND_COLORMULTIPLY = 3,
    TMRENDER_BLEND_ALPHAMULTIPLY = 4,
    TMRENDER_BLEND_ADD = 5,
    TMRENDER_BLEND_ADDALPHA = 6,
    TMRENDER_BLEND_SRCALPHA_DEST1 = 7,
    TMRENDER_BLEND_SRC0DEST1 = 8,
    TMRENDER_BLEND_SRCCOLOR_DESTONE = 9,
    TMRENDER_BLEND_SRC1_DESTINV = 10,
    TMRENDER_BLEND_SRCALPHA_DESTINVCONST = 11,
};
typedef GXCompare TMRenderZFuncE;
typedef void (*TMRenderMaterialBindFunc_T)(const TMMaterial_t* m);
enum : u32 { TM_RENDER_VTXSHADERS = 8, TM_RENDER_VIEWPORTS = 4, TM_FMT_NONE = 0xFFFFFFFFu };
struct TMRenderState_T {
    TMGeometry_t* pGeometry;
    const TMClusterObj_t* pClusterObj;
    TMSkeleton_t* pSkeleton;
    TMSGHeader_t* pSGHeader;
    const TMMaterialList_t* pMaterialList;
    const TMMaterial_t* pMaterial;
    const TMShader_T* pPixelShader;
    u32 BlendMode;
    void** ppChannelData;
    f32 VptParm[6]; // left, top, width, height, near, far
    s32 nVtxShaders;
    TMShader_T* pVtxShader[TM_RENDER_VTXSHADERS];
    u32 GeomFmtAttribute; // TM_FMT_NONE: none sent
    TMExtentsDefList_t* pExtentsDefList;
    TMInstanceDefHeader_t* pInstances;
    TMInstanceRegionHeader_t* pInstanceRegionHeader;
    TMFadeInfo_t* pFadeInfoList;
    TMViewportCamInfo_t* pCamInfos[TM_RENDER_VIEWPORTS];
    u32 iVptMask;
    TMTexXFormList_t* pTexXFormDefList;
    TMRenderMaterialBindFunc_T pMaterialBindFnc;
    u32 uGeomBaseOffset;
};
extern TMRenderState_T TMRender_State;
// Texture-transform index last loaded into texture matrix slots 0 to 3:
// -2 unknown, -1 identity.
extern s32 _TMRender_TexXFormIdx[4];
extern TMTexture_t _TMRender_NullTexture;

struct TMChannelList_T {
    u32 nChannels;
    const TMChannel_T* pChannels[8];
    const void* pData[8];
    u8 Type[8], Stride[8], Frac[8]; // 255: the channel's own value
};
struct TMViewportSetupT {
    s32 x, y, w, h;
    u8 OffScreen;
    f32 ZStart, ZEnd;
};
struct TMViewport_t {
    TMViewportSetupT Info;
    f32 Camera[16];
    f32 Projection[16];
};

void TMRenderInit(void);
void TMRenderShutdown(void);
void TMRenderVptPrepare(u32 i, TMViewport_t* vpt);
void TMRenderSetVptMask(u32 mask);
void TMRenderBindCameraInfo(TMViewportCamInfo_t* info, u32 viewport);
void TMRenderBindModel(const TMModel_T* model);
void TMRenderBindMaterialList(const TMMaterialList_t* list);
void TMRenderBindMaterialIndex(s32 i);
void TMRenderBindShader(const TMShader_T* s);
void TMRenderBindMaterial(const TMMaterial_t* m);
void TMRenderBindMaterialBindFunc(TMRenderMaterialBindFunc_T fn);
void TMRenderBindTexture(s32 slot, const TMTexture_t* tex, const TMClut_t* clut);
void TMRenderBindTexXForm(const TMMaterial_t* m, s32 slot);
void TMRenderBindClusterObj(const TMClusterObj_t* obj);
void TMRenderSetBlendMode(TMRenderBlendTypeT mode);
void TMRenderSetZRange(f32 nearz, f32 farz);
void TMRenderSetZMode(u8 enable, TMRenderZFuncE func, u8 update);
// Position and normal matrix `slot` (0 to 9) from m, or the top of the
// current matrix stack.
void TMXform(s32 slot, const Mat_t* m);
void TMTevSetTevOp(GXTevStageID stage, GXTevMode mode, GXTevScale scale);
TMViewport_t* TMViewportNew(const TMViewportSetupT* setup);
void TMViewportDelete(TMViewport_t* vpt);
void TMViewportMatrices(TMViewport_t* vpt);
void TMViewportLLNew(TMViewport_t* vpt);
void TMViewportLLDelete(TMViewport_t* vpt);
void TMViewportLLMatrices(TMViewport_t* vpt);
void TMProfBeginFrame(void);
void TMProfEndFrame(void);

void TMRenderGeomAll(void);
void TMRenderGeomNode(s32 node, s32 state);
void TMRenderGeomPtr(const TMGeom_T* g);

// ---------------------------------------------------------------- clipping
enum : u32 {
    TMCLIP_RIGHT = 1,
    TMCLIP_LEFT = 2,
    TMCLIP_BOTTOM = 4,
    TMCLIP_TOP = 8,
    TMCLIP_FAR = 16,
    TMCLIP_NEAR = 32,
    TMCLIP_ALL = 63,
    TMCLIP_NEAR_STRADDLE = 0x200000,
};
struct Vec3_t;
extern f32 _TMClip_FovX, _TMClip_FovY, _TMClip_TanHalfFovX, _TMClip_TanHalfFovY, _TMClip_Near, _TMClip_Far;
extern s32 _TMClip_AngHalfFovX, _TMClip_AngHalfFovY;
void TMClipUpdatePerViewport(void);
void TMClipProjection(const Mat_t* m);
void TMClipMatrix(const Mat_t* m);
void TMClipMatrixWorld(const Mat_t* pWorldToCamera, const Mat_t* pShadowMat, const Mat_t* pLocalToWorld);
// The screen box (x, y, z after the divide) of the points when `screen` is given.
struct TMClipScreenBox_t {
    f32 Min[4];
    f32 Max[4];
};
u32 TMClipVertexList(const Vec3_t* v, s32 n, TMClipScreenBox_t* screen);
u32 TMClipBBox(const TMClipBBox_t* box, TMClipScreenBox_t* screen);
u32 TMClipBSphere(const TMClipBSphere_t* s, f32* pProjExtentVertical, f32* pProjExtentHorizontal,
                  f32* pViewSpaceCenterZ);
u32 TMClipBSphereWithScale(const TMClipBSphere_t* s, f32* pProjExtentVertical, f32* pProjExtentHorizontal,
                           f32* pViewSpaceCenterZ);
