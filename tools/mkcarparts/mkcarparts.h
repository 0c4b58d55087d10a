// mkcarparts: the create-a-car resources. Every texture is a texture-
// material resource holding linear texels in the stored form: 8-bit
// indices with a 256-entry RGB5A3 palette, or 32-bit big-endian A, R, G, B
// words. The car-parts file is sparse: only the ids the sample uses hold a
// texture, every other entry is empty.
#pragma once

#include "types.h"

#include <string>
#include <vector>

namespace mkcarparts {

using Bytes = std::vector<u8>;

// Ids and layout of the files.
enum : s32 {
    CARPARTS_ENTRIES = 2030, // up to the last small font
    CARRESFE_ENTRIES = 405,  // up to the 8-bit template
    BODY_SIZE = 384,
    BANNER_W = 128,
    BANNER_H = 32,
    NUM_STYLES = 31,
    MAX_LOGO = 64, // logo bases are 65 apart
    NUM_STICKER_SETS = 4,
};
extern const char* const kDefaultFont; // DejaVu Sans Bold

// An RGB5A3 entry of a colour 0xAARRGGBB.
u16 Rgb5a3(u32 argb);
// A stored 8-bit texture with its palette (256 RGB5A3 entries).
Bytes Indexed(u16 w, u16 h, const Bytes& texels, const std::vector<u16>& palette);
// A stored 8-bit texture whose palette is raw bytes of a storage type.
Bytes IndexedRaw(u16 w, u16 h, const Bytes& texels, u16 palFormat, const Bytes& palette);
// A stored 32-bit texture of 0xAARRGGBB words.
Bytes Direct(u16 w, u16 h, const std::vector<u32>& argb);

// The digits 0-9 of a font rendered into 11 glyphs of gw x gh side by side
// (glyph 10 empty): index 0 outside, 16 to 255 from the outline inwards.
bool DigitFont(const std::string& ttf, s32 gw, s32 gh, s32 style, Bytes* out, std::string* why);

// What the sample's custom cars use, per series 0-3.
struct Sample {
    std::vector<s32> schemes;  // scheme numbers
    std::vector<s32> logos;    // sponsor logo indexes (0..MAX_LOGO)
    std::vector<s32> stickers; // sticker sets
};
// The entries of "carparts.dat" and "carresFE.dat".
bool CarParts(const Sample& sample, const std::string& ttf, std::vector<Bytes>* entries, std::string* why);
void CarResFE(std::vector<Bytes>* entries);
// The race's 8-bit 384 x 384 body template (the shape of "carresFE.dat" 404).
Bytes BodyTemplate8();
// A banner logo of a logo index, 8 bits, 96 x 32.
Bytes BannerLogo(s32 logo);

} // namespace mkcarparts
