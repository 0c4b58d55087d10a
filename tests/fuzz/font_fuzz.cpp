// Fonts: any bytes added as a font from memory; what is accepted gets a
// font object, its texture and the layout and width of every byte value,
// with kerning (compacted in place) and without, wrapped and scaled.
#include <cstring>
#include <vector>

#include "Font.h"
#include "terflib.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool s_bReady = [] {
        FontInitParms_t p{10, 1, 1, 640, 480};
        return terf::HostInit("/tmp") && FontInit(&p) == 0;
    }();
    if (!s_bReady || size > (1u << 20)) return 0;
    std::vector<u8> block(data, data + size);
    if (FontAddFontFromBuffer(nullptr, 3, block.data(), u32(size)) != 0) return 0;
    PrFont_t* f = FontCreateFont(3);
    if (f) {
        FontUploadTextures(f, 0);
        char text[300];
        for (int i = 0; i < 255; i++)
            text[i] = char(i + 1);
        std::memcpy(text + 255, "AB\nCD", 6);
        static FontRenderMap_t maps[400];
        s32 n = 0;
        FontDrawText(f, text, 0, 0, maps, &n, 1.0f, 1.0f);
        FontDrawText(f, text, FONT_LAYOUT_CENTER | FONT_LAYOUT_NOKERN, 40, maps, &n, 1.5f, 0.5f);
        FontDrawText(f, text + 200, FONT_LAYOUT_RIGHT, 0, maps, &n, 2.0f, 2.0f);
        FontGetTextWidth(f, text, 0);
        for (u32 c = 0; c < 300; c++)
            FontGetCharWidth(f, u16(c * 37));
        FontDestroyFont(f);
    }
    FontRemoveFont(3);
    return 0;
}
