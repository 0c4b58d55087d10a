// The font renderer's resources: the two outline palettes and each font's
// texture object over its glyph sheet.
#include "BigEndian.h"
#include "Font.h"
#include "Mem.h"
#include "os.h"

// Builds the palettes that let one outlined glyph sheet be drawn first as outline and then as
// inside, and gives each font a texture object over its sheet. An outlined font uses a
// colour-indexed object that reads whichever palette is in GX_TLUT0; other fonts use plain
// intensity. The objects point at the font's own texels, so the font data must outlive them.
u8 _FontOutsideClut[32];
u8 _FontInsideClut[32];
u8 _FontInsideClutMapped[32];
GXTlutObj _FontOutsideTlut;
GXTlutObj _FontInsideTlut;

void FontLLUploadPalettes(u32, u32, u32) {
    static const u16 kOutside[8] = {0x00FF, 0x24FF, 0x48FF, 0x6DFF, 0x91FF, 0xB6FF, 0xDAFF, 0xFFFF};
    for (u32 i = 0; i < 16; i++) {
        // The high byte is alpha: outside, entries 0 to 7 rise from 0x00 to 0xFF and the rest stay
        // opaque.
        BEPut16(_FontOutsideClut + 2 * i, i < 8 ? kOutside[i] : 0xFFFF);
        BEPut16(_FontInsideClut + 2 * i, i < 8 ? 0x0000 : 0x00FF);
        BEPut16(_FontInsideClutMapped + 2 * i, i < 8 ? 0x0000 : 0xFF00);
    }
    // The graphics processor reads main memory, not the processor's cache.
    DCFlushRange(_FontOutsideClut, sizeof(_FontOutsideClut));
    DCFlushRange(_FontInsideClut, sizeof(_FontInsideClut));
    DCFlushRange(_FontInsideClutMapped, sizeof(_FontInsideClutMapped));
    GXInitTlutObj(&_FontOutsideTlut, _FontOutsideClut, GX_TL_IA8, 16);
    GXInitTlutObj(&_FontInsideTlut, _FontInsideClutMapped, GX_TL_IA8, 16);
}

void FontLLReleasePalettes(void) {}

u32 FontLLUploadTextures(PrFont_t* font, u32, u32, u32, u32) {
    if (!font) return SysSetLastErrorFunc(FONT_ERR_NO_FONT);
    // Already uploaded: a second object would leak the first.
    if (font->LLInfo) return SysSetLastErrorFunc(0);
    u16 w = FontSheetWidth(font), h = FontSheetHeight(font);
    u8* texels = const_cast<u8*>(FontSheetTexels(font));
    DCFlushRange(texels, FontSheetTexelBytes(w, h));
    FontLLInfo_t* info = static_cast<FontLLInfo_t*>(MemAllocMem(sizeof(FontLLInfo_t), 0, 0));
    if (!info) return SysGetLastError();
    *info = {};
    if (FontHeaderFlags(font) & FONT_FLAG_OUTLINE)
        GXInitTexObjCI(&info->TexObj, texels, w, h, GX_TF_C4, GX_CLAMP, GX_CLAMP, GX_FALSE, GX_TLUT0);
    else
        GXInitTexObj(&info->TexObj, texels, w, h, GX_TF_I4, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&info->TexObj, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    font->LLInfo = info;
    return SysSetLastErrorFunc(0);
}

void FontLLReleaseTextures(PrFont_t* font) {
    if (!font || !font->LLInfo) return;
    MemFree(font->LLInfo);
    font->LLInfo = nullptr;
}

void FontLLCreateFont(PrFont_t*) {}
