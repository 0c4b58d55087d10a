// Texture libraries: the texture objects, palettes and named nodes of one
// texture-material resource, and the global registry of libraries.
#include "TMRender.h"

#include <cstring>

namespace {

TMRegistry_T s_TexLibRegistry;

// Bytes the palette objects read for nEntries entries of this format.
u32 ClutBytes(u32 format, u32 nEntries) {
    // The comparison relies on the 16-bit formats having the lowest enum values.
    if (format <= GLIB_PALSTORAGETYPE_16BIT_RGB5A3) return 2 * nEntries;
    // Sized as one of two fixed tables: up to 16 entries need 64 bytes, anything larger needs
    // 1024.
    if (format == GLIB_PALSTORAGETYPE_32BIT) return 4 * (nEntries <= 16 ? 16 : 256);
    return 4 * nEntries; // two IA8 halves
}

TMTexNode_t* FindNode(TMTexLib_t* lib, const char* name) {
    // Within a given library the name may also be an index handle. Without a library it is a text
    // path such as "lib/name", and a handle finds nothing.
    if (lib) return static_cast<TMTexNode_t*>(TMRegistryGetDataByName(&lib->Registry, name));
    if (!s_TexLibRegistry.pEntries) return nullptr;
    return static_cast<TMTexNode_t*>(TMRegistrySearchPath(&s_TexLibRegistry, name));
}

} // namespace

void TMTexLibLoad(TMTexLib_t* lib, TexMatTypeHdr_t* hdr, u32 size) {
    // Cleared before any check, so each early return leaves an empty library that can still be
    // queried or unloaded.
    std::memset(lib, 0, sizeof *lib);
    // A block shorter than its header is no resource, whatever its flags say.
    if (!hdr || size < sizeof(TexMatTypeHdr_t)) return;
    // The accessors below read the block's records, so relocation has to succeed first.
    if (TexMipmapRelocate(hdr, size) != 0) return;
    const s32 n = TexGetNumMaterials(hdr), p = TexGetNumPalettes(hdr);
    // A block that is not a texture-material resource keeps its counts but
    // reaches no record.
    if ((n && !TexGetMaterialByIndex(hdr, 0)) || (p && !TexGetPaletteByIndex(hdr, 0))) return;
    // Nodes index textures and palettes with 16-bit signed fields.
    if (n > 0x7FFF || p > 0x7FFF) return;
    lib->pTexNodes = static_cast<TMTexNode_t*>(TMMemAllocArray(n, sizeof(TMTexNode_t)));
    lib->pTextures = static_cast<TMTexture_t*>(TMMemAllocArray(n, sizeof(TMTexture_t)));
    lib->pCluts = static_cast<TMClut_t*>(TMMemAllocArray(p, sizeof(TMClut_t)));
    // An empty array is null as well, so a null pointer counts as failure only when its count is
    // not zero.
    if ((n && (!lib->pTexNodes || !lib->pTextures)) || (p && !lib->pCluts)) {
        // The counts are still zero at this point, so unloading frees whichever arrays were made
        // without running the delete functions on objects that were not set up yet.
        TMTexLibUnload(lib);
        return;
    }
    lib->nTexNodes = lib->nTextures = n;
    lib->nCluts = p;
    // Not compact and as large as the material count, so slot i stays material i and index handles
    // work as material numbers.
    TMRegistryAlloc(&lib->Registry, n, 0, 0);

    for (s32 j = 0; j < p; j++) {
        const TexPaletteChunk_t* c = TexGetPaletteByIndex(hdr, u16(j));
        const u32 dataSize = c->DataSize;
        // The entry count is inferred from the data size. A 16-bit palette of 512 bytes gets 256
        // entries and needs exactly 512; one of 300 bytes also gets 256 and is turned away below.
        const s32 entries = dataSize < 128 ? 16 : 256;
        // A palette smaller than the entries it is given gets no palette object.
        if (ClutBytes(c->PalStorageType, u32(entries)) > dataSize) {
            std::memset(&lib->pCluts[j], 0, sizeof(TMClut_t));
            // The slot stays in place, marked empty, because nodes address palettes by position.
            // TMTexLibGetClut turns the mark into null.
            lib->pCluts[j].Type = TM_CLUT_NONE;
            continue;
        }
        TMTextureClutNew(&lib->pCluts[j], c->pData.Get(), c->PalStorageType, entries, dataSize);
    }
    for (s32 i = 0; i < n; i++) {
        const TexMaterial_t* m = TexGetMaterialByIndex(hdr, u16(i));
        const char* name = TexGetMaterialNameByIndex(hdr, u16(i));
        // Node i and texture i belong to the same material. The back pointer to the library lets a
        // node found through the global registry reach its texture and palettes.
        lib->pTexNodes[i] = TMTexNode_t{name, lib, s16(i), s16(m->PaletteID), s16(m->NumPalettes), -1};
        TMRegistrySetEntry(&lib->Registry, i, name, &lib->pTexNodes[i]);
    }
    for (s32 i = 0; i < n; i++) {
        const TexMaterial_t* m = TexGetMaterialByIndex(hdr, u16(i));
        const TexTextureChunk_t* c = TexGetTextureByIndex(hdr, m->MipMapID);
        // The mipmap count is capped before narrowing to 8 bits, as 256 would otherwise become 0.
        const u32 levels = GXGetTexBufferSize(c->Width, c->Height, c->TexStorageType, m->NumMipmaps > 1,
                                              u8(m->NumMipmaps > 255 ? 255 : m->NumMipmaps));
        // Texels its resource does not hold: the null texture instead.
        if (c->TexStorageType != GLIB_TEXSTORAGETYPE_RAW8 &&
            (!c->pData.Get() || c->DataSize == 0 || levels == 0 || levels > c->DataSize)) {
            // Each slot ends up with a texture object, so TMTexLibGetTexture needs no check of its
            // own after finding the node.
            TMTextureMakeNullTexture(&lib->pTextures[i]);
            continue;
        }
        TMTextureTexNew(&lib->pTextures[i], c->pData.Get(), c->Width, c->Height, c->TexStorageType,
                        m->NumMipmaps, s32(c->DataSize), nullptr);
    }
}

// Objects are deleted while their arrays still exist, then the arrays are freed and all counts
// zeroed, so a second call does nothing. The global registry is not touched; TMTexLibUnregister is
// a separate step.
void TMTexLibUnload(TMTexLib_t* lib) {
    for (s32 i = 0; i < lib->nTextures; i++)
        TMTextureTexDelete(&lib->pTextures[i]);
    for (s32 i = 0; i < lib->nCluts; i++)
        TMTextureClutDelete(&lib->pCluts[i]);
    TMRegistryFree(&lib->Registry);
    TMMemFreeArray(lib->pTextures);
    TMMemFreeArray(lib->pCluts);
    TMMemFreeArray(lib->pTexNodes);
    lib->pTextures = nullptr;
    lib->pCluts = nullptr;
    lib->pTexNodes = nullptr;
    lib->nTextures = lib->nCluts = lib->nTexNodes = 0;
}

TMTexture_t* TMTexLibGetTexture(TMTexLib_t* lib, const char* name) {
    TMTexNode_t* node = FindNode(lib, name);
    // Goes through the node's own library because lib may be null here.
    return node ? &node->pTexLib->pTextures[node->iTexture] : nullptr;
}

TMClut_t* TMTexLibGetClut(TMTexLib_t* lib, const char* name, s32 i) {
    TMTexNode_t* node = FindNode(lib, name);
    // The index is relative to the material's first palette: with iClut 4 and i 1 the result is
    // palette 5.
    if (!node || i < 0 || i >= node->nCluts) return nullptr;
    TMClut_t* clut = &node->pTexLib->pCluts[node->iClut + i];
    return clut->Type == TM_CLUT_NONE ? nullptr : clut;
}

void TMTexLibSetFilterParm(TMTexLib_t* lib, const TMTexFilter_t* f) {
    for (s32 i = 0; i < lib->nTextures; i++)
        TMTextureSetFilterParm(&lib->pTextures[i], f);
}

void TMTexLibSetWrap(TMTexLib_t* lib, u32 s, u32 t) {
    for (s32 i = 0; i < lib->nTextures; i++)
        TMTextureSetWrap(&lib->pTextures[i], GXTexWrapMode(s), GXTexWrapMode(t));
}

// ---------------------------------------------------------------- global registry

void TMTexLibRegistryInit(s32 n) {
    // Compact and of depth 1: each entry's data is the depth 0 registry inside a texture library.
    TMRegistryAlloc(&s_TexLibRegistry, n, 1, 1);
}
void TMTexLibRegistryShutdown(void) {
    TMRegistryFree(&s_TexLibRegistry);
}
void TMTexLibRegistryReset(void) {
    if (s_TexLibRegistry.pEntries) TMRegistryReset(&s_TexLibRegistry);
}
void TMTexLibRegister(const char* name, TMTexLib_t* lib) {
    if (!lib || !s_TexLibRegistry.pEntries) return;
    // The inner registry's address is stored, not the library's, because the path search treats
    // entry data as a registry. TMTexLibUnregister has to compare against the same address.
    TMRegistryAddEntry(&s_TexLibRegistry, name, &lib->Registry);
}
void TMTexLibUnregister(TMTexLib_t* lib) {
    if (!lib || !s_TexLibRegistry.pEntries) return;
    TMRegistryRemoveEntryByData(&s_TexLibRegistry, &lib->Registry);
}
