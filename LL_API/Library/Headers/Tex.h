// Texture module: texture-material resources ("MMAP", "CMMP") and raw images
// ("RAW1"), used in place after relocation, and the images made from them.
//
// Relocation checks every offset, count and length against the block, then
// rewrites each stored offset as a distance from the field holding it
// (BESelfOffset); a resource that fails the checks is left empty.
#pragma once

#include "BigEndian.h"
#include "types.h"

enum GlibTexStorageType_t : u32 {
    GLIB_TEXSTORAGETYPE_4BIT = 0,
    GLIB_TEXSTORAGETYPE_8BIT = 1,
    GLIB_TEXSTORAGETYPE_IA4BIT = 2,
    GLIB_TEXSTORAGETYPE_IA8BIT = 3,
    GLIB_TEXSTORAGETYPE_16BIT565 = 4,
    GLIB_TEXSTORAGETYPE_16BIT5A3 = 5,
    GLIB_TEXSTORAGETYPE_32BIT = 6,
    GLIB_TEXSTORAGETYPE_NONE1 = 7,
    GLIB_TEXSTORAGETYPE_C4 = 8,
    GLIB_TEXSTORAGETYPE_C8 = 9,
    GLIB_TEXSTORAGETYPE_C14X2 = 10,
    GLIB_TEXSTORAGETYPE_RAW8 = 11,
    GLIB_TEXSTORAGETYPE_NONE3 = 12,
    GLIB_TEXSTORAGETYPE_NONE4 = 13,
    GLIB_TEXSTORAGETYPE_S3TC = 14,
};
enum GlibPalStorageType_t : u32 {
    GLIB_PALSTORAGETYPE_16BIT_IA8 = 0,
    GLIB_PALSTORAGETYPE_16BIT_RGB565 = 1,
    GLIB_PALSTORAGETYPE_16BIT_RGB5A3 = 2,
    GLIB_PALSTORAGETYPE_NONE = 3,
    GLIB_PALSTORAGETYPE_32BIT = 6,
};
// 0 for a value outside the tables.
u32 Glib_TexBitsPerPixel(u32 texStorageType);
u32 Glib_TexPalEntries(u32 texStorageType);
u32 Glib_PalBitsPerPixel(u32 palStorageType);

enum : u32 {
    TEX_ERR_ACTIVE = 0x100001,
    TEX_ERR_INACTIVE = 0x100002,
    TEX_ERR_NOTYPE = 0x100003,
    TEX_ERR_MISSING = 0x100004,
};
enum : u16 { TEX_FLAG_RELOCATED = 0x1 };
enum : u16 { TEX_COMPRESSION_BLOCK = 4 };

struct TexMatTypeHdr_t {
    char FileType[4];
    BEU16 TypeVersion;
    BEU16 Flags;
    u8 ChannelOrder[4];
    BEU16 NumMaterials;
    BEU16 NumTextures;
    BEU16 NumPalettes;
    BEU16 Pad;
    BESelfOffset pMaterials;
    BESelfOffset pTextures;
    BESelfOffset pPalettes;
    BESelfOffset pMaterialNames;
    BESelfOffset pBlindData;
};
struct TexMaterial_t {
    BEU16 NumPalettes, NumMipmaps, MipMapID, NumPaletteMipmaps, PaletteID, Pad1;
};
struct TexMaterialName_t {
    char Name[16];
};
struct TexTextureChunk_t {
    BEU16 Width, Height, TexStorageType, CompressionType;
    BEU32 DataSize;
    BESelfOffset pData;
};
struct TexPaletteChunk_t {
    BEU16 TexStorageType, PalStorageType;
    BEU32 DataSize;
    BESelfOffset pData;
};
struct TexTexChunkBlock_t {
    BEU32 PosX, PosY, Width, Height, DataSize;
    BESelfOffset pData;
};
struct TexTextureChunkExt_t {
    BEU32 NumBlocks, Flags;
    TexTexChunkBlock_t Blocks[1];
};
struct TexBlindData_t {
    BEU32 Size;
    BESelfOffset Data;
};
struct TexTypeHdr_t {
    char FileType[4];
    BEU16 TypeVersion, Frames, Width, Height, TexStorageType, PalStorageType;
    u8 ChannelOrder[4];
};
static_assert(sizeof(TexMatTypeHdr_t) == 40 && sizeof(TexMaterial_t) == 12 &&
              sizeof(TexTextureChunk_t) == 16 && sizeof(TexPaletteChunk_t) == 12 &&
              sizeof(TexTexChunkBlock_t) == 24 && sizeof(TexTypeHdr_t) == 20);
enum : u32 { TEX_RAW1_FIRSTCHUNK = 20 };

struct GlibTexture_t {
    u16 Width, Height;
    u8 ChannelOrder[4];
    GlibTexStorageType_t TexStorageType;
    u8* pTexData;
    GlibPalStorageType_t PalStorageType;
    u8* pPaletteData;
    u32 TextureID;
    u8 Dirty;
    u8 Pad0;
    u16 Pad1;
};

u32 TexInit(u32 imageHeap, u32 nUserTypes, u32 unused);
u32 TexShutdown(void);
u32 TexSetHeapID(u32 heap);
// `size` is the resource's byte count: nothing outside it is read.
u32 TexCreate(void* resource, u32 size, GlibTexture_t* t);
u32 TexUpdateFrame(void* resource, u32 size, GlibTexture_t* t, u32 frame);
u32 TexDelete(GlibTexture_t* t);
u32 TexCreateEmpty(GlibTexture_t* t, u16 w, u16 h, GlibTexStorageType_t ts, GlibPalStorageType_t ps);

// 0 when the resource is (or already was) relocated or is of another file
// type; TEX_ERR_MISSING when its checks fail (it is then left empty).
u32 TexMipmapRelocate(TexMatTypeHdr_t* hdr, u32 size);
// Copies `size` bytes of src and relocates or checks the copy; an unusable
// copy is left empty. Answers as TexMipmapRelocate.
u32 TexMipmapDuplicate(TexMatTypeHdr_t* dst, TexMatTypeHdr_t* src, u32 size);
// Level texels of a chunk of a relocated resource, into dest or a new
// block of the image heap; null (last error set) on failure.
u8* TexDecompressTexture(TexTextureChunk_t* chunk, u8* dest);
// Bytes TexDecompressTexture produces for a chunk.
u32 TexTextureSize(const TexTextureChunk_t* chunk);

u16 TexGetNumMaterials(const TexMatTypeHdr_t* hdr);
u16 TexGetNumPalettes(const TexMatTypeHdr_t* hdr);
TexMaterial_t* TexGetMaterialByIndex(TexMatTypeHdr_t* hdr, u16 i);
const char* TexGetMaterialNameByIndex(TexMatTypeHdr_t* hdr, u16 i);
TexTextureChunk_t* TexGetTextureByIndex(TexMatTypeHdr_t* hdr, u16 i);
TexPaletteChunk_t* TexGetPaletteByIndex(TexMatTypeHdr_t* hdr, u16 i);
