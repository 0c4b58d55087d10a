// Font resource writer, reader, text form and rasteriser.
#include "mkfont.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "texel.h"

namespace mkfont {
namespace {

// Moves a bitmap font between three forms, with Font in the middle: the binary resource (Encode
// and Decode), an editable text (Dump and Parse) and a FreeType face (Raster, for the codes that
// ParseCodes lists). Numbers in the resource are big-endian and its tables are found through
// offsets in a 32-byte header. Encode holds the tightest range checks, so a Font that Parse
// accepts can still be refused there. Encode, Decode, Parse and Raster build their result locally
// and move it to the caller at the end, so a failure leaves the output as it was.
void Put16(Bytes& b, size_t at, u32 v) {
    b[at] = u8(v >> 8);
    b[at + 1] = u8(v);
}
void Put32(Bytes& b, size_t at, u32 v) {
    b[at] = u8(v >> 24);
    b[at + 1] = u8(v >> 16);
    b[at + 2] = u8(v >> 8);
    b[at + 3] = u8(v);
}
u32 Get16(const u8* p) {
    return u32(p[0]) << 8 | p[1];
}
// The bytes are widened to u32 before shifting; as plain ints, a first byte of 0x80 or more would
// be shifted into the sign bit.
u32 Get32(const u8* p) {
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}
// Rounds up to a multiple of a, which must not be 0: 88 with 16 gives 96, while 96 stays 96.
size_t Align(size_t v, size_t a) {
    return (v + a - 1) / a * a;
}
// Returns false so that a check can report and leave in one statement; a null why drops the
// message.
bool Fail(std::string* why, const std::string& m) {
    if (why) *why = m;
    return false;
}

} // namespace

bool Encode(const Font& f, Bytes* out, std::string* why) {
    if (f.signature.size() != 4) return Fail(why, "signature must be four characters");
    if (f.sheetWidth == 0 || f.sheetHeight == 0 || f.sheetWidth > 1024 || f.sheetHeight > 1024)
        return Fail(why, "sheet size must be 1 to 1024 on each side");
    // The pixels are handed to TexelEncode as a full width by height array, so the count has to
    // match exactly.
    if (f.pixels.size() != size_t(f.sheetWidth) * f.sheetHeight)
        return Fail(why, "sheet pixel count differs");
    // The header stores the glyph count in 16 bits.
    if (f.glyphs.size() > 0xFFFF) return Fail(why, "too many glyphs");
    for (const Glyph& g : f.glyphs) {
        // Code, size and the three signed offsets must fit their fields of 16, 8 and 8 bits, and
        // the glyph's rectangle must lie within the sheet. Without this the writes below would
        // silently cut values down.
        if (g.code > 0xFFFF || g.width > 255 || g.height > 255 || g.u + g.width > f.sheetWidth ||
            g.v + g.height > f.sheetHeight || g.advance < -128 || g.advance > 127 || g.xoffset < -128 ||
            g.xoffset > 127 || g.yoffset < -128 || g.yoffset > 127)
            return Fail(why, "glyph " + std::to_string(g.code) + " does not fit the format or the sheet");
    }
    for (const Kern& k : f.kerns)
        if (k.prev > 0xFFFF || k.next > 0xFFFF || k.value < -128 || k.value > 127)
            return Fail(why, "kerning pair out of range");
    // Layout: header, 12 bytes a glyph, optional kerning table, 16-byte sheet header, texels. With
    // 3 glyphs and 2 kerning pairs the glyphs end at 68, kerning runs from 68 to 88, the sheet
    // header starts at 96 and the texels at 112.
    size_t chartbl = 32;
    size_t end = chartbl + f.glyphs.size() * 12;
    // An offset of 0 means that there is no kerning table. With hasKern set and no pairs, a table
    // with a count of 0 is still written, so the flag survives a round trip through Decode.
    size_t kerntbl = 0;
    if (f.hasKern) {
        kerntbl = Align(end, 4);
        end = kerntbl + 4 + f.kerns.size() * 8;
    }
    size_t shape = Align(end, 16);
    u32 texBytes = TexelLevelSize(TEXEL_C4, f.sheetWidth, f.sheetHeight);
    size_t total = shape + 16 + texBytes;
    // Starts zeroed, so the alignment gaps and the record bytes that are not written below come
    // out as 0.
    Bytes b(total, 0);
    for (int i = 0; i < 4; i++)
        b[i] = u8(f.signature[i]);
    Put32(b, 4, u32(total));
    Put16(b, 8, f.version);
    Put16(b, 10, u32(f.glyphs.size()));
    Put32(b, 12, f.flags);
    b[16] = u8(f.centerx);
    b[17] = u8(f.centery);
    b[18] = u8(f.ascent);
    b[19] = u8(f.descent);
    Put32(b, 20, u32(chartbl));
    Put32(b, 24, u32(kerntbl));
    Put32(b, 28, u32(shape));
    for (size_t i = 0; i < f.glyphs.size(); i++) {
        const Glyph& g = f.glyphs[i];
        size_t r = chartbl + i * 12;
        Put16(b, r, g.code);
        b[r + 2] = u8(g.width);
        b[r + 3] = u8(g.height);
        Put16(b, r + 4, g.u);
        Put16(b, r + 6, g.v);
        // Negative values are stored in two's complement: -3 becomes FD, and Decode turns it back
        // through s8.
        b[r + 8] = u8(s8(g.advance));
        b[r + 9] = u8(s8(g.xoffset));
        b[r + 10] = u8(s8(g.yoffset));
    }
    if (f.hasKern) {
        Put32(b, kerntbl, u32(f.kerns.size()));
        for (size_t i = 0; i < f.kerns.size(); i++) {
            size_t r = kerntbl + 4 + i * 8;
            Put16(b, r, f.kerns[i].prev);
            Put16(b, r + 2, f.kerns[i].next);
            b[r + 4] = u8(s8(f.kerns[i].value));
        }
    }
    // Type, width, height and info go to bytes 0, 4, 6 and 12 of the sheet header; bytes 8 to 11
    // remain 0.
    Put32(b, shape, f.sheetType);
    Put16(b, shape + 4, f.sheetWidth);
    Put16(b, shape + 6, f.sheetHeight);
    Put32(b, shape + 12, f.sheetInfo);
    std::vector<u32> idx(f.pixels.begin(), f.pixels.end());
    // A texel has four bits, so the upper half of a pixel value is dropped instead of being
    // refused.
    for (u32& v : idx)
        v &= 15;
    TexelEncode(TEXEL_C4, idx.data(), f.sheetWidth, f.sheetHeight, b.data() + shape + 16, texBytes);
    *out = std::move(b);
    return true;
}

bool Decode(const u8* d, size_t size, Font* out, std::string* why) {
    // The fixed header is read without further tests, so all 32 bytes must be present.
    if (size < 32) return Fail(why, "shorter than a font header");
    Font f;
    f.signature.assign(reinterpret_cast<const char*>(d), 4);
    // The stored size may be smaller than the data, which allows trailing bytes. The bounds tests
    // below use the real size, not this field.
    if (Get32(d + 4) > size) return Fail(why, "header size exceeds the file");
    f.version = Get16(d + 8);
    size_t num = Get16(d + 10);
    f.flags = Get32(d + 12);
    f.centerx = d[16];
    f.centery = d[17];
    f.ascent = d[18];
    f.descent = d[19];
    size_t chartbl = Get32(d + 20), kerntbl = Get32(d + 24), shape = Get32(d + 28);
    // An offset below 32 would place the records inside the header. The count has 16 bits, so the
    // product stays small.
    if (chartbl < 32 || chartbl + num * 12 > size) return Fail(why, "glyph records outside the file");
    for (size_t i = 0; i < num; i++) {
        const u8* r = d + chartbl + i * 12;
        Glyph g;
        g.code = Get16(r);
        g.width = r[2];
        g.height = r[3];
        g.u = Get16(r + 4);
        g.v = Get16(r + 6);
        g.advance = s8(r[8]);
        g.xoffset = s8(r[9]);
        g.yoffset = s8(r[10]);
        f.glyphs.push_back(g);
    }
    if (kerntbl) {
        // Also guarantees that the subtraction in the next check cannot wrap below zero.
        if (kerntbl < 32 || kerntbl + 4 > size) return Fail(why, "kerning table outside the file");
        size_t n = Get32(d + kerntbl);
        // Dividing the room left avoids multiplying an unchecked 32-bit count. With 100 bytes and
        // the table at 68 there is room for (100 - 68 - 4) / 8 = 3 pairs.
        if (n > (size - kerntbl - 4) / 8) return Fail(why, "kerning pairs outside the file");
        f.hasKern = true;
        for (size_t i = 0; i < n; i++) {
            const u8* r = d + kerntbl + 4 + i * 8;
            f.kerns.push_back({Get16(r), Get16(r + 2), s8(r[4])});
        }
    }
    // Covers the 16-byte sheet header alone; the texels can be tested once the sheet's size is
    // known.
    if (shape < 32 || shape + 16 > size) return Fail(why, "glyph sheet outside the file");
    f.sheetType = Get32(d + shape);
    f.sheetWidth = Get16(d + shape + 4);
    f.sheetHeight = Get16(d + shape + 6);
    f.sheetInfo = Get32(d + shape + 12);
    // The limit of 1024 also bounds the pixel array allocated below to about a million entries.
    if (f.sheetWidth == 0 || f.sheetHeight == 0 || f.sheetWidth > 1024 || f.sheetHeight > 1024)
        return Fail(why, "bad sheet size");
    u32 texBytes = TexelLevelSize(TEXEL_C4, f.sheetWidth, f.sheetHeight);
    if (shape + 16 + texBytes > size) return Fail(why, "glyph sheet texels outside the file");
    std::vector<u32> idx(size_t(f.sheetWidth) * f.sheetHeight);
    TexelDecode(TEXEL_C4, d + shape + 16, texBytes, f.sheetWidth, f.sheetHeight, idx.data());
    f.pixels.assign(idx.begin(), idx.end());
    // The glyph records come before the sheet in the reading order, so their rectangles are
    // checked here at the end. Dump relies on this when it prints a glyph's pixels.
    for (const Glyph& g : f.glyphs)
        if (g.u + g.width > f.sheetWidth || g.v + g.height > f.sheetHeight)
            return Fail(why, "glyph " + std::to_string(g.code) + " lies outside the sheet");
    *out = std::move(f);
    return true;
}

namespace {

const char kHex[] = "0123456789abcdef";

// Gives w pixels of one sheet line as hex digits. It does no bounds checks, so the caller's
// rectangle must lie inside the sheet; the mask keeps the digit index below 16.
std::string PixelRow(const Font& f, u32 x, u32 y, u32 w) {
    std::string s;
    for (u32 i = 0; i < w; i++)
        s += kHex[f.pixels[size_t(y) * f.sheetWidth + x + i] & 15];
    return s;
}

// Accepts a token if strtoll consumes all of it: "12a" and an empty token fail and leave *v
// untouched. Base 0 takes hex and octal forms too, so "0x1F" is 31 and "010" is 8.
bool Num(const std::string& t, s64* v) {
    if (t.empty()) return false;
    char* e = nullptr;
    long long x = std::strtoll(t.c_str(), &e, 0);
    if (*e) return false;
    *v = x;
    return true;
}

} // namespace

// Writes text that Parse reads back. Glyph pictures are printed behind '#' and are for the eye;
// Parse skips them and takes the pixels from the "row" lines, so an edit to a picture has no
// effect.
std::string Dump(const Font& f) {
    std::ostringstream o;
    char buf[160];
    o << "signature " << f.signature << "\n";
    o << "version " << f.version << "\n";
    std::snprintf(buf, sizeof buf, "flags 0x%x\n", f.flags);
    o << buf;
    o << "center " << f.centerx << " " << f.centery << "\n";
    o << "ascent " << f.ascent << "\n";
    o << "descent " << f.descent << "\n";
    std::snprintf(buf, sizeof buf, "sheet %u %u type 0x%x info 0x%x\n", f.sheetWidth, f.sheetHeight,
                  f.sheetType, f.sheetInfo);
    o << buf;
    o << "# glyph CODE WIDTH HEIGHT U V ADVANCE XOFFSET YOFFSET, then its pixels\n";
    for (const Glyph& g : f.glyphs) {
        o << "glyph " << g.code << " " << g.width << " " << g.height << " " << g.u << " " << g.v << " "
          << g.advance << " " << g.xoffset << " " << g.yoffset << "\n";
        for (u32 y = 0; y < g.height; y++)
            o << "#   " << PixelRow(f, g.u, g.v + y, g.width) << "\n";
    }
    // The bare "kerning" line records that a table exists even if no pairs follow.
    if (f.hasKern) {
        o << "kerning\n";
        for (const Kern& k : f.kerns)
            o << "kern " << k.prev << " " << k.next << " " << k.value << "\n";
    }
    o << "# the whole sheet, one hex digit a pixel\n";
    for (u32 y = 0; y < f.sheetHeight; y++)
        o << "row " << PixelRow(f, 0, y, f.sheetWidth) << "\n";
    return o.str();
}

bool Parse(const std::string& text, Font* out, std::string* why) {
    Font f;
    bool haveSheet = false;
    u32 rows = 0;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    // Reads lineNo by reference, so the message carries the number of the line being parsed when
    // it is called.
    auto bad = [&](const std::string& m) { return Fail(why, "line " + std::to_string(lineNo) + ": " + m); };
    while (std::getline(in, line)) {
        lineNo++;
        // Cuts from the first '#' anywhere in the line, so a comment may follow a statement.
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream ls(line);
        std::vector<std::string> t;
        for (std::string w; ls >> w;)
            t.push_back(w);
        if (t.empty()) continue;
        std::vector<s64> n;
        // Fills n from the tokens after the keyword and demands an exact count, so "center 4" and
        // "center 4 5 6" both fail. One range applies to all the numbers of a call.
        auto nums = [&](size_t from, size_t count, s64 lo, s64 hi) {
            n.clear();
            if (t.size() != from + count) return false;
            for (size_t i = from; i < t.size(); i++) {
                s64 v;
                if (!Num(t[i], &v) || v < lo || v > hi) return false;
                n.push_back(v);
            }
            return true;
        };
        const std::string& k = t[0];
        if (k == "signature") {
            if (t.size() != 2 || t[1].size() != 4) return bad("signature needs four characters");
            f.signature = t[1];
        } else if (k == "version") {
            if (!nums(1, 1, 0, 0xFFFF)) return bad("version 0..65535");
            f.version = u32(n[0]);
        } else if (k == "flags") {
            if (!nums(1, 1, 0, 0xFFFFFFFFll)) return bad("flags: a 32-bit number");
            f.flags = u32(n[0]);
        } else if (k == "center") {
            if (!nums(1, 2, 0, 255)) return bad("center X Y, 0..255 each");
            f.centerx = u32(n[0]);
            f.centery = u32(n[1]);
        } else if (k == "ascent" || k == "descent") {
            if (!nums(1, 1, 0, 255)) return bad(k + " 0..255");
            (k == "ascent" ? f.ascent : f.descent) = u32(n[0]);
        } else if (k == "sheet") {
            if (t.size() != 7 || t[3] != "type" || t[5] != "info") return bad("sheet W H type T info I");
            s64 w, h, ty, inf;
            if (!Num(t[1], &w) || !Num(t[2], &h) || !Num(t[4], &ty) || !Num(t[6], &inf) || w < 1 ||
                w > 1024 || h < 1 || h > 1024 || ty < 0 || ty > 0xFFFFFFFFll || inf < 0 || inf > 0xFFFFFFFFll)
                return bad("sheet size 1..1024, type and info 32-bit");
            f.sheetWidth = u32(w);
            f.sheetHeight = u32(h);
            f.sheetType = u32(ty);
            f.sheetInfo = u32(inf);
            // All pixels start at 0, so rows left out at the end of the text stay 0.
            f.pixels.assign(size_t(w) * size_t(h), 0);
            haveSheet = true;
        } else if (k == "glyph") {
            // One range has to cover 16-bit codes as well as negative offsets, so it is wider than
            // some fields allow. A width of 300 passes here and is refused by Encode.
            if (!nums(1, 8, -128, 0xFFFF)) return bad("glyph CODE W H U V ADVANCE XOFFSET YOFFSET");
            f.glyphs.push_back(
                {u32(n[0]), u32(n[1]), u32(n[2]), u32(n[3]), u32(n[4]), s32(n[5]), s32(n[6]), s32(n[7])});
            // The glyph has already been added, but a failure abandons the local font, so nothing
            // of it reaches the caller.
            if (n[0] < 0 || n[1] < 0 || n[2] < 0 || n[3] < 0 || n[4] < 0) return bad("negative glyph field");
        } else if (k == "kerning") {
            f.hasKern = true;
        } else if (k == "kern") {
            if (!nums(1, 3, -128, 0xFFFF) || n[0] < 0 || n[1] < 0) return bad("kern PREV NEXT VALUE");
            // A pair implies the table, so the "kerning" line is needed only when there are no
            // pairs.
            f.hasKern = true;
            f.kerns.push_back({u32(n[0]), u32(n[1]), s32(n[2])});
        } else if (k == "row") {
            // The sheet line supplies the width to check against and allocates the pixels; the
            // other keywords may come in any order.
            if (!haveSheet) return bad("row before sheet");
            if (rows >= f.sheetHeight) return bad("more rows than the sheet has");
            if (t.size() != 2 || t[1].size() != f.sheetWidth) return bad("row needs one hex digit per pixel");
            for (u32 x = 0; x < f.sheetWidth; x++) {
                char c = t[1][x];
                // Digits of either case are accepted: 'b' and 'B' give 11. Anything else becomes
                // 99, which the test below rejects.
                u32 v = c >= '0' && c <= '9'   ? u32(c - '0')
                        : c >= 'a' && c <= 'f' ? u32(c - 'a' + 10)
                        : c >= 'A' && c <= 'F' ? u32(c - 'A' + 10)
                                               : 99;
                if (v > 15) return bad("row: not a hex digit");
                f.pixels[size_t(rows) * f.sheetWidth + x] = u8(v);
            }
            rows++;
        } else {
            return bad("unknown keyword " + k);
        }
    }
    if (!haveSheet) return Fail(why, "no sheet line");
    *out = std::move(f);
    return true;
}

// Expands a list such as "65,48-50" to the sorted codes 48, 49, 50 and 65. Unlike the other
// functions here it clears *out at once, so a failure can leave it empty or partly filled.
bool ParseCodes(const std::string& list, std::vector<u32>* out, std::string* why) {
    out->clear();
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');) {
        // A dash always means a range, so "-5" has an empty lower end and is refused by Num.
        size_t dash = item.find('-');
        s64 a, b;
        if (dash == std::string::npos) {
            if (!Num(item, &a)) return Fail(why, "bad code " + item);
            b = a;
        } else if (!Num(item.substr(0, dash), &a) || !Num(item.substr(dash + 1), &b)) {
            return Fail(why, "bad range " + item);
        }
        // Also limits how many codes one range can add before the loop runs.
        if (a < 0 || b > 0xFFFF || a > b) return Fail(why, "codes must be 0..65535, ranges rising: " + item);
        for (s64 c = a; c <= b; c++)
            out->push_back(u32(c));
    }
    // Equal codes must be neighbours for adjacent_find to see them, so overlapping ranges such as
    // "48-50,50" are caught after sorting.
    std::sort(out->begin(), out->end());
    if (std::adjacent_find(out->begin(), out->end()) != out->end())
        return Fail(why, "a code is listed twice");
    if (out->empty()) return Fail(why, "no codes");
    return true;
}

bool Raster(const RasterParams& p, Font* out, std::string* why) {
    if (p.px < 4 || p.px > 128) return Fail(why, "--px must be 4 to 128");
    if (p.sheetWidth == 0 || p.sheetHeight == 0 || p.sheetWidth > 1024 || p.sheetHeight > 1024)
        return Fail(why, "--sheet must be 1 to 1024 on each side");
    if (p.descent > 255) return Fail(why, "--descent must be 0 to 255");
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) return Fail(why, "FreeType did not start");
    FT_Face face;
    if (FT_New_Face(lib, p.fontPath.c_str(), 0, &face)) {
        // The library is already running here and has to be released before this early return.
        FT_Done_FreeType(lib);
        return Fail(why, p.fontPath + ": not a font FreeType can read");
    }
    // From here on a failure sets this flag and leaves the loop instead of returning, so the face
    // and the library are released in one place.
    bool ok = true;
    std::string err;
    Font f;
    f.flags = p.flags;
    f.descent = p.descent;
    f.sheetWidth = p.sheetWidth;
    f.sheetHeight = p.sheetHeight;
    f.pixels.assign(size_t(p.sheetWidth) * p.sheetHeight, 0);
    // A width of 0 tells FreeType to use the same value as the height.
    FT_Set_Pixel_Sizes(face, 0, p.px);
    // FreeType's metrics are in 64ths of a pixel; the shift drops the fraction.
    s32 ascender = s32(face->size->metrics.ascender >> 6);
    f.ascent = u32(std::clamp(ascender, 0, 255));
    // Shelf packing with a one-pixel gutter, so linear filtering never
    // bleeds a neighbour in.
    u32 penX = 0, penY = 0, shelf = 0;
    for (u32 code : p.codes) {
        FT_UInt gi = FT_Get_Char_Index(face, code);
        // FreeType returns index 0 for a character the font lacks; going on would draw its
        // "missing glyph" box.
        if (gi == 0) {
            ok = false;
            err = "the font has no glyph for code " + std::to_string(code);
            break;
        }
        if (FT_Load_Glyph(face, gi, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) {
            ok = false;
            err = "FreeType could not render code " + std::to_string(code);
            break;
        }
        // The slot belongs to the face and is overwritten by the next load, so its pixels and
        // metrics are copied out within this pass.
        const FT_GlyphSlot s = face->glyph;
        const FT_Bitmap& bm = s->bitmap;
        u32 w = bm.width, h = bm.rows;
        if (w > 255 || h > 255) {
            ok = false;
            err = "glyph " + std::to_string(code) + " is larger than 255 pixels";
            break;
        }
        // Starts a new shelf below the tallest glyph of the current one. On a 64-pixel sheet with
        // penX at 60, a glyph 8 wide would reach 68, so it moves to the left edge, and a shelf 12
        // high moves penY down by 13.
        if (penX + w > p.sheetWidth) {
            penX = 0;
            penY += shelf + 1;
            shelf = 0;
        }
        // Tested after the move to a new shelf and before any pixel is copied, so the writes below
        // stay inside the sheet.
        if (w > p.sheetWidth || penY + h > p.sheetHeight) {
            ok = false;
            err = "the glyphs do not fit a " + std::to_string(p.sheetWidth) + " x " +
                  std::to_string(p.sheetHeight) + " sheet (stopped at code " + std::to_string(code) + ")";
            break;
        }
        for (u32 y = 0; y < h; y++)
            for (u32 x = 0; x < w; x++) {
                // Rows are stepped by pitch because they may be padded beyond the width. Pitch is
                // signed, hence the signed arithmetic.
                u8 a = bm.buffer[s64(y) * bm.pitch + x];
                // Scales coverage from 0..255 to 0..15 with rounding: 255 gives 15, 128 gives 8,
                // and 8 gives 0 where 9 gives 1.
                f.pixels[size_t(penY + y) * p.sheetWidth + penX + x] = u8((a * 15 + 127) / 255);
            }
        // Adding 32, half a pixel in 64ths, rounds to the nearest pixel: 500 is 7.81 pixels and
        // becomes 8.
        s32 adv = s32((s->advance.x + 32) >> 6);
        Glyph g;
        g.code = code;
        g.width = w;
        g.height = h;
        // A glyph without pixels, such as a space, gets position 0, 0; it takes no room on the
        // shelf and keeps just its advance.
        g.u = w ? penX : 0;
        g.v = w ? penY : 0;
        g.advance = std::clamp(adv, -128, 127);
        g.xoffset = std::clamp(s32(s->bitmap_left), -128, 127);
        // FreeType measures bitmap_top upwards from the baseline; this turns it into a distance
        // down from the ascender line. With an ascender of 15 and a top of 11 the offset is 4.
        g.yoffset = std::clamp(ascender - s32(s->bitmap_top), -128, 127);
        f.glyphs.push_back(g);
        if (w) {
            penX += w + 1;
            shelf = std::max(shelf, h);
        }
    }
    // The face goes first, because it belongs to the library that is released next.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    if (!ok) return Fail(why, err);
    *out = std::move(f);
    return true;
}

} // namespace mkfont
