// mkcarparts: writers of the create-a-car resources.
#include "mkcarparts.h"

#include <algorithm>
#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "mktex.h"

namespace mkcarparts {

// Draws the create-a-car textures by formula and files them by resource id in sparse entry tables.
// Each drawing function fills a linear buffer of palette indices and a matching palette; Indexed
// turns the palette into bytes, and IndexedRaw and Direct wrap the texels as a one-material
// resource. CarParts and CarResFE first empty their table, then store the resources at fixed ids
// or at a base id plus an index. The digit fonts alone come from outside, rendered through
// FreeType.
const char* const kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

namespace {

bool Fail(std::string* why, const std::string& s) {
    if (why) *why = s;
    return false;
}

Bytes Build(mktex::Material m) {
    mktex::Resource r;
    r.materials.push_back(std::move(m));
    Bytes out;
    std::string why;
    mktex::Build(r, &out, &why);
    return out;
}

// Base ids by kind and series (the game's resource id table).
enum Kind { SCHEME, DETAIL, HIGHLIGHT, WINDOW, FONT, SMALLFONT, LARGEFONT, HOOD };
// Rows follow Kind, with the nine logo kinds in rows 7-15 and the two sticker sides in rows 16 and
// 17; columns are the series. Font rows repeat one id because all series share it, and series 0
// and 1 share their logo ids.
const s32 kBase[18][4] = {
    {16, 41, 56, 73},       {4, 5, 6, 7},           {0, 1, 2, 3},
    {8, 9, 10, 11},         {115, 115, 115, 115},   {1999, 1999, 1999, 1999},
    {146, 146, 146, 146},   {177, 177, 762, 1347},  {242, 242, 827, 1412},
    {307, 307, 892, 1477},  {372, 372, 957, 1542},  {437, 437, 1022, 1607},
    {502, 502, 1087, 1672}, {567, 567, 1152, 1737}, {632, 632, 1217, 1802},
    {697, 697, 1282, 1867}, {83, 87, 91, 95},       {99, 103, 107, 111},
};
// Logo sizes of the nine sponsor kinds (HOOD .. RIGHTDRIVER), each inside
// its box in every series.
const u16 kLogoSize[9][2] = {{68, 84}, {96, 24}, {36, 76}, {104, 20}, {104, 20},
                             {22, 16}, {22, 16}, {22, 16}, {22, 16}};
const u16 kStickerW = 152, kStickerH = 68;

u32 Grey(u32 v) {
    return 0xFF000000u | (v << 16) | (v << 8) | v;
}

// A logo colour of a logo index.
u32 LogoColour(s32 logo, s32 k) {
    static const u32 kColours[8] = {0xFFD02020, 0xFF2050D0, 0xFFF0C010, 0xFF20A040,
                                    0xFFE07010, 0xFF8030B0, 0xFF10A0B0, 0xFFF0F0F0};
    // The step of 3 shares no factor with 8, so eight consecutive logos each start on a different
    // colour: logo 0 takes colours 0, 1, 2 and logo 1 takes 3, 4, 5. The index must not be
    // negative.
    return kColours[(logo * 3 + k) % 8];
}

// Palette shared by the logo-like textures: 0 clear, 1-3 colours, 4 black.
std::vector<u16> LogoPalette(s32 logo) {
    std::vector<u16> p(256, 0);
    p[1] = Rgb5a3(LogoColour(logo, 0));
    p[2] = Rgb5a3(LogoColour(logo, 1));
    p[3] = Rgb5a3(LogoColour(logo, 2));
    p[4] = Rgb5a3(0xFF101010);
    p[5] = Rgb5a3(0x80FFFFFF); // half-transparent gloss
    return p;
}

// A sponsor decal: a bordered plate with the logo's own stripe pattern.
Bytes Logo(s32 logo, u16 w, u16 h) {
    Bytes t(size_t(w) * h, 0);
    for (s32 y = 0; y < h; ++y)
        for (s32 x = 0; x < w; ++x) {
            // The 2 x 2 corner texels keep index 0, which is clear, so the plate looks rounded.
            const bool corner = (x < 2 || x >= w - 2) && (y < 2 || y >= h - 2);
            if (corner) continue;
            // Stripes are w / 8 wide, at least 3, and their slope follows logo % 3. For logo 1 on
            // a 96-wide plate, x 20, y 8 gives (20 + 16) / 12 = 3, which is odd, so index 2.
            u8 v = 1;
            if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2)
                v = 4;
            else if (((x + y * (logo % 3 + 1)) / std::max(3, w / 8)) % 2)
                v = 2;
            // The gloss and the centre block come after the stripes because they replace them.
            if (y > 2 && y < 3 + h / 6 && x > 2 && x < w - 3) v = 5;
            if (x > w / 3 && x < 2 * w / 3 && y > h / 3 && y < 2 * h / 3) v = 3;
            t[size_t(y) * w + x] = v;
        }
    return Indexed(w, h, t, LogoPalette(logo));
}

// A sticker sheet: fewer small labels for each sparser set; set 3 is empty.
Bytes Stickers(s32 set, s32 side) {
    Bytes t(size_t(kStickerW) * kStickerH, 0);
    // Sets 0, 1 and 2 get 8, 4 and 2 labels; set 3 needs its own case, as the shift would still
    // give 1.
    const s32 count = set >= 3 ? 0 : 8 >> set;
    for (s32 i = 0; i < count; ++i) {
        // Four labels to a row: the last ends at 4 + 3 * 37 + 32 = 147 of 152 across and 4 + 33 +
        // 26 = 63 of 68 down. A larger label or step could write past the buffer.
        const s32 x0 = 4 + (i % 4) * 37, y0 = 4 + (i / 4) * 33;
        // The colour changes after the first 17 rows of a label, and side moves it on by one, so
        // the two sides differ.
        for (s32 y = y0; y < y0 + 26; ++y)
            for (s32 x = x0; x < x0 + 32; ++x)
                t[size_t(y) * kStickerW + x] = u8(1 + (i + side + (y - y0 > 16)) % 4);
    }
    return Indexed(kStickerW, kStickerH, t, LogoPalette(set + 11));
}

// A paint scheme: indices 16-255 where the player's colours go, a few
// texels of entries 1-3 (trim the scheme keeps) along the sills.
Bytes Scheme(s32 series, s32 scheme) {
    Bytes t(size_t(BODY_SIZE) * BODY_SIZE);
    for (s32 y = 0; y < BODY_SIZE; ++y)
        for (s32 x = 0; x < BODY_SIZE; ++x) {
            s32 v;
            // Each pattern must stay within 16-255, the range for the player's colours. Case 0
            // runs from 16 at the top to 16 + 239 = 255 in the last row; case 2 gives 16 to 208 in
            // steps of 48.
            switch ((scheme + series) % 4) {
            case 0:
                v = 16 + (y * 239) / (BODY_SIZE - 1);
                break;
            case 1:
                v = ((x + y) / 40) % 2 ? 40 : 200;
                break;
            case 2:
                v = 16 + ((x / 48 + y / 48) % 5) * 48;
                break;
            default:
                v = 16 + ((x * 239) / (BODY_SIZE - 1) + y / 3) % 240;
                break;
            }
            // Trim overwrites the pattern in the first four of every 96 rows, in three sections of
            // 128 texels using entries 1, 2 and 3.
            if (y % 96 < 4) v = 1 + (x / 128) % 3;
            t[size_t(y) * BODY_SIZE + x] = u8(v);
        }
    std::vector<u16> p(256);
    for (s32 i = 0; i < 256; ++i)
        p[i] = Rgb5a3(Grey(u32(i)));
    p[0] = Rgb5a3(0xFF000000);
    p[1] = Rgb5a3(0xFF202020);
    p[2] = Rgb5a3(0xFFC0C0C0);
    p[3] = Rgb5a3(0xFF604020);
    return Indexed(BODY_SIZE, BODY_SIZE, t, p);
}

// Panel lines and vents: clear but for darkened seams.
Bytes Detail(s32 series) {
    Bytes t(size_t(BODY_SIZE) * BODY_SIZE, 0);
    for (s32 y = 0; y < BODY_SIZE; ++y)
        for (s32 x = 0; x < BODY_SIZE; ++x) {
            // The series moves the vertical seams left by 7 texels each: the first is at x 0 for
            // series 0 and at x 57 for series 1.
            if ((x + series * 7) % 64 == 0 || y % 80 == 40) t[size_t(y) * BODY_SIZE + x] = 1;
            if (x > 300 && x < 340 && y > 170 && y < 214 && (y % 6) < 2) t[size_t(y) * BODY_SIZE + x] = 2;
        }
    std::vector<u16> p(256, 0);
    p[1] = Rgb5a3(0x80000000);
    p[2] = Rgb5a3(0xFF181818);
    return Indexed(BODY_SIZE, BODY_SIZE, t, p);
}

// The shine: a soft diagonal band (texel value = highlight strength).
Bytes Highlight(s32 series) {
    Bytes t(size_t(BODY_SIZE) * BODY_SIZE);
    for (s32 y = 0; y < BODY_SIZE; ++y)
        for (s32 x = 0; x < BODY_SIZE; ++x) {
            // d is the distance from the middle of the nearest band, where the sum modulo 192 is
            // 96. Strength falls from 144 at d 0 to 6 at d 23, then to 0.
            const s32 d = std::abs((x + y + series * 20) % 192 - 96);
            t[size_t(y) * BODY_SIZE + x] = u8(d < 24 ? (24 - d) * 6 : 0);
        }
    std::vector<u16> p(256);
    for (s32 i = 0; i < 256; ++i)
        p[i] = Rgb5a3(Grey(u32(i)));
    return Indexed(BODY_SIZE, BODY_SIZE, t, p);
}

// Windows: tinted glass in entries 216-255, clear elsewhere.
Bytes Window(s32 series) {
    Bytes t(size_t(BODY_SIZE) * BODY_SIZE, 0);
    // Both panes span exactly the 40 glass entries: 79 / 2 and 119 / 3 both end at 39, giving 255.
    // Resizing a pane means changing its divisor too, or the index wraps in u8.
    const s32 x0 = 100 + series * 4;
    for (s32 y = 120; y < 200; ++y)
        for (s32 x = x0; x < x0 + 40; ++x)
            t[size_t(y) * BODY_SIZE + x] = u8(216 + (y - 120) / 2);
    for (s32 y = 70; y < 90; ++y)
        for (s32 x = 180; x < 300; ++x)
            t[size_t(y) * BODY_SIZE + x] = u8(216 + (x - 180) / 3);
    std::vector<u16> p(256, 0);
    for (s32 i = 216; i < 256; ++i)
        p[i] = Rgb5a3(0xFF000000u | (u32(10 + (i - 216)) << 16) | (u32(20 + (i - 216)) << 8) |
                      u32(60 + 2 * (i - 216)));
    return Indexed(BODY_SIZE, BODY_SIZE, t, p);
}

} // namespace

u16 Rgb5a3(u32 c) {
    const u32 a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    // An alpha of 224 or more would be 7, the top of the 3-bit scale, so it takes the opaque form
    // with bit 15 set and 5 bits a channel: 0xFFC0C0C0 becomes 0xE318. Lower alphas leave bit 15
    // clear and keep 4 bits a channel.
    if (a >= 224) return u16(0x8000 | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    return u16(((a >> 5) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
}

// Sizes are not checked here: the caller supplies w * h index bytes and a palette that fits
// palFormat.
Bytes IndexedRaw(u16 w, u16 h, const Bytes& texels, u16 palFormat, const Bytes& palette) {
    mktex::Material m;
    m.name = "custom";
    m.format = 9; // C8
    m.width = w;
    m.height = h;
    m.texels = texels;
    mktex::Palette p;
    p.format = palFormat;
    p.data = palette;
    m.palettes.push_back(std::move(p));
    return Build(std::move(m));
}

Bytes Indexed(u16 w, u16 h, const Bytes& texels, const std::vector<u16>& palette) {
    // A short palette is padded with zeros, which are clear, and entries past 256 are ignored. The
    // high byte goes first whatever the host's byte order.
    Bytes pal(512, 0);
    for (size_t i = 0; i < 256 && i < palette.size(); ++i) {
        pal[2 * i] = u8(palette[i] >> 8);
        pal[2 * i + 1] = u8(palette[i]);
    }
    return IndexedRaw(w, h, texels, 2, pal);
}

Bytes Direct(u16 w, u16 h, const std::vector<u32>& argb) {
    mktex::Material m;
    m.name = "custom";
    m.format = 6; // 32 bits
    m.width = w;
    m.height = h;
    for (u32 c : argb)
        for (s32 s = 24; s >= 0; s -= 8)
            m.texels.push_back(u8(c >> s));
    return Build(std::move(m));
}

// Renders the digits into one on/off mask for the whole strip, measures how deep each inked texel
// lies, and scales that depth to the index. On failure out is left untouched, and FreeType is
// released on every way out.
bool DigitFont(const std::string& ttf, s32 gw, s32 gh, s32 style, Bytes* out, std::string* why) {
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) return Fail(why, "FreeType did not start");
    FT_Face face;
    if (FT_New_Face(lib, ttf.c_str(), 0, &face)) {
        FT_Done_FreeType(lib);
        return Fail(why, ttf + ": not a font FreeType reads");
    }
    // Styles differ in size: the number fills from 70% to 100% of the cell.
    const s32 px = std::max(4, gh * (70 + (style % 11) * 3) / 100);
    // Width 0 tells FreeType to use the height for both. With gh 38, style 0 gives 38 * 70 / 100 =
    // 26 pixels and style 10 the full 38; style 11 starts again at 26.
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(px));
    const s32 W = gw * 11;
    std::vector<u8> mask(size_t(W) * gh, 0);
    bool ok = true;
    for (s32 d = 0; d < 10 && ok; ++d) {
        if (FT_Load_Char(face, FT_ULong('0' + d), FT_LOAD_RENDER)) {
            ok = false;
            break;
        }
        // The bitmap belongs to the face's glyph slot, which the next FT_Load_Char reuses, so it
        // is copied into the mask within this pass.
        const FT_Bitmap& bm = face->glyph->bitmap;
        const s32 bw = s32(bm.width), bh = s32(bm.rows);
        const s32 ox = d * gw + (gw - bw) / 2, oy = (gh - bh) / 2;
        for (s32 y = 0; y < bh; ++y)
            for (s32 x = 0; x < bw; ++x) {
                const s32 tx = ox + x, ty = oy + y;
                // A digit larger than its cell is clipped so it cannot spill into its neighbour. A
                // bitmap 13 wide in a cell of 9 starts at -2 and loses two columns on each side.
                if (tx < d * gw || tx >= (d + 1) * gw || ty < 0 || ty >= gh) continue;
                if (bm.buffer[y * bm.pitch + x] >= 128) mask[size_t(ty) * W + tx] = 1;
            }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    if (!ok) return Fail(why, ttf + ": a digit did not render");
    // Chamfer distance from the outline inwards, then 16 (edge) to 255 (deepest).
    std::vector<s32> dist(mask.size(), 0);
    // Larger than any distance in the strip, yet small enough that adding 3 cannot overflow.
    const s32 big = 1 << 20;
    for (size_t i = 0; i < mask.size(); ++i)
        dist[i] = mask[i] ? big : 0;
    // Beyond the strip counts as outside, so ink touching its border is treated as an edge.
    auto at = [&](s32 x, s32 y) {
        return (x < 0 || y < 0 || x >= W || y >= gh) ? 0 : dist[size_t(y) * W + x];
    };
    // The first pass takes distances from the left and from above, the second from the right and
    // below. Each must run in its own direction, since it reads neighbours it has already settled.
    // A straight step costs 2 and a diagonal 3, close to their true ratio.
    for (s32 y = 0; y < gh; ++y)
        for (s32 x = 0; x < W; ++x)
            if (mask[size_t(y) * W + x])
                dist[size_t(y) * W + x] =
                    std::min({dist[size_t(y) * W + x], at(x - 1, y) + 2, at(x, y - 1) + 2,
                              at(x - 1, y - 1) + 3, at(x + 1, y - 1) + 3});
    for (s32 y = gh - 1; y >= 0; --y)
        for (s32 x = W - 1; x >= 0; --x)
            if (mask[size_t(y) * W + x])
                dist[size_t(y) * W + x] =
                    std::min({dist[size_t(y) * W + x], at(x + 1, y) + 2, at(x, y + 1) + 2,
                              at(x + 1, y + 1) + 3, at(x - 1, y + 1) + 3});
    s32 deepest = 1;
    for (s32 v : dist)
        deepest = std::max(deepest, v);
    Bytes t(mask.size(), 0);
    // The smallest inked distance is 2, which maps to 16, and the deepest maps to 255. With
    // deepest 12, distance 7 gives 16 + 5 * 239 / 10 = 135. The inner max avoids dividing by zero
    // when strokes are so thin that deepest is 2.
    for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i]) t[i] = u8(16 + (std::min(dist[i], deepest) - 2) * 239 / std::max(1, deepest - 2));
    std::vector<u16> p(256, 0);
    for (s32 i = 16; i < 256; ++i)
        p[i] = Rgb5a3(Grey(u32(i)));
    *out = Indexed(u16(W), u16(gh), t, p);
    return true;
}

Bytes BodyTemplate8() {
    std::vector<u16> p(256);
    for (s32 i = 0; i < 256; ++i)
        p[i] = Rgb5a3(Grey(u32(i)));
    return Indexed(BODY_SIZE, BODY_SIZE, Bytes(size_t(BODY_SIZE) * BODY_SIZE, 128), p);
}

Bytes BannerLogo(s32 logo) {
    return Logo(logo, 96, BANNER_H);
}

// Ids the sample does not name stay empty, and naming one twice only stores the same texture
// again. A false return can leave the table partly filled.
bool CarParts(const Sample& sample, const std::string& ttf, std::vector<Bytes>* entries, std::string* why) {
    entries->assign(CARPARTS_ENTRIES, Bytes());
    for (s32 series = 0; series < 4; ++series) {
        for (s32 scheme : sample.schemes) {
            if (scheme < 0 || kBase[SCHEME][series] + scheme >= kBase[SCHEME][series] + 15)
                return Fail(why, "scheme " + std::to_string(scheme) + " has no resource id");
            (*entries)[size_t(kBase[SCHEME][series] + scheme)] = Scheme(series, scheme);
        }
        (*entries)[size_t(kBase[DETAIL][series])] = Detail(series);
        (*entries)[size_t(kBase[DETAIL][series] + 8)] = Detail(series);
        (*entries)[size_t(kBase[HIGHLIGHT][series])] = Highlight(series);
        (*entries)[size_t(kBase[WINDOW][series])] = Window(series);
        for (s32 logo : sample.logos) {
            // The limit keeps a logo inside its own block of 65 ids: 177 + 64 = 241, just before
            // the next kind at 242.
            if (logo < 0 || logo > MAX_LOGO)
                return Fail(why, "logo " + std::to_string(logo) + " has no resource id");
            for (s32 k = 0; k < 9; ++k)
                (*entries)[size_t(kBase[HOOD + k][series] + logo)] =
                    Logo(logo, kLogoSize[k][0], kLogoSize[k][1]);
        }
        for (s32 set : sample.stickers) {
            if (set < 0 || set >= NUM_STICKER_SETS)
                return Fail(why, "sticker set " + std::to_string(set) + " has no resource id");
            (*entries)[size_t(kBase[16][series] + set)] = Stickers(set, 0);
            (*entries)[size_t(kBase[17][series] + set)] = Stickers(set, 1);
        }
    }
    // Each row is font kind, glyph width and glyph height. Column 0 of kBase is enough, as the
    // series share fonts; the last small font lands on 1999 + 30 = 2029, the table's final entry.
    const s32 sizes[3][3] = {{FONT, 28, 38}, {SMALLFONT, 9, 32}, {LARGEFONT, 46, 64}};
    for (const auto& f : sizes)
        for (s32 style = 0; style < NUM_STYLES; ++style)
            if (!DigitFont(ttf, f[1], f[2], style, &(*entries)[size_t(kBase[f[0]][0] + style)], why))
                return false;
    (*entries)[1932] =
        IndexedRaw(BANNER_W, BANNER_H, Bytes(size_t(BANNER_W) * BANNER_H, 0), 6, Bytes(1024, 0));
    (*entries)[1933] = Direct(BANNER_W, BANNER_H, std::vector<u32>(size_t(BANNER_W) * BANNER_H, 0xFF000000));
    (*entries)[1934] = BannerLogo(0);
    // Banner 0 is stored even when the sample has no logos, so it is skipped here. The indexes
    // were range-checked in the series loop, which keeps 1934 + 64 = 1998 below the small fonts.
    for (s32 logo : sample.logos)
        if (logo > 0) (*entries)[size_t(1934 + logo)] = BannerLogo(logo);
    return true;
}

void CarResFE(std::vector<Bytes>* entries) {
    entries->assign(CARRESFE_ENTRIES, Bytes());
    // These three slots hold flat opaque grey in the 32-bit form, while 404, the last index, holds
    // the indexed template.
    for (s32 i = 399; i <= 401; ++i)
        (*entries)[size_t(i)] =
            Direct(BODY_SIZE, BODY_SIZE, std::vector<u32>(size_t(BODY_SIZE) * BODY_SIZE, 0xFF808080));
    (*entries)[404] = BodyTemplate8();
}

} // namespace mkcarparts
