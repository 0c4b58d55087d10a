// The 8-bit result of a composed car: Wu's quantizer to 216 colours, the
// window colours in the last 40 palette entries and the window texels over
// the quantized indices. Apart from the compositing so that measuring
// fonts in the front end links without the quantizer.
#include <algorithm>
#include <cstdio>

#include "BigEndian.h"
#include "Mem.h"
#include "createacar/ColorQuant.h"
#include "createacar/CustomCarTex.h"
#include "llobjects/llcustomcar.h"

namespace {
// Turns the composed 32-bit image into palette indices in the output texture. The histogram feeds
// the quantizer, whose colours and table drive the remap, and the colours are then packed into the
// output's palette. The window's palette entries and visible texels go on top before the palette
// is swizzled once. A failed check of source or output, or a failed quantization, returns before
// anything is written.
enum : s32 { NUM_COLOURS_BODY = 216 };
inline u8 A(u32 c) {
    return u8(c >> 24);
}
inline u8 R(u32 c) {
    return u8(c >> 16);
}
inline u8 G(u32 c) {
    return u8(c >> 8);
}
inline u8 B(u32 c) {
    return u8(c);
}
} // namespace

void CustomCarTexConvert32to8b(TexMatTypeHdr_t* pSrc32, TexMatTypeHdr_t* pDst8, TexMatTypeHdr_t* pWin8) {
    CustomCarImage_t src, dst;
    if (!CustomCarTexGetImage(pSrc32, 0, 32, &src, "car buffer") ||
        !CustomCarTexGetImage(pDst8, 0, 8, &dst, "8-bit output"))
        return;
    if (dst.w < src.w || dst.h < src.h) {
        std::printf("CustomCarTex: 8-bit output %dx%d smaller than %dx%d\n", int(dst.w), int(dst.h),
                    int(src.w), int(src.h));
        return;
    }
    WuInverseTable_t* table = nullptr;
    u32* colours = nullptr;
    if (WU_histogram(src.pTexels, src.w, src.h, src.w * 4))
        colours = WU_shutdown(NUM_COLOURS_BODY, &table, nullptr, 255);
    if (!colours) {
        std::printf("CustomCarTex: no memory to quantize, 8-bit output kept\n");
        return;
    }
    CRAPI_remap(dst.pTexels, colours, src.pTexels, NUM_COLOURS_BODY, u32(dst.w), src.w, src.h, table);
    for (s32 k = 0; k < NUM_COLOURS_BODY; ++k) {
        const u32 c = colours[k];
        u16 e;
        // Alpha of 224 or more would fill the 3-bit alpha field anyway (224 >> 5 is 7), so such
        // colours take the opaque form with 5 bits a channel: 0xFFFF8000 packs to 0xFE00.
        if (A(c) >= 224)
            e = u16(0x8000 | ((R(c) >> 3) << 10) | ((G(c) >> 3) << 5) | (B(c) >> 3));
        else
            e = u16(((A(c) >> 5) << 12) | ((R(c) >> 4) << 8) | ((G(c) >> 4) << 4) | (B(c) >> 4));
        BEPut16(dst.pPalette + 2 * k, e);
    }
    // Both blocks are released here, after the remap has used the table and the loop above has
    // read the colours.
    MemFree(colours);
    MemFree(table);
    CustomCarImage_t win;
    if (CustomCarTexGetImage(pWin8, 0, 8, &win, "window")) {
        for (s32 k = NUM_COLOURS_BODY; k < 256; ++k)
            BEPut16(dst.pPalette + 2 * k, BEGet16(win.pPalette + 2 * k));
        for (s32 y = 0; y < std::min(win.h, dst.h); ++y)
            for (s32 x = 0; x < std::min(win.w, dst.w); ++x) {
                // The index is copied unchanged, so a visible window texel has to use entries 216
                // to 255, the ones taken over above. Texels whose palette alpha decodes to zero
                // keep the body index.
                const u8 idx = win.pTexels[size_t(y) * win.w + x];
                if (A(CustomCarTexDecodeRGB5A3(BEGet16(win.pPalette + 2 * idx))))
                    dst.pTexels[size_t(y) * dst.w + x] = idx;
            }
    }
    LLCustomCarTexSwizzlePalette(256, reinterpret_cast<u32*>(dst.pPalette), 1);
}
