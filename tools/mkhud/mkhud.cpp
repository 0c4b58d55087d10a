// mkhud: pictures of the heads-up display, drawn in software and lettered
// through FreeType, stored as one-material RGB5A3 resources by mktex.
#include "mkhud.h"

#include "mktex.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace mkhud {

namespace {

// Returns false so that callers can fail in one statement; why may be null when the reason is not
// wanted.
bool Fail(std::string* why, const std::string& m) {
    if (why) *why = m;
    return false;
}

// Turns a colour written 0xRRGGBBAA into the pixel word with red lowest: 0xffd200ff becomes
// 0xff00d2ff. Blend, FillRect, Disc and Stroke take the converted word, while Font::Letter takes
// the written form and converts it itself, so converting before Letter would swap the channels.
u32 Rgba(u32 rrggbbaa) {
    const u32 r = rrggbbaa >> 24, g = (rrggbbaa >> 16) & 255, b = (rrggbbaa >> 8) & 255, a = rrggbbaa & 255;
    return r | g << 8 | b << 16 | a << 24;
}

// Source-over of colour c with coverage k (0-255) onto the pixel.
void Blend(Image* img, s32 x, s32 y, u32 c, u32 k) {
    // All drawing is clipped here, so shapes, outlines and waves may run past the picture's edge.
    // The sign tests come first because a negative coordinate cast to u32 would turn into a large
    // one.
    if (x < 0 || y < 0 || u32(x) >= img->w || u32(y) >= img->h) return;
    u32& d = img->px[size_t(y) * img->w + u32(x)];
    // The colour's own alpha scaled by the coverage, rounded to nearest: alpha 255 at coverage 128
    // gives 128.
    const u32 sa = ((c >> 24) * k + 127) / 255;
    if (sa == 0) return;
    const u32 da = d >> 24;
    const u32 oa = sa + da * (255 - sa) / 255;
    u32 out = oa << 24;
    for (u32 s = 0; s < 24; s += 8) {
        const u32 sc = (c >> s) & 255, dc = (d >> s) & 255;
        // Pixels hold straight, not premultiplied, alpha, so each channel is weighted by its alpha
        // and divided by the result's. White at 128 over opaque black gives oa 255 and v 128; over
        // a clear pixel oa equals sa and the colour keeps its full strength.
        const u32 v = oa ? (sc * sa + dc * da * (255 - sa) / 255) / oa : 0;
        out |= std::min(v, 255u) << s;
    }
    d = out;
}

// Zero words are fully transparent, so whatever is not drawn stays clear.
Image Blank(u32 w, u32 h) {
    Image img;
    img.w = w;
    img.h = h;
    img.px.assign(size_t(w) * h, 0);
    return img;
}

// x1 and y1 are exclusive: 0 to 2 fills two columns or rows.
void FillRect(Image* img, s32 x0, s32 y0, s32 x1, s32 y1, u32 c) {
    for (s32 y = y0; y < y1; y++)
        for (s32 x = x0; x < x1; x++)
            Blend(img, x, y, c, 255);
}

// Coverage of a disc (or ring between r0 and r1) at the pixel, 4 x 4 samples.
u32 DiscCover(f32 cx, f32 cy, f32 r0, f32 r1, s32 x, s32 y) {
    u32 n = 0;
    for (u32 sy = 0; sy < 4; sy++)
        for (u32 sx = 0; sx < 4; sx++) {
            // Samples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel, symmetric about its centre.
            const f32 dx = f32(x) + (f32(sx) + 0.5f) / 4 - cx, dy = f32(y) + (f32(sy) + 0.5f) / 4 - cy;
            const f32 d = std::sqrt(dx * dx + dy * dy);
            if (d <= r1 && d >= r0) n++;
        }
    // All 16 samples give 255 and 8 give 127. An r0 of 0 excludes nothing, which makes the ring a
    // full disc.
    return n * 255 / 16;
}

void Disc(Image* img, f32 r0, f32 r1, u32 c) {
    const f32 cx = f32(img->w) / 2, cy = f32(img->h) / 2;
    for (u32 y = 0; y < img->h; y++)
        for (u32 x = 0; x < img->w; x++)
            Blend(img, s32(x), s32(y), c, DiscCover(cx, cy, r0, r1, s32(x), s32(y)));
}

// A thick line segment, by distance to it, 4 x 4 samples.
void Stroke(Image* img, f32 ax, f32 ay, f32 bx, f32 by, f32 half, u32 c) {
    // The box around the segment, widened by half the thickness and one spare pixel so that partly
    // covered edge pixels are visited.
    const s32 x0 = s32(std::floor(std::min(ax, bx) - half - 1)),
              x1 = s32(std::ceil(std::max(ax, bx) + half + 1));
    const s32 y0 = s32(std::floor(std::min(ay, by) - half - 1)),
              y1 = s32(std::ceil(std::max(ay, by) + half + 1));
    const f32 ex = bx - ax, ey = by - ay, len2 = ex * ex + ey * ey;
    for (s32 y = y0; y <= y1; y++)
        for (s32 x = x0; x <= x1; x++) {
            u32 n = 0;
            for (u32 sy = 0; sy < 4; sy++)
                for (u32 sx = 0; sx < 4; sx++) {
                    const f32 px = f32(x) + (f32(sx) + 0.5f) / 4, py = f32(y) + (f32(sy) + 0.5f) / 4;
                    // t is the place along the segment nearest to the sample, 0 at a and 1 at b. A
                    // segment of no length would divide by zero, so it uses a and comes out as a
                    // round dot.
                    f32 t = len2 > 0 ? ((px - ax) * ex + (py - ay) * ey) / len2 : 0;
                    // Clamping measures samples beyond an end from the end itself, which rounds
                    // the caps; successive segments of a track line thus join without notches.
                    t = std::clamp(t, 0.0f, 1.0f);
                    const f32 dx = px - (ax + t * ex), dy = py - (ay + t * ey);
                    if (dx * dx + dy * dy <= half * half) n++;
                }
            if (n) Blend(img, x, y, c, n * 255 / 16);
        }
}

// Requiring exactly eight characters keeps the value within 32 bits and makes the alpha digits
// compulsory.
bool ParseColour(const std::string& s, u32* out) {
    if (s.size() != 8) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 16);
    if (*end) return false;
    *out = u32(v);
    return true;
}

} // namespace

// ---------------------------------------------------------------- lettering

Font::Font() = default;
Font::~Font() {
    // The face goes first: FT_Done_FreeType also destroys the faces of its library, so the other
    // order would release this one twice.
    if (mFace) FT_Done_Face(static_cast<FT_Face>(mFace));
    if (mLib) FT_Done_FreeType(static_cast<FT_Library>(mLib));
}

// May be called again: the earlier face and library are released first, and the pointers are
// cleared so that a failure below does not leave the destructor freeing them a second time. After
// a failed Open mFace is null and Letter draws nothing.
bool Font::Open(const std::string& path, std::string* why) {
    if (mFace) FT_Done_Face(static_cast<FT_Face>(mFace));
    if (mLib) FT_Done_FreeType(static_cast<FT_Library>(mLib));
    mFace = mLib = nullptr;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) return Fail(why, "FreeType does not start");
    // Stored before the face is tried, so the library is still released when the font file is
    // refused.
    mLib = lib;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path.c_str(), 0, &face)) return Fail(why, path + ": not a font FreeType reads");
    mFace = face;
    return true;
}

namespace {

// The characters of a text: UTF-8 where a byte starts a well-formed
// sequence (the pictures' symbols), else the byte itself as Latin-1 (the
// menus' accented letters).
std::vector<FT_ULong> Characters(const std::string& text) {
    std::vector<FT_ULong> out;
    for (size_t i = 0; i < text.size();) {
        const u8 b = u8(text[i]);
        // The length the lead byte promises. ASCII, stray continuation bytes (0x80 to 0xBF) and
        // 0xF8 upward count as single characters.
        const size_t n = b >= 0xF8 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
        FT_ULong c = n == 1 ? b : FT_ULong(b & (0x7F >> n));
        bool ok = n > 1 && i + n <= text.size();
        for (size_t k = 1; ok && k < n; k++) {
            const u8 t = u8(text[i + k]);
            ok = (t & 0xC0) == 0x80;
            c = c << 6 | (t & 0x3F);
        }
        out.push_back(n == 1 || ok ? c : FT_ULong(b));
        // A broken sequence uses up only its first byte, so the bytes after it are read afresh. A
        // lone E9 at the end of a text promises three bytes, fails the length test and comes out
        // as 0xE9, the same letter as C3 A9.
        i += n == 1 || !ok ? 1 : n;
    }
    return out;
}

} // namespace

void Font::Letter(Image* img, const std::string& text, s32 x, s32 y, s32 w, s32 h, u32 colour,
                  u32 outline) const {
    FT_Face face = static_cast<FT_Face>(mFace);
    if (!face || text.empty() || w <= 2 || h <= 2) return;
    const std::vector<FT_ULong> chars = Characters(text);
    // The largest pixel size whose advance fits the box's width.
    u32 px = u32(std::max(4, h * 3 / 4));
    s32 width = 0;
    // Starts at three quarters of the box's height and shrinks a pixel at a time until the text
    // leaves 4 pixels of the width free; 4 is the smallest size used.
    for (; px > 4; px--) {
        FT_Set_Pixel_Sizes(face, 0, px);
        width = 0;
        // Advances are in 1/64 pixel, hence the shift. A character that fails to load adds no
        // width here and is skipped when drawing, so the two loops agree.
        for (FT_ULong ch : chars)
            if (!FT_Load_Char(face, ch, FT_LOAD_DEFAULT)) width += s32(face->glyph->advance.x >> 6);
        if (width <= w - 4) break;
    }
    // Needed when the loop runs down to 4: it ends without having set that size on the face.
    FT_Set_Pixel_Sizes(face, 0, px);
    // FreeType gives the descender as a negative number below the baseline; negated, it adds to
    // the ascender as a height.
    const s32 asc = s32(face->size->metrics.ascender >> 6), desc = s32(-(face->size->metrics.descender >> 6));
    // Centres the line by the font's metrics, not by the letters present, so texts of one size
    // share a baseline. With y 0, h 20, asc 12 and desc 4 the baseline is at 2 + 12 = 14.
    const s32 base = y + (h - (asc + desc)) / 2 + asc;
    const bool outlined = (outline & 255) != 0;
    // The outline of the whole text is drawn before any letter's face; done letter by letter, an
    // outline could darken the neighbour already drawn. Without an outline only pass 1 runs.
    for (u32 pass = outlined ? 0 : 1; pass < 2; pass++) {
        s32 pen = x + (w - width) / 2;
        for (FT_ULong ch : chars) {
            if (FT_Load_Char(face, ch, FT_LOAD_RENDER)) continue;
            const FT_GlyphSlot g = face->glyph;
            const FT_Bitmap& bm = g->bitmap;
            for (u32 r = 0; r < bm.rows; r++)
                for (u32 c = 0; c < bm.width; c++) {
                    // FT_LOAD_RENDER yields one byte of coverage per pixel, the 0 to 255 that
                    // Blend expects. Rows are pitch bytes apart, which may exceed the width.
                    const u32 k = bm.buffer[r * u32(bm.pitch) + c];
                    if (!k) continue;
                    // bitmap_top counts upward from the baseline while picture rows grow downward,
                    // hence the subtraction.
                    const s32 gx = pen + g->bitmap_left + s32(c), gy = base - g->bitmap_top + s32(r);
                    if (pass == 0) {
                        // The glyph is stamped on its eight neighbours; its own place is left to
                        // pass 1.
                        for (s32 oy = -1; oy <= 1; oy++)
                            for (s32 ox = -1; ox <= 1; ox++)
                                if (ox || oy) Blend(img, gx + ox, gy + oy, Rgba(outline), k);
                    } else {
                        Blend(img, gx, gy, Rgba(colour), k);
                    }
                }
            pen += s32(g->advance.x >> 6);
        }
    }
}

// ---------------------------------------------------------------- resources

bool Resource(const Image& img, const std::string& name, Bytes* out, std::string* why) {
    mktex::Resource r;
    mktex::Material m;
    // Names are cut to 15 characters.
    m.name = name.substr(0, 15);
    if (!mktex::FormatByName("RGB5A3", &m.format)) return Fail(why, "no RGB5A3 format");
    m.width = u16(img.w);
    m.height = u16(img.h);
    // The encoder fills in why itself, so the failure is passed on without a message of its own.
    if (!mktex::EncodeTexels(m.format, img.px, img.w, img.h, 1, &m.texels, why)) return false;
    r.materials.push_back(std::move(m));
    return mktex::Build(r, out, why);
}

bool HudTextures(const std::string& text, const Font& font, std::vector<Bytes>* out, std::string* why) {
    // An id the description leaves out keeps this clear 4 x 4 picture, so the result has an entry
    // for each id and the index stays equal to the id.
    std::vector<Image> pics(kHudTextures, Blank(4, 4));
    std::vector<bool> seen(kHudTextures, false);
    std::istringstream in(text);
    std::string line;
    for (u32 no = 1; std::getline(in, line); no++) {
        const std::string where = "line " + std::to_string(no) + ": ";
        // Comments are cut before quotes are looked for, so a # cannot be part of a label: it
        // removes the closing quote and the line is refused.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        // ID WxH STYLE COLOUR COLOUR2 "TEXT"
        const size_t q0 = line.find('"'), q1 = q0 == std::string::npos ? q0 : line.find('"', q0 + 1);
        if (q0 != std::string::npos && q1 == std::string::npos) return Fail(why, where + "unclosed quote");
        // The text is optional; without it the label is empty and Letter draws nothing.
        const std::string label = q0 == std::string::npos ? "" : line.substr(q0 + 1, q1 - q0 - 1);
        std::istringstream words(q0 == std::string::npos ? line : line.substr(0, q0));
        std::vector<std::string> w;
        for (std::string s; words >> s;)
            w.push_back(s);
        if (w.empty()) continue;
        if (w.size() != 5) return Fail(why, where + "expected ID WxH STYLE COLOUR COLOUR2 \"TEXT\"");
        char* end = nullptr;
        const unsigned long id = std::strtoul(w[0].c_str(), &end, 10);
        if (*end || w[0].empty() || id >= kHudTextures)
            return Fail(why, where + "id " + w[0] + " is not 0-" + std::to_string(kHudTextures - 1));
        // Refused because the later picture would silently replace the earlier one.
        if (seen[id]) return Fail(why, where + "id " + w[0] + " given twice");
        seen[id] = true;
        unsigned pw = 0, ph = 0;
        char x = 0;
        std::istringstream size(w[1]);
        // RGB5A3 stores texels in tiles of 4 x 4, so sides in multiples of 4 fill whole tiles.
        if (!(size >> pw >> x >> ph) || x != 'x' || pw < 4 || ph < 4 || pw > 1024 || ph > 1024 || pw % 4 ||
            ph % 4)
            return Fail(why, where + "size " + w[1] + " is not WxH in multiples of 4 up to 1024");
        u32 c1 = 0, c2 = 0;
        if (!ParseColour(w[3], &c1) || !ParseColour(w[4], &c2))
            return Fail(why, where + "colours are RRGGBBAA");
        Image img = Blank(pw, ph);
        const s32 iw = s32(pw), ih = s32(ph);
        // Half the shorter side, so that discs and rings fit pictures that are not square.
        const f32 r = f32(std::min(pw, ph)) / 2;
        if (w[2] == "label") {
            // The second colour is the outline here; an alpha of 00 in it turns the outline off.
            font.Letter(&img, label, 0, 0, iw, ih, c1, c2);
        } else if (w[2] == "panel") {
            // The order matters: background, then 2-pixel bars along the four edges, then the
            // text, inset to clear them.
            FillRect(&img, 0, 0, iw, ih, Rgba(c1));
            FillRect(&img, 0, 0, iw, 2, Rgba(c2));
            FillRect(&img, 0, ih - 2, iw, ih, Rgba(c2));
            FillRect(&img, 0, 0, 2, ih, Rgba(c2));
            FillRect(&img, iw - 2, 0, iw, ih, Rgba(c2));
            font.Letter(&img, label, 4, 2, iw - 8, ih - 4, c2, 0);
        } else if (w[2] == "icon") {
            // The disc stops a pixel short of the edge. The text gets the middle three quarters:
            // in a 64-pixel icon, a box from 8 that is 48 wide.
            Disc(&img, 0, r - 1, Rgba(c1));
            font.Letter(&img, label, iw / 8, ih / 8, iw * 3 / 4, ih * 3 / 4, c2, 0);
        } else if (w[2] == "ring") {
            Disc(&img, r * 0.7f, r - 1, Rgba(c1));
        } else if (w[2] == "fill") {
            FillRect(&img, 0, 0, iw, ih, Rgba(c1));
        } else if (w[2] == "flag") {
            // A chequer on a pole, its rows shifted by a wave whose phase is
            // the frame.
            const s32 frame = std::atoi(label.c_str()) % 6;
            // The pole and the cells below are at least 2 pixels; a cell of 0 in a very low
            // picture would divide by zero.
            const s32 pole = std::max(2, iw / 16);
            FillRect(&img, 0, 0, pole, ih, Rgba(0x808080ffu));
            const s32 cell = std::max(2, ih / 8);
            for (s32 px = pole; px < iw; px++) {
                // One full turn of the sine spans the picture's width, and each frame adds a sixth
                // of a turn, so frame 5 leads smoothly back to frame 0.
                const f32 phase = f32(px - pole) / f32(iw) * 6.2831853f + f32(frame) * 1.0471976f;
                // The sine swings by ih / 16 either way and the same amount is added, so the shift
                // is not negative. With ih 64 it runs from 0 to 8 and the 56 rows end at 63 at the
                // lowest.
                const s32 dy = s32(std::lround(std::sin(phase) * f32(ih) / 16)) + ih / 16;
                for (s32 py = 0; py < ih * 7 / 8; py++) {
                    // The cell is chosen from the unshifted row, so the chequer bends with the
                    // wave.
                    const bool dark = (((px - pole) / cell) + (py / cell)) & 1;
                    Blend(&img, px, py + dy, Rgba(dark ? c2 : c1), 255);
                }
            }
        } else {
            return Fail(why, where + "style " + w[2] + " is not label, panel, icon, ring, fill or flag");
        }
        pics[id] = std::move(img);
    }
    // Cleared only once the whole description has been read, so a faulty line leaves the caller's
    // list as it was.
    out->clear();
    for (u32 i = 0; i < kHudTextures; i++) {
        Bytes b;
        if (!Resource(pics[i], "hud" + std::to_string(i), &b, why)) return false;
        out->push_back(std::move(b));
    }
    return true;
}

bool DriverPictures(const std::vector<Driver>& drivers, u32 size, const Font& font, std::vector<Bytes>* out,
                    std::string* why) {
    if (size < 8 || size > 512 || size % 4) return Fail(why, "picture size " + std::to_string(size));
    out->clear();
    for (size_t d = 0; d < drivers.size(); d++) {
        Image img = Blank(size, size);
        const f32 r = f32(size) / 2;
        // Driver colours are 0xRRGGBB; the shift makes room for an opaque alpha, so 0xc01010
        // becomes 0xc01010ff.
        Disc(&img, 0, r - 0.5f, Rgba((drivers[d].colour << 8) | 0xffu));
        // A white rim over the outer part of the disc: for size 64, from radius 27.2 to 31.5.
        Disc(&img, r * 0.85f, r - 0.5f, Rgba(0xffffffffu));
        const s32 s = s32(size);
        font.Letter(&img, drivers[d].initials, s / 8, s / 8, s * 3 / 4, s * 3 / 4, 0xffffffffu, 0x000000ffu);
        Bytes b;
        if (!Resource(img, "driver" + std::to_string(d), &b, why)) return false;
        out->push_back(std::move(b));
    }
    return true;
}

bool DriverAds(const std::vector<Driver>& drivers, const Font& font, std::vector<Bytes>* out,
               std::string* why) {
    // The three tables run in parallel, indexed by block.
    static const char* const kSponsors[kAdBlocks] = {"TURBO OIL", "MAXGRIP", "FIZZ COLA", "SPARK"};
    static const u32 kBack[kAdBlocks] = {0x202020ffu, 0xf0f0f0ffu, 0xc01010ffu, 0x1030c0ffu};
    static const u32 kInk[kAdBlocks] = {0xffd200ffu, 0x101010ffu, 0xffffffffu, 0xffffffffu};
    // Sized up front because entries are stored by index. The stride is the number of drivers
    // passed in, so the layout at 24 b + d needs a list of exactly 24: block 2 of driver 5 is then
    // entry 53.
    out->assign(size_t(kAdBlocks) * drivers.size(), Bytes());
    for (u32 b = 0; b < kAdBlocks; b++)
        for (size_t d = 0; d < drivers.size(); d++) {
            Image img = Blank(128, 64);
            FillRect(&img, 0, 0, 128, 64, Rgba(kBack[b]));
            // Bars in the driver's colour take the top and bottom 6 rows; the initials' box ends
            // at 40 + 18 = 58, where the lower bar starts.
            FillRect(&img, 0, 0, 128, 6, Rgba((drivers[d].colour << 8) | 0xffu));
            FillRect(&img, 0, 58, 128, 64, Rgba((drivers[d].colour << 8) | 0xffu));
            font.Letter(&img, kSponsors[b], 4, 8, 120, 34, kInk[b], 0);
            font.Letter(&img, drivers[d].initials, 4, 40, 120, 18, kInk[b], 0);
            if (!Resource(img, "ad" + std::to_string(b * drivers.size() + d), &(*out)[b * drivers.size() + d],
                          why))
                return false;
        }
    return true;
}

// ---------------------------------------------------------------- track maps

MapFrame Extents(const std::vector<Point>& line, s32 rot) {
    MapFrame f;
    // The default frame has equal corners, which MapPoint, CheckFrame and TrackMap all refuse.
    if (line.empty()) return f;
    // y is negated throughout, matching MapPoint, so that uly is the smaller value and rows grow
    // downward.
    f32 x0 = line[0].x, x1 = x0, y0 = -line[0].y, y1 = y0;
    for (const Point& p : line) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, -p.y);
        y1 = std::max(y1, -p.y);
    }
    // A square about the line's centre, a tenth wider than its larger span
    // and 50 feet more, so a turned map keeps the line inside.
    const f32 span = std::max(x1 - x0, y1 - y0) * 1.1f + 100;
    // A line over x 0 to 1000 and y 0 to 400 gives a span of 1200 and the centre (500, -200), so
    // the frame is (-100, -800) to (1100, 400).
    const f32 cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // Floor and ceil round outward, so whole-number corners do not cut into the margin.
    f.ulx = s32(std::floor(cx - span / 2));
    f.uly = s32(std::floor(cy - span / 2));
    f.brx = s32(std::ceil(cx + span / 2));
    f.bry = s32(std::ceil(cy + span / 2));
    // The angle is only stored and has no part in the extents; CheckFrame tests the line against
    // it.
    f.rot = rot;
    return f;
}

bool MapPoint(const MapFrame& f, const Point& p, u32 size, f32 sign, f32* u, f32* v) {
    // Equal corners would divide by zero below; u and v are then left as they were.
    if (f.brx == f.ulx || f.bry == f.uly) return false;
    const f32 half = f32(size / 2);
    // The share of the frame scaled to pixels, then taken from the centre so that the turn is
    // about it. In a frame from -100 to 1100 at size 160, x 500 gives 80 - 80 = 0, which lands on
    // u 80.
    const f32 a = (p.x - f32(f.ulx)) / f32(f.brx - f.ulx) * f32(size) - half;
    const f32 b = (-p.y - f32(f.uly)) / f32(f.bry - f.uly) * f32(size) - half;
    const f64 t = sign * f64(f.rot) * 3.14159265358979 / 180.0;
    const f32 c = f32(std::cos(t)), s = f32(std::sin(t));
    *u = c * a - s * b + half;
    *v = s * a + c * b + half;
    return true;
}

bool CheckFrame(const MapFrame& f, const std::vector<Point>& line, std::string* why) {
    if (f.brx <= f.ulx || f.bry <= f.uly)
        return Fail(why, "the extents are degenerate (" + std::to_string(f.ulx) + ", " +
                             std::to_string(f.uly) + ") - (" + std::to_string(f.brx) + ", " +
                             std::to_string(f.bry) + ")");
    for (const Point& p : line)
        for (f32 sign : {1.0f, -1.0f}) {
            f32 u = 0, v = 0;
            MapPoint(f, p, kHudMapSize, sign, &u, &v);
            // Written as a negated "inside" test so that a NaN coordinate, for which each
            // comparison is false, is refused as well.
            if (!(u >= 0 && v >= 0 && u <= f32(kHudMapSize) && v <= f32(kHudMapSize)))
                return Fail(why, "the reference line leaves the map at (" + std::to_string(p.x) + ", " +
                                     std::to_string(p.y) + ")");
        }
    return true;
}

bool TrackMap(const MapFrame& f, const std::vector<Point>& line, Bytes* out, std::string* why) {
    if (f.brx <= f.ulx || f.bry <= f.uly) return Fail(why, "the extents are degenerate");
    Image img = Blank(kMapSize, kMapSize);
    std::vector<Point> at;
    for (const Point& p : line) {
        f32 u = 0, v = 0;
        // The frame is copied with rotation 0, so the picture holds the unturned line whatever
        // angle is stored.
        MapPoint(MapFrame{f.ulx, f.uly, f.brx, f.bry, 0}, p, kMapSize, 1, &u, &v);
        at.push_back({u, v});
    }
    // The whole line is first stroked dark and wide, then light and narrower, leaving a border of
    // 1.5 pixels. Both strokes in one pass would let the next segment's dark edge cut across the
    // light line at each joint.
    for (u32 pass = 0; pass < 2; pass++)
        for (size_t i = 0; i < at.size(); i++) {
            const Point& a = at[i];
            // The last point joins back to the first, so the line is drawn as a closed circuit.
            const Point& b = at[(i + 1) % at.size()];
            Stroke(&img, a.x, a.y, b.x, b.y, pass ? 2.5f : 4.0f, Rgba(pass ? 0xf0f0f0ffu : 0x202020ffu));
        }
    return Resource(img, "trackmap", out, why);
}

} // namespace mkhud
