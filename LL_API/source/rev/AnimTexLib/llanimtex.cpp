// Animated textures, console half: textures made from the description's
// image and bound as graphics processor objects (clamped, no mipmaps), with
// the optional per-frame corner table.
#include "AnimTexLib.h"
#include "Mem.h"
#include "os.h"

#include <cstring>

// Creation fills obj->texture, which binding reads to set up the texture object and, when
// animated, the corner table. Unbinding frees only that table and deletion releases only the
// texture, so full teardown takes both calls.
u32 LLAnimTexCreateTexture(AnimTexObj_t* obj, TexTypeHdr_t* hdr, u32 size) {
    return TexCreate(hdr, size, &obj->texture);
}

void LLAnimTexDeleteTexture(AnimTexObj_t* obj) {
    TexDelete(&obj->texture);
}

LLAnimTexFrame_t* LLAnimTexAllocTexCoords(u32 numFrames) {
    if (numFrames == 0) return nullptr;
    auto* p = static_cast<LLAnimTexFrame_t*>(
        MemHAllocMem(MEM_HEAP_HI, numFrames * u32(sizeof(LLAnimTexFrame_t)), MEM_FLAG_ALIGN32, 0));
    return p;
}

void LLAnimTexBindTexture(AnimTexObj_t* obj) {
    GlibTexture_t& t = obj->texture;
    LLTexBindParm& b = obj->LLTexBindInfo;
    if (t.pPaletteData) {
        const u16 entries = t.TexStorageType == GLIB_TEXSTORAGETYPE_C4 ? 16 : 256;
        // The graphics processor reads main memory, not the CPU cache, so the palette is written
        // back first: 32 bytes for 16 entries, 512 for 256.
        DCFlushRange(t.pPaletteData, entries * 2u);
        GXInitTlutObj(&b.tlutObj, t.pPaletteData, GXTlutFmt(u32(t.PalStorageType)), entries);
        GXInitTexObjCI(&b.texObj, t.pTexData, t.Width, t.Height, u32(t.TexStorageType), GX_CLAMP, GX_CLAMP,
                       GX_FALSE, GX_TLUT0);
    } else {
        GXInitTexObj(&b.texObj, t.pTexData, t.Width, t.Height, u32(t.TexStorageType), GX_CLAMP, GX_CLAMP,
                     GX_FALSE);
    }
    if (!obj->animated) return;
    // A rebind reuses the existing table, so totalFrames must not grow until an unbind.
    if (!b.pFrames) b.pFrames = LLAnimTexAllocTexCoords(obj->totalFrames);
    if (!b.pFrames) return;
    const f32 du = obj->offsetU, dv = obj->offsetV;
    for (u32 i = 0; i < obj->totalFrames; i++) {
        // Frames run left to right, then down: with 4 columns, frame 6 is row 1, column 2.
        // frameCols must not be zero.
        const u32 row = i / obj->frameCols, col = i % obj->frameCols;
        b.pFrames[i].topLeft = {f32(col) * du, f32(row) * dv};
        b.pFrames[i].bottomRight = {f32(col + 1) * du, f32(row + 1) * dv};
    }
}

void LLAnimTexUnbindTexture(AnimTexObj_t* obj) {
    if (obj->LLTexBindInfo.pFrames) MemFree(obj->LLTexBindInfo.pFrames);
    // Cleared so that the next bind allocates a new table.
    obj->LLTexBindInfo.pFrames = nullptr;
}

void LLAnimTexLibInit(void) {}
void LLAnimTexLibShutdown(void) {}
