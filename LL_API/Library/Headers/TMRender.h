// Model renderer.
#pragma once

#include "types.h"
#include "TMModel.h"

void TMRenderBeginViewport(void);
// Frame start and end, called by the graphics library's frame protocol.
void TMRenderBeginFrame(void);
void TMRenderEndFrame(void);
// Bind caches: each bind compares with the cached value first. Code that
// programs the graphics processor itself binds a null material and no model
// first, so the next model drawn sends its state and descriptors again.
struct TMMaterial_t;
void TMRenderBindModel(const TMModel_T* model);
void TMRenderBindMaterial(const TMMaterial_t* m);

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
