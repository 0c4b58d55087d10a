// Texture module: images (GlibTexture_t) in their own memory, made from the
// frames of a raw image ("RAW1") or the materials of a texture-material
// resource ("MMAP"/"CMMP"), through a table of file types.
#include "Mem.h"
#include "System.h"
#include "Tex.h"

#include <cstring>

// The heap from which TexCreateEmpty takes the image buffers; set by TexInit and TexSetHeapID.
extern u32 g_TexImageHeap;

namespace {

// A create function sizes and allocates the image and then fills it with frame 0. A convert
// function refills existing buffers with a given frame. Both return 0 on success.
typedef u32 (*TexCreateFunc_t)(void* res, u32 size, GlibTexture_t* t);
typedef u32 (*TexConvertFunc_t)(void* res, u32 size, GlibTexture_t* t, u32 frame);
struct TexConversionType_t {
    // Four raw bytes without a terminator, so they are compared with memcmp and not as a string.
    char ConversionName[4];
    TexCreateFunc_t Create;
    TexConvertFunc_t Convert;
};
struct TexEffect_t {
    char EffectName[4];
    void* Effect;
};

bool s_bActive = false;
TexConversionType_t* s_pTypes = nullptr;
TexEffect_t* s_pEffects = nullptr;
u32 s_nTypes = 0;

u32 TexelBytes(u32 w, u32 h, u32 ts) {
    // The division comes last so that formats below one byte per texel are counted properly: 256 x
    // 256 at 4 bits is 262144 bits, or 32768 bytes.
    return u32(u64(w) * h * Glib_TexBitsPerPixel(ts) / 8);
}
u32 PaletteBytes(u32 ts, u32 ps) {
    return Glib_TexPalEntries(ts) * Glib_PalBitsPerPixel(ps) / 8;
}
// Texel and palette bytes an image's buffers hold.
u32 ImageTexelBytes(const GlibTexture_t* t) {
    // A missing buffer counts as 0 bytes, so the converters' size checks treat it as having no
    // room.
    return t->pTexData ? TexelBytes(t->Width, t->Height, t->TexStorageType) : 0;
}
u32 ImagePaletteBytes(const GlibTexture_t* t) {
    return t->pPaletteData ? PaletteBytes(t->TexStorageType, t->PalStorageType) : 0;
}

// Declared early because the create functions below hand their first frame to it.
u32 Convert(void* res, u32 size, GlibTexture_t* t, u32 frame);

// ---------------------------------------------------------------- "RAW1"

// The data of the n-th chunk with this id in the chain, or null when the
// chain ends first, is damaged or has no "ENDD".
const u8* Raw1Chunk(const u8* res, u32 size, const char* id, u32 n, u32* len) {
    // Each chunk starts with a four-byte id and a big-endian length that includes these 8 bytes,
    // so a length of 520 means 512 bytes of data.
    u32 off = TEX_RAW1_FIRSTCHUNK;
    // The offset is compared first because the unsigned subtraction would wrap if it were past the
    // end.
    while (off <= size && size - off >= 8) {
        const u32 chunkLen = BEGet32(res + off + 4);
        if (std::memcmp(res + off, "ENDD", 4) == 0) return nullptr;
        // A length under 8 could not cover its own header, and a length of 0 would keep the loop
        // on the same chunk.
        if (chunkLen < 8 || chunkLen > size - off) return nullptr;
        // The counter drops only on chunks whose id matches, so n = 2 passes two of them and takes
        // the third, whatever other chunks lie between.
        if (std::memcmp(res + off, id, 4) == 0 && n-- == 0) {
            // The chain must still be whole up to "ENDD".
            u32 end = off + chunkLen;
            while (true) {
                if (end > size || size - end < 8) return nullptr;
                if (std::memcmp(res + end, "ENDD", 4) == 0) break;
                const u32 l = BEGet32(res + end + 4);
                if (l < 8 || l > size - end) return nullptr;
                end += l;
            }
            *len = chunkLen - 8;
            return res + off + 8;
        }
        off += chunkLen;
    }
    return nullptr;
}

// The format and byte counts come from the image, not from the resource. Both chunks are found and
// measured before anything is copied, so a failure leaves the image as it was. Longer chunks are
// accepted and only the needed bytes are used.
u32 Raw1Convert(void* res, u32 size, GlibTexture_t* t, u32 frame) {
    const u8* p = static_cast<const u8*>(res);
    const u32 texBytes = ImageTexelBytes(t);
    const u32 palBytes = Glib_TexPalEntries(t->TexStorageType) ? ImagePaletteBytes(t) : 0;
    u32 texLen = 0, palLen = 0;
    const u8* tex = Raw1Chunk(p, size, "IMGD", frame, &texLen);
    if (!tex || texLen < texBytes) return SysSetLastErrorFunc(TEX_ERR_MISSING);
    const u8* pal = nullptr;
    if (Glib_TexPalEntries(t->TexStorageType)) {
        pal = Raw1Chunk(p, size, "CLUT", frame, &palLen);
        if (!pal || palLen < palBytes) return SysSetLastErrorFunc(TEX_ERR_MISSING);
    }
    if (texBytes) std::memcpy(t->pTexData, tex, texBytes);
    if (pal && palBytes) std::memcpy(t->pPaletteData, pal, palBytes);
    return 0;
}

u32 Raw1Create(void* res, u32 size, GlibTexture_t* t) {
    // The header fields are read next, so the block must at least reach the first chunk.
    if (size < TEX_RAW1_FIRSTCHUNK) return SysSetLastErrorFunc(TEX_ERR_MISSING);
    const auto* h = static_cast<const TexTypeHdr_t*>(res);
    // The first frame must hold the texels the header claims before any
    // buffer of that size is made.
    const u8* p = static_cast<const u8*>(res);
    u32 len = 0;
    const u32 ts = u16(h->TexStorageType);
    if (!Raw1Chunk(p, size, "IMGD", 0, &len) || len < TexelBytes(h->Width, h->Height, ts))
        return SysSetLastErrorFunc(TEX_ERR_MISSING);
    u32 status = TexCreateEmpty(t, h->Width, h->Height, GlibTexStorageType_t(u16(h->TexStorageType)),
                                GlibPalStorageType_t(u16(h->PalStorageType)));
    if (status != 0) return status;
    // Must follow TexCreateEmpty, which sets the order to 0, 1, 2, 3.
    std::memcpy(t->ChannelOrder, h->ChannelOrder, 4);
    // If this fails the buffers remain in the image, and TexCreate releases them.
    return Convert(res, size, t, 0);
}

// ---------------------------------------------------------------- "MMAP"/"CMMP"

u32 MipmapConvert(void* res, u32 size, GlibTexture_t* t, u32 frame) {
    auto* hdr = static_cast<TexMatTypeHdr_t*>(res);
    // On creation this runs a second time on the same block, as MipmapCreate has already relocated
    // it, so relocation has to accept a block it has handled before. The frame number is a
    // material index.
    if (TexMipmapRelocate(hdr, size) != 0 || frame >= hdr->NumMaterials)
        return SysSetLastErrorFunc(TEX_ERR_MISSING);
    TexMaterial_t* m = TexGetMaterialByIndex(hdr, u16(frame));
    TexTextureChunk_t* c = TexGetTextureByIndex(hdr, m->MipMapID);
    // Material n must fit the buffers made for material 0.
    const u32 texBytes = TexTextureSize(c);
    // A smaller material is accepted and fills only the front of the buffer.
    if (texBytes > ImageTexelBytes(t)) return SysSetLastErrorFunc(TEX_ERR_MISSING);
    const TexPaletteChunk_t* pal = nullptr;
    u32 palBytes = 0;
    if (Glib_TexPalEntries(t->TexStorageType)) {
        if (m->NumPalettes == 0) return SysSetLastErrorFunc(TEX_ERR_MISSING);
        pal = TexGetPaletteByIndex(hdr, m->PaletteID);
        // Sized by the texel format noted in the palette record, which MipmapCreate fills in for
        // the palette of material 0.
        palBytes = PaletteBytes(pal->TexStorageType, pal->PalStorageType);
        // The first test guards the read from the resource, the second the write into the image.
        if (palBytes > pal->DataSize || palBytes > ImagePaletteBytes(t))
            return SysSetLastErrorFunc(TEX_ERR_MISSING);
    }
    if (c->CompressionType == 0) {
        // Uncompressed texels go straight into the image buffer.
        if (!TexDecompressTexture(c, t->pTexData)) return SysGetLastError();
    } else {
        // Decompressed aside first, so a damaged stream leaves the image as it was.
        u8* tmp = TexDecompressTexture(c, nullptr);
        if (!tmp) return SysGetLastError();
        std::memcpy(t->pTexData, tmp, texBytes);
        MemFree(tmp);
    }
    // The palette is copied last, so a texel failure leaves the old palette with the old texels.
    if (pal && palBytes) std::memcpy(t->pPaletteData, pal->pData.Get(), palBytes);
    return 0;
}

u32 MipmapCreate(void* res, u32 size, GlibTexture_t* t) {
    auto* hdr = static_cast<TexMatTypeHdr_t*>(res);
    if (size < sizeof(TexMatTypeHdr_t)) return SysSetLastErrorFunc(TEX_ERR_MISSING);
    if (TexMipmapRelocate(hdr, size) != 0 || hdr->NumMaterials == 0)
        return SysSetLastErrorFunc(TEX_ERR_MISSING);
    // Material 0 alone decides the image's size and formats. Later frames are only checked for
    // fitting into its buffers.
    TexMaterial_t* m = TexGetMaterialByIndex(hdr, 0);
    TexTextureChunk_t* c = TexGetTextureByIndex(hdr, m->MipMapID);
    // A chunk without texels cannot be converted: refused before its size is allocated.
    if (c->DataSize == 0) return SysSetLastErrorFunc(TEX_ERR_MISSING);
    u32 ts = c->TexStorageType, ps = GLIB_PALSTORAGETYPE_NONE;
    if (m->NumPalettes == 0) {
        // Block-compressed texels without a palette are held as S3TC, which changes the byte count
        // TexCreateEmpty allocates. With a palette the chunk's own format is kept.
        if (c->CompressionType == TEX_COMPRESSION_BLOCK) ts = GLIB_TEXSTORAGETYPE_S3TC;
    } else {
        TexPaletteChunk_t* pal = TexGetPaletteByIndex(hdr, m->PaletteID);
        // Written into the resource itself because MipmapConvert reads it back to work out the
        // palette's size.
        pal->TexStorageType = u16(ts);
        ps = pal->PalStorageType;
    }
    u32 status = TexCreateEmpty(t, c->Width, c->Height, GlibTexStorageType_t(ts), GlibPalStorageType_t(ps));
    if (status != 0) return status;
    std::memcpy(t->ChannelOrder, hdr->ChannelOrder, 4);
    return Convert(res, size, t, 0);
}

// Every file type whose name is the resource's first four bytes; TEX_ERR_NOTYPE when none.
u32 Convert(void* res, u32 size, GlibTexture_t* t, u32 frame) {
    // Matching types are run one after another, and the first failure ends the loop. Converters
    // record their own errors, so only the case of no matching type is recorded here.
    u32 status = TEX_ERR_NOTYPE;
    for (u32 i = 0; i < s_nTypes; i++)
        if (s_pTypes[i].Convert && std::memcmp(s_pTypes[i].ConversionName, res, 4) == 0) {
            status = s_pTypes[i].Convert(res, size, t, frame);
            if (status != 0) return status;
        }
    return status == TEX_ERR_NOTYPE ? SysSetLastErrorFunc(status) : status;
}

// A slot is free while its create function is null. If none is left the type is dropped without an
// error. Exactly four bytes of the name are taken.
void AddType(const char* name, TexCreateFunc_t create, TexConvertFunc_t convert) {
    for (u32 i = 0; i < s_nTypes; i++)
        if (!s_pTypes[i].Create) {
            std::memcpy(s_pTypes[i].ConversionName, name, 4);
            s_pTypes[i].Create = create;
            s_pTypes[i].Convert = convert;
            return;
        }
}

} // namespace

// ---------------------------------------------------------------- module

u32 TexInit(u32 imageHeap, u32 nUserTypes, u32) {
    if (s_bActive) return SysSetLastErrorFunc(TEX_ERR_ACTIVE);
    g_TexImageHeap = imageHeap;
    // Room for the two built-in types plus those the caller asks for.
    s_nTypes = nUserTypes + 2;
    s_pTypes = static_cast<TexConversionType_t*>(
        MemHAllocMem(imageHeap, s_nTypes * sizeof(TexConversionType_t), 0, 0));
    s_pEffects = static_cast<TexEffect_t*>(MemHAllocMem(imageHeap, s_nTypes * sizeof(TexEffect_t), 0, 0));
    if (!s_pTypes || !s_pEffects) {
        // Read before the MemFree calls, so that the status returned is the one left by the failed
        // allocation.
        const u32 status = SysGetLastError();
        if (s_pTypes) MemFree(s_pTypes);
        if (s_pEffects) MemFree(s_pEffects);
        s_pTypes = nullptr;
        s_pEffects = nullptr;
        s_nTypes = 0;
        return status;
    }
    // Has to precede AddType, which recognises free slots by their null create function.
    std::memset(s_pTypes, 0, s_nTypes * sizeof(TexConversionType_t));
    std::memset(s_pEffects, 0, s_nTypes * sizeof(TexEffect_t));
    AddType("RAW1", Raw1Create, Raw1Convert);
    AddType("MMAP", MipmapCreate, MipmapConvert);
    s_bActive = true;
    return SysSetLastErrorFunc(0);
}

// Frees the type tables only. Images already made keep their buffers and are released with
// TexDelete.
u32 TexShutdown(void) {
    if (!s_bActive) return SysSetLastErrorFunc(TEX_ERR_INACTIVE);
    MemFree(s_pTypes);
    MemFree(s_pEffects);
    s_pTypes = nullptr;
    s_pEffects = nullptr;
    s_nTypes = 0;
    s_bActive = false;
    return SysSetLastErrorFunc(0);
}

// Affects buffers made from now on. The old heap is returned so that a caller can switch briefly
// and restore it.
u32 TexSetHeapID(u32 heap) {
    const u32 old = g_TexImageHeap;
    g_TexImageHeap = heap;
    return old;
}

u32 TexCreate(void* res, u32 size, GlibTexture_t* t) {
    // Cleared first so that the cleanup below can run even on an uninitialised image. An image
    // that still owns buffers must go through TexDelete before being passed in, as its pointers
    // are lost here.
    t->pTexData = nullptr;
    t->pPaletteData = nullptr;
    // The type name takes up the first four bytes, so anything shorter cannot be compared.
    if (!res || size < 4) return SysSetLastErrorFunc(TEX_ERR_NOTYPE);
    u32 status = TEX_ERR_NOTYPE;
    // The first type that gives any answer other than TEX_ERR_NOTYPE ends the search, whether it
    // succeeded or failed.
    for (u32 i = 0; i < s_nTypes && status == TEX_ERR_NOTYPE; i++)
        if (s_pTypes[i].Create && std::memcmp(s_pTypes[i].ConversionName, res, 4) == 0)
            status = s_pTypes[i].Create(res, size, t);
    if (status != 0) TexDelete(t); // nothing half made
    return SysSetLastErrorFunc(status);
}

u32 TexUpdateFrame(void* res, u32 size, GlibTexture_t* t, u32 frame) {
    if (!res || size < 4) return SysSetLastErrorFunc(TEX_ERR_NOTYPE);
    const u32 status = Convert(res, size, t, frame);
    // Marked only after a full conversion, so a failed update does not flag the image as changed.
    if (status == 0) t->Dirty = 1;
    return status;
}

// Clearing the pointers makes a second call do nothing. Size and format fields keep their values.
u32 TexDelete(GlibTexture_t* t) {
    if (t->pTexData) MemFree(t->pTexData);
    if (t->pPaletteData) MemFree(t->pPaletteData);
    t->pTexData = nullptr;
    t->pPaletteData = nullptr;
    return 0;
}

u32 TexCreateEmpty(GlibTexture_t* t, u16 w, u16 h, GlibTexStorageType_t ts, GlibPalStorageType_t ps) {
    t->pTexData = nullptr;
    t->TextureID = 0;
    t->pPaletteData = nullptr;
    t->Width = w;
    t->Height = h;
    for (u32 i = 0; i < 4; i++)
        t->ChannelOrder[i] = u8(i);
    t->Dirty = 1;
    // A palette needs both a palette format and a texel format that uses one; otherwise the
    // pointer stays null.
    if (ps != GLIB_PALSTORAGETYPE_NONE && Glib_TexPalEntries(ts)) {
        const u32 bytes = PaletteBytes(ts, ps);
        if (bytes) {
            t->pPaletteData = static_cast<u8*>(MemHAllocMem(g_TexImageHeap, bytes, MEM_FLAG_ALIGN32, 0));
            if (!t->pPaletteData) return SysGetLastError();
            std::memset(t->pPaletteData, 0, bytes);
        }
    }
    t->TexStorageType = ts;
    const u32 bytes = TexelBytes(w, h, ts);
    // An image of zero size succeeds with a null texel pointer, so callers cannot take null as a
    // failure.
    if (bytes) {
        t->pTexData = static_cast<u8*>(MemHAllocMem(g_TexImageHeap, bytes, MEM_FLAG_ALIGN32, 0));
        if (!t->pTexData) {
            // The error is saved before the palette is freed, so MemFree cannot replace it.
            // Releasing the palette leaves the image with no buffers after a failure.
            const u32 status = SysGetLastError();
            if (t->pPaletteData) MemFree(t->pPaletteData);
            t->pPaletteData = nullptr;
            return status;
        }
        std::memset(t->pTexData, 0, bytes);
    }
    t->PalStorageType = ps;
    return 0;
}
