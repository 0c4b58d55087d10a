// Font resources: the model, its byte form, a text description and a
// rasteriser over FreeType. Layout: header at 0, glyph records at 32, the
// kerning table (when any) after them at a 4-byte boundary, the glyph sheet
// at a 16-byte boundary; 4-bit sheets in the host's 8 x 8 tiles.
#pragma once

#include <string>
#include <vector>

#include "types.h"

namespace mkfont {

using Bytes = std::vector<u8>;

struct Glyph {
    u32 code = 0;
    u32 width = 0, height = 0;
    u32 u = 0, v = 0;
    s32 advance = 0, xoffset = 0, yoffset = 0;
};

struct Kern {
    u32 prev = 0, next = 0;
    s32 value = 0;
};

struct Font {
    std::string signature = "FNTG";
    u32 version = 202;
    u32 flags = 0;
    u32 centerx = 0, centery = 0, ascent = 0, descent = 0;
    std::vector<Glyph> glyphs; // written in this order
    bool hasKern = false;
    std::vector<Kern> kerns;
    u32 sheetType = 0, sheetInfo = 0;
    u32 sheetWidth = 0, sheetHeight = 0;
    std::vector<u8> pixels; // sheetWidth x sheetHeight nibbles, rows top first
};

bool Encode(const Font& font, Bytes* out, std::string* why);
bool Decode(const u8* data, size_t size, Font* out, std::string* why);

// Text form: see README.md. Dump writes what Parse reads back.
bool Parse(const std::string& text, Font* out, std::string* why);
std::string Dump(const Font& font);

struct RasterParams {
    std::string fontPath;
    u32 px = 14;
    std::vector<u32> codes;
    u32 sheetWidth = 112, sheetHeight = 192;
    u32 descent = 22;
    u32 flags = 0;
};
// Renders the codes with FreeType and packs them into the sheet; false with
// a reason when a glyph is missing or the glyphs do not fit.
bool Raster(const RasterParams& params, Font* out, std::string* why);

// "32-126,160,169" -> codes.
bool ParseCodes(const std::string& list, std::vector<u32>* out, std::string* why);

} // namespace mkfont
